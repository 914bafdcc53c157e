#include "platform/settings/registry_tree.h"

#include <charconv>

namespace platform::settings {
namespace {

constexpr std::string_view kHeader = "korvex-registry 1";
constexpr char kHex[] = "0123456789abcdef";

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

void Escape(std::string_view text, std::string* out) {
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (c == '\\') {
      out->append("\\\\");
    } else if (byte < 0x20 || byte == 0x7F) {
      out->append("\\x");
      out->push_back(kHex[byte >> 4]);
      out->push_back(kHex[byte & 15]);
    } else {
      out->push_back(c);
    }
  }
}

// False for a bad escape, a raw control byte or a result longer than `limit`.
bool Unescape(std::string_view field, size_t limit, std::string* out) {
  out->clear();
  for (size_t i = 0; i < field.size(); ++i) {
    const auto byte = static_cast<unsigned char>(field[i]);
    if (byte < 0x20 || byte == 0x7F) return false;
    if (field[i] != '\\') {
      out->push_back(field[i]);
    } else if (i + 1 < field.size() && field[i + 1] == '\\') {
      out->push_back('\\');
      i += 1;
    } else if (i + 3 < field.size() && field[i + 1] == 'x' && HexDigit(field[i + 2]) >= 0 &&
               HexDigit(field[i + 3]) >= 0) {
      out->push_back(static_cast<char>(HexDigit(field[i + 2]) * 16 + HexDigit(field[i + 3])));
      i += 3;
    } else {
      return false;
    }
    if (out->size() > limit) return false;
  }
  return true;
}

// The line's fields, at most kMaxFields of them: no line may have more (a key line holds
// two and its path), so a longer one is split no further and reads as damaged.
constexpr size_t kMaxFields = kMaxDepth + 2;

std::vector<std::string_view> SplitTabs(std::string_view line, bool* too_many) {
  std::vector<std::string_view> fields;
  *too_many = false;
  for (size_t start = 0;;) {
    const size_t tab = line.find('\t', start);
    fields.push_back(line.substr(start, tab == std::string_view::npos ? tab : tab - start));
    if (tab == std::string_view::npos) return fields;
    if (fields.size() == kMaxFields) {
      *too_many = true;
      return fields;
    }
    start = tab + 1;
  }
}

bool ParseData(ValueType type, std::string_view field, std::vector<uint8_t>* data) {
  data->clear();
  switch (type) {
    case ValueType::kDword: {
      uint32_t number = 0;
      if (field.empty() || field.size() > 10 || field[0] == '+' || field[0] == '-') return false;
      const auto [end, error] = std::from_chars(field.data(), field.data() + field.size(), number);
      if (error != std::errc() || end != field.data() + field.size()) return false;
      for (int i = 0; i < 4; ++i) data->push_back(static_cast<uint8_t>(number >> (8 * i)));
      return true;
    }
    case ValueType::kSz: {
      std::string text;
      if (!Unescape(field, kMaxValueSize, &text)) return false;
      data->assign(text.begin(), text.end());
      return true;
    }
    case ValueType::kBinary:
      if (field.size() % 2 != 0 || field.size() / 2 > kMaxValueSize) return false;
      for (size_t i = 0; i < field.size(); i += 2) {
        const int high = HexDigit(field[i]);
        const int low = HexDigit(field[i + 1]);
        if (high < 0 || low < 0) return false;
        data->push_back(static_cast<uint8_t>(high * 16 + low));
      }
      return true;
    case ValueType::kNone:
      break;
  }
  return false;
}

// The key a key line names, created with its parents; null when the line is damaged.
// Items stop at limit; a line refused for that sets *cut.
RegistryKey* ParseKeyLine(const std::vector<std::string_view>& fields, RegistryTree* tree,
                          size_t* items, size_t limit, bool* cut) {
  if (fields.size() < 2 || fields.size() - 2 > kMaxDepth) return nullptr;
  // Names first, so that a damaged line creates nothing.
  std::vector<std::string> names(fields.size() - 2);
  for (size_t i = 2; i < fields.size(); ++i) {
    std::string& name = names[i - 2];
    if (!Unescape(fields[i], kMaxKeyNameLength, &name) || name.empty() ||
        name.find('\\') != std::string::npos)
      return nullptr;
  }
  RegistryKey* key = fields[1] == "HKCU"   ? &tree->current_user
                     : fields[1] == "HKLM" ? &tree->local_machine
                                           : nullptr;
  for (size_t i = 0; key && i < names.size(); ++i) {
    RegistryKey* child = FindSubkey(*key, names[i]);
    if (!child) {
      if (*items >= limit) {
        *cut = true;
        return nullptr;
      }
      ++*items;
      child = &AddSubkey(*key, names[i]);
    }
    key = child;
  }
  return key;
}

bool ParseValueLine(const std::vector<std::string_view>& fields, RegistryKey* key, size_t* items,
                    size_t limit, bool* cut) {
  if (!key || fields.size() != 4) return false;
  if (*items >= limit) {
    *cut = true;
    return false;
  }
  RegistryValue value;
  if (!Unescape(fields[1], kMaxValueNameLength, &value.name)) return false;
  if (fields[2] == "dword") value.type = ValueType::kDword;
  else if (fields[2] == "sz") value.type = ValueType::kSz;
  else if (fields[2] == "binary") value.type = ValueType::kBinary;
  else return false;
  if (!ParseData(value.type, fields[3], &value.data)) return false;
  std::string folded = FoldName(value.name);
  if (!key->values.contains(folded)) ++*items;
  key->values.insert_or_assign(std::move(folded), std::move(value));
  return true;
}

void FormatValue(const RegistryValue& value, std::string* out) {
  out->append("value\t");
  Escape(value.name, out);
  switch (value.type) {
    case ValueType::kDword: {
      uint32_t number = 0;
      for (size_t i = 0; i < 4 && i < value.data.size(); ++i) number |= uint32_t{value.data[i]} << (8 * i);
      out->append("\tdword\t").append(std::to_string(number));
      break;
    }
    case ValueType::kSz:
      out->append("\tsz\t");
      Escape(std::string_view(reinterpret_cast<const char*>(value.data.data()), value.data.size()), out);
      break;
    case ValueType::kBinary:
    case ValueType::kNone:
      out->append("\tbinary\t");
      for (const uint8_t byte : value.data) {
        out->push_back(kHex[byte >> 4]);
        out->push_back(kHex[byte & 15]);
      }
      break;
  }
  out->push_back('\n');
}

// `line` holds the key line for `key`. Only keys with values and keys without subkeys get
// a line of their own; the others are implied by their descendants' lines, which keeps the
// text no longer than the lines that made the tree.
void FormatKey(const RegistryKey& key, std::string* line, std::string* out) {
  if (!key.values.empty() || key.subkeys.empty()) out->append(*line).push_back('\n');
  for (const auto& [folded, value] : key.values) FormatValue(value, out);
  for (const auto& [folded, child] : key.subkeys) {
    const size_t mark = line->size();
    line->push_back('\t');
    Escape(child->name, line);
    FormatKey(*child, line, out);
    line->resize(mark);
  }
}

void FormatRoot(const RegistryKey& root, std::string_view name, std::string* out) {
  if (root.values.empty() && root.subkeys.empty()) return;
  std::string line = "key\t" + std::string(name);
  FormatKey(root, &line, out);
}

bool SameKey(const RegistryKey& a, const RegistryKey& b) {
  if (a.name != b.name || a.values.size() != b.values.size() || a.subkeys.size() != b.subkeys.size())
    return false;
  for (auto i = a.values.begin(), j = b.values.begin(); i != a.values.end(); ++i, ++j) {
    if (i->first != j->first || i->second.name != j->second.name ||
        i->second.type != j->second.type || i->second.data != j->second.data)
      return false;
  }
  for (auto i = a.subkeys.begin(), j = b.subkeys.begin(); i != a.subkeys.end(); ++i, ++j) {
    if (i->first != j->first || !SameKey(*i->second, *j->second)) return false;
  }
  return true;
}

}  // namespace

