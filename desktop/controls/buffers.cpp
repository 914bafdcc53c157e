/*
 * Reads and writes the item stream and keeps the linked stack. Saving walks from the oldest item
 * through the virtual position methods and loading hands each block to the virtual Push, so a
 * saved stack comes back in the same order. Nodes link from newer to older: Push and Pop work at
 * the top, while reaching the oldest item takes a walk down the list.
 */
#include "desktop/controls/buffers.h"

#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/forms/class_builder.h"
#include "platform/forms/exceptions.h"

namespace brindle {

using platform::forms::ClassBuilder;
using platform::forms::ClassInfo;

const ClassInfo& TQmxBuffer::StaticClass() {
  static const ClassInfo& info = ClassBuilder<TQmxBuffer>("TQmxBuffer").Build();
  return info;
}

const ClassInfo& TQmxDynLIFOBuffer::StaticClass() {
  static const ClassInfo& info = ClassBuilder<TQmxDynLIFOBuffer>("TQmxDynLIFOBuffer").Build();
  return info;
}

void TQmxBuffer::DisposeItem(void* item) {
  if (OnDisposeItem)
    OnDisposeItem(this, item);
  else if (item != nullptr)
    std::free(item);
}

void TQmxBuffer::SaveToStream(platform::forms::TStream& stream) {
  stream.WriteI32(kBufferStreamHeaderLength);
  stream.WriteBuffer(kBufferStreamHeader, kBufferStreamHeaderLength);  // with its zero
  void* pos = nullptr;
  for (GetFirst(pos); !IsEnd(pos); GetNext(pos)) {
    void* item = GetItem(pos);
    int32_t size = 0;
    if (OnGetItemSize) OnGetItemSize(this, item, size);
    // A null item or a negative size becomes an empty record, since the loader rejects negative
    // sizes. It loads back as a one-byte block, not as null.
    if (size < 0 || item == nullptr) size = 0;
    stream.WriteI32(size);
    if (size > 0) stream.WriteBuffer(item, size);
  }
}

void TQmxBuffer::LoadFromStream(platform::forms::TStream& stream) {
  const int32_t header_length = stream.ReadI32();
  if (header_length < 0 || header_length > stream.Remaining())
    throw platform::forms::EReadError("Stream read error");
  std::string header(static_cast<size_t>(header_length), '\0');
  if (header_length > 0) stream.ReadBuffer(header.data(), header_length);
  // Cuts the string at its first zero: the 23 bytes read become 22 characters, the length the
  // comparison with the literal needs.
  header.resize(std::strlen(header.c_str()));
  if (header != kBufferStreamHeader) return;
  Clear();
  while (stream.Position() < stream.Size()) {
    const int32_t size = stream.ReadI32();
    if (size < 0 || size > stream.Remaining())
      throw platform::forms::EReadError("Stream read error");
    // At least one byte, so that an empty item is a block of its own, not null.
    void* item = std::malloc(static_cast<size_t>(size > 0 ? size : 1));
    if (item == nullptr) throw std::bad_alloc();
    try {
      if (size > 0) stream.ReadBuffer(item, size);
    } catch (...) {
      std::free(item);
      throw;
    }
    // The flag stays true after an earlier Push, so it is reset before each one.
    last_push_taken_ = false;
    Push(item);
    if (!last_push_taken_) DisposeItem(item);  // refused by a full buffer
  }
}

TQmxDynLIFOBuffer::~TQmxDynLIFOBuffer() { Clear(); }

void TQmxDynLIFOBuffer::GetFirst(void*& pos) const {
  TQmxStackNode* node = top_;
  while (node != nullptr && node->next != nullptr) node = node->next;
  pos = node;
}

// The links lead only to older nodes, so the next newer one is found by walking from the top until
// pos is reached. The top node, or a position not in the list, gives null.
void TQmxDynLIFOBuffer::GetNext(void*& pos) const {
  TQmxStackNode* node = top_;
  TQmxStackNode* newer = nullptr;
  while (node != nullptr && node != pos) {
    newer = node;
    node = node->next;
  }
  pos = node == nullptr ? nullptr : newer;
}

void* TQmxDynLIFOBuffer::GetItem(void* pos) const {
  return pos == nullptr ? nullptr : static_cast<TQmxStackNode*>(pos)->item;
}

void TQmxDynLIFOBuffer::Push(void* item) {
  if (EntryLimit != -1 && item_count_ >= EntryLimit) {
    if (!DropOldest || EntryLimit <= 0) return;
    if (EntryLimit == 1) {
      Clear();
    } else {
      // link addresses the pointer that holds the oldest node, so clearing it detaches that node.
      // top_ is not null here, as the count is at least 2.
      TQmxStackNode** link = &top_;
      while ((*link)->next != nullptr) link = &(*link)->next;
      TQmxStackNode* oldest = *link;
      *link = nullptr;
      --item_count_;
      DisposeItem(oldest->item);
      delete oldest;
    }
  }
  top_ = new TQmxStackNode{item, top_};
  ++item_count_;
  last_push_taken_ = true;
}

void* TQmxDynLIFOBuffer::Pop() {
  if (top_ == nullptr) return nullptr;
  TQmxStackNode* node = top_;
  top_ = node->next;
  void* item = node->item;
  delete node;
  --item_count_;
  return item;
}

void TQmxDynLIFOBuffer::Clear() {
  while (top_ != nullptr) {
    TQmxStackNode* node = top_;
    // The node is unlinked and counted off before the handler runs, which therefore sees a
    // consistent buffer.
    top_ = node->next;
    --item_count_;
    DisposeItem(node->item);
    delete node;
  }
  item_count_ = 0;
}

}  // namespace brindle
