/*
 * Builds an object file in memory with one image nested in a TXTR object and one as a top-level
 * object, loads it and checks the size and format that the JSON and text dumps give.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "player/format/content_base.h"
#include "player/render/image24.h"
#include "player/render/image32.h"
#include "testing/common/feed_producer.h"
#include "testing/common/object_file_builder.h"
#include "testing/render/image_chunks.h"
#include "tools/kvxf-dump/object_dump.h"

namespace plenar::tools {
namespace {

TEST(ImageDumpTest, ImagesShowTheirSizeAndFormat) {
  // Registration comes before the load, which needs the classes to make objects from the tags.
  ASSERT_TRUE(RegisterPlayerClasses());
  CImage24 in_list("listed", 3, 2, nullptr);
  CImage32 top("top", 5, 1, nullptr);
  const Bytes listed = WriteImageChunk(in_list);
  const Bytes top_chunk = WriteImageChunk(top);
  // The top-level object's payload is the chunk's body, after its tag and length.
  const Bytes top_body(top_chunk.begin() + 8, top_chunk.end());
  const Bytes file = ObjectFileBuilder("0951")
                         .Add(TopLevelObject(MakeTag("TXTR"), 0, Cat({listed, EndChunk()})))
                         .Add(TopLevelObject(MakeTag("CI32"), 0, top_body))
                         .Build();
  CContentBase base;
  // Blocks of 7 bytes are shorter than a chunk's 8 bytes of tag and length, so the reader has to
  // join data across blocks.
  ASSERT_EQ(LoadObjectFile(base, file, 7), kLoadOk);
  const std::string json = DumpJson(base, file);
  EXPECT_NE(json.find("\"tag\": \"CI24\", \"parent\": 1, \"attached\": false, \"width\": 3, "
                      "\"height\": 2, \"format\": \"CI24\""),
            std::string::npos)
      << json;
  EXPECT_NE(json.find("\"width\": 5, \"height\": 1, \"format\": \"CI32\""), std::string::npos)
      << json;
  EXPECT_NE(DumpText(base, file).find("width=3  height=2  format=\"CI24\""), std::string::npos);
}

}  // namespace
}  // namespace plenar::tools
