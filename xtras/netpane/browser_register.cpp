/*
 * Announces the Netpane asset class to the host. Register gathers the symbol, display names, actor
 * type, capability bytes and Lingo method table into one list of entries, hands it with the class
 * id to the shared registration helper and returns the helper's result. The instance keeps no
 * state beyond the host's header, so creating and destroying it has nothing to do.
 */
#include "xtras/netpane/browser_register.h"

#include "xtras/common/xtra_register.h"
#include "xtras/common/xtra_wrapper.h"
#include "xtras/netpane/netpane_classes.h"

namespace netpane {
namespace {

// Describes a subset of what the sprite's CallFunction accepts: ChangeFontSize, for instance, is
// dispatched there but not listed here. A line added here changes the text alone; the name must
// also be in the sprite's own tables to work.
constexpr char kMethodTable[] =
    "xtra Netpane\n"
    "new object me\n"
    "-- Netpane Properties --\n"
    "GoHome object me -- Go to your Home URL, as defined in Internet Explorer\n"
    "GoSearch object me -- Go your Search URL, as defined in Internet Explorer\n"
    "GoBack object me -- Go to the previous page in the navigation stack\n"
    "GoForward object me -- Go to the next page in the navigation stack\n"
    "GoStartURL object me -- Go to the page defined in the startURL property\n"
    "Stop object me -- Stop any action in progress\n"
    "Refresh object me -- Refreshes the content of the view\n"
    "Navigate object me, string location -- Navigates to the URL specified\n"
    "GetBusy object me -- Returns the boolean status of the Xtra\n"
    "GetLocationName me -- Returns the name of the current location\n"
    "GetLocationURL me -- Returns the URL of the current location\n";

constexpr MoaLong kActorType = 1;
constexpr int32_t kAssetCaps = 26;

class CBrowserRegister_IMoaRegister
    : public xtras::XtraWrapper<CBrowserRegister_IMoaRegister, IMoaRegister, CBrowserRegister> {
 public:
  MoaError Register(IMoaCache* cache, IMoaDict* xtra_dict) override {
    // The string and long entries pass size 0, while the bytes entry states its length, 4 for an
    // int32_t.
    const xtras::RegistryEntry kEntries[] = {
        {"symbolString", kMoaDictType_String, "MVNetpane", 0},
        {"displayNameString", kMoaDictType_String, "Netpane", 0},
        {"displayCategoryString", kMoaDictType_String, "Marvessa Xtras", 0},
        {"actorType", kMoaDictType_Long, &kActorType, 0},
        {"assetCaps", kMoaDictType_Bytes, &kAssetCaps, sizeof(kAssetCaps)},
        {"msgTable", kMoaDictType_String, kMethodTable, 0},
    };
    return xtras::RegisterAssetClass(cache, xtra_dict, CLSID_CBrowserAsset, kEntries,
                                     xtras::PutFailures::kFirstFiveThenLast);
  }
};

}  // namespace

MoaError MoaCreate_CBrowserRegister(void*) { return kMoaErr_NoErr; }
void MoaDestroy_CBrowserRegister(void*) {}

MoaError Build_CBrowserRegister_IMoaRegister(void* instance, void** wrapper) {
  return CBrowserRegister_IMoaRegister::Build(instance, wrapper);
}

std::string_view MethodTableText() { return kMethodTable; }

}  // namespace netpane
