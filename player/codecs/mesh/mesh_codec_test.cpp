/*
 * Runs meshes through compression and decompression and compares the outcome within the tolerances
 * that the coding parameters allow. Decorate adds attributes to a plain shape and yields a pair,
 * the mesh expected back and the face set to code, which must describe the same surface. The
 * decoded face set is converted to a MeshFile and compared through the remap, since the decoder
 * produces vertices and polygons in its own order. Further tests cover several face sets at once,
 * a hand-assembled normal stream, refused input, stage reports and damaged streams.
 */
#include "player/codecs/mesh/mesh_codec.h"

#include <cmath>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "player/codecs/mesh/mesh_codec_result.h"
#include "player/codecs/mesh/normal_table.h"
#include "player/codecs/mesh/property_coding.h"
#include "player/codecs/mesh/topology_encoder.h"
#include "tools/mesh_io/mesh_compare.h"
#include "tools/mesh_io/mesh_file.h"
#include "tools/mesh_io/mesh_shapes.h"

namespace plenar::qc {
namespace {

// How a test binds the attributes it adds to a shape.
enum class Binding {
  kVertices,       // colours, texture coordinates and normals per vertex
  kCornersSeams,   // per polygon corner, each polygon its own values: seams everywhere
  kCornersShared,  // per corner through index lists equal to the vertex indices
};

// Per-vertex colours and texture coordinates from the positions, and the face normals.
struct Attributes {
  std::vector<float> colours, tex_coords, normals;
};

Attributes VertexAttributes(const tools::MeshFile& mesh) {
  Attributes a;
  for (size_t v = 0; v < mesh.positions.size(); v += 3) {
    const float x = mesh.positions[v], y = mesh.positions[v + 1], z = mesh.positions[v + 2];
    a.colours.insert(a.colours.end(), {0.5f + 0.4f * std::sin(x), 0.5f + 0.4f * std::cos(y),
                                       0.5f + 0.4f * std::sin(z + 1.0f)});
    a.tex_coords.insert(a.tex_coords.end(), {0.3f * x + 0.1f * z, 0.3f * y - 0.2f * z});
    // The added 1e-3 prevents a division by zero for a vertex at the origin, and the 0.01 on z
    // gives that vertex the normal (0, 0, 0.01) instead of a zero vector. The normals are
    // therefore not exactly of unit length.
    const float length = std::sqrt(x * x + y * y + z * z) + 1e-3f;
    a.normals.insert(a.normals.end(), {x / length, y / length, z / length + 0.01f});
  }
  return a;
}

// The mesh the codec should give back, and the face set it codes.
struct Input {
  tools::MeshFile expected;
  CMeshCodecFaceSet face_set;
};

// Fills expected first and derives face_set from it with ToFaceSet, so that the two agree. The
// per-vertex binding still has to strip index lists after that conversion, which is why it returns
// early and skips the one at the end.
Input Decorate(const tools::MeshFile& mesh, Binding binding) {
  Input in;
  in.expected = mesh;
  const Attributes a = VertexAttributes(mesh);
  switch (binding) {
    case Binding::kVertices:
      in.expected.colours = a.colours;
      in.expected.tex_coords = a.tex_coords;
      in.expected.tex_coord_indices = mesh.polygons;
      in.expected.normals = a.normals;
      in.expected.normal_indices = mesh.polygons;
      in.face_set = tools::ToFaceSet(in.expected);
      // Without index lists these attributes are bound per vertex. expected keeps its lists, equal
      // to the polygons, which name the same values corner by corner.
      in.face_set.tex_coord_indices.clear();
      in.face_set.normal_indices.clear();
      return in;
    case Binding::kCornersSeams: {
      // Counts the negative entries passed so far, which is the number of the current polygon. The
      // last polygon needs its terminator too: the loop below makes one normal per terminator, so
      // an unterminated polygon would refer to a normal that does not exist.
      int32_t polygon = 0;
      for (int32_t v : mesh.polygons) {
        if (v < 0) {
          ++polygon;
          in.expected.tex_coord_indices.push_back(-1);
          in.expected.normal_indices.push_back(-1);
          continue;
        }
        // The size before the insertion is the index of the pair about to be added, so each corner
        // gets a pair of its own. Polygons 0, 1 and 2 shift the first coordinate by 0, 0.25 and
        // 0.5, and polygon 3 starts again at 0.
        in.expected.tex_coord_indices.push_back(
            static_cast<int32_t>(in.expected.tex_coords.size() / 2));
        in.expected.tex_coords.insert(
            in.expected.tex_coords.end(),
            {a.tex_coords[2 * v] + 0.25f * static_cast<float>(polygon % 3),
             a.tex_coords[2 * v + 1]});
        // One normal per polygon, shared by its corners.
        in.expected.normal_indices.push_back(polygon);
      }
      for (int32_t p = 0; p < polygon; ++p) {
        const float t = static_cast<float>(p);
        in.expected.normals.insert(in.expected.normals.end(),
                                   {std::cos(t), std::sin(t), 0.5f * std::cos(3.0f * t)});
      }
      break;
    }
    case Binding::kCornersShared:
      in.expected.tex_coords = a.tex_coords;
      in.expected.tex_coord_indices = mesh.polygons;
      in.expected.normals = a.normals;
      in.expected.normal_indices = mesh.polygons;
      break;
  }
  in.face_set = tools::ToFaceSet(in.expected);
  return in;
}

// Compresses, decompresses and compares within the quantisation bounds.
std::string RoundTrip(const Input& in, const MeshCodecParameters& parameters,
                      tools::MeshErrors* errors = nullptr) {
  // The result is empty for a match and otherwise tells what failed, so a test that expects ""
  // prints the reason.
  const CMeshCodecFaceSet* face_sets[] = {&in.face_set};
  MeshStreams streams;
  std::vector<TopologyRemap> remaps;
  const int encoded = CompressMesh(face_sets, {&parameters, 1}, &streams, &remaps);
  if (encoded != kQcOk) return std::string("compress: ") + MeshCodecResultName(encoded);
  std::vector<std::shared_ptr<CMeshCodecFaceSet>> decoded;
  const int result = DecompressMesh(ViewsOf(streams), &decoded, nullptr, {});
  if (result != kQcOk) return std::string("decompress: ") + MeshCodecResultName(result);
  if (decoded.size() != 1) return "face sets: " + std::to_string(decoded.size());
  tools::MeshFile out;
  std::string error;
  if (!tools::FromFaceSet(*decoded[0], &out, &error)) return error;
  return tools::CompareDecodedMesh(in.expected, out, remaps[0],
                                   tools::QuantisationTolerances(in.expected, parameters), errors);
}

TEST(MeshCodecTest, ShapesRoundTripWithinQuantisation) {
  for (const std::string& name : tools::ShapeNames()) {
    tools::MeshFile mesh;
    ASSERT_TRUE(tools::MakeShape(name, &mesh));
    for (Binding binding : {Binding::kVertices, Binding::kCornersSeams, Binding::kCornersShared}) {
      SCOPED_TRACE(name + " binding " + std::to_string(static_cast<int>(binding)));
      EXPECT_EQ(RoundTrip(Decorate(mesh, binding), DefaultMeshCodecParameters()), "");
    }
  }
}

}  // namespace
}  // namespace plenar::qc

