// The headless media backend: time is the manual clock (platform/base/clock.h), nothing
// plays in real time and no thread is started. A play ends when the clock has passed its
// range; Pump reports such ends. Every play, stop and beep is kept on a timeline, and
// Mixdown renders what would have been heard into 16-bit stereo samples.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/media/media_control.h"

namespace platform::media {

// Decodes a file to interleaved 16-bit stereo at `rate`, keeping the `count` frames from
// frame `first` on (fewer where the file ends first); false when it cannot.
using PcmDecoder = std::function<bool(const std::string& path, uint32_t rate, uint64_t first,
                                      uint64_t count, std::vector<int16_t>* stereo)>;

class SimulatedBackend : public MediaBackend {
 public:
  // `decoder` serves the mixdown (GStreamer's decoder when null).
  explicit SimulatedBackend(PcmDecoder decoder = nullptr);

  bool Open(uint32_t device, const std::string& path, const MediaInfo& info) override;
  bool Play(uint32_t device, uint32_t play, uint32_t from_ms, uint32_t to_ms) override;
  void Stop(uint32_t device) override;
  void Close(uint32_t device) override;
  uint32_t Position(uint32_t device) override;
  void Beep(uint32_t hz, uint32_t ms) override;
  void Pump() override;
  bool PostsOnPump() const override { return true; }

  // Called for every beep with (clock ms, hz, ms), for traces.
  void SetBeepObserver(std::function<void(uint32_t at_ms, uint32_t hz, uint32_t ms)> observer);

  // What was heard from clock time 0 up to `until_ms`, interleaved stereo at `rate`
  // (8000-96000 Hz), each play summed from its start over its range until its end or stop,
  // saturated. Only the part of a file that is heard is decoded: a long file played for a
  // moment costs that moment. Files that cannot be decoded stay silent (logged once).
  std::vector<int16_t> Mixdown(uint32_t rate, uint32_t until_ms);

 private:
  struct Segment {
    std::string path;
    bool midi;
    uint32_t start_ms;  // clock time the play began
    uint32_t from_ms;   // position in the file
    uint32_t to_ms;
    uint32_t end_ms;    // clock time it ended or was stopped
  };
  struct Device {
    std::string path;
    bool midi = false;
    bool playing = false;
    uint32_t play = 0;  // the current play's number
    uint32_t start_ms = 0;
    uint32_t from_ms = 0;
    uint32_t to_ms = 0;
    uint32_t position_ms = 0;
    size_t segment = 0;  // index of its open segment in segments_
  };
  struct Tone {
    uint32_t start_ms;
    uint32_t hz;
    uint32_t ms;
  };
  // Decodes `count` frames from `first` of what the segment plays.
  bool DecodeSpan(const Segment& segment, uint32_t rate, uint64_t first, uint64_t count,
                  std::vector<int16_t>* pcm);
  // Ends the device's play at `now` (cut short or run out). Requires mutex_.
  void EndPlay(Device& device, uint32_t now);

  PcmDecoder decoder_;
  std::mutex mutex_;
  std::map<uint32_t, Device> devices_;
  std::vector<Segment> segments_;
  std::vector<Tone> tones_;
  std::function<void(uint32_t, uint32_t, uint32_t)> beep_observer_;
};

// Decodes a file through GStreamer (uridecodebin to appsink; MIDI through a General MIDI
// synthesiser), keeping `count` frames from frame `first` on and stopping after them. Only
// files the media control would open are decoded: a standard MIDI file, or a WAVE file
// whose format tag is one the player plays. False when the file is none of them or
// GStreamer cannot decode it.
bool DecodeFileToStereo(const std::string& path, uint32_t rate, uint64_t first, uint64_t count,
                        std::vector<int16_t>* stereo);
// The whole file.
bool DecodeFileToStereo(const std::string& path, uint32_t rate, std::vector<int16_t>* stereo);

}  // namespace platform::media
