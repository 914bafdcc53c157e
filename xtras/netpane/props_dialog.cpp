/*
 * Carries out the dialog's buttons on private copies of a member's settings and puts them back on
 * OK. The constructor fills the copies once, the button methods change those alone, and Accept
 * writes them through ChangeMemberBlock, so dropping the dialog leaves the member as it was. The
 * member is held by plain pointer and must outlive the dialog.
 */
#include "xtras/netpane/props_dialog.h"

#include <algorithm>
#include <cstring>

#include "xtras/common/text_field.h"

namespace netpane {

CBrowserPropsDialog::CBrowserPropsDialog(CBrowserAsset* member) : member_(member) {
  const PropsBlock& b = member->block;
  start_url = std::string(SlotText(b.start_url));
  load_url = b.load_url;
  allow_enabled = b.allow_enabled;
  block_enabled = b.block_enabled;
  open_new_window = b.open_new_window;
  show_context_menu = b.show_context_menu;
  show_scrollbars = b.show_scrollbars;
  unload_mshtml = b.unload_mshtml;
  allowed_count_ = std::clamp<int32_t>(b.allowed_count, 0, kMaxUrlEntries);
  blocked_count_ = std::clamp<int32_t>(b.blocked_count, 0, kMaxUrlEntries);
  // With a count of 0 the copy stays blank, so texts left in the member's slots do not come back.
  if (allowed_count_ != 0) std::memcpy(allowed_, b.allowed, sizeof(allowed_));
  if (blocked_count_ != 0) std::memcpy(blocked_, b.blocked, sizeof(blocked_));
}

std::string CBrowserPropsDialog::Entry(List list, int index) const {
  const UrlEntryTexts& texts = list == List::kAllowed ? allowed_ : blocked_;
  // Checked against the array, not the count: a row past the count reads whatever its slot holds.
  if (index < 0 || index >= kMaxUrlEntries) return std::string();
  return std::string(SlotText(texts[index]));
}

void CBrowserPropsDialog::BrowseFile(const AskText& ask_path) {
  std::string path;
  if (ask_path(&path))
    start_url = path.substr(0, xtras::WholeCharacterPrefix(path, kUrlEntrySize - 1));
}

bool CBrowserPropsDialog::AddEntry(List list, const AskText& ask_entry) {
  int32_t& count = CountRef(list);
  if (count >= kMaxUrlEntries) return false;
  if (count == 0) SwitchRef(list) = 1;
  std::string text = "New Entry";
  if (!ask_entry(&text)) return false;
  // Qualified because the member function of the same name hides the free one.
  return netpane::AddEntry(Texts(list), &count, text);
}

bool CBrowserPropsDialog::DeleteEntry(List list, int selected) {
  int32_t& count = CountRef(list);
  if (selected < 0 || selected >= count) return false;
  // RemoveEntry counts positions from 1, so row 0 is position 1.
  RemoveEntry(Texts(list), &count, selected + 1);
  if (count == 0) SwitchRef(list) = 0;
  return true;
}

bool CBrowserPropsDialog::ModifyEntry(List list, int row, const AskText& ask_entry) {
  if (row < 0 || row >= CountRef(list)) return false;
  std::string text(SlotText(Texts(list)[row]));
  if (!ask_entry(&text)) return false;
  CopyEntryText(text, Texts(list)[row]);
  return true;
}

void CBrowserPropsDialog::Accept() {
  // The host hears of the change through FinishPropsEditor; the sprites take the lists now.
  ChangeMemberBlock(member_, TellHost::kNothing, [&](PropsBlock& b) {
    CopyEntryText(start_url, b.start_url);
    b.load_url = load_url;
    b.allowed_count = allowed_count_;
    b.blocked_count = blocked_count_;
    b.allow_enabled = allow_enabled;
    b.block_enabled = block_enabled;
    b.open_new_window = open_new_window;
    b.show_context_menu = show_context_menu;
    b.show_scrollbars = show_scrollbars;
    b.unload_mshtml = unload_mshtml;
    // The whole array goes over, slots past the count included; with a count of 0 the member's old
    // texts stay in place.
    if (allowed_count_ != 0) std::memcpy(b.allowed, allowed_, sizeof(allowed_));
    if (blocked_count_ != 0) std::memcpy(b.blocked, blocked_, sizeof(blocked_));
    return true;
  });
  member_->props_dialog_mark = 2;
}

}  // namespace netpane
