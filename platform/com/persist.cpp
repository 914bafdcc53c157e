/*
 * Keeps named values in a vector that is searched from the front. Read, Write and SetText look a
 * name up through Find; the two writers replace the value found or append a new pair. Names that
 * arrive as UTF-16 become UTF-8 first, so lookups compare one form of key.
 */
#include "platform/com/persist.h"

namespace platform::com {
// The pointer goes into entries_, so it holds only until the next append or erase.
std::pair<std::string, Variant>* MemoryPropertyBag::Find(std::string_view name) {
  for (auto& entry : entries_)
    if (EqualsIgnoringAsciiCase(entry.first, name)) return &entry;
  return nullptr;
}

HRESULT MemoryPropertyBag::Read(const OLECHAR* name, VARIANT* value, IErrorLog* error_log) {
  if (!name || !value) return E_POINTER;
  const std::string key = Utf16ToUtf8(std::u16string_view(name, OleStrLen(name)));
  auto* entry = Find(key);
  if (!entry) return E_INVALIDARG;
  // The caller's vt is an input, so it is taken before the result overwrites value.
  const VARTYPE wanted = value->vt;
  HRESULT hr = wanted == VT_EMPTY ? VariantCopy(value, &entry->second)
                                  : VariantChangeType(value, &entry->second, 0, wanted);
  if (Failed(hr) && error_log) {
    EXCEPINFO info;
    info.scode = hr;
    error_log->AddError(name, &info);
  }
  return hr;
}

HRESULT MemoryPropertyBag::Write(const OLECHAR* name, VARIANT* value) {
  if (!name || !value) return E_POINTER;
  const std::string key = Utf16ToUtf8(std::u16string_view(name, OleStrLen(name)));
  Variant copy;
  // VariantCopyInd follows a by-reference variant, so the bag doesn't depend on the caller's
  // storage. A failed copy leaves the entries untouched.
  if (HRESULT hr = VariantCopyInd(&copy, value); Failed(hr)) return hr;
  if (auto* entry = Find(key)) {
    entry->second = copy;
  } else {
    entries_.emplace_back(key, copy);
  }
  return S_OK;
}

void MemoryPropertyBag::SetText(std::string_view name, std::string_view utf8) {
  Variant value = Variant::Text(utf8);
  if (auto* entry = Find(name)) {
    entry->second = value;
  } else {
    entries_.emplace_back(std::string(name), value);
  }
}

bool MemoryPropertyBag::Remove(std::string_view name) {
  for (auto it = entries_.begin(); it != entries_.end(); ++it) {
    if (EqualsIgnoringAsciiCase(it->first, name)) {
      entries_.erase(it);
      return true;
    }
  }
  return false;
}

}  // namespace platform::com
