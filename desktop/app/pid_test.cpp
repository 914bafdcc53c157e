// The demo's PID loop against an integration of the same model written here on its own:
// level' = in − out tonnes per second of 1 ms plant ticks; the controller, the actuator
// and the trend every 100, 100 and 5000 ms; slots due in the same millisecond run in slot
// order. The set point comes from the in-process simulation server, as the slider's OPC
// item would bring it: 2500, then 4000 at 300 s.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "desktop/app/form1.h"
#include "desktop/app/program.h"
#include "platform/base/clock.h"
#include "platform/opc/activation.h"
#include "platform/opc/sim_server.h"
#include "platform/settings/registry.h"

namespace brindle {
namespace {

using platform::base::ManualClock;
namespace com = platform::com;

constexpr uint32_t kWaitMs = 60 * 1000;  // a bound for hangs only
constexpr uint32_t kRunMs = 900 * 1000;
constexpr uint32_t kStepAtMs = 300 * 1000;
constexpr double kLow = 2500, kHigh = 4000;

// The model as the form should run it, from the same starting state.
std::vector<double> IntegrateReference(uint32_t step_at_ms) {
  const double kp = 0.8, ki = kp * 0.001 / 0.5, kd = 0.5 * kp / 0.001;
  double level = 3000, in = 50, out = 50, error = 0, sum = 0, u = 0;
  std::vector<double> trace(kRunMs + 1, level);
  for (uint32_t t = 1; t <= kRunMs; ++t) {
    const double set_point = t >= step_at_ms ? kHigh : kLow;
    const bool tenth = t % 100 == 0;
    if (tenth) {
      const double previous = error;
      error = set_point - level;
      sum += error;
      u = kp * error + ki * sum + (error - previous) * kd;
    }
    level = std::max(0.0, level - (out - in) / 1000);
    if (tenth) {
      if (in < u) in = std::min(in + 1, 100.0);
      if (in > u) in = std::max(in - 1, 0.0);
    }
    trace[t] = level;
  }
  return trace;
}

struct StepFigures {
  double overshoot_percent;
  double settle_s;  // after the step, until the level stays within 2 % of it
};

StepFigures Figures(const std::vector<double>& trace, uint32_t step_at_ms) {
  const double band = 0.02 * (kHigh - kLow);
  double peak = trace[step_at_ms];
  uint32_t last_out = step_at_ms;
  for (uint32_t t = step_at_ms; t < trace.size(); ++t) {
    peak = std::max(peak, trace[t]);
    if (std::abs(trace[t] - kHigh) > band) last_out = t;
  }
  return {(peak - kHigh) / (kHigh - kLow) * 100, (last_out + 1 - step_at_ms) / 1000.0};
}

// The demo form driven as the headless program drives it, its set point bound to the
// server's item "SetPoint".
std::vector<double> RunDemo(const std::string& timeline_text) {
  namespace opc = platform::opc;
  opc::Timeline timeline;
  std::string error;
  EXPECT_TRUE(opc::ParseTimeline(timeline_text, &timeline, &error)) << error;
  opc::SimServer server(timeline, {});
  // The server's class under its ProgID, in a registry of the test's own.
  platform::settings::MemoryRegistry registry;
  platform::settings::Registry* previous = platform::settings::SetRegistry(&registry);
  opc::DWORD cookie = 0;
  EXPECT_EQ(opc::CoRegisterClassObject(opc::kSimClsid, server.ClassFactory().Get(), &cookie),
            com::S_OK);
  EXPECT_TRUE(opc::RegisterServerClass(
      {opc::kSimProgId, opc::kSimClsid, "Sim", "",
       {opc::CATID_OPCDAServer10, opc::CATID_OPCDAServer20}}));

  ManualClock clock(0);
  RunUnitInitialisations();
  std::unique_ptr<TForm1> form(CreateForm1(nullptr));
  EXPECT_TRUE(clock.WaitForSleepers(4, kWaitMs));
  TgOPCItem* item = form->gSliderTank->OPCItems().Add();
  item->SetPropertyName("Position");
  item->SetServerName(opc::kSimProgId);
  item->SetItemName("SetPoint");
  item->SetUpdateRate(100);
  item->Connect();

  std::vector<double> trace(kRunMs + 1, TForm1::DisplayValue(form->gAnalogDisplayTank));
  for (uint32_t t = 1; t <= kRunMs; ++t) {
    server.AdvanceTo(t);
    clock.Step(1);
    pf::Application().ProcessMessages();
    trace[t] = TForm1::DisplayValue(form->gAnalogDisplayTank);
  }
  EXPECT_EQ(form->Handled(2), kRunMs);
  EXPECT_EQ(form->Handled(1), kRunMs / 100);
  EXPECT_EQ(form->gSliderTank->GetPosition(), kHigh);
  form.reset();
  pf::Application().ProcessMessages();
  opc::CoRevokeClassObject(cookie);
  platform::settings::SetRegistry(previous);
  return trace;
}

void ExpectAgrees(const std::vector<double>& demo, const std::vector<double>& reference,
                  uint32_t step_at_ms) {
  double worst = 0;
  uint32_t worst_at = 0;
  for (uint32_t t = 0; t <= kRunMs; ++t) {
    const double d = std::abs(demo[t] - reference[t]);
    if (d > worst) {
      worst = d;
      worst_at = t;
    }
  }
  EXPECT_LE(worst, 0.005) << "at " << worst_at << " ms";
  const StepFigures a = Figures(demo, step_at_ms);
  const StepFigures b = Figures(reference, step_at_ms);
  EXPECT_NEAR(a.overshoot_percent, b.overshoot_percent, 0.1);
  EXPECT_NEAR(a.settle_s, b.settle_s, 0.1);
  // The reference does rise to the new set point: the comparison is not of two flat lines.
  EXPECT_GT(reference[kRunMs], kHigh - 0.1 * (kHigh - kLow));
}

TEST(PidTest, LevelFollowsTheIndependentIntegration) {
  const auto demo = RunDemo("item SetPoint r8 2500\n300000 value SetPoint 4000\n");
  ExpectAgrees(demo, IntegrateReference(kStepAtMs), kStepAtMs);
}

TEST(PidTest, DelayedCallbacksShiftTheStep) {
  const auto demo = RunDemo("item SetPoint r8 2500\n0 delay 2000\n300000 value SetPoint 4000\n");
  ExpectAgrees(demo, IntegrateReference(kStepAtMs + 2000), kStepAtMs + 2000);
}

}  // namespace
}  // namespace brindle
