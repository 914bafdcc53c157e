// xtra-host's Lingo values and symbols. Values live in a table of counted entries reached by
// 64-bit handles (slot and generation), so that a handle a plug-in kept after its last
// release is recognised: it reads as void and is logged, never as another value.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/moa/moa_types.h"

namespace platform::xtra_host {

struct Value {
  enum class Kind { kVoid, kInteger, kFloat, kString, kSymbol, kList, kImage };
  Kind kind = Kind::kVoid;
  int64_t integer = 0;             // kInteger; kSymbol: the symbol
  double number = 0;               // kFloat
  std::string text;                // kString
  std::vector<MoaMmValue> items;   // kList: one reference each
  int32_t width = 0, height = 0, depth = 0;  // kImage
  std::vector<uint8_t> pixels;     // kImage: rows of width * depth / 8 bytes, 4-aligned
};

// Symbols: the first spelling of a name is kept; names differing only in ASCII case
// share one symbol. Symbols count from 1.
class SymbolTable {
 public:
  MoaMmSymbol Intern(std::string_view name);
  // The name, empty for an unknown symbol.
  std::string Name(MoaMmSymbol symbol) const;
  size_t size() const { return names_.size(); }

 private:
  std::vector<std::string> names_;
  std::unordered_map<std::string, MoaMmSymbol> by_folded_;
};

class ValueStore {
 public:
  explicit ValueStore(const SymbolTable* symbols) : symbols_(symbols) {}

  // A new value with one reference.
  MoaMmValue Add(Value value);
  MoaMmValue Integer(int64_t v);
  MoaMmValue Float(double v);
  MoaMmValue String(std::string v);
  MoaMmValue Symbol(MoaMmSymbol v);

  // The value behind the handle; the void value for 0 or a stale handle (logged).
  const Value& Get(MoaMmValue handle) const;
  // The writable value behind a live handle, null otherwise (logged).
  Value* Mutable(MoaMmValue handle);
  bool IsLive(MoaMmValue handle) const;
  // False (logged) for a stale handle; 0 is accepted and ignored.
  bool AddRef(MoaMmValue handle);
  bool Release(MoaMmValue handle);
  // Values whose references are not all released.
  size_t live() const { return live_; }

  // The value as xtra-host prints it: JSON strings, shortest round-trip floats with a ".",
  // #symbol, [a, b], void, image WxHxD.
  std::string Format(MoaMmValue handle) const;

 private:
  struct Slot {
    uint32_t generation = 1;
    uint32_t refs = 0;
    Value value;
  };
  const Slot* Find(MoaMmValue handle) const;
  std::string FormatDepth(MoaMmValue handle, int depth) const;

  const SymbolTable* symbols_;
  std::vector<Slot> slots_;
  std::vector<uint32_t> free_;
  size_t live_ = 0;
};

// The shortest text that reads back as the same double, with a "." unless it has an
// exponent ("1.0", "0.5", "1e+300").
std::string FormatFloat(double v);

}  // namespace platform::xtra_host
