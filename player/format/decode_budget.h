// The bytes that one load of an object file may hold or work through: memory its readers
// allocate for what they read, the decoded bytes of its chunk-compression decoders and the
// temporary files its sounds write. A few coded bytes can stand for many decoded ones (a
// method-2 run turns 5 bytes into 964), and a count in a file claims what it likes, so
// without a bound a small file could make the readers hold, or chew through, gigabytes.
// The allowance is a fixed amount plus a multiple of the file bytes that have arrived: far
// above what real content needs, far below what a hostile file can ask for.
//
// A load puts its budget in force on its thread (CBudgetInForce) for as long as it reads.
// Every chunk stream made on that thread takes the budget in force, memory copies and
// decoders included, so no reader can read without it or make one of its own. Memory is
// charged where it is allocated (allocation_hook.h): every block operator new makes on the
// thread counts until it is freed, and one the budget cannot take is refused with
// std::bad_alloc, which fails only the object being read. Readers still ask Admits before
// allocating for a count the file claims, so that a hostile claim ends before any work.
// What a load holds besides memory (temporary files) is charged through a CDecodeCharge,
// which gives its bytes back when it goes.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <utility>

namespace plenar {

class CScrambledReadStream;

class CDecodeBudget {
 public:
  static constexpr uint64_t kBaseBytes = uint64_t{64} << 20;
  static constexpr uint64_t kBytesPerFileByte = 64;
  // What operator new may make past the allowance while an exception unwinds.
  static constexpr uint64_t kUnwindingSlack = uint64_t{64} << 10;

  // file: the read stream whose delivered bytes raise the allowance, not owned; null for
  // the fixed amount only.
  explicit CDecodeBudget(const CScrambledReadStream* file = nullptr) : file_(file) {}
  // A budget for one of several loads that share an allowance (a page and the worlds it
  // chains, CPageBudgets): that of the earlier files' bytes and this file's, less what the
  // earlier loads still hold.
  CDecodeBudget(const CScrambledReadStream* file, uint64_t earlier_file_bytes,
                uint64_t held_elsewhere)
      : file_(file), fixed_file_bytes_(earlier_file_bytes), held_elsewhere_(held_elsewhere) {}
  // Charges still held when the budget goes (by objects that outlive their load) are
  // given back to nothing.
  ~CDecodeBudget();
  CDecodeBudget(const CDecodeBudget&) = delete;
  CDecodeBudget& operator=(const CDecodeBudget&) = delete;
  // A budget for data that is whole before it is read (a tool decoding a file it holds):
  // the allowance of a load that has received file_bytes.
  static CDecodeBudget ForBytes(uint64_t file_bytes) { return CDecodeBudget(nullptr, file_bytes); }

  // The budget in force on this thread (CBudgetInForce), or null outside any load.
  static CDecodeBudget* InForce();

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
  // `unadded` bytes not yet added here (allocation_hook.cpp). While an exception unwinds,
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
  friend class CDecodeCharge;
  CDecodeBudget(const CScrambledReadStream* file, uint64_t fixed_file_bytes)
      : file_(file), fixed_file_bytes_(fixed_file_bytes) {}
  // What a held charge reaches its budget through: cleared when the budget goes, so that a
  // charge held past its load gives back to nothing.
  struct Ledger {
    std::mutex mutex;
    CDecodeBudget* budget = nullptr;
  };
  std::shared_ptr<Ledger> GetLedger();
  void Count(uint64_t n);
  void RaisePeak(uint64_t candidate);
  uint64_t Used() const { return used_.load(std::memory_order_relaxed); }

  const CScrambledReadStream* file_;
  uint64_t fixed_file_bytes_ = 0;
  uint64_t held_elsewhere_ = 0;
  std::atomic<uint64_t> used_{0};
  std::atomic<uint64_t> taken_{0};  // decoded bytes counted by Take
  std::atomic<uint64_t> peak_{0};
  std::atomic<bool> spent_{false};
  std::atomic<uint32_t> hook_mark_{0};
  std::shared_ptr<Ledger> ledger_;
};

// Puts a budget in force on the constructing thread until destroyed; the one in force
// before comes back then. Scopes nest.
class CBudgetInForce {
 public:
  explicit CBudgetInForce(CDecodeBudget* budget);
  ~CBudgetInForce();
  CBudgetInForce(const CBudgetInForce&) = delete;
  CBudgetInForce& operator=(const CBudgetInForce&) = delete;

 private:
  CDecodeBudget* previous_;
};

// Bytes charged to a budget for as long as the charge lives (a temporary file, or anything
// else a load holds that is not memory): whatever holds it holds its charge beside it, and
// the bytes are given back when both go (on any thread; after the load's end to nothing).
// A null budget charges nothing and refuses nothing. Movable, so a charge can pass to the
// object that ends up holding what was charged.
class CDecodeCharge {
 public:
  explicit CDecodeCharge(CDecodeBudget* budget = nullptr)
      : ledger_(budget ? budget->GetLedger() : nullptr) {}
  ~CDecodeCharge() { Clear(); }
  CDecodeCharge(CDecodeCharge&& other) noexcept
      : ledger_(std::move(other.ledger_)), held_(std::exchange(other.held_, 0)) {}
  CDecodeCharge& operator=(CDecodeCharge&& other) noexcept {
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
  std::shared_ptr<CDecodeBudget::Ledger> ledger_;
  uint64_t held_ = 0;
};

}  // namespace plenar
