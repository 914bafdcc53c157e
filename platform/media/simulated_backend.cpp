/*
 * Stands in for a sound device by bookkeeping alone. Play adds a segment to a timeline with its
 * expected end, and Stop, Close, a new Play on the same device or Pump settle the real end through
 * EndPlay. Beeps go on a second list. The mixdown copies both lists under mutex_, then decodes and
 * sums them block by block without the lock, so rendering does not hold up the controls. Both
 * lists outlive the devices, which is why a closed device's sound is still in the mix.
 */
#include "platform/media/simulated_backend.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numbers>
#include <set>

#include "platform/base/clock.h"
#include "platform/base/log.h"
#include "platform/base/temp_file.h"

namespace platform::media {

SimulatedBackend::SimulatedBackend(PcmDecoder decoder) : decoder_(std::move(decoder)) {}

namespace {

// A decoder asked for each part by its place in the file.
class DecoderSource : public PcmSource {
 public:
  DecoderSource(const PcmDecoder& decoder, std::string path, uint32_t rate, uint64_t first)
      : decoder_(decoder), path_(std::move(path)), rate_(rate), next_(first) {}
  bool Read(uint64_t count, std::vector<int16_t>* stereo) override {
    std::vector<int16_t> part;
    if (!decoder_(path_, rate_, next_, count, &part)) return false;
    // A decoder that hands back more than it was asked for is cut to count, so it cannot spill
    // into the next part.
    const uint64_t frames = std::min<uint64_t>(count, part.size() / 2);
    stereo->insert(stereo->end(), part.begin(), part.begin() + frames * 2);
    // Moves on by the frames asked for, not those received, so a short part at the file's end
    // never shifts later reads.
    next_ += count;
    return true;
  }

 private:
  // A reference to the backend's own decoder_, so a source must not outlive the backend; MixdownTo
  // drops its sources before it returns.
  const PcmDecoder& decoder_;
  std::string path_;
  uint32_t rate_;
  uint64_t next_;
};

// A source over a temporary file it removes when it goes.
class TempFileSource : public PcmSource {
 public:
  TempFileSource(std::unique_ptr<PcmSource> inner, std::string path)
      : inner_(std::move(inner)), path_(std::move(path)) {}
  ~TempFileSource() override {
    // The inner source goes first, so nothing is still reading the file when it is removed.
    inner_.reset();
    std::remove(path_.c_str());
  }
  bool Read(uint64_t count, std::vector<int16_t>* stereo) override {
    return inner_->Read(count, stereo);
  }

