// What the plot editor's tests share: the classes its stored form names, and a plot that
// counts the repaints it asks for.
#pragma once

#include "desktop/instruments/registration.h"
#include "desktop/plot/registration.h"
#include "platform/forms/standard_controls.h"

namespace brindle::editor_testing {

// Before a plot is made: its managers take the kinds' classes then.
inline void RegisterEditorClasses() {
  pf::RegisterStandardControlClasses();
  RegisterInstrumentClasses();
  RegisterPlotClasses();
}

template <class Plot>
class CountingPlot : public Plot {
 public:
  using Plot::Plot;
  void Invalidate() override {
    ++invalidations;
    Plot::Invalidate();
  }
  int invalidations = 0;
};

}  // namespace brindle::editor_testing
