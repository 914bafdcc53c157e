#include "testing/common/extras_pack.h"

#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/base/file_bytes.h"
#include "player/behaviour/particle_system.h"
#include "player/behaviour/texture_hotspot.h"
#include "player/behaviour/tooltip.h"
#include "player/format/chunk_stream.h"
#include "player/render/image24.h"
#include "player/render/image32.h"
#include "player/render/picture_object.h"
#include "testing/common/chunk_writer.h"
#include "testing/common/pack_args.h"
#include "testing/common/pack_writer.h"

namespace plenar::tools {

const std::string_view kExtrasPackHelp =
    R"(SCENE EXTRAS (payload statements; each writes an object's whole body)
  particlesystem S [at X Y Z] [texture T] [param N V]... [ramp K C]...
    A PSYS body (NODE, PSYS, END): parameter N (1-14) set to V, ramp entry K (0-63)
    to the colour C (0xRRGGBB). A particle node (PSDY) lists it in a PSYS chunk beside
    its parameter tracks (chunks 7451-7488, channel N-1 driving parameter N) and its
    link: chunk PSYS { particlesystem ... } chunk 7453 { ... } chunk MMOV { i32 ID 0 } end
  picture S W H linear|radial|checker|corner [colour K C]... [a X] [b X] [c X]
          [middle X] [usemiddle]
    A CIPR body: the CIPR chunk and the generator's chunk with its 7475 parameters.
  tooltip S W H [fixed X Y] [fade IN OUT] [notrack] [target S]... [image C]
    A tooltip body (TTI1, a W x H CI32 picture of the colour C, 0xAARRGGBB, END).
  hotspot S ID TEXTURE X Y W H PW PH [ego C]
    A TXHS body (TXHB, a PW x PH CI24 alter ego of the colour C, 0xRRGGBB).
  javaclasses MAIN [NAME FILE]...
    An SMJC body: the Java applet classes of the scene, for the scene manager (SMTN):
    chunk SMJC { javaclasses "demo/Spinner" "demo/Spinner" "Spinner.class" }. MAIN is
    the start-up class (nostr: the first class); each class is its "/" name and the
    class file read from FILE (relative to the working directory).
)";

