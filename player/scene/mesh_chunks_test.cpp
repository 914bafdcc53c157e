// The stored forms of meshes: round trips of the written form, the edge cases of each
// generation's reader, and hostile counts.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "platform/base/byte_order.h"
#include "player/format/class_registry.h"
#include "player/format/decode_budget.h"
#include "player/scene/mesh.h"
#include "player/scene/mesh_codec_bridge.h"
#include "player/scene/mesh_test_util.h"
#include "player/scene/ray_tree.h"
#include "player/scene/scene_classes.h"
#include "player/scene/scene_test_util.h"
#include "testing/common/object_file_builder.h"

namespace plenar {

using platform::base::StoreLEFloat;
namespace {

using tools::Bytes;
using tools::Cat;
using tools::Chunk;
using tools::Le32;

// The array reference of length 5 accepts only literals of four characters plus their terminating
// zero, so a tag of the wrong length fails to compile.
constexpr uint32_t T(const char (&text)[5]) { return MakeTag(text); }

// Bytes are little-endian whatever the host's order, so expected chunks can be spelled out as
// plain numbers.
Bytes F32(std::initializer_list<float> values) {
  Bytes out;
  for (float v : values) {
    uint8_t b[4];
    StoreLEFloat(b, v);
    out.insert(out.end(), b, b + 4);
  }
  return out;
}

// The cast keeps the two's complement bits, so -1 becomes FF FF FF FF.
Bytes I32(std::initializer_list<int32_t> values) {
  Bytes out;
  for (int32_t v : values) tools::Append(out, Le32(static_cast<uint32_t>(v)));
  return out;
}

// A data chunk stored with method 0.
Bytes Data(uint32_t tag, const Bytes& payload) { return Chunk(tag, Cat({{0}, payload})); }

// Each test gets its own root, so materials and meshes made by one test cannot be seen by the
// next.
class MeshChunksTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // SetUp runs before each test, but the static makes the registration happen once per process.
    // Its result is kept, so a failed registration stops every test of the fixture and not just
    // the first.
    static const bool registered = RegisterSceneClasses(CClassRegistry::Instance());
    ASSERT_TRUE(registered);
  }

  // Reads a "MESH" body into a new mesh under the root.
  CMesh* Read(const Bytes& body, uint32_t version, bool* result = nullptr) {
    // The mesh is put under the root before it is read, because reading depends on having a
    // content root above it (see ReadsOnlyUnderAContentRoot). Materials therefore have to be
    // created on the root before this call for the faces to find them.
    auto* mesh = new CMesh();
    root.AddChild(mesh);
    const bool ok =
        testing::ReadBytes(body, version, [&](CChunkStream& in) { return mesh->Read(in); });
    if (result) *result = ok;
    return mesh;
  }

  testing::FakeSceneRoot root;
};

// Flattens each face into a plain vector so that whole meshes compare with one EXPECT_EQ: three
// corners, three texture indices if the mesh has them, the edge flags, then the material number. A
// face is thus 5 or 8 numbers long, such as {0, 1, 2, 0b101, 5}. Materials go in by number, not by
// pointer, so expected values can be written as literals.
std::vector<std::vector<int32_t>> Blocks(const CMesh& mesh) {
  std::vector<std::vector<int32_t>> blocks;
  for (int32_t f = 0; f < mesh.GetFaceCount(); ++f) {
    const int32_t* b = mesh.GetFaces()[f].indices;
    std::vector<int32_t> block = {b[0], b[1], b[2]};
    if (mesh.HasTexCoordIndices())
      block.insert(block.end(), b + kFaceTexIndex, b + kFaceTexIndex + 3);
    block.push_back(mesh.GetFaces()[f].edge_flags);
    block.push_back(mesh.GetFaces()[f].material->GetMaterialNumber());
    blocks.push_back(block);
  }
  return blocks;
}

