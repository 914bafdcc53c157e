// TForm1, the demo program's only window: a water tank whose level a PID controller holds
// at a set point by opening and closing the inflow valve while an operator-set outflow
// valve drains it. Four thread-timer slots drive it: the controller (100 ms), the plant
// (1 ms: the level moves by in − out tonnes per second of ticks), the actuator (100 ms:
// the valve moves one unit toward the controller's output) and the trend (5000 ms: points
// for the two plots).
//
// The form is read from its stored form ("TFORM1"), which binds the handlers below by
// name. The form reaches the instruments through their published properties, so it
// holds the classes its stored form names, whichever unit registered them.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "desktop/controls/spin_edit.h"
#include "desktop/instruments/position_component.h"
#include "desktop/instruments/thread_timers.h"
#include "desktop/plot/plot.h"
#include "platform/forms/class_info.h"
#include "platform/forms/controls.h"
#include "platform/forms/standard_controls.h"

namespace brindle {

// The window's caption and the program's title.
inline constexpr char kDemoTitle[] =
    "PID\xE6\xB0\xB4\xE9\x87\x8F\xE6\x8E\xA7\xE5\x88\xB6\xE4\xBB\xBF\xE7\x9C\x9F\xE6\xBC\x94"
    "\xE7\xA4\xBA\xE7\xB3\xBB\xE7\xBB\x9F";  // PID水量控制仿真演示系统

// The stored form "TFORM1" as form text.
std::string_view StoredForm1();

class TForm1 : public pf::TForm {
 public:
  KVX_FORMS_CLASS(TForm1, pf::TForm)
  explicit TForm1(pf::TComponent* owner);
  ~TForm1() override;

  // Published handlers, bound by the stored form.
  void FormCreate(pf::TObject* sender);
  void gSliderInPositionChange(pf::TObject* sender);
  void gSliderOutPositionChange(pf::TObject* sender);
  void gSliderTankPositionChange(pf::TObject* sender);
  void gAnalogDisplayTankChange(pf::TObject* sender);
  // Controller step. A gain text that does not convert raises EConvertError and an
  // integral time of 0 EZeroDivide, ending the step there (gains already computed keep
  // their new values); a failure is raised once, the same failure again only after a
  // step went through or another failure came between, so the user is not told every
  // 100 ms.
  void gThreadTimers1Timer1(pf::TObject* sender);
  void gThreadTimers1Timer2(pf::TObject* sender);  // plant
  void gThreadTimers1Timer3(pf::TObject* sender);  // actuator
  void gThreadTimers1Timer4(pf::TObject* sender);  // trend

  // Program state.
  double ErrorSum = 0;
  double Error = 0;
  double PreviousError = 0;
  double ControllerOutput = 0;
  double Kp = 0;
  double Ki = 0;
  double Kd = 0;
  int32_t SampleCount = 0;  // X of the next trend point; FormCreate leaves it

  // Runs of each slot's handler (1 to 4), counted also when the step raised.
  uint64_t Handled(int slot) const { return handled_[static_cast<size_t>(slot - 1)]; }

  // Looks up the components the handlers use; throws EComponentError naming one that is
  // missing or of a kind without the property the form uses.
  void BindComponents();

  // The components (null before BindComponents).
  TgPositionComponent* gSliderTank = nullptr;
  TgPositionComponent* gSliderIn = nullptr;
  TgPositionComponent* gSliderOut = nullptr;
  TgPositionComponent* gTank1 = nullptr;
  pf::TControl* gAnalogDisplayIn = nullptr;
  pf::TControl* gAnalogDisplayOut = nullptr;
  pf::TControl* gAnalogDisplayTank = nullptr;
  pf::TControl* gPipeIn1 = nullptr;
  pf::TControl* gPipeIn2 = nullptr;
  pf::TControl* gPipeOut1 = nullptr;
  pf::TControl* gPipeOut2 = nullptr;
  TQmxExtSpinEdit* QmxExtSpinEditP = nullptr;
  TQmxExtSpinEdit* QmxExtSpinEditI = nullptr;
  TQmxExtSpinEdit* QmxExtSpinEditD = nullptr;
  pf::TCustomEdit* EditError = nullptr;
  TgThreadTimers* gThreadTimers1 = nullptr;
  TgPlot* gPlot1 = nullptr;
  TgPlot* gPlot2 = nullptr;

  // The display values and pipe settings, through their published properties.
  static double DisplayValue(pf::TControl* display);
  static void SetDisplayValue(pf::TControl* display, double value);
  static bool PipeFlowOn(pf::TControl* pipe);
  static int32_t PipeFlowInterval(pf::TControl* pipe);

 private:
  void ControllerStep();
  // The valve handlers' common part.
  void ValveMoved(TgPositionComponent* slider, pf::TControl* display, pf::TControl* pipe1,
                  pf::TControl* pipe2, bool test_slider);
  std::array<uint64_t, 4> handled_{};
  std::string reported_gain_error_;  // the failure last told, until a step goes through
};

// Reads the stored form into a new TForm1 owned by owner, binds its components and runs
// its OnCreate handler. The thread-timer slots the form enables start ticking as it is
// read. Throws the reader's errors (EReadError, EClassNotFound) and BindComponents'.
TForm1* CreateForm1(pf::TComponent* owner);

}  // namespace brindle
