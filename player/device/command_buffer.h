// Per-frame collections of screen-space triangles. Scene objects never draw: they take
// CPrimitive records from a command buffer, fill them with a render state and three
// vertices, and submit them. At the end of the frame the device sorts every buffer by its
// sort mode, merges them in creation order and draws the result in one call.
//
// Records, vertex words and render states come from pools owned by the buffer and are
// freed together when the buffer is reset; nothing of a frame survives it.
//
// Vertex words, in order (words_per_vertex of the render state each):
//
//   0 x      screen x (float)             before projection: camera-space x
//   1 y      screen y (float)             camera-space y
//   2 z      depth (float)                camera-space z (negative inside the volume)
//   3 rhw    reciprocal depth, always > 0 reserved
//   4        diffuse colour (ARGB)
//   5        specular colour (RGB; the top byte is the fog factor)
//   6 ...    one (u, v) float pair per coordinate set
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "player/device/render_state.h"

namespace plenar {

// Indices of the fixed vertex words.
inline constexpr int kVertexX = 0;
inline constexpr int kVertexY = 1;
inline constexpr int kVertexZ = 2;
inline constexpr int kVertexRhw = 3;
inline constexpr int kVertexDiffuse = 4;
inline constexpr int kVertexSpecular = 5;

inline float WordToFloat(uint32_t word) { return std::bit_cast<float>(word); }
inline uint32_t FloatToWord(float value) { return std::bit_cast<uint32_t>(value); }

// Sort modes of a command buffer (only the low two bits count).
inline constexpr int kSortNone = 0;
inline constexpr int kSortBackToFront = 1;
inline constexpr int kSortFrontToBack = 2;

// One triangle: a pooled record in a buffer's doubly linked list. A record taken from
// NewPrimitives is the first of a chain linked through next (the last one's next is
// null, the first one's prev is the last); once submitted, prev and next lead to the
// neighbours or to the buffer's end records.
struct CPrimitive {
  CPrimitive* next;
  CPrimitive* prev;
  CRenderState* state;
  uint32_t* vertices;  // three vertices of state->words_per_vertex words each

  uint32_t* Vertex(int k) const { return vertices + k * state->words_per_vertex; }
  float GetFloat(int k, int word) const { return WordToFloat(Vertex(k)[word]); }
  void SetFloat(int k, int word, float value) const { Vertex(k)[word] = FloatToWord(value); }

  // Joins the record's neighbours to each other, taking it out of its list. The record
  // itself is not freed (its buffer's pool owns it) and keeps its links.
  void Unlink() {
    if (prev) prev->next = next;
    if (next) next->prev = prev;
  }
};

class CCommandBuffer {
 public:
  // A pool block made for n records holds n + kSpareRecords; an arena block made for n
  // words holds n + kSpareWords.
  static constexpr size_t kSpareRecords = 512;
  static constexpr size_t kSpareWords = 2048;

  explicit CCommandBuffer(int sort_mode = kSortNone);
  ~CCommandBuffer();
  CCommandBuffer(const CCommandBuffer&) = delete;
  CCommandBuffer& operator=(const CCommandBuffer&) = delete;

  // The first of count fresh records, linked as a chain (see CPrimitive); null when count
  // is 0 or memory runs out. Records come from the current pool block while it has more
  // than count left; otherwise the rest of that block is taken and a block for the
  // missing number supplies the others.
  CPrimitive* NewPrimitives(size_t count);
  // Appends a chain from NewPrimitives (states and vertices filled) at the tail; null is
  // ignored. Returns the chain.
  CPrimitive* Submit(CPrimitive* chain);
  // n words from the arena, valid until the buffer is reset; null when memory runs out.
  // A block that has fewer than n words left is followed by a block for n words.
  uint32_t* AllocWords(size_t n);
  // A reset render state of sizeof(CRenderState), aligned for it, from the arena.
  CRenderState* AllocRenderState();

  // Sorts the list by the sort mode with two stable radix passes over bits 16-31 of the
  // key, so records whose keys differ only in the low 16 bits keep their order. Back to
  // front: the key is the single-precision sum of the three reciprocal depths, ascending.
  // Front to back: the reciprocal depth of the first vertex, descending.
  void Sort();
  // Moves the whole list of other to the tail of this one; other is left empty. Its
  // records stay in other's pools, so other must not be reset before this list is drawn.
  void TakeAll(CCommandBuffer& other);
  // Empties the list and frees every pool block, arena block and the sort table.
  void Reset();

  // The list: for (CPrimitive* p = First(); p != End(); p = p->next).
  CPrimitive* First() { return front_.next; }
  const CPrimitive* First() const { return front_.next; }
  const CPrimitive* End() const { return &back_; }
  bool IsEmpty() const { return front_.next == &back_; }
  size_t Count() const;

  int sort_mode() const { return sort_mode_; }
  void set_sort_mode(int mode) { sort_mode_ = mode; }

  // Pool and arena blocks in use (for tests and statistics).
  size_t PrimitiveBlockCount() const { return primitive_blocks_.size(); }
  size_t ArenaBlockCount() const { return arena_blocks_.size(); }
  // Words left in the current arena block, records left in the current pool block.
  size_t ArenaWordsLeft() const;
  size_t RecordsLeft() const;

 private:
  struct PrimitiveBlock {
    std::unique_ptr<CPrimitive[]> records;
    size_t cursor;
    size_t remaining;
  };
  struct ArenaBlock {
    std::unique_ptr<std::byte[]> data;  // operator new[] aligns it for render states
    size_t cursor;                      // in words
    size_t remaining;
  };
  struct Bucket {
    CPrimitive* head;
    CPrimitive* tail;
  };

  bool AddPrimitiveBlock(size_t count);
  bool AddArenaBlock(size_t words);
  template <typename Key>
  void RadixPass(Key key, int shift, bool descending);

  std::unique_ptr<Bucket[]> buckets_;
  std::vector<PrimitiveBlock> primitive_blocks_;
  std::vector<ArenaBlock> arena_blocks_;
  CPrimitive front_{};  // front_.next is the first record
  CPrimitive back_{};   // back_.prev is the last record; back_.next stays null
  int sort_mode_;
};

// The frame's command buffers in creation order. The device owns the list; buffers live
// until ReleaseAll.
class CCommandBufferList {
 public:
  CCommandBufferList() = default;
  CCommandBufferList(const CCommandBufferList&) = delete;
  CCommandBufferList& operator=(const CCommandBufferList&) = delete;

  // A new empty buffer after the others; null when memory runs out.
  CCommandBuffer* NewBuffer(int sort_mode = kSortNone);
  bool IsEmpty() const { return buffers_.empty(); }
  size_t Count() const { return buffers_.size(); }
  CCommandBuffer* Get(size_t index) const { return buffers_[index].get(); }
  // Sorts every buffer by its own mode, then moves the lists of the later buffers, in
  // creation order, to the tail of the first one, which it returns (null without buffers).
  CCommandBuffer* SortAndMerge();
  // Resets and deletes every buffer.
  void ReleaseAll() { buffers_.clear(); }

 private:
  std::vector<std::unique_ptr<CCommandBuffer>> buffers_;
};

}  // namespace plenar
