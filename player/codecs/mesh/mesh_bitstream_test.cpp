/*
 * Tests the object layer from single bitstreams up to a stored mesh that is compressed, written as
 * records, read back and compared within the quantisation tolerances. Generated shapes serve the
 * slot and model tests, while the stored-mesh test reads a model from disk. Further tests cover
 * the face-set option stream, polygon chains and tangent frames. Many cases check what a failed
 * call leaves behind, because callers go on using the same set, model or bitstream.
 */
#include "player/codecs/mesh/mesh_bitstream.h"

#include <cmath>
#include <memory>
#include <vector>

#include "gtest/gtest.h"
#include "player/codecs/mesh/mesh_codec_result.h"
#include "player/codecs/mesh/polygon.h"
#include "player/codecs/mesh/tangent_frame.h"
#include "tools/mesh_io/mesh_compare.h"
#include "tools/mesh_io/mesh_file.h"
#include "tools/mesh_io/mesh_shapes.h"

namespace plenar::qc {
namespace {

// The stored-mesh test reads its model from this directory and fails when the file is not
// installed.
constexpr const char* kModels = "/usr/share/assimp/models/";

std::shared_ptr<CMeshCodecFaceSet> Shape(const char* name) {
  tools::MeshFile file;
  // EXPECT is used because gtest's fatal ASSERT macros work only in functions that return void.
  EXPECT_TRUE(tools::MakeShape(name, &file));
  return std::make_shared<CMeshCodecFaceSet>(tools::ToFaceSet(file));
}

// A slot counts as filled when it holds an object, even one without bytes, which lets an empty
// bitstream serve as a marker.
std::vector<int> FilledSlots(const CMeshBitstreamSet& set) {
  std::vector<int> slots;
  for (int s = 0; s < CMeshBitstreamSet::kSlotCount; ++s) {
    if (set.GetSlot(s) != nullptr) slots.push_back(s);
  }
  return slots;
}

TEST(MeshCodecModelTest, RowsStartAtTheirDefaults) {
  CMeshCodecModel model;
  ASSERT_EQ(model.SetFaceSets({Shape("cube"), Shape("torus")}), kQcOk);
  ASSERT_EQ(model.parameters().size(), 2u);
  for (const MeshCodecParameters& row : model.parameters()) {
    // The extra parentheses keep the commas of the braced list from being read as separate macro
    // arguments.
    EXPECT_EQ(row, (MeshCodecParameters{10, 0, 8, 0, 8, 0, 6, 0, 0, 0}));
  }
  EXPECT_EQ(model.SetParameter(0, 14, 1), kQcOk);
  EXPECT_EQ(model.parameters()[1][0], 14);
  // Two face sets have rows 0 and 1, so row 2 is the first one outside; likewise column 10 follows
  // the last valid column, 9.
  EXPECT_EQ(model.SetParameter(0, 14, 2), kQcErrInvalidParameter);
  EXPECT_EQ(model.SetParameterForAll(10, 1), kQcErrInvalidParameter);
}

TEST(MeshCodecModelTest, CompressFillsTheSlotsOfThePropertiesPresent) {
  CMeshCodecModel empty;
  CMeshBitstreamSet set;
  // Slot 9 is one that compression never fills, so the marker tells an untouched set from a
  // rewritten one: it survives the failed call and is gone after the successful one.
  auto marker = std::make_unique<CMeshBitstream>();
  ASSERT_EQ(set.SetSlot(9, std::move(marker)), kQcOk);
  EXPECT_EQ(empty.Compress(&set), kQcEmptyList);
  EXPECT_EQ(FilledSlots(set), std::vector<int>{9});  // untouched

  std::shared_ptr<CMeshCodecFaceSet> plain = Shape("torus");
  CMeshCodecModel model;
  ASSERT_EQ(model.SetFaceSets({plain}), kQcOk);
  ASSERT_EQ(model.Compress(&set), kQcOk);
  EXPECT_EQ(FilledSlots(set), (std::vector<int>{0, 1, 8}));
  // Slot numbers start at 0 and kinds at 1, so slot 8 must hold kind 9.
  for (int s : {0, 1, 8}) EXPECT_EQ(set.GetSlot(s)->kind(), s + 1);

  // Texture coordinates per corner; colours and normals per vertex.
  auto rich = std::make_shared<CMeshCodecFaceSet>(*plain);
  const int32_t points = plain->coordinates->count();
  rich->tex_coords = std::make_shared<CMeshCodecTexCoords>();
  // Two values per texture coordinate and three per colour or normal, one entry for each point, so
  // the reused coordinate indices stay in range.
  rich->tex_coords->values.assign(2 * static_cast<size_t>(points), 0.5f);
  rich->tex_coord_indices = plain->coordinate_indices;
  rich->colours = std::make_shared<CMeshCodecColors>();
  rich->colours->values.assign(3 * static_cast<size_t>(points), 0.25f);
  rich->normals = std::make_shared<CMeshCodecNormals>();
  rich->normals->values.assign(3 * static_cast<size_t>(points), 1.0f);
  ASSERT_EQ(model.SetFaceSets({rich}), kQcOk);
  std::vector<CMeshRemapTables> remaps;
  ASSERT_EQ(model.Compress(&set, &remaps), kQcOk);
  // Slots 3 and 7 stay empty because colours and normals were given no index lists; texture
  // coordinates have one and fill both 4 and 5.
  EXPECT_EQ(FilledSlots(set), (std::vector<int>{0, 1, 2, 4, 5, 6, 8}));
  ASSERT_EQ(remaps.size(), 1u);
  // One entry per point means that no torus vertex was split or left out.
  EXPECT_EQ(remaps[0].GetTable(0).size(), static_cast<size_t>(points));

  // A face set the codec refuses leaves the set as it was.
  auto broken = std::make_shared<CMeshCodecFaceSet>(*plain);
  // A polygon of two corners, which is no valid face.
  broken->coordinate_indices = {0, 1, -1};
  ASSERT_EQ(model.SetFaceSets({broken}), kQcOk);
  EXPECT_EQ(model.Compress(&set, &remaps), kQcErrInvalidGeometry);
  // The same slots as after the previous success: the failed call neither cleared nor replaced
  // them.
  EXPECT_EQ(FilledSlots(set), (std::vector<int>{0, 1, 2, 4, 5, 6, 8}));
}

TEST(MeshBitstreamTest, AttachReadsTheKindAndRefusesOtherBytes) {
  CMeshBitstream bitstream;
  // Nine bytes: five letters that identify the codec, then version, kind and reserved byte, then
  // one payload byte. Here one letter is wrong.
  EXPECT_EQ(bitstream.Attach({'Q', 'C', 'B', 'i', 'x', 13, 5, 0, 1}), kQcErr);
  EXPECT_EQ(bitstream.size(), 0u);
  EXPECT_EQ(bitstream.Attach({'Q', 'C', 'B', 'i', 'n', 99, 5, 0, 1}), kQcOk);
  EXPECT_EQ(bitstream.kind(), 5);  // the version is not compared
  EXPECT_EQ(bitstream.size(), 9u);
  // This attach follows a successful one, so it shows that a refused call also empties the object
  // and resets its kind to 0.
  EXPECT_EQ(bitstream.Attach({'Q', 'C', 'B'}), kQcErr);
  EXPECT_EQ(bitstream.size(), 0u);
  EXPECT_EQ(bitstream.kind(), 0);
}

TEST(MeshBitstreamTest, RecordsOfStoredMeshes) {
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    int result;
    size_t consumed;
    bool bitstream;
  };
  // Sizes are little-endian and do not count their own four bytes. The first two cases carry one
  // byte more than the record, which must stay unread. The size 9 is one more than the bytes
  // behind it, and 0x80 in the last size byte sets the sign bit.
  const Case kCases[] = {
      {"empty slot", {0, 0, 0, 0, 7}, kQcOk, 4, false},
      {"a stream", {8, 0, 0, 0, 'Q', 'C', 'B', 'i', 'n', 13, 2, 0, 9}, kQcOk, 12, true},
      {"size past the end", {9, 0, 0, 0, 'Q', 'C', 'B', 'i', 'n', 13, 2, 0}, kQcErr, 0, false},
      {"negative size", {0, 0, 0, 0x80}, kQcErr, 0, false},
      {"short size", {1, 0}, kQcErr, 0, false},
      {"not a codec stream", {8, 0, 0, 0, 'Q', 'C', 'B', 'i', 'x', 13, 2, 0}, kQcErr, 0, false},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    // A start value that no case expects shows that the function sets the count itself, to 0 on
    // failure.
    size_t consumed = 99;
    std::unique_ptr<CMeshBitstream> bitstream;
    EXPECT_EQ(ReadBitstreamRecord(c.bytes, &consumed, &bitstream), c.result);
    EXPECT_EQ(consumed, c.consumed);
    EXPECT_EQ(bitstream != nullptr, c.bitstream);
    if (bitstream != nullptr) {
      std::vector<uint8_t> again;
      ASSERT_EQ(AppendBitstreamRecord(bitstream.get(), &again), kQcOk);
      // Writing the bitstream again must give exactly the bytes consumed, without the trailing
      // one.
      EXPECT_EQ(again, std::vector<uint8_t>(c.bytes.begin(), c.bytes.begin() + c.consumed));
    }
  }
  std::vector<uint8_t> none;
  ASSERT_EQ(AppendBitstreamRecord(nullptr, &none), kQcOk);
  EXPECT_EQ(none, std::vector<uint8_t>(4, 0));
}

TEST(MeshBitstreamSetTest, DecompressNeedsPositionsAndTopology) {
  CMeshCodecModel model;
  ASSERT_EQ(model.SetFaceSets({Shape("cube")}), kQcOk);
  CMeshBitstreamSet set;
  ASSERT_EQ(model.Compress(&set), kQcOk);
  CMeshBitstreamSet partial;
  auto topology = std::make_unique<CMeshBitstream>();
  // The bytes are copied because the full set keeps its own stream and is decompressed at the end
  // of the test.
  ASSERT_EQ(topology->Attach({set.GetSlot(1)->data().begin(), set.GetSlot(1)->data().end()}),
            kQcOk);
  partial.SetSlot(1, std::move(topology));
  CMeshCodecModel out;
  // Topology alone is not enough: the missing position stream gives its own error code, and the
  // target model stays empty.
  EXPECT_EQ(partial.Decompress(&out, nullptr, {}), kQcEmptyBitstream);
  EXPECT_TRUE(out.GetFaceSets().empty());
  EXPECT_EQ(partial.SetSlot(10, nullptr), kQcErrInvalidParameter);
  // Positions and topology swapped: the kinds do not match their places.
  CMeshBitstreamSet swapped;
  // Slot s receives the stream of slot 1 - s, so both streams are well formed and only their kinds
  // are out of place.
  for (int s : {0, 1}) {
    auto b = std::make_unique<CMeshBitstream>();
    ASSERT_EQ(b->Attach({set.GetSlot(1 - s)->data().begin(), set.GetSlot(1 - s)->data().end()}),
              kQcOk);
    swapped.SetSlot(s, std::move(b));
  }
  EXPECT_EQ(swapped.Decompress(&out, nullptr, {}), kQcErr);
  ASSERT_EQ(set.Decompress(&out, nullptr, {}), kQcOk);
  EXPECT_EQ(out.GetFaceSets().size(), 1u);
}

// The stored form of a mesh as a mesh object writes it: its triangles (three vertex
// indices and -1 each) coded with 18 position bits and 12 texture bits, and only slots
// 0, 1, 4 and 5 kept as records. Slot 8 is not stored, so the options come back at
// their defaults.
TEST(StoredMeshTest, SlotsZeroOneFourFiveCarryATexturedMesh) {
  // The plain run covers absent streams: slots 4 and 5 are then null and must survive as records
  // of size 0.
  for (bool textured : {true, false}) {
    SCOPED_TRACE(textured ? "textured" : "plain");
    tools::MeshFile file;
    std::string error;
    ASSERT_TRUE(tools::ReadMeshFile(std::string(kModels) + "OBJ/spider.obj", &file, &error));
    // Normals go because their slots are not among the stored ones, and the comparison at the end
    // uses this same file as its reference.
    file.normals.clear();
    file.normal_indices.clear();
    if (!textured) {
      file.tex_coords.clear();
      file.tex_coord_indices.clear();
    }
    auto face_set = std::make_shared<CMeshCodecFaceSet>(tools::ToFaceSet(file));
    // Both values differ from the defaults on purpose. Slot 8 carries them and is not stored, so
    // the decoded face set must show 1 and 0 instead.
    face_set->options[1] = 0;
    face_set->angle = 1.0f;
    CMeshCodecModel model;
    ASSERT_EQ(model.SetFaceSets({face_set}), kQcOk);
    ASSERT_EQ(model.SetParameterForAll(kParameterPositionBits, 18), kQcOk);
    ASSERT_EQ(model.SetParameterForAll(kParameterTexCoordBits, 12), kQcOk);
    CMeshBitstreamSet set;
    std::vector<CMeshRemapTables> remaps;
    ASSERT_EQ(model.Compress(&set, &remaps), kQcOk);

    std::vector<uint8_t> body;
    size_t sizes = 0;
    for (int slot : {0, 1, 4, 5}) {
      ASSERT_EQ(AppendBitstreamRecord(set.GetSlot(slot), &body), kQcOk);
      if (set.GetSlot(slot) != nullptr) sizes += set.GetSlot(slot)->size();
    }
    // Four records add a four-byte size each, hence 16 bytes beyond the streams themselves.
    EXPECT_EQ(body.size(), sizes + 16);
    if (!textured) {
      // The last two records are those of slots 4 and 5, four zero bytes each.
      EXPECT_EQ(std::vector<uint8_t>(body.end() - 8, body.end()), std::vector<uint8_t>(8, 0));
    }

    CMeshBitstreamSet stored;
    std::span<const uint8_t> rest = body;
    // Records carry no slot number, so they must be read in the order in which they were written.
    for (int slot : {0, 1, 4, 5}) {
      size_t consumed = 0;
      std::unique_ptr<CMeshBitstream> bitstream;
      ASSERT_EQ(ReadBitstreamRecord(rest, &consumed, &bitstream), kQcOk);
      stored.SetSlot(slot, std::move(bitstream));
      // Advances by the record just read. The view borrows body, which must not change during this
      // loop.
      rest = rest.subspan(consumed);
    }
    EXPECT_TRUE(rest.empty());
    CMeshCodecModel decoded;
    ASSERT_EQ(stored.Decompress(&decoded, nullptr, {}), kQcOk);
    ASSERT_EQ(decoded.GetFaceSets().size(), 1u);
    const CMeshCodecFaceSet& out = *decoded.GetFaceSets()[0];
    EXPECT_EQ(out.options[1], 1);
    EXPECT_EQ(out.angle, 0.0f);
    // Decoded texture indices run parallel to the coordinate indices, separators included, so both
    // lists have the same length.
    EXPECT_EQ(out.tex_coord_indices.size(), textured ? out.coordinate_indices.size() : 0u);

    tools::MeshFile back;
    ASSERT_TRUE(tools::FromFaceSet(out, &back, &error)) << error;
    MeshCodecParameters parameters = DefaultMeshCodecParameters();
    // The tolerances follow from the bit counts, so these must be the same 18 and 12 that were set
    // on the model.
    parameters[kParameterPositionBits] = 18;
    parameters[kParameterTexCoordBits] = 12;
    TopologyRemap remap;
    // Decoding yields vertices and polygons in a new order. The tables from compression let the
    // comparison match each one with its source; an empty string means that no difference was
    // found.
    remap.vertex_order.assign(remaps[0].GetTable(0).begin(), remaps[0].GetTable(0).end());
    remap.polygon_numbers.assign(remaps[0].GetTable(1).begin(), remaps[0].GetTable(1).end());
    remap.corner_positions.assign(remaps[0].GetTable(2).begin(), remaps[0].GetTable(2).end());
    EXPECT_EQ(tools::CompareDecodedMesh(file, back, remap,
                                        tools::QuantisationTolerances(file, parameters)),
              "");
  }
}

TEST(FaceSetFlagsTest, OptionsAndAngles) {
  struct Case {
    float angle;
    int stored;
  };
  // 1.0 / 3.141592653 x 255 = 81.2; the float nearest pi gives 255; 4.0 gives 324, of
  // which 8 bits keep 68; negative angles keep the low bits of their two's complement.
  const Case kCases[] = {{1.0f, 81}, {3.14159265f, 255}, {4.0f, 68}, {0.0f, 0}, {-0.02f, 255}};
  // The scaled angle is cut toward zero: -0.02 gives -1.62, then -1, whose low eight bits are 255.
  // Option 2 is set to 7 to show that a nonzero option comes back as 1.
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.angle);
    CMeshCodecFaceSet face_set;
    face_set.angle = c.angle;
    face_set.options[0] = 0;
    face_set.options[2] = 7;
    const CMeshCodecFaceSet* face_sets[] = {&face_set};
    std::vector<uint8_t> bytes;
    ASSERT_EQ(WriteFaceSetFlags(face_sets, &bytes), kQcOk);
    ASSERT_EQ(bytes.size(), 8u + 4u + 2u);
    auto read = std::make_shared<CMeshCodecFaceSet>();
    ASSERT_EQ(ReadFaceSetFlags(bytes, std::vector{read}), kQcOk);
    EXPECT_EQ(read->options[0], 0);
    EXPECT_EQ(read->options[1], 1);
    EXPECT_EQ(read->options[2], 1);
    // The angle returns in steps of pi / 255, so 1.0 comes back as about 0.998, and 4.0, stored as
    // 68, as about 0.838.
    EXPECT_FLOAT_EQ(read->angle, static_cast<float>(c.stored / 255.0 * 3.141592653));
  }
}

