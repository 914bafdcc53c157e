/*
 * Turns the text statements "settings" and "track" into single binary chunks for controller
 * settings and motion tracks. Settings and Track look up the first word in a table, which gives
 * the chunk tag and the function for the rest of the arguments. Settings functions parse and write
 * in one go inside the open chunk, while track functions parse first and queue chunk bodies that
 * Track runs afterwards. RegisterMotionPackStatements has to run before a description can use
 * either word.
 */
#include "testing/common/motion_pack.h"

#include <bit>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "player/format/chunk_stream.h"
#include "player/format/tag.h"
#include "testing/common/chunk_writer.h"
#include "testing/common/pack_args.h"

namespace plenar::tools {

// Nothing ties this text to the code: the defaults, ranges and field orders here have to be
// changed by hand together with the functions below.
const std::string_view kMotionPackHelp =
    R"(MOTION SETTINGS AND TRACKS (payload statements; each writes one whole chunk: tag,
length, the fields in the order the player reads them; defaults in brackets)
  settings common [loop] [pingpong] [repeat N (1)] [flags F (1)] [frame M] [name S]
    7444: u8 looping, u8 ping-pong, i32 repeat count, u8 reference flags, the fixed
    reference matrix (M: identity or 16 floats, row by row), string name.
  settings sound S            7486: the name of the sound that times the motion.
  settings order N            7443 of a transform controller: u8 rotation order.
  settings lookat [duration MS (1000)] [axis A (2)] [target S] [reverse]
                  [stored B B (0 0)] [values I I I I (0 0 0 0)]
    7443 of a look-at: f64 duration, i16 axis, string target, u8 reverse, two u8, four
    i32.
  settings walk [local] [keys FORWARD BACKWARD FORWARD2 BACKWARD2 TURNLEFT TURNRIGHT
                (258 259 119 115 261 260)] [speed X (1.34)] [turn X (1.5707964)]
    7443 of a navigation: u8 local mode, six i32 key codes (-1 unbound), f32 walk speed,
    f32 turn rate.
  settings walkmore [keys LEFT RIGHT SPACE LOOKUP LOOKDOWN CROUCH FAST SLOW CAPTURE
                    (97 100 32 257 256 99 122 120 -1)] [buttons B (1)] [stored X (0)]
                    [fast X (2.68)] [slow X (0.67)] [noreset]
    GNHM: nine i32 key codes, u8 mouse-look buttons, f32 stored value, f32 fast speed,
    f32 slow speed, u8 reset (1; noreset writes 0).
  settings exclusive [B (1)]  7472 of an arcball: u8 exclusive.
  settings arcball [exclusive] [joystick] [separate]
    7491: u8 exclusive, u8 joystick mode, u8 two buttons as middle (1; separate writes 0).
  settings axis TYPE [name S] [min X (-3.1415927)] [max X (3.1415927)] [speed X (1)]
                [inertia] [decay MS (2000)] [limits] [flags F (0x88)] [frame M] [fixed]
                [invert]
    7492, the next axis of an arcball: string name, u8 type (0-2 turns about X, Y, Z,
    4-6 moves along X, Y, Z, 10 off, 11 zoom), f32 minimum, f32 maximum, f32 speed, u8
    inertia, f32 decay time, u8 limits on, u8 reference flags, the reference matrix, u8
    fixed reference, u8 invert.
  settings oldarcball [duration MS (1000)] [decay MS (2000)] [modes L R M (3 8 7)]
                      [speeds X Y Z (100 100 100)] [values I I I (0 0 0)] [inertia]
                      [last B (0)]
    7443 of an arcball in the older layout: f64 duration, f64 decay time, u8 button modes
    (left, right, middle, 0-20), three f32 move speeds (hundredths), three i32, u8
    inertia, u8.
  track linear CH AMOUNT MS
    7452 { 7450: i32 channel, f32 amount, f64 duration } END
  track wave CH KIND [attack MS LEVEL (0 0)] [sustain MS LEVEL (1000 0)]
                     [decay MS LEVEL (0 0)] [offset X (0)] [period A B (1000 1000)]
                     [phase DEG (0)] [absolute] [stored B (1)] [clamp] [holdpeak]
    7451 { 7450: i32 channel, u8 waveform (1 sine, 2 square, 3 triangle, 4 saw, 5
    inverse saw), f64 attack, f32 start level, f64 sustain, f32 peak level, f64 decay, f32
    end level, f32 offset, f32 period start, f32 period end, f32 phase, u8 absolute, u8
    stored; 7463: u8 clamp negative, u8 hold at peak } END
  track random CH MS range R | track random CH MS low LO high HI
    7453 { 7450: i32 channel, f32 range, f32 duration } END, or with low and high
    7453 { 7463: i32 channel, f32 low, f32 high, f32 duration } END
  track property CH S MS [relative]
    7454 { 7450: i32 channel, string property name, f32 duration, u8 mode (1 relative,
    0 absolute) } END
  track power CH AMPLITUDE MS [invert] [reverse] [base X (0)] [exponent X (3)]
    7488 { 7450: i32 channel, f32 amplitude, f64 duration, u8 invert exponent; 7463: u8
    reverse, f32 base, f32 exponent } END
)";

