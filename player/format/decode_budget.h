// The decoded bytes that one load of an object file may take from its chunk-compression
// decoders. A few coded bytes can stand for many decoded ones (a method-2 run turns 5
// bytes into 964), so without a bound a small file could make the readers hold, or chew
// through, gigabytes. The allowance is a fixed amount plus a multiple of the file bytes
// read so far: far above what real content decodes to, far below what a hostile file can
// ask for. Every decoder stream of a load shares the load's budget (CChunkStream passes it
// on to the streams it opens); once it is spent the decoders deliver nothing more and the
// load fails.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>

namespace plenar {

class CScrambledReadStream;

class CDecodeBudget {
 public:
  static constexpr uint64_t kBaseBytes = uint64_t{64} << 20;
  static constexpr uint64_t kBytesPerFileByte = 64;

  // file: the read stream whose delivered bytes raise the allowance, not owned; null for
  // the fixed amount only.
  explicit CDecodeBudget(const CScrambledReadStream* file = nullptr) : file_(file) {}

  // Counts n decoded bytes. False when they pass the allowance; the budget is then spent
  // for good.
  bool Take(size_t n);
  // Counts n bytes that a reader is about to allocate for what it read. False, counting
  // nothing, when they would pass the allowance: the claim is refused, and the budget is
  // left for the objects after it.
  bool Charge(uint64_t n);
  // Gives back n charged bytes that are no longer held.
  void Release(uint64_t n) { used_ -= std::min(n, used_); }
  // The allowance at this point of the file.
  uint64_t Allowance() const;
  uint64_t used() const { return used_; }
  bool spent() const { return spent_; }

 private:
  const CScrambledReadStream* file_;
  uint64_t used_ = 0;
  bool spent_ = false;
};

// Bytes charged to a budget for as long as a reader holds them: a decoder's working buffers
// are needed only while one record decodes, so they are charged before they are made and
// given back once the record is done. A null budget charges nothing and refuses nothing.
class CDecodeReservation {
 public:
  explicit CDecodeReservation(CDecodeBudget* budget) : budget_(budget) {}
  ~CDecodeReservation() {
    if (budget_) budget_->Release(held_);
  }
  CDecodeReservation(const CDecodeReservation&) = delete;
  CDecodeReservation& operator=(const CDecodeReservation&) = delete;

  // Charges n more bytes. False, charging nothing, when the budget refuses them.
  bool Reserve(uint64_t n) {
    if (!budget_) return true;
    if (!budget_->Charge(n)) return false;
    held_ += n;
    return true;
  }

 private:
  CDecodeBudget* budget_;
  uint64_t held_ = 0;
};

}  // namespace plenar
