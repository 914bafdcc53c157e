// Arbitrary bytes read as a stored property set, then every value of every property read
// as every type. Aborts when linking leaves a property waiting for a link or aliasing a
// property outside the set.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "fuzz/peak_bytes.h"
#include "player/format/chunk_stream.h"
#include "player/format/memory_stream.h"
#include "player/scene/property.h"

namespace {

using namespace plenar;

void ReadAsEveryType(CPropertyValue* value, int32_t k) {
  if (value == nullptr) return;
  CMatrix4x4 matrix;
  matrix.SetIdentity();
  CQuaternion quaternion;
  CVector3 vector;
  float number = 0.0f;
  PropertyText text;
  bool flag = false;
  int32_t integer = 0;
  value->GetMatrix(&matrix, k);
  value->GetQuaternion(&quaternion, k);
  value->GetVector(&vector, k);
  value->GetFloat(&number, k);
  value->GetString(&text, k);
  value->GetBool(&flag, k);
  value->GetInt(&integer, k);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const fuzz::CPeakWithinBudget peak(size);
  CMemoryStream memory;
  memory.Write(data, size);
  auto stream = CChunkStream::InitOverMemory(memory, /*write=*/false);
  CPropertyList list;
  if (!list.ReadPropertySet(*stream)) abort();
  for (CProperty* p = list.first(); p != nullptr; p = p->next()) {
    if (p->link_name().has_value()) abort();
    if (p->is_alias() && p->link_target()->owner() != &list) abort();
    for (CPropertyValue* value : {p->initial(), p->current(), p->previous()}) {
      ReadAsEveryType(value, 0);
      ReadAsEveryType(value, p->component_index());
    }
    p->HasChanged();
  }
  return 0;
}
