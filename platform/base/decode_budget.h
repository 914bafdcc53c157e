// The bytes that one load of a file may hold or work through: memory its readers allocate
// for what they read, the bytes its decoders make and what it holds outside memory
// (temporary files). A few coded bytes can stand for many decoded ones (a run of 5 bytes
// can stand for 964), and a count in a file claims what it likes, so without a bound a small
// file could make the readers hold, or chew through, gigabytes. The allowance is a fixed
// amount plus a multiple of the file bytes that have arrived: far above what real content
// needs, far below what a hostile file can ask for.
//
// One type for every reader of outside data. The player puts a budget in force on a load's
// thread (CBudgetInForce, player/format/decode_budget.h), where its allocation hook charges
// every block allocated to it; the forms put one in force for a form read (TDecodeScope,
// platform/forms/filer.h), and their decoders charge what a step may make before making it.
// Readers ask Admits before allocating for a count the file claims, so that a hostile claim
// ends before any work. What a load holds besides memory is charged through a DecodeCharge,
// which gives its bytes back when it goes.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <utility>

namespace platform::base {

// A source whose delivered bytes raise a budget's allowance (a file arriving over the
// network): what it has handed to its reader so far.
class DeliveredBytes {
 public:
  virtual int64_t GetDeliveredCount() const = 0;

 protected:
  ~DeliveredBytes() = default;
};

class DecodeBudget;

// What an allocator that charges blocks to a budget does for it, registered by that
// allocator before it charges anything (SetDecodeBudgetCounter); without one, a budget
// counts only what is charged to it directly.
struct DecodeBudgetCounter {
  // Adds to the budget what this thread has counted to it and not yet added.
  void (*add_thread_count)(const DecodeBudget* budget);
  // Called by a budget as it goes: its blocks give back to nothing from then on.
  void (*forget_budget)(DecodeBudget* budget);
};
void SetDecodeBudgetCounter(const DecodeBudgetCounter* counter);

class DecodeBudget {
 public:
  static constexpr uint64_t kBaseBytes = uint64_t{64} << 20;
  static constexpr uint64_t kBytesPerFileByte = 64;
  // What operator new may make past the allowance while an exception unwinds.
  static constexpr uint64_t kUnwindingSlack = uint64_t{64} << 10;

  // file: the read stream whose delivered bytes raise the allowance, not owned; null for
  // the fixed amount only.
  explicit DecodeBudget(const DeliveredBytes* file = nullptr) : file_(file) {}
  // A budget for one of several loads that share an allowance (a page and the worlds it
  // chains, CPageBudgets): that of the earlier files' bytes and this file's, less what the
  // earlier loads still hold.
  DecodeBudget(const DeliveredBytes* file, uint64_t earlier_file_bytes, uint64_t held_elsewhere)
      : file_(file), fixed_file_bytes_(earlier_file_bytes), held_elsewhere_(held_elsewhere) {}
  // Charges still held when the budget goes (by objects that outlive their load) are
  // given back to nothing.
  ~DecodeBudget();
  DecodeBudget(const DecodeBudget&) = delete;
  DecodeBudget& operator=(const DecodeBudget&) = delete;
  // A budget for data that is whole before it is read (a tool decoding a file it holds):
  // the allowance of a load that has received file_bytes.
  static DecodeBudget ForBytes(uint64_t file_bytes) { return DecodeBudget(nullptr, file_bytes); }

