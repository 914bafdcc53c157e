// kvx-anim: an object's transforms (or a mesh's vertices) at given times of its animation.
//
//   kvx-anim [--block N] [--animation NAME] [--frames B:E] [--lead-in MS] [--vertex]
//            --at T[,T...] FILE OBJECT
//
// FILE loads into a headless engine as kvxf-dump --engine loads it; the engine is made
// interactive and its world started at time 0. The tool makes the controller an action
// would make for OBJECT: an animation play controller on the animation named (default the
// object's first) from frame B to frame E (default 0:-1, -1 being the frame count) after the
// lead-in (ms, default 0), or with --vertex a vertex animation play controller on the mesh
// object's vertex track. It plays once in the object's own frame. The engine takes one
// update at time 0 and one at each T (ms, non-decreasing); each T prints
//
//   T<TAB>F<TAB>L<TAB>W        F the frame shown, L the local and W the world transform
//                              (16 numbers each, row by row)
//   T<TAB>F<TAB>x y z ...      with --vertex: the mesh's current vertex positions
//
// Exit status 1 with a message on bad arguments, an unreadable file, or no such object,
// animation or track; 0 otherwise.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/file_bytes.h"
#include "platform/base/program.h"
#include "player/behaviour/animation_controllers.h"
#include "player/behaviour/animation_frames.h"
#include "player/engine/content_root.h"
#include "player/engine/headless_engine.h"
#include "player/engine/render_layer_services.h"
#include "player/engine/scene_manager.h"
#include "player/format/class_registry.h"
#include "player/format/format_classes.h"
#include "player/render/render_classes.h"
#include "player/scene/mesh.h"
#include "player/scene/node_animation.h"
#include "player/scene/property_object.h"
#include "player/scene/scene_classes.h"
#include "player/scene/vertex_animation_track.h"
#include "testing/common/feed_producer.h"
#include "tools/common/usage.h"
#include "tools/kvxf-dump/engine_dump.h"