TEST_F(MeshChunksTest, RawMeshesRoundTripExactly) {
  CMaterial* red = root.NewMaterial(0, "red");
  CMaterial* blue = root.NewMaterial(1, "blue");
  auto* mesh = new CMesh();
  root.AddChild(mesh);
  mesh->SetName("thing");
  CMatrix4x4 place;
  place.SetIdentity();
  place.SetTranslation(1.5f, -2, 3);
  mesh->SetTransform(place);
  mesh->SetStoredWord(77);
  // Five positions but four texture coordinates: the two index lists of a polygon are independent,
  // and the triangle below pairs corner 4 with texture coordinate 3. The tiny 1e-7f would not
  // survive quantisation, so it shows that the raw form keeps every bit.
  mesh->SetVertices({{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0.25f}, {0.5f, 0.5f, 1e-7f}});
  mesh->SetTexCoords({{0, 0}, {1, 0}, {1, 1}, {0, 1}});
  CPolygonList polygons;
  // One edge bit per corner, hence four bits for the quad and three for the triangle. The patterns
  // are uneven so that a shifted or reversed order would show in Blocks.
  polygons.Add(std::vector<int32_t>{0, 1, 2, 3}, std::vector<int32_t>{0, 1, 2, 3}, 0b1010, red);
  polygons.Add(std::vector<int32_t>{1, 4, 2}, std::vector<int32_t>{1, 3, 2}, 0b011, blue);
  mesh->BuildFaces(polygons);
  mesh->ComputeBoundingBox();
  // Compressed writing has to be turned off explicitly;
  // CompressedMeshesReadBackWithinTheQuantisation leaves the setting alone and gets a compressed
  // chunk. The byte comparisons below hold only for the raw form.
  mesh->SetWriteCompressed(false);
  {
    const Bytes body = testing::WriteBytes(
        kVersion0951, [&](CChunkStream& out) { EXPECT_TRUE(mesh->Write(out)); });
    EXPECT_EQ(std::search(body.begin(), body.end(), std::begin("MCPS"), std::end("MCPS") - 1),
              body.end());
    bool ok = false;
    CMesh* copy = Read(body, kVersion0951, &ok);
    ASSERT_TRUE(ok);
    EXPECT_FALSE(copy->IsLoading());
    EXPECT_STREQ(copy->GetName(), "thing");
    EXPECT_EQ(copy->GetStoredWord(), 77);
    // Compared as memory, not with a tolerance, so even a changed sign of zero would fail.
    EXPECT_EQ(std::memcmp(copy->GetTransform().m, place.m, sizeof place.m), 0);
    ASSERT_EQ(copy->GetVertexCount(), mesh->GetVertexCount());
    EXPECT_EQ(std::memcmp(copy->GetVertices(), mesh->GetVertices(), 5 * sizeof(CVector3)), 0);
    ASSERT_EQ(copy->GetTexCoordCount(), 4);
    EXPECT_EQ(std::memcmp(copy->GetTexCoords(), mesh->GetTexCoords(), 4 * sizeof(CTexCoord)), 0);
    EXPECT_EQ(Blocks(*copy), Blocks(*mesh));
    // Pointer equality: the copy's first face, which comes from the quad, refers to the root's own
    // material object and not to a duplicate with the same number.
    EXPECT_EQ(copy->GetFaces()[0].material, red);
    const CBoundingBox* box = copy->GetBoundingBox();
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->z_max, 0.25f);
    // Written again, the same bytes.
    copy->SetWriteCompressed(false);
    // Comparing the whole rewritten body also covers stored fields that have no expectation of
    // their own above.
    EXPECT_EQ(testing::WriteBytes(kVersion0951, [&](CChunkStream& out) { copy->Write(out); }),
              body);
  }
}

