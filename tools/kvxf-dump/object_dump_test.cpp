/*
 * Builds small object files in memory, loads them into a content base and compares the dump with
 * an expected literal, character for character. The fixture registers the object classes before a
 * file is loaded, and its Json helper joins the load and the JSON dump. Load failures are tested
 * the same way, because the status is part of the dumped text. The number test at the end needs
 * neither a file nor the registry.
 */
#include "tools/kvxf-dump/object_dump.h"

#include <gtest/gtest.h>

#include <mutex>

#include "player/format/class_registry.h"
#include "player/format/content_base.h"
#include "player/engine/scene_manager.h"
#include "player/format/format_classes.h"
#include "player/render/render_classes.h"
#include "player/scene/scene_classes.h"
#include "testing/common/feed_producer.h"
#include "testing/common/object_file_builder.h"

namespace plenar::tools {
namespace {

// The array of five chars is four characters and the closing NUL, so a tag of another length does
// not compile.
constexpr uint32_t T(const char (&text)[5]) { return MakeTag(text); }

class ObjectDumpTest : public ::testing::Test {
 protected:
  // SetUp runs before each test of the fixture, but the registry is one instance for the process,
  // so the flag lets the classes be registered a single time.
  void SetUp() override {
    static std::once_flag once;
    std::call_once(once, [] {
      RegisterFormatClasses(CClassRegistry::Instance());
      RegisterSceneClasses(CClassRegistry::Instance());
      RegisterEngineClasses(CClassRegistry::Instance());
      RegisterRenderClasses(CClassRegistry::Instance());
    });
  }
  std::string Json(const Bytes& file) {
    CContentBase base;
    // The returned status is dropped here because DumpJson prints it from the base; a failing load
    // therefore still gives text to compare.
    LoadObjectFile(base, file, 512);
    return DumpJson(base, file);
  }
};

TEST_F(ObjectDumpTest, ListsIndexedObjectsThenTheOthersInTreeOrder) {
  const Bytes head =
      HeaderPayload({1, -2, 3, 4, 5, 6}, {"title", "", "quote\" back\\slash", "\x01\xE9", ""});
  // These two chunks lie inside the TXTR payload. They use up the numbers 2 and 3 but are listed
  // with index -1, so the NODE after them is 4 and the parents below name 4.
  const Bytes texture_list = Cat({Chunk(T("CI24"), {}), Chunk(T("CIMG"), {}), EndChunk()});
  const Bytes file = ObjectFileBuilder("0951")
                         .Add(TopLevelObject(T("TXTR"), 0, texture_list))   // 1, children 2 and 3
                         .Add(TopLevelObject(T("NODE"), 0, {}))             // 4
                         .Add(TopLevelObject(T("HEAD"), 4, head, 1, true))  // 5
                         .Add(TopLevelObject(T("AHEA"), 4, EndChunk()))     // 6
                         .Build();
  EXPECT_EQ(Json(file),
            "{\"magic\": \"KVXF\", \"version\": \"0951\", \"status\": 0, \"total\": " +
                std::to_string(file.size()) +
                ", \"progress\": 1, \"objects\": [\n"
                "  {\"index\": 1, \"tag\": \"TXTR\", \"parent\": 0, \"attached\": false},\n"
                "  {\"index\": 4, \"tag\": \"NODE\", \"parent\": 0, \"attached\": false},\n"
                "  {\"index\": 5, \"tag\": \"HEAD\", \"parent\": 4, \"attached\": true, "
                "\"ints\": [1, -2, 3, 4, 5, 6], \"strings\": [\"title\", null, "
                "\"quote\\\" back\\\\slash\", \"\\u0001\\u00E9\", null]},\n"
                "  {\"index\": 6, \"tag\": \"AHEA\", \"parent\": 4, \"attached\": false},\n"
                "  {\"index\": -1, \"tag\": \"CI24\", \"parent\": 1, \"attached\": false, "
                "\"width\": 0, \"height\": 0, \"format\": \"CI24\"},\n"
                "  {\"index\": -1, \"tag\": \"CIMG\", \"parent\": 1, \"attached\": false, "
                "\"width\": 0, \"height\": 0, \"format\": \"CIMG\"}\n"
                "]}\n");
}

TEST_F(ObjectDumpTest, ReportsTheSignatureAsRead) {
  // The explicit length 3 keeps the bytes after the NUL; built from the bare literal, the string
  // would end at "K".
  const Bytes file = ObjectFileBuilder("0951").SetMagic(std::string("K\0\xFF", 3)).Build();
  EXPECT_EQ(Json(file),
            "{\"magic\": \"K\\u0000\\u00FF\\u0000\", \"version\": \"0951\", \"status\": -14, "
            "\"total\": 0, \"progress\": 1, \"objects\": []}\n");
  const Bytes cut = {'K', 'V', 'X'};
  EXPECT_EQ(Json(cut),
            "{\"magic\": \"KVX\\u0000\", \"version\": \"\\u0000\\u0000\\u0000\\u0000\", "
            "\"status\": -14, \"total\": 0, \"progress\": 1, \"objects\": []}\n");
}

TEST_F(ObjectDumpTest, TextListsTheSameObjects) {
  // Version 0200 has no object indices, so the attachment's parent prints as -1, the index of the
  // SMTN that holds it, while SMTN itself prints 0 for the content base.
  const Bytes file =
      ObjectFileBuilder("0200")
          .Add(ListObject0200(T("SMTN"), {}, ListObject0200(T("LPSH"), {}, {}, {}), {}))
          .Build();
  CContentBase base;
  LoadObjectFile(base, file, 7);
  EXPECT_EQ(DumpText(base, file),
            "magic \"KVXF\", version \"0200\"\n"
            "status 0, total " +
                std::to_string(file.size()) +
                " bytes, progress 1\n"
                "2 objects\n"
                "    - \"SMTN\" child of 0\n"
                "    - \"LPSH\" attachment of -1\n");
}

TEST(JsonTextTest, NumbersAreShortestAndLocaleFree) {
  EXPECT_EQ(JsonNumber(1.0f), "1");
  // The float nearest 0.99 is about 0.9900000095, so this fails if the value is widened to double
  // and printed with more digits than a float needs.
  EXPECT_EQ(JsonNumber(0.99f), "0.99");
  EXPECT_EQ(JsonNumber(0.0f), "0");
}

}  // namespace
}  // namespace plenar::tools
