/*
 * Tests the LZRW block coder, then the stream framing and blob functions built on it, then the
 * wave class. Inputs are built by hand or from a fixed random seed, so exact blocks and sizes can
 * be expected. Decoding a compressed stream needs a budget in force, which InLoad provides; the
 * budget test sets up its own scopes, because it first has to see a decode refused without one. It
 * compares the counter lzrw_bytes_decoded before and after to show that refused streams cost no
 * decoding.
 */
#include <gtest/gtest.h>

#include <random>

#include "desktop/controls/lzrw.h"
#include "desktop/controls/stream_utils.h"
#include "desktop/controls/wave.h"
#include "platform/forms/exceptions.h"

namespace brindle {
namespace {

using platform::forms::EReadError;

std::vector<uint8_t> Bytes(std::initializer_list<int> v) {
  return std::vector<uint8_t>(v.begin(), v.end());
}

TEST(LzrwTest, BlocksOfTheEdgeCases) {
  EXPECT_EQ(LzrwCompress({}), Bytes({0x80}));
  const std::vector<uint8_t> run(100, 0x41);
  // A run's count is stored less 16: 0x54 is 84, for the 100 bytes.
  EXPECT_EQ(LzrwCompress(run), Bytes({0x40, 0x80, 0x00, 0, 0x00, 0x54, 0x41}));
  std::mt19937 rng(3);
  std::vector<uint8_t> noise(1000);
  for (auto& b : noise) b = static_cast<uint8_t>(rng());
  // Noise does not shrink, so it is stored whole behind one 0x80 byte: 1000 bytes make 1001.
  const std::vector<uint8_t> stored = LzrwCompress(noise);
  EXPECT_EQ(stored.size(), 1001u);
  EXPECT_EQ(stored[0], 0x80);

  // Round trips of text, noise and runs of every length class.
  std::string text;
  for (int i = 0; text.size() < kLzrwMaxInput; ++i)
    text += "line " + std::to_string(i % 97) + " of the tank trend\r\n";
  text.resize(kLzrwMaxInput);
  // The input of 4095 + 17 bytes is longer than the longest single run, so one run item cannot
  // hold it.
  const std::vector<std::vector<uint8_t>> inputs = {
      std::vector<uint8_t>(text.begin(), text.end()), noise, run,
      std::vector<uint8_t>(4095 + 17, 7), Bytes({1, 2, 3, 1, 2, 3, 1, 2, 3, 1, 2})};
  for (const auto& in : inputs) {
    const std::vector<uint8_t> block = LzrwCompress(in);
    std::vector<uint8_t> out;
    ASSERT_TRUE(LzrwDecompress(block, &out));
    EXPECT_EQ(out, in);
    EXPECT_EQ(LzrwExpandedSize(block), in.size());
  }
  // One byte too many gives an empty result, which differs from the one-byte block of an empty
  // input.
  EXPECT_TRUE(LzrwCompress(std::vector<uint8_t>(kLzrwMaxInput + 1)).empty());
}

TEST(LzrwTest, DamagedBlocksAreRejected) {
  struct Case {
    const char* name;
    std::vector<uint8_t> block;
  };
  std::vector<uint8_t> too_long(kLzrwMaxBlock + 1, 0);
  too_long[0] = 0x80;
  // 0x8000 control: a run; 0x0FFF + 16 per run item would pass the output limit.
  std::vector<uint8_t> overflow = {0x40, 0xFF, 0xFF};
  // Eight runs of 4095 make 32760 bytes; the ninth would reach 36855, past the limit of 32781.
  for (int i = 0; i < 16; ++i) overflow.insert(overflow.end(), {0, 0x0F, 0xEF, 1});
  const Case kCases[] = {
      {"empty", {}},
      {"over 32782 bytes", too_long},
      {"copy before start", Bytes({0x40, 0x80, 0x00, 0x00, 0x13})},
      {"truncated copy", Bytes({0x40, 0x80, 0x00, 0x00})},
      {"truncated run", Bytes({0x40, 0x80, 0x00, 0x00, 0x00, 0x01})},
      {"output over 32781 bytes", overflow},
      {"short header", Bytes({0x40, 0x00})},
      {"run of 4096", Bytes({0x40, 0x80, 0x00, 0x00, 0x0F, 0xF0, 7})},
      {"run of 4111", Bytes({0x40, 0x80, 0x00, 0x00, 0x0F, 0xFF, 7})},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> out;
    EXPECT_FALSE(LzrwDecompress(c.block, &out));
  }
  std::vector<uint8_t> out;
  // 0x0FEF is 4079, and 4079 + 16 gives 4095, the longest run accepted; the rejected 0x0FF0 is one
  // more.
  ASSERT_TRUE(LzrwDecompress(Bytes({0x40, 0x80, 0x00, 0x00, 0x0F, 0xEF, 7}), &out));
  EXPECT_EQ(out, std::vector<uint8_t>(4095, 7));
}

// A compressed stream of `blocks` blocks of 35 bytes, each expanding to 32760 bytes
// (eight runs of 4095): about 936 times its size.
std::string DenseStream(int blocks) {
  // The control bytes 0xFF 0x00 mark eight items as runs; 3 bytes and eight items of 4 make the
  // 35.
  std::vector<uint8_t> block = {0x40, 0xFF, 0x00};
  for (int i = 0; i < 8; ++i) block.insert(block.end(), {0, 0x0F, 0xEF, 0x55});
  TMemoryStream s;
  WriteInteger(s, blocks * static_cast<int32_t>(4 + block.size()));
  for (int i = 0; i < blocks; ++i) {
    WriteInteger(s, static_cast<int32_t>(block.size()));
    s.WriteBuffer(block.data(), static_cast<int64_t>(block.size()));
  }
  return s.AsString();
}

// A load that reads compressed data gives it a budget, in force while the load runs.
struct InLoad {
  // budget has to stay ahead of scope: members are built in declaration order and scope refers to
  // budget. ForBytes(0) still leaves an allowance to decode with.
  platform::base::DecodeBudget budget = platform::base::DecodeBudget::ForBytes(0);
  const TQmxDecodeScope scope{budget};
};

// What a compressed stream decodes to is taken from a budget: past it the stream is a
// read error, after at most one block more than the budget's worth of work. Outside a load
// nothing is decoded: no decoder makes a budget of its own.
TEST(StreamUtilsTest, DecodingStopsAtTheBudget) {
  const std::string dense = DenseStream(3000);  // 117 KB that would make 98 MB
  TMemoryStream source(dense);
  TMemoryStream sink;
  const uint64_t decoded_before = internal::lzrw_bytes_decoded.load();
  // No scope is in force yet, so this has to come before the scopes below. The refusal leaves the
  // sink empty and the counter unchanged.
  EXPECT_THROW(DecompressStream(source, sink), EReadError);
  EXPECT_EQ(sink.Size(), 0);
  EXPECT_EQ(internal::lzrw_bytes_decoded.load(), decoded_before);

  // A scope's budget is shared by every stream decoded under it; an inner scope joins it.
  auto shared = platform::base::DecodeBudget::ForBytes(0);
  const TQmxDecodeScope scope(shared);
  // Large enough for all ten streams, so the stop after two shows that the outer budget is the one
  // charged.
  auto inner_budget = platform::base::DecodeBudget::ForBytes(uint64_t{1} << 30);
  const TQmxDecodeScope inner(inner_budget);
  int decoded = 0;
  try {
    for (; decoded < 10; ++decoded) {
      TMemoryStream piece(DenseStream(1000));  // 32.8 MB each
      TMemoryStream into;
      DecompressStream(piece, into);
    }
  } catch (const EReadError&) {
  }
  // Two streams take about 65.5 MB; the third runs out and throws before the count goes up.
  EXPECT_EQ(decoded, 2);
  EXPECT_LE(shared.used(), shared.Allowance());
  const uint64_t spent = internal::lzrw_bytes_decoded.load();
  // The failed stream used the budget until less than one block's full charge was left, so even
  // these small streams are refused before their first block is decoded.
  for (int i = 0; i < 100; ++i) {
    TMemoryStream piece(DenseStream(10));
    TMemoryStream into;
    EXPECT_THROW(DecompressStream(piece, into), EReadError);
  }
  EXPECT_EQ(internal::lzrw_bytes_decoded.load(), spent);
  EXPECT_EQ(inner_budget.used(), 0u);

  // A total that claims more than the stream holds.
  TMemoryStream claims;
  WriteInteger(claims, 1000);
  WriteInteger(claims, 3);
  claims.SetPosition(0);
  EXPECT_THROW(DecompressStream(claims, sink), EReadError);
}

TEST(StreamUtilsTest, CompressedStreamsFrameBlocksAndRefuseBadInput) {
  const InLoad load;
  // 70000 bytes fill two blocks of 32781 and leave 4438 for a third.
  std::string data(70000, 'x');
  for (size_t i = 0; i < data.size(); i += 7) data[i] = static_cast<char>('a' + i % 23);
  TMemoryStream source(data), packed;
  CompressStream(source, packed, 70000);
  packed.SetPosition(0);
  const int32_t total = ReadInteger(packed);
  EXPECT_EQ(total, packed.Size() - 4);
  int blocks = 0;
  // Walks the blocks by their lengths without decoding; the position ends behind the last one,
  // hence the rewind before DecompressStream.
  while (packed.Remaining() > 0) {
    const int32_t len = ReadInteger(packed);
    packed.Seek(len, platform::forms::soCurrent);
    ++blocks;
  }
  EXPECT_EQ(blocks, 3);
  packed.SetPosition(0);
  TMemoryStream back;
  DecompressStream(packed, back);
  EXPECT_EQ(back.AsString(), data);

  TMemoryStream small(std::string_view("abc"));
  TMemoryStream sink;
  EXPECT_THROW(CompressStream(small, sink, 4), EReadError);

  // A block length beyond 32782 and a truncated stream.
  TMemoryStream bad;
  WriteInteger(bad, 40000);
  WriteInteger(bad, 40000);
  bad.SetPosition(0);
  EXPECT_THROW(DecompressStream(bad, sink), EReadError);
  TMemoryStream cut(std::string_view(packed.AsString()).substr(0, 30));
  EXPECT_THROW(DecompressStream(cut, sink), EReadError);
  TMemoryStream three(std::string_view("\x01\x02\x03"));
  EXPECT_THROW(ReadInteger(three), EReadError);
  // The literal is split because \x05ab would be read as a single escape.
  TMemoryStream short_string(std::string_view("\x05" "ab"));
  EXPECT_THROW(ReadShortString(short_string), EReadError);
}

TEST(StreamUtilsTest, StringAndBitmapBlobsRoundTrip) {
  const InLoad load;
  for (bool compressed : {false, true}) {
    SCOPED_TRACE(compressed);
    platform::forms::TStringList lines, back;
    lines.SetText("Kp\r\nKi\r\nKd\r\n");
    TMemoryStream s;
    WriteStrings(s, lines, compressed);
    s.SetPosition(0);
    ReadStrings(s, back, compressed);
    EXPECT_EQ(back.Text(), lines.Text());

    platform::forms::TBitmap b, read;
    b.SetSize(6, 3);
    // The last pixel of the last row: a mistake in row order or padding would move it.
    b.Canvas()->SetPixel(5, 2, platform::forms::clNavy);
    TMemoryStream bs;
    WriteBitmap(bs, b, compressed, 16);
    bs.SetPosition(0);
    ReadBitmap(bs, read, compressed);
    EXPECT_EQ(read.PixelFormat(), platform::forms::pf4bit);
    EXPECT_EQ(read.Canvas()->Pixel(5, 2), platform::forms::clNavy);
    EXPECT_EQ(read.Canvas()->Pixel(0, 0), platform::forms::clWhite);
  }
}

std::string WaveFile(bool list_first) {
  // The pieces contain zero bytes, so they are built with explicit lengths; a plain literal would
  // end at its first zero.
  std::string fmt = std::string("fmt ") + std::string("\x10\0\0\0", 4) +
                    std::string("\x01\0\x01\0\x40\x1f\0\0\x80\x3e\0\0\x02\0\x10\0", 16);
  std::string list = std::string("LIST") + std::string("\x04\0\0\0", 4) + "INFO";
  std::string body = list_first ? list + fmt : fmt;
  body += std::string("data") + std::string("\x02\0\0\0", 4) + "ab";
  // The RIFF size leaves out the tag and itself: without the list it is 4 + 24 + 10 = 38 in a file
  // of 46 bytes.
  const uint32_t size = static_cast<uint32_t>(4 + body.size());
  return "RIFF" + std::string(reinterpret_cast<const char*>(&size), 4) + "WAVE" + body;
}

TEST(WaveTest, LoadCheckAndStream) {
  const InLoad load;
  TQmxWave wave;
  TMemoryStream good(WaveFile(false));
  wave.LoadFromStream(good);
  EXPECT_EQ(wave.DataSize(), static_cast<int64_t>(WaveFile(false).size()));

  // A LIST chunk ahead of fmt is refused, and the failed load keeps the earlier wave, which the
  // loop below still needs.
  TMemoryStream listed(WaveFile(true));
  EXPECT_THROW(wave.LoadFromStream(listed), EInvalidWave);
  EXPECT_FALSE(wave.IsEmpty());  // kept
  TMemoryStream stub(std::string_view("RIFF\0\0\0\0WAVE", 12));
  EXPECT_THROW(wave.LoadFromStream(stub), EErrorCheckingWave);

  for (bool compressed : {false, true}) {
    TMemoryStream s;
    WriteWave(s, wave, compressed);
    s.SetPosition(0);
    TQmxWave back;
    ReadWave(s, back, compressed);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(back.Data()->Memory()),
                          back.DataSize()),
              WaveFile(false));
  }

  // Loading an empty stream clears the wave instead of throwing.
  TMemoryStream empty;
  wave.LoadFromStream(empty);
  EXPECT_TRUE(wave.IsEmpty());
  TMemoryStream zero;
  wave.WriteData(zero);  // an empty wave writes a 32-bit zero ...
  EXPECT_EQ(zero.Size(), 4);
  zero.SetPosition(0);
  TQmxWave again;
  again.Assign(&wave);
  EXPECT_TRUE(again.IsEmpty());
  // Filled first, so that being empty afterwards proves ReadData cleared it.
  TMemoryStream loaded(WaveFile(false));
  again.LoadFromStream(loaded);
  again.ReadData(zero);  // ... which reads back as empty
  EXPECT_TRUE(again.IsEmpty());
}

}  // namespace
}  // namespace brindle
