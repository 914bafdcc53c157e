/*
 * Converts between a picture held as packed RGB bytes and the bytes of a JPEG file. rgb_ holds the
 * picture and data_ the file; an empty data_ means the file has to be made from rgb_ and the
 * settings. The setters and Assign from a bitmap empty it, Data() fills it again on demand, and
 * both save methods go through Data(). LoadFromStream fills both buffers at once, while AssignTo
 * reads just the pixels. A libjpeg error jumps back into Compress or LoadFromStream, which throw
 * EInvalidGraphic.
 */
#include "platform/forms/jpeg_image.h"

#include <jpeglib.h>

#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "platform/forms/class_builder.h"
#include "platform/forms/exceptions.h"

namespace platform::forms {
namespace {

// libjpeg reports errors through a callback that must not return: jump back to the
// caller, which turns the message into an exception.
struct ErrorManager {
  // Must stay the first member: OnError gets a pointer to this part and casts it to the whole
  // struct.
  jpeg_error_mgr base;
  std::jmp_buf jump;
  char message[JMSG_LENGTH_MAX];
};

void OnError(j_common_ptr info) {
  auto* errors = reinterpret_cast<ErrorManager*>(info->err);
  (*info->err->format_message)(info, errors->message);
  // Makes the caller's setjmp return 1, so it takes its error branch; that function must still be
  // running.
  std::longjmp(errors->jump, 1);
}

}  // namespace

// A new value drops the compressed bytes, so the next Data() encodes again. Setting the same value
// keeps them, which matters for a loaded file, whose original bytes would otherwise be replaced by
// a fresh encoding.
void TJPEGImage::SetCompressionQuality(int quality) {
  if (quality_ == quality) return;
  quality_ = quality;
  data_.clear();
}

void TJPEGImage::SetProgressiveEncoding(bool on) {
  if (progressive_ == on) return;
  progressive_ = on;
  data_.clear();
}

void TJPEGImage::SetPerformance(TJPEGPerformance p) {
  if (performance_ == p) return;
  performance_ = p;
  data_.clear();
}

void TJPEGImage::SetPixelFormat(TJPEGPixelFormat f) {
  if (pixel_format_ == f) return;
  pixel_format_ = f;
  data_.clear();
}

void TJPEGImage::Assign(const TPersistent* source) {
  if (const auto* other = dynamic_cast<const TJPEGImage*>(source)) {
    quality_ = other->quality_;
    progressive_ = other->progressive_;
    performance_ = other->performance_;
    pixel_format_ = other->pixel_format_;
    width_ = other->width_;
    height_ = other->height_;
    rgb_ = other->rgb_;
    data_ = other->data_;
    return;
  }
  const auto* bitmap = dynamic_cast<const TBitmap*>(source);
  if (bitmap == nullptr) {
    TPersistent::Assign(source);
    return;
  }
  data_.clear();
  width_ = bitmap->Width();
  height_ = bitmap->Height();
  // The factors are widened before they are multiplied, so a large picture does not overflow 32
  // bits.
  rgb_.assign(static_cast<size_t>(width_) * static_cast<size_t>(height_) * 3, 0);
  const gdi::BitmapRef& image = bitmap->Handle();
  // Without an image the pixels stay zero, which is black at the bitmap's size.
  if (!image) return;
  uint8_t* out = rgb_.data();
  for (int32_t y = 0; y < height_; ++y) {
    const uint8_t* row = image->Row(y);
    for (int32_t x = 0; x < width_; ++x, out += 3) {
      if (image->bit_count() == 32) {
        // 0x00RRGGBB words, little-endian: blue first.
        out[0] = row[x * 4 + 2];
        out[1] = row[x * 4 + 1];
        out[2] = row[x * 4];
      } else {
        // Other depths go through the colour lookup. A ColorRef has red in its low byte, so
        // 0x00804020 gives 0x20, 0x40, 0x80.
        const gdi::ColorRef c = image->ColorFromRaw(image->GetRaw(x, y));
        out[0] = static_cast<uint8_t>(c & 0xFF);
        out[1] = static_cast<uint8_t>((c >> 8) & 0xFF);
        out[2] = static_cast<uint8_t>((c >> 16) & 0xFF);
      }
    }
  }
}

void TJPEGImage::Compress() {
  if (width_ <= 0 || height_ <= 0) throw EInvalidGraphic("Cannot compress an empty image");
  jpeg_compress_struct info{};
  ErrorManager errors{};
  info.err = jpeg_std_error(&errors.base);
  errors.base.error_exit = OnError;
  // Null and zero ask jpeg_mem_dest to allocate the output itself with malloc, hence std::free and
  // not delete.
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  std::vector<uint8_t> grey;
  if (setjmp(errors.jump) != 0) {
    jpeg_destroy_compress(&info);
    std::free(buffer);
    throw EInvalidGraphic(std::string("JPEG error: ") + errors.message);
  }
  // Comes after setjmp and the handler, since creating the object can already report an error.
  jpeg_create_compress(&info);
  jpeg_mem_dest(&info, &buffer, &size);
  info.image_width = static_cast<JDIMENSION>(width_);
  info.image_height = static_cast<JDIMENSION>(height_);
  const bool colour = pixel_format_ == jf24Bit;
  // The input colour space must be known before jpeg_set_defaults, which derives the file's colour
  // space from it.
  info.input_components = colour ? 3 : 1;
  info.in_color_space = colour ? JCS_RGB : JCS_GRAYSCALE;
  jpeg_set_defaults(&info);
  // The defaults bring a quality of their own, so this has to follow them. A setting of 0 encodes
  // as 1 and 150 as 100, while quality_ keeps what was set.
  const int quality = quality_ < 1 ? 1 : (quality_ > 100 ? 100 : quality_);
  jpeg_set_quality(&info, quality, TRUE);
  info.dct_method = performance_ == jpBestQuality ? JDCT_ISLOW : JDCT_IFAST;
  if (progressive_) jpeg_simple_progression(&info);
  if (!colour) {
    grey.resize(static_cast<size_t>(width_) * static_cast<size_t>(height_));
    for (size_t i = 0; i < grey.size(); ++i) {
      const uint8_t* p = &rgb_[i * 3];
      // The weights add up to 256 and the 128 rounds: pure red gives (255 * 77 + 128) >> 8 = 77,
      // and white stays 255.
      grey[i] = static_cast<uint8_t>((p[0] * 77 + p[1] * 150 + p[2] * 29 + 128) >> 8);
    }
  }
  jpeg_start_compress(&info, TRUE);
  const size_t stride = static_cast<size_t>(width_) * (colour ? 3 : 1);
  uint8_t* pixels = colour ? rgb_.data() : grey.data();
  // jpeg_write_scanlines advances next_scanline, which is what ends the loop.
  while (info.next_scanline < info.image_height) {
    JSAMPROW row = pixels + info.next_scanline * stride;
    jpeg_write_scanlines(&info, &row, 1);
  }
  jpeg_finish_compress(&info);
  jpeg_destroy_compress(&info);
  // Buffer and size are final once jpeg_finish_compress has run. A libjpeg error leaves before
  // this line, so data_ then keeps its former content.
  data_.assign(buffer, buffer + size);
  std::free(buffer);
}

namespace {

// The most pixels a file of this many bytes can describe. Each 8 x 8 block of each
// component costs at least one bit for its DC and one for its end of block; give libjpeg's
// filling of a cut-off stream generous room above that, but not gigabytes for a few bytes.
int64_t PixelsWorth(size_t bytes) { return static_cast<int64_t>(bytes) * 4096 + (1 << 20); }

}  // namespace

void TJPEGImage::LoadFromStream(TStream& stream) {
  const int64_t remaining = stream.Remaining();
  if (remaining <= 0) throw EInvalidGraphic("JPEG error: empty file");
  std::vector<uint8_t> bytes(static_cast<size_t>(remaining));
  stream.ReadBuffer(bytes.data(), remaining);

  jpeg_decompress_struct info{};
  ErrorManager errors{};
  info.err = jpeg_std_error(&errors.base);
  errors.base.error_exit = OnError;
  // Warnings (a corrupt stretch, a cut-off stream) go unreported: libjpeg fills what is
  // missing and the picture stays usable.
  errors.base.emit_message = [](j_common_ptr, int) {};
  // On the heap: a local changed between setjmp and the jump back has no defined value.
  auto rgb = std::make_unique<std::vector<uint8_t>>();
  if (setjmp(errors.jump) != 0) {
    jpeg_destroy_decompress(&info);
    throw EInvalidGraphic(std::string("JPEG error: ") + errors.message);
  }
  jpeg_create_decompress(&info);
  // Progressive images keep every coefficient in memory: cap what libjpeg may take.
  info.mem->max_memory_to_use = 512L << 20;
  jpeg_mem_src(&info, bytes.data(), static_cast<unsigned long>(bytes.size()));
  jpeg_read_header(&info, TRUE);
  // Checked between the header and jpeg_start_decompress, before memory for the pixels is taken. A
  // file of 1000 bytes may claim 1000 * 4096 + 1048576 = 5144576 pixels; above 16128 bytes
  // kMaxPixels is the tighter limit.
  const int64_t pixels = static_cast<int64_t>(info.image_width) * info.image_height;
  if (pixels <= 0 || pixels > kMaxPixels || pixels > PixelsWorth(bytes.size())) {
    // This throw does not pass through the jump, so the object is released here.
    jpeg_destroy_decompress(&info);
    throw EInvalidGraphic("JPEG error: image too large");
  }
  // Set after the header, whose reading chooses a default. A grey file thus also yields three
  // bytes per pixel, as rgb_ needs.
  info.out_color_space = JCS_RGB;
  jpeg_start_decompress(&info);
  const size_t stride = static_cast<size_t>(info.output_width) * 3;
  rgb->resize(stride * info.output_height);
  while (info.output_scanline < info.output_height) {
    JSAMPROW row = rgb->data() + info.output_scanline * stride;
    jpeg_read_scanlines(&info, &row, 1);
  }
  const bool progressive = jpeg_has_multiple_scans(&info);
  const bool grey = info.jpeg_color_space == JCS_GRAYSCALE;
  const int32_t width = static_cast<int32_t>(info.output_width);
  const int32_t height = static_cast<int32_t>(info.output_height);
  jpeg_finish_decompress(&info);
  jpeg_destroy_decompress(&info);

  // The members change after the last call that can jump, so a file libjpeg rejects leaves the
  // image as it was. Quality and performance keep their values.
  width_ = width;
  height_ = height;
  rgb_ = std::move(*rgb);
  progressive_ = progressive;
  // A grey file stays grey when a changed setting makes it encode again.
  pixel_format_ = grey ? jf8Bit : jf24Bit;
  data_ = std::move(bytes);
}

void TJPEGImage::AssignTo(TPersistent* dest) const {
  auto* bitmap = dynamic_cast<TBitmap*>(dest);
  if (bitmap == nullptr) {
    TPersistent::AssignTo(dest);
    return;
  }
  gdi::BitmapRef image = MakeImage(pf32bit, width_, height_);
  if (image) {
    const uint8_t* in = rgb_.data();
    for (int32_t y = 0; y < height_; ++y) {
      uint8_t* row = image->Row(y);
      for (int32_t x = 0; x < width_; ++x, in += 3) {
        row[x * 4] = in[2];
        row[x * 4 + 1] = in[1];
        row[x * 4 + 2] = in[0];
        row[x * 4 + 3] = 0;
      }
    }
  }
  bitmap->SetHandle(image);
}

// The reference is to data_ itself, so a later setter, Assign or load changes what the caller
// holds.
const std::vector<uint8_t>& TJPEGImage::Data() {
  if (data_.empty()) Compress();
  return data_;
}

void TJPEGImage::SaveToStream(TStream& stream) {
  const std::vector<uint8_t>& bytes = Data();
  stream.WriteBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
}

void TJPEGImage::SaveToFile(const std::string& path) {
  Data();  // a failed compression writes no file
  TFileStream out(path, fmCreate);
  SaveToStream(out);
}

const ClassInfo& TJPEGImage::StaticClass() {
  static const ClassInfo& info = ClassBuilder<TJPEGImage>("TJPEGImage").Build();
  return info;
}

}  // namespace platform::forms
