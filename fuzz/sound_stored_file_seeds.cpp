// Writes the seed corpus of sound_stored_file_fuzzer: a selector byte (even: wave audio,
// odd: MIDI sequence) and a stored file: WAVE files of each playable tag and of others,
// one with two format records, one claiming hours of data, headers that once made a
// decode slow, and MIDI files.
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/media/media_test_files.h"
#include "platform/media/wave_writer.h"

namespace {

void Write(const std::string& path, uint8_t selector, const std::vector<uint8_t>& file) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return;
  std::fputc(selector, f);
  std::fwrite(file.data(), 1, file.size(), f);
  std::fclose(f);
}

std::vector<uint8_t> Wave(uint16_t tag, uint32_t claimed, uint32_t present) {
  std::vector<uint8_t> bytes = platform::media::WaveHeader({1, 8000, 16}, claimed);
  bytes[20] = static_cast<uint8_t>(tag);
  bytes[21] = static_cast<uint8_t>(tag >> 8);
  for (uint32_t i = 0; i < present; ++i) bytes.push_back(static_cast<uint8_t>(i * 37));
  return bytes;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return 1;
  const std::string dir = argv[1];
  for (uint16_t tag : {0x0001, 0x0002, 0x0006, 0x0007, 0x0011, 0x0003, 0x0055, 0xFFFE})
    Write(dir + "/wave-" + std::to_string(tag), 0, Wave(tag, 4000, 4000));
  Write(dir + "/wave-hours", 0, Wave(0x0001, 0xFFFFFF00u, 6000));
  std::vector<uint8_t> twice = Wave(0x0001, 800, 0);
  twice.resize(36);
  const std::vector<uint8_t> mp3 = Wave(0x0055, 800, 800);
  twice.insert(twice.end(), mp3.begin() + 12, mp3.end());
  Write(dir + "/wave-two-formats", 0, twice);
  // Headers that once made a decode slow: a rate of a few hertz (thousands of frames per
  // byte), ADPCM of 16 bits, a stereo ADPCM block of 6144 bytes (a stalled decoder), and a
  // data chunk claiming nothing before its bytes.
  using platform::media::testing::WaveRecord;
  Write(dir + "/wave-rate-3", 0, WaveRecord(1, 1, 3, 1, 8, 6000));
  Write(dir + "/wave-adpcm-16-bits", 0, WaveRecord(0x11, 1, 8000, 2, 16, 4000));
  Write(dir + "/wave-adpcm-big-block", 0, WaveRecord(0x11, 2, 1000, 6144, 4, 6144 * 2));
  Write(dir + "/wave-adpcm-largest-block", 0, WaveRecord(0x11, 2, 1000, 4096, 4, 4096 * 2));
  std::vector<uint8_t> no_data = WaveRecord(1, 1, 8000, 2, 16, 6000);
  no_data[40] = no_data[41] = 0;
  Write(dir + "/wave-data-claiming-nothing", 0, no_data);
  using platform::media::testing::MidiFile;
  using platform::media::testing::MidiTrack;
  Write(dir + "/midi", 1, MidiFile(0, 96, {MidiTrack().Tempo(0, 400000).Note(0, 60, 48).Note(0, 64, 48).End()}));
  // Running status, system exclusive and meta events, over two tracks.
  MidiTrack rich{{0x00, 0xF0, 0x03, 0x7E, 0x09, 0xF7, 0x00, 0xFF, 0x03,
                  0x01, 'a',  0x00, 0xC0, 0x05, 0x00, 0x90, 60,   100,
                  0x10, 64,   100,  0x20, 60,   0,    0x00, 64,   0}};
  Write(dir + "/midi-rich", 1, MidiFile(1, 96, {MidiTrack().Tempo(0, 300000).End(), rich.End(8)}));
  // Each once made GStreamer's MIDI parser copy from past the end of its buffer.
  Write(dir + "/midi-note-after-the-end", 1, platform::media::testing::kMidiNoteAfterTheEnd);
  Write(dir + "/midi-running-status-at-the-end", 1,
        platform::media::testing::kMidiRunningStatusAtTheEnd);
  Write(dir + "/midi-long", 1, MidiFile(1, 96, {MidiTrack().Note(0x0FFFFFFF, 60, 0x0FFFFFFF).End()}));
  return 0;
}