namespace {

// The low 32 bits go first. 1000.0 has the bits 0x408F400000000000 and is written as 0, then
// 0x408F4000.
void WriteDouble(CChunkStream& out, double value) {
  const uint64_t bits = std::bit_cast<uint64_t>(value);
  out.WriteInt(static_cast<uint32_t>(bits));
  out.WriteInt(static_cast<uint32_t>(bits >> 32));
}

// An unset text goes out as a null pointer and a set one, even if empty, as a string_view, so the
// writer can tell them apart. The cast picks the pointer overload.
void WriteText(CChunkStream& out, const std::optional<std::string>& text) {
  if (text)
    out.WriteString(std::string_view(*text));
  else
    out.WriteString(static_cast<const char*>(nullptr));
}

// Starts as the identity, so a statement without "frame" still writes all sixteen floats.
struct Matrix {
  float m[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  void Write(CChunkStream& out) const {
    for (float f : m) out.WriteFloat(f);
  }
};

// Takes the word "identity" or exactly sixteen numbers. A failure part way leaves the matrix half
// changed, so callers have to give up on false, as they do here.
bool ReadMatrix(PackArgs& r, Matrix* m) {
  if (r.At("identity")) {
    *m = Matrix{};
    return true;
  }
  for (float& f : m->m)
    if (!r.Float(&f)) return false;
  return true;
}

// The range is checked on the wide integer before it is narrowed, so 256 is refused instead of
// becoming 0. On failure *v keeps its old value.
bool ReadByte(PackArgs& r, uint8_t* v) {
  int64_t n = 0;
  if (!r.Int(0, 255, &n)) return false;
  *v = static_cast<uint8_t>(n);
  return true;
}

// The array's size sets how many numbers the statement must give: an int32_t[6] takes six. There
// is no partial form, and a failure may leave the first entries already replaced.
template <size_t N>
bool ReadInts(PackArgs& r, int32_t (&values)[N]) {
  for (int32_t& v : values)
    if (!r.Int32(&v)) return false;
  return true;
}

// One chunk of the tag whose body the function writes.
std::vector<uint8_t> Chunk(uint32_t version, uint32_t tag, const ChunkBody& body) {
  // The version is set before the chunk is written, so the body is written under it.
  return WriteToBytes([&](CChunkStream& out) {
    out.set_version(version);
    WriteChunk(out, tag, body);
  });
}

// --- Controller settings ---------------------------------------------------------------------

bool Common(PackArgs& r, CChunkStream& out) {
  // Options may come in any order, while the fields have a fixed one. So the loop only gathers
  // values over their defaults, and writing starts once the arguments are used up. An option given
  // twice keeps its last value. The other option loops below work the same way.
  uint8_t looping = 0, ping_pong = 0, flags = 1;
  int32_t repeat = 1;
  Matrix frame;
  std::optional<std::string> name;
  while (r.More()) {
    if (r.At("loop")) {
      looping = 1;
    } else if (r.At("pingpong")) {
      ping_pong = 1;
    } else if (r.At("repeat")) {
      if (!r.Int32(&repeat)) return false;
    } else if (r.At("flags")) {
      if (!ReadByte(r, &flags)) return false;
    } else if (r.At("frame")) {
      if (!ReadMatrix(r, &frame)) return false;
    } else if (r.At("name")) {
      if (!r.String(&name)) return false;
    } else {
      return r.Unexpected();
    }
  }
  out.WriteByte(looping);
  out.WriteByte(ping_pong);
  out.WriteInt(repeat);
  out.WriteByte(flags);
  frame.Write(out);
  // Without "name" the text is still written, as a null string, because the reader expects each
  // field in its place.
  WriteText(out, name);
  return true;
}

// The duration is parsed as a float and widened on writing, so it carries float precision in an
// f64 field.
bool LookAt(PackArgs& r, CChunkStream& out) {
  float duration = 1000;
  int64_t axis = 2;
  std::optional<std::string> target;
  uint8_t reverse = 0, stored[2] = {0, 0};
  int32_t values[4] = {0, 0, 0, 0};
  while (r.More()) {
    if (r.At("duration")) {
      if (!r.Float(&duration)) return false;
    } else if (r.At("axis")) {
      // The bounds make the later cast to 16 bits lossless.
      if (!r.Int(INT16_MIN, INT16_MAX, &axis)) return false;
    } else if (r.At("target")) {
      if (!r.String(&target)) return false;
    } else if (r.At("reverse")) {
      reverse = 1;
    } else if (r.At("stored")) {
      if (!ReadByte(r, &stored[0]) || !ReadByte(r, &stored[1])) return false;
    } else if (r.At("values")) {
      if (!ReadInts(r, values)) return false;
    } else {
      return r.Unexpected();
    }
  }
  WriteDouble(out, duration);
  // Written as two bytes, low byte first. Going through uint16_t keeps the bit pattern of negative
  // values: -2 becomes 0xFFFE and is written as FE, FF.
  const uint16_t a = static_cast<uint16_t>(axis);
  out.WriteByte(static_cast<uint8_t>(a));
  out.WriteByte(static_cast<uint8_t>(a >> 8));
  WriteText(out, target);
  out.WriteByte(reverse);
  out.WriteByte(stored[0]);
  out.WriteByte(stored[1]);
  for (int32_t v : values) out.WriteInt(v);
  return true;
}

// "keys" replaces all six codes at once, so a statement that changes one key has to repeat the
// other five.
bool Walk(PackArgs& r, CChunkStream& out) {
  uint8_t local = 0;
  int32_t keys[6] = {258, 259, 119, 115, 261, 260};
  float speed = 1.34f, turn = 1.5707964f;
  while (r.More()) {
    if (r.At("local")) {
      local = 1;
    } else if (r.At("keys")) {
      if (!ReadInts(r, keys)) return false;
    } else if (r.At("speed")) {
      if (!r.Float(&speed)) return false;
    } else if (r.At("turn")) {
      if (!r.Float(&turn)) return false;
    } else {
      return r.Unexpected();
    }
  }
  out.WriteByte(local);
  for (int32_t k : keys) out.WriteInt(k);
  out.WriteFloat(speed);
  out.WriteFloat(turn);
  return true;
}

// Has its own chunk, GNHM, beside the one Walk writes, and a different key order. "keys" needs all
// nine codes here.
bool WalkMore(PackArgs& r, CChunkStream& out) {
  int32_t keys[9] = {97, 100, 32, 257, 256, 99, 122, 120, -1};
  uint8_t buttons = 1, reset = 1;
  float stored = 0, fast = 2.68f, slow = 0.67f;
  while (r.More()) {
    if (r.At("keys")) {
      if (!ReadInts(r, keys)) return false;
    } else if (r.At("buttons")) {
      if (!ReadByte(r, &buttons)) return false;
    } else if (r.At("stored")) {
      if (!r.Float(&stored)) return false;
    } else if (r.At("fast")) {
      if (!r.Float(&fast)) return false;
    } else if (r.At("slow")) {
      if (!r.Float(&slow)) return false;
    } else if (r.At("noreset")) {
      // Reset is on by default, so the option can just turn it off.
      reset = 0;
    } else {
      return r.Unexpected();
    }
  }
  for (int32_t k : keys) out.WriteInt(k);
  out.WriteByte(buttons);
  out.WriteFloat(stored);
  out.WriteFloat(fast);
  out.WriteFloat(slow);
  out.WriteByte(reset);
  return true;
}

// A bare "settings arcball" writes 0, 0, 1. The third flag starts at 1 and "separate" clears it.
bool ArcballFlags(PackArgs& r, CChunkStream& out) {
  uint8_t exclusive = 0, joystick = 0, two_as_middle = 1;
  while (r.More()) {
    if (r.At("exclusive"))
      exclusive = 1;
    else if (r.At("joystick"))
      joystick = 1;
    else if (r.At("separate"))
      two_as_middle = 0;
    else
      return r.Unexpected();
  }
  out.WriteByte(exclusive);
  out.WriteByte(joystick);
  out.WriteByte(two_as_middle);
  return true;
}

// The type is the one positional argument and must come before the options, although the name
// precedes it in the chunk.
bool Axis(PackArgs& r, CChunkStream& out) {
  uint8_t type = 0, inertia = 0, limits = 0, flags = 0x88, fixed = 0, invert = 0;
  if (!ReadByte(r, &type)) return false;
  std::optional<std::string> name;
  float minimum = -3.1415927f, maximum = 3.1415927f, speed = 1, decay = 2000;
  Matrix frame;
  while (r.More()) {
    if (r.At("name")) {
      if (!r.String(&name)) return false;
    } else if (r.At("min")) {
      if (!r.Float(&minimum)) return false;
    } else if (r.At("max")) {
      if (!r.Float(&maximum)) return false;
    } else if (r.At("speed")) {
      if (!r.Float(&speed)) return false;
    } else if (r.At("inertia")) {
      inertia = 1;
    } else if (r.At("decay")) {
      if (!r.Float(&decay)) return false;
    } else if (r.At("limits")) {
      limits = 1;
    } else if (r.At("flags")) {
      if (!ReadByte(r, &flags)) return false;
    } else if (r.At("frame")) {
      if (!ReadMatrix(r, &frame)) return false;
    } else if (r.At("fixed")) {
      fixed = 1;
    } else if (r.At("invert")) {
      invert = 1;
    } else {
      return r.Unexpected();
    }
  }
  WriteText(out, name);
  out.WriteByte(type);
  out.WriteFloat(minimum);
  out.WriteFloat(maximum);
  out.WriteFloat(speed);
  out.WriteByte(inertia);
  out.WriteFloat(decay);
  out.WriteByte(limits);
  out.WriteByte(flags);
  frame.Write(out);
  out.WriteByte(fixed);
  out.WriteByte(invert);
  return true;
}

// Uses the tag 7443, as order, lookat and walk do, but with other fields. The tag alone does not
// tell the layouts apart, so the statement has to match the controller it is placed in.
bool OldArcball(PackArgs& r, CChunkStream& out) {
  float duration = 1000, decay = 2000;
  uint8_t modes[3] = {3, 8, 7}, inertia = 0, last = 0;
  float speeds[3] = {100, 100, 100};
  int32_t values[3] = {0, 0, 0};
  while (r.More()) {
    if (r.At("duration")) {
      if (!r.Float(&duration)) return false;
    } else if (r.At("decay")) {
      if (!r.Float(&decay)) return false;
    } else if (r.At("modes")) {
      // Three bytes in the order left, right, middle, which is also the order they are written in.
      for (uint8_t& m : modes)
        if (!ReadByte(r, &m)) return false;
    } else if (r.At("speeds")) {
      for (float& s : speeds)
        if (!r.Float(&s)) return false;
    } else if (r.At("values")) {
      if (!ReadInts(r, values)) return false;
    } else if (r.At("inertia")) {
      inertia = 1;
    } else if (r.At("last")) {
      if (!ReadByte(r, &last)) return false;
    } else {
      return r.Unexpected();
    }
  }
  WriteDouble(out, duration);
  WriteDouble(out, decay);
  for (uint8_t m : modes) out.WriteByte(m);
  for (float s : speeds) out.WriteFloat(s);
  for (int32_t v : values) out.WriteInt(v);
  out.WriteByte(inertia);
  out.WriteByte(last);
  return true;
}

// Finds the kind by its first word, opens a chunk with that kind's tag and lets its function parse
// the remaining arguments while writing the body. Parse errors therefore show up inside the chunk,
// and *out is assigned even when the result is false; callers must go by the return value.
bool Settings(const PackStatement& s, uint32_t version, PackState&, std::vector<uint8_t>* out,
              std::string* message) {
  PackArgs r(s, message);
  if (!r.NoBlock()) return false;
  // Each kind: its chunk tag and the writer of its fields.
  struct Kind {
    const char* word;
    uint32_t tag;
    // A plain function pointer, so the short kinds can be lambdas without captures and the table
    // can be constexpr.
    bool (*write)(PackArgs&, CChunkStream&);
  };
  static constexpr Kind kKinds[] = {
      {"common", MakeTag("7444"), Common},
      {"sound", MakeTag("7486"),
       [](PackArgs& r, CChunkStream& out) {
         std::optional<std::string> name;
         if (!r.String(&name)) return false;
         WriteText(out, name);
         // Succeeds if no argument is left; otherwise the extra word is reported through
         // Unexpected.
         return !r.More() || r.Unexpected();
       }},
      {"order", MakeTag("7443"),
       [](PackArgs& r, CChunkStream& out) {
         uint8_t order = 0;
         if (!ReadByte(r, &order)) return false;
         out.WriteByte(order);
         return !r.More() || r.Unexpected();
       }},
      {"lookat", MakeTag("7443"), LookAt},
      {"walk", MakeTag("7443"), Walk},
      {"walkmore", MakeTag("GNHM"), WalkMore},
      {"exclusive", MakeTag("7472"),
       [](PackArgs& r, CChunkStream& out) {
         uint8_t on = 1;
         // The value may be left out: "settings exclusive" writes 1 and "settings exclusive 0"
         // writes 0.
         if (r.More() && !ReadByte(r, &on)) return false;
         out.WriteByte(on);
         return !r.More() || r.Unexpected();
       }},
      {"arcball", MakeTag("7491"), ArcballFlags},
      {"axis", MakeTag("7492"), Axis},
      {"oldarcball", MakeTag("7443"), OldArcball},
  };
  for (const Kind& kind : kKinds) {
    // At moves past the word when it matches, so the kind's function starts at its first argument.
    // "walk" stands before "walkmore" in the table, which relies on whole words being compared.
    if (!r.At(kind.word)) continue;
    // Carries the writer's result out of the callback, which has no return value of its own.
    bool ok = true;
    *out = Chunk(version, kind.tag, [&](CChunkStream& body) { ok = kind.write(r, body); });
    return ok;
  }
  return r.Fail(
      "wants common, sound, order, lookat, walk, walkmore, exclusive, arcball, axis or "
      "oldarcball");
}

// --- Tracks ----------------------------------------------------------------------------------

bool Linear(PackArgs& r, int32_t channel, std::vector<ChunkBody>* settings) {
  // The order is fixed and there are no options: channel, already read by Track, then amount, then
  // milliseconds.
  float amount = 0, ms = 0;
  if (!r.Float(&amount) || !r.Float(&ms)) return false;
  if (r.More()) return r.Unexpected();
  // The body runs after this function has returned, so the outer lambda copies its values. The
  // inner one may take references because WriteChunk is called while those copies are alive. The
  // other track functions follow the same pattern.
  settings->push_back([=](CChunkStream& out) {
    WriteChunk(out, MakeTag("7450"), [&](CChunkStream& b) {
      b.WriteInt(channel);
      b.WriteFloat(amount);
      WriteDouble(b, ms);
    });
  });
  return true;
}

// The waveform number comes first, then options in any order. A phase always takes two numbers, a
// duration and a level.
bool Wave(PackArgs& r, int32_t channel, std::vector<ChunkBody>* settings) {
  uint8_t kind = 0, absolute = 0, stored = 1, clamp = 0, hold = 0;
  if (!ReadByte(r, &kind)) return false;
  // Attack, sustain and decay: duration and level each.
  float phases[3][2] = {{0, 0}, {1000, 0}, {0, 0}};
  float offset = 0, period[2] = {1000, 1000}, phase = 0;
  // Same order as the rows of phases, as the index found here selects the row to fill.
  static constexpr const char* kPhases[3] = {"attack", "sustain", "decay"};
  while (r.More()) {
    // Tells a matched phase word from an unmatched one after the inner loop. The loop stops at the
    // first match, so the next word goes through the outer More check again.
    bool taken = false;
    for (int i = 0; i < 3 && !taken; ++i) {
      if (!r.At(kPhases[i])) continue;
      if (!r.Float(&phases[i][0]) || !r.Float(&phases[i][1])) return false;
      taken = true;
    }
    if (taken) continue;
    if (r.At("offset")) {
      if (!r.Float(&offset)) return false;
    } else if (r.At("period")) {
      if (!r.Float(&period[0]) || !r.Float(&period[1])) return false;
    } else if (r.At("phase")) {
      if (!r.Float(&phase)) return false;
    } else if (r.At("absolute")) {
      absolute = 1;
    } else if (r.At("stored")) {
      if (!ReadByte(r, &stored)) return false;
    } else if (r.At("clamp")) {
      clamp = 1;
    } else if (r.At("holdpeak")) {
      hold = 1;
    } else {
      return r.Unexpected();
    }
  }
  settings->push_back([=](CChunkStream& out) {
    WriteChunk(out, MakeTag("7450"), [&](CChunkStream& b) {
      b.WriteInt(channel);
      b.WriteByte(kind);
      // Each phase is an f64 duration and an f32 level, 12 bytes, or 36 for the three. With
      // channel, waveform, the four floats and two flags the body comes to 4 + 1 + 36 + 16 + 2 =
      // 59 bytes.
      for (const auto& p : phases) {
        WriteDouble(b, p[0]);
        b.WriteFloat(p[1]);
      }
      b.WriteFloat(offset);
      b.WriteFloat(period[0]);
      b.WriteFloat(period[1]);
      b.WriteFloat(phase);
      b.WriteByte(absolute);
      b.WriteByte(stored);
    });
    // Written even when both flags are 0, so a wave track has the same two chunks whatever its
    // options.
    WriteChunk(out, MakeTag("7463"), [&](CChunkStream& b) {
      b.WriteByte(clamp);
      b.WriteByte(hold);
    });
  });
  return true;
}

// The word after the duration picks one of two layouts: "range" gives a 7450 chunk, low and high
// give a 7463 chunk, and a track has just one of them. The duration is read first but written
// last, as an f32 rather than the f64 of the linear track.
bool Random(PackArgs& r, int32_t channel, std::vector<ChunkBody>* settings) {
  float ms = 0;
  if (!r.Float(&ms)) return false;
  if (r.At("range")) {
    float range = 0;
    if (!r.Float(&range)) return false;
    if (r.More()) return r.Unexpected();
    settings->push_back([=](CChunkStream& out) {
      WriteChunk(out, MakeTag("7450"), [&](CChunkStream& b) {
        b.WriteInt(channel);
        b.WriteFloat(range);
        b.WriteFloat(ms);
      });
    });
    return true;
  }
  float low = 0, high = 0;
  // Both bounds are needed, low before high. A missing word or a bad number anywhere in the chain
  // ends in the same message.
  if (!r.At("low") || !r.Float(&low) || !r.At("high") || !r.Float(&high))
    return r.Fail("wants range R or low LO high HI");
  if (r.More()) return r.Unexpected();
  settings->push_back([=](CChunkStream& out) {
    WriteChunk(out, MakeTag("7463"), [&](CChunkStream& b) {
      b.WriteInt(channel);
      b.WriteFloat(low);
      b.WriteFloat(high);
      b.WriteFloat(ms);
    });
  });
  return true;
}

bool PropertyTrack(PackArgs& r, int32_t channel, std::vector<ChunkBody>* settings) {
  std::optional<std::string> name;
  float ms = 0;
  if (!r.String(&name) || !r.Float(&ms)) return false;
  // Taken only directly after the duration; without it the mode is 0, absolute. Anything that
  // follows is refused by the next check.
  const uint8_t relative = r.At("relative") ? 1 : 0;
  if (r.More()) return r.Unexpected();
  settings->push_back([=](CChunkStream& out) {
    WriteChunk(out, MakeTag("7450"), [&](CChunkStream& b) {
      b.WriteInt(channel);
      WriteText(b, name);
      b.WriteFloat(ms);
      b.WriteByte(relative);
    });
  });
  return true;
}

// Amplitude and duration are required and positional. The rest are options with defaults, so the
// shortest form gives base 0 and exponent 3.
bool Power(PackArgs& r, int32_t channel, std::vector<ChunkBody>* settings) {
  float amplitude = 0, ms = 0, base = 0, exponent = 3;
  uint8_t invert = 0, reverse = 0;
  if (!r.Float(&amplitude) || !r.Float(&ms)) return false;
  while (r.More()) {
    if (r.At("invert")) {
      invert = 1;
    } else if (r.At("reverse")) {
      reverse = 1;
    } else if (r.At("base")) {
      if (!r.Float(&base)) return false;
    } else if (r.At("exponent")) {
      if (!r.Float(&exponent)) return false;
    } else {
      return r.Unexpected();
    }
  }
  settings->push_back([=](CChunkStream& out) {
    WriteChunk(out, MakeTag("7450"), [&](CChunkStream& b) {
      b.WriteInt(channel);
      b.WriteFloat(amplitude);
      WriteDouble(b, ms);
      b.WriteByte(invert);
    });
    // The options are split over two chunks: "invert" is in 7450 above, while reverse, base and
    // exponent are here. This chunk is written with its defaults even when none of them is given.
    WriteChunk(out, MakeTag("7463"), [&](CChunkStream& b) {
      b.WriteByte(reverse);
      b.WriteFloat(base);
      b.WriteFloat(exponent);
    });
  });
  return true;
}

// Reads the class word and the channel, which all classes share, then lets the class's function
// read the rest and queue its chunk bodies. Those are run inside the track's own chunk.
bool Track(const PackStatement& s, uint32_t version, PackState&, std::vector<uint8_t>* out,
           std::string* message) {
  PackArgs r(s, message);
  if (!r.NoBlock()) return false;
  struct Class {
    const char* word;
    uint32_t tag;
    bool (*read)(PackArgs&, int32_t, std::vector<ChunkBody>*);
  };
  static constexpr Class kClasses[] = {
      {"linear", MakeTag("7452"), Linear}, {"wave", MakeTag("7451"), Wave},
      {"random", MakeTag("7453"), Random}, {"property", MakeTag("7454"), PropertyTrack},
      {"power", MakeTag("7488"), Power},
  };
  for (const Class& c : kClasses) {
    if (!r.At(c.word)) continue;
    int32_t channel = 0;
    std::vector<ChunkBody> settings;
    // Parsing is complete before the chunk is built, so a refused track leaves *out as it was,
    // unlike Settings.
    if (!r.Int32(&channel) || !c.read(r, channel, &settings)) return false;
    *out = Chunk(version, c.tag, [&](CChunkStream& body) {
      // The order of the queue is the order in the chunk, so 7450 comes before 7463 where a class
      // writes both.
      for (const ChunkBody& chunk : settings) chunk(body);
      // The end tag is a bare integer without a length. It closes the nested chunks and lies
      // inside the track chunk, so it counts towards its length.
      body.WriteInt(kTagEnd);
    });
    return true;
  }
  return r.Fail("wants linear, wave, random, property or power");
}

}  // namespace

bool RegisterMotionPackStatements() {
  // A local static is initialised once, even with several threads calling, so the statements are
  // registered a single time and later calls return the first result.
  static const bool registered = [] {
    bool ok = RegisterPackStatement("settings", Settings);
    // The call stands before "&& ok", so "track" is registered even if "settings" failed.
    ok = RegisterPackStatement("track", Track) && ok;
    return ok;
  }();
  return registered;
}

}  // namespace plenar::tools
