// The real-time media backend on GStreamer. Opening a file reads nothing of GStreamer's:
// the control has read its header. Plays run in pools, one per owner (the window a play's
// notice goes to, one per engine) and kind, each one pipeline made at the pool's first play
// and handed from file to file: an owner plays one WAVE and one MIDI file at a time (a
// play of another file of the pool ends the one under way), so however many files it opens
// it costs one playbin and one synthesiser. A pool's GStreamer work (building, prerolling,
// seeking) runs in order on a worker of its own, so no call waits for it and no pool waits
// for another; a failure comes as the play's end. A WAVE file plays through playbin; a play
// is an accurate flushing seek to its range, then PLAYING. A MIDI file plays through the
// parser and synthesiser fed, at each play, the range cut from the file at one tempo: it
// ends where the range ends, and a stop ends its stream. Ends reach the control, with the
// play's number, from a dispatch thread of the backend. GStreamer is initialised by the
// first play or beep, so a process that plays nothing never starts it. No GStreamer type
// appears here.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "platform/media/media_control.h"

namespace platform::media {

enum class AudioSink { kAuto, kFake };

struct GStreamerOptions {
  AudioSink sink = AudioSink::kAuto;
  // Every pipeline runs on one test clock that only AdvanceTestClock moves (tests).
  bool test_clock = false;
};

class GStreamerBackend : public MediaBackend {
 public:
  explicit GStreamerBackend(GStreamerOptions options = {});
  ~GStreamerBackend() override;

  bool Open(uint32_t device, const std::string& path, const MediaInfo& info) override;
  bool Play(uint32_t device, uint32_t play, uint32_t from_ms, uint32_t to_ms,
            NotifyWindow owner) override;
  void Stop(uint32_t device) override;
  void Close(uint32_t device) override;
  uint32_t Position(uint32_t device) override;
  void StopReportingEnds() override;
  // Queues the tone for the one beep worker (made at the first beep); beyond
  // kMaxQueuedBeeps waiting tones, or without a thread to be had, the beep is dropped.
  void Beep(uint32_t hz, uint32_t ms) override;
  static constexpr size_t kMaxQueuedBeeps = 4;
  // Tones waiting for the worker, and the worker threads ever made (at most 1).
  size_t QueuedBeeps() const;
  uint32_t BeepThreads() const;
  // Pipelines made so far, in all pools.
  uint32_t PipelinesMade() const;

  // Test clock only: moves it on by ms.
  void AdvanceTestClock(uint32_t ms);
  // Test clock only: waits up to wait_ms of real time for a pipeline to wait on the clock,
  // moves the clock on to the first such wait's time (when later) and lets the waits due go;
  // false when none came. Stepping so, the clock runs as fast as the streams and exactly
  // as far as they ask.
  bool CrankTestClock(uint32_t wait_ms);
  uint64_t TestClockMs();
  // Tests: waits until the device's queued work is done and its pipeline has finished its
  // state change (at most 10 s), so that clock time counts from there.
  void Settle(uint32_t device);
  // Tests: waits until every end reported so far has reached the control.
  void SettleReports();
  // Tests: posts on the device's bus once more the last end of stream it saw, as a
  // pipeline does when it plays again after its sinks had ended as it paused.
  void RepostLastEnd(uint32_t device);
  // True when the chosen sink can be brought up (a fake sink always can).
  bool HasAudioOutput();

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

}  // namespace platform::media