TEST(FaceSetFlagsTest, CountsNeverPassTheFaceSets) {
  CMeshCodecFaceSet a, b, c;
  // Each face set clears a different option, so flags that reach the wrong face set would show.
  a.options[0] = b.options[1] = c.options[2] = 0;
  const CMeshCodecFaceSet* three[] = {&a, &b, &c};
  std::vector<uint8_t> bytes;
  ASSERT_EQ(WriteFaceSetFlags(three, &bytes), kQcOk);
  std::vector<std::shared_ptr<CMeshCodecFaceSet>> two = {std::make_shared<CMeshCodecFaceSet>(),
                                                         std::make_shared<CMeshCodecFaceSet>()};
  // The stream lists three face sets and only two are given: the first two get their flags and the
  // third entry has no target.
  ASSERT_EQ(ReadFaceSetFlags(bytes, two), kQcOk);
  EXPECT_EQ(two[0]->options[0], 0);
  EXPECT_EQ(two[1]->options[1], 0);

  const CMeshCodecFaceSet* one[] = {&c};
  ASSERT_EQ(WriteFaceSetFlags(one, &bytes), kQcOk);
  // New objects are needed because the previous read changed these, and the second must show an
  // untouched default.
  two = {std::make_shared<CMeshCodecFaceSet>(), std::make_shared<CMeshCodecFaceSet>()};
  ASSERT_EQ(ReadFaceSetFlags(bytes, two), kQcOk);
  EXPECT_EQ(two[0]->options[2], 0);
  EXPECT_EQ(two[1]->options[2], 1);  // not listed: default

  // A count that promises more than the stream holds changes nothing.
  bytes[8] = 0xFF;
  two = {std::make_shared<CMeshCodecFaceSet>(), std::make_shared<CMeshCodecFaceSet>()};
  EXPECT_EQ(ReadFaceSetFlags(bytes, two), kQcErr);
  // The stream would clear option 2 of the first face set, so the default 1 proves that nothing
  // was applied before the error.
  EXPECT_EQ(two[0]->options[2], 1);
  // No bytes at all has a code of its own, apart from that of a damaged stream.
  EXPECT_EQ(ReadFaceSetFlags({}, two), kQcEmptyBitstream);
}

