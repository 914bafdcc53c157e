/*
 * Drives one media device through text commands, with the alias naming the device in every command
 * after the open. The constructor opens the file and caches its length and format, Play and Stop
 * act on the open device, and the destructor closes it. Numbers come back as text and are parsed
 * by Scan.
 */
#include "player/sound/sound_player.h"

#include <charconv>

#include "player/sound/sound_object.h"

namespace plenar {
namespace {

// Parses a leading number and leaves *out untouched on failure, so callers keep their earlier
// value. Empty text, a leading space or a value too large for T all fail.
template <typename T>
bool Scan(const std::string& text, T* out) {
  T value{};
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end == text.data()) return false;
  *out = value;
  return true;
}

}  // namespace

CMciSoundPlayer::CMciSoundPlayer(CSoundObject* sound, const std::string& path, uint8_t kind,
                                 std::string alias, platform::media::NotifyWindow notify_window)
    : sound_(sound), alias_(std::move(alias)), notify_window_(notify_window) {
  const char* type = kind == 1 ? " type waveaudio" : kind == 2 ? " type sequencer" : "";
  std::string ret;
  // The quotes keep a path with spaces in one piece.
  if (Send("open \"" + path + "\"" + type + " alias " + alias_, &ret) != 0) return;
  uint32_t device = 0;
  Scan(ret, &device);
  sound_->SetDeviceId(device);
  is_open_ = true;
  // Must come before the length query, since the device reports lengths and positions in its
  // current time format.
  Send("set " + alias_ + " time format milliseconds");
  if (Send("status " + alias_ + " length", &ret) == 0) Scan(ret, &length_);
  if (kind == 1) {
    if (Send("status " + alias_ + " bitspersample", &ret) == 0) Scan(ret, &bits_per_sample_);
    if (Send("status " + alias_ + " samplespersec", &ret) == 0) Scan(ret, &samples_per_second_);
    if (Send("status " + alias_ + " channels", &ret) == 0) Scan(ret, &channels_);
  }
}

CMciSoundPlayer::~CMciSoundPlayer() {
  if (!is_open_) return;
  Stop();
  Send("close " + alias_);
}

uint32_t CMciSoundPlayer::Send(const std::string& command, std::string* ret,
                               platform::media::NotifyWindow window) {
  char text[512] = "";
  const uint32_t result = platform::media::MciSendString(command, text, sizeof text, window);
  // Overwritten on errors too, so callers check the result before parsing it.
  if (ret) *ret = text;
  return result;
}

bool CMciSoundPlayer::Play(uint32_t from_ms, uint32_t to_ms) {
  if (!is_open_) return false;
  // Only this command passes the window, which receives the notice when the play ends. The serial
  // rises only for accepted plays.
  if (Send("play " + alias_ + " from " + std::to_string(from_ms) + " to " + std::to_string(to_ms) +
               " notify",
           nullptr, notify_window_) != 0)
    return false;
  ++play_serial_;
  return true;
}

// Refreshes the cached position that GetPosition returns; a failed query keeps the last one.
void CMciSoundPlayer::UpdatePosition() {
  std::string ret;
  if (is_open_ && Send("status " + alias_ + " position", &ret) == 0) Scan(ret, &position_);
}

void CMciSoundPlayer::Stop() {
  if (is_open_) Send("stop " + alias_);
}

}  // namespace plenar
