// Seeds of behaviour_keyframe_blocks_fuzzer, made by testing/codecs/keyframe: keyframe block
// bodies for the fuzzer's dummy (id 7) and mesh (id 4) in both chunk layouts, and vertex
// block bodies of every vertex codec for its mesh "Cube" (four vertices). Each file is led
// by the byte that picks the block and the scene.
#include <cmath>
#include <string>
#include <vector>

#include "player/codecs/keyframe/animation_format.h"
#include "testing/codecs/keyframe/keyframe_writer.h"
#include "testing/codecs/keyframe/vertex_writer.h"
#include "testing/common/chunk_writer.h"

namespace {

using namespace plenar;
using namespace plenar::tools;

// The file holds the lead byte, the chunks that body writes, then one end tag. The fuzzer hands
// everything after the first byte to the block's reader, so body callbacks write chunks alone and
// leave the end tag to this function.
bool Write(const std::string& path, uint8_t lead, const ChunkBody& body) {
  std::vector<uint8_t> bytes = {lead};
  const auto written = WriteToBytes([&](CChunkStream& out) {
    body(out);
    out.WriteInt(kTagEnd);
  });
  bytes.insert(bytes.end(), written.begin(), written.end());
  return WriteFile(path, bytes);
}

// Fills every sample array with n values, the number given as key_count and sample_count, so
// counts and data agree. Array a starts at sin(a), which gives each channel a curve of its own.
SampledKeys Sampled(uint32_t codec, int32_t id, int n, bool named) {
  SampledKeys keys;
  keys.codec = codec;
  keys.object_id = id;
  // The version and the motion name change together, and main derives the scene bit of the lead
  // byte from the same flag, so keys and scene use one layout.
  keys.authoring_version = named ? kAuthoringVersionNamedMotions : 0;
  keys.motion_name = named ? "Walk" : "";
  keys.key_count = n;
  keys.sample_count = n;
  keys.filter_flags = 0x11;
  for (int i = 0; i < n; ++i)
    for (int a = 0; a < kSampleArrays; ++a) keys.samples[a].push_back(std::sin(0.2f * i + a));
  return keys;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) return 1;
  const std::string dir = argv[1];
  bool ok = true;
  for (bool named : {false, true}) {
    // Bit 1 picks the version 4000 scene; bit 0 stays clear for a keyframe block.
    const uint8_t lead = named ? 2 : 0;
    // Write stands before ok in the condition, so a failed file does not stop later ones from
    // being tried. The names come out as keys_0 and keys_1.
    ok = Write(dir + "/keys_" + std::to_string(named), lead,
               [&](CChunkStream& out) {
                 WriteChunk(out, kTagKSUN, [&](CChunkStream& c) {
                   WriteSampledKeys(c, Sampled(kTagKSUN, 7, 6, named));
                 });
                 WriteChunk(out, kTagKWVS, [&](CChunkStream& c) {
                   WriteSampledKeys(c, Sampled(kTagKWVS, 4, 12, named));
                 });
                 WriteChunk(out, kTagKSTI, [](CChunkStream& c) {
                   WriteTrackIndexRanges(c, {{3, 0}, {3, 8}});
                 });
               }) &&
         ok;
  }
  std::array<SplineChannel, kSplineChannels> channels;
  for (int j = 0; j < kSplineChannels; ++j) {
    // The keys start at 0, 3, 6, 9 and 12, with the last flag set on the first, third and fifth.
    for (int k = 0; k < 5; ++k)
      channels[j].keys.push_back({k * 3, std::cos(0.4f * k + j), 0.001f, 0.01f, k % 2 == 0});
    channels[j].end_value = 0.25f;
  }
  ok = Write(dir + "/spline", 2,
             [&](CChunkStream& out) {
               WriteChunk(out, kTagKSPS, [&](CChunkStream& c) { WriteSplineKeys(c, 4, channels); });
             }) &&
       ok;
  const uint32_t codecs[] = {kTagVSUC, kTagVSUN, kTagVSWV, kTagVSWO, kTagVSCK};
  for (uint32_t codec : codecs) {
    VertexTrack track;
    track.codec = codec;
    track.name = "Cube";
    track.vertex_count = 4;
    track.frame_count = 5;
    if (codec == kTagVSUC) track.indices = {0, 1, 2, 3};
    if (codec == kTagVSWO) track.stored_frames = {0, 2, 4};
    // This count must match stored_frames: the track claims five frames, but this codec lists only
    // 0, 2 and 4, so three position sets follow.
    const int stored = codec == kTagVSWO ? 3 : 5;
    for (int f = 0; f < stored; ++f) {
      std::vector<float> p;
      // Twelve floats are three coordinates for each of the four vertices.
      for (int v = 0; v < 12; ++v) p.push_back(std::cos(0.3f * f + v));
      track.positions.push_back(p);
    }
    char name[5] = {};
    // The tag's lowest byte becomes the first letter, and the zeroed fifth char ends the string.
    for (int i = 0; i < 4; ++i) name[i] = static_cast<char>(codec >> (8 * i));
    ok = Write(dir + "/vertex_" + name, 1,
               [&](CChunkStream& out) {
                 WriteChunk(out, codec, [&](CChunkStream& c) { WriteVertexTrack(c, track); });
               }) &&
         ok;
  }
  // Chunks whose lengths claim nearly 2 GiB over a few bytes, with counts that claim as
  // much: a load's streams are unbounded, so only the bytes behind a claim may cost.
  const struct {
    const char* name;
    uint8_t lead;
    uint32_t tag;
    ChunkBody body;
  } kClaims[] = {
      {"claim_track_index", 0, kTagKSTI,
       [](CChunkStream& c) {
         c.WriteByte(1);
         c.WriteInt(0x7FFFFFF0);
         c.WriteInt(3);
         c.WriteInt(0);
       }},
      {"claim_frame_table", 0, kTagKSTI,
       [](CChunkStream& c) {
         c.WriteByte(0);
         c.WriteInt(0x0FFFFFFF);
         c.WriteInt(1);
       }},
      {"claim_indices", 1, kTagVSUC,
       [](CChunkStream& c) {
         c.WriteString("Cube");
         c.WriteInt(1 << 29);
         c.WriteInt(1);
         c.WriteInt(0);
       }},
      {"claim_stored_frames", 1, kTagVSWO,
       [](CChunkStream& c) {
         c.WriteString("Cube");
         c.WriteInt(4);
         c.WriteInt(3);
         c.WriteInt(0x7FFFFFFF);
         c.WriteInt(0);
       }},
  };
  for (const auto& claim : kClaims) {
    ok = Write(dir + "/" + claim.name, claim.lead,
               [&](CChunkStream& out) {
                 // Tag and length are written by hand because the length must not match the body.
                 // 2147480000 is just under 2^31 - 1, so it stays positive even when read as
                 // signed.
                 out.WriteInt(claim.tag);
                 out.WriteInt(2147480000u);
                 claim.body(out);
               }) &&
         ok;
  }
  return ok ? 0 : 1;
}