namespace {

using Reader = PackArgs;

bool ParticleSystem(const PackStatement& s, uint32_t version, PackState&, std::vector<uint8_t>* out,
                    std::string* message) {
  Reader r(s, message);
  std::optional<std::string> name;
  if (!r.String(&name) || !r.NoBlock()) return false;
  CParticleSystem system;
  system.SetName(Text(name));
  CMatrix4x4 local;
  local.SetIdentity();
  while (r.More()) {
    if (r.At("at")) {
      float x, y, z;
      if (!r.Float(&x) || !r.Float(&y) || !r.Float(&z)) return false;
      local.SetTranslation(x, y, z);
    } else if (r.At("texture")) {
      std::optional<std::string> texture;
      if (!r.String(&texture)) return false;
      if (texture) system.SetTextureName(texture->c_str());
    } else if (r.At("param")) {
      int64_t n = 0;
      float v = 0;
      if (!r.Int(1, CParticleSystem::kParamCount, &n) || !r.Float(&v)) return false;
      system.SetParam(static_cast<int>(n), v);
    } else if (r.At("ramp")) {
      int64_t k = 0, c = 0;
      if (!r.Int(0, CParticleSystem::kRampSize - 1, &k) || !r.Int(0, 0xFFFFFF, &c)) return false;
      system.SetRampEntry(static_cast<int>(k), static_cast<uint32_t>(c));
    } else {
      return r.Unexpected();
    }
  }
  system.SetTransform(local);
  *out = Written(version, [&](CChunkStream& stream) { system.Write(stream); });
  return true;
}

CPictureGenerator::Colour ColourOf(int64_t c) {
  return {static_cast<float>((c >> 16) & 255) / 255.0f, static_cast<float>((c >> 8) & 255) / 255.0f,
          static_cast<float>(c & 255) / 255.0f};
}

bool Picture(const PackStatement& s, uint32_t version, PackState&, std::vector<uint8_t>* out,
             std::string* message) {
  Reader r(s, message);
  std::optional<std::string> name;
  int64_t w = 0, h = 0;
  if (!r.String(&name) || !r.Int(1, 4096, &w) || !r.Int(1, 4096, &h) || !r.NoBlock()) return false;
  int16_t type = 0;
  if (r.At("linear"))
    type = kLinearGradient;
  else if (r.At("radial"))
    type = kRadialGradient;
  else if (r.At("checker"))
    type = kChecker;
  else if (r.At("corner"))
    type = kCornerGradient;
  else
    return r.Fail("wants linear, radial, checker or corner");
  std::unique_ptr<CPictureGenerator> g = CreatePictureGenerator(type);
  while (r.More()) {
    if (r.At("colour")) {
      int64_t k = 0, c = 0;
      if (!r.Int(1, 4, &k) || !r.Int(0, 0xFFFFFF, &c)) return false;
      if (k <= 3) g->colours[static_cast<size_t>(k - 1)] = ColourOf(c);
      if (k == 3 && type == kCornerGradient) g->corner3 = ColourOf(c);
      if (k == 4) g->corner4 = ColourOf(c);
    } else if (r.At("a")) {
      if (!r.Float(&g->a)) return false;
    } else if (r.At("b")) {
      if (!r.Float(&g->b)) return false;
    } else if (r.At("c")) {
      if (!r.Float(&g->c)) return false;
    } else if (r.At("middle")) {
      if (!r.Float(&g->middle_position)) return false;
    } else if (r.At("usemiddle")) {
      g->use_middle = 1;
    } else {
      return r.Unexpected();
    }
  }
  CPictureObject picture;
  picture.SetName(Text(name));
  if (!picture.Allocate(static_cast<int32_t>(w), static_cast<int32_t>(h)))
    return r.Fail("the picture cannot be made");
  picture.SetGenerator(std::move(g));
  *out = Written(version, [&](CChunkStream& stream) { picture.Write(stream); });
  return true;
}

bool Tooltip(const PackStatement& s, uint32_t version, PackState&, std::vector<uint8_t>* out,
             std::string* message) {
  Reader r(s, message);
  std::optional<std::string> name;
  int64_t w = 0, h = 0;
  if (!r.String(&name) || !r.Int(1, 4096, &w) || !r.Int(1, 4096, &h) || !r.NoBlock()) return false;
  float fx = 0, fy = 0;
  double fade_in = 0, fade_out = 0;
  uint8_t track = 1;
  std::vector<std::string> targets;
  int64_t colour = 0xFFFFFFE0;
  while (r.More()) {
    if (r.At("fixed")) {
      if (!r.Float(&fx) || !r.Float(&fy)) return false;
    } else if (r.At("fade")) {
      float a = 0, b = 0;
      if (!r.Float(&a) || !r.Float(&b)) return false;
      fade_in = a;
      fade_out = b;
    } else if (r.At("notrack")) {
      track = 0;
    } else if (r.At("target")) {
      std::optional<std::string> target;
      if (!r.String(&target)) return false;
      targets.push_back(target.value_or(""));
    } else if (r.At("image")) {
      if (!r.Int(0, 0xFFFFFFFF, &colour)) return false;
    } else {
      return r.Unexpected();
    }
  }
  const std::vector<uint32_t> pixels(static_cast<size_t>(w * h), static_cast<uint32_t>(colour));
  CImage32 image(Text(name), static_cast<int32_t>(w), static_cast<int32_t>(h), pixels.data());
  *out = Written(version, [&](CChunkStream& stream) {
    WriteChunk(stream, kTagTooltipBody, [&](CChunkStream& b) {
      b.WriteString(Text(name));
      b.WriteByte(track);
      b.WriteFloat(fx);
      b.WriteFloat(fy);
      b.WriteInt(static_cast<int32_t>(w));
      b.WriteInt(static_cast<int32_t>(h));
      const double third = 0.0;
      for (double d : {third, fade_in, fade_out}) b.Write(&d, sizeof d, 1);
      b.WriteInt(static_cast<int32_t>(targets.size()));
      for (const std::string& t : targets) b.WriteString(t);
    });
    WriteChunk(stream, kTagImage32, [&](CChunkStream& b) { image.Write(b); });
    stream.WriteInt(kTagEnd);
  });
  return true;
}

bool Hotspot(const PackStatement& s, uint32_t version, PackState&, std::vector<uint8_t>* out,
             std::string* message) {
  Reader r(s, message);
  std::optional<std::string> name, texture;
  int64_t id = 0, pw = 0, ph = 0, colour = 0xFF0000;
  float x = 0, y = 0, w = 0, h = 0;
  if (!r.String(&name) || !r.Int(INT32_MIN, INT32_MAX, &id) || !r.String(&texture) ||
      !r.Float(&x) || !r.Float(&y) || !r.Float(&w) || !r.Float(&h) || !r.Int(1, 4096, &pw) ||
      !r.Int(1, 4096, &ph) || !r.NoBlock()) {
    return false;
  }
  if (r.At("ego") && !r.Int(0, 0xFFFFFF, &colour)) return false;
  if (r.More()) return r.Unexpected();
  const std::vector<uint32_t> pixels(static_cast<size_t>(pw * ph),
                                     0xFF000000u | static_cast<uint32_t>(colour));
  CImage24 ego(Text(name), static_cast<int32_t>(pw), static_cast<int32_t>(ph), pixels.data());
  *out = Written(version, [&](CChunkStream& stream) {
    WriteChunk(stream, kTagHotspotBody, [&](CChunkStream& b) {
      b.WriteString(Text(texture));
      b.WriteString(Text(name));
      b.WriteInt(static_cast<int32_t>(id));
      for (float f : {x, y, w, h}) b.WriteFloat(f);
      b.WriteInt(static_cast<int32_t>(pw));
      b.WriteInt(static_cast<int32_t>(ph));
    });
    WriteChunk(stream, kTagImage24, [&](CChunkStream& b) { ego.Write(b); });
  });
  return true;
}

// The bytes of a file, at most kMaxPackedSize of them; false when it cannot be read whole.
bool ReadClassFile(const std::string& path, std::vector<uint8_t>* bytes) {
  std::string why;
  return platform::base::ReadInputBytes(path, bytes, &why, kMaxPackedSize);
}

bool JavaClasses(const PackStatement& s, uint32_t version, PackState&, std::vector<uint8_t>* out,
                 std::string* message) {
  Reader r(s, message);
  std::optional<std::string> main;
  if (!r.String(&main) || !r.NoBlock()) return false;
  struct Class {
    std::string name;
    std::vector<uint8_t> bytes;
  };
  std::vector<Class> classes;
  size_t total = 0;
  while (r.More()) {
    std::optional<std::string> name, file;
    if (!r.String(&name) || !r.String(&file)) return false;
    if (!name || !file) {
      *message = "a class needs a name and a file";
      return false;
    }
    Class c{*name, {}};
    if (!ReadClassFile(*file, &c.bytes)) {
      *message = "cannot read " + *file;
      return false;
    }
    total += c.bytes.size();
    if (total > kMaxPackedSize) {
      *message = "the classes are too large";
      return false;
    }
    classes.push_back(std::move(c));
  }
  *out = Written(version, [&](CChunkStream& stream) {
    stream.WriteInt(static_cast<int32_t>(classes.size()));
    stream.WriteString(Text(main));
    for (const Class& c : classes) {
      stream.WriteString(c.name);
      stream.WriteInt(static_cast<int32_t>(c.bytes.size()));
      stream.WriteBytes(c.bytes.data(), c.bytes.size());
    }
  });
  return true;
}

}  // namespace

bool RegisterExtrasPackStatements() {
  static const bool registered = [] {
    bool ok = RegisterPackStatement("particlesystem", ParticleSystem);
    ok = RegisterPackStatement("picture", Picture) && ok;
    ok = RegisterPackStatement("tooltip", Tooltip) && ok;
    ok = RegisterPackStatement("hotspot", Hotspot) && ok;
    ok = RegisterPackStatement("javaclasses", JavaClasses) && ok;
    return ok;
  }();
  return registered;
}

}  // namespace plenar::tools
