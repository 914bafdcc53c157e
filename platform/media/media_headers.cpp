#include "platform/media/media_headers.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <set>
#include <vector>

#include "platform/base/byte_order.h"
#include "platform/base/log.h"

namespace platform::media {
namespace {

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
                      std::multimap<uint64_t, uint32_t>* tempos, uint32_t* events,
                      const MidiEventVisitor* visit = nullptr) {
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
        const uint32_t us = uint32_t{p[0]} << 16 | uint32_t{p[1]} << 8 | p[2];
        // The parser behind playback reads a tempo of 0 as its default.
        tempos->emplace(tick, us == 0 ? kDefaultMidiTempo : us);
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
      const size_t at = track.pos;
      if (!track.Skip(length)) return "system exclusive event longer than its track";
      if (visit) (*visit)(tick, status, track.data + at, length);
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
      uint8_t data[2] = {track.data[track.pos - 1], 0};
      for (uint32_t i = have; i < needed; ++i) {
        if (!track.Byte(&data[i])) return "channel message cut short";
        if (data[i] & 0x80) return "data byte above 127";
      }
      if (visit) (*visit)(tick, running, data, needed);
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

namespace {

// Reads n bytes at an offset of the file or span; fewer where it ends.
using ReadAt = std::function<size_t(uint64_t offset, uint8_t* out, size_t n)>;

// Walks the chunk headers up to "data"; only they and the format record are read.
bool ReadWaveChunks(const ReadAt& read, uint64_t size, MediaInfo* info) {
  uint8_t head[16];
  if (size < 12 || read(0, head, 12) != 12 || !Tag(head, "RIFF") || !Tag(head + 8, "WAVE"))
    return false;
  uint64_t pos = 12;
  bool have_format = false;
  MediaInfo out;
  out.kind = MediaKind::kWave;
  while (size - pos >= 8) {
    if (read(pos, head, 8) != 8) return false;
    const uint32_t chunk_size = base::LoadLE32(head + 4);
    const uint64_t remaining = size - pos - 8;
    if (Tag(head, "fmt ")) {
      // One format record only: a second could name another codec to a parser that reads
      // the last.
      if (have_format || chunk_size < 16 || chunk_size > remaining) return false;
      uint8_t body[16];
      if (read(pos + 8, body, 16) != 16) return false;
      out.format_tag = base::LoadLE16(body);
      if (!IsPlayableWaveTag(out.format_tag)) return false;
      out.channels = static_cast<int16_t>(base::LoadLE16(body + 2));
      out.samples_per_second = base::LoadLE32(body + 4);
      out.average_bytes_per_second = base::LoadLE32(body + 8);
      out.block_align = base::LoadLE16(body + 12);
      out.bits_per_sample = static_cast<int16_t>(base::LoadLE16(body + 14));
      // A record no decoder could make sense of is refused before one tries: the
      // decoders divide by these and size their work by them.
      if (!SaneWaveFormat(out.format_tag, out.channels, out.samples_per_second, out.block_align,
                          out.bits_per_sample))
        return false;
      have_format = true;
    } else if (Tag(head, "data")) {
      if (!have_format || out.average_bytes_per_second == 0) return false;
      out.data_bytes = std::min<uint64_t>(chunk_size, remaining);
      out.length_ms = static_cast<uint32_t>(
          std::min<uint64_t>(out.data_bytes * 1000 / out.average_bytes_per_second, UINT32_MAX));
      *info = out;
      return true;
    }
    if (chunk_size > remaining) return false;
    // Chunks are padded to an even size.
    const uint64_t advance = uint64_t{chunk_size} + (chunk_size & 1);
    if (advance > remaining) break;
    pos += 8 + advance;
  }
  return false;
}

}  // namespace

bool ReadWaveInfo(std::span<const uint8_t> bytes, MediaInfo* info) {
  return ReadWaveChunks(
      [bytes](uint64_t offset, uint8_t* out, size_t n) {
        const size_t count =
            offset >= bytes.size() ? 0 : std::min<uint64_t>(n, bytes.size() - offset);
        std::memcpy(out, bytes.data() + offset, count);
        return count;
      },
      bytes.size(), info);
}

namespace {

// A whole MIDI file walked: its division, last tick and tempo map.
struct MidiWalk {
  uint16_t division = 0;
  uint64_t last_tick = 0;
  std::multimap<uint64_t, uint32_t> tempos;  // tick -> us per quarter, in file order
};

bool WalkMidi(std::span<const uint8_t> bytes, MidiWalk* walk, std::string* why,
              const MidiEventVisitor* visit = nullptr) {
  auto refuse = [why](const char* reason) {
    if (why) *why = reason;
    return false;
  };
  const uint8_t* p = bytes.data();
  const size_t size = bytes.size();
  if (size < 14 || !Tag(p, "MThd")) return refuse("no header chunk");
  const uint32_t header_size = base::LoadBE32(p + 4);
  if (header_size < 6 || header_size > size - 8) return refuse("header chunk of a wrong size");
  const uint16_t format = base::LoadBE16(p + 8);
  const uint16_t track_count = base::LoadBE16(p + 10);
  const uint16_t division = base::LoadBE16(p + 12);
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
  walk->division = division;
  uint32_t events = 0;
  uint32_t tracks_seen = 0;
  size_t pos = 8 + size_t{header_size};
  while (pos < size) {
    if (size - pos < 8) return refuse("bytes after the last chunk");
    const uint32_t length = base::LoadBE32(p + pos + 4);
    if (length > size - pos - 8) return refuse("chunk longer than the file");
    if (Tag(p + pos, "MThd")) return refuse("second header chunk");
    if (Tag(p + pos, "MTrk")) {
      if (++tracks_seen > track_count) return refuse("more tracks than the header counts");
      // Tracks play together.
      uint64_t track_last = 0;
      if (const char* reason = WalkTrack(TrackReader{p + pos + 8, length}, &track_last,
                                         &walk->tempos, &events, visit))
        return refuse(reason);
      walk->last_tick = std::max(walk->last_tick, track_last);
    }
    // Unknown chunks are skipped.
    pos += 8 + size_t{length};
  }
  if (tracks_seen != track_count) return refuse("fewer tracks than the header counts");
  return true;
}

// Ticks to microseconds through a tempo map: each tempo holds from its tick to the next.
class TempoMap {
 public:
  explicit TempoMap(const MidiWalk& walk) : division_(walk.division) {
    double us = 0;
    uint64_t tick = 0;
    uint32_t tempo = kDefaultMidiTempo;
    // Of several tempos at one tick the last read holds.
    for (const auto& [at, value] : walk.tempos) {
      us += Span(at - tick, tempo);
      tick = at;
      tempo = value;
      if (!points_.empty() && points_.back().tick == at) points_.pop_back();
      points_.push_back({at, us, value});
    }
  }
  double Us(uint64_t tick) const {
    auto it = std::upper_bound(points_.begin(), points_.end(), tick,
                               [](uint64_t t, const Point& point) { return t < point.tick; });
    if (it == points_.begin()) return Span(tick, kDefaultMidiTempo);
    --it;
    return it->us + Span(tick - it->tick, it->tempo);
  }

 private:
  struct Point {
    uint64_t tick;
    double us;  // time of the tick
    uint32_t tempo;
  };
  double Span(uint64_t ticks, uint32_t tempo) const {
    return static_cast<double>(ticks) * tempo / division_;
  }
  uint16_t division_;
  std::vector<Point> points_;
};

uint32_t MsOf(double us) { return static_cast<uint32_t>(std::min(us / 1000.0, 4294967295.0)); }

}  // namespace

std::span<const uint8_t> MidiFileBytes(std::span<const uint8_t> bytes) {
  const uint8_t* p = bytes.data();
  if (bytes.size() < 12 || !Tag(p, "RIFF") || !Tag(p + 8, "RMID")) return bytes;
  // A RIFF RMID file holds the MIDI file in its "data" chunk, among others.
  size_t pos = 12;
  while (bytes.size() - pos >= 8) {
    const uint32_t length = base::LoadLE32(p + pos + 4);
    const size_t remaining = bytes.size() - pos - 8;
    if (length > remaining) return {};
    if (Tag(p + pos, "data")) return bytes.subspan(pos + 8, length);
    pos += 8 + size_t{length} + (length & 1);
    if (pos > bytes.size()) return {};
  }
  return {};
}

bool ReadMidiInfo(std::span<const uint8_t> bytes, MediaInfo* info, std::string* why) {
  MidiWalk walk;
  if (!WalkMidi(MidiFileBytes(bytes), &walk, why)) return false;
  MediaInfo out;
  out.kind = MediaKind::kMidi;
  out.length_ms = MsOf(TempoMap(walk).Us(walk.last_tick));
  *info = out;
  return true;
}

bool CutMidiRange(std::span<const uint8_t> bytes, uint32_t from_ms, uint32_t to_ms,
                  std::vector<uint8_t>* out, std::string* why) {
  out->clear();
  bytes = MidiFileBytes(bytes);
  MidiWalk walk;
  if (!WalkMidi(bytes, &walk, why)) return false;
  const TempoMap map(walk);
  struct Event {
    double us;
    uint32_t offset;  // status and data in `data`
    uint32_t size;
  };
  std::vector<Event> events;
  std::vector<uint8_t> data;
  auto visit =
      MidiEventVisitor([&](uint64_t tick, uint8_t status, const uint8_t* body, uint32_t n) {
        const uint8_t high = status & 0xF0;
        // Polyphonic pressure before the range means nothing at its start; the rest of the
        // channel state (programs, controllers, bends) and system exclusive messages count.
        const double us = map.Us(tick);
        if (us < from_ms * 1000.0 && (high == 0x80 || high == 0x90 || high == 0xA0)) return;
        if (us >= to_ms * 1000.0) return;
        events.push_back({us, static_cast<uint32_t>(data.size()), n + 1});
        data.push_back(status);
        data.insert(data.end(), body, body + n);
      });
  MidiWalk again;
  if (!WalkMidi(bytes, &again, why, &visit)) return false;
  std::stable_sort(events.begin(), events.end(),
                   [](const Event& a, const Event& b) { return a.us < b.us; });

  // One track at the default tempo: a tick is a quarter of a millisecond.
  constexpr uint32_t kTicksPerMs = kCutMidiDivision * 1000 / kDefaultMidiTempo;
  constexpr uint32_t kMaxDelta = (1u << 28) - 1;
  std::vector<uint8_t> track;
  auto put_vlq = [&track](uint32_t value) {
    uint8_t vlq[4];
    int n = 0;
    do {
      vlq[n++] = value & 0x7F;
      value >>= 7;
    } while (value && n < 4);
    for (int i = n - 1; i >= 0; --i) track.push_back(vlq[i] | (i ? 0x80 : 0));
  };
  uint64_t at = 0;  // ticks written so far
  auto advance_to = [&](uint64_t tick) {
    // A delta holds 28 bits: longer silences are bridged by empty text events.
    while (tick - at > kMaxDelta) {
      track.insert(track.end(), {0xFF, 0xFF, 0xFF, 0x7F, 0xFF, 0x01, 0x00});
      at += kMaxDelta;
    }
    put_vlq(static_cast<uint32_t>(tick - at));
    at = tick;
  };
  const uint64_t end_tick = uint64_t{to_ms - std::min(from_ms, to_ms)} * kTicksPerMs;
  std::set<uint16_t> sounding;  // channel << 8 | key
  for (const Event& e : events) {
    const uint8_t* m = data.data() + e.offset;
    const uint8_t high = m[0] & 0xF0;
    const bool sysex = m[0] == 0xF0 || m[0] == 0xF7;
    if (!sysex && (high == 0x80 || high == 0x90)) {
      const uint16_t key = static_cast<uint16_t>((m[0] & 0x0F) << 8 | m[1]);
      if (high == 0x90 && m[2] != 0)
        sounding.insert(key);
      else if (!sounding.erase(key))
        continue;  // the end of a note begun before the range
    }
    const double rel = std::max(0.0, e.us / 1000.0 - from_ms);
    advance_to(std::min<uint64_t>(end_tick, static_cast<uint64_t>(rel * kTicksPerMs + 0.5)));
    track.push_back(m[0]);
    if (sysex) put_vlq(e.size - 1);
    track.insert(track.end(), m + 1, m + e.size);
  }
  // What still sounds at the range's end stops there, with the track.
  advance_to(end_tick);
  for (const uint16_t key : sounding) {
    track.insert(track.end(),
                 {static_cast<uint8_t>(0x80 | (key >> 8)), static_cast<uint8_t>(key & 0x7F), 0, 0});
  }
  track.insert(track.end(), {0xFF, 0x2F, 0x00});
  out->assign({'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 0, 0, 1,
               static_cast<uint8_t>(kCutMidiDivision >> 8),
               static_cast<uint8_t>(kCutMidiDivision & 0xFF), 'M', 'T', 'r', 'k'});
  const uint32_t n = static_cast<uint32_t>(track.size());
  out->insert(out->end(), {static_cast<uint8_t>(n >> 24), static_cast<uint8_t>(n >> 16),
                           static_cast<uint8_t>(n >> 8), static_cast<uint8_t>(n)});
  out->insert(out->end(), track.begin(), track.end());
  return true;
}

namespace {

void ReadRest(std::FILE* file, std::vector<uint8_t>* bytes) {
  uint8_t buffer[65536];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0)
    bytes->insert(bytes->end(), buffer, buffer + n);
}

}  // namespace

bool ReadMediaInfo(const std::string& path, MediaKind kind, MediaInfo* info, uint64_t* bytes_read) {
  if (bytes_read) *bytes_read = 0;
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (!file) return false;
  uint8_t head[12];
  const size_t n = std::fread(head, 1, sizeof head, file);
  uint64_t counted = n;
  if (kind == MediaKind::kNone)
    kind = (n >= 4 && Tag(head, "MThd")) || (n >= 12 && Tag(head + 8, "RMID")) ? MediaKind::kMidi
                                                                               : MediaKind::kWave;
  if (kind == MediaKind::kWave) {
    // A WAVE file is known by its chunk headers: its samples are never read.
    struct stat st;
    const bool ok = ::fstat(fileno(file), &st) == 0 &&
                    ReadWaveChunks(
                        [&](uint64_t offset, uint8_t* out, size_t want) -> size_t {
                          if (::fseeko(file, static_cast<off_t>(offset), SEEK_SET) != 0) return 0;
                          const size_t got = std::fread(out, 1, want, file);
                          counted += got;
                          return got;
                        },
                        static_cast<uint64_t>(st.st_size), info);
    std::fclose(file);
    if (bytes_read) *bytes_read = counted;
    return ok;
  }
  std::vector<uint8_t> bytes(head, head + n);
  ReadRest(file, &bytes);
  std::fclose(file);
  if (bytes_read) *bytes_read = bytes.size();
  std::string why;
  if (ReadMidiInfo(bytes, info, &why)) return true;
  // A refused file fails to open like any undecodable one; the line says which and why.
  platform::base::Log(platform::base::LogLevel::kWarning,
                      "media: refusing MIDI file " + path + ": " + why);
  return false;
}

bool ReadMidiFile(const std::string& path, std::vector<uint8_t>* bytes) {
  bytes->clear();
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (!file) return false;
  ReadRest(file, bytes);
  std::fclose(file);
  return true;
}

}  // namespace platform::media
