// The component base and the windowed base on a shown form, on manual time: repaint
// requests, the frame-rate limit and its flush, update brackets, the background, the
// paint lock, the internal timer and bounds.
#include "desktop/instruments/component.h"

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <thread>
#include <vector>

#include "desktop/instruments/vcl_component.h"
#include "platform/base/clock.h"
#include "platform/forms/class_builder.h"
#include "platform/forms/exceptions.h"
#include "platform/forms/metafile.h"
#include "platform/window/messages.h"

// Pango initialises fontconfig on a thread of its own, synchronised inside libraries that
// ThreadSanitizer does not see into; what it reports there is not ours.
extern "C" const char* __tsan_default_suppressions() { return "race:libfontconfig.so\n"; }

namespace brindle {
namespace {

namespace win = platform::window;
using platform::base::ManualClock;

// Paints its background and records the colour of each paint.
class Recorder : public TgCustomComponent {
 public:
  using TgCustomComponent::TgCustomComponent;
  void PaintToCanvas(pf::TCanvas& canvas) override {
    painted.push_back(BackGroundColor());
    canvas_painted = &canvas;
    cached_while_painting = CachedBackGround();
    if (throw_framework) throw pf::Exception("faulty paint");
    if (throw_other) throw std::runtime_error("other fault");
    DrawBackGround(canvas, BackGroundColor());
  }
  using TgComponent::CreateBackGroundPicture;
  using TgComponent::PaintWindow;
  std::vector<pf::TColor> painted;
  pf::TCanvas* canvas_painted = nullptr;
  bool cached_while_painting = false;
  bool throw_framework = false;
  bool throw_other = false;
};

void Pump() {
  win::Message m;
  while (win::PeekMessage(&m, 0, 0, 0, win::kPmRemove)) win::DispatchMessage(m);
}

class ComponentTest : public ::testing::Test {
 protected:
  void SetUp() override {
    form_.SetBounds(0, 0, 200, 100);
    control_ = new Recorder(&form_);
    control_->SetParent(&form_);
    control_->SetBounds(10, 10, 40, 30);
    form_.Show();
    Step(1000);
  }
  // Moves manual time on and runs what is then due.
  void Step(uint32_t ms) {
    clock_.Advance(ms);
    Pump();
  }
  size_t TakePaints() {
    Pump();
    const size_t n = control_->painted.size();
    control_->painted.clear();
    return n;
  }
  ManualClock clock_{0};
  pf::TForm form_{nullptr};
  Recorder* control_;
};

TEST_F(ComponentTest, FrameRateHoldsBackAndFlushesTheLastChange) {
  control_->SetAutoFrameRate(true);
  Step(100);
  TakePaints();
  control_->SetBackGroundColor(pf::clRed);
  EXPECT_EQ(control_->painted.size() + TakePaints(), 1u);
  Step(5);
  control_->SetBackGroundColor(pf::clBlue);  // 5 ms after the last repaint: held
  EXPECT_EQ(TakePaints(), 0u);
  EXPECT_TRUE(control_->BackGroundPending());
  Step(11);  // 16 ms: still inside 1/60 s
  EXPECT_EQ(TakePaints(), 0u);
  Step(2);  // the flush
  Pump();
  ASSERT_EQ(control_->painted, std::vector<pf::TColor>{pf::clBlue});
  EXPECT_FALSE(control_->BackGroundPending());
  control_->painted.clear();
  Step(1000);
  EXPECT_EQ(TakePaints(), 0u);  // the flush runs once

  // Rate 0: every request repaints at once.
  control_->SetUpdateFrameRate(0);
  TakePaints();
  for (pf::TColor c : {pf::clRed, pf::clLime, pf::clBlue}) {
    control_->SetBackGroundColor(c);
    EXPECT_EQ(TakePaints(), 1u);
  }
}

TEST_F(ComponentTest, BracketsAreAFlagAndEqualValuesRequestNothing) {
  TakePaints();
  control_->BeginUpdate();
  control_->BeginUpdate();
  control_->SetBackGroundColor(pf::clRed);
  control_->SetOffsetX(3);
  EXPECT_EQ(TakePaints(), 0u);
  control_->EndUpdate();
  EXPECT_FALSE(control_->Updating());
  EXPECT_EQ(TakePaints(), 1u);
  control_->EndUpdate();  // nothing pending
  EXPECT_EQ(TakePaints(), 0u);

  control_->SetBackGroundColor(pf::clRed);
  control_->SetOffsetX(3);
  control_->TriggerChange(2);
  EXPECT_EQ(TakePaints(), 0u);
  control_->TriggerChange(0);
  EXPECT_EQ(TakePaints(), 1u);

  // Switching the limit off ends a bracket and paints what it held.
  control_->SetAutoFrameRate(true);
  TakePaints();
  control_->BeginUpdate();
  control_->SetBorderStyle(gbsRaised);
  Step(100);
  control_->SetAutoFrameRate(false);
  EXPECT_FALSE(control_->Updating());
  EXPECT_EQ(TakePaints(), 1u);

  control_->SetBounds(10, 10, 40, 30);  // unchanged
  EXPECT_EQ(TakePaints(), 0u);
  control_->SetBounds(11, 10, 40, 30);
  EXPECT_EQ(TakePaints(), 1u);
}

TEST_F(ComponentTest, PictureReplacesFillAndBorder) {
  Recorder plain(nullptr);
  plain.SetBounds(0, 0, 20, 10);
  plain.SetBorderStyle(gbsRaised);
  pf::TBitmap out;
  out.SetSize(20, 10);
  plain.PaintToCanvas(*out.Canvas());
  EXPECT_NE(out.Canvas()->Pixel(0, 0), pf::ColorToRGB(pf::clBtnFace));  // the border
  EXPECT_EQ(out.Canvas()->Pixel(10, 5), pf::ColorToRGB(pf::clBtnFace));
  EXPECT_FALSE(plain.BackGroundDirty());

  plain.CreateBackGroundPicture();
  pf::TBitmap picture;
  picture.SetSize(2, 2);
  picture.Canvas()->Brush()->SetColor(pf::clRed);
  picture.Canvas()->FillRect({0, 0, 2, 2});
  plain.SetBackGroundPicture(&picture);
  EXPECT_TRUE(plain.BackGroundDirty());
  plain.PaintToCanvas(*out.Canvas());
  EXPECT_EQ(out.Canvas()->Pixel(0, 0), pf::clRed);
  EXPECT_EQ(out.Canvas()->Pixel(19, 9), pf::clRed);
}

TEST_F(ComponentTest, FaultyPaintReleasesTheLock) {
  TakePaints();
  control_->throw_framework = true;
  control_->Invalidate();
  EXPECT_EQ(TakePaints(), 1u);  // swallowed
  control_->throw_framework = false;
  control_->throw_other = true;
  control_->Invalidate();
  try {
    Pump();  // passes the paint; the window layer decides what becomes of the error
  } catch (const std::runtime_error&) {
  }
  EXPECT_EQ(control_->painted.size(), 1u);
  control_->throw_other = false;
  bool locked = false;
  std::thread other([&] {
    control_->Lock();
    locked = true;
    control_->Unlock();
  });
  other.join();
  EXPECT_TRUE(locked);
}

TEST_F(ComponentTest, InternalTimerFirstDelayThenRepeat) {
  int ticks = 0;
  control_->OnInternalTimer = pf::TNotifyEvent([&](pf::TObject*) { ++ticks; });
  control_->TimerStart(0, 0);
  EXPECT_FALSE(control_->TimerRunning());
  control_->TimerStart(500, 100);
  EXPECT_TRUE(control_->TimerRunning());
  control_->TimerStart(10, 10);  // running: unchanged
  Step(499);
  EXPECT_EQ(ticks, 0);
  Step(1);
  EXPECT_EQ(ticks, 1);
  Step(99);
  EXPECT_EQ(ticks, 1);
  Step(1);
  EXPECT_EQ(ticks, 2);
  Step(100);
  EXPECT_EQ(ticks, 3);
  control_->TimerStop();
  EXPECT_FALSE(control_->TimerRunning());
  Step(1000);
  EXPECT_EQ(ticks, 3);
  control_->TimerStart(0, 50);
  Step(50);
  EXPECT_EQ(ticks, 4);
}

TEST(ComponentBasicsTest, PaintsStraightOntoAMetafileAndKeepsTheCachedBackground) {
  Recorder c(nullptr);
  c.SetBounds(0, 0, 40, 30);
  c.SetBackGroundColor(0x00336699);
  ASSERT_TRUE(c.CachedBackGround());
  pf::TMetafile metafile;
  metafile.SetWidth(40);
  metafile.SetHeight(30);
  {
    pf::TMetafileCanvas canvas(&metafile, nullptr);
    c.PaintWindow(*canvas.Handle());
  }
  // The control's own canvas (on the metafile), not a buffer's, without the cached
  // background, which is back afterwards.
  EXPECT_EQ(c.canvas_painted, c.Canvas());
  EXPECT_FALSE(c.cached_while_painting);
  EXPECT_TRUE(c.CachedBackGround());
  // The background fill is a pattern copy (BitBlt record) in the background colour's brush.
  const std::vector<uint8_t>& file = metafile.Data();
  auto le32 = [&](size_t at) {
    return file[at] | (file[at + 1] << 8) | (file[at + 2] << 16) |
           (static_cast<uint32_t>(file[at + 3]) << 24);
  };
  bool brush = false, fill = false;
  for (size_t at = 0; at + 8 <= file.size() && le32(at + 4) >= 8; at += le32(at + 4)) {
    if (le32(at) == 39 && le32(at + 16) == 0x00336699) brush = true;
    if (le32(at) == 76 && le32(at + 40) == platform::gdi::kPatCopy) fill = true;
  }
  EXPECT_TRUE(brush);
  EXPECT_TRUE(fill);

  // On a bitmap's canvas the paint goes through the buffer with the cached background.
  pf::TBitmap bitmap;
  bitmap.SetSize(40, 30);
  c.PaintWindow(*bitmap.Canvas()->Handle());
  EXPECT_NE(c.canvas_painted, c.Canvas());
  EXPECT_TRUE(c.cached_while_painting);
}

TEST(ComponentBasicsTest, DefaultsAndCentre) {
  Recorder c(nullptr);
  EXPECT_EQ(c.UpdateFrameRate(), 60);
  EXPECT_FALSE(c.AutoFrameRate());
  EXPECT_EQ(c.BackGroundColor(), pf::clBtnFace);
  EXPECT_TRUE(c.CachedBackGround());
  EXPECT_EQ(c.ErrorText(), "Error");
  EXPECT_EQ(c.ErrorFont()->Color(), pf::clRed);
  EXPECT_TRUE(c.ErrorFont()->Style().Contains(pf::fsBold));
  c.SetBounds(0, 0, 41, 20);
  c.SetOffsetX(2);
  c.SetOffsetY(-3);
  EXPECT_EQ(c.GetCenterPoint(), (pf::TPoint{22, 7}));
  bool asked = false;
  c.DesignStateHook = TDesignStateHook([&](pf::TObject*, bool& designing) {
    asked = true;
    designing = true;
  });
  EXPECT_TRUE(c.IsDesigning());
  EXPECT_TRUE(asked);
}

}  // namespace
}  // namespace brindle
