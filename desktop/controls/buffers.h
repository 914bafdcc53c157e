// Buffers of heap blocks: TQmxBuffer, an abstract container of untyped items with a stream
// format, and TQmxDynLIFOBuffer, a linked stack with an optional entry limit. The edits
// keep their undo and redo records in two of them.
//
// Stream format (integers 32-bit little-endian):
//   header length (23), "@QmxBufferStream-V0.1@" and a zero byte,
//   then per item, oldest first: its size N and N bytes; no count, no terminator.
#pragma once

#include <cstdint>

#include "desktop/controls/object.h"
#include "platform/forms/event.h"
#include "platform/forms/stream.h"

namespace brindle {

class TQmxBuffer;

inline constexpr char kBufferStreamHeader[] = "@QmxBufferStream-V0.1@";
inline constexpr int32_t kBufferStreamHeaderLength = 23;

// procedure (Sender: TQmxBuffer; Item: Pointer) of object
using TQmxBufferItemEvent = platform::forms::Event<void(TQmxBuffer* sender, void* item)>;
// procedure (Sender: TQmxBuffer; Item: Pointer; var Size: Integer) of object
using TQmxBufferSizeEvent =
    platform::forms::Event<void(TQmxBuffer* sender, void* item, int32_t& size)>;

class TQmxBuffer : public TQmxObject {
 public:
  KVX_FORMS_CLASS(TQmxBuffer, TQmxObject)
  TQmxBuffer() = default;

  // -1: no limit; otherwise the item count at which the buffer is full.
  int32_t EntryLimit = -1;
  int32_t ItemCount() const { return item_count_; }
  // Called for every item the buffer discards while it still owns it; without a handler
  // a non-null item is released with std::free (items are malloc'ed blocks).
  TQmxBufferItemEvent OnDisposeItem;
  // How many bytes of an item the stream writer writes; without a handler 0.
  TQmxBufferSizeEvent OnGetItemSize;

  // Positions are opaque node handles; null is the end.
  virtual void GetFirst(void*& pos) const = 0;
  virtual void GetNext(void*& pos) const = 0;
  virtual void* GetItem(void* pos) const = 0;
  virtual bool IsEnd(void* pos) const = 0;
  virtual bool IsEmpty() const = 0;
  virtual bool IsFull() const = 0;
  // Takes ownership of item (a malloc'ed block), unless the buffer refuses it.
  virtual void Push(void* item) = 0;
  // The newest item, now the caller's; null when empty.
  virtual void* Pop() = 0;
  virtual void Clear() = 0;

  // Replaces the contents by the stream's items. A wrong header leaves the buffer as it
  // was; the header length and every item size are bounded by what remains, and a stream
  // that ends inside an item throws EReadError (the items read so far stay).
  virtual void LoadFromStream(platform::forms::TStream& stream);
  virtual void SaveToStream(platform::forms::TStream& stream);

 protected:
  void DisposeItem(void* item);
  int32_t item_count_ = 0;
  // Set by Push when it took the item, so that the loader frees a refused one.
  bool last_push_taken_ = false;
};

class TQmxDynLIFOBuffer : public TQmxBuffer {
 public:
  KVX_FORMS_CLASS(TQmxDynLIFOBuffer, TQmxBuffer)
  TQmxDynLIFOBuffer() = default;
  ~TQmxDynLIFOBuffer() override;

  // When full, a push discards the oldest item (true) or refuses the new one (false).
  bool DropOldest = true;

  struct TQmxStackNode {
    void* item;
    TQmxStackNode* next;  // the next older node
  };
  TQmxStackNode* TopNode() const { return top_; }

  void GetFirst(void*& pos) const override;
  void GetNext(void*& pos) const override;
  void* GetItem(void* pos) const override;
  bool IsEnd(void* pos) const override { return pos == nullptr; }
  bool IsEmpty() const override { return top_ == nullptr; }
  bool IsFull() const override { return EntryLimit != -1 && item_count_ >= EntryLimit; }
  // A limit of 0 (or below -1) refuses every push; the item stays the caller's.
  void Push(void* item) override;
  void* Pop() override;
  void Clear() override;

 private:
  TQmxStackNode* top_ = nullptr;
};

}  // namespace brindle