// The ray tree is made while the mesh is read, charged to the load: a cast after the load
// finds it ready, and a load whose budget cannot hold it is refused.
TEST_F(MeshChunksTest, ReadMakesTheRayTreeWithinTheLoadsBudget) {
  CMaterial* material = root.NewMaterial(0, "ground");
  auto* mesh = new CMesh();
  root.AddChild(mesh);
  // Large enough that the tree dwarfs what a thread counts before adding it to the budget.
  constexpr int kSide = 120;
  // 121 x 121 points make 14641 vertices, and the 120 x 120 quads over them split into 28800
  // triangles.
  std::vector<CVector3> vertices;
  for (int y = 0; y <= kSide; ++y) {
    for (int x = 0; x <= kSide; ++x)
      vertices.push_back({static_cast<float>(x), static_cast<float>(y), 0.01f * float(x * y % 7)});
  }
  mesh->SetVertices(std::move(vertices));
  CPolygonList polygons;
  for (int y = 0; y < kSide; ++y) {
    for (int x = 0; x < kSide; ++x) {
      // Row-major index of the cell's first corner, with rows of kSide + 1 points. The cell at x =
      // 0, y = 0 has corners 0, 1, 122, 121, which runs round the quad without crossing.
      const int32_t at = y * (kSide + 1) + x;
      polygons.Add(std::vector<int32_t>{at, at + 1, at + kSide + 2, at + kSide + 1}, {}, 0b1111,
                   material);
    }
  }
  mesh->BuildFaces(polygons);
  mesh->ComputeBoundingBox();
  mesh->SetWriteCompressed(false);
  const Bytes body =
      testing::WriteBytes(kVersion0951, [&](CChunkStream& out) { EXPECT_TRUE(mesh->Write(out)); });

  // Read with the budget in force, as a load reads.
  const auto read_under = [&](platform::base::DecodeBudget* budget, bool* ok) {
    // A named object, so the budget stays in force until the lambda returns, after Read. An
    // unnamed temporary would end before the read began.
    CBudgetInForce in_force(budget);
    return Read(body, kVersion0951, ok);
  };
  uint64_t held_after_read = 0;
  size_t tree_bytes = 0;
  {
    platform::base::DecodeBudget budget;
    bool ok = false;
    CMesh* copy = read_under(&budget, &ok);
    ASSERT_TRUE(ok);
    EXPECT_FALSE(copy->IsLoading());
    // Has to be checked before the first GetRayTree call: only then does a count of 1 prove that
    // the read itself built the tree.
    EXPECT_EQ(copy->GetRayTreeWork().builds, 1u);
    const CMeshRayTree* tree = copy->GetRayTree();
    ASSERT_NE(tree, nullptr);
    // Asked for at the first cast, it is not made again.
    EXPECT_EQ(copy->GetRayTreeWork().builds, 1u);
    EXPECT_EQ(copy->GetRayTreeWork().refits, 0u);
    tree_bytes = tree->GetHeldBytes();
    // Taken while the budget is still alive, for use after this block. The second budget is sized
    // from these two numbers: if 10 units were held and the tree took 4 of them, the allowance
    // left would be 10 - 4 / 2 = 8, enough for everything but the whole tree.
    held_after_read = budget.held();
    EXPECT_GT(tree_bytes, size_t{512} << 10);
    // The tree's bytes must be part of what the load is charged for; otherwise the tighter budget
    // below could not refuse it.
    EXPECT_GE(held_after_read, tree_bytes);
  }
  // An allowance that holds all the read holds but half the tree: refused, the mesh left
  // loading, which casts pass over.
  platform::base::DecodeBudget tight(
      nullptr, 0, platform::base::DecodeBudget::kBaseBytes - (held_after_read - tree_bytes / 2));
  // Starts as the opposite of the expected result, so the check passes only if the read really
  // reported failure.
  bool ok = true;
  CMesh* refused = read_under(&tight, &ok);
  EXPECT_FALSE(ok);
  EXPECT_TRUE(refused->IsLoading());
}

