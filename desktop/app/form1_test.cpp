// The demo form: its stored form, the handlers' rules counted in plant ticks, and the
// controller's report of gains that do not work.
#include "desktop/app/form1.h"

#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <string>
#include <typeinfo>
#include <vector>

#include "desktop/app/program.h"
#include "desktop/plot/plot_axis.h"
#include "desktop/plot/plot_data_cursor.h"
#include "desktop/plot/plot_toolbar.h"
#include "platform/base/clock.h"
#include "platform/forms/class_info.h"
#include "platform/forms/colors.h"
#include "platform/forms/exceptions.h"
#include "platform/forms/filer.h"

namespace brindle {
namespace {

using platform::base::ManualClock;

constexpr uint32_t kWaitMs = 60 * 1000;  // a bound for hangs only

const char kSetPointHint[] =
    "\xE6\xB0\xB4\xE7\xAE\xB1\xE6\xB0\xB4\xE4\xBD\x8D\xE8\xAE\xBE\xE5\xAE\x9A\xE5\x80\xBC:";

class Form1Test : public ::testing::Test {
 protected:
  void SetUp() override {
    RunUnitInitialisations();
    form_.reset(CreateForm1(nullptr));
    ASSERT_TRUE(clock_.WaitForSleepers(4, kWaitMs));
    pf::Application().OnException = [this](pf::TObject*, const std::exception& e) {
      const char* kind = dynamic_cast<const pf::EConvertError*>(&e) ? "EConvertError"
                         : dynamic_cast<const pf::EZeroDivide*>(&e) ? "EZeroDivide"
                                                                    : "other";
      raised_.push_back(std::string(kind) + ": " + e.what());
    };
  }
  void TearDown() override {
    form_.reset();
    pf::Application().ProcessMessages();
    pf::Application().OnException = nullptr;
  }
  // Runs ms milliseconds as the program's loop does: the due workers post, then every
  // message is handled.
  void Run(uint32_t ms) {
    for (uint32_t i = 0; i < ms; ++i) {
      clock_.Step(1);
      pf::Application().ProcessMessages();
    }
  }
  // Only the plant runs: the valves stay where the test puts them.
  void PlantOnly() {
    form_->gThreadTimers1->SetEnabled(1, false);
    form_->gThreadTimers1->SetEnabled(3, false);
    form_->gThreadTimers1->SetEnabled(4, false);
  }
  double Level() { return TForm1::DisplayValue(form_->gAnalogDisplayTank); }

