/*
 * Keeps settings in a tree of keys and named values with a Windows-style registry interface, and
 * picks the process-wide instance. The Registry operations that take a root and path turn them
 * into a Location, refuse bad arguments, and then hand a callback to Read or Change. The subclass
 * supplies the tree and its locking, while the callback does the lookup or edit and sets a flag
 * when it altered something. HKCR has no storage of its own: its paths are rewritten to lie below
 * HKLM\SOFTWARE\Classes, so both routes reach the same keys. Lookups go through FoldName, while
 * the spelling first stored is what callers get back.
 */
#include "platform/settings/registry.h"

#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <utility>

namespace platform::settings {
namespace {

// Where a call's key lives, in stored terms: HKCR's keys sit below HKLM\SOFTWARE\Classes.
struct Location {
  bool current_user = false;
  // These views point into the caller's path (or at literals for HKCR), so a Location must not
  // outlive the path it was made from.
  std::vector<std::string_view> names;
  // The number of leading names that belong to the root (2 for HKCR, else 0): the view's
  // root always exists and cannot be deleted.
  size_t root_names = 0;
};

// Fills a fresh Location by splitting the path at backslashes after any names the root
// contributes. For example, HKCR with CLSID\X gives SOFTWARE, Classes, CLSID, X. False means an
// unknown root, a name that is empty or too long, or too many levels; the Location may then be
// half filled and must not be used.
bool Locate(Root root, std::string_view path, Location* location) {
  switch (root) {
    case Root::kCurrentUser:
      location->current_user = true;
      break;
    case Root::kClassesRoot:
      location->names = {"SOFTWARE", "Classes"};
      location->root_names = 2;
      break;
    case Root::kLocalMachine:
      break;
    default:
      return false;
  }
  // An empty path means the root itself; without this exit the loop would reject it as an empty
  // name.
  if (path.empty()) return true;
  for (size_t start = 0;;) {
    const size_t slash = path.find('\\', start);
    const std::string_view name =
        path.substr(start, slash == std::string_view::npos ? slash : slash - start);
    // Refusing empty names also refuses a leading, trailing or doubled backslash: "A\" yields A
    // and then an empty name.
    if (name.empty() || name.size() > kMaxKeyNameLength) return false;
    location->names.push_back(name);
    // The depth includes the two names HKCR adds, so a path under HKCR may have two levels fewer
    // than one under HKLM.
    if (location->names.size() > kMaxDepth) return false;
    if (slash == std::string_view::npos) return true;
    start = slash + 1;
  }
}

RegistryKey& RootKey(RegistryTree& tree, const Location& location) {
  return location.current_user ? tree.current_user : tree.local_machine;
}

// The key, or null when it does not exist. The HKCR view's root exists even before its
// keys are made.
const RegistryKey* FindKey(const RegistryTree& tree, const Location& location) {
  // Stands in for the HKCR root while SOFTWARE or Classes is absent, so opening it succeeds and
  // enumerating it finds nothing. It is shared by all callers and handed out only as const.
  static const RegistryKey kEmpty;
  const RegistryKey* key = location.current_user ? &tree.current_user : &tree.local_machine;
  for (size_t i = 0; i < location.names.size(); ++i) {
    key = FindSubkey(*key, location.names[i]);
    if (!key) {
      return location.root_names && location.names.size() == location.root_names ? &kEmpty : nullptr;
    }
  }
  return key;
}

// How far the mutable FindKey may go: look only, make just the names the root contributes, or make
// every missing name on the path.
enum class Make { kNothing, kViewRoot, kAll };

// The key, making what `make` allows; `made` (optional) counts the keys made, and
// `created` (optional) tells whether the key itself was made.
RegistryKey* FindKey(RegistryTree& tree, const Location& location, Make make, int* made = nullptr,
                     bool* created = nullptr) {
  RegistryKey* key = &RootKey(tree, location);
  for (size_t i = 0; i < location.names.size(); ++i) {
    RegistryKey* child = FindSubkey(*key, location.names[i]);
    if (!child) {
      // Under kViewRoot, HKCR with Foo on an empty tree makes SOFTWARE and Classes before stopping
      // here at index 2. Those two keys stay, so a caller that may still refuse has to check that
      // the key exists first.
      if (make == Make::kNothing || (make == Make::kViewRoot && i >= location.root_names))
        return nullptr;
      child = &AddSubkey(*key, location.names[i]);
      if (made) ++*made;
      // Making the HKCR root does not count as creating it, since callers see it as existing all
      // along: its last index is 1, below root_names, so this gives false even though two keys
      // were made.
      if (created) *created = i + 1 == location.names.size() && i >= location.root_names;
    }
    key = child;
  }
  return key;
}

// The existing parent of the location's key (which names at least one key), or null.
RegistryKey* ParentKey(RegistryTree& tree, const Location& location) {
  Location parent = location;
  parent.names.pop_back();
  return FindKey(tree, parent, Make::kNothing);
}

// Saturates instead of wrapping: a size of 4294967296 is reported as 4294967295, not 0.
uint32_t Size32(size_t size) { return static_cast<uint32_t>(std::min<size_t>(size, UINT32_MAX)); }

}  // namespace

// One identity per stored key, whatever root it was reached by: HKCR with CLSID and HKLM with
// SOFTWARE\Classes\CLSID give the same id, so a refusal set through one root holds through the
// other. A bad path gives an empty string, which no valid key has.
std::string Registry::KeyId(Root root, std::string_view path) {
  Location location;
  if (!Locate(root, path, &location)) return {};
  std::string id = location.current_user ? "hkcu" : "hklm";
  for (const std::string_view name : location.names) id.append("\\").append(FoldName(name));
  return id;
}

Status Registry::CreateKey(Root root, std::string_view path, bool* created) {
  Location location;
  if (!Locate(root, path, &location)) return kErrorInvalidParameter;
  return Change([&](RegistryTree& tree, bool& changed) {
    int made = 0;
    bool made_key = false;
    FindKey(tree, location, Make::kAll, &made, &made_key);
    // Creating a key that already exists succeeds but reports no change.
    changed = made > 0;
    if (created) *created = made_key;
    return kErrorSuccess;
  });
}

Status Registry::OpenKey(Root root, std::string_view path) {
  Location location;
  if (!Locate(root, path, &location)) return kErrorInvalidParameter;
  return Read([&](const RegistryTree& tree) {
    return FindKey(tree, location) ? kErrorSuccess : kErrorFileNotFound;
  });
}

Status Registry::DeleteKey(Root root, std::string_view path) {
  Location location;
  if (!Locate(root, path, &location)) return kErrorInvalidParameter;
  // Refuses the roots, HKCR's included. It also guarantees ParentKey a name to drop, as pop_back
  // on an empty list is undefined.
  if (location.names.size() <= location.root_names) return kErrorInvalidParameter;
  const std::string id = KeyId(root, path);
  return Change([&](RegistryTree& tree, bool& changed) {
    RegistryKey* parent = ParentKey(tree, location);
    if (!parent) return kErrorFileNotFound;
    const auto child = parent->subkeys.find(FoldName(location.names.back()));
    if (child == parent->subkeys.end()) return kErrorFileNotFound;
    // A key with subkeys is never deleted here, though its values go with it; DeleteTree handles
    // whole branches. Existence is settled first, so a missing key reports not found rather than
    // access denied.
    if (!child->second->subkeys.empty() || !MayDelete(id, nullptr)) return kErrorAccessDenied;
    parent->subkeys.erase(child);
    changed = true;
    return kErrorSuccess;
  });
}

Status Registry::QueryInfoKey(Root root, std::string_view path, KeyInfo* info) {
  Location location;
  if (!Locate(root, path, &location) || !info) return kErrorInvalidParameter;
  return Read([&](const RegistryTree& tree) {
    const RegistryKey* key = FindKey(tree, location);
    if (!key) return kErrorFileNotFound;
    *info = KeyInfo();
    // Name lengths come from the stored spelling and count no terminator, but data sizes are
    // whole: "abc" stored by SetString counts as 4 bytes.
    info->subkey_count = Size32(key->subkeys.size());
    info->value_count = Size32(key->values.size());
    for (const auto& [folded, child] : key->subkeys)
      info->max_subkey_name_length = std::max(info->max_subkey_name_length, Size32(child->name.size()));
    for (const auto& [folded, value] : key->values) {
      info->max_value_name_length = std::max(info->max_value_name_length, Size32(value.name.size()));
      info->max_value_size = std::max(info->max_value_size, Size32(value.data.size()));
    }
    return kErrorSuccess;
  });
}

Status Registry::EnumKey(Root root, std::string_view path, uint32_t index, std::string* name) {
  Location location;
  if (!Locate(root, path, &location) || !name) return kErrorInvalidParameter;
  return Read([&](const RegistryTree& tree) {
    const RegistryKey* key = FindKey(tree, location);
    if (!key) return kErrorFileNotFound;
    // The index is a position in the current contents, so a change between calls can shift it.
    // With A, B, C, deleting index 0 and then asking for 1 gives C and skips B.
    if (index >= key->subkeys.size()) return kErrorNoMoreItems;
    *name = std::next(key->subkeys.begin(), index)->second->name;
    return kErrorSuccess;
  });
}

Status Registry::EnumValue(Root root, std::string_view path, uint32_t index, RegistryValue* value) {
  Location location;
  if (!Locate(root, path, &location) || !value) return kErrorInvalidParameter;
  return Read([&](const RegistryTree& tree) {
    const RegistryKey* key = FindKey(tree, location);
    if (!key) return kErrorFileNotFound;
    if (index >= key->values.size()) return kErrorNoMoreItems;
    *value = std::next(key->values.begin(), index)->second;
    return kErrorSuccess;
  });
}

Status Registry::SetValue(Root root, std::string_view path, std::string_view name, ValueType type,
                          const void* data, uint32_t size) {
  Location location;
  if (!Locate(root, path, &location) || name.size() > kMaxValueNameLength ||
      size > kMaxValueSize || (size && !data))
    return kErrorInvalidParameter;
  // A dword must be exactly 4 bytes; strings and binary data may have any size up to the bound,
  // and a string's terminator is not checked here.
  if (type != ValueType::kSz && type != ValueType::kBinary && !(type == ValueType::kDword && size == 4))
    return kErrorInvalidParameter;
  const auto* bytes = static_cast<const uint8_t*>(data);
  return Change([&](RegistryTree& tree, bool& changed) {
    // Only an existing key (or the view's root, which always exists) takes the value:
    // nothing is made on the way to a refusal.
    if (!FindKey(std::as_const(tree), location)) return kErrorFileNotFound;
    RegistryKey* key = FindKey(tree, location, Make::kViewRoot);
    RegistryValue& value = key->values[FoldName(name)];
    // A type of kNone marks an entry just made by the lookup above. An existing value keeps its
    // first spelling: writing BILINEAR over Bilinear replaces the data but not the name.
    if (value.type == ValueType::kNone) value.name = std::string(name);
    value.type = type;
    value.data.assign(bytes, bytes + size);
    changed = true;
    return kErrorSuccess;
  });
}

Status Registry::GetValue(Root root, std::string_view path, std::string_view name, RegistryValue* value) {
  Location location;
  if (!Locate(root, path, &location) || !value) return kErrorInvalidParameter;
  return Read([&](const RegistryTree& tree) {
    const RegistryKey* key = FindKey(tree, location);
    if (!key) return kErrorFileNotFound;
    const auto found = key->values.find(FoldName(name));
    if (found == key->values.end()) return kErrorFileNotFound;
    *value = found->second;
    return kErrorSuccess;
  });
}

Status Registry::QueryValue(Root root, std::string_view path, std::string_view name, ValueType* type,
                            void* data, uint32_t* size) {
  if (data && !size) return kErrorInvalidParameter;
  RegistryValue value;
  const Status status = GetValue(root, path, name, &value);
  if (status != kErrorSuccess) return status;
  // The capacity is read before the same variable is overwritten with the needed size. With a
  // 4-byte value and a size of 2, the caller gets kErrorMoreData, a size of 4 and an untouched
  // buffer; with null data it simply learns type and size.
  const uint32_t room = size ? *size : 0;
  if (type) *type = value.type;
  if (size) *size = Size32(value.data.size());
  if (!data) return kErrorSuccess;
  if (room < value.data.size()) return kErrorMoreData;
  if (!value.data.empty()) std::memcpy(data, value.data.data(), value.data.size());
  return kErrorSuccess;
}

Status Registry::DeleteValue(Root root, std::string_view path, std::string_view name) {
  Location location;
  if (!Locate(root, path, &location)) return kErrorInvalidParameter;
  const std::string id = KeyId(root, path);
  const std::string folded = FoldName(name);
  return Change([&](RegistryTree& tree, bool& changed) {
    RegistryKey* key = FindKey(tree, location, Make::kNothing);
    if (!key) return kErrorFileNotFound;
    const auto found = key->values.find(folded);
    if (found == key->values.end()) return kErrorFileNotFound;
    if (!MayDelete(id, &folded)) return kErrorAccessDenied;
    key->values.erase(found);
    changed = true;
    return kErrorSuccess;
  });
}

namespace {

// Removes from `key` (KeyId `id`) what may go; true when nothing is left in it.
bool PruneKey(RegistryKey& key, const std::string& id,
              const std::function<bool(const std::string&, const std::string*)>& may_delete) {
  // Erasing gives the next iterator, so the loop advances in one branch or the other and never
  // steps from an erased entry.
  for (auto it = key.values.begin(); it != key.values.end();) {
    it = may_delete(id, &it->first) ? key.values.erase(it) : std::next(it);
  }
  for (auto it = key.subkeys.begin(); it != key.subkeys.end();) {
    // The map keys are already folded, so appending one gives the same form as KeyId and matches
    // the stored refusals.
    const std::string child_id = id + "\\" + it->first;
    const bool empty = PruneKey(*it->second, child_id, may_delete);
    // Children are emptied before they are judged. One that keeps anything, or may not go itself,
    // stays and so keeps this key and every key above it non-empty.
    it = empty && may_delete(child_id, nullptr) ? key.subkeys.erase(it) : std::next(it);
  }
  return key.values.empty() && key.subkeys.empty();
}

}  // namespace

Status Registry::DeleteTree(Root root, std::string_view path) {
  Location location;
  if (!Locate(root, path, &location)) return kErrorInvalidParameter;
  if (location.names.size() <= location.root_names) return kErrorInvalidParameter;
  const std::string id = KeyId(root, path);
  bool gone = false;
  const Status status = Change([&](RegistryTree& tree, bool& changed) {
    RegistryKey* parent = ParentKey(tree, location);
    if (!parent) return kErrorFileNotFound;
    const auto child = parent->subkeys.find(FoldName(location.names.back()));
    if (child == parent->subkeys.end()) return kErrorFileNotFound;
    const auto may_delete = [this](const std::string& key, const std::string* value) {
      return MayDelete(key, value);
    };
    // Whatever could go went, also when the key itself stays.
    changed = true;
    if (PruneKey(*child->second, id, may_delete) && MayDelete(id, nullptr)) {
      parent->subkeys.erase(child);
      gone = true;
    }
    // Success is returned even when something was refused, so that the partial removal counts as a
    // completed change. The refusal travels in gone and becomes kErrorAccessDenied only after
    // Change has returned.
    return kErrorSuccess;
  });
  if (status != kErrorSuccess) return status;
  return gone ? kErrorSuccess : kErrorAccessDenied;
}

Status Registry::SetDword(Root root, std::string_view path, std::string_view name, uint32_t number) {
  // Bytes are laid out low first whatever the host's order: 0x01020304 is stored as 04 03 02 01.
  const uint8_t bytes[4] = {static_cast<uint8_t>(number), static_cast<uint8_t>(number >> 8),
                            static_cast<uint8_t>(number >> 16), static_cast<uint8_t>(number >> 24)};
  return SetValue(root, path, name, ValueType::kDword, bytes, 4);
}

Status Registry::SetString(Root root, std::string_view path, std::string_view name, std::string_view text) {
  // The bound is strict because a terminator is added: text of kMaxValueSize - 1 bytes fills the
  // value exactly.
  if (text.size() >= kMaxValueSize) return kErrorInvalidParameter;
  std::string stored(text);
  stored.push_back('\0');
  return SetValue(root, path, name, ValueType::kSz, stored.data(), Size32(stored.size()));
}

void MemoryRegistry::RefuseDeletion(Root root, std::string_view path) {
  std::lock_guard lock(mutex_);
  // A backslash in the value's place marks the key itself; MayDelete builds the same pair when it
  // is given no value.
  refused_.emplace(KeyId(root, path), "\\");
}

void MemoryRegistry::RefuseDeletion(Root root, std::string_view path, std::string_view value) {
  std::lock_guard lock(mutex_);
  refused_.emplace(KeyId(root, path), FoldName(value));
}

std::string MemoryRegistry::Text() {
  std::lock_guard lock(mutex_);
  return FormatRegistry(tree_);
}

bool MemoryRegistry::LoadText(std::string_view text) {
  std::lock_guard lock(mutex_);
  return ParseRegistry(text, &tree_);
}

Status MemoryRegistry::Read(const std::function<Status(const RegistryTree&)>& read) {
  std::lock_guard lock(mutex_);
  return read(tree_);
}

Status MemoryRegistry::Change(const std::function<Status(RegistryTree&, bool& changed)>& change) {
  // The lock is held for the whole callback, so the lookup and the edit are one step to other
  // threads. The tree is edited in place.
  std::lock_guard lock(mutex_);
  bool changed = false;
  return change(tree_, changed);
}

// Takes no lock itself: the deleting operations call it from inside Change, which already holds
// the mutex.
bool MemoryRegistry::MayDelete(const std::string& key, const std::string* value) const {
  return refused_.count({key, value ? *value : std::string("\\")}) == 0;
}

std::string RegistryPath() {
  const char* config = std::getenv("XDG_CONFIG_HOME");
  // Only an absolute directory counts; an empty or relative setting falls through to the home
  // directory.
  if (config && config[0] == '/') return RegistryPathUnder(config);
  const char* home = std::getenv("HOME");
  std::string base = home && home[0] ? home : "";
  if (base.empty()) {
    // The account entry lives in storage the C library reuses, so the directory is copied into
    // base at once.
    if (const passwd* entry = ::getpwuid(::getuid()); entry && entry->pw_dir) base = entry->pw_dir;
  }
  return RegistryPathUnder(base + "/.config");
}

std::string RegistryPathUnder(const std::string& config_home) {
  return config_home + "/korvex/registry";
}

namespace {
std::atomic<Registry*> g_installed{nullptr};
}  // namespace

Registry& DefaultRegistry() {
  // An installed registry wins on every call. Otherwise the file registry is made on first need,
  // and its path is fixed then: later changes to the environment do not move it.
  if (Registry* installed = g_installed.load(std::memory_order_acquire)) return *installed;
  static FileRegistry file(RegistryPath());
  return file;
}

// Returns the registry installed before, or null if there was none, so a caller can put it back;
// null restores the file registry. Only the pointer is held, so the object must outlive its use
// and stays the caller's to destroy.
Registry* SetRegistry(Registry* registry) {
  return g_installed.exchange(registry, std::memory_order_acq_rel);
}

}  // namespace platform::settings
