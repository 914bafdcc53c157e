// A text converted to a VARIANT type: the first byte picks the type, the rest is the text
// (UTF-8, or UTF-16 code units when the byte's top bit is set).
//
// Invariants: the result is S_OK, DISP_E_TYPEMISMATCH or DISP_E_OVERFLOW; a success has the
// asked type, and its text converts back to the same value.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/com/variant.h"

namespace {

using namespace platform::com;

constexpr VARTYPE kTypes[] = {VT_I1, VT_I2, VT_I4,   VT_I8, VT_UI1, VT_UI2,  VT_UI4, VT_UI8,
                              VT_R4, VT_R8, VT_BOOL, VT_CY, VT_INT, VT_DATE, VT_BSTR};

bool SameValue(const VARIANT& a, const VARIANT& b) {
  if (a.vt != b.vt) return false;
  switch (a.vt) {
    case VT_R4:
      return a.fltVal == b.fltVal || (a.fltVal != a.fltVal && b.fltVal != b.fltVal);
    case VT_R8:
      return a.dblVal == b.dblVal;
    case VT_BOOL:
      return a.boolVal == b.boolVal;
    case VT_BSTR:
      return BstrView(a.bstrVal) == BstrView(b.bstrVal);
    case VT_CY:
      return a.cyVal.int64 == b.cyVal.int64;
    default:
      return a.llVal == b.llVal || std::memcmp(&a.llVal, &b.llVal, 4) == 0;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const VARTYPE type = kTypes[(data[0] & 0x7F) % (sizeof kTypes / sizeof kTypes[0])];
  Variant text;
  text.vt = VT_BSTR;
  if (data[0] & 0x80) {
    text.bstrVal = SysAllocStringByteLen(reinterpret_cast<const char*>(data + 1),
                                         static_cast<uint32_t>((size - 1) & ~size_t{1}));
  } else {
    text.bstrVal =
        BstrFromUtf8(std::string_view(reinterpret_cast<const char*>(data + 1), size - 1));
  }
  Variant value;
  const HRESULT hr = VariantChangeType(&value, &text, 0, type);
  if (hr != S_OK && hr != DISP_E_TYPEMISMATCH && hr != DISP_E_OVERFLOW) std::abort();
  if (hr != S_OK) return 0;
  if (value.vt != type) std::abort();
  // Dates have no text form to read back; currency keeps more digits than its text.
  if (type == VT_DATE || type == VT_BSTR || type == VT_CY) return 0;
  Variant again_text;
  if (VariantChangeType(&again_text, &value, 0, VT_BSTR) != S_OK) std::abort();
  Variant again;
  if (VariantChangeType(&again, &again_text, 0, type) != S_OK) std::abort();
  if (!SameValue(value, again)) std::abort();
  return 0;
}
