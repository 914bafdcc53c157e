/*
 * Fills, stores, loads and edits a browser member's settings block. Stored bytes come in through
 * ReadPropsBlock, which has AcceptReadBlock repair them before the caller's block changes, and go
 * out through WritePropsBlock. The list operations take either entry table with its own count and
 * rely on the used entries being packed from slot 0.
 */
#include "xtras/netpane/props_block.h"

#include <algorithm>
#include <cstring>

#include "xtras/common/text_field.h"

namespace netpane {

void SetNewMemberValues(PropsBlock* block) {
  std::memset(block, 0, sizeof(*block));
  block->load_url = 1;
  block->open_new_window = 1;
  block->show_scrollbars = 1;
  block->version = kPropsVersion;
  CopyEntryText("blank", block->start_url);
}

void WritePropsBlock(const PropsBlock& block, std::span<uint8_t, kPropsBlockSize> out) {
  // Zeroing happens in a copy, so the caller's block keeps its reserved bytes.
  PropsBlock copy = block;
  copy.reserved1 = 0;
  std::memset(copy.reserved2, 0, sizeof(copy.reserved2));
  std::memset(copy.padding, 0, sizeof(copy.padding));
  std::memcpy(out.data(), &copy, kPropsBlockSize);
}

void AcceptReadBlock(PropsBlock* block) {
  block->allowed_count = std::clamp<int32_t>(block->allowed_count, 0, kMaxUrlEntries);
  block->blocked_count = std::clamp<int32_t>(block->blocked_count, 0, kMaxUrlEntries);
  xtras::TerminateStoredField(block->start_url, kUrlEntrySize);
  for (int i = 0; i < kMaxUrlEntries; ++i) {
    xtras::TerminateStoredField(block->blocked[i], kUrlEntrySize);
    xtras::TerminateStoredField(block->allowed[i], kUrlEntrySize);
  }
  if (block->version < kPropsVersion) {
    block->show_context_menu = 1;
    block->show_scrollbars = 1;
    if (block->open_new_window == 2) block->open_new_window = 1;
  }
  // Must follow the upgrade, which tests the stored version; set earlier, it would make every old
  // block look current.
  block->version = kPropsVersion;
}

bool ReadPropsBlock(std::span<const uint8_t> bytes, PropsBlock* block) {
  if (bytes.size() != kPropsBlockSize) return false;
  // Read aside first: a block is taken whole or not at all.
  PropsBlock read;
  std::memcpy(&read, bytes.data(), kPropsBlockSize);
  AcceptReadBlock(&read);
  *block = read;
  return true;
}

void CopyEntryText(std::string_view text, char (&slot)[kUrlEntrySize]) {
  xtras::CopyToField(text, slot, kUrlEntrySize);
}

std::string_view SlotText(const char (&slot)[kUrlEntrySize]) {
  return std::string_view(slot, strnlen(slot, kUrlEntrySize));
}

bool AddEntry(UrlEntryTexts& list, int32_t* count, std::string_view text) {
  // The count is also the index written next, so a negative one is refused too.
  if (*count < 0 || *count >= kMaxUrlEntries) return false;
  CopyEntryText(text, list[*count]);
  ++*count;
  return true;
}

bool RemoveEntry(UrlEntryTexts& list, int32_t* count, int32_t position) {
  if (*count > kMaxUrlEntries || position < 1 || position > *count) return false;
  // With count 3 and position 2, slot 2 moves into slot 1; the last pass copies slot 47 into 46.
  for (int i = position - 1; i + 1 < kMaxUrlEntries; ++i) {
    std::memcpy(list[i], list[i + 1], kUrlEntrySize);
  }
  --*count;
  // Clears from the lowered count, since the shift never overwrites slot 47.
  for (int i = *count; i < kMaxUrlEntries; ++i) std::memset(list[i], 0, kUrlEntrySize);
  return true;
}

}  // namespace netpane
