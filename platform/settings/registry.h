// The registry stand-in: keys under three roots holding DWORD, text and binary values,
// answered with the registry's own error codes. HKEY_CURRENT_USER and HKEY_LOCAL_MACHINE
// are stored; HKEY_CLASSES_ROOT is a view of HKEY_LOCAL_MACHINE\SOFTWARE\Classes, so a
// key made through one is seen through the other. Key and value names compare without
// regard to ASCII case and keep the case they were made with (registry_tree.h).
//
// A key path is a list of names joined by "\" ("Software\Dravnik"); the empty path is the
// root. Every call may come from any thread; each is atomic on its own. There are no key
// handles: a call names the root and path, as the settings code opens, uses and closes a
// key in one go.
//
// FileRegistry keeps the tree in one file, shared by every process of the user: a change
// takes the file's lock, re-reads the file, and renames a synced temporary file over it, so
// no change of another process is lost and a reader never sees half a file. MemoryRegistry
// keeps it in memory for tests and can be told to refuse deletions.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/settings/registry_tree.h"

namespace platform::settings {

// Results, numbered as the registry's callers expect.
using Status = int32_t;
inline constexpr Status kErrorSuccess = 0;
inline constexpr Status kErrorFileNotFound = 2;       // no such key or value
inline constexpr Status kErrorAccessDenied = 5;       // a key with subkeys, a refused deletion, an unreadable file
inline constexpr Status kErrorInvalidParameter = 87;  // a bad path, name, type or size
inline constexpr Status kErrorMoreData = 234;         // the caller's buffer is too small
inline constexpr Status kErrorNoMoreItems = 259;      // an enumeration ran past the end
inline constexpr Status kErrorRegistryIo = 1016;      // the file could not be written

enum class Root { kClassesRoot, kCurrentUser, kLocalMachine };

struct KeyInfo {
  uint32_t subkey_count = 0;
  uint32_t max_subkey_name_length = 0;  // in bytes, without a terminator
  uint32_t value_count = 0;
  uint32_t max_value_name_length = 0;
  uint32_t max_value_size = 0;
};

class Registry {
 public:
  virtual ~Registry() = default;

  // Opens the key, making it and its missing parents. `created` (optional) tells whether
  // the key itself is new.
  Status CreateKey(Root root, std::string_view path, bool* created = nullptr);
  // kErrorSuccess when the key exists.
  Status OpenKey(Root root, std::string_view path);
  // Deletes a key that has no subkeys, with its values (kErrorAccessDenied when it has
  // subkeys; kErrorInvalidParameter for a root).
  Status DeleteKey(Root root, std::string_view path);
  Status QueryInfoKey(Root root, std::string_view path, KeyInfo* info);
  // The index-th subkey's name, in case-insensitive order; kErrorNoMoreItems past the end.
  Status EnumKey(Root root, std::string_view path, uint32_t index, std::string* name);
  // The index-th value, in case-insensitive order of names; kErrorNoMoreItems past the end.
  Status EnumValue(Root root, std::string_view path, uint32_t index, RegistryValue* value);

  // Stores a value in an existing key. A DWORD is 4 little-endian bytes; sz data is stored
  // as given (callers include the terminating NUL they want read back).
  Status SetValue(Root root, std::string_view path, std::string_view name, ValueType type,
                  const void* data, uint32_t size);
  // Reads a value as the registry does: `type` and `data` may be null; `size` holds the
  // buffer's size and receives the value's. When data is given and too small, the answer
  // is kErrorMoreData and nothing is copied. With data null, `size` may be null too.
  Status QueryValue(Root root, std::string_view path, std::string_view name, ValueType* type,
                    void* data, uint32_t* size);
  // The whole value.
  Status GetValue(Root root, std::string_view path, std::string_view name, RegistryValue* value);
  Status DeleteValue(Root root, std::string_view path, std::string_view name);
  // Deletes the key with its values and every key below it, as one change. Entries whose
  // deletion is refused stay, with the keys that hold them; kErrorAccessDenied then tells
  // that the key itself stayed (what could go is gone).
  Status DeleteTree(Root root, std::string_view path);

  // Shorthands for SetValue: a DWORD, and a text stored with its terminating NUL.
  Status SetDword(Root root, std::string_view path, std::string_view name, uint32_t number);
  Status SetString(Root root, std::string_view path, std::string_view name, std::string_view text);

