// Value texts come from object files and scripts: every type parses the input text, and
// every conversion of the parsed values runs.
#include <cstddef>
#include <cstdint>
#include <string>

#include "player/scene/number_text.h"
#include "player/scene/property_value.h"

namespace {

constexpr int32_t kTypes[] = {plenar::kPropertyText,   plenar::kPropertyInt,
                              plenar::kPropertyBool,   plenar::kPropertyFloat,
                              plenar::kPropertyVector, plenar::kPropertyQuaternion,
                              plenar::kPropertyMatrix};

void ReadEveryType(plenar::CPropertyValue& value, int32_t k) {
  plenar::PropertyText text;
  int32_t i = 0;
  bool b = false;
  float f = 0;
  plenar::CVector3 v;
  plenar::CQuaternion q;
  plenar::CMatrix4x4 m;
  value.GetString(&text, k);
  value.GetInt(&i, k);
  value.GetBool(&b, k);
  value.GetFloat(&f, k);
  value.GetVector(&v, k);
  value.GetQuaternion(&q, k);
  value.GetMatrix(&m, k);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  // The first byte picks the component index; the rest is the text (a NUL ends it).
  const int32_t k = static_cast<int8_t>(data[0]);
  const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
  plenar::ParseInt(text.c_str());
  plenar::ParseDouble(text.c_str());
  for (int32_t type : kTypes) {
    auto value = plenar::CreatePropertyValue(type);
    value->SetString(text.c_str(), k);
    ReadEveryType(*value, k);
    plenar::CMatrixValue host;
    auto bound = plenar::CreateBoundPropertyValue(type, &host, true);
    bound->SetComponentIndex(k);
    bound->SetString(text.c_str(), k);
    ReadEveryType(*bound, k);
  }
  return 0;
}
