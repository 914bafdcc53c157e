#include "platform/base/png_io.h"

#include <png.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>

#include "platform/base/file_bytes.h"
#include "platform/base/output_file.h"

namespace platform::base {
namespace {

// Deflate codes at most 258 bytes in two bits: no stream inflates to more than 1032 times
// its size, so rows that need more than that of the file's bytes are a claim it cannot
// hold.
constexpr uint64_t kMostInflatedPerByte = 1032;

// libpng's own reports: errors end the read by longjmp with their message kept, warnings
// (such as a known-incorrect colour profile) do not stop it.
struct PngReport {
  char message[128] = "";
};

void KeepError(png_structp png, png_const_charp message) {
  auto* report = static_cast<PngReport*>(png_get_error_ptr(png));
  std::snprintf(report->message, sizeof report->message, "%s", message);
  png_longjmp(png, 1);
}

void IgnoreWarning(png_structp, png_const_charp) {}

struct MemoryReader {
  std::span<const uint8_t> bytes;
  size_t at = 0;
};

void ReadFromMemory(png_structp png, png_bytep out, size_t size) {
  auto* reader = static_cast<MemoryReader*>(png_get_io_ptr(png));
  if (size > reader->bytes.size() - reader->at) png_error(png, "the file ends inside the image");
  std::memcpy(out, reader->bytes.data() + reader->at, size);
  reader->at += size;
}

// One read's libpng state, destroyed whichever way the read ends.
class PngReader {
 public:
  PngReader() {
    png_ = png_create_read_struct(PNG_LIBPNG_VER_STRING, &report_, KeepError, IgnoreWarning);
    if (png_) info_ = png_create_info_struct(png_);
  }
  ~PngReader() { png_destroy_read_struct(&png_, info_ ? &info_ : nullptr, nullptr); }
  PngReader(const PngReader&) = delete;
  PngReader& operator=(const PngReader&) = delete;

  bool ok() const { return info_ != nullptr; }
  const char* message() const { return report_.message; }

