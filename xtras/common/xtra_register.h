// Registration: an Xtra's register class tells the host, once, which asset class it
// provides and how to present it, as typed entries of a registry dictionary.
#pragma once

#include <span>

#include "platform/moa/moa_interfaces.h"

namespace xtras {

// One entry put into the registry dictionary: type kMoaDictType_*, the value and its size
// (0 for texts and longs).
struct RegistryEntry {
  const char* key;
  MoaLong type;
  const void* value;
  MoaLong size;
};

// How a failing put ends the registration.
enum class PutFailures {
  kStopAtFirst,        // the first failing put's error, later entries unwritten
  kFirstFiveThenLast,  // the first failing put among the first five, else the last put's result
};

// Asks the cache for the asset class's registry dictionary (an error ends the
// registration and is returned), then puts the entries in order.
MoaError RegisterAssetClass(IMoaCache* cache, IMoaDict* xtra_dict, const MoaID& asset_class,
                            std::span<const RegistryEntry> entries, PutFailures failures);

}  // namespace xtras