TEST_F(MeshChunksTest, CurrentFormEdgeCases) {
  root.NewMaterial(0);
  // An empty name given by its length, an identity matrix of 16 floats, and a closing word.
  const Bytes node = Chunk(
      T("NODE"), Cat({Le32(0), F32({1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}), Le32(0)}));
  // Two triangles over four vertices. After the polygon count come one corner count per polygon
  // and then all indices. Positions are stored by axis, all x, then all y, then all z, so the
  // vertices are (0,0,0), (1,0,0), (0,1,0) and (1,1,0). The last word is a texture coordinate
  // count of zero.
  const Bytes raw = Data(T("MRAW"), Cat({{0},
                                         Le32(2),
                                         {3, 3},
                                         I32({0, 1, 2, 2, 1, 3}),
                                         Le32(4),
                                         F32({0, 1, 0, 1}),
                                         F32({0, 0, 1, 1}),
                                         F32({0, 0, 0, 0}),
                                         Le32(0)}));
  // The flags field is compared only when faces are expected.
  struct Case {
    const char* name;
    Bytes chunks;
    int32_t faces;
    uint8_t flags;
  };
  // "MMAT" holds one material number per polygon. In the {9, 0} case no material 9 exists, and the
  // mesh loses all its faces although the second polygon names a material that does. The smoothing
  // chunk comes after the raw one because it acts on polygons already read; its values of 5 arrive
  // unchanged as edge flags.
  const Case kCases[] = {
      {"no smoothing: every edge a crease", Cat({node, raw, Data(T("MMAT"), I32({0, 0}))}), 2, 0},
      {"smoothing applies to the polygons read before",
       Cat({raw, Data(T("MMAT"), I32({0, 0})), Data(T("MSMO"), I32({5, 5}))}), 2, 5},
      {"no materials: vertices but no faces", Cat({node, raw}), 0, 0},
      {"first polygon without material: no faces", Cat({raw, Data(T("MMAT"), I32({9, 0}))}), 0, 0},
      {"unknown chunks are passed over",
       Cat({Chunk(T("ZZZZ"), Bytes{1, 2, 3}), raw, Data(T("MMAT"), I32({0, 0}))}), 2, 0},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    bool ok = false;
    CMesh* mesh = Read(Cat({Le32(3), c.chunks, tools::EndChunk()}), kVersion0951, &ok);
    EXPECT_TRUE(ok);
    // Holds in the cases without faces too: missing materials cost the faces, never the vertices.
    EXPECT_EQ(mesh->GetVertexCount(), 4);
    EXPECT_EQ(mesh->GetFaceCount(), c.faces);
    // With no faces, index 1 would lie outside the array.
    if (c.faces > 0) {
      EXPECT_EQ(mesh->GetFaces()[1].edge_flags, c.flags);
    }
    // Without a box chunk the box is the vertices'.
    EXPECT_EQ(mesh->GetBoundingBox()->x_max, 1.0f);
  }
}

TEST_F(MeshChunksTest, ReadsOnlyUnderAContentRoot) {
  // A plain content base takes the place of the fixture's root, which this test leaves unused.
  CContentBase base;
  auto* mesh = new CMesh();
  base.AddChild(mesh);
  const Bytes body =
      Cat({Le32(3), Chunk(T("NODE"), Cat({Le32(0), Bytes(68, 0)})), tools::EndChunk()});
  EXPECT_FALSE(
      testing::ReadBytes(body, kVersion0951, [&](CChunkStream& in) { return mesh->Read(in); }));
  // The leading word has already been taken when the read is refused, so a failed read may leave a
  // mesh partly filled in. The loading state, not the stored word, tells whether it can be used.
  EXPECT_EQ(mesh->GetStoredWord(), 3);
  EXPECT_TRUE(mesh->IsLoading());
  EXPECT_EQ(mesh->GetBoundingBox(), nullptr);
}

