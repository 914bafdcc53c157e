// Any text as one of the plot's files, read into a new TgPlot with two channels: the first
// byte picks the configuration (0), data (1) or annotation (2) reader. Only the loaders' own
// errors may escape, and no kind ever holds more objects than a file may ask for. What was
// loaded is then painted, small: no channel keeps more than the columns shown.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>

#include "desktop/plot/plot.h"
#include "desktop/plot/plot_channel.h"
#include "desktop/plot/plot_component.h"
#include "desktop/plot/plot_standard_channel.h"
#include "desktop/plot/registration.h"
#include "platform/base/temp_file.h"
#include "platform/forms/exceptions.h"
#include "platform/forms/graphics.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  namespace pf = platform::forms;
  if (size < 1 || size > (1u << 16)) return 0;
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
    // Storage follows the points held, whatever ring size the file asks for.
    if (channel->MemorySize() > int64_t{channel->DataPointSize()} * (2 * channel->Count() + 64))
      std::abort();
  }
  if (plot.ChannelCount() > 10000 || plot.LabelCount() > 10001) std::abort();
  // A file makes no more objects than its size allows, a channel costing four.
  const int64_t budget = 64 + static_cast<int64_t>(size) / 128;
  if (plot.ChannelCount() > std::max<int64_t>(2, budget / 4) || plot.AnnotationCount() > budget)
    std::abort();

  constexpr int32_t kWidth = 120, kHeight = 90;
  plot.SetBounds(0, 0, kWidth, kHeight);
  pf::TBitmap bitmap;
  bitmap.SetSize(kWidth, kHeight);
  try {
    plot.PaintToCanvas(*bitmap.Canvas());
  } catch (const pf::Exception&) {
  }
  for (int c = 0; c < plot.ChannelCount(); ++c) {
    const auto* channel =
        dynamic_cast<brindle::TgPlotChannel*>(plot.Object(brindle::TgPlotKind::kChannel, c));
    if (channel != nullptr && channel->PixelValueCache().Held() > 2 * (kWidth + kHeight + 2))
      std::abort();
  }
  return 0;
}
