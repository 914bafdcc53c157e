/*
 * Builds inputs as an option byte followed by stored data, one file each. The decoder seeds cross
 * three methods, four payloads and two read patterns into 24 files. The tree seeds compose lambdas
 * that write to whatever stream they are given, so one chunk list can serve as plain or coded
 * content. A failed write clears the result, but the remaining files are still attempted.
 */
#include "testing/common/chunk_seeds.h"

#include <cstdint>
#include <string>
#include <vector>

#include "player/format/chunk_stream.h"
#include "player/format/memory_stream.h"
#include "testing/common/chunk_writer.h"
#include "testing/common/lz_chunk_encoder.h"
#include "testing/common/sample_payload.h"

namespace plenar::tools {

namespace {

std::vector<uint8_t> Tree(uint8_t options, const ChunkBody& body) {
  return WriteToBytes([&](CChunkStream& out) {
    out.WriteByte(options);
    body(out);
  });
}

}  // namespace

bool WriteChunkDecoderSeeds(const std::filesystem::path& dir) {
  std::vector<uint8_t> every_value;
  // 7 is odd, so i * 7 modulo 256 passes through all 256 byte values before repeating; 512 entries
  // hold each one twice.
  for (int i = 0; i < 512; ++i) every_value.push_back(static_cast<uint8_t>(i * 7));
  const std::vector<uint8_t> payloads[] = {
      {},
      MakeMixedPayload(3000, 1),
      std::vector<uint8_t>(700, 0x41),
      every_value,
  };
  bool ok = true;
  int index = 0;
  for (int method = 1; method <= 3; ++method) {
    for (const auto& payload : payloads) {
      for (int pattern = 0; pattern < 2; ++pattern) {
        // Inverse of the target's split of byte 0: method 2 with pattern 1 gives 4, read back as 1
        // + 4 % 3 = 2 and 4 / 3 = 1.
        std::vector<uint8_t> input{static_cast<uint8_t>(method - 1 + 3 * pattern)};
        const std::vector<uint8_t> coded = EncodeStoredChunk(method, payload);
        input.insert(input.end(), coded.begin(), coded.end());
        ok &= WriteFile(dir / ("decoder-" + std::to_string(index++)), input);
      }
    }
  }
  return ok;
}

bool WriteChunkTreeSeeds(const std::filesystem::path& dir) {
  const std::vector<uint8_t> text = MakeMixedPayload(600, 2);
  auto leaves = [&](CChunkStream& s) {
    WriteChunk(s, MakeTag("STRS"), [](CChunkStream& c) {
      c.WriteString("Box01");
      c.WriteString("");
      c.WriteString("a longer name with spaces");
    });
    WriteChunk(s, MakeTag("INTS"), [](CChunkStream& c) {
      const int32_t values[] = {3, -1, 70000, 5};
      c.WriteInt(4u);
      c.WriteIntArray(values, 4);
    });
    WriteChunk(s, MakeTag("XPCT"), [](CChunkStream& c) {
      c.WriteInt(MakeTag("HEAD"));
      c.WriteFloat(0.0254f);
    });
    WriteChunk(s, MakeTag("BLOB"),
               [&](CChunkStream& c) { c.WriteBytes(text.data(), text.size()); });
  };
  auto nested = [&](CChunkStream& s) {
    WriteChunk(s, MakeTag("NEST"), [&](CChunkStream& c) {
      leaves(c);
      // This inner list ends where its chunk does, while the outer one is closed by kTagEnd, so
      // both endings occur.
      WriteChunk(c, MakeTag("NEST"), leaves);
      c.WriteInt(kTagEnd);
    });
  };
  auto compressed = [&](int method) {
    // method is captured by value because the returned lambda outlives the parameter; nested lives
    // on in the enclosing function.
    return [&, method](CChunkStream& s) {
      const std::vector<uint8_t> plain = WriteToBytes(nested);
      const std::vector<uint8_t> coded = EncodeStoredChunk(method, plain);
      s.WriteInt(MakeTag("DCMP"));
      // The length also counts the method byte ahead of the coded bytes.
      s.WriteInt(static_cast<uint32_t>(coded.size() + 1));
      s.WriteByte(static_cast<uint8_t>(method));
      s.WriteBytes(coded.data(), coded.size());
    };
  };
  // "0100" strings end with a NUL.
  auto nul_strings = [](CChunkStream& s) {
    // The length leaves out the literal's own terminator, so "tail" runs to the end of the chunk
    // without a NUL.
    WriteChunk(s, MakeTag("STRS"), [](CChunkStream& c) {
      const char bytes[] = "abc\0Box01\0\0tail";
      c.WriteBytes(bytes, sizeof bytes - 1);
    });
  };
  bool ok = true;
  ok &= WriteFile(dir / "tree-nested", Tree(0, nested));
  ok &= WriteFile(dir / "tree-plain-child", Tree(2, nested));
  ok &= WriteFile(dir / "tree-0100", Tree(1, nul_strings));
  for (int method = 0; method <= 3; ++method) {
    ok &= WriteFile(dir / ("tree-method-" + std::to_string(method)), Tree(0, compressed(method)));
  }
  return ok;
}

}  // namespace plenar::tools
