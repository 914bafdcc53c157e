/*
 * Drives CRendererWin through two fake presenters, d3d and gdi, that append their calls to one
 * shared log, so a test can check who was called, with what and in which order across both. A test
 * builds a Rig, sets mode flags, attaches, and compares the log with the exact expected sequence.
 * Tests that care only about later calls clear the log after the set-up. The fakes answer true
 * almost everywhere, so a false answer mostly has to come from the renderer itself.
 */
#include "player/render/renderer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace plenar {
namespace {

// Records its calls into a shared log as "name:call".
class FakePresenter : public CWindowPresenter {
 public:
  FakePresenter(std::string name, uint32_t caps, std::vector<std::string>* log)
      : name_(std::move(name)), caps_(caps), log_(log) {}
  CRenderDevice* GetDevice() override { return nullptr; }
  bool SetDevice(CRenderDevice*) override { return true; }
  bool SetBackground(const CBackgroundImage*) override { return Log("background"); }
  bool BeginFrame() override { return Log("begin"); }
  bool EndFrame() override { return Log("end"); }
  bool Clear() override { return Log("clear"); }
  bool Present() override { return Log("present"); }
  bool SetTargetRect(int, int, int, int, int) override { return Log("target"); }
  bool Attach(int w, int h) override {
    Log("attach " + std::to_string(w) + "x" + std::to_string(h));
    // Size 0x0 is the detach call and succeeds even when attach_ok is false; only an attach with a
    // real width can be refused.
    return w == 0 || attach_ok;
  }
  bool SetSampling(int x, int) override { return Log("sampling " + std::to_string(x)); }
  bool Invalidate() override { return Log("invalidate"); }
  uint32_t GetCapabilities() const override { return caps_; }
  bool SetStereoMode(int) override { return Log("stereo"); }
  bool SelectEye(int) override { return Log("eye"); }
  bool IsAccumulationDone() const override { return true; }
  bool SetWindow(uint32_t) override { return Log("window"); }
  bool RefreshPalette() override {
    Log("palette");
    return palette_answer;
  }
  bool SelectPalette(uintptr_t) override { return true; }
  bool Log(const std::string& call) {
    log_->push_back(name_ + ":" + call);
    return true;
  }
  bool attach_ok = true;
  bool palette_answer = false;

