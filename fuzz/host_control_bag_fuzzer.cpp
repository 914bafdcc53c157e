// The control's property-bag load on hostile parameters: each input line is NAME=VALUE.
// Whatever loads, the control saves to a stream that another control loads to the same
// properties.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/com/persist.h"
#include "platform/com/stream.h"
#include "player/host/korvex_control.h"

// Compares the two controls through their saved bytes, not property by property: the bag fills the
// first control, its stream fills the second, and the second must save the same bytes.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace platform::com;
  std::string_view input(reinterpret_cast<const char*>(data), size);
  auto bag = MakeComObject<MemoryPropertyBag>();
  while (!input.empty()) {
    const size_t end = input.find('\n');
    const std::string_view line = input.substr(0, end);
    // Without a newline the line is the whole rest. The test matters there, since end + 1 would
    // wrap to 0 and the loop would see the same input for ever.
    input = end == std::string_view::npos ? std::string_view() : input.substr(end + 1);
    // Splits at the first equals sign, so A=b=c sets A to b=c. A line without one is dropped; an
    // empty name is passed on.
    const size_t equals = line.find('=');
    if (equals != std::string_view::npos)
      bag->SetText(line.substr(0, equals), line.substr(equals + 1));
  }
  auto control = MakeComObject<plenar::CKorvexP>();
  if (Failed(control->Load(bag.Get(), nullptr))) std::abort();

  ComPtr<IStream> stream = ComPtr<IStream>::Adopt(CreateMemoryStream());
  if (Failed(control->Save(stream.Get(), 1))) std::abort();
  const std::vector<uint8_t> bytes = MemoryStreamBytes(stream.Get());
  auto copy = MakeComObject<plenar::CKorvexP>();
  ComPtr<IStream> reread = ComPtr<IStream>::Adopt(CreateMemoryStream(bytes.data(), bytes.size()));
  if (Failed(copy->Load(reread.Get()))) std::abort();
  ComPtr<IStream> again = ComPtr<IStream>::Adopt(CreateMemoryStream());
  copy->Save(again.Get(), 1);
  if (MemoryStreamBytes(again.Get()) != bytes) std::abort();
  return 0;
}
