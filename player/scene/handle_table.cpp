#include "player/scene/handle_table.h"

#include <iterator>

namespace plenar {

CHandleTable& CHandleTable::Loose() {
  // Held for ever: things without an engine may go at any time, even at process exit.
  static CHandleTable* const loose = [] {
    auto* table = new CHandleTable();
    table->AddRef();
    return table;
  }();
  return *loose;
}

void CHandleTable::Release() {
  if (refs_.fetch_sub(1, std::memory_order_acq_rel) == 1) delete this;
}

void CHandleTable::Enter(void* thing, uint32_t* index, uint32_t* generation) {
  std::lock_guard<std::mutex> lock(mutex_);
  uint32_t slot = first_free_;
  if (slot == kNoSlot) {
    slot = static_cast<uint32_t>(slots_.size());
    slots_.emplace_back();
  } else {
    first_free_ = slots_[slot].next_free;
  }
  slots_[slot].thing = thing;
  ++live_;
  *index = slot;
  *generation = slots_[slot].generation;
}

void CHandleTable::Free(uint32_t index, uint32_t generation) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (index >= slots_.size() || slots_[index].generation != generation) return;
  Slot& slot = slots_[index];
  slot.thing = nullptr;
  --live_;
  leaves_.fetch_add(1, std::memory_order_relaxed);
  // A slot whose generation would wrap is retired: an old handle could otherwise match.
  if (++slot.generation == 0) return;
  slot.next_free = first_free_;
  first_free_ = index;
}

void* CHandleTable::Resolve(uint32_t index, uint32_t generation) const {
  std::lock_guard<std::mutex> lock(mutex_);
  if (index >= slots_.size() || slots_[index].generation != generation) return nullptr;
  return slots_[index].thing;
}

size_t CHandleTable::GetLiveCount() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return live_;
}

namespace {

// First takes and frees of slots wait on one of these, chosen by the slot's address:
// threads taking one thing's first handle meet, others seldom do.
std::mutex& SlotMutex(const void* slot) {
  static std::mutex stripes[64];
  return stripes[(reinterpret_cast<uintptr_t>(slot) >> 4) % std::size(stripes)];
}

}  // namespace

CHandleTable* CHandleSlot::Take(void* thing, CHandleTable* table) {
  std::lock_guard<std::mutex> lock(SlotMutex(this));
  if (CHandleTable* taken = table_.load(std::memory_order_relaxed)) return taken;
  CHandleTable* chosen = table ? table : &CHandleTable::Loose();
  uint32_t index = 0;
  uint32_t generation = 0;
  chosen->Enter(thing, &index, &generation);
  chosen->AddRef();
  index_ = index;
  generation_ = generation;
  table_.store(chosen, std::memory_order_release);
  return chosen;
}

void CHandleSlot::FreeTaken() {
  CHandleTable* table = nullptr;
  {
    std::lock_guard<std::mutex> lock(SlotMutex(this));
    table = table_.exchange(nullptr, std::memory_order_acq_rel);
    if (table) table->Free(index_, generation_);
  }
  if (table) table->Release();
}

}  // namespace plenar
