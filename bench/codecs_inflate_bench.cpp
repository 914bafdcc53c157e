// Packed members: megabytes of output per second of InflateBuffer, of zlib's inflate (raw,
// window bits -15) and of libdeflate's whole-buffer decompressor on the same members:
// smooth float tracks of 1 MB deflated at levels 1, 6 and 9, and the Debian changelogs of
// the installed packages, each its own member. Ours includes the output chain it builds;
// the peers write into a buffer made once.
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <algorithm>
#include <string>
#include <vector>

#if KVX_HAVE_LIBDEFLATE
#include <libdeflate.h>
#endif

#include "player/codecs/inflate/inflater.h"
#include "testing/codecs/keyframe/packed_member.h"

namespace {

using namespace plenar;

struct Corpus {
  std::vector<std::vector<uint8_t>> members;
  std::vector<std::vector<uint8_t>> outputs;  // each member's bytes, the reference
  size_t output_bytes = 0;
  size_t largest = 0;
};

Corpus TrackCorpus(int level) {
  const auto data = tools::SmoothTrackBytes(256 * 1024, 7);
  return {{tools::PackMember(data, level)}, {data}, data.size(), data.size()};
}

Corpus ChangelogCorpus() {
  Corpus corpus;
  for (const auto& path : tools::DebianChangelogs(64)) {
    auto member = tools::GzipToMember(tools::ReadFileBytes(path));
    if (!member) continue;
    const auto out = tools::ZlibInflateMember(*member, size_t{1} << 30);
    if (!out.complete) continue;
    corpus.output_bytes += out.bytes.size();
    corpus.largest = std::max(corpus.largest, out.bytes.size());
    corpus.members.push_back(std::move(*member));
    corpus.outputs.push_back(out.bytes);
  }
  return corpus;
}

const Corpus& GetCorpus(int which) {
  static const Corpus corpora[4] = {TrackCorpus(1), TrackCorpus(6), TrackCorpus(9),
                                    ChangelogCorpus()};
  return corpora[which];
}

// Whether every member inflates through ours to its reference bytes.
bool OursMatches(const Corpus& corpus) {
  for (size_t i = 0; i < corpus.members.size(); ++i) {
    const auto& member = corpus.members[i];
    auto chain = InflateBuffer(member.data(), member.size(), corpus.largest);
    if (!chain) return false;
    std::vector<uint8_t> bytes(corpus.outputs[i].size() + 1);
    size_t count = 0;
    chain->Read(bytes.data(), bytes.size(), &count);
    bytes.resize(count);
    if (bytes != corpus.outputs[i]) return false;
  }
  return true;
}

const char* kNames[4] = {"track_level1", "track_level6", "track_level9", "changelogs"};

void BM_Inflate_Ours(benchmark::State& state) {
  const Corpus& corpus = GetCorpus(static_cast<int>(state.range(0)));
  if (corpus.members.empty()) {
    state.SkipWithError("no members");
    return;
  }
  if (!OursMatches(corpus)) state.SkipWithError("a member inflates to other bytes");
  for (auto _ : state) {
    for (const auto& member : corpus.members) {
      auto chain = InflateBuffer(member.data(), member.size(), corpus.largest);
      benchmark::DoNotOptimize(chain);
    }
  }
  state.SetLabel(kNames[state.range(0)]);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * corpus.output_bytes));
}

void BM_Inflate_Zlib(benchmark::State& state) {
  const Corpus& corpus = GetCorpus(static_cast<int>(state.range(0)));
  if (corpus.members.empty()) {
    state.SkipWithError("no members");
    return;
  }
  std::vector<uint8_t> out(corpus.largest);
  z_stream z{};
  inflateInit2(&z, -15);
  // The stream between the member's two header bytes and its trailer.
  const auto inflate_member = [&](const std::vector<uint8_t>& member) {
    inflateReset(&z);
    z.next_in = const_cast<Bytef*>(member.data() + 2);
    z.avail_in = static_cast<uInt>(member.size() - 2);
    z.next_out = out.data();
    z.avail_out = static_cast<uInt>(out.size());
    return inflate(&z, Z_FINISH);
  };
  // Once outside the timing: each member inflates to its reference bytes.
  for (size_t i = 0; i < corpus.members.size(); ++i) {
    const std::vector<uint8_t>& expected = corpus.outputs[i];
    if (inflate_member(corpus.members[i]) != Z_STREAM_END || z.total_out != expected.size() ||
        !std::equal(expected.begin(), expected.end(), out.begin())) {
      state.SkipWithError("a member inflates to other bytes");
      break;
    }
  }
  for (auto _ : state) {
    for (const auto& member : corpus.members) benchmark::DoNotOptimize(inflate_member(member));
  }
  inflateEnd(&z);
  state.SetLabel(kNames[state.range(0)]);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * corpus.output_bytes));
}

#if KVX_HAVE_LIBDEFLATE
void BM_Inflate_Libdeflate(benchmark::State& state) {
  const Corpus& corpus = GetCorpus(static_cast<int>(state.range(0)));
  if (corpus.members.empty()) {
    state.SkipWithError("no members");
    return;
  }
  std::vector<uint8_t> out(corpus.largest);
  libdeflate_decompressor* decompressor = libdeflate_alloc_decompressor();
  // The stream between the member's two header bytes and its trailer.
  const auto inflate = [&](const std::vector<uint8_t>& member, size_t* produced) {
    size_t consumed = 0;
    return libdeflate_deflate_decompress_ex(decompressor, member.data() + 2, member.size() - 2,
                                            out.data(), out.size(), &consumed, produced);
  };
  // Once outside the timing: each member inflates to its reference bytes.
  for (size_t i = 0; i < corpus.members.size(); ++i) {
    size_t produced = 0;
    const std::vector<uint8_t>& expected = corpus.outputs[i];
    if (inflate(corpus.members[i], &produced) != LIBDEFLATE_SUCCESS ||
        produced != expected.size() || !std::equal(expected.begin(), expected.end(), out.begin())) {
      state.SkipWithError("a member inflates to other bytes");
      break;
    }
  }
  for (auto _ : state) {
    for (const auto& member : corpus.members) {
      size_t produced = 0;
      benchmark::DoNotOptimize(inflate(member, &produced));
    }
  }
  libdeflate_free_decompressor(decompressor);
  state.SetLabel(kNames[state.range(0)]);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * corpus.output_bytes));
}
#endif

BENCHMARK(BM_Inflate_Ours)->DenseRange(0, 3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Inflate_Zlib)->DenseRange(0, 3)->Unit(benchmark::kMillisecond);
#if KVX_HAVE_LIBDEFLATE
BENCHMARK(BM_Inflate_Libdeflate)->DenseRange(0, 3)->Unit(benchmark::kMillisecond);
#endif

}  // namespace

BENCHMARK_MAIN();
