// The browser member's properties dialog, apart from its window: the working copies of the
// member's settings, what each button does to them, and what OK writes back. The window
// (a template dialog) shows the copies and forwards its buttons here.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "xtras/netpane/browser_asset.h"
#include "xtras/netpane/props_block.h"

namespace netpane {

// Control ids of the properties dialog (template 141).
enum PropsDialogId : int {
  kIdStartUrl = 1003,
  kIdBrowseFile = 1004,
  kIdLoadUrl = 1005,
  kIdAllowedList = 1007,
  kIdBlockedList = 1008,
  kIdAddAllowed = 1011,
  kIdDeleteAllowed = 1012,
  kIdAddBlocked = 1013,
  kIdDeleteBlocked = 1014,
  kIdAllowEnabled = 1015,
  kIdBlockEnabled = 1016,
  kIdUnloadMshtml = 1021,
  kIdShowContextMenu = 1023,
  kIdShowScrollBars = 1024,
  kIdOpenNewWindow = 1025,
};

// Asks the user for a text, showing *text first; false when cancelled (*text unchanged).
using AskText = std::function<bool(std::string* text)>;

class CBrowserPropsDialog {
 public:
  enum class List { kAllowed, kBlocked };

  // Copies the member's settings: the start URL, the switches, both counts and, for each
  // list whose count is not 0, all 48 entries.
  explicit CBrowserPropsDialog(CBrowserAsset* member);

  // The working copies, as the controls show them.
  std::string start_url;
  int32_t load_url = 0;
  int32_t allow_enabled = 0;
  int32_t block_enabled = 0;
  int32_t open_new_window = 0;
  int32_t show_context_menu = 0;
  int32_t show_scrollbars = 0;
  int32_t unload_mshtml = 0;
  int32_t Count(List list) const {
    return list == List::kAllowed ? allowed_count_ : blocked_count_;
  }
  std::string Entry(List list, int index) const;

  // "Browse File": the chosen path becomes the start URL.
  void BrowseFile(const AskText& ask_path);
  // "Add Entry": nothing when the list is full. An empty list switches its filter on at
  // once (even when the entry dialog is then cancelled); the dialog opens with
  // "New Entry" and, unless cancelled, its text is appended. True when an entry was added.
  bool AddEntry(List list, const AskText& ask_entry);
  // "Delete Entry" with the selected row (0-based, -1: none): later entries move up, and a
  // list left empty switches its filter off. False when nothing was deleted.
  bool DeleteEntry(List list, int selected);
  // A double-click on a row: the "Modify Entry" dialog replaces the entry unless cancelled.
  bool ModifyEntry(List list, int row, const AskText& ask_entry);
  // OK: writes the copies back into the member, hands the lists to the member's live
  // sprites and marks the member's dialog as accepted (the host learns of it through
  // FinishPropsEditor). Cancel simply drops the dialog.
  void Accept();

 private:
  UrlEntryTexts& Texts(List list) { return list == List::kAllowed ? allowed_ : blocked_; }
  int32_t& CountRef(List list) { return list == List::kAllowed ? allowed_count_ : blocked_count_; }
  int32_t& SwitchRef(List list) { return list == List::kAllowed ? allow_enabled : block_enabled; }

  CBrowserAsset* member_;
  int32_t allowed_count_ = 0;
  int32_t blocked_count_ = 0;
  UrlEntryTexts allowed_ = {};
  UrlEntryTexts blocked_ = {};
};

}  // namespace netpane
