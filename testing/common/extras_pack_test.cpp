/*
 * Packs descriptions of extra scene objects into payload bytes and reads them back with the
 * player's own readers, so that writer and reader are held to one layout. Pack turns a description
 * into bytes, ReadInto hands those bytes to an object's Read, and the tests compare getters with
 * the values in the description. Java classes go through ReadJavaClassList instead and need a real
 * file on disk. The last test checks the other side, that malformed statements are refused.
 */
#include "testing/common/extras_pack.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "player/behaviour/particle_system.h"
#include "player/behaviour/texture_hotspot.h"
#include "player/behaviour/tooltip.h"
#include "player/engine/java_class_list.h"
#include "player/format/chunk_stream.h"
#include "player/format/memory_stream.h"
#include "player/format/tag.h"
#include "player/render/image24.h"
#include "player/render/image32.h"
#include "player/render/picture_object.h"
#include "testing/common/pack_writer.h"

namespace plenar::tools {
namespace {

// Failures are recorded with EXPECT because the ASSERT macros return without a value and so cannot
// be used here. After a failed pack the test goes on with whatever payload holds, and the caller's
// ASSERT on reading stops it.
std::vector<uint8_t> Pack(const std::string& description) {
  EXPECT_TRUE(RegisterExtrasPackStatements());
  std::vector<uint8_t> payload;
  PackError error;
  EXPECT_TRUE(PackPayload(description, MakeTag("0951"), &payload, &error)) << error.message;
  return payload;
}

// Reads the bytes with the object's own reader.
template <typename T>
bool ReadInto(const std::vector<uint8_t>& bytes, T* object) {
  // Declared before the stream opened over it, so it is destroyed after that stream.
  CMemoryStream memory;
  memory.Write(bytes.data(), bytes.size());
  auto in = CChunkStream::InitOverMemory(memory, /*write=*/false);
  return object->Read(*in);
}

// Each statement's body reads back through the system's reader with what it set.
TEST(ExtrasPackTest, BodiesReadBack) {
  CParticleSystem system;
  ASSERT_TRUE(ReadInto(Pack("particlesystem \"fountain\" at 0 1 2 texture \"spark\" param 9 40 "
                            "param 2 0.5 ramp 0 0x102030"),
                       &system));
  EXPECT_STREQ(system.GetName(), "fountain");
  EXPECT_STREQ(system.GetTextureName(), "spark");
  EXPECT_EQ(system.GetParam9(), 40.0f);
  EXPECT_EQ(system.GetParam2(), 0.5f);
  EXPECT_EQ(system.GetRamp()[0], 0x102030u);
  EXPECT_EQ(system.GetTransform().GetTranslation().z, 2.0f);

  CPictureObject picture;
  ASSERT_TRUE(
      ReadInto(Pack(R"(picture "sky" 4 2 corner colour 1 0xFF0000 colour 2 0x00FF00)"), &picture));
  EXPECT_STREQ(picture.GetName(), "sky");
  ASSERT_EQ(picture.GetWidth(), 4);
  ASSERT_NE(picture.GetGenerator(), nullptr);
  // Colours are written as 0xRRGGBB and read back with alpha 0xFF, so 0xFF0000 becomes 0xFFFF0000.
  // At width 4, indexes 0 and 3 are the two ends of one row, where colours 1 and 2 show unmixed.
  EXPECT_EQ(picture.Pixels()[0], 0xFFFF0000u);
  EXPECT_EQ(picture.Pixels()[3], 0xFF00FF00u);

  CTooltip tooltip;
  ASSERT_TRUE(ReadInto(
      Pack(R"(tooltip "Help" 8 4 fixed 5 6 fade 300 200 notrack target "Box" image 0x80FFFFFF)"),
      &tooltip));
  EXPECT_STREQ(tooltip.GetName(), "Help");
  EXPECT_FALSE(tooltip.GetTrackCursor());
  EXPECT_EQ(tooltip.GetFadeInTime(), 300.0);
  EXPECT_EQ(tooltip.GetTargets().GetCount(), 1);
  ASSERT_NE(tooltip.GetImage(), nullptr);
  EXPECT_EQ(tooltip.GetImage()->GetWidth(), 8);
  // The tooltip colour carries its own alpha, so 0x80 must survive rather than turn into 0xFF.
  EXPECT_EQ(tooltip.GetImage()->GetPixels()[0], 0x80FFFFFFu);

  CTextureHotspot hotspot(nullptr);
  ASSERT_TRUE(
      ReadInto(Pack(R"(hotspot "door" 7 "wall" 0.25 0.5 0.125 0.25 4 2 ego 0x00FF00)"), &hotspot));
  EXPECT_STREQ(hotspot.GetName(), "door");
  EXPECT_EQ(hotspot.GetId(), 7);
  EXPECT_STREQ(hotspot.GetTextureName(), "wall");
  ASSERT_NE(hotspot.GetAlterEgo(), nullptr);
  EXPECT_EQ(hotspot.GetAlterEgo()->GetWidth(), 4);
}

// The classes read back through the scene manager's reader, bytes and all.
TEST(ExtrasPackTest, JavaClassesReadBack) {
  const std::string path = ::testing::TempDir() + "extras_pack_Main.class";
  {
    // The inner scope closes the stream, so the four bytes are on disk before the packer opens the
    // file.
    std::ofstream out(path, std::ios::binary);
    out << "\xCA\xFE\xBA\xBE";
  }
  struct Case {
    const char* description;
    const char* main;
  };
  // Both classes name the same file; only the main class differs between the cases. With nostr the
  // first class listed, demo/Main, must come back as the main one.
  const std::string classes = " \"demo/Main\" \"" + path + "\" \"demo/Other\" \"" + path + "\"";
  for (const Case& c : {Case{"javaclasses \"demo/Other\"", "demo/Other"},
                        Case{"javaclasses nostr", "demo/Main"}}) {
    SCOPED_TRACE(c.description);
    const std::vector<uint8_t> body = Pack(c.description + classes);
    CMemoryStream memory;
    memory.Write(body.data(), body.size());
    auto in = CChunkStream::InitOverMemory(memory, /*write=*/false);
    CJavaClassList list;
    ASSERT_TRUE(ReadJavaClassList(nullptr, &list, *in));
    EXPECT_STREQ(list.GetMainClass(), c.main);
    const CJavaClassEntry* main = list.Find("demo/Main");
    ASSERT_NE(main, nullptr);
    // ASSERT, because the checks below index data up to 3.
    ASSERT_EQ(main->size, 4);
    EXPECT_EQ(main->data[0], 0xCA);
    EXPECT_EQ(main->data[3], 0xBE);
    EXPECT_NE(list.Find("demo/Other"), nullptr);
  }
  std::remove(path.c_str());
}

// Registration is asserted first, so that a refusal is due to the statement's arguments and not to
// a word the packer does not know.
TEST(ExtrasPackTest, RefusesMalformedStatements) {
  ASSERT_TRUE(RegisterExtrasPackStatements());
  // In order: a parameter above 14, an unknown picture kind, a zero width, a missing height, a
  // trailing word, a class file that cannot be opened, a class name without its file, and nostr
  // where a class name is needed.
  for (const char* text : {R"(particlesystem "p" param 15 1)", R"(picture "p" 4 4 spiral)",
                           R"(picture "p" 0 4 linear)", R"(tooltip "t" 4)",
                           R"(hotspot "h" 1 "w" 0 0 1 1 4 4 extra)",
                           R"(javaclasses "M" "M" "/nonexistent/M.class")",
                           R"(javaclasses "M" "M")", R"(javaclasses "M" nostr "M.class")"}) {
    SCOPED_TRACE(text);
    std::vector<uint8_t> payload;
    PackError error;
    EXPECT_FALSE(PackPayload(text, MakeTag("0951"), &payload, &error));
  }
}

}  // namespace
}  // namespace plenar::tools
