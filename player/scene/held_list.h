// Holders of things kept as property lists (an object or a sound that an event record or a
// motion keeps beyond a call): they hold the list's own handle. Apart from property.h so
// that a holder's header need not bring in the whole of it.
#pragma once

#include "player/scene/handle_table.h"

namespace plenar {

class CPropertyList;

template <>
struct THandleOf<CPropertyList> {
  // The list's handle (CPropertyList::GetListHandle).
  static THandle<CPropertyList> Of(const CPropertyList* list);
};

// A property list (of class T or a subclass) kept beyond a call by a holder one thread
// reads at a time (see THeld).
template <class T>
using CHeldList = THeld<T, CPropertyList>;

}  // namespace plenar