TEST(PolygonTest, ArraysCopiedOrBorrowed) {
  int32_t vertices[] = {4, 5, 6, 7};
  int32_t tex[] = {0, 1, 2, 3};
  int material = 0;
  CPolygon copied;
  copied.InitFromArrays(4, true, vertices, tex, 0b1010, &material, true);
  // Changing the source after the call tells a copy from a borrowed array: the polygon must still
  // hold 4.
  vertices[0] = 40;
  EXPECT_TRUE(copied.owns_arrays());
  EXPECT_EQ(copied.vertex_indices()[0], 4);
  EXPECT_EQ(copied.tex_coord_indices().size(), 4u);
  EXPECT_EQ(copied.material(), &material);
  CPolygon borrowed;
  borrowed.InitFromArrays(4, false, vertices, tex, 0, nullptr, false);
  EXPECT_FALSE(borrowed.owns_arrays());
  // The same address proves that nothing was copied, so the caller's array must outlive this
  // polygon.
  EXPECT_EQ(borrowed.vertex_indices().data(), vertices);
  EXPECT_TRUE(borrowed.tex_coord_indices().empty());  // the flag is clear

  // Three groups of three values. The texture indices are expected from the last group, 7 to 9,
  // not from the middle one.
  const int32_t record[9] = {1, 2, 3, 10, 11, 12, 7, 8, 9};
  auto triangle = std::make_unique<CPolygon>();
  triangle->InitFromTriangle(&material, 5, record, true);
  EXPECT_EQ(std::vector<int32_t>(triangle->tex_coord_indices().begin(),
                                 triangle->tex_coord_indices().end()),
            (std::vector<int32_t>{7, 8, 9}));
  EXPECT_EQ(triangle->edge_bits(), 5u);
  // Append takes ownership and adds at the end of the chain, so the triangle comes directly after
  // the head and the empty polygon after it.
  copied.Append(std::move(triangle));
  copied.Append(std::make_unique<CPolygon>());
  ASSERT_NE(copied.next(), nullptr);
  EXPECT_EQ(copied.next()->vertex_count(), 3);
  ASSERT_NE(copied.next()->next(), nullptr);
  // Frees the polygons behind the head and also empties the head itself.
  copied.FreeChain();
  EXPECT_EQ(copied.next(), nullptr);
  EXPECT_TRUE(copied.vertex_indices().empty());
}

