// Any text as one of the plot's files, read into a new TgPlot with two channels: the first
// byte picks the configuration (0), data (1) or annotation (2) reader. Only the loaders' own
// errors may escape, and no kind ever holds more objects than a file may ask for.
//
// Building a plot of thousands of objects takes seconds (each new object is named and
// coloured against all the others), so inputs whose counts ask for more than a few hundred
// objects are passed over; the count bound itself is checked by the unit tests.
#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>
#include <string_view>

#include "desktop/plot/plot.h"
#include "desktop/plot/plot_channel.h"
#include "desktop/plot/plot_component.h"
#include "desktop/plot/registration.h"
#include "platform/base/temp_file.h"
#include "platform/forms/conversions.h"
#include "platform/forms/exceptions.h"
#include "platform/forms/text_utils.h"

namespace {

// True when a "...Count = N" line asks for more than limit objects.
bool AsksForMany(const uint8_t* data, size_t size, long limit) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  std::string lower(text.size(), '\0');
  std::transform(text.begin(), text.end(), lower.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  for (size_t at = lower.find("count"); at != std::string::npos;
       at = lower.find("count", at + 1)) {
    const size_t equals = lower.find('=', at);
    if (equals == std::string::npos) break;
    const size_t line_end = text.find_first_of("\r\n", equals);
    const std::string value_text =
        platform::forms::Trim(std::string_view(text).substr(equals + 1, line_end - equals - 1));
    int32_t value = 0;
    if (!platform::forms::TryStrToInt(value_text, &value)) continue;
    if (value > limit) return true;
  }
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  namespace pf = platform::forms;
  if (size < 1 || size > (1u << 16)) return 0;
  if (AsksForMany(data + 1, size - 1, 300)) return 0;
  static const bool registered = (brindle::RegisterPlotClasses(), true);
  (void)registered;
  static const std::string path = platform::base::CreateTempFile("pfz");
  std::ofstream(path, std::ios::binary | std::ios::trunc)
      .write(reinterpret_cast<const char*>(data + 1), static_cast<std::streamsize>(size - 1));
  int32_t line_ends = 1;
  for (size_t i = 1; i < size; ++i) line_ends += data[i] == '\n' || data[i] == '\r';

  brindle::TgPlot plot(nullptr);
  while (plot.ChannelCount() < 2) plot.AddChannel();
  const char* prefix = "";
  try {
    switch (data[0] % 3) {
      case 0:
        prefix = "Error Loading Properties - ";
        plot.LoadPropertiesFromFile(path);
        break;
      case 1:
        prefix = "Error Loading Data - ";
        plot.LoadDataFromFile(path);
        break;
      default:
        prefix = "Error Loading Annotations - ";
        plot.LoadAnnotationsFromFile(path);
        break;
    }
  } catch (const pf::Exception& e) {
    if (e.Message().rfind(prefix, 0) != 0) std::abort();
  }
  // A line adds at most one point to each channel.
  for (int c = 0; c < plot.ChannelCount(); ++c) {
    const auto* channel =
        static_cast<brindle::TgPlotChannelCustom*>(plot.Object(brindle::TgPlotKind::kChannel, c));
    if (channel->Count() > line_ends) std::abort();
  }
  if (plot.ChannelCount() > 10000 || plot.LabelCount() > 10001) std::abort();
  return 0;
}