// A textured grid written compressed reads back face for face: corners within the
// quantisation steps of the box (18 bits) and of the texture range (12 bits), with the
// face's material and its edge flags following the corners.
TEST_F(MeshChunksTest, CompressedMeshesReadBackWithinTheQuantisation) {
  CMaterial* materials[2] = {root.NewMaterial(0, "a"), root.NewMaterial(1, "b")};
  auto* mesh = new CMesh();
  root.AddChild(mesh);
  constexpr int kSide = 6;
  std::vector<CVector3> vertices;
  std::vector<CTexCoord> tex;
  for (int y = 0; y < kSide; ++y) {
    for (int x = 0; x < kSide; ++x) {
      // Neighbouring grid points lie at least 0.21 apart in x or y, far more than a quantisation
      // step, so a decoded corner can match only one original vertex.
      vertices.push_back({x * 0.37f, y * 0.21f, (x * y % 5) * 0.13f});
      tex.push_back({x / 5.0f, y / 5.0f});
    }
  }
  mesh->SetVertices(vertices);
  mesh->SetTexCoords(tex);
  CPolygonList polygons;
  for (int y = 0; y + 1 < kSide; ++y) {
    for (int x = 0; x + 1 < kSide; ++x) {
      const int32_t v = y * kSide + x;
      // For x = 0, y = 0 the cell splits into {0, 1, 7} and {0, 7, 6}, sharing the diagonal from 0
      // to 7.
      const std::vector<int32_t> a = {v, v + 1, v + kSide + 1}, b = {v, v + kSide + 1, v + kSide};
      // Over the grid, x + y runs from 0 to 8, so all eight patterns of three edge bits occur.
      // Materials change by column for one triangle of a cell and by row for the other, so a
      // mix-up between faces is noticed.
      polygons.Add(a, a, static_cast<uint32_t>((x + y) % 8), materials[x % 2]);
      polygons.Add(b, b, static_cast<uint32_t>((x * 3 + y) % 8), materials[y % 2]);
    }
  }
  mesh->BuildFaces(polygons);
  mesh->ComputeBoundingBox();
  const Bytes body =
      testing::WriteBytes(kVersion0951, [&](CChunkStream& out) { mesh->Write(out); });
  ASSERT_NE(std::search(body.begin(), body.end(), std::begin("MCPS"), std::end("MCPS") - 1),
            body.end());
  CMesh* copy = Read(body, kVersion0951);
  ASSERT_EQ(copy->GetFaceCount(), mesh->GetFaceCount());
  ASSERT_TRUE(copy->HasTexCoordIndices());
  // The box is widest in x, five steps of 0.37 or 1.85, which over 2^18 steps gives about
  // 0.000007. The same bound is used for all three axes.
  const float position_step = 5 * 0.37f / (1 << 18);
  const float tex_step = 1.0f / (1 << 12);
  const auto near = [](const CVector3& p, const CVector3& q, float d) {
    return std::abs(p.x - q.x) <= d && std::abs(p.y - q.y) <= d && std::abs(p.z - q.z) <= d;
  };
  for (int32_t f = 0; f < copy->GetFaceCount(); ++f) {
    const CMeshFace& face = copy->GetFaces()[f];
    bool found = false;
    // Neither the order of the faces nor the corner each one starts from has to survive
    // compression, so each face read back is searched for among all the originals in all three
    // rotations. Rotation keeps the winding, so a face turned over would not match.
    for (int32_t g = 0; g < mesh->GetFaceCount() && !found; ++g) {
      const CMeshFace& original = mesh->GetFaces()[g];
      for (int r = 0; r < 3 && !found; ++r) {
        bool same = true;
        for (int k = 0; k < 3; ++k) {
          same = same && near(copy->GetVertices()[face.indices[k]],
                              mesh->GetVertices()[original.indices[(k + r) % 3]], position_step);
        }
        // Positions decide which original this is; only then are material, flags and texture
        // coordinates compared. Setting found ends both search loops through their conditions.
        if (!same) continue;
        found = true;
        SCOPED_TRACE(f);
        EXPECT_EQ(face.material, original.material);
        for (int k = 0; k < 3; ++k) {
          // An edge bit belongs to its corner and must turn with it: with r = 1, corner 0 here is
          // the original's corner 1, so bit 0 is compared with the original's bit 1.
          EXPECT_EQ((face.edge_flags >> k) & 1, (original.edge_flags >> ((k + r) % 3)) & 1);
          // Texture indices sit in the same array as the corners, kFaceTexIndex further on, and
          // turn by the same r.
          const CTexCoord& t = copy->GetTexCoords()[face.indices[kFaceTexIndex + k]];
          const CTexCoord& u = mesh->GetTexCoords()[original.indices[kFaceTexIndex + (k + r) % 3]];
          EXPECT_NEAR(t.u, u.u, tex_step);
          EXPECT_NEAR(t.v, u.v, tex_step);
        }
      }
    }
    EXPECT_TRUE(found) << "face " << f;
  }
}

TEST_F(MeshChunksTest, UndecodableCompressedGeometryLeavesAnEmptyMesh) {
  // Four slots, each a length followed by that many bytes: "abc", "d" and two empty ones. The
  // framing is complete, but the contents are no geometry that can be decoded.
  const Bytes slots = Cat({Le32(3), {'a', 'b', 'c'}, Le32(1), {'d'}, Le32(0), Le32(0)});
  const Bytes name = Chunk(T("NODE"), Cat({Le32(1), {'m'}, Bytes(68, 0)}));
  CMesh* mesh =
      Read(Cat({Le32(0), Chunk(T("MCPS"), slots), name, tools::EndChunk()}), kVersion0951);
  // The payload is kept byte for byte, lengths included, rather than dropped.
  EXPECT_EQ(mesh->GetUndecodedGeometry(), slots);
  EXPECT_EQ(mesh->GetVertexCount(), 0);
  EXPECT_EQ(mesh->GetFaceCount(), 0);
  EXPECT_EQ(mesh->GetName(), nullptr);  // an undecodable chunk ends the read
}

