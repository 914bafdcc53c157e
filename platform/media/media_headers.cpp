#include "platform/media/media_headers.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <vector>

#include "platform/base/log.h"

namespace platform::media {
namespace {

uint32_t Le32(const uint8_t* p) {
  return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}
uint16_t Le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
uint32_t Be32(const uint8_t* p) {
  return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | uint32_t{p[3]};
}
uint16_t Be16(const uint8_t* p) { return static_cast<uint16_t>(p[0] << 8 | p[1]); }

bool Tag(const uint8_t* p, const char* tag) { return std::memcmp(p, tag, 4) == 0; }

// A cursor over one MIDI track's bytes.
struct TrackReader {
  const uint8_t* data;
  size_t size;
  size_t pos = 0;

  bool Byte(uint8_t* out) {
    if (pos >= size) return false;
    *out = data[pos++];
    return true;
  }
  // A variable-length quantity of at most four bytes (28 bits).
  bool Vlq(uint32_t* out) {
    uint32_t value = 0;
    for (int i = 0; i < 4; ++i) {
      uint8_t b;
      if (!Byte(&b)) return false;
      value = value << 7 | (b & 0x7F);
      if (!(b & 0x80)) {
        *out = value;
        return true;
      }
    }
    return false;
  }
  bool Skip(uint32_t n) {
    if (n > size - pos) return false;
    pos += n;
    return true;
  }
};

// Walks one track event by event up to its end marker, which must close it: its last tick
// and its tempo events (tick -> us per quarter). The parser behind playback trusts what it
// reads (lengths, the tempo's three bytes, data after the end marker, a byte after a
// running-status message), so anything it could not walk safely is refused here. Returns
// null, or why the track was refused.
const char* WalkTrack(TrackReader track, uint64_t* last_tick,
                      std::multimap<uint64_t, uint32_t>* tempos, uint32_t* events) {
  uint64_t tick = 0;
  uint8_t running = 0;
  while (track.pos < track.size) {
    if (++*events > kMaxMidiEvents) return "too many events";
    uint32_t delta;
    if (!track.Vlq(&delta)) return "delta time cut short or longer than four bytes";
    tick += delta;
    uint8_t status;
    if (!track.Byte(&status)) return "delta time without an event";
    if (status == 0xFF) {
      uint8_t type;
      uint32_t length;
      if (!track.Byte(&type) || !track.Vlq(&length)) return "meta event cut short";
      if (type & 0x80) return "meta event type above 127";
      if (length > track.size - track.pos) return "meta event longer than its track";
      if (type == 0x51) {
        if (length != 3) return "tempo event not of three bytes";
        const uint8_t* p = track.data + track.pos;
        tempos->emplace(tick, uint32_t{p[0]} << 16 | uint32_t{p[1]} << 8 | p[2]);
      }
      track.pos += length;
      *last_tick = std::max(*last_tick, tick);
      if (type == 0x2F) {
        if (length != 0) return "end of track with data";
        // The parser behind playback goes on reading after the marker.
        if (track.pos != track.size) return "bytes after the end of track";
        return nullptr;
      }
      continue;  // a meta event keeps the running status
    }
    if (status == 0xF0 || status == 0xF7) {
      uint32_t length;
      if (!track.Vlq(&length)) return "system exclusive length cut short";
      if (!track.Skip(length)) return "system exclusive event longer than its track";
      running = 0;  // no data byte may follow without a new status
    } else {
      uint32_t have = 0;  // data bytes already read
      if (status & 0x80) {
        if (status >= 0xF0) return "system common or real-time status in a file";
        running = status;
      } else {
        // Running status: this byte is the first data byte.
        if (running == 0) return "data byte without a status";
        have = 1;
      }
      const uint8_t high = running & 0xF0;
      const uint32_t needed = (high == 0xC0 || high == 0xD0) ? 1 : 2;
      for (uint32_t i = have; i < needed; ++i) {
        uint8_t data;
        if (!track.Byte(&data)) return "channel message cut short";
        if (data & 0x80) return "data byte above 127";
      }
    }
    *last_tick = std::max(*last_tick, tick);
  }
  // The parser behind playback copies one byte more than a running-status message holds:
  // the end marker keeps that byte inside the file.
  return "track without its end marker";
}

}  // namespace

bool IsPlayableWaveTag(uint16_t tag) {
  switch (tag) {
    case kWaveTagPcm:
    case kWaveTagMsAdpcm:
    case kWaveTagALaw:
    case kWaveTagMuLaw:
    case kWaveTagImaAdpcm:
      return true;
    default:
      return false;
  }
}

namespace {

// Bytes of the per-channel header that opens every ADPCM block, and samples it carries.
uint32_t AdpcmHeaderBytes(uint16_t tag) { return tag == kWaveTagMsAdpcm ? 7 : 4; }
uint32_t AdpcmHeaderSamples(uint16_t tag) { return tag == kWaveTagMsAdpcm ? 2 : 1; }

bool SaneWaveFormat(uint16_t tag, int16_t channels, uint32_t rate, uint16_t align, int16_t bits) {
  if (channels <= 0 || channels > kMaxWaveChannels) return false;
  if (rate < kMinWaveRate || rate > kMaxWaveRate) return false;
  const uint32_t n = static_cast<uint32_t>(channels);
  switch (tag) {
    case kWaveTagPcm:
      if (bits != 8 && bits != 16 && bits != 24 && bits != 32) return false;
      return align == n * static_cast<uint32_t>(bits) / 8;
    case kWaveTagALaw:
    case kWaveTagMuLaw:
      return bits == 8 && align == n;
    case kWaveTagMsAdpcm:
    case kWaveTagImaAdpcm:
      return bits == 4 && align > AdpcmHeaderBytes(tag) * n && align <= kMaxAdpcmBlock;
    default:
      return false;
  }
}

}  // namespace

uint64_t WaveFrameLimit(const MediaInfo& info) {
  if (info.kind != MediaKind::kWave || info.channels <= 0 || info.block_align == 0) return 0;
  const uint64_t align = info.block_align;
  if (info.format_tag != kWaveTagMsAdpcm && info.format_tag != kWaveTagImaAdpcm)
    return info.data_bytes / align;
  const uint64_t channels = static_cast<uint64_t>(info.channels);
  const uint64_t header = AdpcmHeaderBytes(info.format_tag) * channels;
  const uint64_t per_block = (align - header) * 2 / channels + AdpcmHeaderSamples(info.format_tag);
  return (info.data_bytes + align - 1) / align * per_block;
}

bool ReadWaveInfo(std::span<const uint8_t> bytes, MediaInfo* info) {
  const uint8_t* p = bytes.data();
  const size_t size = bytes.size();
  if (size < 12 || !Tag(p, "RIFF") || !Tag(p + 8, "WAVE")) return false;
  size_t pos = 12;
  bool have_format = false;
  MediaInfo out;
  out.kind = MediaKind::kWave;
  while (size - pos >= 8) {
    const uint32_t chunk_size = Le32(p + pos + 4);
    const uint8_t* body = p + pos + 8;
    const size_t remaining = size - pos - 8;
    if (Tag(p + pos, "fmt ")) {
      // One format record only: a second could name another codec to a parser that reads
      // the last.
      if (have_format || chunk_size < 16 || chunk_size > remaining) return false;
      out.format_tag = Le16(body);
      if (!IsPlayableWaveTag(out.format_tag)) return false;
      out.channels = static_cast<int16_t>(Le16(body + 2));
      out.samples_per_second = Le32(body + 4);
      out.average_bytes_per_second = Le32(body + 8);
      out.block_align = Le16(body + 12);
      out.bits_per_sample = static_cast<int16_t>(Le16(body + 14));
      // A record no decoder could make sense of is refused before one tries: the
      // decoders divide by these and size their work by them.
      if (!SaneWaveFormat(out.format_tag, out.channels, out.samples_per_second, out.block_align,
                          out.bits_per_sample))
        return false;
      have_format = true;
    } else if (Tag(p + pos, "data")) {
      if (!have_format || out.average_bytes_per_second == 0) return false;
      out.data_bytes = std::min<uint64_t>(chunk_size, remaining);
      out.length_ms = static_cast<uint32_t>(
          std::min<uint64_t>(out.data_bytes * 1000 / out.average_bytes_per_second, UINT32_MAX));
      *info = out;
      return true;
    }
    if (chunk_size > remaining) return false;
    // Chunks are padded to an even size.
    const size_t advance = size_t{chunk_size} + (chunk_size & 1);
    if (advance > remaining) break;
    pos += 8 + advance;
  }
  return false;
}

bool ReadMidiInfo(std::span<const uint8_t> bytes, MediaInfo* info, std::string* why) {
  auto refuse = [why](const char* reason) {
    if (why) *why = reason;
    return false;
  };
  const uint8_t* p = bytes.data();
  const size_t size = bytes.size();
  if (size < 14 || !Tag(p, "MThd")) return refuse("no header chunk");
  const uint32_t header_size = Be32(p + 4);
  if (header_size < 6 || header_size > size - 8) return refuse("header chunk of a wrong size");
  const uint16_t format = Be16(p + 8);
  const uint16_t track_count = Be16(p + 10);
  const uint16_t division = Be16(p + 12);
  if (format > 2) return refuse("unknown format");
  if (track_count == 0 || track_count > kMaxMidiTracks) return refuse("track count out of range");
  if (format == 0 && track_count != 1) return refuse("format 0 with more than one track");
  if (division == 0) return refuse("division of 0");
  // The synthesiser behind playback plays neither: refused here, the open fails with a
  // reason on every backend rather than at preroll on one.
  if (format == 2) return refuse("format 2 (independent sequences) is not played");
  if (division & 0x8000) return refuse("SMPTE time division is not played");

  // Every chunk up to the end of the file is walked: the parser behind playback reads them
  // all, and a length reaching past the end would take it outside the file.
  uint64_t last_tick = 0;
  std::multimap<uint64_t, uint32_t> tempos;
  uint32_t events = 0;
  uint32_t tracks_seen = 0;
  size_t pos = 8 + size_t{header_size};
  while (pos < size) {
    if (size - pos < 8) return refuse("bytes after the last chunk");
    const uint32_t length = Be32(p + pos + 4);
    if (length > size - pos - 8) return refuse("chunk longer than the file");
    if (Tag(p + pos, "MThd")) return refuse("second header chunk");
    if (Tag(p + pos, "MTrk")) {
      if (++tracks_seen > track_count) return refuse("more tracks than the header counts");
      // Tracks play together.
      uint64_t track_last = 0;
      if (const char* reason =
              WalkTrack(TrackReader{p + pos + 8, length}, &track_last, &tempos, &events))
        return refuse(reason);
      last_tick = std::max(last_tick, track_last);
    }
    // Unknown chunks are skipped.
    pos += 8 + size_t{length};
  }
  if (tracks_seen != track_count) return refuse("fewer tracks than the header counts");

  double seconds = 0;
  double tempo = 500000;
  uint64_t tick = 0;
  for (const auto& [at, us] : tempos) {
    if (at >= last_tick) break;
    seconds += static_cast<double>(at - tick) * tempo / 1e6 / division;
    tick = at;
    tempo = us;
  }
  seconds += static_cast<double>(last_tick - tick) * tempo / 1e6 / division;
  MediaInfo out;
  out.kind = MediaKind::kMidi;
  out.length_ms = static_cast<uint32_t>(std::min(seconds * 1000.0, 4294967295.0));
  *info = out;
  return true;
}

bool ReadMediaInfo(const std::string& path, MediaKind kind, MediaInfo* info) {
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (!file) return false;
  std::vector<uint8_t> bytes;
  uint8_t buffer[65536];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0) bytes.insert(bytes.end(), buffer, buffer + n);
  std::fclose(file);
  if (kind == MediaKind::kNone) {
    if (bytes.size() >= 4 && Tag(bytes.data(), "MThd")) kind = MediaKind::kMidi;
    else kind = MediaKind::kWave;
  }
  if (kind == MediaKind::kWave) return ReadWaveInfo(bytes, info);
  std::string why;
  if (ReadMidiInfo(bytes, info, &why)) return true;
  // A refused file fails to open like any undecodable one; the line says which and why.
  platform::base::Log(platform::base::LogLevel::kWarning,
                      "media: refusing MIDI file " + path + ": " + why);
  return false;
}

}  // namespace platform::media
