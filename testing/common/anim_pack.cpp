/*
 * Turns parsed pack statements for animation into object bodies. Three handlers, registered by
 * keyword, walk a statement's block; the keyframe and vertex ones pass each nested line to a chunk
 * parser that fills a plain struct and gives it to the matching writer inside WriteChunk. Parsers
 * return false and leave the reason in message, and each chunk parser finishes its checks before
 * it writes. Every body ends with the end tag.
 */
#include "testing/common/anim_pack.h"

#include <array>
#include <optional>
#include <string>
#include <vector>

#include "player/codecs/keyframe/animation_format.h"
#include "player/scene/quaternion.h"
#include "player/scene/speech_shape_set.h"
#include "testing/codecs/keyframe/keyframe_writer.h"
#include "testing/codecs/keyframe/vertex_writer.h"
#include "testing/common/pack_args.h"

namespace plenar::tools {

// Describes the syntax that the parsers below accept. Nothing ties the two together, so a changed
// keyword, default or range has to be changed in both places.
const std::string_view kAnimPackHelp =
    R"(ANIMATION (payload statements; each writes an object's whole body)
  keyframes { CHUNK... }
    An MEBK body: the chunks in order, then "END ". CHUNK is one of
    ksun ID [motion S] [count N] [old] { key TX TY TZ RX RY RZ ... }
    kwvs ID [motion S] [count N] [samples M] [filters F] [old] { key ... }
      A sampled chunk for the object ID from one key line a frame: translation, then
      angles about X, Y and Z in radians. The motion name, key count (default: the
      lines) and, for kwvs, sample count (default: the lines) are written unless old;
      the player reads them only in files with a scene header of authoring version
      4000 or more. F: high nibble smooths translations, low nibble rotations.
    ksps ID { key F TX TY TZ RX RY RZ ... }
      A spline chunk: each channel gets a short key at every listed frame F (in rising
      order) with that line's value, the angles made a quaternion; the last line's
      values are also the end values.
    ksti F...                      a "KSTI" list of frame numbers
    kstiranges C S [C S...]        a "KSTI" table of ranges (count, start)
  vertexkeyframes { TRACK... }
    A VEBK body: the tracks in order, then "END ". TRACK is
    vsuc|vsun|vswv|vswo|vsck S [frames T] [stored F...|index I...] { frame X Y Z ... }
      A vertex chunk for the mesh object S: one frame line a frame (vswo: a stored
      frame), the positions of its (source) vertices. frames: the frame count (default:
      the lines; vswo: the last stored frame + 1); stored: vswo's frame numbers
      (default 0, 1, ...); index: vsuc's source vertex of each mesh vertex. Either list
      runs to the end of the line.
  speechshapes S TARGET [rate R] [text T] { shape ID [V...] }
    An LPSH body written by the system's writer: the set S for the mesh object TARGET,
    a shape line of weights per frame each.
)";