TEST_F(MeshChunksTest, HostileCountsEndTheReadWithoutAllocating) {
  // The material named by "MMAT" exists, so the absence of faces below comes from the bad counts
  // alone.
  root.NewMaterial(0);
  struct Case {
    const char* name;
    Bytes raw;
  };
  // 0xFFFFFFFF is -1 when read as signed. 0x40000000 vertices of 12 bytes each come to 12 GiB, and
  // in 32 bits that product wraps to 0, so a size check done in 32 bits would take the count for
  // one that fits. In the last case the polygon and its vertices are whole, yet the cut texture
  // data still leaves no faces.
  const Case kCases[] = {
      {"polygon count past the chunk", Cat({{0}, Le32(0x7FFFFFFF)})},
      {"negative polygon count", Cat({{0}, Le32(0xFFFFFFFF)})},
      {"vertex count past the chunk", Cat({{0}, Le32(1), {3}, I32({0, 1, 2}), Le32(0x40000000)})},
      {"corner count larger than the indices", Cat({{0}, Le32(1), {100}, I32({0, 1, 2})})},
      {"texture count cut short", Cat({{0},
                                       Le32(1),
                                       {3},
                                       I32({0, 1, 2}),
                                       Le32(3),
                                       F32({0, 0, 0, 0, 0, 0, 0, 0, 0}),
                                       Le32(5)})},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    bool ok = true;
    CMesh* mesh =
        Read(Cat({Le32(0), Data(T("MRAW"), c.raw), Data(T("MMAT"), I32({0})), tools::EndChunk()}),
             kVersion0951, &ok);
    EXPECT_EQ(mesh->GetFaceCount(), 0);
    // The mesh counts as loaded but has no faces, unlike the refused and incomplete reads in other
    // tests, which leave it loading.
    EXPECT_FALSE(mesh->IsLoading());
  }
}

TEST_F(MeshChunksTest, Format0200PacksIndicesAndGroupsPolygons) {
  root.NewMaterial(5);
  // Control byte 0x1B: values of 4, 3, 2 and 1 bytes.
  const Bytes vidx = Cat({{0x1B}, Le32(0), {1, 0, 0}, {2, 0}, {3}, {0x00}, {4}, {5}});
  // A group's first word has the corner count in its top byte and the material number below it;
  // then come the polygon count and the edge bits. Corner indices are not stored here but taken in
  // order from "VIDX", so the first triangle uses 0, 1, 2 and the second 3, 4, 5.
  const Bytes pgon = Cat({Le32((3u << 24) | 5),
                          Le32(1),
                          {0b101},  // a triangle
                          Le32((3u << 24) | 5),
                          Le32(1),
                          {0b011}});  // another
  const Bytes vert = Cat({Le32(6), F32({0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0, 2, 0, 0, 2, 1, 0})});
  // The header's 6 matches the number of indices, 42 comes back as the stored word, and 2 matches
  // the number of polygons.
  const Bytes body = Cat({I32({1, 6, 42, 2}), Chunk(T("VIDX"), vidx), Chunk(T("PGON"), pgon),
                          Chunk(T("VERT"), vert), tools::EndChunk()});
  bool ok = false;
  CMesh* mesh = Read(body, kVersion0200, &ok);
  EXPECT_TRUE(ok);
  EXPECT_FALSE(mesh->IsLoading());
  EXPECT_EQ(mesh->GetStoredWord(), 42);
  ASSERT_EQ(mesh->GetFaceCount(), 2);
  EXPECT_EQ(Blocks(*mesh),
            (std::vector<std::vector<int32_t>>{{0, 1, 2, 0b101, 5}, {3, 4, 5, 0b011, 5}}));
  EXPECT_EQ(mesh->GetBoundingBox()->x_max, 2.0f);
}

