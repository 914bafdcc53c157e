// kvx-walk: casts rays and walks a collider through the scene of an object file.
//
//   kvx-walk [--block N] FILE < SCRIPT
//
// FILE is loaded into a headless engine as kvxf-dump --engine loads it; the scene's world
// transforms and boxes are brought up to date once, and one collider (eye height 1.8,
// knee height 0.15, width 0.5, mode 0) is rooted at the scene node. Standard input holds
// one command a line ('#' lines and empty lines are skipped; numbers are written with a
// point, whatever the locale):
//
//   ray OX OY OZ DX DY DZ            prints "T NX NY NZ": the ray parameter of the nearest
//                                    hit (3.4028235e38 for none) and the hit normal
//   walk PX PY PZ DX DY DZ D TAU     one walking step (up is (0, 0, 1)); prints
//                                    "NX NY NZ MX MY MZ MOVED FALL": the new position, the
//                                    movement, moved (0 or 1) and the fall speed, which
//                                    carries over to the next step
//   mode N                           the collision mode
//   eye H K W                        eye height, knee height and width
//   reset                            resets the collider
//
// A malformed line stops the tool with exit status 1 and its line number on standard
// error; otherwise the exit status is 0.
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/file_bytes.h"
#include "platform/base/program.h"
#include "player/engine/content_root.h"
#include "player/engine/headless_engine.h"
#include "player/engine/render_layer_services.h"
#include "player/engine/scene_manager.h"
#include "player/format/class_registry.h"
#include "player/format/format_classes.h"
#include "player/render/render_classes.h"
#include "player/scene/camera_node.h"
#include "player/scene/scene_classes.h"
#include "tools/common/command_line.h"
#include "testing/common/feed_producer.h"
#include "tools/common/usage.h"
#include "tools/kvxf-dump/engine_dump.h"
#include "tools/kvxf-dump/object_dump.h"

namespace {

constexpr char kUsage[] =
    "usage: kvx-walk [--block N] FILE < SCRIPT\n"
    "SCRIPT holds one command a line ('#' lines and empty lines are skipped):\n"
    "  ray OX OY OZ DX DY DZ         prints the nearest hit's ray parameter and normal\n"
    "  walk PX PY PZ DX DY DZ D TAU  one walking step; prints the new position, the\n"
    "                                movement, moved (0 or 1) and the fall speed\n"
    "  mode N                        the collision mode\n"
    "  eye H K W                     eye height, knee height and width\n"
    "  reset                         resets the collider";

int Fail(const std::string& message) {
  std::fprintf(stderr, "kvx-walk: %s\n", message.c_str());
  return 1;
}

// The words of a line, without a comment.
std::vector<std::string_view> Words(std::string_view line) {
  std::vector<std::string_view> words;
  size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t' || line[i] == '\r')) ++i;
    if (i >= line.size() || line[i] == '#') break;
    const size_t start = i;
    while (i < line.size() && line[i] != ' ' && line[i] != '\t' && line[i] != '\r') ++i;
    words.push_back(line.substr(start, i - start));
  }
  return words;
}

bool ParseFloats(const std::vector<std::string_view>& words, size_t count, float* out) {
  if (words.size() != count + 1) return false;
  for (size_t i = 0; i < count; ++i) {
    const std::string_view w = words[i + 1];
    const auto result = std::from_chars(w.data(), w.data() + w.size(), out[i]);
    if (result.ec != std::errc() || result.ptr != w.data() + w.size()) return false;
  }
  return true;
}

std::string Numbers(std::initializer_list<float> values) {
  std::string out;
  for (float v : values) {
    if (!out.empty()) out += ' ';
    out += plenar::tools::JsonNumber(v);
  }
  return out;
}

