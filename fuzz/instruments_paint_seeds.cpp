// Seeds for instruments_paint_fuzzer: each class's property file as it saves it, and a
// panel holding one of each instrument and a plot as a form's text.
#include <cstdio>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "desktop/instruments/analog_display.h"
#include "desktop/instruments/check_box.h"
#include "desktop/instruments/panel.h"
#include "desktop/instruments/pipe.h"
#include "desktop/instruments/registration.h"
#include "desktop/instruments/slider.h"
#include "desktop/instruments/tank.h"
#include "desktop/plot/plot.h"
#include "desktop/plot/plot_standard_channel.h"
#include "desktop/plot/registration.h"
#include "platform/forms/filer.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: instruments_paint_seeds DIR\n");
    return 1;
  }
  const std::string dir = argv[1];
  brindle::RegisterInstrumentClasses();
  brindle::RegisterPlotClasses();
  brindle::TgPanel panel(nullptr);
  panel.SetName("Panel1");
  std::vector<brindle::TgComponent*> kinds = {
      new brindle::TgSlider(&panel),       new brindle::TgTank(&panel),
      new brindle::TgPipe(&panel),         new brindle::TgPipeJoint(&panel),
      new brindle::TgAnalogDisplay(&panel), new brindle::TgPanel(&panel),
      new brindle::TgCheckBox(&panel),     new brindle::TgRadioGroup(&panel),
      new brindle::TgPlot(&panel)};
  const std::string file = dir + "/saved.txt";
  for (size_t i = 0; i < kinds.size(); ++i) {
    kinds[i]->SetName("Part" + std::to_string(i));
    kinds[i]->SetParent(&panel);
    kinds[i]->SavePropertiesToFile(file);
    std::ifstream in(file, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    std::ofstream(dir + "/file" + std::to_string(i), std::ios::binary)
        << static_cast<char>(i) << text.str();
  }
  std::ofstream(dir + "/form", std::ios::binary)
      << static_cast<char>(0xFF) << platform::forms::ComponentToText(&panel);

  // Text to lay out: a legend entry and captions of many short words, prefixed characters
  // and several scripts, wrapped and underlined when painted.
  std::string words;
  for (int i = 0; i < 300; ++i) words += i % 3 ? "&a " : "\xC3\xA9&\xE4\xB8\xAD ";
  auto* check = static_cast<brindle::TgCheckBox*>(kinds[6]);
  check->SetCaption(words);
  check->SavePropertiesToFile(file);
  {
    std::ifstream in(file, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    std::ofstream(dir + "/caption_words", std::ios::binary) << static_cast<char>(6) << text.str();
  }
  auto* plot = static_cast<brindle::TgPlot*>(kinds[8]);
  auto* channel = static_cast<brindle::TgPlotChannel*>(
      plot->Object(brindle::TgPlotKind::kChannel, plot->AddChannel()));
  channel->SetTitleText(words);
  std::ofstream(dir + "/form_words", std::ios::binary)
      << static_cast<char>(0xFF) << platform::forms::ComponentToText(&panel);
  // Captions whose characters cost a position each (prefixed, underlined), many direction
  // runs, and runs of zero-width and direction marks: each laid out in time linear in it.
  const auto repeat = [](const std::string& unit, int n) {
    std::string text;
    for (int i = 0; i < n; ++i) text += unit;
    return text;
  };
  const std::pair<const char*, std::string> kLongCaptions[] = {
      {"caption_prefixes", repeat("&a", 3000)},
      {"caption_bidi", repeat("&a&\xD7\x90", 1500)},
      {"caption_mixed", repeat("a\xD7\x90", 2000)},
      {"caption_marks", repeat("\xE2\x80\x8E\xE2\x80\x8F\xE2\x80\x8B", 1500)},
  };
  for (const auto& [name, caption] : kLongCaptions) {
    check->SetCaption(caption);
    check->SavePropertiesToFile(file);
    std::ifstream in(file, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    std::ofstream(dir + "/" + name, std::ios::binary) << static_cast<char>(6) << text.str();
  }
  check->SetCaption("");
  channel->SetTitleText(repeat("a\xD7\x90", 2000));
  std::ofstream(dir + "/form_mixed_title", std::ios::binary)
      << static_cast<char>(0xFF) << platform::forms::ComponentToText(&panel);
  std::remove(file.c_str());
  return 0;
}
