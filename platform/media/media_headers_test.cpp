/*
 * Runs the WAVE and MIDI header readers and the MIDI range cutter on bytes built in memory and
 * compares what they report with fixed values. Builders such as WaveHeader, WaveRecord, MidiFile
 * and MidiTrack supply the bytes; many of the refusals come from patching, cutting or extending a
 * good file at fixed offsets, so those offsets have to match the layout the builders write. A cut
 * MIDI file is checked in two ways: ReadCut decodes its events into times in milliseconds, and
 * ReadMidiInfo then reads it back under the rules that its input had to pass. The tests share no
 * state and can run in any order.
 */
#include "platform/media/media_headers.h"

#include <gtest/gtest.h>

#include "platform/media/media_test_files.h"
#include "platform/media/wave_writer.h"

namespace platform::media {
namespace {

using testing::kMidiNoteAfterTheEnd;
using testing::kMidiRunningStatusAtTheEnd;
using testing::MidiFile;
using testing::MidiTrack;
using testing::WaveRecord;

TEST(MediaHeadersTest, WaveLengthFromDataBytesAndAverageRate) {
  struct Case {
    const char* name;
    WaveFormat format;
    uint32_t data_bytes;
    uint32_t length_ms;
  };
  // Length is data bytes x 1000 / (rate x channels x bytes per sample). 22.05 kHz stereo of 16
  // bits is 88200 bytes a second, so 44100 bytes last 500 ms; 15999 bytes at 16000 a second come
  // to 999.9 ms, which is cut to 999 and not rounded.
  const Case kCases[] = {
      {"8 kHz mono, 1 s", {1, 8000, 16}, 16000, 1000},
      {"22.05 kHz stereo, 0.5 s", {2, 22050, 16}, 44100, 500},
      {"rounds down", {1, 8000, 16}, 15999, 999},
      {"empty", {1, 44100, 16}, 0, 0},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> bytes = WaveHeader(c.format, c.data_bytes);
    // WaveHeader only claims the data. The zero bytes added here make the claim true; without them
    // the length would be cut to the data present, which is none.
    bytes.resize(bytes.size() + c.data_bytes);
    MediaInfo info;
    // ASSERT ends the whole test at the first refused row, since the fields checked below mean
    // nothing after a false return; the EXPECTs let the other rows run.
    ASSERT_TRUE(ReadWaveInfo(bytes, &info));
    EXPECT_EQ(info.kind, MediaKind::kWave);
    EXPECT_EQ(info.length_ms, c.length_ms);
    EXPECT_EQ(info.channels, c.format.channels);
    EXPECT_EQ(info.samples_per_second, c.format.samples_per_second);
    EXPECT_EQ(info.bits_per_sample, 16);
  }
}

TEST(MediaHeadersTest, WaveRejectsMalformedAndCutsShortData) {
  std::vector<uint8_t> good = WaveHeader({1, 8000, 16}, 16000);
  // The header claims 16000 bytes and 8000 follow, so the length must come from what is there:
  // 8000 bytes at 16000 a second are 500 ms. The variants below are copied from this accepted
  // file, so a refusal can come only from the patch made to each.
  good.resize(good.size() + 8000);  // half the data is missing
  MediaInfo info;
  ASSERT_TRUE(ReadWaveInfo(good, &info));
  EXPECT_EQ(info.length_ms, 500u);

  // A rate of 0 makes the average bytes per second 0 as well, the divisor of the length.
  std::vector<uint8_t> zero_rate = WaveHeader({1, 0, 16}, 0);
  std::vector<uint8_t> not_riff = good;
  not_riff[0] = 'X';
  std::vector<uint8_t> short_fmt = good;
  // Offset 16 holds the low byte of the format record's size, normally 16. At 8 the record ends
  // before its average rate, block size and sample bits.
  short_fmt[16] = 8;  // "fmt " of 8 bytes
  std::vector<uint8_t> no_channels = good;
  no_channels[22] = 0;
  std::vector<uint8_t> no_samples = good;
  // 8000 is 0x1F40, so both low bytes must be cleared to get 0. The average rate at offset 28
  // keeps its value, so the refusal has to come from the sample rate itself and not from a
  // division by zero.
  no_samples[24] = no_samples[25] = 0;
  std::vector<uint8_t> no_block = good;
  no_block[32] = 0;
  // The last entry stops at byte 30, inside the format record, which runs from 20 to 36: a record
  // cut by the end of the file is refused.
  for (const auto& bytes : {zero_rate, not_riff, short_fmt, no_channels, no_samples, no_block,
                            std::vector<uint8_t>(good.begin(), good.begin() + 30)})
    EXPECT_FALSE(ReadWaveInfo(bytes, &info));
}

// Only the tags the player plays reach a decoder; a second format record is refused too,
// since a parser that reads the last would see another codec.
TEST(MediaHeadersTest, WaveAcceptsOnlyPlayableFormatTags) {
  struct Tag {
    uint16_t tag;
    bool plays;
    uint16_t align, bits;  // a record that makes sense for the tag
  };
  // The rows marked true also meet the limits for their tag: a 2-byte block for 16-bit mono PCM, 1
  // byte for the 8-bit laws, 256 bytes of 4 bits for the ADPCM kinds. That is what lets one
  // `plays` flag stand for both the full reader and the tag check.
  const Tag kTags[] = {
      {0x0001, true, 2, 16},    {0x0002, true, 256, 4},   {0x0006, true, 1, 8},
      {0x0007, true, 1, 8},     {0x0011, true, 256, 4},   {0x0000, false, 2, 16},
      {0x0003, false, 4, 32},   {0x0055, false, 1, 0},    {0x0161, false, 2, 16},
      {0x2000, false, 2, 16},   {0xFFFE, false, 2, 16},   {0xFFFF, false, 2, 16},
  };
  for (const Tag& t : kTags) {
    SCOPED_TRACE(t.tag);
    MediaInfo info;
    EXPECT_EQ(ReadWaveInfo(WaveRecord(t.tag, 1, 8000, t.align, t.bits), &info), t.plays);
    EXPECT_EQ(IsPlayableWaveTag(t.tag), t.plays);
  }
  // "fmt " PCM, then "fmt " mp3, then "data".
  const std::vector<uint8_t> good = WaveHeader({1, 8000, 16}, 0);
  // Bytes 0 to 12 are the RIFF header and 12 to 36 the whole format chunk: 8 bytes of chunk header
  // and 16 of record.
  std::vector<uint8_t> twice(good.begin(), good.begin() + 36);
  twice.insert(twice.end(), good.begin() + 12, good.begin() + 36);
  // The second format chunk starts at 36 and its tag follows the 8-byte chunk header. The high
  // byte of the tag is already 0, so this one byte turns 0x0001 into 0x0055.
  twice[36 + 8] = 0x55;
  twice.insert(twice.end(), good.begin() + 36, good.end());
  MediaInfo info;
  EXPECT_FALSE(ReadWaveInfo(twice, &info));
}

// A format record a decoder could not make sense of never reaches one: a rate of a few
// hertz made the resampler put out thousands of frames per byte, ADPCM of 16 bits made
// GStreamer divide by zero, an ADPCM block above 4096 bytes stalled its decoder until the
// idle limit, and a block no frame fits is no PCM at all.
TEST(MediaHeadersTest, WaveRefusesFormatRecordsThatMakeNoSense) {
  struct Case {
    const char* name;
    uint16_t tag, channels;
    uint32_t rate;
    uint16_t align, bits;
    bool accepted;
  };
  // The rows sit on both sides of a limit where there is one: 1000 and 999 Hz, 384000 and 384001
  // Hz, 8 and 9 channels, blocks of 4096 and 4097 bytes. Most refused rows are otherwise sound:
  // nine channels of 16 bits do make an 18-byte frame, so only the count is wrong. ADPCM headers
  // take 4 bytes per channel for IMA and 7 for MS, hence blocks of 8 (stereo) and 7 (mono) leave
  // no room for samples. The 6144-byte stereo block is 3072 per channel: the 4096 limit applies to
  // the whole block.
  const Case kCases[] = {
      {"PCM 16-bit mono", 1, 1, 8000, 2, 16, true},
      {"PCM 8-bit stereo", 1, 2, 44100, 2, 8, true},
      {"PCM 24-bit, 8 channels, 384 kHz", 1, 8, 384000, 24, 24, true},
      {"PCM 32-bit at 1 kHz", 1, 1, 1000, 4, 32, true},
      {"A-law stereo", 6, 2, 8000, 2, 8, true},
      {"mu-law mono", 7, 1, 8000, 1, 8, true},
      {"IMA ADPCM mono", 0x11, 1, 22050, 512, 4, true},
      {"MS ADPCM stereo", 2, 2, 22050, 1024, 4, true},
      {"IMA ADPCM, largest block", 0x11, 2, 8000, 4096, 4, true},
      {"rate of 1 Hz", 1, 1, 1, 2, 16, false},
      {"rate just under 1 kHz", 1, 1, 999, 2, 16, false},
      {"rate above 384 kHz", 1, 1, 384001, 2, 16, false},
      {"rate of 4 GHz", 1, 1, 0xFFFFFFF0u, 2, 16, false},
      {"nine channels", 1, 9, 8000, 18, 16, false},
      {"negative channels", 1, 0x8001, 8000, 2, 16, false},
      {"PCM of 0 bits", 1, 1, 8000, 2, 0, false},
      {"PCM of 12 bits", 1, 1, 8000, 2, 12, false},
      {"PCM of 65535 bits", 1, 1, 8000, 2, 0xFFFF, false},
      {"PCM block of 65535 bytes", 1, 1, 8000, 0xFFFF, 16, false},
      {"PCM block smaller than a frame", 1, 2, 8000, 2, 16, false},
      {"A-law of 16 bits", 6, 1, 8000, 2, 16, false},
      {"mu-law block of two frames", 7, 1, 8000, 2, 8, false},
      {"IMA ADPCM of 16 bits", 0x11, 1, 8000, 2, 16, false},
      {"MS ADPCM of 16 bits", 2, 1, 8000, 256, 16, false},
      {"IMA ADPCM block of its header only", 0x11, 2, 8000, 8, 4, false},
      {"MS ADPCM block of its header only", 2, 1, 8000, 7, 4, false},
      {"IMA ADPCM block past 4096 bytes", 0x11, 1, 8000, 4097, 4, false},
      {"stereo MS ADPCM block past 4096 bytes", 2, 2, 8000, 6144, 4, false},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    MediaInfo info;
    // The 64 bytes of data are fewer than one block of the 512, 1024 and 4096-byte rows, which are
    // accepted all the same: the record is judged by itself, not against the data.
    EXPECT_EQ(ReadWaveInfo(WaveRecord(c.tag, c.channels, c.rate, c.align, c.bits, 64), &info),
              c.accepted);
  }
}

// What a decoder can make of the data bounds the decode: whole frames, or whole blocks at
// their samples per block (a block cut short counted whole).
TEST(MediaHeadersTest, WaveFrameLimitFollowsTheDataPresent) {
  struct Case {
    const char* name;
    uint16_t tag, channels, align, bits;
    uint32_t claimed, present;
    uint64_t frames;
  };
  // PCM and the laws round down: 16002 bytes in 4-byte frames give 4000. ADPCM rounds up to whole
  // blocks: 640 bytes in 256-byte blocks count as 3. An IMA block holds one sample per channel in
  // its header and two per remaining byte, so mono gives (256 - 4) x 2 + 1 = 505, and stereo (512
  // - 8) x 2 / 2 + 1 = 505. An MS block holds two in its header: (256 - 7) x 2 + 2 = 500.
  const Case kCases[] = {
      {"PCM mono", 1, 1, 2, 16, 16000, 16000, 8000},
      {"PCM, a frame cut short", 1, 2, 4, 16, 16002, 16002, 4000},
      {"PCM claiming hours", 1, 1, 2, 16, 0xFFFFFF00u, 6000, 3000},
      {"A-law stereo", 6, 2, 2, 8, 800, 800, 400},
      {"IMA mono, 2.5 blocks", 0x11, 1, 256, 4, 640, 640, 3 * 505},
      {"IMA stereo", 0x11, 2, 512, 4, 512, 512, 505},
      {"MS ADPCM mono", 2, 1, 256, 4, 256, 256, 500},
      {"empty", 1, 1, 2, 16, 0, 0, 0},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> bytes = WaveRecord(c.tag, c.channels, 8000, c.align, c.bits, c.present);
    // Offsets 40 to 43 are the data chunk's size, lowest byte first. Writing `claimed` there after
    // building with `present` bytes lets the two differ: 0xFFFFFF00 claimed over 6000 present must
    // give 3000 frames.
    bytes[40] = static_cast<uint8_t>(c.claimed);
    bytes[41] = static_cast<uint8_t>(c.claimed >> 8);
    bytes[42] = static_cast<uint8_t>(c.claimed >> 16);
    bytes[43] = static_cast<uint8_t>(c.claimed >> 24);
    MediaInfo info;
    ASSERT_TRUE(ReadWaveInfo(bytes, &info));
    EXPECT_EQ(WaveFrameLimit(info), c.frames);
  }
}

TEST(MediaHeadersTest, MidiLengthFollowsTheTempoMap) {
  struct Case {
    const char* name;
    std::vector<uint8_t> file;
    uint32_t length_ms;
  };
  // Times add up tempo by tempo. In the second row 960 ticks at 480 a quarter pass at 500 ms a
  // quarter (1000 ms) and the next 960 at 250 ms (500 ms), 1500 in all. In the format 1 row the
  // tempo stands in one track and the note in another, so 192 ticks at 96 a quarter take 2000 ms
  // only if the tempo map covers all tracks. The end marker counts as an event: 480 ticks after
  // the note's end it makes the length 1000 ms, not 500.
  const Case kCases[] = {
      {"default tempo: 4 quarters at 480 ppq",
       MidiFile(0, 480, {MidiTrack().Note(0, 60, 1920).End()}), 2000},
      {"tempo halves after two quarters",
       MidiFile(0, 480, {MidiTrack().Tempo(960, 250000).Note(0, 60, 960).End()}), 1500},
      {"tempo track beside a note track (format 1)",
       MidiFile(1, 96, {MidiTrack().Tempo(0, 1000000).End(), MidiTrack().Note(0, 60, 192).End()}),
       2000},
      {"end marker later than the last note",
       MidiFile(0, 480, {MidiTrack().Note(0, 60, 480).End(480)}), 1000},
      {"tempo of 0 read as the default",
       MidiFile(0, 480, {MidiTrack().Tempo(0, 0).Note(0, 60, 1920).End()}), 2000},
      {"RMID with chunks around its data",
       testing::Rmid(MidiFile(0, 480, {MidiTrack().Note(0, 60, 1920).End()})), 2000},
      {"running status", MidiFile(0, 480, {[] {
                                    MidiTrack t;
                                    // 0x83 0x60 is a delta of 3 x 128 + 96 = 480 ticks. The end
                                    // marker comes another 480 later, so the length is 960 ticks,
                                    // 1000 ms.
                                    t.bytes = {0x00, 0x90, 60, 100, 0x83,
                                               0x60, 62,   100};  // second note by running status
                                    return t.End(480);
                                  }()}),
       1000},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    MediaInfo info;
    ASSERT_TRUE(ReadMidiInfo(c.file, &info));
    EXPECT_EQ(info.kind, MediaKind::kMidi);
    EXPECT_EQ(info.length_ms, c.length_ms);
    EXPECT_EQ(info.channels, 0);
    EXPECT_EQ(info.samples_per_second, 0u);
  }
}

// A cut file's note-ons and the track's end, in ms: the cut is one track at 4 ticks a ms
// with no tempo event.
struct CutEvents {
  std::vector<std::pair<uint32_t, uint8_t>> notes;  // time, key
  // Times only, in ms. A note-on with velocity 0 is put here too, since MIDI treats it as a
  // note-off.
  std::vector<uint32_t> note_offs;
  std::vector<uint8_t> others;  // statuses of other events
  uint32_t end_ms = 0;
};
CutEvents ReadCut(const std::vector<uint8_t>& cut) {
  // Decodes a complete file as a successful CutMidiRange leaves it, so it has no bounds checks of
  // its own. It takes a status byte from every event, which means it reads only files written
  // without running status.
  CutEvents out;
  EXPECT_EQ(cut[9], 0);   // format 0
  EXPECT_EQ(cut[11], 1);  // one track
  EXPECT_EQ(cut[12] << 8 | cut[13], kCutMidiDivision);
  // 14 bytes of file header and 8 of track header come before the first event.
  size_t pos = 22;
  uint64_t tick = 0;
  // Reads a variable-length number at `pos` and moves `pos` past it: seven bits a byte, highest
  // first, with the top bit set on all but the last. 0x83 0x60 gives 3 << 7 | 0x60 = 480.
  auto vlq = [&] {
    uint32_t v = 0;
    uint8_t b;
    do {
      b = cut[pos++];
      v = v << 7 | (b & 0x7F);
    } while (b & 0x80);
    return v;
  };
  while (pos < cut.size()) {
    tick += vlq();
    const uint8_t status = cut[pos++];
    // 2000 ticks a quarter at the default 500 ms a quarter are 4 ticks a millisecond. The division
    // rounds down, so an event at tick 4250 (1062.5 ms) is reported at 1062.
    const uint32_t ms = static_cast<uint32_t>(tick / 4);
    if (status == 0xFF) {
      const uint8_t type = cut[pos++];
      // A tempo event would make the fixed 4 ticks a millisecond above wrong for whatever follows
      // it.
      EXPECT_NE(type, 0x51) << "a tempo event";
      // vlq() moves `pos` past the length bytes itself. Since C++17 the right side of += is
      // evaluated first, so the payload is skipped from the position after them.
      pos += vlq();
      if (type == 0x2F) out.end_ms = ms;
    } else if (status == 0xF0 || status == 0xF7) {
      pos += vlq();
      out.others.push_back(status);
    } else {
      const uint8_t high = status & 0xF0;
      const uint8_t key = cut[pos];
      // Program change (0xC0) and channel pressure (0xD0) carry one data byte, the other channel
      // messages two.
      pos += high == 0xC0 || high == 0xD0 ? 1 : 2;
      // `pos` already stands after the message, so cut[pos - 1] is its last data byte, the
      // velocity of a note-on.
      if (high == 0x90 && cut[pos - 1] != 0)
        out.notes.emplace_back(ms, key);
      else if (high == 0x80 || high == 0x90)
        out.note_offs.push_back(ms);
      else
        out.others.push_back(status);
    }
  }
  return out;
}

// Eight quarter notes (key 60 + i), a quarter apart, at 480 ticks a quarter, with a program
// change first and tempo changes where asked (tick, us per quarter).
std::vector<uint8_t> EightQuarters(std::vector<std::pair<uint32_t, uint32_t>> tempos,
                                   uint32_t end_delta = 0) {
  MidiTrack tempo_track;
  uint32_t at = 0;
  for (const auto& [tick, us] : tempos) {
    // `tempos` holds absolute ticks while a track stores the distance from the event before, hence
    // tick - at. The ticks must not descend, or this unsigned difference wraps.
    tempo_track.Tempo(tick - at, us);
    at = tick;
  }
  MidiTrack notes{{0x00, 0xC0, 0x05}};
  // Each note sounds for 240 ticks and the next starts 240 later, so note i starts at i x 480 and
  // ends at i x 480 + 240. The last one ends at 3360 + 240 = 3600 ticks, 3750 ms at the default
  // tempo.
  for (uint8_t i = 0; i < 8; ++i) notes.Note(i == 0 ? 0 : 240, static_cast<uint8_t>(60 + i), 240);
  // `end_delta` moves only the note track's end marker, and with it the file's length, without
  // touching a note.
  return MidiFile(1, 480, {tempo_track.End(), notes.End(end_delta)});
}

// What a cut plays follows the tempo map however the tempo changes, at one tempo of its
// own; it holds the range only (notes before it left out, the channel state kept, notes
// sounding at its end stopped there) and lasts exactly the range, however far the file's
// end marker lies.
TEST(MediaHeadersTest, MidiCutPlaysItsRangeAtOneTempo) {
  struct Case {
    const char* name;
    std::vector<uint8_t> file;
    uint32_t from, to;
    // These times and those of note_offs are in ms from the start of the range, not of the file.
    std::vector<std::pair<uint32_t, uint8_t>> notes;
    std::vector<uint32_t> note_offs;
  };
  // With the tempo change at tick 1920 (2000 ms) a quarter then takes 1000 ms, so key 65, at tick
  // 2400, starts at 3000. The range from 1200 shifts that to 1800; key 62, which started at 1000
  // and would end at 1250, drops out together with its note-off. The range's end is exclusive for
  // note-ons: in the last row key 61 starts at exactly 500 and is left out. In the row up to 1100,
  // key 62 would sound until 1250 and is ended at 1100. The range may also outlast the file: 4000
  // ms are asked of 3750.
  const Case kCases[] = {
      {"tempo halves after four quarters",
       EightQuarters({{1920, 1000000}}),
       0,
       5500,
       {{0, 60}, {500, 61}, {1000, 62}, {1500, 63}, {2000, 64}, {3000, 65}, {4000, 66}, {5000, 67}},
       {250, 750, 1250, 1750, 2500, 3500, 4500, 5500}},
      {"tempo quadruples after two quarters",
       EightQuarters({{960, 125000}}),
       0,
       1750,
       {{0, 60}, {500, 61}, {1000, 62}, {1125, 63}, {1250, 64}, {1375, 65}, {1500, 66}, {1625, 67}},
       {250, 750, 1062, 1187, 1312, 1437, 1562, 1687}},
      {"tempo of 0 is the default",
       EightQuarters({{0, 0}}),
       0,
       4000,
       {{0, 60}, {500, 61}, {1000, 62}, {1500, 63}, {2000, 64}, {2500, 65}, {3000, 66}, {3500, 67}},
       {250, 750, 1250, 1750, 2250, 2750, 3250, 3750}},
      {"a range in the middle, after a tempo change",
       EightQuarters({{1920, 1000000}}),
       1200,
       3500,
       {{300, 63}, {800, 64}, {1800, 65}},
       {550, 1300, 2300}},
      {"a note sounding at the range's end stops there",
       EightQuarters({}),
       0,
       1100,
       {{0, 60}, {500, 61}, {1000, 62}},
       {250, 750, 1100}},
      {"an end marker 2^27 ticks after the last note",
       EightQuarters({}, 1u << 27),
       0,
       500,
       {{0, 60}},
       {250}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> cut;
    ASSERT_TRUE(CutMidiRange(c.file, c.from, c.to, &cut));
    const CutEvents events = ReadCut(cut);
    EXPECT_EQ(events.notes, c.notes);
    EXPECT_EQ(events.note_offs, c.note_offs);
    // Comparing the whole list also shows that nothing else was added. In the row that starts at
    // 1200 ms the program change, at tick 0 of the file, lies before the range and must still be
    // there.
    EXPECT_EQ(events.others, std::vector<uint8_t>{0xC0});  // the program, at the start
    EXPECT_EQ(events.end_ms, c.to - c.from);
    MediaInfo info;
    // The reader walks every event and refuses malformed files, so this checks that the cut is
    // well formed and not only that ReadCut can follow it.
    ASSERT_TRUE(ReadMidiInfo(cut, &info));
    EXPECT_EQ(info.length_ms, c.to - c.from);
  }
  // The file's own length follows the same map.
  MediaInfo info;
  ASSERT_TRUE(ReadMidiInfo(EightQuarters({{1920, 1000000}}), &info));
  EXPECT_EQ(info.length_ms, 5500u);

  // A range of hours bridges the longest delta; an RMID file is cut from its data; a file
  // refused whole is not cut.
  std::vector<uint8_t> cut;
  // 30 hours are 108000000 ms or 432000000 ticks, more than the 268435455 that a four-byte delta
  // can hold, so the end marker can be reached only through some event in between.
  ASSERT_TRUE(CutMidiRange(EightQuarters({}, 1u << 27), 0, 30 * 3600 * 1000, &cut));
  EXPECT_EQ(ReadCut(cut).end_ms, 30u * 3600 * 1000);
  ASSERT_TRUE(CutMidiRange(testing::Rmid(EightQuarters({})), 0, 1000, &cut));
  // Keys 60 and 61 start at 0 and 500 ms; key 62 starts at 1000, the end of the range, and does
  // not count.
  EXPECT_EQ(ReadCut(cut).notes.size(), 2u);
  EXPECT_FALSE(CutMidiRange(kMidiNoteAfterTheEnd, 0, 100, &cut));
}

// The header's track count set apart from the tracks the file holds.
std::vector<uint8_t> WithTrackCount(std::vector<uint8_t> file, uint16_t count) {
  // The count is at offsets 10 and 11, high byte first. The tracks themselves stay as they are, so
  // a count that disagrees with them can be tested.
  file[10] = static_cast<uint8_t>(count >> 8);
  file[11] = static_cast<uint8_t>(count);
  return file;
}

std::vector<uint8_t> Append(std::vector<uint8_t> file, std::initializer_list<uint8_t> more) {
  // `file` is a copy, so the caller's bytes stay whole. It serves for the events of a track as
  // well as for complete files.
  file.insert(file.end(), more);
  return file;
}

// A track of `count` events: note-ons by running status after the first, then the end.
MidiTrack ManyEvents(uint32_t count) {
  MidiTrack track{{0x00, 0x90, 60, 100}};
  // The loop starts at 2 because the first note-on and the end marker are counted too: for a count
  // of 4 it adds two events. `count` must be at least 2. With all deltas 0 the track lasts 0 ms
  // however many events it has.
  for (uint32_t i = 2; i < count; ++i) track.bytes.insert(track.bytes.end(), {0x00, 60, 0});
  return track.End();
}

// Files that the parser behind playback would read past its buffer, loop on or misread
// are refused whole, each with a reason.
TEST(MediaHeadersTest, MidiRefusesWhatItCannotWalk) {
  const MidiTrack note = MidiTrack().Note(0, 60, 480).End();
  const std::vector<uint8_t> good = MidiFile(0, 480, {note});
  // Changes one byte of a copy of `good`, so that byte alone is the reason for the refusal. The
  // offsets used below: 0 to 3 the header's name, 4 to 7 its length, 8 and 9 the format, 18 to 21
  // the track's length.
  auto patched = [&](size_t at, uint8_t value) {
    std::vector<uint8_t> bytes = good;
    bytes[at] = value;
    return bytes;
  };
  auto track = [](std::initializer_list<uint8_t> bytes) { return MidiTrack{bytes}; };
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
  };
  // Some rows guard a rule that is easy to lose. The length 0xFFFFFFFF would wrap if added to a
  // 32-bit position, so it has to be compared with what remains. System exclusive ends running
  // status, while a meta event leaves it as it was. The event limit is for the file, not for each
  // track: the two tracks of the last row are each about half of it and exceed it by one together.
  // An SMPTE division has the negated frame rate in its high byte: 0xE7 is -25 and 0x28 is 40
  // ticks a frame.
  const Case kCases[] = {
      // The header.
      {"not a header", patched(3, 'x')},
      {"cut inside the header", std::vector<uint8_t>(good.begin(), good.begin() + 13)},
      {"header of five bytes", patched(7, 5)},
      {"header longer than the file", patched(4, 0x7F)},
      {"format 3", patched(9, 3)},
      {"format 0 with two tracks", MidiFile(0, 480, {note, note})},
      {"no track", WithTrackCount(MidiFile(1, 480, {}), 0)},
      {"more tracks than allowed",
       MidiFile(1, 480, std::vector<MidiTrack>(kMaxMidiTracks + 1, MidiTrack().End()))},
      {"division 0", MidiFile(0, 0, {note})},
      {"SMPTE at 23 frames", MidiFile(0, 0xE928, {note})},
      {"SMPTE with 0 ticks per frame", MidiFile(0, 0xE700, {note})},
      // Well formed, but not played by the synthesiser.
      {"SMPTE: 25 fps, 40 ticks per frame", MidiFile(0, 0xE728, {note})},
      {"SMPTE: 30 fps, 80 ticks per frame", MidiFile(1, 0xE250, {note})},
      {"format 2", MidiFile(2, 480, {note, note})},
      // The chunks.
      {"track longer than the file", patched(21, 0x7F)},
      {"track length that wraps", Append(WithTrackCount(MidiFile(1, 480, {}), 1),
                                         {'M', 'T', 'r', 'k', 0xFF, 0xFF, 0xFF, 0xFF, 0x00})},
      {"fewer tracks than counted", WithTrackCount(MidiFile(1, 480, {note}), 2)},
      {"more tracks than counted", WithTrackCount(MidiFile(1, 480, {note, note}), 1)},
      {"a second header", Append(good, {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 1, 0, 2, 1, 0xE0})},
      {"unknown chunk past the end", Append(good, {'X', 'Y', 'Z', 'W', 0xFF, 0xFF, 0xFF, 0xF8})},
      {"bytes after the last chunk", Append(good, {0x00, 0x90, 0x3C})},
      // Delta times and running status.
      {"delta of five bytes",
       MidiFile(0, 480, {track({0x80, 0x80, 0x80, 0x80, 0x00, 0xFF, 0x2F, 0x00})})},
      {"delta cut by the track's end", MidiFile(0, 480, {track({0x00, 0xC0, 0x05, 0x81})})},
      {"delta without an event", MidiFile(0, 480, {track({0x00, 0xC0, 0x05, 0x00})})},
      {"data byte without a status", MidiFile(0, 480, {track({0x00, 0x40, 0x40})})},
      {"data byte after a meta event with no status before",
       MidiFile(0, 480, {track({0x00, 0xFF, 0x01, 0x01, 'a', 0x00, 0x40, 0x40})})},
      {"data byte after system exclusive",
       MidiFile(0, 480, {track({0x00, 0x90, 60, 100, 0x00, 0xF0, 0x01, 0xF7, 0x00, 60, 0})})},
      // Channel messages.
      {"note cut short", MidiFile(0, 480, {track({0x00, 0x90, 0x3C})})},
      {"running status cut short", MidiFile(0, 480, {track({0x00, 0x90, 60, 100, 0x00, 62})})},
      {"data byte above 127",
       MidiFile(0, 480, {track({0x00, 0x90, 0x3C, 0xC0, 0xFF, 0x2F, 0x00})})},
      {"program change to 128", MidiFile(0, 480, {track({0x00, 0xC0, 0x80})})},
      {"song position (system common)", MidiFile(0, 480, {track({0x00, 0xF2, 0x00, 0x00})})},
      {"timing clock (real time)", MidiFile(0, 480, {track({0x00, 0xF8, 0x00, 0xFF, 0x2F, 0x00})})},
      {"undefined status 0xF4", MidiFile(0, 480, {track({0x00, 0xF4})})},
      // Meta and system exclusive events.
      {"meta past the end", MidiFile(0, 480, {track({0x00, 0xFF, 0x01, 0x40, 'a'})})},
      {"meta length cut", MidiFile(0, 480, {track({0x00, 0xFF, 0x01, 0x81})})},
      {"meta type cut", MidiFile(0, 480, {track({0x00, 0xFF})})},
      {"meta type above 127", MidiFile(0, 480, {track({0x00, 0xFF, 0x81, 0x00})})},
      {"tempo of no bytes at the file's end", MidiFile(0, 480, {track({0x00, 0xFF, 0x51, 0x00})})},
      {"tempo of two bytes",
       MidiFile(0, 480, {track({0x00, 0xFF, 0x51, 0x02, 0x07, 0xA1, 0x00, 0xFF, 0x2F, 0x00})})},
      {"end of track with data", MidiFile(0, 480, {track({0x00, 0xFF, 0x2F, 0x01, 0x00})})},
      {"bytes after the end of track",
       MidiFile(0, 480, {MidiTrack{Append(note.bytes, {0x00, 0x90})}})},
      {"a note cut short after the end of track, as the file's last bytes", kMidiNoteAfterTheEnd},
      {"a note by running status as the file's last bytes, no end marker",
       kMidiRunningStatusAtTheEnd},
      {"a track without its end marker", MidiFile(0, 480, {MidiTrack().Note(0, 60, 480)})},
      {"an empty track", MidiFile(1, 480, {note, MidiTrack()})},
      {"events after the end of track",
       MidiFile(0, 480, {MidiTrack{Append(note.bytes, {0x00, 0x90, 60, 100})}})},
      {"system exclusive past the end", MidiFile(0, 480, {track({0x00, 0xF0, 0x05, 0x01, 0xF7})})},
      {"escape length cut", MidiFile(0, 480, {track({0x00, 0xF7, 0xFF})})},
      {"too many events", MidiFile(0, 480, {ManyEvents(kMaxMidiEvents + 1)})},
      {"too many events over two tracks",
       MidiFile(1, 480, {ManyEvents(kMaxMidiEvents / 2), ManyEvents(kMaxMidiEvents / 2 + 1)})},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    MediaInfo info;
    // A mark set before the call: finding it unchanged afterwards shows that the reader did not
    // write a length before it had accepted the whole file.
    info.length_ms = 77;
    std::string why;
    EXPECT_FALSE(ReadMidiInfo(c.bytes, &info, &why));
    EXPECT_FALSE(why.empty());
    EXPECT_EQ(info.length_ms, 77u);  // nothing reported of a refused file
  }
}

// What real files hold still reads, the bounds included.
TEST(MediaHeadersTest, MidiAcceptsWellFormedFiles) {
  auto track = [](std::initializer_list<uint8_t> bytes) { return MidiTrack{bytes}; };
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    uint32_t length_ms;
  };
  // The counterpart of the refusals. 0xF3 is accepted inside the escape event because it is
  // payload skipped by its length, though as a status it would be refused. Running status survives
  // a meta event: `60, 0` after the text ends the note. The last two rows hold exactly
  // kMaxMidiTracks and kMaxMidiEvents, so both limits are inclusive. Tracks run side by side, so
  // 1024 of them, each 960 ticks long, still last 1000 ms.
  const Case kCases[] = {
      {"system exclusive, its escape form and a note after them",
       MidiFile(0, 480, {track({0x00, 0xF0, 0x05, 0x7E, 0x7F, 0x09, 0x01, 0xF7, 0x00,
                                0xF7, 0x02, 0xF3, 0x01, 0x00, 0x90, 60,   100,  0x83,
                                0x60, 0x80, 60,   0,    0x00, 0xFF, 0x2F, 0x00})}),
       500},
      {"text, time and key signature, SMPTE offset, sequencer-specific meta events",
       MidiFile(0, 96, {track({0x00, 0xFF, 0x03, 0x04, 'S',  'o',  'n',  'g',  0x00, 0xFF, 0x58,
                               0x04, 4,    2,    24,   8,    0x00, 0xFF, 0x59, 0x02, 0xFD, 0x00,
                               0x00, 0xFF, 0x54, 0x05, 0x60, 0,    0,    0,    0,    0x00, 0xFF,
                               0x7F, 0x03, 0x00, 0x00, 0x41, 0x60, 0xFF, 0x2F, 0x00})}),
       500},
      {"running status across meta events",
       MidiFile(0, 480,
                {track({0x00, 0x90, 60, 100, 0x00, 0xFF, 0x01, 0x01, 'x', 0x83, 0x60, 60, 0, 0x00,
                        0xFF, 0x2F, 0x00})}),
       500},
      {"program change and channel pressure (one data byte) by running status",
       MidiFile(0, 480,
                {track({0x00, 0xC0, 5, 0x00, 6, 0x00, 0xD0, 40, 0x83, 0x60, 41, 0x00, 0xFF, 0x2F,
                        0x00})}),
       500},
      {"format 1: an unknown chunk between tracks, a track of nothing but its end",
       [&] {
         std::vector<uint8_t> file = MidiFile(1, 480, {MidiTrack().Tempo(0, 250000).End()});
         // An unknown chunk with two bytes of content. Its length fits the file, so the reader
         // passes over it.
         file.insert(file.end(), {'X', 'Y', 'Z', 'W', 0, 0, 0, 2, 1, 2});
         const std::vector<uint8_t> rest =
             MidiFile(1, 480,
                      {MidiTrack().End(),
                       track({0x00, 0x90, 60, 100, 0x87, 0x40, 60, 0, 0x00, 0xFF, 0x2F, 0x00})});
         // Skips the 14-byte file header of `rest` so that only its two track chunks are joined
         // on.
         file.insert(file.end(), rest.begin() + 14, rest.end());
         // Three tracks, as the unknown chunk is not one. The note lasts 0x87 0x40 = 7 x 128 + 64
         // = 960 ticks, two quarters at the 250 ms set in the first track, which gives the 500 ms.
         return WithTrackCount(file, 3);
       }(),
       500},
      {"the most tracks",
       MidiFile(1, 480, std::vector<MidiTrack>(kMaxMidiTracks, MidiTrack().End(960))), 1000},
      {"the most events", MidiFile(0, 480, {ManyEvents(kMaxMidiEvents)}), 0},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    MediaInfo info;
    std::string why;
    ASSERT_TRUE(ReadMidiInfo(c.bytes, &info, &why)) << why;
    EXPECT_EQ(info.kind, MediaKind::kMidi);
    EXPECT_EQ(info.length_ms, c.length_ms);
  }
}

}  // namespace
}  // namespace platform::media
