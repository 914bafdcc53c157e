/*
 * Describes the registry keys of the control library as trees of ScriptKey and walks the same
 * trees to write them or to take them away, so a key added to a script is covered in both
 * directions. RegisterModule cleans up first, then writes the version, the three fixed scripts and
 * the type library's script, and stops at the first script failure without undoing earlier keys.
 * UnregisterModule cleans up and then goes through the same scripts regardless of failures. The
 * clean-ups also build or remove the engine server, a file in the library's folder.
 */
#include "player/host/registration.h"

#include <strings.h>

#include "player/host/engine_server_build.h"
#include "player/host/korvex_control.h"
#include "player/host/settings.h"

namespace plenar {

namespace {

using platform::settings::DefaultRegistry;
using platform::settings::kErrorSuccess;
using platform::settings::Registry;
using platform::settings::Root;
using platform::settings::Status;
using Removal = ScriptKey::Removal;

// Hosts look for these component category ids under a class's "Implemented Categories" key before
// they script a control or feed it initial data.
constexpr std::string_view kCategorySafeForScripting = "{7DD95801-9882-11CF-9FA9-00AA006C42C4}";
constexpr std::string_view kCategorySafeForInitializing = "{7DD95802-9882-11CF-9FA9-00AA006C42C4}";

std::string Guid(const com::GUID& guid) { return com::FormatGuid(guid); }

// Without a text no default value is written, and none is deleted on unregistration. That differs
// from an empty text, which is written as an empty default value.
ScriptKey Key(std::string name, Removal removal = Removal::kNormal,
              std::optional<std::string> text = std::nullopt,
              std::vector<ScriptKey::Value> values = {}, std::vector<ScriptKey> keys = {}) {
  return ScriptKey{std::move(name), removal, std::move(text), std::move(values), std::move(keys)};
}

ScriptKey TextKey(std::string name, std::string text) {
  return Key(std::move(name), Removal::kNormal, std::move(text));
}

// "PROGID" = "TEXT" {CLSID = ...} and its version-independent twin with CurVer.
void AddProgIds(std::vector<ScriptKey>* script, const std::string& prog_id,
                const std::string& versioned, const std::string& text, const com::CLSID& clsid) {
  // Both keys carry the CLSID themselves, so a lookup by either name reaches the class without
  // following CurVer.
  script->push_back(Key(versioned, Removal::kNormal, text, {}, {TextKey("CLSID", Guid(clsid))}));
  script->push_back(Key(prog_id, Removal::kNormal, text, {},
                        {TextKey("CLSID", Guid(clsid)), TextKey("CurVer", versioned)}));
}

// The path stays a placeholder until RegisterKey expands it, which lets the scripts that use this
// be built once and serve any module path.
ScriptKey InprocServer() {
  return Key("InprocServer32", Removal::kNormal, "%MODULE%", {{"ThreadingModel", "Apartment"}});
}

// Inside a force-removed class key the kNever mark has no effect on unregistration, because the
// whole class tree is deleted without looking at its children.
ScriptKey SafeCategories() {
  return Key("Implemented Categories", Removal::kNever, std::nullopt, {},
             {Key(std::string(kCategorySafeForScripting)),
              Key(std::string(kCategorySafeForInitializing))});
}

// NoRemove CLSID { ForceRemove {clsid} = text { ... } }
ScriptKey ClassKey(const com::CLSID& clsid, std::string text, std::vector<ScriptKey> keys) {
  // The outer CLSID key is shared by every class on the system and must never be removed; only the
  // class's own key below it is forced.
  return Key("CLSID", Removal::kNever, std::nullopt, {},
             {Key(Guid(clsid), Removal::kForce, std::move(text), {}, std::move(keys))});
}

// An empty parent gives the name alone, so top-level keys such as "CLSID" get no leading
// backslash.
std::string Joined(std::string_view parent, std::string_view name) {
  return parent.empty() ? std::string(name) : std::string(parent) + "\\" + std::string(name);
}

std::string Expanded(std::string_view text, std::string_view module_path) {
  std::string out(text);
  // The search goes on behind the inserted path, so a path that itself contains the placeholder
  // cannot make the loop run forever. "%MODULE%, 1" with /opt/libplenar.so becomes
  // "/opt/libplenar.so, 1".
  for (size_t at = out.find("%MODULE%"); at != std::string::npos;
       at = out.find("%MODULE%", at + module_path.size())) {
    // 8 is the length of "%MODULE%"; change both together.
    out.replace(at, 8, module_path);
  }
  return out;
}

// Packs a registry code into the Win32 facility as HRESULT_FROM_WIN32 does: code 5 becomes
// 0x80070005. Only the low 16 bits of the code survive.
com::HRESULT FromStatus(Status status) {
  return status == kErrorSuccess ? com::S_OK
                                 : com::Hr(0x80070000u | (static_cast<uint32_t>(status) & 0xFFFF));
}

// Writes a key before its children, since they are created below its path. A failure ends the walk
// at once and leaves in place what was written up to then.
Status RegisterKey(const ScriptKey& key, const std::string& parent, std::string_view module) {
  Registry& registry = DefaultRegistry();
  const std::string path = Joined(parent, key.name);
  // A force-removed key is made afresh, without what an older registration left in it.
  if (key.removal == Removal::kForce) DeleteRegistryTree(Root::kClassesRoot, path);
  // A key that is already there has to count as success, because shared parents such as CLSID
  // usually exist before the first registration.
  if (Status status = registry.CreateKey(Root::kClassesRoot, path); status != kErrorSuccess)
    return status;
  // The empty value name is the key's default value.
  if (key.text) {
    const Status status = registry.SetString(Root::kClassesRoot, path, "", Expanded(*key.text, module));
    if (status != kErrorSuccess) return status;
  }
  for (const ScriptKey::Value& value : key.values) {
    const Status status =
        registry.SetString(Root::kClassesRoot, path, value.name, Expanded(value.text, module));
    if (status != kErrorSuccess) return status;
  }
  for (const ScriptKey& child : key.keys) {
    if (Status status = RegisterKey(child, path, module); status != kErrorSuccess) return status;
  }
  return kErrorSuccess;
}

// Takes away what RegisterKey wrote, guided by the same tree but with the children handled first.
// Failures are ignored, so one stubborn key does not keep the others from going.
void UnregisterKey(const ScriptKey& key, const std::string& parent) {
  Registry& registry = DefaultRegistry();
  const std::string path = Joined(parent, key.name);
  // A missing key ends this branch quietly, which makes unregistering twice, or after a partial
  // registration, harmless.
  if (registry.OpenKey(Root::kClassesRoot, path) != kErrorSuccess) return;
  // The subtree goes in one step; removal marks of keys further down are not consulted.
  if (key.removal == Removal::kForce) {
    DeleteRegistryTree(Root::kClassesRoot, path);
    return;
  }
  // Children go first: the count of remaining subkeys decides below whether this key can go as
  // well.
  for (const ScriptKey& child : key.keys) UnregisterKey(child, path);
  // Leaves before the values are touched, so a never-removed key keeps its own text and values
  // too.
  if (key.removal == Removal::kNever) return;
  if (key.text) registry.DeleteValue(Root::kClassesRoot, path, "");
  for (const ScriptKey::Value& value : key.values) {
    registry.DeleteValue(Root::kClassesRoot, path, value.name);
  }
  platform::settings::KeyInfo info;
  // Whatever is still counted here belongs to someone else. One foreign value under
  // Plenar.KorvexVersion gives a value_count of 1 and the key stays; a failed query also keeps it.
  if (registry.QueryInfoKey(Root::kClassesRoot, path, &info) == kErrorSuccess &&
      info.subkey_count == 0 && info.value_count == 0) {
    registry.DeleteKey(Root::kClassesRoot, path);
  }
}

// Only '/' separates folders here. A name without one is returned whole, and the result is a view
// into the caller's text.
std::string_view FileName(std::string_view path) {
  const size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

// The sizes are compared first because the views need not end in a null; with equal sizes
// strncasecmp cannot read beyond either one.
bool SameText(std::string_view a, std::string_view b) {
  return a.size() == b.size() && strncasecmp(a.data(), b.data(), a.size()) == 0;
}

}  // namespace

// Built on the first call and kept for the life of the process, so callers may hold the reference.
// No module path enters it, only the placeholder.
const std::vector<ScriptKey>& ControlScript() {
  static const std::vector<ScriptKey> script = [] {
    const std::string name = "Korvex ActiveX Player";
    std::vector<ScriptKey> keys;
    AddProgIds(&keys, "Dravnik.Korvex", "Dravnik.Korvex.1.1", name, kClsidKorvexP);
    keys.push_back(ClassKey(
        kClsidKorvexP, name,
        {TextKey("ProgID", "Dravnik.Korvex.1.1"), TextKey("VersionIndependentProgID", "Dravnik.Korvex"),
         TextKey("Version", "1.1"), InprocServer(), Key("Control"), Key("Programmable"),
         TextKey("ToolboxBitmap32", "%MODULE%, 1"),
         Key("MiscStatus", Removal::kNormal, "0", {}, {TextKey("1", "131456")}),
         TextKey("TypeLib", Guid(kLibidKorvex)),
         Key("EnableFullPage", Removal::kNormal, std::nullopt, {}, {Key(".kvx")}),
         SafeCategories()}));
    // The three outer keys belong to the system and stay; only the entry for this content type is
    // forced.
    keys.push_back(Key(
        "MIME", Removal::kNever, std::nullopt, {},
        {Key("Database", Removal::kNever, std::nullopt, {},
             {Key("Content Type", Removal::kNever, std::nullopt, {},
                  {Key("application/x-korvex-object", Removal::kForce, std::nullopt,
                       {{"Extension", ".kvx"}, {"CLSID", Guid(kClsidKorvexP)}})})})}));
    // Forced, so anything another program stored below .kvx goes on registration as well as on
    // unregistration.
    keys.push_back(Key(".kvx", Removal::kForce, "Dravnik.Korvex",
                       {{"Content Type", "application/x-korvex-object"}}));
    return keys;
  }();
  return script;
}

const std::vector<ScriptKey>& PropertyPageScript() {
  static const std::vector<ScriptKey> script = [] {
    const std::string name = "KorvexCtrlPage Class";
    std::vector<ScriptKey> keys;
    AddProgIds(&keys, "Plenar.KorvexCtrlPage", "Plenar.KorvexCtrlPage.1", name,
               kClsidKorvexCtrlPage);
    keys.push_back(ClassKey(kClsidKorvexCtrlPage, name, {Key("Programmable"), InprocServer()}));
    return keys;
  }();
  return script;
}

const std::vector<ScriptKey>& VersionScript() {
  static const std::vector<ScriptKey> script = [] {
    const std::string name = "KorvexVersion";
    std::vector<ScriptKey> keys;
    AddProgIds(&keys, "Plenar.KorvexVersion", "Plenar.KorvexVersion.1", name,
               kClsidKorvexVersion);
    keys.push_back(ClassKey(
        kClsidKorvexVersion, name,
        {TextKey("ProgID", "Plenar.KorvexVersion.1"),
         TextKey("VersionIndependentProgID", "Plenar.KorvexVersion"),
         Key("Programmable", Removal::kForce), InprocServer(),
         TextKey("TypeLib", Guid(kLibidKorvex)), SafeCategories()}));
    return keys;
  }();
  return script;
}

// Made anew on each call because the path is put in directly instead of through the placeholder.
// Unregistration depends only on the key names and removal marks, not on these texts.
std::vector<ScriptKey> TypeLibraryScript(std::string_view module_path) {
  const std::string path(module_path);
  const size_t slash = path.rfind('/');
  // Keeps the trailing slash: "/opt/k/libplenar.so" gives "/opt/k/". A bare file name gives ".".
  const std::string directory = slash == std::string::npos ? "." : path.substr(0, slash + 1);
  std::vector<ScriptKey> keys;
  // The library id's own key is not forced, so other versions registered beside 1.1 survive; it
  // goes only once it is empty.
  keys.push_back(Key(
      "TypeLib", Removal::kNever, std::nullopt, {},
      {Key(Guid(kLibidKorvex), Removal::kNormal, std::nullopt, {},
           {Key("1.1", Removal::kForce, "Korvex Player 1.1 Type Library", {},
                {Key("0", Removal::kNormal, std::nullopt, {}, {TextKey("linux64", path)}),
                 TextKey("FLAGS", "0"), TextKey("HELPDIR", directory)})})}));
  std::vector<ScriptKey> interfaces;
  const std::pair<const char*, com::IID> named[] = {{"IKorvexP", IKorvexP::kIid},
                                                    {"_IKorvexPEvents", kIidKorvexPEvents},
                                                    {"IKorvexVersion", kIidKorvexVersion}};
  for (const auto& [name, iid] : named) {
    // The Version value has to match the "1.1" key above, since the two together lead from an
    // interface to its type library.
    interfaces.push_back(Key(Guid(iid), Removal::kForce, name, {},
                             {Key("TypeLib", Removal::kNormal, Guid(kLibidKorvex),
                                  {{"Version", "1.1"}})}));
  }
  keys.push_back(Key("Interface", Removal::kNever, std::nullopt, {}, std::move(interfaces)));
  return keys;
}

com::HRESULT RegisterScript(const std::vector<ScriptKey>& script, std::string_view module_path) {
  for (const ScriptKey& key : script) {
    if (Status status = RegisterKey(key, "", module_path); status != kErrorSuccess)
      return FromStatus(status);
  }
  return com::S_OK;
}

com::HRESULT UnregisterScript(const std::vector<ScriptKey>& script) {
  for (const ScriptKey& key : script) UnregisterKey(key, "");
  return com::S_OK;
}

// Enumerates by index while deleting from the same list, so the index has to be handled with care.
// Each subkey name is a whole path, which works because '/' does not separate registry keys.
void RemoveStaleModuleCopies(Root root, std::string_view key, std::string_view own_path,
                             std::string_view own_name) {
  Registry& registry = DefaultRegistry();
  std::string name;
  for (uint32_t index = 0; registry.EnumKey(root, key, index, &name) == kErrorSuccess;) {
    // The order of the tests matters: the deletion is the last operand, so it is tried only for a
    // name that matches and is not our own path.
    if (!SameText(FileName(name), own_name) || SameText(name, own_path) ||
        !DeleteRegistryTree(root, Joined(key, name))) {
      ++index;  // not a stale copy, or one whose key stays: step over it
      continue;
    }
    // Deleting shifts the remaining subkeys, so the search starts over. It still ends, because
    // each restart follows a removed key: with a refusing A and a deletable B, A is stepped over,
    // B goes, A is stepped over again and the list is done.
    index = 0;
  }
}

// Must run before the scripts: HKCR is a view of HKLM\SOFTWARE\Classes, so several keys deleted
// here are the very ones the scripts then write.
void InstallCleanup(const std::string& module_path, bool build_engine) {
  ClearLocalViewingConfiguration();
  const std::string libid = Guid(kLibidKorvex);
  const std::string stale[] = {
      "SOFTWARE\\Classes\\CLSID\\" + Guid(kClsidKorvexP),
      "SOFTWARE\\Classes\\CLSID\\" + Guid(kClsidKorvexCtrlPage),
      "SOFTWARE\\Classes\\Dravnik.Korvex Player",
      "SOFTWARE\\Classes\\Dravnik.Korvex Player.1",
      "SOFTWARE\\Classes\\Dravnik.Korvex",
      "SOFTWARE\\Classes\\Dravnik.Korvex.1.1",
      "SOFTWARE\\Classes\\TypeLib\\" + libid,
      "SOFTWARE\\Microsoft\\Code Store Database\\Distribution Units\\" + Guid(kClsidKorvexP),
      "SOFTWARE\\Classes\\MIME\\Database\\Content Type\\application/x-korvex-object",
      "SOFTWARE\\Classes\\.kvx",
      "SOFTWARE\\Classes\\Plenar.KorvexCtrlPage",
      "SOFTWARE\\Classes\\Plenar.KorvexCtrlPage.1",
  };
  // Results are ignored, as on a fresh system none of these keys need exist.
  for (const std::string& key : stale) DeleteRegistryTree(Root::kLocalMachine, key);
  DeleteRegistryTree(Root::kCurrentUser, kSettingsKey);
  if (!module_path.empty()) {
    RemoveStaleModuleCopies(Root::kLocalMachine, kModuleUsageKey, module_path,
                            FileName(module_path));
  }
  if (!build_engine || module_path.empty()) return;
  // Without a slash rfind gives npos, and npos + 1 wraps to 0, so the folder is empty and the
  // names below are relative to the current directory.
  const std::string directory = module_path.substr(0, module_path.rfind('/') + 1);
  const std::string server = directory + "kvxe";
  // Build first: a missing or bad patch leaves the old server in place.
  std::vector<uint8_t> library;
  std::vector<uint8_t> patch;
  std::vector<uint8_t> built;
  // Any failed step ends the build without an error, so registration itself goes on and can still
  // succeed.
  if (!ReadWholeFile(module_path, &library) || !ReadWholeFile(directory + "kvxed.dat", &patch) ||
      !ApplyBinaryPatch(library, patch, &built)) {
    return;
  }
  // The rename replaces a running server too (it keeps its file); only when that fails is
  // the old file moved out of the way first.
  if (WriteWholeFile(server, built, 0755)) return;
  // The second write is tried only after the old file is out of the way; its result is not
  // reported.
  if (DeleteOrScheduleDelete(server)) WriteWholeFile(server, built, 0755);
}

void UninstallCleanup(const std::string& module_path, bool delete_engine) {
  if (delete_engine && !module_path.empty()) {
    DeleteOrScheduleDelete(module_path.substr(0, module_path.rfind('/') + 1) + "kvxe");
  }
  ClearLocalViewingConfiguration();
  DeleteRegistryTree(Root::kLocalMachine, "SOFTWARE\\Classes\\.kvx");
  DeleteRegistryTree(Root::kCurrentUser, kSettingsKey);
  // Must come before the pruning below: this key lies under SOFTWARE\Dravnik and would keep that
  // branch from being empty.
  DeleteRegistryTree(Root::kLocalMachine, kVersionKey);
  // Takes only empty branches, so keys of the maker's other products stay.
  PruneEmptyRegistryTree(Root::kCurrentUser, "Software\\Dravnik");
  PruneEmptyRegistryTree(Root::kLocalMachine, "SOFTWARE\\Dravnik");
}

// The clean-up and the version value cannot fail the registration; only the scripts decide the
// result.
com::HRESULT RegisterModule(const std::string& module_path, bool build_engine) {
  InstallCleanup(module_path, build_engine);
  WriteRegistryString(Root::kLocalMachine, kVersionKey, "Version", kVersionText);
  for (const std::vector<ScriptKey>* script :
       {&ControlScript(), &PropertyPageScript(), &VersionScript()}) {
    if (com::HRESULT hr = RegisterScript(*script, module_path); com::Failed(hr)) return hr;
  }
  return RegisterScript(TypeLibraryScript(module_path), module_path);
}

// The scripts are run even when the clean-up could not remove everything, and the answer is S_OK
// in either case.
com::HRESULT UnregisterModule(const std::string& module_path, bool delete_engine) {
  UninstallCleanup(module_path, delete_engine);
  for (const std::vector<ScriptKey>* script :
       {&ControlScript(), &PropertyPageScript(), &VersionScript()}) {
    UnregisterScript(*script);
  }
  return UnregisterScript(TypeLibraryScript(module_path));
}

}  // namespace plenar
