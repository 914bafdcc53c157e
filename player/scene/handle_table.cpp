#include "player/scene/handle_table.h"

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

void CHandleSlot::Free() {
  if (CHandleTable* table = table_.get()) {
    table->Free(index_, generation_);
    table_ = CHandleTableRef();
  }
}

}  // namespace plenar
