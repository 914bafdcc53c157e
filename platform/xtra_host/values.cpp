/*
 * Keeps Lingo values in a table of reference-counted slots and turns them into text. A handle
 * carries the slot's generation in its high 32 bits and the slot index plus one in its low 32
 * bits, and Find checks both against the table. Release frees a slot and raises its generation, so
 * handles from its earlier use stop matching even after Add reuses it. Symbols are interned in a
 * table of their own, which the store consults only to print them.
 */
#include "platform/xtra_host/values.h"

#include <cstdio>

#include "platform/base/json_text.h"
#include "platform/base/log.h"

namespace platform::xtra_host {
namespace {

// Compares byte ranges rather than calling tolower, so the result does not depend on the locale
// and bytes above 0x7F pass unchanged.
std::string Fold(std::string_view name) {
  std::string out(name);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

// Lists may hold lists; printing stops at this depth rather than recursing without end
// through a list a plug-in appended to itself.
constexpr int kMaxPrintDepth = 16;

void LogStale(MoaMmValue handle) {
  char text[64];
  std::snprintf(text, sizeof text, "xtra-host: stale value handle 0x%016llx reads as void",
                static_cast<unsigned long long>(handle));
  base::Log(base::LogLevel::kWarning, text);
}

}  // namespace

// The folded name is the key, but the spelling given first is stored: after "TestAsset",
// "testasset" gets the same symbol and Name still answers "TestAsset".
MoaMmSymbol SymbolTable::Intern(std::string_view name) {
  std::string folded = Fold(name);
  const auto it = by_folded_.find(folded);
  if (it != by_folded_.end()) return it->second;
  names_.emplace_back(name);
  // Taken after the append, so the first name gets 1 and 0 stays free to mean no symbol.
  const MoaMmSymbol symbol = static_cast<MoaMmSymbol>(names_.size());
  by_folded_.emplace(std::move(folded), symbol);
  return symbol;
}

std::string SymbolTable::Name(MoaMmSymbol symbol) const {
  if (symbol == 0 || symbol > names_.size()) return {};
  return names_[symbol - 1];
}

// Takes over the references in the value's items without counting them again; Release drops them
// with the list.
MoaMmValue ValueStore::Add(Value value) {
  uint32_t index = 0;
  if (!free_.empty()) {
    index = free_.back();
    free_.pop_back();
  } else {
    index = static_cast<uint32_t>(slots_.size());
    slots_.emplace_back();
  }
  Slot& slot = slots_[index];
  slot.refs = 1;
  slot.value = std::move(value);
  ++live_;
  // The first slot in generation 1 gives 0x0000000100000001; after one release and reuse the same
  // slot gives 0x0000000200000001.
  return (static_cast<uint64_t>(slot.generation) << 32) | (index + 1);
}

MoaMmValue ValueStore::Integer(int64_t v) {
  Value value;
  value.kind = Value::Kind::kInteger;
  value.integer = v;
  return Add(std::move(value));
}

MoaMmValue ValueStore::Float(double v) {
  Value value;
  value.kind = Value::Kind::kFloat;
  value.number = v;
  return Add(std::move(value));
}

MoaMmValue ValueStore::String(std::string v) {
  Value value;
  value.kind = Value::Kind::kString;
  value.text = std::move(v);
  return Add(std::move(value));
}

MoaMmValue ValueStore::Symbol(MoaMmSymbol v) {
  Value value;
  value.kind = Value::Kind::kSymbol;
  value.integer = v;
  return Add(std::move(value));
}

// The pointer leads into slots_, which Add may reallocate, so it must not be kept across an Add.
const ValueStore::Slot* ValueStore::Find(MoaMmValue handle) const {
  const uint64_t index = (handle & 0xFFFFFFFFu);
  if (index == 0 || index > slots_.size()) return nullptr;
  const Slot& slot = slots_[index - 1];
  // A free slot already carries its next generation, so the count is checked too: a handle with
  // that generation has not been given out yet.
  if (slot.refs == 0 || slot.generation != (handle >> 32)) return nullptr;
  return &slot;
}

bool ValueStore::IsLive(MoaMmValue handle) const { return Find(handle) != nullptr; }

const Value& ValueStore::Get(MoaMmValue handle) const {
  // Allocated once and never destroyed, so the reference stays valid even while other static
  // objects are torn down at exit.
  static const Value& kVoid = *new Value;
  if (handle == kMoaMmVoid) return kVoid;
  const Slot* slot = Find(handle);
  if (!slot) {
    LogStale(handle);
    return kVoid;
  }
  return slot->value;
}

Value* ValueStore::Mutable(MoaMmValue handle) {
  const Slot* slot = Find(handle);
  if (!slot) {
    if (handle != kMoaMmVoid) LogStale(handle);
    return nullptr;
  }
  return &const_cast<Slot*>(slot)->value;
}

bool ValueStore::AddRef(MoaMmValue handle) {
  if (handle == kMoaMmVoid) return true;
  const Slot* slot = Find(handle);
  if (!slot) {
    LogStale(handle);
    return false;
  }
  ++const_cast<Slot*>(slot)->refs;
  return true;
}

bool ValueStore::Release(MoaMmValue handle) {
  if (handle == kMoaMmVoid) return true;
  const Slot* found = Find(handle);
  if (!found) {
    LogStale(handle);
    return false;
  }
  Slot& slot = *const_cast<Slot*>(found);
  if (--slot.refs > 0) return true;
  // Moved out first, because clearing the slot would lose the element handles without releasing
  // them.
  std::vector<MoaMmValue> items = std::move(slot.value.items);
  slot.value = Value();
  ++slot.generation;
  free_.push_back(static_cast<uint32_t>(&slot - slots_.data()));
  --live_;
  // Elements go after the slot is free: releasing them may reuse the table.
  for (const MoaMmValue item : items) Release(item);
  return true;
}

std::string ValueStore::Format(MoaMmValue handle) const { return FormatDepth(handle, 0); }

std::string ValueStore::FormatDepth(MoaMmValue handle, int depth) const {
  const Value& v = Get(handle);
  switch (v.kind) {
    case Value::Kind::kVoid:
      return "void";
    case Value::Kind::kInteger:
      return std::to_string(v.integer);
    case Value::Kind::kFloat:
      return FormatFloat(v.number);
    case Value::Kind::kString:
      return base::JsonString(v.text);
    case Value::Kind::kSymbol:
      return "#" + symbols_->Name(static_cast<MoaMmSymbol>(v.integer));
    case Value::Kind::kList: {
      // The outermost list has depth 0, so sixteen nested levels print and a seventeenth becomes
      // "[...]".
      if (depth >= kMaxPrintDepth) return "[...]";
      std::string out = "[";
      for (size_t i = 0; i < v.items.size(); ++i) {
        if (i > 0) out += ", ";
        out += FormatDepth(v.items[i], depth + 1);
      }
      return out + "]";
    }
    case Value::Kind::kImage:
      return "image " + std::to_string(v.width) + "x" + std::to_string(v.height) + "x" +
             std::to_string(v.depth);
  }
  return "void";
}

std::string FormatFloat(double v) {
  std::string text = base::ShortestFloat(v);
  // The "e" spares exponents and the "n" spares texts such as "inf" and "nan"; "1" becomes "1.0".
  if (text.find_first_of(".en") == std::string::npos) text += ".0";
  return text;
}

}  // namespace platform::xtra_host
