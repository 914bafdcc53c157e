// Handles to things kept beyond a call (engine objects, motion controllers): a slot of the
// engine's table and the generation the slot had when the handle was taken. A thing takes
// its slot the first time a handle to it is asked for and gives it up as it is freed; that
// bumps the slot's generation, so every handle taken before resolves empty from then on,
// and a thing made later at the same address (or in the same slot) is never mistaken for
// it. Holders therefore never need to be found when a thing goes: they resolve at each use.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <vector>

namespace plenar {

class CHandleTable {
 public:
  CHandleTable() = default;
  CHandleTable(const CHandleTable&) = delete;
  CHandleTable& operator=(const CHandleTable&) = delete;

  // The table of things that belong to no engine; it lives as long as the process.
  static CHandleTable& Loose();

  // Enters the thing in a free slot; returns the slot and its generation.
  void Enter(void* thing, uint32_t* index, uint32_t* generation);
  // The slot's thing leaves: its generation moves on and the slot may be reused.
  void Free(uint32_t index, uint32_t generation);
  // The thing in the slot when it still has the generation; null otherwise.
  void* Resolve(uint32_t index, uint32_t generation) const;
  // Slots holding a thing now.
  size_t GetLiveCount() const;
  // Grows with every thing that leaves any table, before its memory goes: a holder that
  // kept what its handle resolved to may use that while the count stands still.
  static uint64_t GetLeaves() { return leaves_.load(std::memory_order_relaxed); }

  // Tables are shared by the engine that owns them, the things entered in them and the
  // handles taken: the last one of these to go frees it.
  void AddRef() { refs_.fetch_add(1, std::memory_order_relaxed); }
  void Release();

 private:
  ~CHandleTable() = default;

  struct Slot {
    void* thing = nullptr;
    uint32_t generation = 1;
    uint32_t next_free = 0;
  };
  static constexpr uint32_t kNoSlot = UINT32_MAX;

  mutable std::mutex mutex_;
  std::vector<Slot> slots_;  // guarded by mutex_
  uint32_t first_free_ = kNoSlot;
  size_t live_ = 0;
  std::atomic<int64_t> refs_{0};
  static inline std::atomic<uint64_t> leaves_{0};
};

// One shared reference to a table.
class CHandleTableRef {
 public:
  CHandleTableRef() = default;
  explicit CHandleTableRef(CHandleTable* table) : table_(table) {
    if (table_) table_->AddRef();
  }
  CHandleTableRef(const CHandleTableRef& other) : CHandleTableRef(other.table_) {}
  CHandleTableRef(CHandleTableRef&& other) noexcept : table_(other.table_) {
    other.table_ = nullptr;
  }
  CHandleTableRef& operator=(CHandleTableRef other) noexcept {
    std::swap(table_, other.table_);
    return *this;
  }
  ~CHandleTableRef() {
    if (table_) table_->Release();
  }
  CHandleTable* get() const { return table_; }

 private:
  CHandleTable* table_ = nullptr;
};

// A handle to a T: empty when never set or once the thing has gone.
template <class T>
class THandle {
 public:
  THandle() = default;
  THandle(CHandleTable* table, uint32_t index, uint32_t generation)
      : table_(table), index_(index), generation_(generation) {}

  // The thing, or null once it has gone (or for a handle never set).
  T* Get() const {
    CHandleTable* table = table_.get();
    return table ? static_cast<T*>(table->Resolve(index_, generation_)) : nullptr;
  }
  bool IsSet() const { return table_.get() != nullptr; }
  void Reset() { *this = THandle(); }
  // The same entry, untyped: for holders that keep things of kinds they do not know.
  THandle<void> Untyped() const { return THandle<void>(table_.get(), index_, generation_); }

  bool operator==(const THandle& other) const {
    return table_.get() == other.table_.get() && index_ == other.index_ &&
           generation_ == other.generation_;
  }
  size_t Hash() const {
    const size_t key = (static_cast<size_t>(index_) << 32) ^ generation_;
    return std::hash<size_t>()(key) ^ std::hash<const void*>()(table_.get());
  }
  struct Hasher {
    size_t operator()(const THandle& h) const { return h.Hash(); }
  };

 private:
  CHandleTableRef table_;
  uint32_t index_ = 0;
  uint32_t generation_ = 0;
};

// A thing's own entry in a table: taken when a handle to the thing is first asked for,
// given up when the thing is freed (the owner frees it first thing in its destructor).
// Any thread may take the first handle: the first take enters the thing under a lock and
// looks again, so threads racing to it get one slot; the slot is published only once the
// table has entered the thing, so a take the allocator refuses leaves no half-taken slot
// (the thing is taken by the next asker instead of resolving empty for good).
class CHandleSlot {
 public:
  CHandleSlot() = default;
  CHandleSlot(const CHandleSlot&) = delete;
  CHandleSlot& operator=(const CHandleSlot&) = delete;
  ~CHandleSlot() { Free(); }

