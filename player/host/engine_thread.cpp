#include "player/host/engine_thread.h"

#include <thread>

#include "platform/base/clock.h"
#include "player/host/frame_timer.h"
#include "player/host/window_hook_registry.h"

namespace plenar {

float SpinElapsed(uint32_t now_ms, uint32_t last_ms) {
  if (now_ms < last_ms) return 0.0f;
  return static_cast<float>(now_ms - last_ms) * 0.1f;
}

CEngineThread::CEngineThread(CEngineThreadHost* host, CFrameTimer* timer,
                             CWindowHookRegistry* hooks)
    : CThread(/*join_on_delete=*/true), host_(host), timer_(timer), hooks_(hooks) {
  // Until its first frame is drawn and it waits, a manual pulse must not pass it by.
  timer_->ExpectUser(1);
  thread_made_ = Start(/*resume=*/true);
  if (!thread_made_) timer_->ExpectUser(-1);
}

CEngineThread::~CEngineThread() { Stop(); }

bool CEngineThread::IsStarted() const { return started_.IsSet(); }

void CEngineThread::ResetTickCount() { last_tick_ = platform::base::TimeGetTime(); }

void CEngineThread::Stop() {
  if (!thread_made_) return;
  if (!quit_.exchange(true)) host_->PostQuitRequest();
  {
    std::lock_guard lock(event_lock_);
    if (event_) event_->Wake();
  }
  // The run holds the thread lock from its start to its end.
  started_.Wait();
  CCriticalSectionLock lock(thread_lock_);
}

uint32_t CEngineThread::Run() {
  CCriticalSectionLock thread_lock(thread_lock_);
  started_.Set();
  host_->OnEngineThreadStart();
  const platform::window::WindowId window = host_->GetWindow();
  if (hooks_) hooks_->Add(window, host_->GetHookClient());
  std::shared_ptr<CFramePulse> event = timer_->AcquireFrameTimer();
  {
    std::lock_guard lock(event_lock_);
    event_ = event;
  }
  // Stop posts the quit request before it sets quit_, so the dispatch after any wait that
  // quit_ ended answers false; a quit set before the event was published ends the first
  // wait at once. On a manual clock the first frame too waits for its pulse: what a frame
  // shows never depends on how far a load got while the thread was starting.
  if (timer_->IsManual()) event->Wait(&quit_);
  while (host_->DispatchAction()) {
    host_->LockPlayer();
    if (host_->GetPauseBits() != 0 || host_->IsBlitHeld()) {
      host_->UnlockPlayer();
      std::this_thread::yield();
      event->Wait(&quit_);
      continue;
    }
    if (host_->IsBuiltInNavigation()) {
      const uint32_t now = platform::base::TimeGetTime();
      host_->AdvanceSpin(SpinElapsed(now, last_tick_.exchange(now)));
    }
    host_->UpdateFrame();
    host_->UnlockPlayer();
    host_->RenderFrame();
    std::this_thread::yield();
    // A fixed-rate engine paces itself on real time; on a manual clock only the pulse
    // says when a frame is due.
    if (!host_->IsFixedRate() || timer_->IsManual()) event->Wait(&quit_);
  }
  {
    std::lock_guard lock(event_lock_);
    event_.reset();
  }
  timer_->ReleaseFrameTimer(event);
  host_->OnEngineThreadEnd();
  if (hooks_) hooks_->Remove(window);
  return 0;
}

}  // namespace plenar
