/*
 * Obtains a registry dictionary, puts the entries into it and releases it on both the stopped and
 * the completed path.
 */
#include "xtras/common/xtra_register.h"

namespace xtras {

MoaError RegisterAssetClass(IMoaCache* cache, IMoaDict* xtra_dict, const MoaID& asset_class,
                            std::span<const RegistryEntry> entries, PutFailures failures) {
  if (cache == nullptr) return kMoaErr_BadParam;
  IMoaDict* registry = nullptr;
  MoaError err = cache->AddRegistryEntry(xtra_dict, &asset_class, &IID_IMoaMmXAsset, &registry);
  if (err != kMoaErr_NoErr) return err;
  if (registry == nullptr) return kMoaErr_Failed;
  MoaError result = kMoaErr_NoErr;
  for (size_t i = 0; i < entries.size(); ++i) {
    const RegistryEntry& e = entries[i];
    err = registry->Put(e.type, e.value, e.size, e.key);
    // Overwritten by each put, so past the first five a failure lasts only until the next success.
    // With no entries the result stays kMoaErr_NoErr.
    result = err;
    const bool stops = failures == PutFailures::kStopAtFirst || i < 5;
    if (err != kMoaErr_NoErr && stops) break;
  }
  registry->Release();
  return result;
}

}  // namespace xtras
