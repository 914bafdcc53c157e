// Writes the plot files fuzzer's seeds with the plot's own writers: a configuration of a
// plot holding several kinds, a data file, a log and an annotation file, each behind the
// byte that picks its reader.
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

#include "desktop/plot/plot_channel.h"
#include "desktop/plot/plot_component.h"
#include "desktop/plot/plot_standard_channel.h"
#include "desktop/plot/registration.h"

namespace {

void Seed(const std::string& from, char reader, const std::string& to) {
  std::ifstream in(from, std::ios::binary);
  std::string text(std::istreambuf_iterator<char>(in), {});
  std::ofstream(to, std::ios::binary) << reader << text;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) return 1;
  const std::string dir = argv[1];
  brindle::RegisterPlotClasses();
  brindle::TgPlotComponent plot(nullptr);
  plot.AddXAxis();
  plot.AddYAxis();
  plot.AddDataView();
  plot.AddLabel();
  plot.AddLegend();
  plot.AddToolBar();
  for (int c = 0; c < 2; ++c) {
    auto* channel = static_cast<brindle::TgPlotChannelCustom*>(
        plot.Object(brindle::TgPlotKind::kChannel, plot.AddChannel()));
    for (int i = 0; i < 5; ++i) channel->AppendPoint(i * 0.5, c - i * 1.25);
    channel->SetNull(2, true);
  }
  const std::string tmp = dir + "/tmp";
  plot.SavePropertiesToFile(tmp);
  Seed(tmp, 0, dir + "/config");
  plot.SaveDataToFile(tmp);
  Seed(tmp, 1, dir + "/data");
  plot.SetLogFileName(tmp);
  plot.StartLogging(false);
  for (int i = 0; i < 3; ++i) {
    static_cast<brindle::TgPlotChannelCustom*>(plot.Object(brindle::TgPlotKind::kChannel, 0))
        ->AppendPoint(10 + i, i);
  }
  plot.StopLogging();
  Seed(tmp, 1, dir + "/log");
  plot.SaveAnnotationsToFile(tmp);
  Seed(tmp, 2, dir + "/annotations");
  // Rings as large as each kind allows, asked for by a small file.
  for (int c = 0; c < plot.ChannelCount(); ++c) {
    auto* channel =
        static_cast<brindle::TgPlotChannelCustom*>(plot.Object(brindle::TgPlotKind::kChannel, c));
    channel->SetRingBufferSize(channel->MaxDataPoints());
  }
  plot.SavePropertiesToFile(tmp);
  Seed(tmp, 0, dir + "/rings");
  // Channels of long titles that squeeze the data view (the first of many short words, to
  // be wrapped), curves among them, some hidden.
  std::string words;
  for (int i = 0; i < 400; ++i) words += "a ";
  for (int c = 0; c < 12; ++c) {
    auto* channel = static_cast<brindle::TgPlotChannel*>(
        plot.Object(brindle::TgPlotKind::kChannel, plot.AddChannel()));
    channel->SetTitleText(c == 0 ? words : std::string(30, 'W'));
    channel->SetInterpolationStyle(c % 2 ? brindle::gpistCubicSpline : brindle::gpistStraightLine);
    channel->SetVisible(c % 3 != 2);
  }
  plot.SavePropertiesToFile(tmp);
  Seed(tmp, 0, dir + "/squeezed");
  // Titles of many direction runs and of prefixed letters, laid out in time linear in them.
  std::string mixed, prefixed;
  for (int i = 0; i < 2000; ++i) {
    mixed += "a\xD7\x90";
    prefixed += "&a";
  }
  for (int c = 0; c < 2; ++c)
    static_cast<brindle::TgPlotChannel*>(plot.Object(brindle::TgPlotKind::kChannel, c))
        ->SetTitleText(c == 0 ? mixed : prefixed);
  plot.SavePropertiesToFile(tmp);
  Seed(tmp, 0, dir + "/long_titles");
  // A data line of many more cells than the channels read.
  std::ofstream(dir + "/cells", std::ios::binary)
      << '\x01' << "(X)\tA\tB\r\n1\t2\t3" << std::string(60000, '\t') << "\r\n";
  std::remove(tmp.c_str());
  return 0;
}
