// Property sets name their alias targets: arbitrary sets of types, names, link names
// and component indices are linked, then read, written, compared and combined.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "player/scene/property.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Each property takes four bytes: type (as a bit number), name, link name (0 for none)
  // and component index. Names are single letters so that links often hit.
  plenar::CPropertyList list;
  for (size_t at = 0; at + 4 <= size; at += 4) {
    auto property = std::make_unique<plenar::CProperty>(1 << (data[at] % 7));
    if (data[at] >= 0xF0) property->SetType(data[at]);  // a type outside the seven
    const std::string name(1, static_cast<char>('A' + data[at + 1] % 8));
    property->SetName(name.c_str());
    if (data[at + 2] != 0) {
      const std::string link(1, static_cast<char>('A' + data[at + 2] % 8));
      property->SetLinkName(link.c_str());
    }
    property->SetComponentIndex(static_cast<int8_t>(data[at + 3]));
    list.ReplaceProperty(std::move(property));
  }
  list.LinkAliases();
  plenar::CProperty* previous = nullptr;
  for (plenar::CProperty* p = list.first(); p != nullptr; p = p->next()) {
    p->SetCurrentText("1.5,2,3,4");
    p->SetCurrentFloat(2.0f);
    p->HasChanged();
    if (previous != nullptr) {
      p->Compare(previous);
      for (int op = 0; op < 4; ++op)
        p->Combine(previous, static_cast<plenar::PropertyOperator>(op));
      p->SetCurrentFrom(previous);
    }
    std::unique_ptr<plenar::CProperty> clone = p->Clone();
    if (clone != nullptr) clone->SetCurrentInt(7);
    previous = p;
  }
  list.ResetAll();
  if (list.first() != nullptr) list.RemoveProperty(list.first());
  return 0;
}
