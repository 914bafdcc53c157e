// What a tool decodes: a file read whole, with the budget its bytes allow in force on the
// reading thread for as long as the input lives. Whatever the tool's
// readers and decoders hold or work through for the file's claims is then charged and
// bounded as a load of the same bytes would be, so a small hostile file costs a tool no
// more than it costs the player. Tools that read object files or coded data take them
// through one, and keep it for as long as they decode.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <new>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "player/format/decode_budget.h"

namespace plenar::tools {

class DecoderInput {
 public:
  // Reads the file through the one capped reader (platform/base/file_bytes.h); "-" reads
  // standard input. ok() tells whether it could be read, error() why not.
  explicit DecoderInput(const std::string& path);
  // Bytes the caller already holds (a test, or data taken from a pipe).
  explicit DecoderInput(std::vector<uint8_t> bytes);
  DecoderInput(const DecoderInput&) = delete;
  DecoderInput& operator=(const DecoderInput&) = delete;

  bool ok() const { return error_.empty(); }
  const std::string& error() const { return error_; }
  std::span<const uint8_t> bytes() const { return bytes_; }
  const std::vector<uint8_t>& vector() const { return bytes_; }
  platform::base::DecodeBudget& budget() { return scope_.budget(); }

 private:
  static std::vector<uint8_t> Read(const std::string& path, std::string* error);

  // The budget of a load that has received the whole input, in force while it lives.
  class Scope {
   public:
    explicit Scope(uint64_t bytes)
        : budget_(platform::base::DecodeBudget::ForBytes(bytes)), in_force_(&budget_) {}
    platform::base::DecodeBudget& budget() { return budget_; }

   private:
    platform::base::DecodeBudget budget_;
    CBudgetInForce in_force_;
  };

  std::string error_;
  std::vector<uint8_t> bytes_;
  Scope scope_;
};

// Runs a tool's command. Memory that an input's budget refuses (its claims ask for more
// than its bytes allow) ends the command with a message naming the tool and status 1.
int RunWithinBudget(const char* tool, const std::function<int()>& command);

// What a decoder makes from its input (samples, pixels), in a vector whose growth is asked
// of the budget in force before it is made (nothing outside any) and then charged by the
// allocation itself: it holds no more than the budget allows, and growth the budget refuses
// leaves it as it was.
template <typename T>
class ChargedVector {
 public:
  // Room for n elements in all; false, changing nothing, when the budget refuses it. The
  // new block is asked for whole, as the old one is held until it is made.
  bool Reserve(size_t n) {
    if (n <= items_.capacity()) return true;
    if (n > SIZE_MAX / sizeof(T)) return false;
    const platform::base::DecodeBudget* budget = CBudgetInForce::Current();
    if (budget != nullptr && !budget->Admits(uint64_t{n} * sizeof(T))) return false;
    try {
      items_.reserve(n);
    } catch (const std::bad_alloc&) {
      return false;
    }
    return true;
  }
  // Appends n elements, growing by half its capacity at least; false when the budget or
  // the allocator refuses the growth.
  bool Append(const T* first, size_t n) {
    const size_t need = items_.size() + n;
    if (need > items_.capacity() && !Reserve(std::max(need, items_.capacity() / 2 * 3)))
      return false;
    items_.insert(items_.end(), first, first + n);
    return true;
  }
  const std::vector<T>& items() const { return items_; }
  // The elements, handed on: their block gives its charge back when it is freed.
  std::vector<T> Take() { return std::move(items_); }

 private:
  std::vector<T> items_;
};

}  // namespace plenar::tools
