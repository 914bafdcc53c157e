/*
 * Checks the attribute coders and their bit streams by round trips and by inputs that must be
 * refused. The coding tests encode a small mesh's topology, derive residuals along the coding
 * order and rebuild the attributes from them. The stream tests write hand-made records, read them
 * back and compare, then change an expected count, the stream kind, the length or single header
 * bits to provoke an error. Decoded texture coordinates and colours come back in coding order, so
 * those tests map them to source vertices before comparing.
 */
#include "player/codecs/mesh/attribute_stream.h"

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "player/codecs/mesh/attribute_coding.h"
#include "player/codecs/mesh/face_set_conversion.h"
#include "player/codecs/mesh/index_stream.h"
#include "player/codecs/mesh/mesh_codec_result.h"
#include "player/codecs/mesh/mesh_stream.h"
#include "player/codecs/mesh/topology_encoder.h"
#include "tools/mesh_io/mesh_shapes.h"

namespace plenar::qc {
namespace {

// Returns a copy, so that a test can patch or shorten the bytes and can reuse the buffer pointer
// for another stream.
std::vector<uint8_t> Bytes(const std::unique_ptr<CMeshByteBuffer>& buffer) {
  return {buffer->bytes().begin(), buffer->bytes().end()};
}

// A face set's coded graph with the walk context of the attribute coders.
struct Coded {
  // The members are filled in sequence: the mesh gives the topology, encoding that gives the graph
  // and coding order, and the slots are built from the graph.
  FaceSetMesh mesh;
  std::vector<TopologyCodingResult> coding;
  CSlotFinder slots;

