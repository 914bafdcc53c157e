// Seeds of scene_speech_shapes_fuzzer: sets written by CSpeechShapeSet::Write, one with
// several shapes and texts, one empty, and one followed by a second sub-chunk.
#include <cmath>
#include <cstdint>
#include <memory>
#include <string>

#include "player/format/chunk_stream.h"
#include "player/scene/speech_shape_set.h"
#include "testing/common/chunk_writer.h"

namespace {

using namespace plenar;

std::unique_ptr<CSpeechShapeSet> Set(int shapes, int values) {
  auto set = std::make_unique<CSpeechShapeSet>();
  set->SetText(0, "Hello");
  set->SetText(1, "Head");
  for (int s = 0; s < shapes; ++s) {
    auto shape = std::make_unique<CSpeechShape>();
    // The ids the speech controller plays: mouth, eye-brow and blink shapes, head angles.
    static constexpr int32_t kIds[] = {0, 1, 3, 6, 11, 15, 16, 17, 18, 19, 20, 21, 26, 27};
    shape->SetId(kIds[s % 14]);
    for (int v = 0; v < values; ++v)
      shape->Values().push_back(0.5f + 0.5f * std::sin(0.2f * v + s));
    set->AddShape(std::move(shape));
  }
  return set;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) return 1;
  const std::string dir = argv[1];
  const auto write = [&](const std::string& name, int sets, int shapes, int values) {
    return tools::WriteFile(dir + "/" + name, tools::WriteToBytes([&](CChunkStream& out) {
                              for (int i = 0; i < sets; ++i) Set(shapes, values)->Write(out);
                              out.WriteInt(kTagEnd);
                            }));
  };
  // A set that claims 2^31 - 1 shapes, the first of 2^31 - 1 values, over a few bytes.
  const auto claims = [&] {
    return tools::WriteFile(dir + "/claims", tools::WriteToBytes([](CChunkStream& out) {
                              tools::WriteChunk(out, kTagSpeechShapeSet, [](CChunkStream& body) {
                                for (int i = 0; i < 3; ++i) body.WriteString(nullptr);
                                body.WriteInt(25);
                                body.WriteInt(INT32_MAX);
                                body.WriteInt(INT32_MAX);
                                body.WriteInt(0);
                                for (int i = 0; i < 8; ++i) body.WriteFloat(0.5f);
                              });
                              out.WriteInt(kTagEnd);
                            }));
  };
  const bool ok =
      write("shapes", 1, 14, 30) && write("empty", 1, 0, 0) && write("twice", 2, 2, 4) && claims();
  return ok ? 0 : 1;
}
