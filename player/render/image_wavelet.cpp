/*
 * Decodes a wavelet-coded image while its bytes arrive and keeps those bytes for writing. Read
 * pulls a whole chunk in pieces, while ReadData takes what has arrived and resumes from state_;
 * both go through Start, then Advance after each delivery, then Finish. Advance compares the coded
 * header's size with the chunk's, asks the budget for the decoder's work and decodes, and Publish
 * copies the result to the image's pixels. The decoder reads straight out of coded_ as far as
 * received_, so it must not outlive that buffer.
 */
#include "player/render/image_wavelet.h"

#include <algorithm>
#include <new>
#include <span>
#include <string>

#include "player/codecs/image/wavelet_image_decoder.h"
#include "player/format/chunk_stream.h"
#include "player/format/load_lock.h"
#include "player/render/image_chunk.h"

namespace plenar {
namespace {

// The whole-chunk reader takes the coded bytes in pieces of at most this many, decoding
// after each, so that the picture sharpens while a slow stream delivers.
constexpr uint32_t kFirstPiece = 500;
// The coded header holds the image's own width and height in its first bytes.
constexpr uint32_t kHeaderBytes = 20;
// Decoded pixels are published this many rows at a time.
constexpr size_t kPublishRows = 64;

}  // namespace

CImageWavelet::CImageWavelet() { SetTag(kTagImageWavelet); }

// Defined here, where CWaveletImageDecoder is a complete type; the header merely declares it, and
// the unique_ptr could not delete it there.
CImageWavelet::~CImageWavelet() = default;

void CImageWavelet::DropCoded() {
  // The decoder holds a span into coded_, so it goes before the buffer it reads.
  decoder_.reset();
  work_admitted_ = false;
  coded_.reset();
  coded_size_ = 0;
  received_ = 0;
}

bool CImageWavelet::Start(CChunkStream& stream, int32_t width, int32_t height, uint32_t size) {
  DropCoded();
  budget_ = platform::base::DecodeCharge(stream.decode_budget());
  size_checked_ = false;
  decode_failed_ = false;
  announced_ = false;
  if (!ImageSizeAllowed(width, height) || size == 0 || size > kMaxCodedSize) return false;
  // The coded buffer and both pixel blocks (the image's and the decoder's) exist before the
  // coded bytes arrive, and the sizes are only claims: they are charged to the load first.
  const uint64_t pixel_bytes = uint64_t{PixelCount(width, height)} * sizeof(uint32_t);
  // At 16384 x 16384 each pixel block is 16384 * 16384 * 4 bytes = 1 GiB, so the two ask for 2 GiB
  // on top of the coded bytes; the sum is done in 64 bits and cannot wrap.
  if (!stream.AdmitsAllocation(size + 2 * pixel_bytes)) return false;
  coded_.reset(new (std::nothrow) uint8_t[size]());
  PixelBlock pixels = AllocatePixels(PixelCount(width, height));
  if (!coded_ || !pixels) {
    // Running out of memory is not a refusal: true with coded_ null lets Read succeed without
    // pixels, while ReadData, which also wants a decoder, goes to kFailed.
    coded_.reset();
    return true;
  }
  coded_size_ = size;
  {
    CLoadLockScope lock(*this);
    SetSize(width, height);
    SetPixelBlock(std::move(pixels));
  }
  // The decoder works in pixels of its own, which Publish copies to the image's.
  decoder_.reset(new (std::nothrow) CWaveletImageDecoder(
      std::span<const uint8_t>(coded_.get(), size), {}, kCisDefaultMaxPixels));
  return true;
}

void CImageWavelet::Publish(bool opaque) {
  const std::span<const uint32_t> decoded =
      decoder_ ? decoder_->pixels() : std::span<const uint32_t>();
  const size_t width = static_cast<size_t>(GetWidth());
  const size_t count = PixelCount(GetWidth(), GetHeight());
  // With fewer decoded pixels than the image has, or no block to copy into, the copy below would
  // run past an end.
  if (decoded.size() < count || !HasPixels()) return;
  // Band by band under the load lock, so that drawing waits at most one band.
  const size_t band = kPublishRows * width;
  // A 200 x 90 image has 18000 pixels and a band of 64 * 200 = 12800, so it takes two turns, of
  // 12800 and 5200 pixels.
  for (size_t at = 0; at < count; at += band) {
    const size_t n = std::min(band, count - at);
    CLoadLockScope lock(*this);
    uint32_t* to = PixelData() + at;
    std::copy_n(decoded.data() + at, n, to);
    if (opaque) plenar::ApplyColourKey(std::span<uint32_t>(to, n), 0);
  }
  MarkChanged();
}

bool CImageWavelet::Advance() {
  // A missing decoder is a failure only if decode_failed_ is set; when its allocation failed there
  // is nothing to do and the bytes are still collected.
  if (!decoder_ || decode_failed_) return !decode_failed_;
  // A coded image shorter than kHeaderBytes in total goes on once all its bytes are here, so that
  // the size check below judges it instead of waiting for more.
  if (received_ < kHeaderBytes && received_ < coded_size_) return true;
  if (!size_checked_) {
    uint32_t width = 0, height = 0;
    if (!GetWaveletImageSize({coded_.get(), received_}, &width, &height) ||
        width != static_cast<uint32_t>(GetWidth()) ||
        height != static_cast<uint32_t>(GetHeight())) {
      decode_failed_ = true;
      decoder_.reset();
      return false;
    }
    size_checked_ = true;
  }
  if (!work_admitted_) {
    const std::span<const uint8_t> coded(coded_.get(), received_);
    const size_t record = GetWaveletBitmapSize(coded, kCisDefaultMaxPixels);
    // Until the whole header has come its sizes are unknown, and nothing decodes.
    if (record == 0 && received_ < coded_size_) return true;
    const uint64_t work =
        GetWaveletDecodeHeldBytes(coded, static_cast<uint64_t>(GetWidth()),
                                  static_cast<uint64_t>(GetHeight()), kCisDefaultMaxPixels);
    // Asked before the first Decode, so a refused load stops before decoding begins;
    // work_admitted_ keeps later calls from asking again.
    if (!budget_.Admits(work)) {
      decode_failed_ = true;
      decoder_.reset();
      return false;
    }
    work_admitted_ = true;
  }
  decoder_->set_bytes_received(received_);
  // One delivery can complete several levels: each partial result is published, and decoding goes
  // on until the decoder wants more bytes, finishes or fails.
  for (;;) {
    const int result = decoder_->Decode();
    if (result == kWaveletPartial || result == kWaveletFinished) {
      Publish(false);
      // Subscribers hear of the first picture once; later refinements show through the change
      // counter alone.
      if (!announced_) {
        announced_ = true;
        CLoadLockScope lock(*this);
        NotifySubscribers(kMsgContentChanged, 0, 0);
      }
    }
    if (result == kWaveletFinished || result == kWaveletNeedMoreData) return true;
    if (result != kWaveletPartial) {
      decode_failed_ = true;
      return false;
    }
  }
}

void CImageWavelet::Finish() {
  const bool had_decoder = decoder_ != nullptr;
  Advance();
  // Advance publishes without alpha, so the decoder's pixels are copied once more with the colour
  // key. If Advance dropped the decoder, the key is applied to the pixels the image already holds.
  if (had_decoder && decoder_) {
    Publish(true);
  } else if (had_decoder) {
    CLoadLockScope lock(*this);
    ApplyColourKey(0);
    MarkChanged();
  }
  decoder_.reset();
}

bool CImageWavelet::Read(CChunkStream& stream) {
  ImageHeader header;
  if (!ReadImageHeader(stream, &header)) return false;
  uint32_t size = 0;
  stream.ReadInt(&size);
  // A size beyond what the stream still holds is refused here, before Start allocates anything for
  // it.
  if (stream.status() != StreamStatus::kOk || size > stream.Remaining()) return false;
  if (!header.name.empty()) {
    CLoadLockScope lock(*this);
    SetName(header.name.c_str());
  }
  if (!Start(stream, header.width, header.height, size)) return false;
  if (!coded_) return true;
  const uint32_t first = std::min(size, kFirstPiece);
  stream.ReadBytes(coded_.get(), first);
  if (stream.status() != StreamStatus::kOk) {
    DropCoded();
    return false;
  }
  received_ = first;
  bool ok = Advance();
  while (ok && received_ < size) {
    // A coded size of 1200 comes as 500, 500 and 200 bytes; one of 500 or less is complete after
    // the first piece and skips the loop.
    const uint32_t n = std::min(first, size - received_);
    stream.ReadBytes(coded_.get() + received_, n);
    if (stream.status() != StreamStatus::kOk) {
      // What showed stays; without a picture the image is as good as absent.
      decoder_.reset();
      if (!announced_) DropCoded();
      return announced_;
    }
    received_ += n;
    ok = Advance();
  }
  if (!ok) {
    decoder_.reset();
    // Once a picture has shown, corrupt data further on still counts as a successful read, and the
    // coarser picture stays.
    return announced_ && size_checked_;
  }
  Finish();
  return true;
}

// Runs the states until one lacks bytes, so a single call may pass through several fields; left is
// what this call may still consume.
bool CImageWavelet::ReadData(CChunkStream& reader, size_t available, size_t, bool last) {
  size_t left = available;
  for (bool more = true; more;) {
    switch (state_) {
      case kNameLength:
        if (left < 4) {
          more = false;
          break;
        }
        announced_ = false;
        reader.ReadInt(&name_length_);
        left -= 4;
        state_ = kName;
        break;
      case kName: {
        CLoadLockScope lock(*this);
        switch (ReadProgressiveName(reader, name_length_, SIZE_MAX, &left, *this)) {
          case ProgressiveNameStep::kRefused:
            state_ = kFailed;
            break;
          case ProgressiveNameStep::kNeedMore:
            more = false;
            break;
          case ProgressiveNameStep::kDone:
            state_ = kSize;
            break;
        }
        break;
      }
      case kSize: {
        if (left < 12) {
          more = false;
          break;
        }
        int32_t width = 0, height = 0;
        uint32_t size = 0;
        reader.ReadInt(&width);
        reader.ReadInt(&height);
        reader.ReadInt(&size);
        left -= 12;
        state_ = Start(reader, width, height, size) && decoder_ ? kData : kFailed;
        break;
      }
      case kData: {
        // Capped at what the coded image still lacks, so that the read cannot run past the end of
        // coded_.
        const size_t n = std::min<size_t>(left, coded_size_ - received_);
        if (!decoder_ || n == 0) {
          more = false;
          break;
        }
        reader.ReadBytes(coded_.get() + received_, n);
        left -= n;
        received_ += static_cast<uint32_t>(n);
        if (!Advance()) {
          decoder_.reset();
          state_ = kFailed;
        }
        break;
      }
      case kFailed:
        more = false;
        break;
    }
  }
  // Back to kNameLength, ready for another chunk; a failed read stays in kFailed, which HasFailed
  // reports.
  if (last && state_ == kData) {
    Finish();
    state_ = kNameLength;
  }
  return true;
}

bool CImageWavelet::Write(CChunkStream& stream) {
  // Finish drops the decoder but leaves coded_, so a loaded image can still be written; after
  // DropCoded there is nothing to write.
  if (!coded_ || coded_size_ == 0) return false;
  WriteImageHeader(stream, *this);
  stream.WriteInt(coded_size_);
  stream.WriteBytes(coded_.get(), coded_size_);
  return stream.status() == StreamStatus::kOk;
}

}  // namespace plenar
