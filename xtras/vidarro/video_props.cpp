/*
 * Sets up a new video member's settings, works out its default rectangle and rate, and moves the
 * member to and from a host stream. The stored order is the 68-byte record, a size word with that
 * many bytes of path block, then a count word with 36 bytes per cue point. Both directions go
 * through small helpers that close the stream at the first error, so the functions return at once
 * after a failure and call Close themselves when all parts went through.
 */
#include "xtras/vidarro/video_props.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "platform/base/byte_order.h"

namespace vidarro {
namespace {

using platform::base::LoadLE32;
using platform::base::StoreLE32;

// Fails and closes the stream on the first error.
class Writer {
 public:
  explicit Writer(IMoaStream* stream) : stream_(stream) {}
  bool Write(const void* bytes, size_t size) {
    // An empty part succeeds without a call to the stream, so its pointer may be null.
    if (size == 0) return true;
    const MoaError result = stream_->Write(bytes, static_cast<MoaUlong>(size), nullptr);
    if (result != kMoaErr_NoErr) {
      stream_->Close();
      error = result;
      return false;
    }
    return true;
  }
  bool WriteI32(int32_t value) {
    uint8_t bytes[4];
    StoreLE32(bytes, static_cast<uint32_t>(value));
    return Write(bytes, 4);
  }
  MoaError error = kMoaErr_NoErr;

 private:
  IMoaStream* stream_;
};

// Closes the stream on the first error as Writer does; Fail is also called directly for a size or
// count that the stream cannot hold.
class Reader {
 public:
  explicit Reader(IMoaStream* stream) : stream_(stream) {}
  bool Read(void* bytes, size_t size) {
    if (size == 0) return true;
    const MoaError result = stream_->Read(bytes, static_cast<MoaUlong>(size), nullptr);
    return result == kMoaErr_NoErr || Fail(result);
  }
  bool ReadI32(int32_t* value) {
    uint8_t bytes[4];
    if (!Read(bytes, 4)) return false;
    *value = static_cast<int32_t>(LoadLE32(bytes));
    return true;
  }
  // The bytes left in the stream; a stream that cannot tell is allowed a megabyte, more than
  // any stored path block or cue list takes.
  uint64_t Remaining() {
    MoaUlong position = 0;
    MoaUlong end = 0;
    if (stream_->GetPosition(&position) != kMoaErr_NoErr || stream_->GetEnd(&end) != kMoaErr_NoErr ||
        end < position) {
      return uint64_t{1} << 20;
    }
    return end - position;
  }
  bool Fail(MoaError result) {
    stream_->Close();
    error = result;
    return false;
  }
  MoaError error = kMoaErr_NoErr;

