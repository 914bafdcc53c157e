#include "player/engine/engine_test_util.h"

#include <gtest/gtest.h>

#include <vector>

#include "player/engine/content_root.h"
#include "tools/common/anim_pack.h"
#include "tools/common/feed_producer.h"
#include "tools/common/pack_writer.h"
#include "tools/common/scene_pack.h"

namespace plenar::testing {

std::vector<uint8_t> PackFile(std::string_view description) {
  tools::RegisterScenePackStatements();
  tools::RegisterAnimPackStatements();
  std::vector<uint8_t> file;
  tools::PackError error;
  EXPECT_TRUE(tools::PackObjectFile(description, &file, &error))
      << error.line << ": " << error.message;
  return file;
}

std::string Hex(const std::vector<uint8_t>& bytes) {
  static const char kDigits[] = "0123456789abcdef";
  std::string out;
  for (uint8_t b : bytes) {
    out += kDigits[b >> 4];
    out += kDigits[b & 15];
  }
  return out;
}

void LoadIntoEngine(CHeadlessEngine* engine, std::string_view description, size_t block) {
  const std::vector<uint8_t> file = PackFile(description);
  engine->CreateView(1, false, 7);
  engine->BeginLoad(0);
  if (engine->GetContentRoot()) tools::LoadObjectFile(*engine->GetContentRoot(), file, block);
  engine->EndLoad(true);
}

std::unique_ptr<CHeadlessEngine> LoadEngine(std::string_view description, size_t block) {
  auto engine = std::make_unique<CHeadlessEngine>();
  LoadIntoEngine(engine.get(), description, block);
  return engine;
}

}  // namespace plenar::testing