namespace plenar::qc {
namespace {

// The pointers refer to the elements of face_sets, so that vector must outlive them and must not
// grow while they are in use.
std::vector<const CMeshCodecFaceSet*> Pointers(const std::vector<CMeshCodecFaceSet>& face_sets) {
  std::vector<const CMeshCodecFaceSet*> pointers;
  for (const CMeshCodecFaceSet& f : face_sets) pointers.push_back(&f);
  return pointers;
}

tools::MeshFile ShapeFile(const char* name) {
  tools::MeshFile mesh;
  EXPECT_TRUE(tools::MakeShape(name, &mesh));
  return mesh;
}

// Three face sets with different properties: colours per vertex; texture coordinates
// and normals per corner with seams; colours per corner and normals per vertex.
struct ThreeFaceSets {
  std::vector<Input> inputs;
  std::vector<CMeshCodecFaceSet> face_sets;

  // Properties are removed from face_set and expected alike; one left in expected alone would be
  // compared with something never coded.
  ThreeFaceSets() {
    Input a = Decorate(ShapeFile("cube"), Binding::kVertices);
    a.face_set.tex_coords.reset();
    a.face_set.normals.reset();
    a.expected.tex_coords.clear();
    a.expected.tex_coord_indices.clear();
    a.expected.normals.clear();
    a.expected.normal_indices.clear();
    Input b = Decorate(ShapeFile("holes"), Binding::kCornersSeams);
    Input c = Decorate(ShapeFile("sphere"), Binding::kVertices);
    c.face_set.tex_coords.reset();
    c.expected.tex_coords.clear();
    c.expected.tex_coord_indices.clear();
    // Colour indices equal to the coordinate indices give every corner the colour of its vertex.
    // expected therefore remains right, but the codec now has to carry a colour index stream.
    c.face_set.colour_indices = c.face_set.coordinate_indices;
    inputs = {a, b, c};
    for (const Input& in : inputs) face_sets.push_back(in.face_set);
  }
};

// Position tolerances follow the range of all face sets together; texture coordinates
// are quantised per face set.
tools::MeshTolerances TolerancesOf(const std::vector<Input>& inputs, size_t s,
                                   const MeshCodecParameters& parameters) {
  tools::MeshFile all;
  for (const Input& in : inputs) {
    tools::MeshFile positions_only;
    positions_only.positions = in.expected.positions;
    positions_only.polygons = in.expected.polygons;
    tools::AppendMesh(&all, positions_only);
  }
  // Starts with the set's own tolerances and replaces the position one: a small set coded beside a
  // large one shares its coarser steps and could miss its own narrower bound.
  tools::MeshTolerances t = tools::QuantisationTolerances(inputs[s].expected, parameters);
  t.position = tools::QuantisationTolerances(all, parameters).position;
  return t;
}

TEST(MeshCodecTest, SeveralFaceSetsWithDifferentProperties) {
  const ThreeFaceSets three;
  MeshCodecParameters parameters = DefaultMeshCodecParameters();
  parameters[kParameterPositionBits] = 12;
  parameters[kParameterColourSelector] = 5;
  MeshStreams streams;
  std::vector<TopologyRemap> remaps;
  ASSERT_EQ(CompressMesh(Pointers(three.face_sets), {&parameters, 1}, &streams, &remaps), kQcOk);
  // Each index stream exists because a set needs it: the third for colours, the second for texture
  // coordinates and normals.
  EXPECT_FALSE(streams[MeshStreamKind::kColourIndices].empty());
  EXPECT_FALSE(streams[MeshStreamKind::kTexCoordIndices].empty());
  EXPECT_FALSE(streams[MeshStreamKind::kNormalIndices].empty());
  std::vector<std::shared_ptr<CMeshCodecFaceSet>> decoded;
  ASSERT_EQ(DecompressMesh(ViewsOf(streams), &decoded, nullptr, {}), kQcOk);
  ASSERT_EQ(decoded.size(), 3u);
  EXPECT_EQ(decoded[0]->tex_coords, nullptr);
  EXPECT_EQ(decoded[1]->colours, nullptr);
  EXPECT_TRUE(decoded[2]->normal_indices.empty());  // normals bound per vertex
  EXPECT_FALSE(decoded[2]->colour_indices.empty());
  for (size_t s = 0; s < 3; ++s) {
    SCOPED_TRACE(s);
    tools::MeshFile out;
    std::string error;
    ASSERT_TRUE(tools::FromFaceSet(*decoded[s], &out, &error)) << error;
    if (!decoded[s]->colour_indices.empty()) {
      // Per-corner colours, here equal per vertex: compare them through the corners.
      out.colours.assign(out.positions.size(), 0.0f);
      // Folding corner colours into vertex colours works because all corners of a vertex agree;
      // otherwise the last corner visited would win. A corner at vertex 5 with colour index 2
      // copies floats 6 to 8 to places 15 to 17.
      for (size_t p = 0; p < out.polygons.size(); ++p) {
        const int32_t v = out.polygons[p];
        if (v < 0) continue;
        const int32_t c = decoded[s]->colour_indices[p];
        std::copy_n(&decoded[s]->colours->values[3 * c], 3, &out.colours[3 * v]);
      }
    }
    EXPECT_EQ(tools::CompareDecodedMesh(three.inputs[s].expected, out, remaps[s],
                                        TolerancesOf(three.inputs, s, parameters)),
              "");
  }
}

// Face sets whose normals use different table bits are decoded each with its own table.
// The encoder gives all face sets one table, so the stream is made here from the same
// coding steps.
TEST(MeshCodecTest, NormalsOfFaceSetsWithDifferentTableBits) {
  std::vector<Input> inputs = {Decorate(ShapeFile("sphere"), Binding::kVertices),
                               Decorate(ShapeFile("torus"), Binding::kVertices)};
  std::vector<CMeshCodecFaceSet> face_sets;
  for (const Input& in : inputs) face_sets.push_back(in.face_set);
  MeshStreams streams;
  std::vector<TopologyRemap> remaps;
  ASSERT_EQ(CompressMesh(Pointers(face_sets), {}, &streams, &remaps), kQcOk);

  std::vector<FaceSetMesh> meshes(2);
  std::vector<FaceSetTopology> topologies;
  for (size_t s = 0; s < 2; ++s) {
    ASSERT_EQ(ConvertFaceSetToMesh(face_sets[s], &meshes[s]), kQcOk);
    topologies.push_back(meshes[s].topology(10));
  }
  std::vector<TopologyCodingResult> coding;
  std::unique_ptr<CMeshByteBuffer> stream;
  // The steps depend on one another: the topology coding gives the graphs, the graphs are needed
  // for the quantised positions, and both feed the normal indices. Each coder is handed the same
  // stream pointer, and the bytes used are those present after WriteNormalStream.
  ASSERT_EQ(EncodeTopology(topologies, &coding, &stream), kQcOk);
  FaceSetGraphs graphs;
  ASSERT_EQ(graphs.Build(coding), kQcOk);
  std::vector<std::vector<float>> quantised;
  // The 10 position bits must equal the default used by CompressMesh above. The normals are
  // predicted from quantised positions, so other bits would give references that the decoder does
  // not rebuild from the positions stream it is given.
  ASSERT_EQ(EncodePositions(meshes, 10, graphs, &quantised, &stream, nullptr), kQcOk);
  const int bits[2] = {3, 9};
  std::vector<NormalRecord> records(2);
  for (size_t s = 0; s < 2; ++s) {
    CNormalTable table;
    ASSERT_EQ(BuildNormalTable(&table, bits[s]), kQcOk);
    ASSERT_EQ(NormalIndicesAtVertices(graphs.graph(s), meshes[s].normals.values, quantised[s],
                                      table, &records[s].indices),
              kQcOk);
    records[s].bits = bits[s];
  }
  ASSERT_EQ(WriteNormalStream(records, &stream), kQcOk);
  streams[MeshStreamKind::kNormals].assign(stream->bytes().begin(), stream->bytes().end());

  std::vector<std::shared_ptr<CMeshCodecFaceSet>> decoded;
  ASSERT_EQ(DecompressMesh(ViewsOf(streams), &decoded, nullptr, {}), kQcOk);
  for (size_t s = 0; s < 2; ++s) {
    SCOPED_TRACE(s);
    tools::MeshFile out;
    std::string error;
    ASSERT_TRUE(tools::FromFaceSet(*decoded[s], &out, &error)) << error;
    MeshCodecParameters parameters = DefaultMeshCodecParameters();
    parameters[kParameterNormalBits] = bits[s];
    tools::MeshErrors errors;
    EXPECT_EQ(tools::CompareDecodedMesh(inputs[s].expected, out, remaps[s],
                                        TolerancesOf(inputs, s, parameters), &errors),
              "");
    // The coarse table's errors are beyond what the fine one allows.
    if (s == 0) {
      // 512 is 2 to the power 9, the fine table's bits, which makes the limit about 0.016. The
      // 3-bit set has to exceed it, which shows that the coarse table was really in use.
      EXPECT_GT(errors.normal_angle, 8.2 / 512);
    }
  }
}

// A mesh whose points all coincide: zero range, and every normal predicted from
// degenerate triangles as (0, 0, 0.1).
TEST(MeshCodecTest, DegenerateMeshRoundTrips) {
  tools::MeshFile mesh = ShapeFile("torus");
  for (float& p : mesh.positions) p = 2.5f;
  // Attributes are added after the collapse, so the texture coordinates coincide as well: each
  // pair is about (1.0, 0.25), from 0.3 x 2.5 + 0.1 x 2.5 and 0.3 x 2.5 - 0.2 x 2.5.
  Input in = Decorate(mesh, Binding::kVertices);
  tools::MeshErrors errors;
  EXPECT_EQ(RoundTrip(in, DefaultMeshCodecParameters(), &errors), "");
  // A zero range leaves nothing to round, so the values must come back exactly and no tolerance
  // applies.
  EXPECT_EQ(errors.position, 0.0);
  EXPECT_EQ(errors.tex_coord, 0.0);
}

TEST(MeshCodecTest, CompressRefusesWhatItCannotCarry) {
  const CMeshCodecFaceSet cube = tools::ToFaceSet(ShapeFile("cube"));
  MeshStreams streams;
  EXPECT_EQ(CompressMesh({}, {}, &streams), kQcEmptyList);
  struct Case {
    int column;
    int value;
  };
  // Position bits are tried on both sides of 0..24 and texture bits just above 15. The cube
  // carries texture coordinates and normals, so each setting applies to a property that is
  // present.
  for (const Case& c : {Case{kParameterPositionBits, 25}, Case{kParameterPositionBits, -1},
                        Case{kParameterTexCoordBits, 16}, Case{kParameterNormalBits, 13}}) {
    CMeshCodecFaceSet rich =
        tools::ToFaceSet(Decorate(ShapeFile("cube"), Binding::kCornersShared).expected);
    MeshCodecParameters parameters = DefaultMeshCodecParameters();
    parameters[c.column] = c.value;
    const CMeshCodecFaceSet* face_sets[] = {&rich};
    EXPECT_EQ(CompressMesh(face_sets, {&parameters, 1}, &streams), kQcErrInvalidParameter)
        << c.column << " = " << c.value;
  }
  // A copied face set shares its arrays with cube through the pointers. New coordinate and colour
  // objects are assigned because writing into the existing ones would change cube too.
  CMeshCodecFaceSet two_points = cube;
  two_points.coordinates = std::make_shared<CMeshCodecCoordinates>();
  two_points.coordinates->values = {0, 0, 0, 1, 1, 1};
  CMeshCodecFaceSet few_colours = cube;
  few_colours.colours = std::make_shared<CMeshCodecColors>();
  few_colours.colours->values = {1, 0, 0};
  for (const CMeshCodecFaceSet* bad : {&two_points, &few_colours}) {
    // The bad set stands behind a valid one: a single malformed face set has to fail the whole
    // call.
    const CMeshCodecFaceSet* face_sets[] = {&cube, bad};
    EXPECT_EQ(CompressMesh(face_sets, {}, &streams), kQcErrInvalidGeometry);
  }
  // Colours that are not coded per vertex are left out.
  few_colours.colours_per_vertex = 0;
  const CMeshCodecFaceSet* face_sets[] = {&few_colours};
  ASSERT_EQ(CompressMesh(face_sets, {}, &streams), kQcOk);
  EXPECT_TRUE(streams[MeshStreamKind::kColours].empty());
}

TEST(MeshCodecTest, StagesAreReportedPerCall) {
  class Counter : public CCodecProgress {
   public:
    int Notify() override {
      ++notified;
      return 0;
    }
    int notified = 0;
  };
  const Input in = Decorate(ShapeFile("cube"), Binding::kCornersShared);
  const CMeshCodecFaceSet* face_sets[] = {&in.face_set};
  Counter counter;
  // One stages object serves both calls and the counter keeps adding up, hence the saved count
  // that decompression has to exceed.
  MeshCodecStages stages(&counter);
  MeshStreams streams;
  ASSERT_EQ(CompressMesh(face_sets, {}, &streams, nullptr, &stages), kQcOk);
  EXPECT_STREQ(stages.current(), "texture");
  const int compress_stages = counter.notified;
  EXPECT_GT(compress_stages, 8);
  std::vector<std::shared_ptr<CMeshCodecFaceSet>> decoded;
  ASSERT_EQ(DecompressMesh(ViewsOf(streams), &decoded, &stages, {}), kQcOk);
  EXPECT_STREQ(stages.current(), "Mesh to IFS");
  EXPECT_GT(counter.notified, compress_stages);
}

// Damaged streams: every byte flip and cut of every stream of a mesh with all
// properties either decodes to face sets whose indices stay inside their arrays or fails
// with a result code.
TEST(MeshCodecTest, DamagedStreamsFailCleanly) {
  const ThreeFaceSets three;
  MeshStreams streams;
  ASSERT_EQ(CompressMesh(Pointers(three.face_sets), {}, &streams), kQcOk);
  auto check = [](const MeshStreams& damaged) {
    std::vector<std::shared_ptr<CMeshCodecFaceSet>> decoded;
    const int result = DecompressMesh(ViewsOf(damaged), &decoded, nullptr, {});
    if (result != kQcOk) {
      // Out of memory is not accepted here: a damaged count has to be refused as corrupt before it
      // makes an allocation fail.
      EXPECT_TRUE(result == kQcErr || result == kQcEmptyBitstream) << result;
      EXPECT_TRUE(decoded.empty());
      return;
    }
    // Damage may still decode, for instance in the options stream, which is ignored when
    // unreadable. The shape may then differ, but its indices must fit its arrays.
    for (const auto& f : decoded) {
      tools::MeshFile out;
      std::string error;
      EXPECT_TRUE(tools::FromFaceSet(*f, &out, &error)) << error;
      for (int32_t v : out.polygons) EXPECT_LT(v, out.vertex_count());
    }
  };
  for (size_t k = 0; k < streams.streams.size(); ++k) {
    const std::vector<uint8_t>& original = streams.streams[k];
    // Long streams are sampled to bound the run time: up to 96 bytes every position is tried,
    // while 970 bytes give a step of 11 and 89 positions.
    for (size_t at = 0; at < original.size(); at += 1 + original.size() / 97) {
      MeshStreams damaged = streams;
      damaged.streams[k][at] ^= static_cast<uint8_t>(0x5A + at);
      check(damaged);
      damaged = streams;
      // Keeps the bytes before the cut. A cut at 0 empties the stream, which counts as absent; for
      // positions or topology that is the kQcEmptyBitstream accepted by check.
      damaged.streams[k].resize(at);
      check(damaged);
    }
  }
}

}  // namespace
}  // namespace plenar::qc
