// Vidarro's classes as the host sees them: identifiers, the registration and the class
// table its library's entries answer from.
#pragma once

#include "platform/moa/moa_interfaces.h"
#include "xtras/common/xtra_entry.h"

namespace vidarro {

inline constexpr MoaID CLSID_CRegister = {
    0x3C824580, 0xD953, 0x43C2, {0x8B, 0xE7, 0xD2, 0x7B, 0xE1, 0xC0, 0x71, 0xD6}};
inline constexpr MoaID CLSID_CAsset = {
    0xABB8DE45, 0xF6FB, 0x4FAB, {0x87, 0x77, 0x23, 0x38, 0x17, 0xE7, 0x57, 0x47}};
inline constexpr MoaID CLSID_CSprite = {
    0x2189BD46, 0xD066, 0x4954, {0x82, 0x94, 0x51, 0x02, 0xF6, 0xEF, 0x57, 0xDF}};

// Every class and interface version.
inline constexpr int32_t kVidarroVersion = 0x01000440;

// The register class keeps no state.
struct CRegister {
  MoaInstanceHeader header;
};
MoaError MoaCreate_CRegister(void* instance);
void MoaDestroy_CRegister(void* instance);
MoaError Build_CRegister_IMoaRegister(void* instance, void** wrapper);

// The class table: register, asset, sprite.
xtras::XtraClassTable VidarroClasses();

}  // namespace vidarro
