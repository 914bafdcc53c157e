// Whole bitstream sets of the compressed-mesh codec: a kvx-mesh container (see
// tools/mesh_io/mesh_container.h) is read into the slots of a bitstream set and
// decompressed into face sets, whose indices must stay inside their arrays.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "fuzz/peak_bytes.h"
#include "player/codecs/mesh/mesh_bitstream.h"
#include "tools/mesh_io/mesh_container.h"
#include "tools/mesh_io/mesh_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const plenar::fuzz::CPeakWithinBudget peak(size);
  plenar::qc::CMeshBitstreamSet set;
  if (plenar::tools::ReadMeshContainer({data, size}, &set) != 0) return 0;
  plenar::qc::CMeshCodecModel model;
  if (set.Decompress(&model, nullptr, {}) != 0) return 0;
  for (const auto& face_set : model.GetFaceSets()) {
    // Every index list follows the polygons and names values that exist.
    plenar::tools::MeshFile mesh;
    std::string error;
    if (!plenar::tools::FromFaceSet(*face_set, &mesh, &error)) std::abort();
    for (int32_t v : mesh.polygons) {
      if (v >= mesh.vertex_count()) std::abort();
    }
  }
  return 0;
}
