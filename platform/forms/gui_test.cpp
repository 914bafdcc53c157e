// The forms framework on the GTK backend, whose loop dispatches messages itself.
#include <gtest/gtest.h>

#include <functional>

#include "platform/base/clock.h"
#include "platform/forms/controls.h"
#include "platform/window/backend.h"

namespace platform::forms {
namespace {

// Turns the toolkit's loop without blocking until done holds; false when it never does.
bool PumpUntil(const std::function<bool()>& done) {
  for (int turn = 0; turn < 2000; ++turn) {
    if (done()) return true;
    window::PumpEvents(false);
  }
  return done();
}

TEST(FormsGuiTest, CaretBlinksUnderTheToolkitLoop) {
  if (!window::SelectBackend(window::Backend::kGtk)) GTEST_SKIP() << "no display";
  base::ManualClock clock(0);
  TForm form(nullptr);
  form.SetBounds(0, 0, 40, 40);
  form.Show();
  ASSERT_TRUE(CreateCaret(form.Handle(), nullptr, 2, 5));
  ShowCaret(form.Handle());
  ASSERT_TRUE(CaretDrawn());
  clock.Advance(GetCaretBlinkTime());
  EXPECT_TRUE(PumpUntil([] { return !CaretDrawn(); }));
  clock.Advance(GetCaretBlinkTime());
  EXPECT_TRUE(PumpUntil([] { return CaretDrawn(); }));
  DestroyCaret();
}

}  // namespace
}  // namespace platform::forms