// Runs one command; false for a malformed one.
bool RunCommand(const std::vector<std::string_view>& words, plenar::CWalkCollider& collider) {
  const std::string_view command = words[0];
  float f[8];
  if (command == "ray") {
    if (!ParseFloats(words, 6, f)) return false;
    const float t = collider.RayCastMeshes({f[0], f[1], f[2]}, {f[3], f[4], f[5]});
    const plenar::CVector3& n = collider.GetHitNormal();
    std::printf("%s\n", Numbers({t, n.x, n.y, n.z}).c_str());
  } else if (command == "walk") {
    if (!ParseFloats(words, 8, f)) return false;
    collider.CollideWalker({f[0], f[1], f[2]}, {f[3], f[4], f[5]}, {0, 0, 1}, f[6], f[7]);
    const plenar::CVector3& p = collider.GetNewPosition();
    const plenar::CVector3& m = collider.GetMovement();
    std::printf("%s %d %s\n", Numbers({p.x, p.y, p.z, m.x, m.y, m.z}).c_str(),
                collider.HasMoved() ? 1 : 0, Numbers({collider.GetFallSpeed()}).c_str());
  } else if (command == "mode") {
    long mode = 0;
    if (words.size() != 2 || !plenar::tools::ParseLong(words[1], INT32_MIN, INT32_MAX, &mode))
      return false;
    collider.SetCollisionMode(static_cast<int32_t>(mode));
  } else if (command == "eye") {
    if (!ParseFloats(words, 3, f)) return false;
    collider.SetEyeHeight(f[0]);
    collider.SetKneeHeight(f[1]);
    collider.SetWidth(f[2]);
  } else if (command == "reset") {
    if (words.size() != 1) return false;
    collider.Reset();
  } else {
    return false;
  }
  return true;
}

int Main(int argc, char** argv) {
  long block = 512;
  const char* path = nullptr;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--block" && i + 1 < argc) {
      if (!plenar::tools::ParseLong(argv[++i], 1, 1L << 24, &block))
        return Fail("--block wants 1 to 16777216");
    } else if (plenar::tools::IsHelpOption(arg)) {
      return plenar::tools::PrintUsage(kUsage);
    } else if (!path && !arg.starts_with("-")) {
      path = argv[i];
    } else {
      return plenar::tools::UsageError("kvx-walk", "unexpected " + std::string(arg), kUsage);
    }
  }
  if (!path) return plenar::tools::UsageError("kvx-walk", "FILE is needed", kUsage);
  std::vector<uint8_t> file;
  if (std::string why; !platform::base::ReadInputBytes(path, &file, &why)) return Fail(why);

  plenar::CClassRegistry& registry = plenar::CClassRegistry::Instance();
  if (!plenar::RegisterFormatClasses(registry) || !plenar::RegisterSceneClasses(registry) ||
      !plenar::RegisterRenderClasses(registry) || !plenar::RegisterEngineClasses(registry)) {
    return Fail("out of memory");
  }
  plenar::InstallRenderLayerServices();
  plenar::CHeadlessEngine host;
  if (!plenar::tools::LoadEngineFile(host, file, static_cast<size_t>(block)))
    return Fail("out of memory");
  plenar::CContentRoot* root = host.GetContentRoot();
  if (!plenar::tools::LoadSucceeded(root->GetLoadStatus()))
    return Fail(std::string(path) + ": " + plenar::tools::DescribeLoadStatus(root->GetLoadStatus()));
  plenar::CMatrix4x4 identity;
  identity.SetIdentity();
  root->UpdateSceneTransforms(identity);

  plenar::CWalkCollider collider(1.8f, 0.15f, 0.5f);
  collider.SetCollisionMode(0);
  collider.SetRoot(root->GetSceneNode());

  // The commands are read whole, as every script is.
  std::string commands;
  if (std::string why;
      !platform::base::ReadInputText("-", &commands, &why, platform::base::kMaxScriptBytes))
    return Fail(why);
  std::istringstream in(commands);
  std::string line;
  for (long number = 1; std::getline(in, line); ++number) {
    const std::vector<std::string_view> words = Words(line);
    if (words.empty()) continue;
    if (!RunCommand(words, collider)) {
      std::fflush(stdout);
      std::fprintf(stderr, "kvx-walk: line %ld: malformed command\n", number);
      return 1;
    }
  }
  return std::fflush(stdout) == 0 ? 0 : Fail("cannot write standard output");
}

}  // namespace

int main(int argc, char** argv) { return platform::base::RunProgram("kvx-walk", argc, argv, Main); }
