// Writes the seed corpus of media_headers_fuzzer: a WAVE header with data, and MIDI files
// with a tempo map, running status and an SMPTE division, each behind its selector byte.
#include <cstdio>
#include <string>
#include <vector>

#include "platform/media/media_test_files.h"
#include "platform/media/wave_writer.h"

namespace {
void Write(const std::string& dir, const char* name, uint8_t selector, const std::vector<uint8_t>& body) {
  std::FILE* f = std::fopen((dir + "/" + name).c_str(), "wb");
  if (!f) return;
  std::fputc(selector, f);
  std::fwrite(body.data(), 1, body.size(), f);
  std::fclose(f);
}
}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return 1;
  using namespace platform::media;
  using testing::MidiTrack;
  std::vector<uint8_t> wave = WaveHeader({2, 22050, 16}, 64);
  wave.resize(wave.size() + 64, 7);
  Write(argv[1], "wave", 0, wave);
  Write(argv[1], "midi-tempo", 1,
        testing::MidiFile(1, 480, {MidiTrack().Tempo(0, 400000).Tempo(960, 250000).End(),
                                   MidiTrack().Note(0, 60, 480).Note(10, 64, 960).End()}));
  Write(argv[1], "rmid", 1,
        testing::Rmid(testing::MidiFile(0, 96, {MidiTrack().Tempo(0, 0).Note(0, 60, 96).End(1u << 27)})));
  Write(argv[1], "midi-smpte", 1, testing::MidiFile(0, 0xE728, {MidiTrack().Note(0, 60, 3000).End()}));
  return 0;
}
