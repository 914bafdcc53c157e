#include "platform/base/png_io.h"

#include <png.h>

#include <cstdio>
#include <memory>

#include "platform/base/output_file.h"

namespace platform::base {
namespace {

// Warnings (such as a known-incorrect colour profile) do not stop reading.
void IgnoreWarning(png_structp, png_const_charp) {}

struct FileCloser {
  void operator()(FILE* f) const {
    if (f) std::fclose(f);
  }
};
using File = std::unique_ptr<FILE, FileCloser>;

}  // namespace

namespace {

// The libpng part of reading: no object with a destructor lives across its jump.
bool ReadOpenPng(FILE* file, bool keep_alpha, PngImage* image, std::vector<uint8_t>* raw,
                 std::vector<png_bytep>* rows, size_t* stride, int* channels) {
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, IgnoreWarning);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  if (!info) {
    png_destroy_read_struct(&png, nullptr, nullptr);
    return false;
  }
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_read_struct(&png, &info, nullptr);
    return false;
  }
  png_init_io(png, file);
  png_read_info(png, info);
  const png_byte colour_type = png_get_color_type(png, info);
  const bool has_alpha =
      (colour_type & PNG_COLOR_MASK_ALPHA) != 0 || png_get_valid(png, info, PNG_INFO_tRNS) != 0;
  image->alpha = keep_alpha && has_alpha;
  png_set_strip_16(png);
  png_set_packing(png);
  if (colour_type == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(png);
  if ((colour_type & PNG_COLOR_MASK_COLOR) == 0) png_set_expand_gray_1_2_4_to_8(png);
  if (image->alpha) {
    png_set_tRNS_to_alpha(png);
    png_set_gray_to_rgb(png);
    png_set_add_alpha(png, 0xFF, PNG_FILLER_AFTER);
  } else {
    png_set_strip_alpha(png);
  }
  png_read_update_info(png, info);
  image->width = png_get_image_width(png, info);
  image->height = png_get_image_height(png, info);
  *channels = png_get_channels(png, info);
  *stride = png_get_rowbytes(png, info);
  raw->resize(*stride * image->height);
  rows->resize(image->height);
  for (uint32_t y = 0; y < image->height; ++y) (*rows)[y] = raw->data() + y * *stride;
  png_read_image(png, rows->data());
  png_read_end(png, nullptr);
  png_destroy_read_struct(&png, &info, nullptr);
  return true;
}

}  // namespace

bool ReadPng(const std::string& path, PngImage* image, std::string* error, bool keep_alpha) {
  File file(std::fopen(path.c_str(), "rb"));
  if (!file) {
    *error = "cannot open " + path;
    return false;
  }
  std::vector<uint8_t> raw;
  std::vector<png_bytep> rows;
  size_t stride = 0;
  int channels = 0;
  if (!ReadOpenPng(file.get(), keep_alpha, image, &raw, &rows, &stride, &channels)) {
    *error = "not a readable PNG: " + path;
    return false;
  }
  image->colour = channels >= 3;
  const uint32_t out_channels = image->Channels();
  image->samples.resize(size_t{image->width} * image->height * out_channels);
  for (uint32_t y = 0; y < image->height; ++y) {
    for (uint32_t x = 0; x < image->width; ++x) {
      for (uint32_t c = 0; c < out_channels; ++c) {
        image->samples[(size_t{y} * image->width + x) * out_channels + c] =
            raw[y * stride + x * channels + c];
      }
    }
  }
  return true;
}

namespace {

bool WriteOpenPng(FILE* file, const PngImage& image) {
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  if (!info) {
    png_destroy_write_struct(&png, nullptr);
    return false;
  }
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return false;
  }
  png_init_io(png, file);
  const int type = !image.colour ? PNG_COLOR_TYPE_GRAY
                   : image.alpha ? PNG_COLOR_TYPE_RGB_ALPHA
                                 : PNG_COLOR_TYPE_RGB;
  png_set_IHDR(png, info, image.width, image.height, 8, type, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  const size_t stride = size_t{image.width} * image.Channels();
  for (uint32_t y = 0; y < image.height; ++y) {
    png_write_row(png, const_cast<png_bytep>(image.samples.data() + y * stride));
  }
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return true;
}

}  // namespace

bool WritePng(const std::string& path, const PngImage& image, std::string* error) {
  if (image.samples.size() < size_t{image.width} * image.height * image.Channels()) {
    *error = "too few samples for " + path;
    return false;
  }
  // Never over a file of another kind, nor into a folder that is not there.
  if (std::string refusal = OutputRefusal(path, kPngOutput); !refusal.empty()) {
    *error = refusal;
    return false;
  }
  File file(std::fopen(path.c_str(), "wb"));
  if (!file || !WriteOpenPng(file.get(), image)) {
    *error = "cannot write " + path;
    return false;
  }
  return true;
}

PngImage PngFromPixels(const uint32_t* pixels, uint32_t width, uint32_t height) {
  PngImage image;
  image.width = width;
  image.height = height;
  image.colour = true;
  image.samples.resize(size_t{width} * height * 3);
  for (size_t p = 0; p < size_t{width} * height; ++p) {
    image.samples[3 * p] = static_cast<uint8_t>(pixels[p] >> 16);
    image.samples[3 * p + 1] = static_cast<uint8_t>(pixels[p] >> 8);
    image.samples[3 * p + 2] = static_cast<uint8_t>(pixels[p]);
  }
  return image;
}

}  // namespace platform::base