  // gtest's ASSERT macros return from the enclosing function and so cannot be used in a
  // constructor, hence EXPECT here.
  explicit Coded(const tools::MeshFile& file) {
    EXPECT_EQ(ConvertFaceSetToMesh(tools::ToFaceSet(file), &mesh), kQcOk);
    const FaceSetTopology topology = mesh.topology();
    std::unique_ptr<CMeshByteBuffer> stream;
    EXPECT_EQ(EncodeTopology({&topology, 1}, &coding, &stream), kQcOk);
    EXPECT_EQ(slots.Build(coding[0].graph), kQcOk);
  }
  CodingGraph graph() { return {coding[0].graph, slots, coding[0].coded_order}; }
  // Source vertex ids in coding order.
  std::vector<int32_t> OrderIds() const {
    // Goes through the graph because coded_order holds graph vertices, not source ids. A source id
    // can occur more than once, as the bowtie test below relies on.
    std::vector<int32_t> ids;
    for (int32_t v : coding[0].coded_order) ids.push_back(coding[0].graph.vertices[v].vertex_id);
    return ids;
  }
};

// Two separate triangles: the first vertex of each has nothing to be predicted from.
tools::MeshFile TwoTriangles() {
  // Vertices 0 to 2 and 3 to 5 share nothing, so the mesh has two components; -1 ends each
  // polygon.
  tools::MeshFile file;
  for (int i = 0; i < 6; ++i)
    file.positions.insert(file.positions.end(), {float(i), float(i % 3), 0});
  file.polygons = {0, 1, 2, -1, 3, 4, 5, -1};
  return file;
}

TEST(AttributeCodingTest, TexCoordEntriesPredictedFirstThenAbsoluteInReverse) {
  Coded coded(TwoTriangles());
  const std::vector<int32_t> order = coded.OrderIds();
  ASSERT_EQ(order.size(), 6u);
  std::vector<float> tex;
  // Vertex v gets the pair (10v, 10v + 1), for example (30, 31) for vertex 3, so the first number
  // of an absolute entry tells which vertex it belongs to.
  for (int v = 0; v < 6; ++v) tex.insert(tex.end(), {float(10 * v), float(10 * v + 1)});
  std::vector<TexCoordEntry> entries;
  ASSERT_EQ(TexCoordResidualsAtVertices(coded.graph(), tex, &entries), kQcOk);
  ASSERT_EQ(entries.size(), 6u);
  // Coding order a0 a1 a2 b0 b1 b2: a0 and b0 are absolute and come last, b0 first.
  for (int i = 0; i < 4; ++i) EXPECT_EQ(entries[i].kind, kEntryPredicted) << i;
  // order[3] is b0 and order[0] is a0, the vertices that start the two components.
  EXPECT_EQ(entries[4].kind, kEntryAbsolute);
  EXPECT_EQ(entries[4].value[0], 10 * order[3]);
  EXPECT_EQ(entries[5].kind, kEntryAbsolute);
  EXPECT_EQ(entries[5].value[0], 10 * order[0]);
  std::vector<float> back;
  ASSERT_EQ(ReconstructTexCoordsAtVertices(coded.graph(), entries, 6, &back), kQcOk);
  for (size_t k = 0; k < order.size(); ++k) {
    EXPECT_EQ(back[2 * k], tex[2 * order[k]]);  // decoded vertex k is source vertex order[k]
    EXPECT_EQ(back[2 * k + 1], tex[2 * order[k] + 1]);
  }
  // Entries that run short or are left over are refused.
  entries.pop_back();
  // Five entries remain for six vertices. The one removed belonged to a0, which is coded first but
  // stored last because absolute entries are in reverse order.
  EXPECT_EQ(ReconstructTexCoordsAtVertices(coded.graph(), entries, 6, &back), kQcErr);
}

TEST(AttributeCodingTest, FirstVertexIsAbsoluteAndColourDpcmStartsAtZero) {
  Coded coded(TwoTriangles());
  // One array of whole numbers, three per vertex, serves as the positions here and as the colours
  // further down.
  std::vector<float> positions = {3, 4, 5, 6, 7, 8, 1, 1, 1, 2, 2, 2, 9, 9, 9, 5, 5, 5};
  std::vector<PositionEntry> entries;
  ASSERT_EQ(PositionResidualsAtVertices(coded.graph(), positions, &entries), kQcOk);
  const int32_t first = coded.OrderIds()[0];
  EXPECT_EQ(entries[0].kind, kEntryAbsolute);
  EXPECT_EQ(entries[0].value[0], positions[3 * first]);
  // The decoder has to know each entry's kind before it has any values, so the kinds derived from
  // the graph alone must agree with those the encoder produced.
  std::vector<PositionEntry> kinds;
  ASSERT_EQ(PositionKindsForDecoding(coded.graph(), &kinds), kQcOk);
  ASSERT_EQ(kinds.size(), entries.size());
  for (size_t i = 0; i < kinds.size(); ++i) EXPECT_EQ(kinds[i].kind, entries[i].kind);

  std::vector<std::array<int32_t, 3>> residuals;
  ASSERT_EQ(ColourResidualsAtVertices(coded.graph(), positions, &residuals), kQcOk);
  EXPECT_EQ(residuals[0][0], positions[3 * first]);  // against (0, 0, 0)
  // The second component's first vertex is coded against the first's, not against 0.
  const int32_t second = coded.OrderIds()[3];
  // Residuals are signed. If the components began at source vertices 0 and 3, this would be 2 - 3
  // = -1.
  EXPECT_EQ(residuals[3][0], positions[3 * second] - positions[3 * first]);
  std::vector<float> back;
  ASSERT_EQ(ReconstructColoursAtVertices(coded.graph(), residuals, 6, &back), kQcOk);
  // Entry k of the result belongs to the k-th coded vertex, so the source is looked up through the
  // order.
  for (size_t k = 0; k < 6; ++k) EXPECT_EQ(back[3 * k], positions[3 * coded.OrderIds()[k]]);
}

// A double cone: two apexes joined to every vertex of a ring, so that the apex coded
// last has all of its many neighbours coded before it.
tools::MeshFile DoubleCone(int ring) {
  // Vertices 0 and 1 are the apexes and the ring starts at 2. A ring of 80 gives 82 vertices and
  // 160 triangles.
  tools::MeshFile file;
  file.positions = {0, 0, 40, 0, 0, -40};
  for (int i = 0; i < ring; ++i) {
    // The second coordinate is i itself, so no two ring vertices coincide, while the other two
    // vary to keep the shape irregular.
    file.positions.insert(file.positions.end(), {float(30 + i % 7), float(i), float(i % 5)});
  }
  for (int i = 0; i < ring; ++i) {
    // The remainder closes the ring: with 80 vertices the last step joins 81 back to 2. The two
    // triangles run along the edge from a to b in opposite directions, which keeps their
    // orientation consistent.
    const int a = 2 + i, b = 2 + (i + 1) % ring;
    file.polygons.insert(file.polygons.end(), {0, a, b, -1, 1, b, a, -1});
  }
  return file;
}

// The plan of what each position prediction reads gives the predictor's positions, on
// vertices of few and of many neighbours, on every processor path.
TEST(AttributeCodingTest, PlannedPositionsFollowThePredictor) {
  std::vector<std::pair<std::string, tools::MeshFile>> files = {{"double cone", DoubleCone(80)}};
  for (const char* name : {"sphere", "holes", "fan", "bowtie", "torus-triangles"}) {
    tools::MeshFile file;
    ASSERT_TRUE(tools::MakeShape(name, &file));
    files.emplace_back(name, file);
  }
  for (const auto& [name, file] : files) {
    SCOPED_TRACE(name);
    Coded coded(file);
    std::vector<float> quantised;
    // Entries hold integers, so the input is scaled and rounded to whole numbers; the comparisons
    // below can then demand exact equality.
    for (float x : file.positions) quantised.push_back(std::round(100 * x));
    std::vector<PositionEntry> entries;
    ASSERT_EQ(PositionResidualsAtVertices(coded.graph(), quantised, &entries), kQcOk);
    std::vector<PositionEntry> kinds;
    PositionPlan plan;
    // The plan is made in the same call as the kinds and handed to the reconstruction further
    // down, so both describe the same graph.
    ASSERT_EQ(PositionKindsForDecoding(coded.graph(), &kinds, &plan), kQcOk);
    ASSERT_EQ(kinds.size(), entries.size());
    for (size_t i = 0; i < kinds.size(); ++i) ASSERT_EQ(kinds[i].kind, entries[i].kind) << i;
    const int32_t count = static_cast<int32_t>(file.vertex_count());
    std::vector<float> predicted;
    ASSERT_EQ(ReconstructPositions(coded.graph(), entries, count, &predicted), kQcOk);
    // Positions come back by source vertex, not in coding order, so they are compared without a
    // mapping.
    EXPECT_EQ(predicted, quantised);
    // The plan's processor paths: the portable one, and this processor's (SSE4.1 where
    // it has it).
    const platform::base::CpuFeatures portable;
    const platform::base::CpuFeatures* const paths[] = {&portable, nullptr};
    for (const platform::base::CpuFeatures* features : paths) {
      SCOPED_TRACE(features != nullptr ? "portable" : "this processor");
      std::vector<float> planned;
      ASSERT_EQ(ReconstructPositions(coded.graph(), entries, count, &planned, &plan, features),
                kQcOk);
      EXPECT_EQ(planned, quantised);
    }
  }
}

// The bowtie's coding order is longer than its vertex list because a source vertex appears in it
// more than once. Such a repeat brings no new position, so there is one entry per source vertex.
TEST(AttributeCodingTest, DuplicatesAddNoEntries) {
  tools::MeshFile bowtie;
  ASSERT_TRUE(tools::MakeShape("bowtie", &bowtie));
  Coded coded(bowtie);
  std::vector<PositionEntry> entries;
  ASSERT_EQ(PositionResidualsAtVertices(coded.graph(), bowtie.positions, &entries), kQcOk);
  EXPECT_EQ(entries.size(), static_cast<size_t>(bowtie.vertex_count()));
  EXPECT_LT(entries.size(), coded.coding[0].coded_order.size());
}

TEST(AttributeStreamTest, ColourStreamKeepsFaceSetsWithoutColoursEmpty) {
  // Record 1 stays at its defaults, with no residuals, to stand between two face sets that have
  // colours.
  std::vector<ColourRecord> records(3);
  records[0].residuals = {{1, -2, 3}, {0, 0, 0}};
  records[0].bits[0] = 8, records[0].bits[1] = 7, records[0].bits[2] = 7;
  records[2].residuals = {{5, 5, 5}};
  records[2].bits[0] = 6, records[2].bits[1] = 5, records[2].bits[2] = 5;
  std::unique_ptr<CMeshByteBuffer> stream;
  ASSERT_EQ(WriteColourStream(records, &stream), kQcOk);
  std::vector<ColourRecord> read;
  // The 4 for the middle face set does not clash with its stored 0, since a reader takes 0 as well
  // as the expected count.
  const std::vector<int64_t> expected = {2, 4, 1};
  ASSERT_EQ(ReadColourStream(Bytes(stream), expected, &read), kQcOk);
  ASSERT_EQ(read.size(), 3u);
  EXPECT_EQ(read[0].residuals, records[0].residuals);
  EXPECT_TRUE(read[1].residuals.empty());
  EXPECT_EQ(read[2].residuals, records[2].residuals);
  // This width comes after the empty face set, so it would be wrong if the reader looked for
  // widths there too.
  EXPECT_EQ(read[2].bits[1], 5);
}

TEST(AttributeStreamTest, StreamsRoundTrip) {
  std::vector<PositionRecord> positions(2);
  positions[0].bits = 14;
  // 16000 fits in 14 bits, whose largest value is 16383, and the 7 below is the largest for 3
  // bits. Predicted entries are signed and not bound by the width.
  positions[0].entries = {{kEntryAbsolute, {16000, 0, 3}}, {kEntryPredicted, {-5, 7, 0}}};
  positions[1].bits = 3;
  positions[1].entries = {{kEntryAbsolute, {7, 6, 5}}};
  const float min[3] = {-1.5f, 0.0f, 2.0f};
  std::unique_ptr<CMeshByteBuffer> stream;
  ASSERT_EQ(WritePositionStream(positions, min, 12.5f, &stream), kQcOk);
  // The copy supplies the entry counts and kinds that the position stream does not hold. Clearing
  // the values makes sure that the ones compared later came from the stream.
  std::vector<PositionRecord> read = positions;
  for (PositionRecord& r : read) {
    for (PositionEntry& e : r.entries) e.value = {0, 0, 0};
  }
  float read_min[3];
  float range = 0;
  ASSERT_EQ(ReadPositionStream(Bytes(stream), read, read_min, &range), kQcOk);
  EXPECT_EQ(range, 12.5f);
  EXPECT_EQ(read_min[0], -1.5f);
  EXPECT_EQ(read[0].bits, 14);
  EXPECT_EQ(read[0].entries[0].value, positions[0].entries[0].value);
  EXPECT_EQ(read[0].entries[1].value, positions[0].entries[1].value);
  EXPECT_EQ(read[1].entries[0].value, positions[1].entries[0].value);
  // An absolute value wider than its bits cannot be written.
  positions[1].entries[0].value[0] = 8;
  // Three bits end at 7, so 8 is the first value that does not fit.
  EXPECT_EQ(WritePositionStream(positions, min, 1.0f, &stream), kQcErrInvalidParameter);

  std::vector<TexCoordRecord> tex(1);
  // 4095 is the largest value of a 12-bit field, so the absolute entry sits at the edge of what
  // the writer accepts.
  tex[0] = {{{kEntryPredicted, {-1, 2}}, {kEntryAbsolute, {4095, 0}}}, 0.25f, -1.0f, 2.0f, 12};
  ASSERT_EQ(WriteTexCoordStream(tex, &stream), kQcOk);
  std::vector<TexCoordRecord> tex_read;
  ASSERT_EQ(ReadTexCoordStream(Bytes(stream), std::vector<int64_t>{2}, &tex_read), kQcOk);
  EXPECT_EQ(tex_read[0].entries[0].kind, kEntryPredicted);
  EXPECT_EQ(tex_read[0].entries[1].value, (std::array<int32_t, 2>{4095, 0}));
  EXPECT_EQ(tex_read[0].min_v, -1.0f);
  // Absolute entries must follow the predicted ones.
  std::swap(tex[0].entries[0], tex[0].entries[1]);
  // With the absolute entry in front, the writer counts no leading predicted entries and then
  // meets one at index 1.
  EXPECT_EQ(WriteTexCoordStream(tex, &stream), kQcErrInvalidParameter);

  std::vector<NormalRecord> normals(2);
  // 70000 would not fit in 9 bits, yet it passes: indices are written as coded values, and the 9
  // is stored beside them without limiting them.
  normals[1] = {{0, 3, 70000}, 9};
  ASSERT_EQ(WriteNormalStream(normals, &stream), kQcOk);
  std::vector<NormalRecord> normals_read;
  ASSERT_EQ(ReadNormalStream(Bytes(stream), std::vector<int64_t>{5, 3}, &normals_read), kQcOk);
  EXPECT_TRUE(normals_read[0].indices.empty());
  EXPECT_EQ(normals_read[1].indices, normals[1].indices);
  EXPECT_EQ(normals_read[1].bits, 9);
}

// Readers refuse what the topology does not allow, and streams of another kind.
TEST(AttributeStreamTest, ReadersRefuseStreamsThatDoNotFit) {
  std::vector<ColourRecord> colours(1);
  colours[0].residuals = {{1, 2, 3}, {4, 5, 6}};
  std::unique_ptr<CMeshByteBuffer> stream;
  ASSERT_EQ(WriteColourStream(colours, &stream), kQcOk);
  const std::vector<uint8_t> bytes = Bytes(stream);
  std::vector<ColourRecord> read;
  // The stream holds one face set of two colours, so the first call fails on the count of 3 and
  // the second on the number of face sets.
  EXPECT_EQ(ReadColourStream(bytes, std::vector<int64_t>{3}, &read), kQcErr);     // count
  EXPECT_EQ(ReadColourStream(bytes, std::vector<int64_t>{2, 2}, &read), kQcErr);  // face sets
  EXPECT_TRUE(read.empty());
  std::vector<NormalRecord> normals;
  EXPECT_EQ(ReadNormalStream(bytes, std::vector<int64_t>{2}, &normals), kQcErr);  // kind
  std::vector<uint8_t> cut = bytes;
  cut.resize(cut.size() - 3);
  // The header may still be whole after losing three bytes, but the data as a whole ends early and
  // must not yield a result.
  EXPECT_EQ(ReadColourStream(cut, std::vector<int64_t>{2}, &read), kQcErr);

  // Normal-table bits above the limit, position bits above 24.
  std::vector<NormalRecord> wide(1);
  wide[0] = {{1}, kMaxNormalTableBits};
  ASSERT_EQ(WriteNormalStream(wide, &stream), kQcOk);
  std::vector<uint8_t> patched = Bytes(stream);
  // The 5-bit field follows S (16 bits) and the count (32 bits): bits 48..52 of the payload.
  patched[8 + 6] |= 0xF8;
  // 0xF8 sets the upper five bits of the byte, which is where the field lies, so it reads as 31.
  // The 8 in the index skips the stream header.
  EXPECT_EQ(ReadNormalStream(patched, std::vector<int64_t>{1}, &normals), kQcErr);

  std::vector<PositionRecord> positions(1);
  // No entries are needed, as the width is stored for each face set whether or not it has any.
  positions[0].bits = 24;
  const float min[3] = {0, 0, 0};
  ASSERT_EQ(WritePositionStream(positions, min, 1.0f, &stream), kQcOk);
  patched = Bytes(stream);
  // The bits follow S and four floats: payload bits 144..148.
  patched[8 + 18] |= 0xF8;
  float read_min[3];
  float range = 0;
  // The 18 bytes before the field are 2 for the face-set count and 16 for the floats. The patched
  // width again reads as 31.
  EXPECT_EQ(ReadPositionStream(patched, positions, read_min, &range), kQcErr);
}

TEST(IndexStreamTest, FaceSetBoundToVerticesWritesFourEmptySections) {
  std::vector<CIndexStreamItem> items(1);
  std::unique_ptr<CMeshByteBuffer> stream;
  ASSERT_EQ(WriteIndexStream(items, MeshStreamKind::kTexCoordIndices, &stream), kQcOk);
  // Header, S = 1, four 32-bit zero counts.
  std::vector<uint8_t> expected = {'Q', 'C', 'B', 'i', 'n', 13, 6, 0, 0, 1};
  // Four counts of 4 bytes make the 16 zero bytes.
  expected.resize(expected.size() + 16, 0);
  EXPECT_EQ(Bytes(stream), expected);

  items[0].seams_a = {1, 0, 1};
  items[0].seams_b = {0, 0, 1};
  items[0].wedge_flags = {1, 1, 0, 1};
  items[0].shared_ids = {0, 1, 0};
  ASSERT_EQ(WriteIndexStream(items, MeshStreamKind::kColourIndices, &stream), kQcOk);
  std::vector<CIndexStreamItem> read;
  const IndexStreamLimits limits[] = {{3, 10}};
  ASSERT_EQ(ReadIndexStream(Bytes(stream), MeshStreamKind::kColourIndices, limits, &read), kQcOk);
  EXPECT_EQ(read[0].seams_a, items[0].seams_a);
  EXPECT_EQ(read[0].seams_b, items[0].seams_b);
  EXPECT_EQ(read[0].wedge_flags, items[0].wedge_flags);
  EXPECT_EQ(read[0].shared_ids, items[0].shared_ids);
  // The first limit alone drops from 3 to 2, so the stream just accepted must now be refused.
  const IndexStreamLimits tight[] = {{2, 10}};
  EXPECT_EQ(ReadIndexStream(Bytes(stream), MeshStreamKind::kColourIndices, tight, &read), kQcErr);
  EXPECT_EQ(ReadIndexStream(Bytes(stream), MeshStreamKind::kNormalIndices, limits, &read), kQcErr);
}

}  // namespace
}  // namespace plenar::qc
