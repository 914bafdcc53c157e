// The key tree behind the registry stand-in, and its file format.
//
// Names of keys and values compare without regard to ASCII case and keep the case they
// were first created with. Each root (HKCU, HKLM) is a key without a name; HKCR is not a
// root of its own but a view of HKLM\SOFTWARE\Classes (registry.h).
//
// The file is UTF-8 text, one item per line, each line ending in "\n":
//
//   korvex-registry 1
//   key<TAB>HKCU<TAB>Software<TAB>Dravnik         a key, its path one name per field
//   value<TAB>Bilinear<TAB>dword<TAB>1             a value of the key above it
//   value<TAB>Version<TAB>sz<TAB>5.3.0.228\x00
//   value<TAB><TAB>binary<TAB>00ff10               (an empty name: the key's default value)
//
// The first line names the format and its version. A key line names its root (HKCU or
// HKLM) and then its path; it creates every missing parent, and "key<TAB>HKCU" alone
// stands for the root itself. A value line belongs to the last key line before it. A
// dword is a decimal number up to 4294967295; sz data is the stored bytes as text
// (callers usually store a terminating NUL, written "\x00"); binary data is two lowercase
// hex digits per byte. Names and sz data escape "\" as "\\" and every byte below 0x20,
// and 0x7F, as "\xHH". The writer gives a line to each key that has values or no subkeys
// (the others are implied), parents first and siblings sorted case-insensitively, so the
// same tree always gives the same file, and never a longer one than the text it was read
// from.
//
// The file comes from outside: the reader bounds every length (kMaxKeyNameLength, kMaxDepth,
// kMaxValueNameLength, kMaxValueSize, kMaxFileSize) and the count of keys and values it
// makes (kMaxItems), skips a line it cannot read together with the values of a key line it
// skipped, and reports that it did.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace platform::settings {

// Value types, numbered as the registry numbers them.
enum class ValueType : uint32_t { kNone = 0, kSz = 1, kBinary = 3, kDword = 4 };

inline constexpr size_t kMaxKeyNameLength = 255;
inline constexpr size_t kMaxDepth = 512;
inline constexpr size_t kMaxValueNameLength = 16383;
inline constexpr size_t kMaxValueSize = 1 << 20;
inline constexpr size_t kMaxFileSize = 16 << 20;
// Keys and values a file may hold together: what a reader builds is bounded by what it
// holds, not only by its bytes (a short key line can make hundreds of keys).
inline constexpr size_t kMaxItems = 100000;
// What a reader keeps of a file past kMaxItems: room is left for changes, so that the next
// one goes in and keeps the file it replaces aside as damaged.
inline constexpr size_t kItemsKeptPastBound = kMaxItems * 9 / 10;

struct RegistryValue {
  std::string name;  // as first stored
  ValueType type = ValueType::kNone;
  std::vector<uint8_t> data;
};

struct RegistryKey {
  std::string name;  // as first created; empty for a root
  // Both keyed by the lower-cased name, which also gives the enumeration order.
  std::map<std::string, std::unique_ptr<RegistryKey>> subkeys;
  std::map<std::string, RegistryValue> values;
};

struct RegistryTree {
  RegistryKey current_user;
  RegistryKey local_machine;
};

// The name as the maps key it (ASCII letters lower-cased).
std::string FoldName(std::string_view name);

// The child of that name, or null.
RegistryKey* FindSubkey(const RegistryKey& key, std::string_view name);
// The child of that name, created when missing.
RegistryKey& AddSubkey(RegistryKey& key, std::string_view name);

// The keys (roots aside) and values the tree holds.
size_t CountItems(const RegistryTree& tree);

// True when the two trees hold the same keys and values with the same spelling.
bool SameTree(const RegistryTree& a, const RegistryTree& b);

// Reads a file's text into `tree` (which is emptied first). False when anything was
// skipped: a damaged line, an over-long item or an unknown header (then nothing is read).
// Of a file past kMaxItems the first kItemsKeptPastBound items are kept. Empty text is an
// empty registry.
bool ParseRegistry(std::string_view text, RegistryTree* tree);

// The file's text for the tree.
std::string FormatRegistry(const RegistryTree& tree);

}  // namespace platform::settings
