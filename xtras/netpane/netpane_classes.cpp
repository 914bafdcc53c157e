/*
 * Binds each class identifier to its instance size, its create and destroy procedures and the
 * builders of its interfaces, all in constant tables. The library's entries look up the host's
 * requests here, so a class or interface without a row is not offered.
 */
#include "xtras/netpane/netpane_classes.h"

#include "xtras/netpane/browser_asset.h"
#include "xtras/netpane/browser_register.h"
#include "xtras/netpane/browser_sprite.h"

namespace netpane {
namespace {

const xtras::XtraInterfaceEntry kRegisterInterfaces[] = {
    {IID_IMoaRegister, kNetpaneVersion, Build_CBrowserRegister_IMoaRegister},
};
const xtras::XtraInterfaceEntry kAssetInterfaces[] = {
    {IID_IMoaInitFromDict, kNetpaneVersion, Build_CBrowserAsset_IMoaInitFromDict},
    {IID_IMoaMmXAsset, kNetpaneVersion, Build_CBrowserAsset_IMoaMmXAsset},
    {IID_IMoaMmAssetInfo, kNetpaneVersion, Build_CBrowserAsset_ExtraInterface},
};
const xtras::XtraInterfaceEntry kSpriteInterfaces[] = {
    {IID_IMoaMmXSpriteActor, kNetpaneVersion, Build_CBrowserSprite_IMoaMmXSpriteActor},
};

// The host allocates an instance from the size given here and then calls the create procedure on
// that memory, so both must belong to the same class.
const xtras::XtraClassEntry kClasses[] = {
    {CLSID_CBrowserRegister, kNetpaneVersion, sizeof(CBrowserRegister), MoaCreate_CBrowserRegister,
     MoaDestroy_CBrowserRegister, kRegisterInterfaces},
    {CLSID_CBrowserAsset, kNetpaneVersion, sizeof(CBrowserAsset), MoaCreate_CBrowserAsset,
     MoaDestroy_CBrowserAsset, kAssetInterfaces},
    {CLSID_CBrowserSprite, kNetpaneVersion, sizeof(CBrowserSprite), MoaCreate_CBrowserSprite,
     MoaDestroy_CBrowserSprite, kSpriteInterfaces},
};

}  // namespace

xtras::XtraClassTable NetpaneClasses() { return kClasses; }

}  // namespace netpane
