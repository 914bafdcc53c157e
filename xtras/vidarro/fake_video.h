// A video object that plays by hand for the sprite's and the strip's tests: it keeps a
// time, a duration and a state, and logs the calls that change them.
#pragma once

#include <string>
#include <vector>

#include "xtras/vidarro/video_object.h"

namespace vidarro::testing {

// Nothing here moves by itself: time changes only through a seek or a step, and the state only
// through the calls below, so a test sets the public fields directly and then reads calls for the
// order in which its subject drove the video. Calls that are not logged, such as ServiceMovie and
// OnOpenToScan, leave no entry there.
class FakeVideo : public VideoObject {
 public:
  void DeleteContents() override { Log("close"), state = kVideoClosed; }
  // The call is logged even when it changes nothing: on a closed video "play" appears in calls
  // while the state stays closed.
  void MediaPlay() override {
    Log("play");
    if (state == kVideoStopped || state == kVideoPaused) state = kVideoRunning;
  }
  // A stopped video becomes paused too, not just a running one.
  void MediaPause() override {
    Log("pause");
    if (state == kVideoRunning || state == kVideoStopped) state = kVideoPaused;
  }
  void MediaStop() override { Log("stop"), state = kVideoStopped; }
  // Steps are 40 ms and not clamped, so a step back from 0 gives -40 and steps forward can pass
  // duration.
  void MediaStepBack() override { Log("back"), time -= 40; }
  void MediaStepFwd() override { Log("forward"), time += 40; }
  void SetRect(int16_t x, int16_t y, int16_t w, int16_t h) override {
    Log("rect " + std::to_string(x) + " " + std::to_string(y) + " " + std::to_string(w) + " " +
        std::to_string(h));
  }
  // std::to_string prints a double with six decimals, so a rate of 2 is logged as "rate 2.000000".
  void SetRate(double r) override { rate = r, Log("rate " + std::to_string(r)); }
  double GetRate() override { return IsOpen() ? rate : 0.0; }
  void HideCursor() override {}
  void ShowCursor() override {}
  void HideWindow() override { Log("hide"); }
  void ShowWindow() override { Log("show"); }
  int32_t GetCurrentStreamTime() override { return IsOpen() ? time : 0; }
  void SetCurrentStreamTime(int32_t ms) override { time = ms, Log("seek " + std::to_string(ms)); }
  int32_t GetVideoHeight() override { return 240; }
  int32_t GetVideoWidth() override { return 320; }
  int32_t GetDuration() override { return IsOpen() ? duration : 0; }
  int16_t GetVolume() override { return volume; }
  void SetVolume(int16_t v) override { volume = v, Log("volume " + std::to_string(v)); }
  int32_t GetBalance() override { return balance; }
  void SetBalance(int16_t b) override { balance = b, Log("balance " + std::to_string(b)); }
  void SetEndTime(int32_t) override {}
  // Only the bounds are stored; time stays where it was, and reaching segment_end has no effect
  // here.
  void SetActiveSegment(int32_t start, int32_t end) override {
    segment_start = start, segment_end = end;
    Log("segment " + std::to_string(start) + " " + std::to_string(end));
  }
  void SetFullScreen() override {}
  void RemoveFullScreen() override {}
  // With open_ok false the && stops before the assignment, so a failed scan leaves the state as it
  // was.
  bool OnOpenToScan(const char*) override { return open_ok && (state = kVideoStopped); }
  void ServiceMovie() override { ++services; }
  MoaError GetImage(IMoaMmImage*, MoaMmValue*) override { return 1; }
  bool CanImageOffscreen() override { return false; }
  bool SystemCanImageOffScreen() override { return can_grab; }
  bool OnOpenDocument(const char* path, MoaNativeWindow parent, void*, int16_t x, int16_t y, int16_t w,
                      int16_t h, int16_t sleep_ms, uint8_t dts, IMoaCallback*) override {
    // Logged before open_ok is looked at, so refused attempts show as well. Opening a.avi without
    // a parent at 0,0 sized 64 by 48 gives: open "a.avi" 0 0 0 64 48 0 0.
    Log("open \"" + std::string(path) + "\" " + std::to_string(parent) + " " + std::to_string(x) +
        " " + std::to_string(y) + " " + std::to_string(w) + " " + std::to_string(h) + " " +
        std::to_string(sleep_ms) + " " + std::to_string(dts));
    if (!open_ok) return false;
    state = kVideoStopped;
    return true;
  }
  void OnAbortStop() override { state = kVideoStopped; }

  void Log(const std::string& what) { calls.push_back(what); }

  int32_t time = 0;
  int32_t duration = 5000;
  double rate = 1.0;
  int16_t volume = 255;
  int32_t balance = 0;
  bool open_ok = true;
  bool can_grab = true;
  int services = 0;
  std::vector<std::string> calls;
};

}  // namespace vidarro::testing
