/*
 * Checks what a scene header takes from sub-chunk lists built in memory, what it holds when the
 * list is empty, and that the scene layer's registration can create one. The reading tests pass
 * their bytes through ReadHeader, which copies them into a memory stream and runs Read over it.
 */
#include "player/scene/scene_header.h"

#include <gtest/gtest.h>

#include "platform/base/byte_order.h"
#include "player/format/chunk_stream.h"
#include "player/format/class_registry.h"
#include "player/format/memory_stream.h"
#include "player/scene/scene_classes.h"
#include "testing/common/object_file_builder.h"

namespace plenar {

using platform::base::StoreLEFloat;
namespace {

using tools::Bytes;

constexpr uint32_t T(const char (&text)[5]) { return MakeTag(text); }

Bytes Float(float value) {
  Bytes bytes(4);
  StoreLEFloat(bytes.data(), value);
  return bytes;
}

bool ReadHeader(const Bytes& payload, CSceneHeader& header) {
  CMemoryStream memory;
  memory.Write(payload.data(), payload.size());
  auto stream = CChunkStream::InitOverMemory(memory, false);
  return header.Read(*stream);
}

TEST(SceneHeaderTest, ReadsItsSubChunks) {
  Bytes matrix;
  // Element i holds the value i, so a wrong order shows up below: a transposed read would put 12,
  // not 3, into m[3].
  for (int i = 0; i < 16; ++i) tools::Append(matrix, Float(static_cast<float>(i)));
  // The unknown tag sits before "AHSB", whose values come out right only if the whole unknown
  // chunk is skipped.
  const Bytes payload =
      tools::Cat({tools::Chunk(T("AHE2"), tools::Cat({Bytes{7, 0}, Bytes{9, 0}})),
                  tools::Chunk(T("XXXX"), Bytes(10, 1)),
                  tools::Chunk(T("AHSB"), tools::Cat({tools::Le32(951), tools::Le32(4), matrix})),
                  tools::Chunk(T("AHE1"), Bytes(3, 0)), tools::Chunk(T("AHMS"), Float(2.5f)),
                  tools::EndChunk(), tools::Chunk(T("AHE1"), {})});
  CSceneHeader header;
  ASSERT_TRUE(ReadHeader(payload, header));
  EXPECT_EQ(header.GetValue(0), 7);
  EXPECT_EQ(header.GetValue(1), 9);
  EXPECT_EQ(header.GetAuthoringVersion(), 951);
  EXPECT_EQ(header.GetStartCameraId(), 4);
  EXPECT_EQ(header.GetStartCameraMatrix().m[3], 3.0f);
  EXPECT_EQ(header.GetStartCameraMatrix().m[15], 15.0f);
  EXPECT_EQ(header.GetCameraCompatibility(), 0);
  EXPECT_EQ(header.GetScale(), 2.5f);
}

TEST(SceneHeaderTest, DefaultsWithoutSubChunks) {
  CSceneHeader header;
  // A lone end chunk stops Read at its first peek, so the values below are the defaults.
  ASSERT_TRUE(ReadHeader(tools::EndChunk(), header));
  EXPECT_EQ(header.GetStartCameraId(), CSceneHeader::kNoStartCamera);
  EXPECT_EQ(header.GetCameraCompatibility(), 1);
  EXPECT_EQ(header.GetValue(0), 1);
  // Exact comparison works because both sides come from the same float literal.
  EXPECT_EQ(header.GetScale(), 0.0254f);
  CMatrix4x4 identity;
  identity.SetIdentity();
  for (int i = 0; i < 16; ++i) EXPECT_EQ(header.GetStartCameraMatrix().m[i], identity.m[i]);
  EXPECT_EQ(header.GetPriority(), 9900);
  EXPECT_EQ(header.GetFlag(), 1);
}

TEST(SceneHeaderTest, IsRegisteredByTheSceneLayer) {
  CClassRegistry registry;
  ASSERT_TRUE(RegisterSceneClasses(registry));
  auto object = registry.Create(kTagSceneHeader);
  ASSERT_NE(object, nullptr);
  EXPECT_TRUE(object->IsKindOf(T("AHEA")));
  // The header sets only its own tag, so this answer comes from what it inherits.
  EXPECT_TRUE(object->IsKindOf(T("CONT")));
}

}  // namespace
}  // namespace plenar
