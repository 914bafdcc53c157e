// Small media files for the tests of this folder: WAVE files of a given length and
// standard MIDI files built event by event.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "platform/base/temp_file.h"
#include "platform/media/media_control.h"
#include "platform/media/simulated_backend.h"
#include "platform/media/wave_writer.h"

namespace platform::media::testing {

// A WAVE file of `ms` milliseconds of a 440 Hz square wave; its path.
inline std::string MakeWaveFile(uint32_t ms, uint16_t channels = 1, uint32_t rate = 8000) {
  const std::string path = platform::base::CreateTempFile("med");
  WaveWriter writer;
  writer.Open(path + ".wav", {channels, rate, 16});
  const uint64_t frames = uint64_t{ms} * rate / 1000;
  std::vector<int16_t> samples(frames * channels);
  for (uint64_t f = 0; f < frames; ++f)
    for (uint16_t c = 0; c < channels; ++c)
      samples[f * channels + c] = ((f * 440 * 2 / rate) & 1) ? 4000 : -4000;
  writer.Write(samples.data(), samples.size() * 2);
  writer.Close();
  return path + ".wav";
}

// A WAVE header whose format record is set field by field, with `data_bytes` of data
// following it.
inline std::vector<uint8_t> WaveRecord(uint16_t tag, uint16_t channels, uint32_t rate, uint16_t align,
                                uint16_t bits, uint32_t data_bytes = 0) {
  std::vector<uint8_t> bytes = WaveHeader({1, 8000, 16}, data_bytes);
  auto put = [&](size_t at, uint32_t value, int n) {
    for (int i = 0; i < n; ++i) bytes[at + i] = static_cast<uint8_t>(value >> (8 * i));
  };
  put(20, tag, 2);
  put(22, channels, 2);
  put(24, rate, 4);
  put(28, rate * align, 4);
  put(32, align, 2);
  put(34, bits, 2);
  bytes.resize(bytes.size() + data_bytes);
  return bytes;
}

inline void PutVlq(std::vector<uint8_t>* out, uint32_t v) {
  uint8_t bytes[4];
  int n = 0;
  do {
    bytes[n++] = v & 0x7F;
    v >>= 7;
  } while (v && n < 4);
  for (int i = n - 1; i >= 0; --i) out->push_back(bytes[i] | (i ? 0x80 : 0));
}

// One track: the events' bytes, deltas included; End() adds the end-of-track marker.
struct MidiTrack {
  std::vector<uint8_t> bytes;
  MidiTrack& Tempo(uint32_t delta, uint32_t us_per_quarter) {
    PutVlq(&bytes, delta);
    bytes.insert(bytes.end(), {0xFF, 0x51, 0x03, static_cast<uint8_t>(us_per_quarter >> 16),
                               static_cast<uint8_t>(us_per_quarter >> 8),
                               static_cast<uint8_t>(us_per_quarter)});
    return *this;
  }
  MidiTrack& Note(uint32_t delta, uint8_t key, uint32_t ticks) {
    PutVlq(&bytes, delta);
    bytes.insert(bytes.end(), {0x90, key, 100});
    PutVlq(&bytes, ticks);
    bytes.insert(bytes.end(), {0x80, key, 0});
    return *this;
  }
  MidiTrack& End(uint32_t delta = 0) {
    PutVlq(&bytes, delta);
    bytes.insert(bytes.end(), {0xFF, 0x2F, 0x00});
    return *this;
  }
};

inline std::vector<uint8_t> MidiFile(uint16_t format, uint16_t division,
                                     const std::vector<MidiTrack>& tracks) {
  std::vector<uint8_t> out = {'M', 'T', 'h', 'd', 0, 0, 0, 6};
  auto put16 = [&](uint32_t v) {
    out.push_back(static_cast<uint8_t>(v >> 8));
    out.push_back(static_cast<uint8_t>(v));
  };
  put16(format);
  put16(tracks.size());
  put16(division);
  for (const MidiTrack& t : tracks) {
    out.insert(out.end(), {'M', 'T', 'r', 'k'});
    const uint32_t n = static_cast<uint32_t>(t.bytes.size());
    put16(n >> 16);
    put16(n & 0xFFFF);
    out.insert(out.end(), t.bytes.begin(), t.bytes.end());
  }
  return out;
}

// A RIFF RMID file holding `midi` in its "data" chunk, with a chunk before it and one after
// (of odd size, padded).
inline std::vector<uint8_t> Rmid(const std::vector<uint8_t>& midi) {
  std::vector<uint8_t> out = {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'R', 'M', 'I', 'D'};
  auto chunk = [&](const char* tag, const std::vector<uint8_t>& body) {
    out.insert(out.end(), tag, tag + 4);
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(body.size() >> (8 * i)));
    out.insert(out.end(), body.begin(), body.end());
    if (body.size() & 1) out.push_back(0);
  };
  chunk("DISP", {1, 0, 0, 0, 'x'});
  chunk("data", midi);
  chunk("LIST", {'I', 'N', 'F', 'O', 'a'});
  const uint32_t size = static_cast<uint32_t>(out.size() - 8);
  for (int i = 0; i < 4; ++i) out[4 + i] = static_cast<uint8_t>(size >> (8 * i));
  return out;
}

// A note-on cut short after the track's end marker, as the file's last bytes: GStreamer's
// MIDI parser reads on after the marker and copies the note's two data bytes from past the
// end of its buffer.
inline const std::vector<uint8_t> kMidiNoteAfterTheEnd =
    MidiFile(0, 96, {MidiTrack{{0x0A, 0xFF, 0x2F, 0x00, 0x00, 0x90}}});

// A note by running status as the file's last bytes, with no end marker: the same parser
// copies one byte more than a running-status message holds.
inline const std::vector<uint8_t> kMidiRunningStatusAtTheEnd =
    MidiFile(0, 96, {MidiTrack{{0x00, 0x90, 0x3C, 0x64, 0x0A, 0x3C, 0x00}}});

inline std::string WriteTempFile(const std::vector<uint8_t>& bytes, const char* extension) {
  const std::string path = platform::base::CreateTempFile("med") + extension;
  std::FILE* f = std::fopen(path.c_str(), "wb");
  std::fwrite(bytes.data(), 1, bytes.size(), f);
  std::fclose(f);
  return path;
}

// Makes a simulated media control the process's (its mixdown hears every file as silence
// and starts no decoder) and returns it; SetProcessMediaControl(nullptr) removes it.
inline MediaControl* InstallSimulatedMediaControl() {
  auto control = std::make_unique<MediaControl>(std::make_unique<SimulatedBackend>(
      [](const std::string&, uint32_t, uint64_t, uint64_t, std::vector<int16_t>*) { return true; }));
  MediaControl* installed = control.get();
  SetProcessMediaControl(std::move(control));
  return installed;
}

}  // namespace platform::media::testing