  // The header and the chunks before the pixels, with the transforms to 8-bit grey, RGB or
  // RGBA set up: what the pixels will take is known, nothing made for them yet. libpng
  // ends its errors by longjmp here, so this holds nothing that needs destroying.
  bool ReadHeader(MemoryReader* reader, bool keep_alpha, PngImage* image, png_uint_32* raw_row) {
    if (setjmp(png_jmpbuf(png_))) return false;
    png_set_read_fn(png_, reader, ReadFromMemory);
    // The sides are checked against the caller's bound below, with a message of ours.
    png_set_user_limits(png_, PNG_UINT_31_MAX, PNG_UINT_31_MAX);
    png_read_info(png_, info_);
    image->width = png_get_image_width(png_, info_);
    image->height = png_get_image_height(png_, info_);
    *raw_row = static_cast<png_uint_32>(png_get_rowbytes(png_, info_));
    const png_byte colour_type = png_get_color_type(png_, info_);
    const bool has_alpha =
        (colour_type & PNG_COLOR_MASK_ALPHA) != 0 || png_get_valid(png_, info_, PNG_INFO_tRNS) != 0;
    image->alpha = keep_alpha && has_alpha;
    png_set_strip_16(png_);
    png_set_packing(png_);
    if (colour_type == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(png_);
    if ((colour_type & PNG_COLOR_MASK_COLOR) == 0) png_set_expand_gray_1_2_4_to_8(png_);
    if (image->alpha) {
      png_set_tRNS_to_alpha(png_);
      png_set_gray_to_rgb(png_);
      png_set_add_alpha(png_, 0xFF, PNG_FILLER_AFTER);
    } else {
      png_set_strip_alpha(png_);
    }
    // Interlaced pictures are put together by libpng over its passes.
    png_set_interlace_handling(png_);
    return true;
  }

  bool UpdateInfo(int* channels, size_t* row_bytes) {
    if (setjmp(png_jmpbuf(png_))) return false;
    png_read_update_info(png_, info_);
    *channels = png_get_channels(png_, info_);
    *row_bytes = png_get_rowbytes(png_, info_);
    return true;
  }

  bool ReadRows(png_bytepp rows) {
    if (setjmp(png_jmpbuf(png_))) return false;
    png_read_image(png_, rows);
    png_read_end(png_, nullptr);
    return true;
  }

 private:
  PngReport report_;
  png_structp png_ = nullptr;
  png_infop info_ = nullptr;
};

}  // namespace

bool ReadPngBytes(std::span<const uint8_t> bytes, PngImage* image, std::string* error,
                  bool keep_alpha, uint32_t max_side) {
  if (bytes.size() < 8 || png_sig_cmp(bytes.data(), 0, 8) != 0) {
    *error = "not a PNG image";
    return false;
  }
  PngReader png;
  if (!png.ok()) {
    *error = "out of memory";
    return false;
  }
  MemoryReader reader{bytes};
  PngImage read;
  png_uint_32 raw_row = 0;
  int channels = 0;
  size_t row_bytes = 0;
  if (!png.ReadHeader(&reader, keep_alpha, &read, &raw_row)) {
    *error = std::string("not a readable PNG image: ") + png.message();
    return false;
  }
  const std::string size = std::to_string(read.width) + "x" + std::to_string(read.height);
  if (read.width > max_side || read.height > max_side) {
    *error = "a " + size + " picture is larger than " + std::to_string(max_side) + " pixels a side";
    return false;
  }
  // Each row inflates from a filter byte and its samples: a picture that needs more than
  // the file's bytes can inflate to cannot be there, whatever its header says.
  if ((uint64_t{raw_row} + 1) * read.height > kMostInflatedPerByte * bytes.size()) {
    *error = "a " + size + " picture cannot be held in " + std::to_string(bytes.size()) + " bytes";
    return false;
  }
  if (!png.UpdateInfo(&channels, &row_bytes)) {
    *error = std::string("not a readable PNG image: ") + png.message();
    return false;
  }
  read.colour = channels >= 3;
  if (row_bytes != size_t{read.width} * read.Channels()) {
    *error = "a PNG of an unexpected layout";
    return false;
  }
  std::vector<png_bytep> rows;
  try {
    read.samples.resize(row_bytes * read.height);
    rows.resize(read.height);
  } catch (const std::bad_alloc&) {
    *error = "no room for a " + size + " picture";
    return false;
  }
  for (uint32_t y = 0; y < read.height; ++y) rows[y] = read.samples.data() + y * row_bytes;
  if (!png.ReadRows(rows.data())) {
    *error = std::string("not a readable PNG image: ") + png.message();
    return false;
  }
  *image = std::move(read);
  return true;
}

bool ReadPng(const std::string& path, PngImage* image, std::string* error, bool keep_alpha,
             uint32_t max_side) {
  std::vector<uint8_t> bytes;
  if (!ReadInputBytes(path, &bytes, error)) return false;
  if (!ReadPngBytes(bytes, image, error, keep_alpha, max_side)) {
    *error = path + ": " + *error;
    return false;
  }
  return true;
}

namespace {

struct FileCloser {
  void operator()(FILE* f) const {
    if (f) std::fclose(f);
  }
};
using File = std::unique_ptr<FILE, FileCloser>;

// libpng ends its errors by longjmp here: nothing in this function needs destroying.
bool WriteOpenPng(FILE* file, const PngImage& image) {
  PngReport report;  // the cause is the file's errno
  png_structp png =
      png_create_write_struct(PNG_LIBPNG_VER_STRING, &report, KeepError, IgnoreWarning);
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
  if (!file) {
    *error = "cannot write " + path + ": " + std::strerror(errno);
    return false;
  }
  // The picture is written only when its last bytes reach the file: a full disk shows at
  // the flush or the close as often as at a row, and a cut file is no picture.
  bool written = WriteOpenPng(file.get(), image) && std::fflush(file.get()) == 0;
  int why = errno;
  if (std::fclose(file.release()) != 0 && written) {
    written = false;
    why = errno;
  }
  if (!written) {
    std::remove(path.c_str());
    *error = "cannot write " + path + ": " + std::strerror(why);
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
