// Seeds of the keyframe fuzzers, made by testing/codecs/keyframe. "spline DIR": spline streams
// led by their u16 frame count; "chunks DIR": sampled-key, track-index and vertex chunk
// bodies led by the byte that picks their reader.
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "player/codecs/keyframe/animation_format.h"
#include "testing/codecs/keyframe/keyframe_writer.h"
#include "testing/codecs/keyframe/vertex_writer.h"
#include "testing/common/chunk_writer.h"

namespace {

using namespace plenar;
using namespace plenar::tools;

// Lead bytes go first because the fuzzers read their selector or frame count from the start and
// treat the rest as the chunk.
bool Write(const std::string& path, std::vector<uint8_t> lead, const ChunkBody& body) {
  auto bytes = WriteToBytes(body);
  lead.insert(lead.end(), bytes.begin(), bytes.end());
  return WriteFile(path, lead);
}

// All channels share the key times k * spacing, and the sine is shifted by the channel number.
// With full set, odd keys also get 0.01 and keys not divisible by 3 get the flag.
std::array<SplineChannel, kSplineChannels> Channels(int keys, int32_t spacing, bool full) {
  std::array<SplineChannel, kSplineChannels> channels;
  for (int j = 0; j < kSplineChannels; ++j) {
    for (int k = 0; k < keys; ++k) {
      const float value = std::sin(0.3f * k + j);
      channels[j].keys.push_back({k * spacing, value, full ? 0.001f : 0.0f,
                                  full && k % 2 ? 0.01f : 0.0f, full && k % 3 != 0});
    }
    channels[j].end_value = 0.5f;
  }
  return channels;
}

// Each frame is a flat list of vertices * 3 floats: Paths(4, 6) gives six lists of 12.
std::vector<std::vector<float>> Paths(int vertices, int frames) {
  std::vector<std::vector<float>> positions(frames);
  for (int f = 0; f < frames; ++f) {
    for (int v = 0; v < vertices * 3; ++v) positions[f].push_back(std::cos(0.1f * f + v));
  }
  return positions;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) return 1;
  const std::string kind = argv[1], dir = argv[2];
  bool ok = true;
  if (kind == "spline") {
    // The last key, at (keys - 1) * spacing, comes before the frame count (9 of 12, 32 of 40), so
    // frames remain after it.
    const struct {
      int keys;
      int32_t spacing;
      bool full;
      uint16_t frames;
    } kSeeds[] = {{4, 3, false, 12}, {9, 4, true, 40}, {20, 2, true, 45}, {1, 1, false, 3}};
    int n = 0;
    for (const auto& seed : kSeeds) {
      const auto channels = Channels(seed.keys, seed.spacing, seed.full);
      ok &= Write(dir + "/spline-" + std::to_string(n++),
                  {uint8_t(seed.frames), uint8_t(seed.frames >> 8)},
                  [&](CChunkStream& s) { WriteSplineKeys(s, 3, channels); });
    }
    return ok ? 0 : 1;
  }
  if (kind != "chunks") return 1;
  for (int kind_bits = 0; kind_bits < 4; ++kind_bits) {
    SampledKeys keys;
    // Codec and version must repeat the fuzzer's choice from the same bits: 3 means KWVS in the
    // named layout.
    keys.codec = kind_bits < 2 ? kTagKSUN : kTagKWVS;
    keys.authoring_version = kind_bits % 2 ? kAuthoringVersionNamedMotions : 0;
    keys.motion_name = "Wave";
    // Both equal the floats per array below, as the fuzzer takes one or the other as the array
    // length, depending on the codec.
    keys.key_count = keys.sample_count = 8;
    keys.filter_flags = 0x11;
    keys.object_id = 5;
    for (int a = 0; a < kSampleArrays; ++a) {
      for (int i = 0; i < 8; ++i) keys.samples[a].push_back(std::sin(0.2f * i + a));
    }
    ok &= Write(dir + "/sampled-" + std::to_string(kind_bits), {uint8_t(kind_bits)},
                [&](CChunkStream& s) { WriteSampledKeys(s, keys); });
  }
  ok &= Write(dir + "/index-list", {4}, [](CChunkStream& s) { WriteTrackIndexList(s, {0, 2, 5}); });
  ok &= Write(dir + "/index-ranges", {4}, [](CChunkStream& s) {
    WriteTrackIndexRanges(s, {{3, 10}, {2, 20}});
  });
  // Leading byte: kind 5 to 7 in bits 0-2, the mesh vertex count in bits 3-7, whose low bit
  // also takes part in picking the codec.
  const struct {
    // Must match what the fuzzer derives from lead, ((kind - 5) * 2 + low bit of the mesh count) %
    // 5: 6 | (5 << 3) gives 3, VSWO.
    uint32_t codec;
    uint8_t lead;
  } kVertex[] = {{kTagVSUC, 5 | (4 << 3)},
                 {kTagVSUN, 5 | (5 << 3)},
                 {kTagVSWV, 6 | (4 << 3)},
                 {kTagVSWO, 6 | (5 << 3)},
                 {kTagVSCK, 7 | (4 << 3)}};
  for (const auto& seed : kVertex) {
    VertexTrack track{seed.codec, "Mesh", Paths(4, 6), 4, 6, {0, 1, 2, 3}, {}};
    if (seed.codec == kTagVSWO) {
      // Here only three of nine frames are stored, so positions and stored_frames need the same
      // length.
      track.positions = Paths(4, 3);
      track.frame_count = 9;
      track.stored_frames = {0, 4, 8};
    }
    ok &= Write(dir + "/vertex-" + TagName(seed.codec), {seed.lead},
                [&](CChunkStream& s) { WriteVertexTrack(s, track); });
  }
  // Bit 7 of the leading byte: the chunk claims nearly 2 GiB over these few bytes.
  ok &= Write(dir + "/claim-indices", {uint8_t(0x80 | 5 | (4 << 3))}, [](CChunkStream& s) {
    s.WriteString("Mesh");
    s.WriteInt(1 << 29);
    s.WriteInt(1);
    s.WriteInt(0);
  });
  ok &= Write(dir + "/claim-track-index", {uint8_t(0x80 | 4)}, [](CChunkStream& s) {
    s.WriteByte(1);
    // Only one eight-byte range follows. The fuzzer's own tally stops where the bytes end, at 3,
    // so it stays under the 65536 limit and the index reader still meets the claim.
    s.WriteInt(0x7FFFFFF0);
    s.WriteInt(3);
    s.WriteInt(0);
  });
  return ok ? 0 : 1;
}
