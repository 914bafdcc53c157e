// The control's persisted stream on hostile bytes. The embedded object never outgrows the
// input; a stream that loads saves to bytes that load to the same properties and save again
// unchanged.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "player/host/control_persistence.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace plenar;
  CMemoryByteStream stream(std::vector<uint8_t>(data, data + size));
  std::vector<uint8_t> embedded;
  ControlExtent extent;
  CKorvexProperties properties;
  if (LoadControlStream(stream, &embedded, &extent, &properties) != PersistResult::kOk) return 0;
  if (embedded.size() > size) std::abort();

  CMemoryByteStream saved;
  if (SaveControlStream(saved, embedded, extent, properties) != PersistResult::kOk) std::abort();
  CMemoryByteStream again(saved.Bytes());
  std::vector<uint8_t> embedded_again;
  ControlExtent extent_again;
  CKorvexProperties properties_again;
  if (LoadControlStream(again, &embedded_again, &extent_again, &properties_again) !=
      PersistResult::kOk)
    std::abort();
  CMemoryByteStream resaved;
  SaveControlStream(resaved, embedded_again, extent_again, properties_again);
  if (resaved.Bytes() != saved.Bytes() || embedded_again != embedded) std::abort();
  return 0;
}
