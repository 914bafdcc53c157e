#include "platform/plenar_host/png_writer.h"

#include <png.h>

#include <cstdio>

#include "platform/base/output_file.h"

namespace platform::plenar_host {
namespace {

// libpng reports errors by longjmp: nothing in this function may need destroying.
bool WriteRows(FILE* file, int32_t width, int32_t height, png_bytep* rows) {
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  if (!png) return false;
  png_infop info = png_create_info_struct(png);
  if (!info || setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, info ? &info : nullptr);
    return false;
  }
  png_init_io(png, file);
  png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8,
               PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  png_write_image(png, rows);
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return true;
}

}  // namespace

bool WriteRgbPng(const std::string& path, int32_t width, int32_t height,
                 const std::vector<uint32_t>& pixels) {
  if (width < 1 || height < 1 ||
      pixels.size() / static_cast<size_t>(width) != static_cast<size_t>(height) ||
      pixels.size() % static_cast<size_t>(width) != 0)
    return false;
  std::vector<png_byte> rgb(pixels.size() * 3);
  for (size_t i = 0; i < pixels.size(); ++i) {
    rgb[3 * i] = static_cast<png_byte>(pixels[i] >> 16);
    rgb[3 * i + 1] = static_cast<png_byte>(pixels[i] >> 8);
    rgb[3 * i + 2] = static_cast<png_byte>(pixels[i]);
  }
  std::vector<png_bytep> rows(static_cast<size_t>(height));
  for (int32_t y = 0; y < height; ++y) rows[y] = rgb.data() + static_cast<size_t>(y) * width * 3;
  // Never over a file of another kind, nor into a folder that is not there.
  if (!platform::base::OutputRefusal(path, platform::base::kPngOutput).empty()) return false;
  FILE* file = std::fopen(path.c_str(), "wb");
  if (!file) return false;
  const bool written = WriteRows(file, width, height, rows.data());
  return std::fclose(file) == 0 && written;
}

}  // namespace platform::plenar_host
