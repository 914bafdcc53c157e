#include "desktop/controls/application.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <stdexcept>

#include "desktop/controls/theme_api.h"
#include "platform/base/clock.h"

namespace brindle {
namespace {

using platform::forms::Application;
using platform::forms::TMessage;

// Runs the pool's window timer for ms of the manual clock, one pool period at a time.
void RunFor(platform::base::ManualClock& clock, uint32_t ms, uint32_t step) {
  for (uint32_t t = 0; t < ms; t += step) {
    clock.Advance(step);
    Application().ProcessMessages();
  }
}

TEST(TimerPoolTest, ItemsShareThePoolPhaseAndStopAtTheirLimit) {
  platform::base::ManualClock clock(0);
  Application().ProcessMessages();
  TQmxTimerPool pool(nullptr, 50);
  std::vector<std::pair<uint16_t, int32_t>> fired;
  pool.OnTimer = [&](TObject*, uint16_t ident, int32_t counter) {
    fired.push_back({ident, counter});
  };
  EXPECT_THROW(pool.AddTimer(1, 75, nullptr), platform::forms::Exception);
  EXPECT_THROW(pool.AddTimer(1, 0, nullptr), platform::forms::Exception);
  pool.AddTimer(1, 100, nullptr);
  EXPECT_THROW(pool.AddTimer(1, 100, nullptr), platform::forms::Exception);
  EXPECT_TRUE(pool.Running());
  EXPECT_EQ(pool.PoolTick(), 1);
  pool.FindTimer(1)->FireLimit = 3;
  RunFor(clock, 50, 50);  // tick 1: not a multiple of 2
  EXPECT_TRUE(fired.empty());
  pool.AddTimer(2, 150, nullptr);  // restarts the window timer: tick 1 again
  RunFor(clock, 300, 50);          // ticks 1..6
  // The last firing disables the item first, which resets its counter.
  const std::vector<std::pair<uint16_t, int32_t>> want = {{1, 1}, {2, 1}, {1, 2}, {1, 0}, {2, 2}};
  EXPECT_EQ(fired, want);
  EXPECT_FALSE(pool.FindTimer(1)->Enabled());
  pool.FindTimer(1)->SetEnabled(true);
  EXPECT_EQ(pool.FindTimer(1)->Counter(), 0);
  pool.RemoveTimer(2);
  pool.RemoveTimer(1);
  EXPECT_FALSE(pool.Running());
  pool.AddTimer(3, 50, nullptr);
  EXPECT_TRUE(pool.Running());
  EXPECT_EQ(pool.PoolTick(), 1);
}

TEST(TimerPoolTest, ReentrantTicksAreDroppedAndExceptionsDoNotStopThePool) {
  platform::base::ManualClock clock(0);
  Application().ProcessMessages();
  TQmxTimerPool pool(nullptr, 50);
  int calls = 0, nested = 0;
  std::string reported;
  Application().OnException = [&](TObject*, const std::exception& e) { reported = e.what(); };
  pool.AddTimer(7, 50, [&](TObject*) {
    ++calls;
    if (calls == 1) {
      // The handler pumps messages while a tick is due: that tick is dropped.
      clock.Advance(50);
      const int before = calls;
      Application().ProcessMessages();
      nested += calls - before;
    }
    if (calls == 2) throw std::runtime_error("handler failed");
  });
  RunFor(clock, 50, 50);
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(nested, 0);
  RunFor(clock, 50, 50);
  EXPECT_EQ(reported, "handler failed");
  EXPECT_FALSE(pool.InTimer());
  RunFor(clock, 50, 50);
  EXPECT_EQ(calls, 3);  // later ticks still run
  Application().OnException.Clear();
}

// A pooled timer's handler may free the pool (closing the form that owns it): the tick
// ends there, no later item of the freed pool runs and nothing writes into it.
TEST(TimerPoolTest, AHandlerThatFreesThePoolEndsTheTick) {
  platform::base::ManualClock clock(0);
  Application().ProcessMessages();
  for (bool raise : {false, true}) {
    SCOPED_TRACE(raise ? "and raises" : "and returns");
    auto* pool = new TQmxTimerPool(nullptr, 50);
    int first = 0, later = 0;
    std::string reported;
    Application().OnException = [&](TObject*, const std::exception& e) { reported = e.what(); };
    pool->AddTimer(1, 50, [&](TObject*) {
      ++first;
      delete pool;
      pool = nullptr;
      if (raise) throw std::runtime_error("closed");
    });
    for (uint16_t ident = 2; ident < 6; ++ident)
      pool->AddTimer(ident, 50, [&](TObject*) { ++later; });
    RunFor(clock, 150, 50);
    EXPECT_EQ(pool, nullptr);
    EXPECT_EQ(first, 1);
    EXPECT_EQ(later, 0);
    EXPECT_EQ(reported, raise ? "closed" : "");
    Application().OnException.Clear();
  }
}

TEST(QmxApplicationTest, GlobalTimersPatternAndEditMode) {
  TQmxApplication& app = QmxApplication();
  {
    TQmxTimer t(120, nullptr, true, true);
    ASSERT_NE(t.Ident(), 0);
    EXPECT_EQ(app.FindTimer(t.Ident())->Interval(), 150);
    t.SetInterval(75);
    EXPECT_EQ(app.FindTimer(t.Ident())->Interval(), 150);
    t.SetInterval(200);
    EXPECT_EQ(app.FindTimer(t.Ident())->Interval(), 200);
  }
  EXPECT_THROW(TQmxTimer(0, nullptr, true, true), EOutOfResources);

  platform::forms::TBitmap* p = app.GetPatternBitmap(platform::forms::clRed);
  EXPECT_EQ(p, app.GetPatternBitmap(platform::forms::clRed));
  EXPECT_EQ(p->Canvas()->Pixel(1, 0), platform::forms::clRed);
  EXPECT_EQ(p->Canvas()->Pixel(0, 0), platform::forms::clWhite);
  EXPECT_EQ(p->Width(), 8);

  int changes = 0;
  app.OnEditModeChange = [&](TObject*) { ++changes; };
  app.SetEditMode(emInsert);
  app.SetEditMode(emInsert | emShift);
  EXPECT_EQ(changes, 1);
  app.OnEditModeChange.Clear();
  EXPECT_FALSE(app.UseThemes());
  EXPECT_EQ(app.CheckWidth(), 13);
}

TEST(QmxApplicationTest, LogFileNamesAndThemeBroadcast) {
  TQmxApplication& app = QmxApplication();
  app.LogFolder = ppFixed;
  app.SetLogFileName("/var/log/brindle");
  EXPECT_EQ(app.LogFileName(), "/var/log/brindle.LOG");
  app.SetLogFileName("trend.txt");
  EXPECT_EQ(app.LogFileName(), "trend.txt");
  app.LogFolder = ppProgram;
  app.SetLogFileName("/elsewhere/trend");
  EXPECT_EQ(app.LogFileName(), PathPrefixDir(ppProgram, true) + "trend.LOG");

  // Without the visual-styles library themed drawing cannot be switched on.
  app.RefreshThemes();
  EXPECT_FALSE(app.ThemedDrawing());
  app.SetThemedDrawing(true);
  EXPECT_FALSE(app.ThemedDrawing());

  InitThemeApi(KVX_THEME_STUB_PATH);
  ASSERT_TRUE(app.ThemesAvailable());
  platform::forms::TForm form(nullptr);
  form.SetBounds(0, 0, 10, 10);
  form.Show();
  int themed = 0;
  form.WindowProc = [&](TMessage& m) {
    if (m.Msg == platform::window::kWmThemeChanged) ++themed;
  };
  app.SetThemedDrawing(true);
  EXPECT_TRUE(app.UseThemes());
  EXPECT_EQ(themed, 1);
  app.LibraryControlsOnly = true;
  app.SetThemedDrawing(false);
  EXPECT_EQ(themed, 1);  // library controls only: the form itself is left alone
  app.LibraryControlsOnly = false;
  DoneThemeApi();
  app.RefreshThemes();
}

TEST(QmxApplicationTest, SecondInstanceSeesTheFirst) {
  TQmxApplication first("/opt/one/Brindle-Test.exe");
  EXPECT_FALSE(first.PreviousInstanceFound());
  const pid_t child = fork();
  if (child == 0) {
    // Another program, from another folder, under a name that differs only in case.
    TQmxApplication second("/usr/local/bin/brindle-test.EXE");
    _exit(second.PreviousInstanceFound() ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

}  // namespace
}  // namespace brindle