TEST_F(MeshChunksTest, Format0200EdgeBytesFollowTheCornerCount) {
  root.NewMaterial(1);
  struct Case {
    uint32_t corners;
    int edge_bytes;
    int32_t faces;
  };
  // Edge bits take one bit per corner, rounded up to whole bytes: 4 corners fit in one byte, 9
  // need two. A polygon of n corners becomes n - 2 triangles, so 2 and 7.
  for (const Case& c : {Case{4, 1, 2}, Case{9, 2, 7}}) {
    SCOPED_TRACE(c.corners);
    Bytes vidx;
    for (uint32_t i = 0; i < c.corners; ++i) {
      // Nine values need control bytes before values 0, 4 and 8, twelve bytes in all.
      if (i % 4 == 0) vidx.push_back(0);  // four values of one byte
      vidx.push_back(static_cast<uint8_t>(i));
    }
    const Bytes pgon =
        Cat({Le32((c.corners << 24) | 1), Le32(1), Bytes(static_cast<size_t>(c.edge_bytes), 0xFF)});
    Bytes vert = Le32(c.corners);
    // Angles stay below a full turn (8 x 0.7 = 5.6), so the corners lie in order round a circle
    // and the polygon is convex.
    for (uint32_t i = 0; i < c.corners; ++i)
      tools::Append(vert, F32({std::cos(i * 0.7f), std::sin(i * 0.7f), 0}));
    CMesh* mesh = Read(Cat({I32({1, static_cast<int32_t>(c.corners), 0, 1}), Chunk(T("VIDX"), vidx),
                            Chunk(T("PGON"), pgon), Chunk(T("VERT"), vert), tools::EndChunk()}),
                       kVersion0200);
    EXPECT_EQ(mesh->GetFaceCount(), c.faces);
  }
}

// A group of no corners holds no bytes: its claimed count is passed whole, without a step
// per claimed polygon, and what follows it is read. (Stepping through the claims, 500 such
// chunks took two billion steps.)
TEST_F(MeshChunksTest, Format0200EmptyGroupsCostNoWork) {
  root.NewMaterial(1);
  const Bytes vidx = Cat({{0x00}, {0, 1, 2}});
  const Bytes vert = Cat({Le32(3), F32({0, 0, 0, 1, 0, 0, 1, 1, 0})});
  // The largest count allowed, which makes each empty group's claim as expensive as possible for a
  // reader that steps through it.
  const int32_t polygons = CMesh::kMaxElements;
  // The group word 1 has zero in its top byte, so no corners, and material 1.
  const Bytes empty = Chunk(T("PGON"), Cat({Le32(1), Le32(static_cast<uint32_t>(polygons - 1))}));
  // Starts with the same empty claim and then holds one real triangle in the same chunk, so the
  // reader has to go on at the right byte after passing the claim.
  const Bytes triangle = Chunk(T("PGON"), Cat({Le32(1),
                                               Le32(static_cast<uint32_t>(polygons - 1)),
                                               Le32((3u << 24) | 1),
                                               Le32(1),
                                               {0b111}}));
  // With 500 chunks the claims add up to far more than the header's polygon count, and the one
  // real triangle must still come through.
  for (const int chunks : {1, 500}) {
    SCOPED_TRACE(chunks);
    Bytes body = Cat({I32({1, 3, 0, polygons}), Chunk(T("VIDX"), vidx)});
    for (int i = 0; i < chunks; ++i) tools::Append(body, empty);
    tools::Append(body, Cat({triangle, Chunk(T("VERT"), vert), tools::EndChunk()}));
    CMesh* mesh = Read(body, kVersion0200);
    EXPECT_EQ(mesh->GetFaceCount(), 1);
  }
}

TEST_F(MeshChunksTest, Format0200IncompleteVerticesLeaveTheMeshLoading) {
  // The chunk announces three vertices, 36 bytes, but brings only one of 12.
  const Bytes body =
      Cat({I32({1, 0, 0, 0}), Chunk(T("VERT"), Cat({Le32(3), F32({0, 0, 0})})), tools::EndChunk()});
  CMesh* mesh = Read(body, kVersion0200);
  EXPECT_TRUE(mesh->IsLoading());
  EXPECT_EQ(mesh->GetVertexCount(), 0);
  // Preparing a mesh that is still loading must change nothing.
  mesh->PrepareGeometry();
  EXPECT_FALSE(mesh->IsPrepared());
}

