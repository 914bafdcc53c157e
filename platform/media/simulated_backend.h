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

// Interleaved 16-bit stereo of one file, read on in order.
class PcmSource {
 public:
  virtual ~PcmSource() = default;
  // Appends up to `count` more frames (fewer where the file ends); false when decoding
  // failed.
  virtual bool Read(uint64_t count, std::vector<int16_t>* stereo) = 0;
};

class SimulatedBackend : public MediaBackend {
 public:
  // `decoder` serves the mixdown, asked for each block of each play (GStreamer's decoder,
  // reading each play's file on in order, when null).
  explicit SimulatedBackend(PcmDecoder decoder = nullptr);

  bool Open(uint32_t device, const std::string& path, const MediaInfo& info) override;
  bool Play(uint32_t device, uint32_t play, uint32_t from_ms, uint32_t to_ms,
            NotifyWindow owner = 0) override;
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
  // The same, handed to `write` a block at a time (kMixBlockMs of sound at most) as it is
  // mixed: what is held is a block and each sounding play's decoder, however long the
  // mixdown. False when `write` is.
  static constexpr uint32_t kMixBlockMs = 4000;
  bool MixdownTo(uint32_t rate, uint32_t until_ms,
                 const std::function<bool(const int16_t* stereo, size_t frames)>& write);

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
  // What the segment plays from frame `first` of its file on (for a MIDI play, of the
  // range cut from it); null when it cannot be decoded.
  std::unique_ptr<PcmSource> OpenSegment(const Segment& segment, uint32_t rate, uint64_t first);
  // Ends the device's play at `now` (cut short or run out). Requires mutex_.
  void EndPlay(Device& device, uint32_t now);

  PcmDecoder decoder_;  // null: GStreamer's sources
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
// The same decoder, read a part at a time from frame `first` on; null when the file is
// none of them or cannot be decoded.
std::unique_ptr<PcmSource> OpenPcmSource(const std::string& path, uint32_t rate, uint64_t first);

}  // namespace platform::media
