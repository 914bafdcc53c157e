/*
 * Moves music frames between a circular bit buffer and FrameParameters. UnpackFrame and PackFrame
 * handle the 4-bit type themselves, then share ForEachField, which fixes the field order for both
 * directions, so a change there alters reader and writer together. ReadBits and WriteBits carry
 * each field across byte boundaries and the buffer's wrap, leaving the cursor where the next frame
 * starts.
 */
#include "player/codecs/music/frame_format.h"

#include <cassert>

namespace plenar::music {
namespace {

// Walks the slots of `frame` in the order of the field list of its block kind (the type
// field excluded) and hands each to `visit` with its width. Filler fields get a slot
// holding 0.
template <typename Visit>
void ForEachField(const MusicLayout& m, FrameParameters* f, Visit visit) {
  const int kind = f->block_kind;
  const FieldList& list = m.fields[kind];
  const MusicCoderParams& p = *m.params;
  const int c_count = m.channels;
  const int blocks = m.blocks[kind];
  // Width 0 of the list belongs to the type, which the callers have already handled.
  int i = 1;
  auto next = [&](uint16_t* slot) {
    assert(i < list.count);
    visit(slot, list.widths[i++]);
  };
  uint16_t filler = 0;
  if (kind != kShortBlock && m.has_post_filter) next(&f->post_filter);
  for (int j = 0; j < m.vectors[kind]; ++j) {
    next(&f->spectrum_a[j]);
    next(&f->spectrum_b[j]);
  }
  for (int c = 0; c < c_count; ++c) {
    for (int b = 0; b < blocks; ++b) {
      for (int v = 0; v < p.bark_vectors[kind]; ++v) next(&f->envelope[c][b][v]);
    }
  }
  for (int c = 0; c < c_count; ++c) {
    for (int b = 0; b < blocks; ++b) next(&f->envelope_history[c][b]);
  }
  for (int c = 0; c < c_count; ++c) {
    next(&f->gain[c]);
    if (kind != kLongBlock) {
      for (int b = 0; b < blocks; ++b) next(&f->sub_gain[c][b]);
    }
  }
  for (int c = 0; c < c_count; ++c) {
    next(&f->lsp_history[c]);
    next(&f->lsp_stage1[c]);
    for (int k = 0; k < p.lsp_split_count; ++k) next(&f->lsp_split[c][k]);
  }
  if (kind == kLongBlock) {
    for (int j = 0; j < m.peak_vectors; ++j) {
      next(&f->peak_a[j]);
      next(&f->peak_b[j]);
    }
    for (int c = 0; c < c_count; ++c) {
      next(&f->peak_period[c]);
      next(&f->peak_gain[c]);
    }
  }
  for (int k = 0; k < m.config->filler_count; ++k) {
    // Reading overwrites the slot, so it is cleared again before each filler to keep written
    // fillers zero.
    filler = 0;
    next(&filler);
  }
  // The walk must use up exactly the widths in the list; a field added here needs a matching width
  // in the layout.
  assert(i == list.count);
}

}  // namespace

uint32_t ReadBits(BitCursor* c, int width) {
  uint32_t value = 0;
  int got = 0;
  while (got < width) {
    // Takes what is left of the field or of the current byte, whichever is smaller. Four bits from
    // bit 6 of C0 02 (hex) take 3 from the first byte and 2 from the next, giving 3 + (2 << 2) =
    // 11.
    const int take = width - got < 8 - static_cast<int>(c->bit) ? width - got : 8 - c->bit;
    value |= ((static_cast<uint32_t>(c->buffer[c->byte]) >> c->bit) & ((1u << take) - 1)) << got;
    got += take;
    c->bit += take;
    if (c->bit == 8) {
      c->bit = 0;
      if (++c->byte == c->length) c->byte = 0;
    }
  }
  return value;
}

void WriteBits(BitCursor* c, uint32_t value, int width) {
  if (c->bit == 0) c->buffer[c->byte] = 0;
  int done = 0;
  while (done < width) {
    // Bits are OR-ed in below, so a byte must be zero on entry; a start in mid-byte skips this and
    // preserves the earlier field's bits.
    if (c->bit == 0) c->buffer[c->byte] = 0;
    const int take = width - done < 8 - static_cast<int>(c->bit) ? width - done : 8 - c->bit;
    c->buffer[c->byte] |= static_cast<uint8_t>(((value >> done) & ((1u << take) - 1)) << c->bit);
    done += take;
    c->bit += take;
    if (c->bit == 8) {
      c->bit = 0;
      if (++c->byte == c->length) c->byte = 0;
    }
  }
}

void UnpackFrame(const MusicLayout& m, BitCursor* cursor, FrameParameters* f) {
  int type = static_cast<int>(ReadBits(cursor, 4));
  f->post_filter = 0;
  if (type == kLostFrameType) {
    f->frame_type = static_cast<uint16_t>(type);
    // The kind is still set so that it never remains from an earlier frame; the other fields,
    // apart from post_filter, keep their old contents.
    f->block_kind = kShortBlock;
    return;
  }
  if (type >= 9) type = 2;
  f->frame_type = static_cast<uint16_t>(type);
  f->block_kind = static_cast<uint16_t>(BlockKindOfType(type));
  ForEachField(m, f, [cursor](uint16_t* slot, int width) {
    *slot = static_cast<uint16_t>(ReadBits(cursor, width));
  });
  // The field has been read by now, so the cursor stays in step even where its value is dropped.
  // The division truncates before multiplying: 24031 with 2 channels counts as 48.
  const int kbits_channels = static_cast<int>(m.params->bit_rate) / 1000 * m.channels;
  if (kbits_channels == 64 || kbits_channels == 80 || kbits_channels == 96) f->post_filter = 0;
}

void PackFrame(const MusicLayout& m, const FrameParameters& frame, BitCursor* cursor) {
  WriteBits(cursor, frame.frame_type & 15u, 4);
  if ((frame.frame_type & 15u) == kLostFrameType) return;
  // The walk needs writable slots, and the copy lets the kind be derived from the type, so the
  // caller's block_kind has no effect.
  FrameParameters copy = frame;
  copy.block_kind = static_cast<uint16_t>(BlockKindOfType(frame.frame_type));
  ForEachField(m, &copy, [cursor](uint16_t* slot, int width) {
    WriteBits(cursor, *slot & ((1u << width) - 1), width);
  });
}

}  // namespace plenar::music