namespace {

constexpr const char* kUsage =
    "usage: kvx-anim [--block N] [--animation NAME] [--frames B:E] [--lead-in MS] [--vertex] "
    "--at T[,T...] FILE OBJECT\n";

int Fail(const std::string& message) {
  std::fprintf(stderr, "kvx-anim: %s\n", message.c_str());
  return 1;
}

int Usage(const std::string& message) {
  std::fprintf(stderr, "kvx-anim: %s\n%s", message.c_str(), kUsage);
  return 1;
}

template <typename T>
bool ParseNumber(std::string_view text, T* out) {
  const char* end = text.data() + text.size();
  const auto result = std::from_chars(text.data(), end, *out);
  return result.ec == std::errc() && result.ptr == end;
}

std::string Number(float value) {
  if (!std::isfinite(value)) return "null";
  char text[32];
  const auto result = std::to_chars(text, text + sizeof text, value);
  return std::string(text, result.ptr);
}

std::string MatrixText(const plenar::CMatrix4x4& m) {
  std::string out;
  for (int i = 0; i < 16; ++i) out += (i ? " " : "") + Number(m.m[i]);
  return out;
}

// The controllers as an action makes them, remembering the frame each update showed:
// once the engine has reaped a finished controller, its position is rewound.
class ShownPlay : public plenar::CAnimationPlayController {
 public:
  using CAnimationPlayController::CAnimationPlayController;
  void Apply() override {
    CAnimationPlayController::Apply();
    shown = GetFrame();
  }
  int32_t shown = 0;
};

class ShownVertices : public plenar::CVertexAnimationController {
 public:
  using CVertexAnimationController::CVertexAnimationController;
  void Apply() override {
    CVertexAnimationController::Apply();
    shown = GetFrame();
  }
  int32_t shown = 0;
};

struct Options {
  int64_t block = 4096;
  const char* animation = nullptr;
  int32_t begin = 0;
  int32_t end = -1;
  float lead_in = 0.0f;
  bool vertex = false;
  std::vector<std::string> times;
  std::string file;
  std::string object;
};

// 0 to go on, -1 when the usage was asked for (and printed), else the exit status.
int ParseArguments(int argc, char** argv, Options* o) {
  std::vector<std::string> positional;
  bool have_times = false;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (plenar::tools::IsHelpOption(arg)) return plenar::tools::PrintUsage(kUsage) - 1;
    const auto value = [&](std::string* out) {
      if (i + 1 >= argc) return false;
      *out = argv[++i];
      return true;
    };
    std::string v;
    if (arg == "--vertex") {
      o->vertex = true;
    } else if (arg == "--block") {
      if (!value(&v) || !ParseNumber(v, &o->block) || o->block < 1) return Usage("bad --block");
    } else if (arg == "--animation") {
      if (i + 1 >= argc) return Usage("--animation wants a name");
      o->animation = argv[++i];
    } else if (arg == "--frames") {
      const size_t colon = value(&v) ? v.find(':') : std::string::npos;
      if (colon == std::string::npos ||
          !ParseNumber(std::string_view(v).substr(0, colon), &o->begin) ||
          !ParseNumber(std::string_view(v).substr(colon + 1), &o->end)) {
        return Usage("bad --frames");
      }
    } else if (arg == "--lead-in") {
      if (!value(&v) || !ParseNumber(v, &o->lead_in) || !(o->lead_in >= 0.0f) ||
          !std::isfinite(o->lead_in)) {
        return Usage("bad --lead-in");
      }
    } else if (arg == "--at") {
      if (!value(&v)) return Usage("--at wants times");
      have_times = true;
      float previous = 0.0f;
      for (size_t start = 0; start <= v.size();) {
        size_t comma = v.find(',', start);
        if (comma == std::string::npos) comma = v.size();
        const std::string t = v.substr(start, comma - start);
        float ms = 0.0f;
        if (!ParseNumber(t, &ms) || !std::isfinite(ms) || ms < previous)
          return Usage("bad time \"" + t + "\" (times are non-decreasing ms from 0)");
        previous = ms;
        o->times.push_back(t);
        start = comma + 1;
      }
    } else if (arg.size() > 1 && arg[0] == '-') {
      return Usage("unknown option " + arg);
    } else {
      positional.push_back(arg);
    }
  }
  if (!have_times) return Usage("--at is required");
  if (positional.size() != 2) return Usage("want FILE and OBJECT");
  o->file = positional[0];
  o->object = positional[1];
  return 0;
}

