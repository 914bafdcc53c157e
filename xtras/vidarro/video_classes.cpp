/*
 * Describes the library's three classes to the host in static tables and registers the video
 * member. Each class entry joins an identifier and record size with its create and destroy
 * functions and a list of interfaces, each with the function that builds its wrapper.
 * VidarroClasses hands out the table, and the register class writes the member's names, type and
 * file extensions into the host's registry.
 */
#include "xtras/vidarro/video_classes.h"

#include "xtras/common/xtra_register.h"
#include "xtras/common/xtra_wrapper.h"
#include "xtras/vidarro/video_asset.h"
#include "xtras/vidarro/video_sprite.h"

namespace vidarro {
namespace {

// Named constants rather than literals, because the registry entries below take their addresses.
constexpr MoaLong kActorType = 1;
constexpr int32_t kAssetCaps = 18;

class CRegister_IMoaRegister
    : public xtras::XtraWrapper<CRegister_IMoaRegister, IMoaRegister, CRegister> {
 public:
  MoaError Register(IMoaCache* cache, IMoaDict* xtra_dict) override {
    // Texts and the long carry size 0; only the bytes entry states its length.
    const xtras::RegistryEntry kEntries[] = {
        {"symbolString", kMoaDictType_String, "MVVIDARRO", 0},
        {"displayNameString", kMoaDictType_String, "Vidarro Xtra", 0},
        {"displayCategoryString", kMoaDictType_String, "Marvessa Xtras", 0},
        {"actorType", kMoaDictType_Long, &kActorType, 0},
        {"assetCaps", kMoaDictType_Bytes, &kAssetCaps, sizeof(kAssetCaps)},
        {"Name", kMoaDictType_String, "Vidarro Xtra", 0},
        {"FileCreator", kMoaDictType_String, "????", 0},
        {"FileTypes", kMoaDictType_String, "MooV", 0},
        {"MacScrapTypes", kMoaDictType_String, "MooV", 0},
        {"FileExts", kMoaDictType_String, "*.avi;*.mov;*.mpg;*.mpeg;*.m2v;*.m2s;*.mp4", 0},
    };
    // The first entry that cannot be stored ends the registration.
    return xtras::RegisterAssetClass(cache, xtra_dict, CLSID_CAsset, kEntries,
                                     xtras::PutFailures::kStopAtFirst);
  }
};

const xtras::XtraInterfaceEntry kRegisterInterfaces[] = {
    {IID_IMoaRegister, kVidarroVersion, Build_CRegister_IMoaRegister},
};
const xtras::XtraInterfaceEntry kAssetInterfaces[] = {
    {IID_IMoaMmXAsset, kVidarroVersion, Build_CAsset_IMoaMmXAsset},
    {IID_IMoaNotificationClient, kVidarroVersion, Build_CAsset_IMoaNotificationClient},
    {IID_IMoaMmXImport, kVidarroVersion, Build_CAsset_IMoaMmXImport},
};
const xtras::XtraInterfaceEntry kSpriteInterfaces[] = {
    {IID_IMoaMmXSpriteActor, kVidarroVersion, Build_CSprite_IMoaMmXSpriteActor},
};

// The size must be that of the same record the create function casts to.
const xtras::XtraClassEntry kClasses[] = {
    {CLSID_CRegister, kVidarroVersion, sizeof(CRegister), MoaCreate_CRegister,
     MoaDestroy_CRegister, kRegisterInterfaces},
    {CLSID_CAsset, kVidarroVersion, sizeof(CAsset), MoaCreate_CAsset, MoaDestroy_CAsset,
     kAssetInterfaces},
    {CLSID_CSprite, kVidarroVersion, sizeof(CSprite), MoaCreate_CSprite, MoaDestroy_CSprite,
     kSpriteInterfaces},
};

}  // namespace

MoaError MoaCreate_CRegister(void*) { return kMoaErr_NoErr; }
void MoaDestroy_CRegister(void*) {}

MoaError Build_CRegister_IMoaRegister(void* instance, void** wrapper) {
  return CRegister_IMoaRegister::Build(instance, wrapper);
}

// The table has static lifetime, so the result stays usable after the call.
xtras::XtraClassTable VidarroClasses() { return kClasses; }

}  // namespace vidarro