 private:
  std::string name_;
  uint32_t caps_;
  std::vector<std::string>* log_;
};

struct Rig {
  Rig() {
    d3d = new FakePresenter("d3d", CPresenter::kDirect3D, &log);
    gdi = new FakePresenter("gdi", CPresenter::kSoftware, &log);
    renderer.AddPresenter(d3d);
    renderer.AddPresenter(gdi);
  }
  // Declared before renderer, so it is destroyed after it: a presenter call made while the
  // renderer goes down still finds a live log.
  std::vector<std::string> log;
  CRendererWin renderer;
  FakePresenter* d3d;
  FakePresenter* gdi;
};

// The flags decide which presenters may attach, and the order of adding decides who is tried
// first. With flags 3 and a failing d3d, d3d is tried at 40x30, detached with 0x0, and gdi takes
// over. With flags 3 and a working d3d, gdi only gets the 0x0 call. Flags 0 detach both and leave
// no active presenter.
TEST(RendererTest, AttachChoosesByModeFlagsAndAttachSuccess) {
  struct Case {
    uint32_t flags;
    bool d3d_ok;
    const char* active;
    std::vector<std::string> log;
  } cases[] = {
      {1, true, "gdi", {"d3d:attach 0x0", "gdi:attach 40x30"}},
      {3, false, "gdi", {"d3d:attach 40x30", "d3d:attach 0x0", "gdi:attach 40x30"}},
      {3, true, "d3d", {"d3d:attach 40x30", "gdi:attach 0x0"}},
      {0, true, "", {"d3d:attach 0x0", "gdi:attach 0x0"}},
  };
  for (const Case& c : cases) {
    Rig rig;
    rig.d3d->attach_ok = c.d3d_ok;
    rig.renderer.SetModeFlags(c.flags);
    const bool attached = rig.renderer.Attach(40, 30);
    EXPECT_EQ(rig.log, c.log) << c.flags;
    CPresenter* active = rig.renderer.GetActivePresenter();
    // The std::string on one side makes this compare text; two plain char pointers would be
    // compared by address.
    EXPECT_EQ(active == rig.gdi ? "gdi" : active == rig.d3d ? "d3d" : "", std::string(c.active));
    EXPECT_EQ(attached, active != nullptr);
    EXPECT_EQ(rig.renderer.GetAttachedWidth(), active ? 40 : 0);
  }
}

TEST(RendererTest, WithoutActivePresenterFrameCallsAnswerFalse) {
  Rig rig;
  EXPECT_EQ(rig.renderer.GetActivePresenter(), rig.d3d);  // first added
  // Flags 0 make the next Attach detach both presenters, which takes away the active one that
  // adding had set.
  rig.renderer.SetModeFlags(0);
  rig.renderer.Attach(10, 10);
  rig.log.clear();
  EXPECT_FALSE(rig.renderer.BeginFrame());
  EXPECT_FALSE(rig.renderer.EndFrame());
  EXPECT_FALSE(rig.renderer.Clear());
  EXPECT_FALSE(rig.renderer.Present());
  EXPECT_FALSE(rig.renderer.SelectEye(0));
  EXPECT_FALSE(rig.renderer.SetAccumulate(true));
  // The fake would answer true here, so false shows that the renderer did not ask it.
  EXPECT_FALSE(rig.renderer.IsAccumulationDone());
  EXPECT_FALSE(rig.renderer.SetTargetRect(0, 0, 1, 1, 0));
  EXPECT_EQ(rig.renderer.GetDevice(), nullptr);
  EXPECT_TRUE(rig.renderer.SetStereoMode(1));  // goes to all
  // The log was cleared before the frame calls, so this also proves that none of them reached a
  // presenter's logged method.
  EXPECT_EQ(rig.log, (std::vector<std::string>{"d3d:stereo", "gdi:stereo"}));
  // With no presenter added at all, even the calls that go to every presenter answer false.
  CRenderer empty;
  EXPECT_FALSE(empty.SetBackground(nullptr));
  EXPECT_FALSE(empty.SetSampling(2, 2));
  EXPECT_FALSE(CRendererWin().SetWindow(1));
}

TEST(RendererTest, SamplingDetachesChangesAndReattachesOnce) {
  Rig rig;
  rig.renderer.SetModeFlags(1);
  rig.renderer.Attach(40, 30);
  rig.log.clear();
  // The pair 2, 1 is turned down before any presenter is touched: the log compared below starts
  // with the detach of the accepted 2, 2 call.
  EXPECT_FALSE(rig.renderer.SetSampling(2, 1));
  EXPECT_TRUE(rig.renderer.SetSampling(2, 2));
  // Both presenters are detached before either gets the new factor. The reattach then follows the
  // mode flags again, so under flags 1 d3d is sent 0x0 and gdi gets its old 40x30 back.
  EXPECT_EQ(rig.log,
            (std::vector<std::string>{"d3d:attach 0x0", "gdi:attach 0x0", "d3d:sampling 2",
                                      "gdi:sampling 2", "d3d:attach 0x0", "gdi:attach 40x30",
                                      "d3d:invalidate", "gdi:invalidate"}));
  rig.log.clear();
  // Setting the factor already in force succeeds without a detach.
  EXPECT_TRUE(rig.renderer.SetSampling(2, 2));
  EXPECT_TRUE(rig.log.empty());
  EXPECT_EQ(rig.renderer.GetSamplingFactor(), 2);
}

TEST(RendererTest, PaletteAnswersWhenAnyPresenterDoes) {
  Rig rig;
  EXPECT_FALSE(rig.renderer.RefreshPalette());
  // gdi still answers false, so one true answer is enough for the whole.
  rig.d3d->palette_answer = true;
  EXPECT_TRUE(rig.renderer.RefreshPalette());
  EXPECT_TRUE(rig.renderer.SetWindow(5));
}

}  // namespace
}  // namespace plenar