 protected:
  // Runs `read` on the current tree under the registry's lock.
  virtual Status Read(const std::function<Status(const RegistryTree&)>& read) = 0;
  // Runs `change` on the current tree under the registry's lock; when it answers success
  // and sets its flag, the change is kept (and stored). A change that fails leaves the tree
  // as it was.
  virtual Status Change(const std::function<Status(RegistryTree&, bool& changed)>& change) = 0;
  // Whether a deletion may go ahead (MemoryRegistry refuses chosen ones). `key` is
  // KeyId's name of the key; `value` is the value's folded name, or null for the key.
  // Called inside Change.
  virtual bool MayDelete(const std::string& key, const std::string* value) const { return true; }
  // "hkcu" or "hklm" and the key's folded path, each name after a "\" (HKCR's keys in
  // HKLM terms); empty for a bad path.
  static std::string KeyId(Root root, std::string_view path);
};

// A registry in memory. Each object is a registry of its own.
class MemoryRegistry : public Registry {
 public:
  // Deletions of this key (or of this value of it) answer kErrorAccessDenied from now on.
  // HKCR paths are taken as HKLM\SOFTWARE\Classes ones.
  void RefuseDeletion(Root root, std::string_view path);
  void RefuseDeletion(Root root, std::string_view path, std::string_view value);

  // The file text of the current contents (for tests).
  std::string Text();
  // Replaces the contents with a registry file's text; false when anything was skipped.
  bool LoadText(std::string_view text);

 protected:
  Status Read(const std::function<Status(const RegistryTree&)>& read) override;
  Status Change(const std::function<Status(RegistryTree&, bool& changed)>& change) override;
  bool MayDelete(const std::string& key, const std::string* value) const override;

 private:
  std::mutex mutex_;
  RegistryTree tree_;
  // (KeyId, folded value name or "\\" for the key itself)
  std::set<std::pair<std::string, std::string>> refused_;
};

// A registry kept in a file (by default RegistryPath()). The directory is made (mode 0700)
// on the first change; a missing file is an empty registry. Beside the file live PATH.lock
// (the changes' lock, never removed) and, briefly, PATH.tmp. A file that exists but cannot
// be read refuses changes with kErrorAccessDenied rather than be replaced; one that cannot
// be written fails them with kErrorRegistryIo.
class FileRegistry : public Registry {
 public:
  explicit FileRegistry(std::string path);
  const std::string& path() const { return path_; }
  // False when the last read of the file skipped damaged lines. The first change after
  // such a read keeps the damaged file as PATH.damaged before replacing it.
  bool LastReadWhole();
  // How many times this object has written the file (for tests counting work).
  uint64_t Stores() const { return stores_; }

 protected:
  Status Read(const std::function<Status(const RegistryTree&)>& read) override;
  Status Change(const std::function<Status(RegistryTree&, bool& changed)>& change) override;

 private:
  struct FileId {
    bool exists = false;
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    int64_t mtime_ns = 0;
    bool operator==(const FileId&) const = default;
  };
  static FileId Identity(const struct stat& info);
  // Re-reads the file when it is not the one last read. Called with mutex_ held.
  void Refresh();
  bool Store();

  const std::string path_;
  std::mutex mutex_;
  RegistryTree tree_;
  FileId loaded_;
  bool loaded_valid_ = false;
  bool whole_ = true;
  bool readable_ = true;
  std::atomic<uint64_t> stores_{0};
};

// $XDG_CONFIG_HOME/korvex/registry, or ~/.config/korvex/registry when that variable is not
// set to an absolute path.
std::string RegistryPath();
// The registry file under a configuration folder (what RegistryPath gives when
// XDG_CONFIG_HOME names that folder).
std::string RegistryPathUnder(const std::string& config_home);

// The registry the system uses: a FileRegistry on RegistryPath() unless a test installed
// another with SetRegistry.
Registry& DefaultRegistry();
// Installs the registry DefaultRegistry answers (nullptr restores the file) and returns
// the one installed before (nullptr for the file). The caller keeps it alive while in use.
Registry* SetRegistry(Registry* registry);

}  // namespace platform::settings
