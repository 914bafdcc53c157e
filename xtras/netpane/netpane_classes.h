// Netpane's classes as the host sees them: identifiers, instance records and the class
// table its library's entries answer from.
#pragma once

#include "platform/moa/moa_interfaces.h"
#include "xtras/common/xtra_entry.h"

namespace netpane {

inline constexpr MoaID CLSID_CBrowserRegister = {
    0x03AE2D2C, 0x0798, 0x4F4A, {0xA5, 0x7B, 0x3B, 0x4F, 0x75, 0xD5, 0x49, 0x4B}};
inline constexpr MoaID CLSID_CBrowserAsset = {
    0x5B2B8F2D, 0x27AF, 0x48F5, {0x91, 0xE2, 0x56, 0x45, 0xD6, 0x26, 0x05, 0x2C}};
inline constexpr MoaID CLSID_CBrowserSprite = {
    0x3EE0A019, 0x4C57, 0x409E, {0xA7, 0x05, 0x7C, 0xF6, 0xAE, 0xD1, 0x98, 0x80}};

// Class and interface versions.
inline constexpr int32_t kNetpaneVersion = 1;

// The class table: register, asset, sprite.
xtras::XtraClassTable NetpaneClasses();

}  // namespace netpane
