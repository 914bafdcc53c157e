/*
 * Builds the demo window from its stored text and runs the tank simulation through timer and
 * change handlers. The handlers pass values to each other mostly through the components: the
 * controller reads the set point slider and the tank display and leaves ControllerOutput, the
 * actuator steps the inflow slider toward it, and the plant writes the new level back to the tank
 * display. Change handlers then carry slider and display values on to the pipes and the tank
 * picture. The component pointers are null until BindComponents has run, so CreateForm1 binds them
 * before it returns the form.
 */
#include "desktop/app/form1.h"

#include <algorithm>
#include <string>
#include <typeinfo>

#include "desktop/instruments/property_text.h"
#include "platform/forms/arith.h"
#include "platform/forms/class_builder.h"
#include "platform/forms/conversions.h"
#include "platform/forms/exceptions.h"
#include "platform/forms/filer.h"

namespace brindle {

namespace {

using pf::ClassBuilder;
using pf::ClassInfo;

constexpr char
    kTankHintPrefix
        [] = "\xE6\xB0\xB4\xE7\xAE\xB1\xE6\xB0\xB4\xE4\xBD\x8D\xE8\xAE\xBE\xE5\xAE\x9A\xE5\x80\xBC"
             ":";  // 水箱水位设定值:

// Throws instead of returning null, so callers can dereference the result at once.
const pf::PropInfo& NeedProp(pf::TControl* control, const char* name) {
  const pf::PropInfo* prop = pf::GetPropInfo(*control, name);
  if (prop == nullptr) {
    throw pf::EComponentError(control->Name() + " (" + std::string(control->ClassName()) +
                              ") has no property " + name);
  }
  return *prop;
}

// A missing component and one of the wrong class end in the same error, since dynamic_cast of null
// is null too.
template <class T>
T* Need(pf::TComponent* form, const char* name) {
  auto* component = dynamic_cast<T*>(form->FindComponent(name));
  if (component == nullptr)
    throw pf::EComponentError(std::string("The form has no suitable ") + name);
  return component;
}

}  // namespace

TForm1::TForm1(pf::TComponent* owner) : TForm(owner) {}

TForm1::~TForm1() {
  // The timers go first: no tick may reach a handler while the form is half gone.
  if (gThreadTimers1 != nullptr) {
    for (int n = 1; n <= TgThreadTimers::kSlots; ++n) gThreadTimers1->SetEnabled(n, false);
  }
  // Deleted in this body because the handlers' own fields, such as handled_, are destroyed before
  // the base destructor runs.
  delete gThreadTimers1;
  gThreadTimers1 = nullptr;
}

void TForm1::BindComponents() {
  gSliderTank = Need<TgPositionComponent>(this, "gSliderTank");
  gSliderIn = Need<TgPositionComponent>(this, "gSliderIn");
  gSliderOut = Need<TgPositionComponent>(this, "gSliderOut");
  gTank1 = Need<TgPositionComponent>(this, "gTank1");
  gAnalogDisplayIn = Need<pf::TControl>(this, "gAnalogDisplayIn");
  gAnalogDisplayOut = Need<pf::TControl>(this, "gAnalogDisplayOut");
  gAnalogDisplayTank = Need<pf::TControl>(this, "gAnalogDisplayTank");
  gPipeIn1 = Need<pf::TControl>(this, "gPipeIn1");
  gPipeIn2 = Need<pf::TControl>(this, "gPipeIn2");
  gPipeOut1 = Need<pf::TControl>(this, "gPipeOut1");
  gPipeOut2 = Need<pf::TControl>(this, "gPipeOut2");
  QmxExtSpinEditP = Need<TQmxExtSpinEdit>(this, "QmxExtSpinEditP");
  QmxExtSpinEditI = Need<TQmxExtSpinEdit>(this, "QmxExtSpinEditI");
  QmxExtSpinEditD = Need<TQmxExtSpinEdit>(this, "QmxExtSpinEditD");
  EditError = Need<pf::TCustomEdit>(this, "EditError");
  gThreadTimers1 = Need<TgThreadTimers>(this, "gThreadTimers1");
  gPlot1 = Need<TgPlot>(this, "gPlot1");
  gPlot2 = Need<TgPlot>(this, "gPlot2");
  // The results are dropped on purpose: a control without the property fails here, at load, and
  // not later inside a tick.
  for (pf::TControl* display : {gAnalogDisplayIn, gAnalogDisplayOut, gAnalogDisplayTank})
    NeedProp(display, "Value");
  for (pf::TControl* pipe : {gPipeIn1, gPipeIn2, gPipeOut1, gPipeOut2}) {
    NeedProp(pipe, "FlowOn");
    NeedProp(pipe, "FlowInterval");
  }
}

double TForm1::DisplayValue(pf::TControl* display) {
  return pf::GetFloatProp(*display, NeedProp(display, "Value"));
}

void TForm1::SetDisplayValue(pf::TControl* display, double value) {
  pf::SetFloatProp(*display, NeedProp(display, "Value"), value);
}

bool TForm1::PipeFlowOn(pf::TControl* pipe) {
  return pf::GetOrdProp(*pipe, NeedProp(pipe, "FlowOn")) != 0;
}

int32_t TForm1::PipeFlowInterval(pf::TControl* pipe) {
  return static_cast<int32_t>(pf::GetOrdProp(*pipe, NeedProp(pipe, "FlowInterval")));
}

void TForm1::FormCreate(pf::TObject*) {
  ErrorSum = 0;
  Error = 0;
  PreviousError = 0;
  ControllerOutput = 0;
}

// All three gain texts are converted before Error or ErrorSum changes, so a throw leaves the sums
// and ControllerOutput as the last good step set them. With P 0.8 and I 0.5, Ki is 0.8 * 0.001 /
// 0.5 = 0.0016; a set point of 2500 and a level of 3000 give an Error of -500, which lowers the
// output.
void TForm1::ControllerStep() {
  Kp = pf::StrToFloat(QmxExtSpinEditP->GetText());
  const double integral_time = pf::StrToFloat(QmxExtSpinEditI->GetText());
  // Plain IEEE division would give an infinite gain and NaN outputs from then on.
  if (integral_time == 0) throw pf::EZeroDivide("Floating point division by zero");
  Ki = Kp * 0.001 / integral_time;
  Kd = pf::StrToFloat(QmxExtSpinEditD->GetText()) * Kp / 0.001;
  // Must be saved before Error is overwritten, or the derivative term would always be 0.
  PreviousError = Error;
  Error = gSliderTank->GetPosition() - DisplayValue(gAnalogDisplayTank);
  ErrorSum = ErrorSum + Error;
  EditError->SetText(pf::FormatFloat("0.00", Error));
  ControllerOutput = Kp * Error + Ki * ErrorSum + (Error - PreviousError) * Kd;
}

void TForm1::gThreadTimers1Timer1(pf::TObject*) {
  ++handled_[0];
  try {
    ControllerStep();
  } catch (const pf::Exception& e) {
    if (!dynamic_cast<const pf::EConvertError*>(&e) && !dynamic_cast<const pf::EZeroDivide*>(&e))
      throw;
    // The same failure every 100 ms is told once; another one is told at once.
    const std::string what = std::string(typeid(e).name()) + e.what();
    // Only the latest failure is remembered, so the integral texts "0", "-", "0" are told three
    // times, while "0" followed by "0." is told once.
    if (what == reported_gain_error_) return;
    reported_gain_error_ = what;
    throw;
  }
  reported_gain_error_.clear();
}

// Each tick counts as one millisecond, hence the division by 1000: with 60 out and 50 in, the
// level falls 0.01 per tick, or 10 in 1000 ticks.
void TForm1::gThreadTimers1Timer2(pf::TObject*) {
  ++handled_[1];
  // A tank holds no negative water: the outflow stops when it is empty.
  SetDisplayValue(gAnalogDisplayTank,
                  std::max(0.0, DisplayValue(gAnalogDisplayTank) -
                                    (gSliderOut->GetPosition() - gSliderIn->GetPosition()) / 1000));
}

void TForm1::gThreadTimers1Timer3(pf::TObject*) {
  ++handled_[2];
  if (gSliderIn->GetPosition() < ControllerOutput)
    gSliderIn->SetPosition(gSliderIn->GetPosition() + 1);
  // Reads the position again after the step above. At 50 with an output of 50.4 the slider goes to
  // 51 and back to 50 in one tick, so whole positions settle just below a fractional output.
  if (gSliderIn->GetPosition() > ControllerOutput)
    gSliderIn->SetPosition(gSliderIn->GetPosition() - 1);
}

void TForm1::gThreadTimers1Timer4(pf::TObject*) {
  ++handled_[3];
  const double x = SampleCount;
  // Takes the edit's text, so the plotted error has two decimals: -499.874 is drawn as -499.87.
  gPlot1->GetChannel(0)->AppendPoint(x, pf::StrToFloat(EditError->Text()));
  gPlot1->GetChannel(1)->AppendPoint(x, 0);
  gPlot2->GetChannel(0)->AppendPoint(x, DisplayValue(gAnalogDisplayTank));
  gPlot2->GetChannel(1)->AppendPoint(x, gSliderTank->GetPosition());
  ++SampleCount;
}

// The first pipe is set from the slider and the second copies what the first one then reports,
// which keeps the pair alike. test_slider picks whether the slider or the display just written is
// compared with 100.
void TForm1::ValveMoved(TgPositionComponent* slider, pf::TControl* display, pf::TControl* pipe1,
                        pf::TControl* pipe2, bool test_slider) {
  SetDisplayValue(display, slider->GetPosition());
  const bool flow_on = slider->GetPosition() != 0;
  pf::SetOrdProp(*pipe1, NeedProp(pipe1, "FlowOn"), flow_on);
  pf::SetOrdProp(*pipe2, NeedProp(pipe2, "FlowOn"), PipeFlowOn(pipe1));
  const double full = test_slider ? slider->GetPosition() : DisplayValue(display);
  // The interval shrinks as the valve opens: 0 gives 100, 37.6 rounds to 38 and gives 62, and
  // exactly 100 gives 1 instead of 0.
  const int64_t interval = full == 100 ? 1 : 100 - pf::Round(slider->GetPosition());
  pf::SetOrdProp(*pipe1, NeedProp(pipe1, "FlowInterval"), interval);
  pf::SetOrdProp(*pipe2, NeedProp(pipe2, "FlowInterval"), PipeFlowInterval(pipe1));
}

void TForm1::gSliderInPositionChange(pf::TObject*) {
  ValveMoved(gSliderIn, gAnalogDisplayIn, gPipeIn1, gPipeIn2, false);
}

void TForm1::gSliderOutPositionChange(pf::TObject*) {
  ValveMoved(gSliderOut, gAnalogDisplayOut, gPipeOut1, gPipeOut2, true);
}

void TForm1::gSliderTankPositionChange(pf::TObject*) {
  gSliderTank->SetHint(kTankHintPrefix + pf::FormatFloat("0.00", gSliderTank->GetPosition()));
}

// The tank picture stops at its own maximum while the display keeps the real level: at 5001 the
// tank shows 5000.
void TForm1::gAnalogDisplayTankChange(pf::TObject*) {
  gTank1->SetPosition(DisplayValue(gAnalogDisplayTank));
}

// The stored form finds handlers by these strings, so a renamed handler needs the same change
// there.
const ClassInfo& TForm1::StaticClass() {
  using B = TForm1;
  static const ClassInfo& info =
      ClassBuilder<B>("TForm1")
          .Method("FormCreate", &B::FormCreate)
          .Method("gSliderInPositionChange", &B::gSliderInPositionChange)
          .Method("gSliderOutPositionChange", &B::gSliderOutPositionChange)
          .Method("gSliderTankPositionChange", &B::gSliderTankPositionChange)
          .Method("gAnalogDisplayTankChange", &B::gAnalogDisplayTankChange)
          .Method("gThreadTimers1Timer1", &B::gThreadTimers1Timer1)
          .Method("gThreadTimers1Timer2", &B::gThreadTimers1Timer2)
          .Method("gThreadTimers1Timer3", &B::gThreadTimers1Timer3)
          .Method("gThreadTimers1Timer4", &B::gThreadTimers1Timer4)
          .Build();
  return info;
}

// Reading creates the components that binding looks up, and OnCreate runs last, on a bound form.
// If reading or binding throws, the half-built form is deleted and the caller gets the error.
TForm1* CreateForm1(pf::TComponent* owner) {
  auto* form = new TForm1(owner);
  try {
    pf::TextToComponent(StoredForm1(), form);
    form->BindComponents();
  } catch (...) {
    delete form;
    throw;
  }
  if (form->OnCreate) form->OnCreate(form);
  return form;
}

}  // namespace brindle
