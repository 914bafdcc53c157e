// Readers of the headers that the media control needs to answer "status" commands without
// decoding: RIFF WAVE (the format record and the data size) and standard MIDI files (the
// tempo map and the last event). Both treat the bytes as hostile: every size and count is
// bounded by what remains, and a reader never reads past the given span.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

namespace platform::media {

enum class MediaKind : uint8_t { kNone = 0, kWave = 1, kMidi = 2 };

// What "status" reports of an open file. A MIDI file has no sample format (all 0).
struct MediaInfo {
  MediaKind kind = MediaKind::kNone;
  uint32_t length_ms = 0;
  int16_t channels = 0;
  int16_t bits_per_sample = 0;
  uint32_t samples_per_second = 0;
  uint32_t average_bytes_per_second = 0;
  uint64_t data_bytes = 0;  // WAVE only: the "data" chunk's bytes present in the file
  uint16_t format_tag = 0;  // WAVE only
  uint16_t block_align = 0;  // WAVE only: bytes per frame (PCM, A-law, mu-law) or per block
};

// The WAVE format tags the player plays: PCM, the two ADPCM kinds, A-law and mu-law.
// Stored sound files with any other tag are refused before a decoder sees their bytes.
inline constexpr uint16_t kWaveTagPcm = 0x0001;
inline constexpr uint16_t kWaveTagMsAdpcm = 0x0002;
inline constexpr uint16_t kWaveTagALaw = 0x0006;
inline constexpr uint16_t kWaveTagMuLaw = 0x0007;
inline constexpr uint16_t kWaveTagImaAdpcm = 0x0011;
bool IsPlayableWaveTag(uint16_t tag);

// Bounds on a WAVE format record: rates and block sizes far outside these are no sound
// anyone recorded, only ways to make the resampler or a decoder do unbounded work.
inline constexpr uint32_t kMinWaveRate = 1000;
inline constexpr uint32_t kMaxWaveRate = 384000;
inline constexpr int16_t kMaxWaveChannels = 8;
// GStreamer's ADPCM path stalls, neither decoding nor ending, on blocks above 4096 bytes.
inline constexpr uint16_t kMaxAdpcmBlock = 4096;

// A RIFF WAVE file: one "fmt " record (at least 16 bytes) with a playable tag before a
// "data" chunk. Length = data bytes x 1000 / average bytes per second, the data cut to
// what the file holds. False when the bytes are no such file, the tag is another, the
// average rate is 0, or the record makes no sense for its tag: 1 to 8 channels, a rate
// from 1 kHz to 384 kHz, PCM of 8, 16, 24 or 32 bits with a block of one frame, A-law and
// mu-law of 8 bits with a block of one frame, ADPCM of 4 bits with a block larger than
// its per-channel headers and at most 4096 bytes.
bool ReadWaveInfo(std::span<const uint8_t> bytes, MediaInfo* info);

// The most frames a decoder can make of the file's data: whole frames for PCM and the
// laws, every block (the last one counted whole) at its samples per block for ADPCM.
uint64_t WaveFrameLimit(const MediaInfo& info);

// Bounds on what a MIDI file may hold: far above what real songs use, low enough that the
// parser behind playback, which walks every track at every tick, stays cheap.
inline constexpr uint32_t kMaxMidiTracks = 1024;
inline constexpr uint32_t kMaxMidiEvents = 1u << 20;

// A standard MIDI file of format 0 or 1 with metrical timing (format 2 and SMPTE timing are
// refused: the synthesiser behind playback plays neither), alone or as the "data" chunk of a
// RIFF RMID file. Length = the time of the latest event of any track through the tempo map
// (500000 us per quarter until the first tempo event; a tempo of 0 reads as that default, as
// the parser behind playback reads it). The whole file is walked, since that parser trusts
// it: every chunk within the file, exactly the counted tracks, every event complete with
// data bytes below 128, every track closed by its end marker and nothing after it. False
// when anything is malformed; `why`, when given, then says what.
bool ReadMidiInfo(std::span<const uint8_t> bytes, MediaInfo* info, std::string* why = nullptr);

// The standard MIDI file in `bytes`: the bytes themselves, or the "data" chunk of a RIFF
// RMID file (empty when that has none).
std::span<const uint8_t> MidiFileBytes(std::span<const uint8_t> bytes);

inline constexpr uint32_t kDefaultMidiTempo = 500000;  // us per quarter
inline constexpr uint16_t kCutMidiDivision = 2000;     // ticks per quarter: 4 a millisecond

// Called for each channel message (status with its running status resolved, then its data
// bytes) and system exclusive message (status, then the bytes after the length) of a track.
using MidiEventVisitor =
    std::function<void(uint64_t tick, uint8_t status, const uint8_t* data, uint32_t n)>;

// What plays of a MIDI file from from_ms to to_ms, as a format 0 file at one tempo (the
// default, no tempo event): each event at its time through the file's tempo map, less
// from_ms. Programs, controllers, bends and system exclusive messages before the range come
// at its start; notes before it are left out; notes still sounding at to_ms end there, and
// so does the track, so the file lasts exactly to_ms - from_ms. The parser behind playback
// times events after a tempo change wrongly and renders everything before a seek: this file
// leaves it neither. False when the file is refused (`why` says why).
bool CutMidiRange(std::span<const uint8_t> bytes, uint32_t from_ms, uint32_t to_ms,
                  std::vector<uint8_t>* out, std::string* why = nullptr);

// Reads the file and picks the reader: `kind` kWave or kMidi forces one, kNone chooses by
// the file's first bytes. A WAVE file's chunk headers and format record are read, never its
// samples; a MIDI file is read whole. `bytes_read`, when given, counts what was read. False
// when the file cannot be read or is not of the kind.
bool ReadMediaInfo(const std::string& path, MediaKind kind, MediaInfo* info,
                   uint64_t* bytes_read = nullptr);

// A whole file's bytes; false when it cannot be opened.
bool ReadMidiFile(const std::string& path, std::vector<uint8_t>* bytes);

}  // namespace platform::media
