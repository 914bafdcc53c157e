// Playback of one sound file through the media control's command strings: the file is
// opened under an alias, its length and (for wave files) its format are asked for, a range
// of milliseconds plays with a notice to the manager's window, and the device is stopped
// and closed. A sound owns at most one player.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/media/media_control.h"

namespace plenar {

class CSoundObject;

class CSoundPlayer {
 public:
  virtual ~CSoundPlayer() = default;
  virtual bool IsOpen() const { return is_open_; }
  virtual uint32_t GetLength() const = 0;
  virtual int16_t GetChannels() const = 0;
  virtual int16_t GetBitsPerSample() const = 0;
  virtual uint32_t GetSampleRate() const = 0;
  virtual uint32_t GetPosition() const = 0;
  virtual bool Play(uint32_t from_ms, uint32_t to_ms) = 0;
  virtual void UpdatePosition() {}
  virtual void Stop() = 0;
  // Plays accepted so far; a notice belongs to the current play when its serial equals it.
  virtual uint32_t GetPlaySerial() const = 0;

 protected:
  bool is_open_ = false;
};

class CMciSoundPlayer : public CSoundPlayer {
 public:
  // Opens path as kind (1 wave, 2 MIDI, else by extension) under `alias`, writes the
  // device id into the sound and reads the length and format. A failed open leaves the
  // player not open, with id, length and format 0.
  CMciSoundPlayer(CSoundObject* sound, const std::string& path, uint8_t kind, std::string alias,
                  platform::media::NotifyWindow notify_window);
  // Stops and closes the device.
  ~CMciSoundPlayer() override;

  uint32_t GetLength() const override { return length_; }
  int16_t GetChannels() const override { return channels_; }
  int16_t GetBitsPerSample() const override { return bits_per_sample_; }
  uint32_t GetSampleRate() const override { return samples_per_second_; }
  uint32_t GetPosition() const override { return position_; }
  bool Play(uint32_t from_ms, uint32_t to_ms) override;
  void UpdatePosition() override;
  void Stop() override;
  uint32_t GetPlaySerial() const override { return play_serial_; }
  const std::string& alias() const { return alias_; }

 private:
  // Sends a command; 0 or the error. `ret` receives the return text.
  uint32_t Send(const std::string& command, std::string* ret = nullptr,
                platform::media::NotifyWindow window = 0);

  CSoundObject* sound_;
  std::string alias_;
  int16_t channels_ = 0;
  int16_t bits_per_sample_ = 0;
  uint32_t samples_per_second_ = 0;
  uint32_t length_ = 0;
  uint32_t position_ = 0;
  uint32_t play_serial_ = 0;
  platform::media::NotifyWindow notify_window_ = 0;
};

}  // namespace plenar
