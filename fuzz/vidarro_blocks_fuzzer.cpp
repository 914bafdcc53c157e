// The leading byte picks the reader; the rest is its input as it stands.
//  0: a linked-path block. A refused block leaves the three texts; an accepted one writes
//     back a block that reads back to the same texts.
//  1: a 16-bit cue count, then the records. The count is bounded by the bytes behind it as
//     the member's reader bounds it; every name reads as text; a loaded list survives every
//     edit.
//  2: a bitmap header and what follows it, copied into host memory; the copy never reads
//     past the input and its pixel bytes match the header.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "xtras/vidarro/cue_point_list.h"
#include "xtras/vidarro/image_buffer.h"
#include "xtras/vidarro/media_path.h"
#include "xtras/vidarro/test_host.h"

namespace {

std::string Texts(const vidarro::MVLinkedPathInfo& info) {
  std::unique_ptr<char[]> d(info.GetDisplayFilenameString());
  std::unique_ptr<char[]> r(info.GetRelativePathString());
  std::unique_ptr<char[]> f(info.GetString());
  return std::string(d.get()) + '\n' + r.get() + '\n' + f.get();
}

void PathBlock(vidarro::testing::TestHost& host, const uint8_t* data, size_t size) {
  if (size > (1 << 16)) return;
  vidarro::MVLinkedPathInfo info("d", "r", "/f", -1, &host);
  const std::string before = Texts(info);
  if (!info.LoadFromStream(static_cast<int32_t>(size), data)) {
    if (Texts(info) != before) std::abort();
    return;
  }
  const std::string loaded = Texts(info);
  std::unique_ptr<uint8_t[]> block(info.GetSaveStream());
  vidarro::MVLinkedPathInfo again(&host);
  if (!again.LoadFromStream(info.getStringSize(), block.get())) std::abort();
  if (Texts(again) != loaded) std::abort();
}

void CueRecords(const uint8_t* data, size_t size) {
  if (size < 2) return;
  const int16_t count = static_cast<int16_t>(data[0] | (data[1] << 8));
  data += 2;
  size -= 2;
  if (count > 0 && static_cast<size_t>(count) * 36 > size) return;
  vidarro::CuePointList list;
  if (!list.LoadFromStream(count, data)) {
    if (count >= 0) std::abort();
    return;
  }
  // Every name reads as text inside its record, as cuepointnames and the cue strip read it.
  for (int32_t i = 0; i < list.count(); ++i) {
    if (std::strlen(list.getName(i)) > 31) std::abort();
  }
  list.SortCuePointList();
  for (int32_t i = 1; i < list.count(); ++i) {
    if (static_cast<uint32_t>(list.getMilliseconds(i - 1)) > static_cast<uint32_t>(list.getMilliseconds(i))) {
      std::abort();
    }
  }
  list.AddCuePoint(1234, "fuzz");
  list.ModifyCuePoint(0, 77, "first");
  list.RemoveCuePoint(list.count());
  if (list.getPropsSize() != list.count() * 36 + 4) std::abort();
}

void Bitmap(vidarro::testing::TestHost& host, const uint8_t* data, size_t size) {
  // The header is read from an aligned copy with exactly the input's bytes behind it.
  std::unique_ptr<uint8_t[]> copy(new uint8_t[size ? size : 1]);
  std::memcpy(copy.get(), data, size);
  vidarro::ImageBuffer buffer(&host);
  if (buffer.CreateImageFromBitmapHeader(reinterpret_cast<const MoaBitmapInfoHeader*>(copy.get()),
                                         size) != kMoaErr_NoErr) {
    if (buffer.bits()) std::abort();
    return;
  }
  const size_t pixels = vidarro::BitmapPixelBytes(*buffer.header());
  if (pixels != buffer.bits_size() || pixels == 0) std::abort();
  if (std::memcmp(buffer.bits(), copy.get() + (buffer.bits() - reinterpret_cast<uint8_t*>(buffer.header())),
                  pixels) != 0) {
    std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  vidarro::testing::TestHost host;
  switch (data[0] % 3) {
    case 0: PathBlock(host, data + 1, size - 1); break;
    case 1: CueRecords(data + 1, size - 1); break;
    default: Bitmap(host, data + 1, size - 1); break;
  }
  if (host.live_paths != 0 || !host.handles.blocks.empty() || host.utils.live_gcs != 0) std::abort();
  return 0;
}
