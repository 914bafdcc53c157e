// The instruments and the plot under hostile files, read into the real classes and painted.
// The first byte picks what the rest is: below 9 a property file of one class (slider,
// tank, pipe, pipe joint, analog display, panel, check box, radio group, plot), else a
// form's text with every instrument and plot class registered. Each component made is
// painted onto a small bitmap, whatever lengths and counts the file asked for. Only the
// readers' own errors may escape; a file costs time and memory by its size.
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "desktop/instruments/analog_display.h"
#include "desktop/instruments/check_box.h"
#include "desktop/instruments/panel.h"
#include "desktop/instruments/pipe.h"
#include "desktop/instruments/registration.h"
#include "desktop/instruments/slider.h"
#include "desktop/instruments/tank.h"
#include "desktop/plot/plot.h"
#include "desktop/plot/registration.h"
#include "platform/base/temp_file.h"
#include "platform/forms/exceptions.h"
#include "platform/forms/filer.h"
#include "platform/forms/graphics.h"

namespace {

namespace pf = platform::forms;
using Make = std::function<std::unique_ptr<brindle::TgComponent>()>;

template <class T>
Make Maker() {
  return [] { return std::make_unique<T>(nullptr); };
}

// Paints every instrument among c and what it owns onto a small bitmap.
void PaintAll(pf::TComponent* c, pf::TBitmap& bitmap) {
  if (auto* instrument = dynamic_cast<brindle::TgComponent*>(c)) {
    try {
      instrument->PaintToCanvas(*bitmap.Canvas());
    } catch (const pf::Exception&) {
      // A value the paint cannot use is reported as the framework's error.
    }
  }
  for (int i = 0; i < c->ComponentCount(); ++i) PaintAll(c->Components(i), bitmap);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > (1u << 16)) return 0;
  static const bool registered =
      (brindle::RegisterInstrumentClasses(), brindle::RegisterPlotClasses(), true);
  (void)registered;
  static const std::vector<Make> kinds = {
      Maker<brindle::TgSlider>(),       Maker<brindle::TgTank>(),
      Maker<brindle::TgPipe>(),         Maker<brindle::TgPipeJoint>(),
      Maker<brindle::TgAnalogDisplay>(), Maker<brindle::TgPanel>(),
      Maker<brindle::TgCheckBox>(),     Maker<brindle::TgRadioGroup>(),
      Maker<brindle::TgPlot>()};
  static const std::string path = platform::base::CreateTempFile("ipf");
  static pf::TBitmap bitmap;
  static const bool sized = (bitmap.SetSize(48, 40), true);
  (void)sized;
  const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
  if (data[0] < kinds.size()) {
    std::unique_ptr<brindle::TgComponent> component = kinds[data[0]]();
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
    try {
      component->LoadPropertiesFromFile(path);
    } catch (const pf::Exception& e) {
      if (e.Message().rfind("Error Loading Properties - ", 0) != 0) std::abort();
    }
    PaintAll(component.get(), bitmap);
    return 0;
  }
  std::unique_ptr<pf::TComponent> root;
  try {
    root.reset(pf::TextToComponent(text));
  } catch (const pf::Exception&) {
    return 0;
  }
  if (root) PaintAll(root.get(), bitmap);
  return 0;
}
