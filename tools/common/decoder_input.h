// What a tool decodes: a file read whole, with the budget its bytes allow in force on the
// reading thread for as long as the input lives. Whatever the tool's
// readers and decoders hold or work through for the file's claims is then charged and
// bounded as a load of the same bytes would be, so a small hostile file costs a tool no
// more than it costs the player. Tools that read object files or coded data take them
// through one, and keep it for as long as they decode.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "player/format/decode_budget.h"

namespace plenar::tools {

class DecoderInput {
 public:
  // Reads the file; "-" reads standard input. ok() tells whether it could be read.
  explicit DecoderInput(const std::string& path);
  // Bytes the caller already holds (a test, or data taken from a pipe).
  explicit DecoderInput(std::vector<uint8_t> bytes);
  DecoderInput(const DecoderInput&) = delete;
  DecoderInput& operator=(const DecoderInput&) = delete;

  bool ok() const { return ok_; }
  std::span<const uint8_t> bytes() const { return bytes_; }
  const std::vector<uint8_t>& vector() const { return bytes_; }
  CDecodeBudget& budget() { return scope_.budget(); }

 private:
  static std::vector<uint8_t> Read(const std::string& path, bool* ok);

  // The budget of a load that has received the whole input, in force while it lives.
  class Scope {
   public:
    explicit Scope(uint64_t bytes) : budget_(CDecodeBudget::ForBytes(bytes)), in_force_(&budget_) {}
    CDecodeBudget& budget() { return budget_; }

   private:
    CDecodeBudget budget_;
    CBudgetInForce in_force_;
  };

  bool ok_ = true;
  std::vector<uint8_t> bytes_;
  Scope scope_;
};

// Runs a tool's command. Memory that an input's budget refuses (its claims ask for more
// than its bytes allow) ends the command with a message naming the tool and status 1.
int RunWithinBudget(const char* tool, const std::function<int()>& command);

}  // namespace plenar::tools
