// TPicture::LoadFromClipboardFormat on any bytes; the leading byte picks the format
// (bitmap, metafile, JPEG). A failed read keeps the picture empty; a picture that reads
// must write bytes that read back to the same bytes.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "platform/forms/picture.h"

namespace pf = platform::forms;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  pf::TPicture::RegisterClipboardFormat(pf::CF_JPEG, pf::TJPEGImage::StaticClass());
  const uint32_t kFormats[] = {pf::CF_BITMAP, pf::CF_ENHMETAFILE, pf::CF_JPEG};
  const uint32_t format = kFormats[data[0] % 3];
  const std::vector<uint8_t> bytes(data + 1, data + size);
  pf::TPicture picture;
  try {
    picture.LoadFromClipboardFormat(format, bytes);
  } catch (const pf::Exception&) {
    if (picture.Graphic() != nullptr) std::abort();
    return 0;
  }
  if (picture.Width() < 0 || picture.Height() < 0) std::abort();
  std::vector<uint8_t> once;
  try {
    once = picture.SaveToClipboardFormat().second;
  } catch (const pf::EInvalidGraphic&) {
    return 0;  // an empty bitmap has nothing to put on the clipboard
  }
  pf::TPicture again;
  again.LoadFromClipboardFormat(format, once);
  if (again.SaveToClipboardFormat().second != once) std::abort();
  return 0;
}
