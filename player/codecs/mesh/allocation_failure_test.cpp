// Fails the n-th allocation of a codec call, for every n until the call runs through:
// each failure must come back as QCERR_OUTOFMEMORY, never as a crash or a wrong result.
// (An allocation may also fail harmlessly: the standard library's stable sort, for one,
// falls back to sorting in place when it gets no buffer; the call then succeeds with the
// result it would have had.)
#include <cstdlib>
#include <new>
#include <vector>

#include "gtest/gtest.h"
#include "player/codecs/mesh/mesh_bitstream.h"
#include "player/codecs/mesh/mesh_codec_result.h"
#include "testing/failing_allocator/failing_allocator.h"
#include "tools/mesh_io/mesh_file.h"
#include "tools/mesh_io/mesh_shapes.h"

namespace plenar::qc {
namespace {

// Runs the call with its n-th allocation failing, for n = 0, 1, ... until it no longer
// reaches an n-th allocation. A call that succeeds despite a failure must give what
// same() accepts. Returns how many failures came back as QCERR_OUTOFMEMORY.
template <typename Call, typename Same>
int FailEveryAllocation(Call call, Same same) {
  int reported = 0;
  for (long n = 0;; ++n) {
    kvx_testing::SetAllocationCountdown(n);
    const int result = call();
    kvx_testing::SetAllocationCountdown(-1);
    if (!kvx_testing::ArmedAllocationFailed()) {
      EXPECT_EQ(result, kQcOk);
      EXPECT_TRUE(same());
      return reported;
    }
    if (result == kQcOk) {
      EXPECT_TRUE(same()) << "allocation " << n;
      continue;
    }
    ++reported;
    EXPECT_EQ(result, kQcErrOutOfMemory) << "allocation " << n;
    if (result != kQcErrOutOfMemory) return reported;
  }
}

std::vector<std::vector<uint8_t>> SlotBytes(const CMeshBitstreamSet& set) {
  std::vector<std::vector<uint8_t>> bytes;
  for (int s = 0; s < CMeshBitstreamSet::kSlotCount; ++s) {
    const CMeshBitstream* b = set.GetSlot(s);
    bytes.emplace_back(b != nullptr ? std::vector<uint8_t>(b->data().begin(), b->data().end())
                                    : std::vector<uint8_t>());
  }
  return bytes;
}

TEST(AllocationFailureTest, CompressAndDecompressReturnTheirCode) {
  tools::MeshFile file;
  ASSERT_TRUE(tools::MakeShape("holes", &file));
  for (size_t v = 0; v < file.positions.size(); v += 3) {
    file.colours.insert(file.colours.end(), {0.1f, 0.5f, 0.9f});
  }
  file.tex_coords = {0, 0, 1, 0, 0, 1};
  for (int32_t v : file.polygons) file.tex_coord_indices.push_back(v < 0 ? -1 : v % 3);
  file.normals = {0, 0, 1, 0, 1, 0};
  for (int32_t v : file.polygons) file.normal_indices.push_back(v < 0 ? -1 : v % 2);

  CMeshCodecModel model;
  ASSERT_EQ(model.SetFaceSets({std::make_shared<CMeshCodecFaceSet>(tools::ToFaceSet(file))}),
            kQcOk);
  CMeshBitstreamSet reference;
  ASSERT_EQ(model.Compress(&reference), kQcOk);
  CMeshBitstreamSet set;
  std::vector<CMeshRemapTables> remaps;
  EXPECT_GT(FailEveryAllocation([&] { return model.Compress(&set, &remaps); },
                                [&] { return SlotBytes(set) == SlotBytes(reference); }),
            100);
  EXPECT_EQ(remaps.size(), 1u);

  // Decompression, up to the model that takes the new face sets.
  CMeshCodecModel expected;
  ASSERT_EQ(set.Decompress(&expected, nullptr, {}), kQcOk);
  CMeshCodecModel decoded;
  EXPECT_GT(FailEveryAllocation([&] { return set.Decompress(&decoded, nullptr, {}); },
                                [&] {
                                  return decoded.GetFaceSets().size() == 1 &&
                                         decoded.GetFaceSets()[0]->coordinate_indices ==
                                             expected.GetFaceSets()[0]->coordinate_indices &&
                                         decoded.GetFaceSets()[0]->colours->values ==
                                             expected.GetFaceSets()[0]->colours->values;
                                }),
            100);
}

}  // namespace
}  // namespace plenar::qc