 private:
  IMoaStream* stream_;
};

}  // namespace

VideoProperties NewMemberProperties() {
  VideoProperties props{};
  props.version = kVideoPropsVersion;
  props.volume = 255;
  props.rate = 100;
  props.DTS = 1;
  return props;
}

// With the strip, 320x240 gives h = 240 + 16 = 256 and w = 320, so {-128, -160, 128, 160}. A 48x10
// video is widened to 64 for the strip, giving {-13, -32, 13, 32}.
MoaRect DefaultRect(const VideoProperties& props) {
  if (props.videowidth == 0 && props.videoheight == 0 && props.toolbar == 0) return {0, 0, 2, 2};
  const int64_t t = props.toolbar == 1 ? 16 : 0;
  const int64_t m = props.toolbar == 1 && props.videowidth < 64 ? 64 : 0;
  // 64-bit sums: stored sizes are outside data.
  const int64_t h = static_cast<int64_t>(props.videoheight) + t;
  const int64_t w = std::max<int64_t>(props.videowidth, m);
  // Halves truncate, so an odd size loses a unit: 33 wide runs from -16 to 16.
  auto half = [](int64_t v) { return static_cast<int32_t>(std::clamp<int64_t>(v / 2, INT32_MIN, INT32_MAX)); };
  return {-half(h), -half(w), half(h), half(w)};
}

double RateToLingo(int32_t rate) { return static_cast<float>(rate) * 0.01f; }

// Truncates towards zero: 0.999 becomes 99 and -0.019 becomes -1.
int32_t RateFromLingo(double value) {
  const double scaled = std::trunc(value * 100.0);
  // The negated test also catches NaN, which becomes 0; values below the range become INT32_MIN.
  // Both must leave before the cast, which is undefined for a value that does not fit.
  if (!(scaled >= INT32_MIN)) return scaled != scaled ? 0 : INT32_MIN;
  if (scaled > INT32_MAX) return INT32_MAX;
  return static_cast<int32_t>(scaled);
}

int32_t PropsSize(const MVLinkedPathInfo& paths, const CuePointList& cues) {
  return static_cast<int32_t>(sizeof(VideoProperties)) + paths.getPropsSize() + cues.getPropsSize();
}

MoaError StreamOutProps(IMoaStream* stream, VideoProperties* props, const MVLinkedPathInfo& paths,
                        const CuePointList& cues) {
  if (!stream || !props) return kMoaErr_BadParam;
  const MoaError opened = stream->Open(kMoaStreamOpen_Write);
  if (opened != kMoaErr_NoErr) return opened;
  // Written into the caller's record before it is serialised, so the stored field agrees with the
  // count word that follows the paths.
  props->cuecount = cues.count();
  uint8_t record[sizeof(VideoProperties)];
  // Walks the record as an array of int32 from its first field, so the struct may hold nothing but
  // int32 fields: 68 / 4 = 17 of them.
  const int32_t* fields = &props->version;
  for (size_t i = 0; i < sizeof(VideoProperties) / 4; ++i)
    StoreLE32(record + 4 * i, static_cast<uint32_t>(fields[i]));
  Writer writer(stream);
  const int32_t n = paths.getStringSize();
  // Both save buffers belong to this function, and the pointers free them on the failing path too.
  std::unique_ptr<uint8_t[]> block(paths.GetSaveStream());
  std::unique_ptr<uint8_t[]> records(cues.GetSaveStream());
  const int32_t m = cues.count();
  // The chain stops at the first failing write, after which the stream is already closed and must
  // not be closed again.
  if (!writer.Write(record, sizeof(record)) || !writer.WriteI32(n) || !writer.Write(block.get(), n) ||
      !writer.WriteI32(m) || (m > 0 && !writer.Write(records.get(), static_cast<size_t>(m) * 36))) {
    return writer.error;
  }
  return stream->Close();
}

MoaError StreamInProps(IMoaStream* stream, VideoProperties* props, MVLinkedPathInfo* paths,
                       CuePointList* cues) {
  if (!stream || !props || !paths || !cues) return kMoaErr_BadParam;
  const MoaError opened = stream->Open(kMoaStreamOpen_Read);
  if (opened != kMoaErr_NoErr) return opened;
  Reader reader(stream);
  uint8_t record[sizeof(VideoProperties)];
  // Read whole before any field is decoded, so a short record leaves *props as it was.
  if (!reader.Read(record, sizeof(record))) return reader.error;
  int32_t* fields = &props->version;
  for (size_t i = 0; i < sizeof(VideoProperties) / 4; ++i)
    fields[i] = static_cast<int32_t>(LoadLE32(record + 4 * i));
  props->cpuboost = ClampCpuboost(props->cpuboost);

  int32_t n = 0;
  if (!reader.ReadI32(&n)) return reader.error;
  // The sign is tested first, since a negative size cast to unsigned would be huge; both tests
  // come before the vector is allocated.
  if (n < 0 || static_cast<uint64_t>(n) > reader.Remaining()) {
    reader.Fail(kMoaErr_StreamEnd);
    return reader.error;
  }
  std::vector<uint8_t> block(static_cast<size_t>(n));
  if (!reader.Read(block.data(), block.size())) return reader.error;
  // A malformed block is refused by the paths, which keep their texts.
  paths->LoadFromStream(n, block.data());

  int32_t m = 0;
  if (!reader.ReadI32(&m)) return reader.error;
  // The product is taken in 64 bits so that it cannot wrap: a count of 2 needs 72 bytes left in
  // the stream.
  if (m < 0 || m > CuePointList::kMaxStoredCount || static_cast<uint64_t>(m) * 36 > reader.Remaining()) {
    reader.Fail(kMoaErr_StreamEnd);
    return reader.error;
  }
  if (m > 0) {
    std::vector<uint8_t> records(static_cast<size_t>(m) * 36);
    if (!reader.Read(records.data(), records.size())) return reader.error;
    cues->LoadFromStream(m, records.data());
  } else {
    cues->LoadFromStream(0, nullptr);
  }
  const MoaError closed = stream->Close();
  // The stored number is not checked: a record with version 7 loads and then reads 1040.
  props->version = kVideoPropsVersion;
  return closed;
}

}  // namespace vidarro
