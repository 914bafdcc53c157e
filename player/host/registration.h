// Registration of the control library: the registry scripts of its three classes and of
// its type library, run by a small registrar, and the clean-ups around them (old
// installations' keys, the per-user settings, building or removing the engine server).
// All keys go to the settings store (platform::settings::DefaultRegistry); HKCR is a view
// of HKLM\SOFTWARE\Classes there, so the scripts and the clean-ups meet.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/com/types.h"
#include "platform/settings/registry.h"

namespace plenar {

namespace com = platform::com;

inline constexpr com::CLSID kClsidKorvexVersion{
    0xEB520CAD, 0x24B5, 0x40E1, {0xAA, 0x48, 0x24, 0x82, 0xEF, 0x25, 0x40, 0xE4}};
inline constexpr com::IID kIidKorvexVersion{
    0x7078D07B, 0xC76C, 0x41A8, {0x8C, 0xBF, 0xBB, 0x6E, 0xCD, 0xF1, 0xA8, 0x60}};

// HKLM key and value of the installed player's version.
inline constexpr std::string_view kVersionKey = "SOFTWARE\\Dravnik\\Korvex\\ActiveX";
inline constexpr std::string_view kVersionText = "5.3.0.228";
// HKLM key listing the installed copies of shared modules, one subkey per module path.
inline constexpr std::string_view kModuleUsageKey =
    "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\ModuleUsage";

// A key of a registry script: created with its default text and values on registration.
// On unregistration a force-removed key goes with everything below it, a never-removed one
// stays (its subkeys are unregistered), any other loses the script's values and goes only
// when nothing else is left in it. "%MODULE%" in texts stands for the library's path.
struct ScriptKey {
  enum class Removal { kNormal, kForce, kNever };
  struct Value {
    std::string name;
    std::string text;
  };
  std::string name;
  Removal removal = Removal::kNormal;
  std::optional<std::string> text;
  std::vector<Value> values;
  std::vector<ScriptKey> keys;
};

// The scripts of the control, its property page and its version object (keys of HKCR).
const std::vector<ScriptKey>& ControlScript();
const std::vector<ScriptKey>& PropertyPageScript();
const std::vector<ScriptKey>& VersionScript();
// The type library's keys for a library at `module_path`.
std::vector<ScriptKey> TypeLibraryScript(std::string_view module_path);

// Runs a script against HKCR. Registration answers the first failure as an HRESULT made
// from the registry's code; unregistration goes on past failures and answers S_OK.
com::HRESULT RegisterScript(const std::vector<ScriptKey>& script, std::string_view module_path);
com::HRESULT UnregisterScript(const std::vector<ScriptKey>& script);

// Deletes the subkeys of `key` that name another copy of this library: a path (with '/')
// whose file name is `own_name` (ASCII case ignored) but which is not `own_path`. Only
// keys go: files named in the registry are not this library's to delete.
void RemoveStaleModuleCopies(platform::settings::Root root, std::string_view key,
                             std::string_view own_path, std::string_view own_name);

// Before registration: resets the viewing configuration (unless frozen) and the player's
// settings, removes what older installations registered, and with `build_engine` rebuilds
// the engine server beside the library from its patch. The old server is replaced only
// once the new one is built.
void InstallCleanup(const std::string& module_path, bool build_engine);
// Before unregistration: with `delete_engine` removes the engine server; then resets the
// settings and removes the maker's keys that nothing else uses.
void UninstallCleanup(const std::string& module_path, bool delete_engine);

// The exports' work for a library at `module_path`.
com::HRESULT RegisterModule(const std::string& module_path, bool build_engine);
com::HRESULT UnregisterModule(const std::string& module_path, bool delete_engine);

}  // namespace plenar