namespace {

using Reader = PackArgs;

// Starts a new reader over the line, so arguments the caller has already read come round again;
// skip passes over that many leading integers. Numbers are appended, and a line without any is
// accepted.
bool FloatLine(const PackStatement& line, size_t skip, std::vector<float>* values,
               std::string* message) {
  Reader r(line, message);
  int64_t ignored = 0;
  for (size_t i = 0; i < skip; ++i)
    if (!r.Int(INT32_MIN, INT32_MAX, &ignored)) return false;
  while (r.More()) {
    float v = 0;
    if (!r.Float(&v)) return false;
    values->push_back(v);
  }
  return r.NoBlock();
}

// Reads "key" lines of six numbers (after skip integers, kept in frames).
bool KeyTable(const PackStatement& s, bool with_frame, std::vector<std::array<float, 6>>* rows,
              std::vector<int32_t>* frames, std::string* message) {
  for (const PackStatement& line : s.block) {
    if (line.keyword != "key") return Reader(line, message).Fail("wants key lines");
    Reader r(line, message);
    if (with_frame) {
      int64_t frame = 0;
      if (!r.Int(0, INT32_MAX, &frame)) return false;
      // Equal frames fail as well as falling ones: 0 10 10 is refused at the third line. The first
      // frame may be any number from 0 up.
      if (!frames->empty() && frame <= frames->back()) return r.Fail("frames must rise");
      frames->push_back(static_cast<int32_t>(frame));
    }
    std::array<float, 6> row{};
    for (float& v : row)
      if (!r.Float(&v)) return false;
    // A seventh value is an error, so a row is exactly six numbers, after the frame if there is
    // one.
    if (r.More()) return r.Unexpected();
    rows->push_back(row);
  }
  return true;
}

// Options may come in any order, and a repeated one takes its last value. All parsing is done
// before WriteChunk, so a bad line adds nothing of this chunk to the stream.
bool SampledChunk(const PackStatement& s, uint32_t codec, CChunkStream& out, std::string* message) {
  Reader r(s, message);
  SampledKeys keys;
  keys.codec = codec;
  int64_t id = 0;
  if (!r.Int(INT32_MIN, INT32_MAX, &id)) return false;
  keys.object_id = static_cast<int32_t>(id);
  std::optional<int64_t> count, samples;
  while (r.More()) {
    int64_t v = 0;
    if (r.At("motion")) {
      std::optional<std::string> name;
      if (!r.String(&name)) return false;
      keys.motion_name = name.value_or("");
    } else if (r.At("count")) {
      if (!r.Int(0, INT32_MAX, &v)) return false;
      count = v;
    } else if (codec == kTagKWVS && r.At("samples")) {
      // The codec is tested first, so in a ksun chunk this word falls through to the
      // unexpected-argument error.
      if (!r.Int(0, INT32_MAX, &v)) return false;
      samples = v;
    } else if (codec == kTagKWVS && r.At("filters")) {
      if (!r.Int(0, 255, &v)) return false;
      keys.filter_flags = static_cast<uint8_t>(v);
    } else if (r.At("old")) {
      // Version 0 lies below the named-motion version, so WriteSampledKeys leaves out the name and
      // both counts, even if they were given on the same line.
      keys.authoring_version = 0;
    } else {
      return r.Unexpected();
    }
  }
  std::vector<std::array<float, 6>> rows;
  std::vector<int32_t> no_frames;
  if (!KeyTable(s, false, &rows, &no_frames, message)) return false;
  // Turns rows into columns: value a of each key goes to array a, which keeps the six arrays
  // equally long.
  for (const auto& row : rows)
    for (int a = 0; a < kSampleArrays; ++a) keys.samples[a].push_back(row[a]);
  // A given count replaces only the written number, not the data: count 10 with 3 key lines writes
  // 10 but still packs 18 floats. That allows chunks whose counts disagree with their samples.
  keys.key_count = static_cast<int32_t>(count.value_or(rows.size()));
  keys.sample_count = static_cast<int32_t>(samples.value_or(rows.size()));
  WriteChunk(out, codec, [&](CChunkStream& c) { WriteSampledKeys(c, keys); });
  return true;
}

bool SplineChunk(const PackStatement& s, CChunkStream& out, std::string* message) {
  Reader r(s, message);
  int64_t id = 0;
  if (!r.Int(INT32_MIN, INT32_MAX, &id)) return false;
  if (r.More()) return r.Unexpected();
  std::vector<std::array<float, 6>> rows;
  std::vector<int32_t> frames;
  if (!KeyTable(s, true, &rows, &frames, message)) return false;
  std::array<SplineChannel, kSplineChannels> channels;
  for (size_t i = 0; i < rows.size(); ++i) {
    const auto& row = rows[i];
    const CQuaternion q = EulerToQuaternion({row[3], row[4], row[5]});
    const float values[kSplineChannels] = {row[0], row[1], row[2], q.x, q.y, q.z, q.w};
    for (int c = 0; c < kSplineChannels; ++c) {
      // The members left out keep their defaults, so full is false and WriteSplineKeys emits a
      // short key. Each line overwrites end_value, so the last one stays; with no lines it remains
      // 0.
      channels[c].keys.push_back({frames[i], values[c]});
      channels[c].end_value = values[c];
    }
  }
  WriteChunk(out, kTagKSPS,
             [&](CChunkStream& c) { WriteSplineKeys(c, static_cast<int32_t>(id), channels); });
  return true;
}

bool TrackIndex(const PackStatement& s, bool ranges, CChunkStream& out, std::string* message) {
  Reader r(s, message);
  std::vector<int32_t> values;
  while (r.More()) {
    int64_t v = 0;
    if (!r.Int(INT32_MIN, INT32_MAX, &v)) return false;
    values.push_back(static_cast<int32_t>(v));
  }
  if (!r.NoBlock()) return false;
  // The pairing loop below reads values[i + 1], so an odd count has to be refused first.
  if (ranges && values.size() % 2 != 0) return r.Fail("wants pairs of count and start");
  WriteChunk(out, kTagKSTI, [&](CChunkStream& c) {
    if (!ranges) return WriteTrackIndexList(c, values);
    std::vector<CKeyframeTrackIndex::Range> list;
    // The arguments 5 0 3 20 become two ranges, from the pairs (5, 0) and (3, 20).
    for (size_t i = 0; i < values.size(); i += 2) list.push_back({values[i], values[i + 1]});
    WriteTrackIndexRanges(c, list);
  });
  return true;
}

bool Keyframes(const PackStatement& s, uint32_t version, PackState&, std::vector<uint8_t>* out,
               std::string* message) {
  Reader r(s, message);
  if (r.More()) return r.Unexpected();
  // The callback cannot return a result, so success travels through this captured flag. Since *out
  // is assigned even when a chunk fails, a caller must test the return value before using the
  // bytes.
  bool ok = true;
  *out = Written(version, [&](CChunkStream& stream) {
    for (const PackStatement& chunk : s.block) {
      if (!ok) return;
      if (chunk.keyword == "ksun") {
        ok = SampledChunk(chunk, kTagKSUN, stream, message);
      } else if (chunk.keyword == "kwvs") {
        ok = SampledChunk(chunk, kTagKWVS, stream, message);
      } else if (chunk.keyword == "ksps") {
        ok = SplineChunk(chunk, stream, message);
      } else if (chunk.keyword == "ksti" || chunk.keyword == "kstiranges") {
        ok = TrackIndex(chunk, chunk.keyword == "kstiranges", stream, message);
      } else {
        ok = Reader(chunk, message).Fail("unknown keyframe chunk '" + chunk.keyword + "'");
      }
      // Puts the nested chunk's own line number in front of the reason. An error in a key line is
      // therefore reported under the line of its chunk.
      if (!ok) *message = "line " + std::to_string(chunk.line) + ": " + *message;
    }
    stream.WriteInt(kTagEnd);
  });
  return ok;
}

bool VertexChunk(const PackStatement& s, CChunkStream& out, std::string* message) {
  static constexpr std::pair<std::string_view, uint32_t> kCodecs[] = {{"vsuc", kTagVSUC},
                                                                      {"vsun", kTagVSUN},
                                                                      {"vswv", kTagVSWV},
                                                                      {"vswo", kTagVSWO},
                                                                      {"vsck", kTagVSCK}};
  VertexTrack track;
  for (const auto& [word, tag] : kCodecs)
    if (s.keyword == word) track.codec = tag;
  Reader r(s, message);
  // The tag is still 0 only if no table entry matched the keyword.
  if (track.codec == 0) return r.Fail("unknown vertex chunk '" + s.keyword + "'");
  std::optional<std::string> name;
  if (!r.String(&name)) return false;
  track.name = name.value_or("");
  std::optional<int32_t> frames;
  while (r.More()) {
    int64_t v = 0;
    if (r.At("frames")) {
      if (!r.Int(0, INT32_MAX, &v)) return false;
      frames = static_cast<int32_t>(v);
    } else if (r.At("stored") || r.At("index")) {
      // The list runs to the end of the arguments: stored frames for vswo, else indices.
      std::vector<int32_t>& list = track.codec == kTagVSWO ? track.stored_frames : track.indices;
      // Takes every remaining argument, so frames has to stand before the list; after it, the word
      // would be read as a number and fail.
      while (r.More()) {
        if (!r.Int(INT32_MIN, INT32_MAX, &v)) return false;
        list.push_back(static_cast<int32_t>(v));
      }
    } else {
      return r.Unexpected();
    }
  }
  for (const PackStatement& line : s.block) {
    if (line.keyword != "frame") return Reader(line, message).Fail("wants frame lines");
    std::vector<float> positions;
    if (!FloatLine(line, 0, &positions, message)) return false;
    if (positions.size() % 3 != 0) return Reader(line, message).Fail("wants X Y Z triples");
    track.positions.push_back(std::move(positions));
  }
  const int32_t lines = static_cast<int32_t>(track.positions.size());
  // The first frame line sets the vertex count for the whole track, and a track without lines gets
  // 0.
  track.vertex_count =
      track.positions.empty() ? 0 : static_cast<int32_t>(track.positions.front().size() / 3);
  // WriteVertexTrack indexes each frame up to this count, so a shorter line would be read past its
  // end.
  for (const auto& p : track.positions)
    if (static_cast<int32_t>(p.size() / 3) != track.vertex_count)
      return r.Fail("every frame line wants the same number of vertices");
  // The default table must be filled before the count check that follows, which would otherwise
  // refuse a vswo chunk that leaves out its list.
  if (track.codec == kTagVSWO && track.stored_frames.empty())
    for (int32_t f = 0; f < lines; ++f) track.stored_frames.push_back(f);
  if (track.codec == kTagVSWO && static_cast<int32_t>(track.stored_frames.size()) != lines)
    return r.Fail("wants one frame line per stored frame");
  // Stored frames 0 5 12 give a frame count of 13 from only three frame lines. The last listed
  // frame decides, and an explicit frames option overrides it.
  track.frame_count = frames.value_or(track.codec == kTagVSWO && !track.stored_frames.empty()
                                          ? track.stored_frames.back() + 1
                                          : lines);
  WriteChunk(out, track.codec, [&](CChunkStream& c) { WriteVertexTrack(c, track); });
  return true;
}

bool VertexKeyframes(const PackStatement& s, uint32_t version, PackState&,
                     std::vector<uint8_t>* out, std::string* message) {
  Reader r(s, message);
  if (r.More()) return r.Unexpected();
  bool ok = true;
  *out = Written(version, [&](CChunkStream& stream) {
    for (const PackStatement& chunk : s.block) {
      // Testing ok first skips the chunks after a failure, so message keeps the first error and
      // gets its line prefix once.
      if (ok && !VertexChunk(chunk, stream, message)) {
        *message = "line " + std::to_string(chunk.line) + ": " + *message;
        ok = false;
      }
    }
    stream.WriteInt(kTagEnd);
  });
  return ok;
}

// Reads the options and every shape line before anything is written, so unlike the two handlers
// above a failure leaves *out untouched.
bool SpeechShapes(const PackStatement& s, uint32_t version, PackState&, std::vector<uint8_t>* out,
                  std::string* message) {
  Reader r(s, message);
  std::optional<std::string> name, target, text;
  if (!r.String(&name) || !r.String(&target)) return false;
  CSpeechShapeSet set;
  while (r.More()) {
    int64_t v = 0;
    if (r.At("rate")) {
      if (!r.Int(INT32_MIN, INT32_MAX, &v)) return false;
      set.SetRate(static_cast<int32_t>(v));
    } else if (r.At("text")) {
      if (!r.String(&text)) return false;
    } else {
      return r.Unexpected();
    }
  }
  set.SetText(0, Text(name));
  set.SetText(1, Text(target));
  set.SetText(2, Text(text));
  for (const PackStatement& line : s.block) {
    Reader lr(line, message);
    if (line.keyword != "shape") return lr.Fail("wants shape lines");
    int64_t id = 0;
    if (!lr.Int(INT32_MIN, INT32_MAX, &id)) return false;
    auto shape = std::make_unique<CSpeechShape>();
    shape->SetId(static_cast<int32_t>(id));
    // FloatLine begins at the start of the line again, so it skips the one ID already read by lr.
    // The weights go straight into the shape, which is handed over to the set only if the whole
    // line was good.
    if (!FloatLine(line, 1, &shape->Values(), message)) return false;
    set.AddShape(std::move(shape));
  }
  *out = Written(version, [&](CChunkStream& stream) {
    set.Write(stream);
    stream.WriteInt(kTagEnd);
  });
  return true;
}

}  // namespace

bool RegisterAnimPackStatements() {
  // The static runs the registration on the first call only; later calls return the stored result.
  static const bool registered = [] {
    bool ok = RegisterPackStatement("keyframes", Keyframes);
    // The call stands before && ok, so each statement is registered even if an earlier one failed.
    ok = RegisterPackStatement("vertexkeyframes", VertexKeyframes) && ok;
    ok = RegisterPackStatement("speechshapes", SpeechShapes) && ok;
    return ok;
  }();
  return registered;
}

}  // namespace plenar::tools