int Main(int argc, char** argv) {
  Options o;
  if (const int status = ParseArguments(argc, argv, &o); status != 0) return std::max(status, 0);
  std::vector<uint8_t> file;
  if (std::string why; !platform::base::ReadInputBytes(o.file, &file, &why)) return Fail(why);

  plenar::CClassRegistry& registry = plenar::CClassRegistry::Instance();
  if (!plenar::RegisterFormatClasses(registry) || !plenar::RegisterSceneClasses(registry) ||
      !plenar::RegisterRenderClasses(registry) || !plenar::RegisterEngineClasses(registry)) {
    return Fail("out of memory");
  }
  plenar::InstallRenderLayerServices();
  plenar::CHeadlessEngine engine;
  if (!plenar::tools::LoadEngineFile(engine, file, static_cast<size_t>(o.block)))
    return Fail("out of memory");
  if (const int load_status = engine.GetContentRoot()->GetLoadStatus();
      !plenar::tools::LoadSucceeded(load_status))
    return Fail(o.file + ": " + plenar::tools::DescribeLoadStatus(load_status));
  engine.SetInteractive(true);
  // A fixed step too small to change any time stands in for a manual clock: each update
  // runs at the world time set just before it.
  engine.SetFrameRate(true, 1.0e30f);
  engine.SetWorldTime(0.0f);
  engine.StartStop(/*start=*/true, /*release_sound_manager=*/false);

  plenar::CPropertyObject* root = engine.GetRootNode();
  plenar::CPropertyObject* found = root ? root->FindByName(o.object.c_str()) : nullptr;
  auto* object = found && found->HasFlags(plenar::kObjectTransform)
                     ? dynamic_cast<plenar::CTransformObject*>(found)
                     : nullptr;
  if (!object) return Fail("no object \"" + o.object + "\"");

  std::unique_ptr<plenar::CMotionController> owned;
  ShownPlay* play = nullptr;
  ShownVertices* vertices = nullptr;
  plenar::CMesh* mesh = nullptr;
  if (o.vertex) {
    auto* mesh_object = object->HasFlags(plenar::kObjectMesh)
                            ? dynamic_cast<plenar::CMeshObject*>(object)
                            : nullptr;
    std::shared_ptr<plenar::CVertexAnimationTrack> track =
        mesh_object ? mesh_object->GetVertexTrack() : nullptr;
    mesh = mesh_object ? dynamic_cast<plenar::CMesh*>(mesh_object->GetNode()) : nullptr;
    if (!track || !mesh) return Fail("\"" + o.object + "\" has no vertex track");
    auto c = std::make_unique<ShownVertices>(&engine);
    c->SetMesh(mesh_object);
    c->SetBlendTime(o.lead_in);
    c->SetFrames(o.begin, o.end == -1 ? track->GetFrameCount() : o.end);
    c->SetTrack(std::move(track));
    vertices = c.get();
    owned = std::move(c);
  } else {
    plenar::CNodeAnimation* animation =
        o.animation ? plenar::FindAnimationByName(object->GetAnimations(), o.animation)
                    : static_cast<plenar::CNodeAnimation*>(object->GetAnimations().GetHead());
    if (!animation) return Fail("\"" + o.object + "\" has no such animation");
    auto c = std::make_unique<ShownPlay>(&engine);
    c->SetAnimation(animation);
    c->SetTarget(object);
    c->SetLeadIn(o.lead_in);
    c->SetFrames(o.begin, o.end == -1 ? plenar::AnimationFrameCount(object, animation) : o.end);
    play = c.get();
    owned = std::move(c);
  }
  plenar::CMotionController* c = owned.get();
  c->SetReferenceFlags(plenar::kRefLocal);
  c->SetLooping(0);
  c->SetRepeatCount(1);
  c->SetOwnedByScheduler(false);
  if (plenar::CTransformAttachment* attachment = object->AddAttachment(c->GetHandle()))
    c->GetReferenceMatrix(object, attachment);
  engine.GetMotionScheduler()->Add(c);
  c->Start();

  const auto update = [&engine](float ms) {
    engine.SetWorldTime(ms);
    plenar::EngineUpdate(&engine, false, false, true);
  };
  update(0.0f);
  for (const std::string& t : o.times) {
    float ms = 0.0f;
    ParseNumber(t, &ms);
    update(ms);
    std::string line = t + "\t";
    if (vertices) {
      line += std::to_string(vertices->shown) + "\t";
      const plenar::CVector3* v = mesh->GetVertices();
      for (int32_t k = 0; k < mesh->GetVertexCount(); ++k) {
        line += (k ? " " : "") + Number(v[k].x) + " " + Number(v[k].y) + " " + Number(v[k].z);
      }
    } else {
      line += std::to_string(play->shown) + "\t" + MatrixText(object->GetTransform()) + "\t" +
              MatrixText(object->GetWorldTransform());
    }
    std::printf("%s\n", line.c_str());
  }
  // The controller leaves the engine before it goes.
  engine.GetMotionScheduler()->Unlink(c);
  if (plenar::CTransformAttachment* attachment = object->FindAttachment(c))
    object->DeleteAttachment(attachment);
  return std::fflush(stdout) == 0 ? 0 : Fail("cannot write standard output");
}

}  // namespace

int main(int argc, char** argv) { return platform::base::RunProgram("kvx-anim", argc, argv, Main); }
