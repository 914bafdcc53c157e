// The control library's list readers. The leading byte picks the reader:
//   0 to 3 the container stream of list kind 0 to 3 without index, 4 to 7 with index,
//   8 a container file (tag, offsets, then each item at its offset), 9 image item data.
// What reads must write and read back to the same bytes, and the load (every item of a
// container file under one budget, as a lister reads them) must decode and hold no more
// than the load's budget for the input's size.
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string_view>
#include <vector>

#include "desktop/controls/containers.h"
#include "desktop/controls/image_list.h"
#include "desktop/controls/lzrw.h"
#include "desktop/controls/stream_utils.h"
#include "fuzz/load_budget.h"
#include "platform/forms/exceptions.h"

namespace {

using namespace brindle;
namespace pf = platform::forms;

std::unique_ptr<TQmxCustomContainer> MakeList(int kind) {
  switch (kind) {
    case kImageListKind: return std::make_unique<TQmxImageList>(nullptr);
    case kBitmapListKind: return std::make_unique<TQmxBitmapList>(nullptr);
    case kWaveListKind: return std::make_unique<TQmxWaveList>(nullptr);
    case kStringListKind: return std::make_unique<TQmxStringList>(nullptr);
    default: return nullptr;
  }
}

// A container that read must survive its own writing and reading.
void CheckRoundTrip(TQmxCustomContainer& list, int kind) {
  pf::TMemoryStream once;
  list.SaveToStream(once, true);
  std::unique_ptr<TQmxCustomContainer> again = MakeList(kind);
  once.SetPosition(0);
  again->LoadFromStream(once, true);
  pf::TMemoryStream twice;
  again->SaveToStream(twice, true);
  if (once.Bytes() != twice.Bytes()) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const uint8_t pick = data[0] % 10;
  // An exact-size copy, so that reads past the end trip the sanitizer.
  std::vector<uint8_t> rest(data + 1, data + size);
  pf::TMemoryStream stream(
      std::string_view(reinterpret_cast<const char*>(rest.data()), rest.size()));
  const plenar::fuzz::CLoadBudget bound(size);
  const uint64_t decoded_before = internal::lzrw_bytes_decoded.load();
  const auto check_load = [&] {
    bound.Check(internal::lzrw_bytes_decoded.load() - decoded_before);
  };
  try {
    if (pick < 8) {
      const int kind = pick % 4;
      std::unique_ptr<TQmxCustomContainer> list = MakeList(kind);
      try {
        list->LoadFromStream(stream, pick >= 4);
      } catch (const pf::Exception&) {
        check_load();
        throw;
      }
      check_load();
      CheckRoundTrip(*list, kind);
    } else if (pick == 8) {
      int32_t count = 0;
      std::vector<int32_t> offsets;
      const int kind = ReadContainerTag(stream, &count, &offsets);
      std::unique_ptr<TQmxCustomContainer> list = MakeList(kind);
      if (!list) return 0;
      auto file_budget = platform::base::DecodeBudget::ForBytes(rest.size());
      const TQmxDecodeScope scope(file_budget);
      for (size_t i = 0; i < offsets.size(); ++i) {
        std::unique_ptr<TComponent> made(list->ItemClass().CreateComponent(nullptr));
        auto* item = dynamic_cast<TQmxListItem*>(made.get());
        try {
          ReadItemAt(stream, &offsets, static_cast<int>(i), *item);
        } catch (const pf::Exception&) {
        }
      }
      check_load();
    } else {
      TQmxImageListItem item(nullptr);
      try {
        item.LoadFromStream(stream);
      } catch (const pf::Exception&) {
        check_load();
        throw;
      }
      check_load();
      if (item.Used() > kMaxStripWidth || item.ImageCount() * item.Width() > item.Strip()->Width())
        std::abort();
    }
  } catch (const pf::Exception&) {
  }
  return 0;
}
