// Stored sound files through the media layer: the input after its first byte is the file
// a "7499" payload stores; the sound layer copies it to its temporary file under a load's
// budget, and the media control opens it (as wave audio or, for odd first bytes, as a
// MIDI sequence), plays a moment of it and mixes that moment down through the real
// decoder. Only the formats the player plays may reach the decoder, and only the played
// moment is decoded.
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "platform/base/clock.h"
#include "platform/media/media_control.h"
#include "platform/media/simulated_backend.h"
#include "player/format/decode_budget.h"
#include "player/sound/sound_test_engine.h"
#include "testing/common/sound_payload_writer.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  namespace media = platform::media;
  plenar::testing::SoundTestEngine engine;
  platform::base::DecodeBudget budget;
  const std::vector<uint8_t> body = plenar::tools::SoundEntryBody(
      {.tag = plenar::MakeTag("7499"), .name = "stored",
       .body = std::vector<uint8_t>(data + 1, data + size)});
  plenar::CSoundObject* sound = engine.ReadSound(body, nullptr, &budget);
  if (!sound->GetPath()) return 0;
  if (sound->GetFileSize() != size - 1) std::abort();

  platform::base::ManualClock clock(0);
  uint64_t frames_asked = 0;
  auto backend = std::make_unique<media::SimulatedBackend>(
      [&](const std::string& path, uint32_t rate, uint64_t first, uint64_t count,
          std::vector<int16_t>* stereo) {
        frames_asked += count;
        return media::DecodeFileToStereo(path, rate, first, count, stereo);
      });
  media::SimulatedBackend* simulated = backend.get();
  media::MediaControl control(std::move(backend));
  const std::string type = (data[0] & 1) ? "sequencer" : "waveaudio";
  char ret[512];
  if (control.SendString("open \"" + std::string(sound->GetPath()) + "\" type " + type +
                             " alias s",
                         ret, sizeof ret, 0) != 0)
    return 0;
  control.SendString("play s", ret, sizeof ret, 0);
  clock.Set(300);
  control.Pump();
  const std::vector<int16_t> mix = simulated->Mixdown(8000, 300);
  // 300 ms at 8 kHz, whatever length the file claims.
  if (mix.size() != 2400u * 2 || frames_asked > 2400) std::abort();
  control.SendString("close s", ret, sizeof ret, 0);
  return 0;
}