std::string FoldName(std::string_view name) {
  std::string folded(name);
  for (char& c : folded) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return folded;
}

RegistryKey* FindSubkey(const RegistryKey& key, std::string_view name) {
  const auto found = key.subkeys.find(FoldName(name));
  return found == key.subkeys.end() ? nullptr : found->second.get();
}

RegistryKey& AddSubkey(RegistryKey& key, std::string_view name) {
  std::unique_ptr<RegistryKey>& child = key.subkeys[FoldName(name)];
  if (!child) {
    child = std::make_unique<RegistryKey>();
    child->name = std::string(name);
  }
  return *child;
}

namespace {
size_t CountKeyItems(const RegistryKey& key) {
  size_t count = key.values.size() + key.subkeys.size();
  for (const auto& [folded, child] : key.subkeys) count += CountKeyItems(*child);
  return count;
}
}  // namespace

size_t CountItems(const RegistryTree& tree) {
  return CountKeyItems(tree.current_user) + CountKeyItems(tree.local_machine);
}

bool SameTree(const RegistryTree& a, const RegistryTree& b) {
  return SameKey(a.current_user, b.current_user) && SameKey(a.local_machine, b.local_machine);
}

namespace {

// Reads text into tree, making at most limit keys and values; *cut tells whether a line was
// refused for the limit.
bool ParseWithin(std::string_view text, RegistryTree* tree, size_t limit, bool* cut) {
  *tree = RegistryTree();
  *cut = false;
  if (text.empty()) return true;
  if (text.size() > kMaxFileSize) return false;
  size_t end = text.find('\n');
  if (end == std::string_view::npos || text.substr(0, end) != kHeader) return false;
  bool whole = true;
  RegistryKey* key = nullptr;
  size_t items = 0;  // keys and values made
  for (size_t start = end + 1; start < text.size(); start = end + 1) {
    end = text.find('\n', start);
    if (end == std::string_view::npos) {
      // A last line without its newline may have been cut short.
      return false;
    }
    bool too_many = false;
    const std::vector<std::string_view> fields =
        SplitTabs(text.substr(start, end - start), &too_many);
    if (too_many) {
      key = nullptr;  // its values go with it, as with any key line skipped
      whole = false;
    } else if (fields[0] == "key") {
      key = ParseKeyLine(fields, tree, &items, limit, cut);
      whole &= key != nullptr;
    } else if (fields[0] == "value") {
      whole &= ParseValueLine(fields, key, &items, limit, cut);
    } else {
      whole = false;
    }
    // Past the bound nothing more is taken: the rest is not read at all.
    if (*cut) return false;
  }
  return whole;
}

}  // namespace

bool ParseRegistry(std::string_view text, RegistryTree* tree) {
  bool cut = false;
  const bool whole = ParseWithin(text, tree, kMaxItems, &cut);
  if (!cut) return whole;
  // A file past the bound is read again short of it, leaving room for the next change.
  ParseWithin(text, tree, kItemsKeptPastBound, &cut);
  return false;
}

std::string FormatRegistry(const RegistryTree& tree) {
  std::string out(kHeader);
  out.push_back('\n');
  FormatRoot(tree.current_user, "HKCU", &out);
  FormatRoot(tree.local_machine, "HKLM", &out);
  return out;
}

}  // namespace platform::settings
