// Reading a 64 MB tree of nested chunks from a memory stream, the way object readers do
// (peek, take, open a child, read scalars, arrays and strings, skip what is unknown),
// beside memcpy of the same bytes.
#include <benchmark/benchmark.h>

#include <cstring>
#include <string>
#include <vector>

#include "player/format/chunk_stream.h"
#include "player/format/memory_stream.h"
#include "testing/common/chunk_writer.h"
#include "testing/common/sample_payload.h"

namespace {

using namespace plenar;
using tools::WriteChunk;

// A lower bound, not the exact size: whole root trees are added until the stream holds at least
// this much, so the data ends somewhat past 64 MB.
constexpr size_t kTreeSize = 64u << 20;
constexpr uint32_t kObject = MakeTag("OBJ ");
constexpr uint32_t kNode = MakeTag("NODE");
constexpr uint32_t kVertices = MakeTag("VERT");
constexpr uint32_t kIndices = MakeTag("IDX ");
constexpr uint32_t kBlob = MakeTag("BLOB");

// Writes one object chunk and recurses for its children. Depths run 0, 1, 2, so one call at depth
// 0 writes 1 + 2 + 4 = 7 objects. A child's seed comes from its parent's: root seed 1 gives
// children 3 and 4, and grandchildren 9, 10, 12 and 13.
void WriteObject(CChunkStream& out, int depth, uint32_t seed) {
  WriteChunk(out, kObject, [&](CChunkStream& s) {
    WriteChunk(s, kNode, [&](CChunkStream& c) {
      c.WriteString("Object" + std::to_string(seed));
      // Ones fall at positions 0, 5, 10 and 15, which makes a 4x4 identity matrix.
      for (int i = 0; i < 16; ++i) c.WriteFloat(i % 5 == 0 ? 1.0f : 0.0f);
    });
    const std::vector<uint8_t> geometry = tools::MakeMixedPayload(6000 + seed % 4000, seed);
    WriteChunk(s, kVertices, [&](CChunkStream& c) {
      c.WriteInt(static_cast<uint32_t>(geometry.size() / 4));
      // Rounded down to whole four-byte values to agree with the count written before it: 6001
      // bytes give a count of 1500 and 6000 bytes.
      c.WriteBytes(geometry.data(), geometry.size() / 4 * 4);
    });
    WriteChunk(s, kIndices, [&](CChunkStream& c) {
      std::vector<int32_t> indices(600);
      // Triangles that each start one vertex later: 0 1 2, then 1 2 3, up to 199 200 201.
      for (size_t i = 0; i < indices.size(); ++i) indices[i] = static_cast<int32_t>(i / 3 + i % 3);
      c.WriteInt(static_cast<uint32_t>(indices.size()));
      c.WriteIntArray(indices.data(), indices.size());
    });
    WriteChunk(s, kBlob, [&](CChunkStream& c) { c.WriteBytes(geometry.data(), 512); });
    for (int child = 0; depth < 2 && child < 2; ++child)
      WriteObject(s, depth + 1, seed * 3 + child);
    // Ends the list of chunks inside this object; ReadList stops its loop on this tag.
    s.WriteInt(kTagEnd);
  });
}

// The file's bytes and the number of trees (a root, two children, four grandchildren
// each) written into it.
struct TreeFile {
  std::vector<uint8_t> bytes;
  size_t roots = 0;
};

const TreeFile& Trees() {
  // Built once, on the first call, and shared by both benchmarks. Both ask for it before their
  // timed loops, so building is never measured.
  static const TreeFile file = [] {
    TreeFile f;
    CMemoryStream memory;
    {
      auto out = CChunkStream::InitOverMemory(memory, /*write=*/true);
      for (uint32_t seed = 1; memory.total_size() < kTreeSize; ++seed, ++f.roots)
        WriteObject(*out, 0, seed);
    }
    f.bytes.resize(memory.total_size());
    memory.CopyOut(f.bytes);
    return f;
  }();
  return file;
}

const std::vector<uint8_t>& Tree() { return Trees().bytes; }

struct Totals {
  size_t objects = 0;
  double sum = 0;
};

// Reads chunks until the end tag, calling itself for nested objects. The two vectors are scratch
// space shared by all levels: each chunk's values are used before the next chunk is read, and the
// capacity they gain saves allocations later.
void ReadList(CChunkStream& stream, std::vector<float>& floats, std::vector<int32_t>& ints,
              Totals& totals) {
  for (uint32_t tag; (tag = stream.PeekTag()) != kTagEnd;) {
    if (tag == kBlob) {
      // The tag has only been peeked here, so the skip has to come before TakeTag.
      stream.SkipChunk();
      continue;
    }
    stream.TakeTag();
    auto chunk = CChunkStream::InitOverChunk(stream);
    if (tag == kObject) {
      ++totals.objects;
      ReadList(*chunk, floats, ints, totals);
    } else if (tag == kNode) {
      std::string name;
      chunk->ReadString(&name);
      float matrix[16];
      chunk->ReadFloatArray(matrix, 16);
      totals.sum += matrix[0] + static_cast<double>(name.size());
    } else if (tag == kVertices || tag == kIndices) {
      uint32_t count = 0;
      chunk->ReadInt(&count);
      // The count comes from the data, so it is capped by the bytes left in the chunk before it
      // sizes a vector. With 6000 bytes left, at most 1500 values are read.
      count = static_cast<uint32_t>(std::min<size_t>(count, chunk->Remaining() / 4));
      if (tag == kVertices) {
        floats.resize(count);
        chunk->ReadFloatArray(floats.data(), count);
        if (count > 0) totals.sum += floats[count / 2];
      } else {
        ints.resize(count);
        chunk->ReadIntArray(ints.data(), count);
        // An empty array has no last element, and count - 1 would wrap around for an unsigned
        // zero.
        if (count > 0) totals.sum += ints[count - 1];
      }
    }
  }
}

void BM_ReadChunkTree(benchmark::State& state) {
  const std::vector<uint8_t>& tree = Tree();
  std::vector<float> floats;
  std::vector<int32_t> ints;
  CMemoryStream memory;
  size_t objects = 0;
  for (auto _ : state) {
    // Refilling the stream is itself a copy of the whole tree, so it is kept out of the measured
    // time.
    state.PauseTiming();
    memory.Clear();
    memory.Write(tree.data(), tree.size());
    state.ResumeTiming();
    auto in = CChunkStream::InitOverMemory(memory, /*write=*/false);
    Totals totals;
    ReadList(*in, floats, ints, totals);
    benchmark::DoNotOptimize(totals);
    state.counters["objects"] = static_cast<double>(totals.objects);
    // Totals lasts for one pass only; the count of the last pass is kept for the check after the
    // loop.
    objects = totals.objects;
  }
  // Every object written is read: seven a tree.
  if (objects == 0 || objects != 7 * Trees().roots) state.SkipWithError("objects were not read");
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * tree.size()));
}
BENCHMARK(BM_ReadChunkTree)->Unit(benchmark::kMillisecond);

void BM_MemcpyTree(benchmark::State& state) {
  const std::vector<uint8_t>& tree = Tree();
  std::vector<uint8_t> copy(tree.size());
  for (auto _ : state) {
    std::memcpy(copy.data(), tree.data(), tree.size());
    benchmark::DoNotOptimize(copy.data());
    // Makes the compiler treat the copied bytes as observed, so that it cannot drop the memcpy.
    benchmark::ClobberMemory();
  }
  if (copy != tree) state.SkipWithError("the copy differs");
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * tree.size()));
}
BENCHMARK(BM_MemcpyTree)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