  // A handle to the thing, entered in the table (the loose table for null) when it has no
  // slot yet; a thing keeps the table it entered first. Throws std::bad_alloc when the
  // table cannot grow, leaving the slot as it was.
  template <class T>
  THandle<T> HandleOf(T* thing, CHandleTable* table) {
    CHandleTable* taken = table_.load(std::memory_order_acquire);
    if (!taken) [[unlikely]]
      taken = Take(static_cast<void*>(thing), table);
    return THandle<T>(taken, index_, generation_);
  }
  // Every handle taken so far resolves empty from now on. Inline: most things never hand
  // out a handle, and they go without a call.
  void Free() {
    if (table_.load(std::memory_order_acquire)) FreeTaken();
  }
  // Whether a handle has been taken and not freed.
  bool IsTaken() const { return table_.load(std::memory_order_acquire) != nullptr; }

 private:
  CHandleTable* Take(void* thing, CHandleTable* table);
  void FreeTaken();

  // Holds one reference to the table once set; index_ and generation_ are written before
  // it is published and read only after it was seen.
  std::atomic<CHandleTable*> table_{nullptr};
  uint32_t index_ = 0;
  uint32_t generation_ = 0;
};

// How a holder of things kept as B takes a handle to one: by the thing's own GetHandle,
// unless B's header says otherwise (property lists hand out their list handle).
template <class B>
struct THandleOf {
  template <class T>
  static THandle<B> Of(const T* thing) {
    return thing->GetHandle();
  }
};

// A thing of class T (kept in the table as its base B) held beyond a call: Get reads null
// once the thing has gone, whoever freed it, and never whatever came later at its address.
// It keeps what it last resolved while Changes (by default CHandleTable::GetLeaves) stands
// still, so a read in the frame loop is one relaxed load until something leaves. The
// thread that frees a thing and the one that reads the holder must be ordered anyway (a
// lock, a join): the count's move is then seen. Copies hold the same thing; one thread uses
// a copy at a time.
template <class T, class B = T, uint64_t (*Changes)() = &CHandleTable::GetLeaves>
class THeld {
 public:
  THeld() = default;
  explicit THeld(T* thing) { Set(thing); }

  T* Get() const {
    const uint64_t changes = Changes();
    if (changes != resolved_at_) [[unlikely]] {
      resolved_ = static_cast<T*>(handle_.Get());
      resolved_at_ = changes;
    }
    return resolved_;
  }
  // Holds the thing instead (null: none).
  void Set(T* thing) {
    resolved_at_ = Changes();
    handle_ = thing ? THandleOf<B>::Of(thing) : THandle<B>();
    resolved_ = thing;
  }
  void Reset(T* thing = nullptr) { Set(thing); }
  // Whether a thing was given (it may have gone since).
  bool IsSet() const { return handle_.IsSet(); }
  const THandle<B>& GetHandle() const { return handle_; }

 private:
  THandle<B> handle_;
  mutable T* resolved_ = nullptr;
  mutable uint64_t resolved_at_ = 0;
};

// THeld for a holder several threads read at once (the render threads and the window
// thread read a view's camera; the window thread sets the pressed object the engine thread
// compares): a read is two loads while nothing leaves, a lock is taken only to resolve
// again or to set. The reader and the thread that frees the thing must be ordered as for
// THeld. Each resolution is stored before the count it was made at (release): a reader
// that finds that count equal to GetLeaves takes the pointer stored with it or a later
// one, each of which was resolved while nothing had left since.
template <class T, class B = T>
class TSharedHeld {
 public:
  TSharedHeld() = default;
  TSharedHeld(const TSharedHeld&) = delete;
  TSharedHeld& operator=(const TSharedHeld&) = delete;

  T* Get() const {
    if (resolved_at_.load(std::memory_order_acquire) == CHandleTable::GetLeaves()) [[likely]]
      return resolved_.load(std::memory_order_relaxed);
    std::lock_guard<std::mutex> lock(mutex_);
    const uint64_t now = CHandleTable::GetLeaves();
    if (resolved_at_.load(std::memory_order_relaxed) == now)
      return resolved_.load(std::memory_order_relaxed);
    T* thing = static_cast<T*>(handle_.Get());
    Publish(thing, now);
    return thing;
  }
  // Holds the thing instead (null: none).
  void Set(T* thing) {
    std::lock_guard<std::mutex> lock(mutex_);
    handle_ = thing ? THandleOf<B>::Of(thing) : THandle<B>();
    Publish(thing, CHandleTable::GetLeaves());
  }
  void Reset(T* thing = nullptr) { Set(thing); }

 private:
  static constexpr uint64_t kUnresolved = UINT64_MAX;

  // Under the lock.
  void Publish(T* thing, uint64_t changes) const {
    resolved_.store(thing, std::memory_order_relaxed);
    resolved_at_.store(changes, std::memory_order_release);
  }

  mutable std::mutex mutex_;
  THandle<B> handle_;  // guarded by mutex_
  mutable std::atomic<T*> resolved_{nullptr};
  mutable std::atomic<uint64_t> resolved_at_{kUnresolved};
};

}  // namespace plenar
