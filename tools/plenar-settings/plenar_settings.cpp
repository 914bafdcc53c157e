// plenar-settings: reads and edits the registry stand-in the player keeps its settings in.
//
//   plenar-settings dump [KEY]
//   plenar-settings get KEY NAME
//   plenar-settings set KEY NAME dword N
//   plenar-settings set KEY NAME sz TEXT
//   plenar-settings delete KEY [NAME]
//
// KEY is a root (HKCU, HKLM, HKCR or their long names) and a path, "HKCU\Software\Dravnik".
// dump prints "KEY<TAB>NAME<TAB>TYPE<TAB>DATA" per value, or a bare KEY for a key without
// values, sorted without regard to case; get prints DATA. TYPE is dword, sz or binary; DATA
// is decimal, text with "\\", "\t" and "\n" escaped (without its terminating NUL), or
// lowercase hex. Exit status 1 for a missing key or value or bad arguments.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/byte_order.h"
#include "platform/base/program.h"
#include "platform/settings/registry.h"
#include "player/host/settings.h"
#include "tools/common/command_line.h"
#include "tools/common/usage.h"

namespace {

namespace ps = platform::settings;

// ParseKey fills this. root_name is the short root name whatever spelling was typed, so output
// looks the same for HKCU and HKEY_CURRENT_USER; path is relative to the root and empty for the
// root itself.
struct Key {
  ps::Root root = ps::Root::kCurrentUser;
  std::string root_name;
  std::string path;
  // A bare root comes out as "HKCU", without a trailing backslash.
  std::string Text() const { return path.empty() ? root_name : root_name + "\\" + path; }
};

// Splits at the first backslash and matches the root without regard to case; the path keeps its
// case. "hkcu\Software\Dravnik" gives root_name "HKCU" and path "Software\Dravnik". An unknown
// root returns false and leaves *key as it was.
bool ParseKey(std::string_view text, Key* key) {
  const size_t slash = text.find('\\');
  // Without a backslash slash is npos, and substr then takes the whole text as the root.
  std::string root(text.substr(0, slash));
  std::transform(root.begin(), root.end(), root.begin(), [](unsigned char c) {
    return static_cast<char>(std::toupper(c));
  });
  if (root == "HKCU" || root == "HKEY_CURRENT_USER") {
    key->root = ps::Root::kCurrentUser;
    key->root_name = "HKCU";
  } else if (root == "HKLM" || root == "HKEY_LOCAL_MACHINE") {
    key->root = ps::Root::kLocalMachine;
    key->root_name = "HKLM";
  } else if (root == "HKCR" || root == "HKEY_CLASSES_ROOT") {
    key->root = ps::Root::kClassesRoot;
    key->root_name = "HKCR";
  } else {
    return false;
  }
  // "HKCU" and "HKCU\" both end up with an empty path.
  key->path = slash == std::string_view::npos ? "" : std::string(text.substr(slash + 1));
  return true;
}

std::string TypeName(ps::ValueType type) {
  switch (type) {
    case ps::ValueType::kDword:
      return "dword";
    case ps::ValueType::kSz:
      return "sz";
    // Every other type is called binary, in step with Data, which writes such values as hex.
    default:
      return "binary";
  }
}

std::string Data(const ps::RegistryValue& value) {
  std::string out;
  // A dword whose data is not four bytes long falls through to the hex loop below, since LoadLE32
  // reads four bytes.
  if (value.type == ps::ValueType::kDword && value.data.size() == 4) {
    const uint32_t n = platform::base::LoadLE32(value.data.data());
    return std::to_string(n);
  }
  if (value.type == ps::ValueType::kSz) {
    size_t size = value.data.size();
    // One trailing NUL is dropped, if there is one; the size test keeps an empty value from being
    // indexed at -1.
    if (size > 0 && value.data[size - 1] == 0) --size;
    for (size_t i = 0; i < size; ++i) {
      const char c = static_cast<char>(value.data[i]);
      // Tab and newline separate fields and lines in a dump, so they are escaped. The backslash is
      // escaped too, or a backslash followed by "t" would read like a tab: C:\tmp prints as
      // C:\\tmp.
      if (c == '\\') {
        out += "\\\\";
      } else if (c == '\t') {
        out += "\\t";
      } else if (c == '\n') {
        out += "\\n";
      } else {
        out += c;
      }
    }
    return out;
  }
  static const char kHex[] = "0123456789abcdef";
  for (uint8_t byte : value.data) {
    // High half first: the byte 0xA5 becomes "a5".
    out += kHex[byte >> 4];
    out += kHex[byte & 15];
  }
  return out;
}

// Used for comparing lines in the sort; the printed lines keep their case.
std::string Fold(const std::string& text) {
  std::string folded = text;
  std::transform(folded.begin(), folded.end(), folded.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return folded;
}

// Appends the key's own lines, then recurses into its subkeys, in the registry's order; Run sorts
// afterwards.
void Collect(const Key& key, std::vector<std::string>* lines) {
  ps::Registry& registry = ps::DefaultRegistry();
  ps::RegistryValue value;
  uint32_t index = 0;
  // Any status but success ends the listing, and index is then the number of values found.
  for (; registry.EnumValue(key.root, key.path, index, &value) == ps::kErrorSuccess; ++index) {
    lines->push_back(key.Text() + "\t" + value.name + "\t" + TypeName(value.type) + "\t" +
                     Data(value));
  }
  // A key without values gets its bare line even when it has subkeys.
  if (index == 0) lines->push_back(key.Text());
  std::string name;
  for (uint32_t i = 0; registry.EnumKey(key.root, key.path, i, &name) == ps::kErrorSuccess; ++i) {
    // The copy carries the root over, so only the path grows: "Software" with subkey "Dravnik"
    // becomes "Software\Dravnik".
    Key child = key;
    child.path = key.path.empty() ? name : key.path + "\\" + name;
    Collect(child, lines);
  }
}

constexpr char kUsage[] =
    "usage: plenar-settings dump [KEY] | get KEY NAME | set KEY NAME dword N |\n"
    "       set KEY NAME sz TEXT | delete KEY [NAME]\n";

int Usage() {
  std::fputs(kUsage, stderr);
  return 1;
}

// Returns the exit status. A known command with the wrong number of arguments matches no branch
// and ends at the Usage call on the last line.
int Run(const std::vector<std::string_view>& args) {
  if (args.empty()) return Usage();
  ps::Registry& registry = ps::DefaultRegistry();
  const std::string_view command = args[0];
  Key key;
  if (command == "dump" && args.size() <= 2) {
    std::vector<Key> keys;
    if (args.size() == 2) {
      if (!ParseKey(args[1], &key)) return Usage();
      // Collect would print a bare line for a missing key, as if it existed without values, so its
      // presence is tested first.
      if (registry.OpenKey(key.root, key.path) != ps::kErrorSuccess) return 1;
      keys.push_back(key);
    } else {
      // A dump without KEY covers these two roots; HKCR has to be named.
      keys.push_back({ps::Root::kCurrentUser, "HKCU", ""});
      keys.push_back({ps::Root::kLocalMachine, "HKLM", ""});
    }
    std::vector<std::string> lines;
    for (const Key& k : keys) Collect(k, &lines);
    // Whole lines are compared. A tab sorts before a backslash, so a key's values come ahead of
    // its subkeys' lines. Lines that differ only in case keep the order they were collected in.
    std::stable_sort(lines.begin(), lines.end(),
                     [](const std::string& a, const std::string& b) { return Fold(a) < Fold(b); });
    for (const std::string& line : lines) std::printf("%s\n", line.c_str());
    return 0;
  }
  // The size test comes first because ParseKey reads args[1].
  if (args.size() < 2 || !ParseKey(args[1], &key)) return Usage();
  if (command == "get" && args.size() == 3) {
    ps::RegistryValue value;
    if (registry.GetValue(key.root, key.path, args[2], &value) != ps::kErrorSuccess) return 1;
    std::printf("%s\n", Data(value).c_str());
    return 0;
  }
  if (command == "set" && args.size() == 5) {
    ps::Status status = ps::kErrorInvalidParameter;
    if (args[3] == "dword") {
      long number = 0;
      // The number is parsed before the key is created, so a bad one leaves no empty key behind.
      // The upper limit is the largest uint32_t, so the cast below loses nothing.
      if (!plenar::tools::ParseLong(args[4], 0, 0xFFFFFFFFL, &number)) return Usage();
      if (registry.CreateKey(key.root, key.path) != ps::kErrorSuccess) return 1;
      status = registry.SetDword(key.root, key.path, args[2], static_cast<uint32_t>(number));
    } else if (args[3] == "sz") {
      if (registry.CreateKey(key.root, key.path) != ps::kErrorSuccess) return 1;
      status = registry.SetString(key.root, key.path, args[2], args[4]);
    } else {
      return Usage();
    }
    return status == ps::kErrorSuccess ? 0 : 1;
  }
  if (command == "delete" && (args.size() == 2 || args.size() == 3)) {
    if (args.size() == 3) {
      return registry.DeleteValue(key.root, key.path, args[2]) == ps::kErrorSuccess ? 0 : 1;
    }
    // A bare root is refused, so "delete HKCU" cannot remove everything under it.
    if (key.path.empty()) return Usage();
    return plenar::DeleteRegistryTree(key.root, key.path) ? 0 : 1;
  }
  return Usage();
}

int Main(int argc, char** argv) {
  if (argc == 2 && plenar::tools::IsHelpOption(argv[1])) return plenar::tools::PrintUsage(kUsage);
  std::vector<std::string_view> args(argv + 1, argv + argc);
  return Run(args);
}

}  // namespace

int main(int argc, char** argv) {
  return platform::base::RunProgram("plenar-settings", argc, argv, Main);
}