  // Counts n decoded bytes. False when they pass the allowance; the budget is then spent
  // for good.
  bool Take(size_t n);
  // Whether n more bytes fit now: a reader about to allocate for a count the file claims
  // asks first, counting nothing (the allocation counts itself). False once spent.
  bool Admits(uint64_t n) const;
  // Counts n bytes the load holds outside memory (a temporary file). False, counting
  // nothing, when they would pass the allowance: the claim is refused, and the budget is
  // left for the objects after it.
  bool Charge(uint64_t n);
  // Whether operator new may make a block of n bytes on a thread whose own count holds
  // `unadded` bytes not yet added here (the registered counter). While an exception unwinds,
  // kUnwindingSlack more is admitted: a destructor that allocates a little then must not
  // end the program, and none may hold more than that beyond the allowance.
  bool AdmitsBlock(uint64_t n, int64_t unadded) const;
  // Adds a thread's own count: delta bytes, having been at most high above what was counted.
  void AddCounted(int64_t delta, int64_t high);
  // Gives back n charged bytes that are no longer held. Any thread may give back.
  void Release(uint64_t n);
  // What the load still holds: its blocks and charges not given back, without the decoded
  // bytes it worked through.
  uint64_t held() const;
  // The allowance at this point of the file.
  uint64_t Allowance() const;
  // Both include what the calling thread has counted and not yet added.
  uint64_t used() const;
  // The most bytes counted at once so far.
  uint64_t peak() const;
  bool spent() const { return spent_.load(std::memory_order_relaxed); }
  // Which mark the allocation hook writes beside this budget's blocks: 0 until its first.
  std::atomic<uint32_t>& hook_mark() { return hook_mark_; }

 private:
  friend class DecodeCharge;
  DecodeBudget(const DeliveredBytes* file, uint64_t fixed_file_bytes)
      : file_(file), fixed_file_bytes_(fixed_file_bytes) {}
  // What a held charge reaches its budget through: cleared when the budget goes, so that a
  // charge held past its load gives back to nothing.
  struct Ledger {
    std::mutex mutex;
    DecodeBudget* budget = nullptr;
  };
  std::shared_ptr<Ledger> GetLedger();
  void Count(uint64_t n);
  void RaisePeak(uint64_t candidate);
  uint64_t Used() const { return used_.load(std::memory_order_relaxed); }

  const DeliveredBytes* file_;
  uint64_t fixed_file_bytes_ = 0;
  uint64_t held_elsewhere_ = 0;
  std::atomic<uint64_t> used_{0};
  std::atomic<uint64_t> taken_{0};  // decoded bytes counted by Take
  std::atomic<uint64_t> peak_{0};
  std::atomic<bool> spent_{false};
  std::atomic<uint32_t> hook_mark_{0};
  std::shared_ptr<Ledger> ledger_;
};

// Bytes charged to a budget for as long as the charge lives (a temporary file, or anything
// else a load holds that is not memory): whatever holds it holds its charge beside it, and
// the bytes are given back when both go (on any thread; after the load's end to nothing).
// A null budget charges nothing and refuses nothing. Movable, so a charge can pass to the
// object that ends up holding what was charged.
class DecodeCharge {
 public:
  explicit DecodeCharge(DecodeBudget* budget = nullptr)
      : ledger_(budget ? budget->GetLedger() : nullptr) {}
  ~DecodeCharge() { Clear(); }
  DecodeCharge(DecodeCharge&& other) noexcept
      : ledger_(std::move(other.ledger_)), held_(std::exchange(other.held_, 0)) {}
  DecodeCharge& operator=(DecodeCharge&& other) noexcept {
    if (this != &other) {
      Clear();
      ledger_ = std::move(other.ledger_);
      held_ = std::exchange(other.held_, 0);
    }
    return *this;
  }

  // Charges n more bytes. False, charging nothing, when the budget refuses them.
  bool Reserve(uint64_t n);
  // Whether the budget has room for n more bytes, counting nothing; true after its load.
  bool Admits(uint64_t n) const;
  // Gives back what is held, keeping the budget for later charges.
  void Clear();
  uint64_t held() const { return held_; }
  // Whether the charge is tied to a budget (which may have gone since).
  bool bound() const { return ledger_ != nullptr; }

 private:
  std::shared_ptr<DecodeBudget::Ledger> ledger_;
  uint64_t held_ = 0;
};

}  // namespace platform::base
