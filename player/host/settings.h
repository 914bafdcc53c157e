// The player's per-user switches: numbered DWORD values in one key of the current user's
// registry, each created with its reader's default on the first read, so that after one run
// the key lists every switch a user may edit. Also the start-up step that matches the CPU
// switches to the processor, the clean-up of the shared viewing configuration, and the
// registry helpers that registration uses.
//
// There is no cache: every call goes to the registry (platform::settings::DefaultRegistry),
// from whichever thread calls. Registry failures never reach the user: readers answer 0,
// writers do nothing, the delete helpers answer false.
#pragma once

#include <cstdint>
#include <string_view>

#include "platform/base/cpu.h"
#include "platform/settings/registry.h"

namespace plenar {

class CRenderSystem;

// HKEY_CURRENT_USER key of the switches.
inline constexpr std::string_view kSettingsKey = "Software\\Dravnik\\Korvex\\ActiveX Object Viewer";
// HKEY_CURRENT_USER key of the viewing configuration shared by the player's users, and its
// switch that keeps it from being rewritten or removed.
inline constexpr std::string_view kViewingConfigurationKey =
    "SOFTWARE\\Dravnik\\Korvex\\Common\\Local Viewing Configuration";
inline constexpr std::string_view kFreezeConfiguration = "Freeze Configuration";
inline constexpr std::string_view kNavigationKey = "SOFTWARE\\Dravnik\\Korvex\\Common\\Navigation";

// Switch numbers.
inline constexpr int kSettingBilinear = 1;
inline constexpr int kSettingUseDib = 2;
inline constexpr int kSettingForceDib = 3;
inline constexpr int kSettingForceSoft = 4;
inline constexpr int kSettingJavaFailed = 5;
inline constexpr int kSettingFirstTime = 6;
inline constexpr int kSettingMmx = 7;
inline constexpr int kSettingSse = 8;
inline constexpr int kSettingSse2 = 9;
inline constexpr int kSettingSunJavaLog = 10;
inline constexpr int kSettingForceOoPEngine = 11;
inline constexpr int kSettingForceOoPEngineBeep = 12;
inline constexpr int kSettingAvx2 = 13;

// The value name of switch 1 to 13; null for any other number.
const char* SettingName(int number);

// The switch's value. A missing value, or one that is not exactly 4 bytes long, is
// replaced by `default_value` stored as a DWORD, which is returned. 0 for an unknown
// number (nothing is written) or when the key cannot be made.
uint32_t ReadSetting(int number, uint32_t default_value);
// Stores the switch as a DWORD; does nothing for an unknown number or an unusable key.
void WriteSetting(int number, uint32_t value);

// Matches the MMX, SSE, SSE2 and AVX2 switches to the processor, in that order: a feature the
// processor has is used unless the user stored 0 (a missing switch is created as 1); a
// feature it lacks has its switch forced to 0. Each decision goes to the render system's
// request for that feature at once. The first form asks g_renderSystem (nothing happens
// without one) and the processor.
void ApplyCpuFeatureSettings();
void ApplyCpuFeatureSettings(CRenderSystem& system, const platform::base::CpuFeatures& cpu);

// Removes the viewing configuration unless it is frozen ("Freeze Configuration" a nonzero
// DWORD).
void ClearLocalViewingConfiguration();

// Deletes the key with its values and subkeys. Entries that cannot be deleted are skipped
// and the key then stays; true only when the key itself went.
bool DeleteRegistryTree(platform::settings::Root root, std::string_view path);
// Deletes the key when, after pruning its subkeys the same way, it has neither subkeys nor
// values; true when it was deleted.
bool PruneEmptyRegistryTree(platform::settings::Root root, std::string_view path);
// Stores the text as an sz value (with its terminating NUL), making the key when missing;
// does nothing when the key cannot be made.
void WriteRegistryString(platform::settings::Root root, std::string_view path,
                         std::string_view name, std::string_view text);

}  // namespace plenar