// Readers chain one polygon per face: long chains append in linear time and free
// without deep recursion.
TEST(PolygonTest, LongChains) {
  auto first = std::make_unique<CPolygon>();
  for (int i = 0; i < 1000000; ++i) first->Append(std::make_unique<CPolygon>());
  int count = 0;
  for (const CPolygon* p = first.get(); p != nullptr; p = p->next()) ++count;
  EXPECT_EQ(count, 1000001);
  // If each polygon destroyed its successor inside its own destructor, this line would nest a
  // million calls and could exhaust the stack.
  first.reset();
}

TEST(TangentFrameTest, ZeroAxesStayZero) {
  // Three axes of three values. The first has length 5, so 3 and 4 become 0.6 and 0.8; the second
  // has length 0, where a plain division would give NaN; the third keeps its sign.
  float frame[9] = {3, 0, 4, 0, 0, 0, 0, -2, 0};
  NormalizeTangentFrame(frame);
  EXPECT_FLOAT_EQ(frame[0], 0.6f);
  EXPECT_FLOAT_EQ(frame[2], 0.8f);
  for (int k = 3; k < 6; ++k) EXPECT_EQ(frame[k], 0.0f);
  EXPECT_FLOAT_EQ(frame[7], -1.0f);
  const float other[9] = {1, 1, 1, 1, 1, 1, 1, 1, 1};
  // Adds value by value without normalising again: 0.6 + 1 gives 1.6, and the zero axis becomes 1.
  AccumulateTangentFrame(frame, other);
  EXPECT_FLOAT_EQ(frame[0], 1.6f);
  EXPECT_EQ(frame[4], 1.0f);
}

}  // namespace
}  // namespace plenar::qc