 private:
  std::unique_ptr<PcmSource> inner_;
  std::string path_;
};

}  // namespace

bool SimulatedBackend::Open(uint32_t device, const std::string& path, const MediaInfo& info) {
  std::lock_guard<std::mutex> lock(mutex_);
  devices_[device].path = path;
  devices_[device].midi = info.kind == MediaKind::kMidi;
  return true;
}

// Does nothing for a device that is not playing, so callers need not check. The position stops at
// the range's end: a play of 1000 to 3000 ms begun at clock 500 and ended at 1200 stands at 1700,
// and one ended at 5000 stands at 3000.
void SimulatedBackend::EndPlay(Device& device, uint32_t now) {
  if (!device.playing) return;
  const uint32_t elapsed = now - device.start_ms;
  device.position_ms =
      static_cast<uint32_t>(std::min<uint64_t>(device.to_ms, uint64_t{device.from_ms} + elapsed));
  // Replaces the end Play had assumed. It can lie after the range ran out, if a stop comes before
  // the next Pump; MixdownTo limits the sound to the range as well.
  segments_[device.segment].end_ms = now;
  device.playing = false;
}

bool SimulatedBackend::Play(uint32_t id, uint32_t play, uint32_t from_ms, uint32_t to_ms,
                            NotifyWindow) {
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = devices_.find(id);
  if (it == devices_.end()) return false;
  Device& device = it->second;
  const uint32_t now = platform::base::TimeGetTime();
  // Must come before the fields below are overwritten, as EndPlay reads the old start, range and
  // segment index. The replaced play is not reported to the listener.
  EndPlay(device, now);
  device.playing = true;
  device.play = play;
  device.start_ms = now;
  device.from_ms = from_ms;
  device.to_ms = to_ms;
  device.position_ms = from_ms;
  // Taken before the push, so it is the new segment's index. Segments are only ever appended,
  // which keeps the index valid.
  device.segment = segments_.size();
  segments_.push_back({device.path, device.midi, now, from_ms, to_ms, now + (to_ms - from_ms)});
  return true;
}

void SimulatedBackend::Stop(uint32_t id) {
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = devices_.find(id);
  if (it != devices_.end()) EndPlay(it->second, platform::base::TimeGetTime());
}

void SimulatedBackend::Close(uint32_t id) {
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = devices_.find(id);
  if (it == devices_.end()) return;
  EndPlay(it->second, platform::base::TimeGetTime());
  // The segment holds its own copy of the path, so the timeline does not need the device any more.
  devices_.erase(it);
}

uint32_t SimulatedBackend::Position(uint32_t id) {
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = devices_.find(id);
  if (it == devices_.end()) return 0;
  const Device& device = it->second;
  if (!device.playing) return device.position_ms;
  const uint32_t elapsed = platform::base::TimeGetTime() - device.start_ms;
  return std::min<uint64_t>(device.to_ms, uint64_t{device.from_ms} + elapsed);
}

void SimulatedBackend::Beep(uint32_t hz, uint32_t ms) {
  std::function<void(uint32_t, uint32_t, uint32_t)> observer;
  const uint32_t now = platform::base::TimeGetTime();
  {
    std::lock_guard<std::mutex> lock(mutex_);
    tones_.push_back({now, hz, ms});
    // Copied so that it can be called after the lock is released; an observer that calls back into
    // the backend would otherwise block on mutex_.
    observer = beep_observer_;
  }
  if (observer) observer(now, hz, ms);
}

void SimulatedBackend::SetBeepObserver(std::function<void(uint32_t, uint32_t, uint32_t)> observer) {
  std::lock_guard<std::mutex> lock(mutex_);
  beep_observer_ = std::move(observer);
}

void SimulatedBackend::Pump() {
  std::vector<std::pair<uint32_t, uint32_t>> ended;  // device, play
  {
    std::lock_guard<std::mutex> lock(mutex_);
    const uint32_t now = platform::base::TimeGetTime();
    for (auto& [id, device] : devices_) {
      if (!device.playing) continue;
      const uint32_t duration = device.to_ms - device.from_ms;
      if (now - device.start_ms < duration) continue;
      // Ended at the moment the range ran out, not when Pump noticed: a 2000 ms play begun at 500
      // and pumped at 3100 ends at 2500. EndPlay also clears playing, so each end is reported
      // once.
      EndPlay(device, device.start_ms + duration);
      ended.emplace_back(id, device.play);
    }
  }
  // Reported outside the lock: the listener calls back into the backend. A play stopped
  // or replaced meanwhile is told by its number.
  for (const auto& [id, play] : ended)
    if (PlayEndListener* listener = listener_.load()) listener->OnPlayEnded(id, play, false);
}

std::unique_ptr<PcmSource> SimulatedBackend::OpenSegment(const Segment& s, uint32_t rate,
                                                         uint64_t first) {
  auto open = [&](const std::string& path, uint64_t at) -> std::unique_ptr<PcmSource> {
    if (decoder_) return std::make_unique<DecoderSource>(decoder_, path, rate, at);
    return OpenPcmSource(path, rate, at);
  };
  if (!s.midi) return open(s.path, first);
  // A MIDI play is heard as the range cut from the file at one tempo, as GStreamer plays
  // it: the cut starts at the range's start.
  std::vector<uint8_t> bytes, cut;
  if (!ReadMidiFile(s.path, &bytes) || !CutMidiRange(bytes, s.from_ms, s.to_ms, &cut))
    return nullptr;
  const std::string path = platform::base::CreateTempFile("mid");
  std::FILE* file = path.empty() ? nullptr : std::fopen(path.c_str(), "wb");
  bool ok = file && std::fwrite(cut.data(), 1, cut.size(), file) == cut.size();
  // Closing flushes what is still buffered, so a failed close counts as a failed write. The file
  // must be complete before it is opened for reading.
  if (file) ok = std::fclose(file) == 0 && ok;
  // Opened at 0 rather than at first, because the cut already begins at from_ms; skipping again
  // would lose the start of the range.
  std::unique_ptr<PcmSource> inner = ok ? open(path, 0) : nullptr;
  if (!inner) {
    // No TempFileSource owns the file yet, so it is removed here.
    if (!path.empty()) std::remove(path.c_str());
    return nullptr;
  }
  return std::make_unique<TempFileSource>(std::move(inner), path);
}

std::vector<int16_t> SimulatedBackend::Mixdown(uint32_t rate, uint32_t until_ms) {
  std::vector<int16_t> out;
  MixdownTo(rate, until_ms, [&](const int16_t* stereo, size_t frames) {
    out.insert(out.end(), stereo, stereo + frames * 2);
    return true;
  });
  return out;
}

bool SimulatedBackend::MixdownTo(uint32_t rate, uint32_t until_ms,
                                 const std::function<bool(const int16_t*, size_t)>& write) {
  rate = std::clamp<uint32_t>(rate, 8000, 96000);
  std::vector<Segment> segments;
  std::vector<Tone> tones;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    const uint32_t now = platform::base::TimeGetTime();
    segments = segments_;
    tones = tones_;
    // Plays still running are heard up to now.
    for (auto& [id, device] : devices_)
      if (device.playing) segments[device.segment].end_ms = std::min(segments[device.segment].end_ms, now);
  }
  const uint64_t frames = uint64_t{until_ms} * rate / 1000;
  auto frame_of = [rate](uint64_t ms) { return ms * rate / 1000; };
  // Each play's heard span: where it starts in the mix, how many frames, and where in its
  // file; its decoder while it sounds.
  struct Heard {
    // Points into the local copy of the segments, which is not changed once this list is being
    // filled.
    const Segment* segment;
    uint64_t begin, count, source;
    std::unique_ptr<PcmSource> decoder;
    uint64_t done = 0;  // frames read so far
  };
  std::vector<Heard> heard;
  for (const Segment& s : segments) {
    const uint64_t begin = frame_of(s.start_ms);
    if (begin >= frames) continue;
    const uint64_t length = frame_of(uint64_t{s.end_ms - s.start_ms});
    const uint64_t source = frame_of(s.from_ms);
    const uint64_t source_end = frame_of(s.to_ms);
    if (source >= source_end) continue;
    // The shortest of the time played, the room left in the mix and the range in the file. At 8000
    // Hz, a play of 1000 to 3000 ms heard from clock 500 to 1200 in a 1000 ms mix gives min(5600,
    // 4000, 16000) = 4000 frames.
    const uint64_t count = std::min({length, frames - begin, source_end - source});
    if (count > 0) heard.push_back({&s, begin, count, source, nullptr});
  }
  // A file that failed once is not decoded again for its other spans: a failure may have
  // cost the decoder's whole idle limit.
  std::set<std::string> failed;
  const uint64_t block = frame_of(kMixBlockMs);
  // Wider than the samples, so that overlapping sounds add up in full and are limited once, after
  // the last is in.
  std::vector<int32_t> sum;
  std::vector<int16_t> out, pcm;
  for (uint64_t at = 0; at < frames; at += block) {
    const uint64_t n = std::min(block, frames - at);
    sum.assign(n * 2, 0);
    for (Heard& h : heard) {
      if (h.begin >= at + n || h.begin + h.count <= at || failed.count(h.segment->path)) continue;
      if (!h.decoder && h.done == 0) h.decoder = OpenSegment(*h.segment, rate, h.source);
      // Counted from the play's start, like done. With 32000-frame blocks, a play beginning at
      // 4000 with 40000 frames reads 28000 in the first block and, if the mix is long enough,
      // 12000 in the second, where first comes to 0.
      const uint64_t until = std::min(h.begin + h.count, at + n) - h.begin;
      pcm.clear();
      if (!h.decoder || !h.decoder->Read(until - h.done, &pcm)) {
        failed.insert(h.segment->path);
        platform::base::Log(platform::base::LogLevel::kWarning,
                            "mixdown: cannot decode \"" + h.segment->path + "\"");
        h.decoder.reset();
        continue;
      }
      const uint64_t first = h.begin + h.done - at;  // in this block
      // Where the file ends early, the rest of the span stays silent.
      const uint64_t got = std::min<uint64_t>(until - h.done, pcm.size() / 2);
      for (uint64_t f = 0; f < got; ++f) {
        sum[(first + f) * 2] += pcm[f * 2];
        sum[(first + f) * 2 + 1] += pcm[f * 2 + 1];
      }
      // Set to until even after a short read, to keep the play in step with the mix.
      h.done = until;
      // Frees the decoder as soon as its play is over, and with it a MIDI play's temporary file.
      if (h.done >= h.count) h.decoder.reset();
    }
    for (const Tone& t : tones) {
      const uint64_t begin = frame_of(t.start_ms);
      const uint64_t length = frame_of(t.ms);
      for (uint64_t f = std::max(begin, at); f < begin + length && f < at + n; ++f) {
        // Measured from the tone's own start, not the block's, so the wave runs on unbroken across
        // block borders.
        const double phase = 2.0 * std::numbers::pi * t.hz * static_cast<double>(f - begin) / rate;
        // A quarter of full scale: four tones peaking together reach 32768, which the clamp below
        // brings to 32767.
        const int32_t v = static_cast<int32_t>(std::lround(8192.0 * std::sin(phase)));
        sum[(f - at) * 2] += v;
        sum[(f - at) * 2 + 1] += v;
      }
    }
    out.resize(sum.size());
    for (size_t i = 0; i < sum.size(); ++i)
      out[i] = static_cast<int16_t>(std::clamp<int32_t>(sum[i], -32768, 32767));
    // The buffer is reused for the next block, so write must use or copy the samples before it
    // returns. Its size is passed in frames, half the number of samples.
    if (!write(out.data(), n)) return false;
  }
  return true;
}

}  // namespace platform::media