  ManualClock clock_{0};
  std::unique_ptr<TForm1> form_;
  std::vector<std::string> raised_;
};

TEST_F(Form1Test, StoredFormHoldsTheInstrumentsAndStartsTheTimers) {
  TForm1& f = *form_;
  EXPECT_EQ(f.Caption(), kDemoTitle);
  EXPECT_EQ(f.Width(), 743);
  EXPECT_EQ(f.Height(), 480);
  EXPECT_EQ(f.Position(), pf::poScreenCenter);
  EXPECT_EQ(f.Font()->Name(), "\xE5\xAE\x8B\xE4\xBD\x93");  // 宋体
  EXPECT_EQ(f.Font()->Height(), -12);

  pf::TComponent* panel = f.FindComponent("gPanel1");
  ASSERT_NE(panel, nullptr);
  for (const char* name : {"Label1", "Label4", "gPipeIn1", "gPipeJoint2", "gTank1", "gSliderTank",
                           "gAnalogDisplayTank", "QmxExtSpinEditD", "EditError"}) {
    auto* control = dynamic_cast<pf::TControl*>(f.FindComponent(name));
    ASSERT_NE(control, nullptr) << name;
    EXPECT_EQ(control->Parent(), panel) << name;
  }
  EXPECT_EQ(f.gPlot1->Parent(), &f);
  EXPECT_EQ(f.gPlot2->Top(), 168);
  EXPECT_EQ(f.gPlot2->Height(), 265);
  EXPECT_EQ(f.gPlot1->Anchors(), (pf::TAnchors{pf::akLeft, pf::akTop, pf::akRight}));

  struct Slot {
    int n;
    uint32_t interval;
  };
  for (const Slot s : {Slot{1, 100}, Slot{2, 1}, Slot{3, 100}, Slot{4, 5000}}) {
    EXPECT_TRUE(f.gThreadTimers1->Enabled(s.n)) << s.n;
    EXPECT_EQ(f.gThreadTimers1->Interval(s.n), s.interval) << s.n;
  }
  EXPECT_FALSE(f.gThreadTimers1->Enabled(5));

  EXPECT_EQ(f.gSliderTank->GetPosition(), 2500);
  EXPECT_EQ(f.gSliderTank->PositionMax(), 5000);
  EXPECT_EQ(f.gSliderIn->GetPosition(), 50);
  EXPECT_EQ(f.gSliderOut->PositionMax(), 100);
  EXPECT_EQ(f.gTank1->GetPosition(), 3000);
  EXPECT_EQ(Level(), 3000);
  EXPECT_EQ(TForm1::DisplayValue(f.gAnalogDisplayIn), 50);
  EXPECT_EQ(f.QmxExtSpinEditP->GetText(), "0.8");
  EXPECT_EQ(f.QmxExtSpinEditI->Value(), 0.5);
  EXPECT_EQ(f.QmxExtSpinEditD->MaxValue(), 100);
  EXPECT_TRUE(f.EditError->ReadOnly());
  EXPECT_EQ(f.SampleCount, 0);
}

TEST_F(Form1Test, StoredPlotsHoldTheirTrendSettings) {
  struct Plot {
    TgPlot* plot;
    const char* title;
    const char* channel0;
    const char* channel1;
    bool channel1_listed;
    double y_min;
    double y_span;
    bool toolbar;
  };
  const Plot kPlots[] = {
      {form_->gPlot1, "\xE8\xAF\xAF\xE5\xB7\xAE\xE6\x9B\xB2\xE7\xBA\xBF\xE5\x9B\xBE",
       "\xE8\xAF\xAF\xE5\xB7\xAE\xE9\x87\x8F", "Channel 2", false, -5, 10, false},
      {form_->gPlot2,
       "\xE6\xB0\xB4\xE7\xAE\xB1\xE6\xB0\xB4\xE9\x87\x8F\xE6\x9B\xB2\xE7\xBA\xBF\xE5\x9B\xBE",
       "\xE6\xB0\xB4\xE7\xAE\xB1\xE6\xB0\xB4\xE9\x87\x8F",
       "\xE8\xAE\xBE\xE5\xAE\x9A\xE6\xB0\xB4\xE9\x87\x8F", true, 0, 500, true},
  };
  for (const Plot& p : kPlots) {
    SCOPED_TRACE(p.plot->Name());
    EXPECT_EQ(p.plot->TitleText(), p.title);
    ASSERT_EQ(p.plot->ChannelCount(), 2);
    EXPECT_EQ(p.plot->GetChannel(0)->TitleText(), p.channel0);
    EXPECT_EQ(p.plot->GetChannel(0)->Color(), pf::clRed);
    EXPECT_EQ(p.plot->GetChannel(1)->TitleText(), p.channel1);
    EXPECT_EQ(p.plot->GetChannel(1)->Color(), pf::clYellow);
    EXPECT_EQ(p.plot->GetChannel(1)->VisibleInLegend(), p.channel1_listed);
    EXPECT_EQ(p.plot->XAxis(0)->Span(), 100);
    EXPECT_EQ(p.plot->XAxis(0)->TrackingStyle(), gptsScrollSmooth);
    EXPECT_EQ(p.plot->YAxis(0)->Min(), p.y_min);
    EXPECT_EQ(p.plot->YAxis(0)->Span(), p.y_span);
    EXPECT_EQ(p.plot->YAxis(0)->TrackingStyle(), gptsScaleMinMax);
    EXPECT_EQ(p.plot->ToolBar(0)->Visible(), p.toolbar);
    EXPECT_FALSE(p.plot->DataCursor(0)->Visible());
  }
}

// What the writer writes is left in tform1.written.txt beside the test, to be taken as
// the stored form once it differs for a good reason (an instrument's new property).
TEST_F(Form1Test, StoredFormIsWhatTheWriterWrites) {
  const std::string written = pf::ComponentToText(form_.get());
  std::ofstream("tform1.written.txt", std::ios::binary) << written;
  EXPECT_EQ(written, std::string(StoredForm1()));
}

TEST_F(Form1Test, PlantMovesTheLevelByTheValvesPerTick) {
  PlantOnly();
  Run(1000);
  EXPECT_EQ(Level(), 3000);  // both valves at 50
  form_->gSliderOut->SetPosition(60);
  Run(1000);
  EXPECT_NEAR(Level(), 2990, 1e-9);  // 10 t per second of ticks
  EXPECT_NEAR(form_->gTank1->GetPosition(), 2990, 1e-9);

  // Above 5000 the display and the plot keep the level; the tank stays full.
  form_->gSliderOut->SetPosition(0);
  form_->gSliderIn->SetPosition(100);
  TForm1::SetDisplayValue(form_->gAnalogDisplayTank, 4999);
  Run(20);
  EXPECT_NEAR(Level(), 5001, 1e-9);
  EXPECT_EQ(form_->gTank1->GetPosition(), 5000);
  EXPECT_EQ(form_->Handled(2), 2020u);
  EXPECT_EQ(form_->Handled(1), 0u);

  // An empty tank drains no further: its level stays at 0 until water flows in again.
  form_->gSliderOut->SetPosition(100);
  form_->gSliderIn->SetPosition(0);
  TForm1::SetDisplayValue(form_->gAnalogDisplayTank, 1.05);
  Run(10);
  EXPECT_NEAR(Level(), 0.05, 1e-9);
  Run(1000);
  EXPECT_EQ(Level(), 0);
  EXPECT_EQ(form_->gTank1->GetPosition(), 0);
  form_->gSliderIn->SetPosition(60);
  Run(100);
  EXPECT_EQ(Level(), 0);  // still more out than in
  form_->gSliderOut->SetPosition(40);
  Run(1000);
  EXPECT_NEAR(Level(), 20, 1e-9);
}

TEST_F(Form1Test, ValveMovesSetDisplayAndBothPipes) {
  struct Case {
    double position;
    bool flow_on;
    int32_t interval;
  };
  const Case kCases[] = {{100, true, 1}, {0, false, 100}, {37.6, true, 62}, {99.5, true, 0}};
  struct Valve {
    TgPositionComponent* slider;
    pf::TControl *display, *pipe1, *pipe2;
  };
  TForm1& f = *form_;
  for (const Valve v : {Valve{f.gSliderIn, f.gAnalogDisplayIn, f.gPipeIn1, f.gPipeIn2},
                        Valve{f.gSliderOut, f.gAnalogDisplayOut, f.gPipeOut1, f.gPipeOut2}}) {
    for (const Case& c : kCases) {
      SCOPED_TRACE(v.slider->Name() + " at " + std::to_string(c.position));
      v.slider->SetPosition(c.position);
      EXPECT_EQ(TForm1::DisplayValue(v.display), c.position);
      for (pf::TControl* pipe : {v.pipe1, v.pipe2}) {
        EXPECT_EQ(TForm1::PipeFlowOn(pipe), c.flow_on);
        EXPECT_EQ(TForm1::PipeFlowInterval(pipe), c.interval);
      }
    }
  }
}

TEST_F(Form1Test, SetPointHintAndRoundedErrorInTheTrend) {
  form_->gThreadTimers1->SetEnabled(3, false);  // the valves stay at 50: the level too
  form_->gSliderTank->SetPosition(2500.126);
  EXPECT_EQ(form_->gSliderTank->Hint(), std::string(kSetPointHint) + "2500.13");
  form_->gSliderTank->SetPosition(2500);
  EXPECT_EQ(form_->gSliderTank->Hint(), std::string(kSetPointHint) + "2500.00");
  form_->gSliderTank->SetPosition(2500.126);

  Run(4999);
  EXPECT_EQ(form_->gPlot1->GetChannel(0)->Count(), 0);
  EXPECT_EQ(form_->EditError->Text(), "-499.87");
  EXPECT_NEAR(form_->Error, -499.874, 1e-9);
  Run(1);
  struct Point {
    TgPlot* plot;
    int channel;
    double y;
  };
  for (const Point p : {Point{form_->gPlot1, 0, -499.87}, Point{form_->gPlot1, 1, 0},
                        Point{form_->gPlot2, 0, 3000}, Point{form_->gPlot2, 1, 2500.126}}) {
    auto* channel = p.plot->GetChannel(p.channel);
    ASSERT_EQ(channel->Count(), 1);
    EXPECT_EQ(channel->GetX(0), 0);
    EXPECT_EQ(channel->GetY(0), p.y);  // the error plot takes the edit's rounded text
  }
  EXPECT_EQ(form_->SampleCount, 1);
  Run(5000);
  EXPECT_EQ(form_->gPlot2->GetChannel(1)->GetX(1), 1);
  EXPECT_EQ(form_->Handled(4), 2u);
  EXPECT_EQ(form_->Handled(1), 100u);
}

TEST_F(Form1Test, GainsThatDoNotWorkAreReportedOnceUntilAStepGoesThrough) {
  form_->gThreadTimers1->SetEnabled(3, false);
  struct Case {
    TQmxExtSpinEdit* edit;
    const char* text;
    const char* raised;
  };
  const Case kCases[] = {
      {form_->QmxExtSpinEditP, "", "EConvertError: '' is not a valid floating point value"},
      {form_->QmxExtSpinEditD, "-", "EConvertError: '-' is not a valid floating point value"},
      {form_->QmxExtSpinEditI, "abc", "EConvertError: 'abc' is not a valid floating point value"},
      {form_->QmxExtSpinEditI, "0", "EZeroDivide: Floating point division by zero"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.text);
    const std::string good = c.edit->GetText();
    Run(100);  // a step goes through
    raised_.clear();
    const double sum = form_->ErrorSum;
    c.edit->SetText(c.text);
    Run(1000);  // ten failing steps: one report
    EXPECT_EQ(raised_, std::vector<std::string>{c.raised});
    EXPECT_EQ(form_->ErrorSum, sum);  // the step ended before the error was taken
    c.edit->SetText(good);
    Run(100);
    EXPECT_NE(form_->ErrorSum, sum);
    c.edit->SetText(c.text);
    Run(100);  // after a good step the failure is told again
    EXPECT_EQ(raised_.size(), 2u);
    c.edit->SetText(good);
  }
  // The gains computed before the failing one keep their new values.
  form_->QmxExtSpinEditP->SetText("2");
  form_->QmxExtSpinEditI->SetText("0");
  Run(100);
  EXPECT_EQ(form_->Kp, 2);
  EXPECT_EQ(form_->Handled(1), 4u * 13 + 1);
}

// Typing a gain passes through texts that fail: each distinct failure is told once while
// it lasts, and the first text that works runs the step again.
TEST_F(Form1Test, TypingAGainTellsEachDistinctFailureOnceAndThenRunsAgain) {
  form_->gThreadTimers1->SetEnabled(3, false);
  struct Keystroke {
    const char* text;
    size_t told;  // reports so far
    bool steps;   // whether the step went through
  };
  const Keystroke kTyping[] = {
      {"0", 1, false}, {"0.", 1, false}, {"-", 2, false},
      {"0", 3, false}, {"0.1", 3, true}, {"0", 4, false},
  };
  for (const Keystroke& k : kTyping) {
    SCOPED_TRACE(k.text);
    form_->QmxExtSpinEditI->SetText(k.text);
    const double sum = form_->ErrorSum;
    const double output = form_->ControllerOutput;
    form_->gSliderTank->SetPosition(form_->gSliderTank->GetPosition() + 1);
    Run(300);
    EXPECT_EQ(raised_.size(), k.told);
    EXPECT_EQ(form_->ErrorSum != sum || form_->ControllerOutput != output, k.steps);
  }
  EXPECT_EQ(form_->Ki, form_->Kp * 0.001 / 0.1);
}

}  // namespace
}  // namespace brindle
