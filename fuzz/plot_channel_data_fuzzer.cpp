// Any text as a channel data file: the first byte picks the list kind (low two bits) and a
// ring size (the other six, 0 for none). Only the number conversion error may escape; a
// line adds at most one point, a ring never holds more than its size, and what loads
// saves and loads again into the same number of points.
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>

#include "desktop/plot/plot_channel.h"
#include "platform/base/temp_file.h"
#include "platform/forms/exceptions.h"

namespace {

struct Owner : brindle::TgPlotObjectOwner {
  std::string Translate(const std::string& text) const override { return text; }
  void DoGotFocus(brindle::TgPlotObject*) override {}
  void DoLostFocus(brindle::TgPlotObject*) override {}
  void DoPopupMenu(brindle::TgPlotObject*, bool& cancel, int32_t, int32_t) override {
    cancel = true;
  }
};

brindle::TgPlotObjectHooks QuietHooks() {
  auto nothing = [](platform::forms::TObject*) {};
  return {nothing, nothing, nothing, nothing};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  namespace pf = platform::forms;
  using brindle::TgPlotChannelCustom;
  if (size < 1 || size > (1u << 16)) return 0;
  static const std::string in_path = platform::base::CreateTempFile("pcd");
  static const std::string out_path = platform::base::CreateTempFile("pco");
  const auto style = static_cast<brindle::TgPlotDataStyle>(data[0] & 3);
  const int32_t ring = data[0] >> 2;
  std::ofstream(in_path, std::ios::binary | std::ios::trunc)
      .write(reinterpret_cast<const char*>(data + 1), static_cast<std::streamsize>(size - 1));
  int32_t line_ends = 1;
  for (size_t i = 1; i < size; ++i) line_ends += data[i] == '\n' || data[i] == '\r';

  Owner owner;
  TgPlotChannelCustom channel(&owner, QuietHooks());
  channel.SetDataStyle(style);
  channel.SetRingBufferSize(ring);
  try {
    channel.LoadDataFromFile(in_path, true);
  } catch (const pf::EConvertError&) {
  }
  if (channel.Count() > line_ends) std::abort();
  if (ring > 0 && channel.Count() > ring) std::abort();

  channel.SaveDataToFile(out_path);
  TgPlotChannelCustom again(&owner, QuietHooks());
  again.SetDataStyle(style);
  again.LoadDataFromFile(out_path, true);
  if (again.Count() != channel.Count()) std::abort();
  return 0;
}