TEST_F(MeshChunksTest, Format0100BuildsFansAndReadsNestedNodes) {
  root.NewMaterial(2);
  // One pentagon; edge word 0b11001.
  const Bytes pchk = Cat({Le32(2), {1, 0}, {5}, {0}, I32({0, 1, 2, 3, 4}), Le32(0b11001)});
  Bytes vert = Le32(5);
  for (int i = 0; i < 5; ++i) tools::Append(vert, F32({std::cos(i * 1.2f), std::sin(i * 1.2f), 0}));
  // Names in this generation end with a zero byte instead of starting with a length.
  const Bytes nested = Chunk(T("NODE"), Cat({{'k', 0}, Bytes(64, 0), Le32(0)}));
  const Bytes body = Cat({{'p', 0},
                          F32({1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}),
                          F32({0, 0, 0, 0, 0, 0}),
                          Le32(1),
                          Chunk(T("PCHK"), pchk),
                          Chunk(T("VERT"), vert),
                          nested,
                          tools::EndChunk()});
  bool ok = false;
  CMesh* mesh = Read(body, kVersion0100, &ok);
  EXPECT_TRUE(ok);
  EXPECT_STREQ(mesh->GetName(), "p");
  EXPECT_TRUE(mesh->IsHidden());
  EXPECT_FALSE(mesh->IsPickable());
  // Triangles (k, k+1, 0) with flags ((edge & 1) << 2) | ((edge >> k) & 3).
  EXPECT_EQ(Blocks(*mesh), (std::vector<std::vector<int32_t>>{
                               {1, 2, 0, 0b100, 2}, {2, 3, 0, 0b110, 2}, {3, 4, 0, 0b111, 2}}));
  // The nested node becomes a child of the mesh. The cast yields null for a missing child as well
  // as for one of another class, so one assertion covers both.
  auto* child = dynamic_cast<CNode*>(mesh->GetFirstChild());
  ASSERT_NE(child, nullptr);
  EXPECT_STREQ(child->GetName(), "k");
  // The box was replaced by the vertices'.
  EXPECT_GT(mesh->GetBoundingBox()->x_max, 0.9f);
}

TEST_F(MeshChunksTest, Format0100TriangleCountsPassSixteenBits) {
  root.NewMaterial(0);
  // 65535 quads give 131070 triangles.
  const uint16_t count = 65535;
  Bytes pchk = Cat({Le32(0), {0xFF, 0xFF}, {4}, {0}});
  // Each quad takes 16 bytes of indices and 4 of edge word, 20 in all, or 1310700 bytes for the
  // 65535 quads.
  pchk.reserve(pchk.size() + size_t{count} * 20);
  // The indices of all polygons come first and the edge words of all polygons follow, so the two
  // loops cannot be merged.
  for (uint32_t p = 0; p < count; ++p) tools::Append(pchk, I32({0, 1, 2, 3}));
  for (uint32_t p = 0; p < count; ++p) tools::Append(pchk, Le32(0));
  const Bytes vert = Cat({Le32(4), F32({0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0})});
  const Bytes body = Cat({{0},
                          Bytes(64, 0),
                          Bytes(24, 0),
                          Le32(0),
                          Chunk(T("PCHK"), pchk),
                          Chunk(T("VERT"), vert),
                          tools::EndChunk()});
  CMesh* mesh = Read(body, kVersion0100);
  // The product is computed as int, 131070. A triangle count kept in 16 bits would have wrapped to
  // 65534.
  EXPECT_EQ(mesh->GetFaceCount(), 2 * count);
}

TEST(MeshCodecBridgeTest, DecodedPolygonsCarryRotatedEdgeFlags) {
  // Corners 1, 2, 0 of face 1 (positions 5, 6, 4): the last descent is at position 2.
  EXPECT_EQ(DecodedEdgeFlags(0b001, std::vector<int32_t>{5, 6, 4}), 0b100u);
  // Positions that only rise have no descent, so the flags stay as they are.
  EXPECT_EQ(DecodedEdgeFlags(0b011, std::vector<int32_t>{3, 4, 5}), 0b011u);
  // The descent from 8 to 6 lands at position 1, so the three bits turn left by one: 0b011 becomes
  // 0b110.
  EXPECT_EQ(DecodedEdgeFlags(0b011, std::vector<int32_t>{8, 6, 7}), 0b110u);
}

}  // namespace
}  // namespace plenar
