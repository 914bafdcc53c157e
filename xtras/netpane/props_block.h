// A browser member's settings as one fixed block of 25292 bytes, stored in the movie exactly
// as it lies in memory (little-endian int32 fields, zero-terminated texts). The member's
// sprites and their browser windows read it in place through a pointer.
//
//   offset  size      field
//        0  4         loadURL           1: navigate to startURL when the control is created
//        4  4         allowed count     entries in use, 0..48
//        8  4         blocked count     entries in use, 0..48
//       12  4         allowenabled
//       16  4         blockenabled
//       20  4         opennewwindow     0 refuses new windows; 1 (2 in older blocks) allows
//       24  4         unloadMSHTML      stored and reported only
//       28  4         reserved          zero
//       32  4         version           3000 after every load
//       36  4         showcontextmenu
//       40  4         showscrollbars
//       44  255       startURL
//      299  510       reserved          zeros
//      809  48 x 255  blocked entries
//    13049  48 x 255  allowed entries
//    25289  3         padding           zeros
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "xtras/netpane/url_filter.h"

namespace netpane {

inline constexpr size_t kPropsBlockSize = 25292;
inline constexpr int32_t kPropsVersion = 3000;

struct PropsBlock {
  int32_t load_url;
  int32_t allowed_count;
  int32_t blocked_count;
  int32_t allow_enabled;
  int32_t block_enabled;
  int32_t open_new_window;
  int32_t unload_mshtml;
  int32_t reserved1;
  int32_t version;
  int32_t show_context_menu;
  int32_t show_scrollbars;
  char start_url[kUrlEntrySize];
  char reserved2[510];
  UrlEntryTexts blocked;
  UrlEntryTexts allowed;
  char padding[3];
};

static_assert(std::endian::native == std::endian::little, "the block is stored as it lies");
static_assert(sizeof(PropsBlock) == kPropsBlockSize);
static_assert(offsetof(PropsBlock, show_scrollbars) == 40);
static_assert(offsetof(PropsBlock, start_url) == 44);
static_assert(offsetof(PropsBlock, reserved2) == 299);
static_assert(offsetof(PropsBlock, blocked) == 809);
static_assert(offsetof(PropsBlock, allowed) == 13049);
static_assert(offsetof(PropsBlock, padding) == 25289);

// Zeroes the block, then sets a new member's values: loadURL 1, opennewwindow 1,
// showscrollbars 1, version 3000, startURL "blank".
void SetNewMemberValues(PropsBlock* block);

// The block's bytes as they are stored, the reserved areas and the padding zeroed.
void WritePropsBlock(const PropsBlock& block, std::span<uint8_t, kPropsBlockSize> out);

// Takes a block freshly read from a stream: clamps both counts to 0..48, ends every text at
// its slot's last byte, upgrades older blocks (below version 3000: showcontextmenu 1,
// showscrollbars 1, opennewwindow 2 becomes 1) and sets the version to 3000.
void AcceptReadBlock(PropsBlock* block);

// Reads stored bytes into *block, only when there are exactly enough of them; the bytes are
// then accepted as AcceptReadBlock says. Returns false, leaving *block as it was, otherwise.
bool ReadPropsBlock(std::span<const uint8_t> bytes, PropsBlock* block);

// Copies text into a 255-byte slot, cut to 254 bytes and zero-terminated; the rest of the
// slot is cleared.
void CopyEntryText(std::string_view text, char (&slot)[kUrlEntrySize]);
// The text of a slot, up to its zero (or its end).
std::string_view SlotText(const char (&slot)[kUrlEntrySize]);

// The list operations of the member. Add puts text at the count and raises it (false when
// the list holds 48 entries already); Remove takes out the 1-based position, moving the
// later entries up and emptying the freed slots (false for a position outside 1..count).
bool AddEntry(UrlEntryTexts& list, int32_t* count, std::string_view text);
bool RemoveEntry(UrlEntryTexts& list, int32_t* count, int32_t position);

}  // namespace netpane
