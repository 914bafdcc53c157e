// The control library's readers of stored blobs. The leading byte picks the reader:
//   0 DecompressStream, 1 and 2 a strings blob (plain, compressed), 3 and 4 a bitmap blob,
//   5 and 6 a wave blob, 7 a bitmap file, 8 TQmxWave::LoadFromStream, 9 one LZRW block.
// A block that decodes must compress and decode back to the same bytes. Whatever the
// reader, it decodes and holds no more than a load's budget for the input's size.
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "desktop/controls/lzrw.h"
#include "desktop/controls/stream_utils.h"
#include "desktop/controls/wave.h"
#include "fuzz/load_budget.h"
#include "platform/forms/exceptions.h"
#include "platform/gdi/gdi.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const uint8_t pick = data[0] % 10;
  // An exact-size copy, so that reads past the end trip the sanitizer.
  std::vector<uint8_t> rest(data + 1, data + size);
  platform::forms::TMemoryStream stream(
      std::string_view(reinterpret_cast<const char*>(rest.data()), rest.size()));
  const plenar::fuzz::CLoadBudget bound(size);
  // The readers run as part of a load of this input, under its allowance.
  auto budget = platform::base::DecodeBudget::ForBytes(size);
  const brindle::TQmxDecodeScope scope(budget);
  const uint64_t decoded_before = brindle::internal::lzrw_bytes_decoded.load();
  try {
    switch (pick) {
      case 0: {
        platform::forms::TMemoryStream out;
        brindle::DecompressStream(stream, out);
        break;
      }
      case 1:
      case 2: {
        platform::forms::TStringList list;
        brindle::ReadStrings(stream, list, pick == 2);
        break;
      }
      case 3:
      case 4: {
        platform::forms::TBitmap bitmap;
        brindle::ReadBitmap(stream, bitmap, pick == 4);
        break;
      }
      case 5:
      case 6: {
        brindle::TQmxWave wave;
        brindle::ReadWave(stream, wave, pick == 6);
        break;
      }
      case 7: {
        platform::gdi::BitmapRef b = platform::gdi::ReadBmp(rest.data(), rest.size());
        if (b && b->size_bytes() > rest.size()) std::abort();
        break;
      }
      case 8: {
        brindle::TQmxWave wave;
        wave.LoadFromStream(stream);
        break;
      }
      default: {
        std::vector<uint8_t> out, again;
        if (brindle::LzrwDecompress(rest, &out)) {
          if (out.size() > brindle::kLzrwMaxInput) std::abort();
          if (!brindle::LzrwDecompress(brindle::LzrwCompress(out), &again) || again != out)
            std::abort();
        }
        break;
      }
    }
  } catch (const platform::forms::Exception&) {
  }
  // The round trip of case 9 decodes its block a second time.
  const uint64_t decoded = brindle::internal::lzrw_bytes_decoded.load() - decoded_before;
  bound.Check(pick == 9 ? decoded / 2 : decoded);
  return 0;
}
