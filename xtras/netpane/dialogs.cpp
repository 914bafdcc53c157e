// The browser's dialogs, shown modally over the stage's dialog parent: the failure notice,
// the URL question, the file question, and the member's properties dialog with its entry
// dialogs. Headless hosts answer them through the window layer's driver and responders.
#include "platform/window/dialogs.h"

#include <optional>
#include <string>

#include "platform/window/messages.h"
#include "xtras/common/text_field.h"
#include "xtras/netpane/browser_asset.h"
#include "xtras/netpane/browser_sprite.h"
#include "xtras/netpane/props_dialog.h"

namespace netpane {
namespace {

namespace pw = platform::window;
using Kind = pw::DialogControl::Kind;

constexpr char kFont[] = "MS Sans Serif";  // 8 points, as every template here
constexpr int kIdEntryEdit = 1013;
constexpr int kIdUrlEdit = 1003;
// An entry fills a 255-byte slot with its terminating zero; a URL may use the whole 255.
constexpr int32_t kEntryLimit = kUrlEntrySize - 1;
constexpr int32_t kUrlLimit = kUrlEntrySize;

pw::DialogControl Control(Kind kind, int id, const char* text, pw::DialogRect box,
                          uint32_t style = 0, int32_t limit = 0) {
  pw::DialogControl c;
  c.kind = kind;
  c.id = id;
  c.text = text;
  c.box = box;
  c.style = style;
  c.limit = limit;
  return c;
}

// One edit with OK and Cancel: the entry dialogs (152 "Add Entry", 153 "Modify Entry")
// and the URL dialog (151).
pw::DialogTemplate TextTemplate(int template_id, const char* caption, int edit_id, int32_t limit) {
  pw::DialogTemplate t;
  t.template_id = template_id;
  t.caption = caption;
  // The URL dialog puts its buttons in a row under a wide edit; the two entry dialogs share a
  // flatter layout with the buttons stacked to the right of the edit.
  if (template_id == 151) {
    t.width = 245;
    t.height = 47;
    t.controls = {Control(Kind::kEdit, edit_id, "", {6, 7, 231, 14}, pw::kDialogAutoScroll, limit),
                  Control(Kind::kButton, pw::kIdOk, "OK", {131, 26, 50, 14}, pw::kDialogDefault),
                  Control(Kind::kButton, pw::kIdCancel, "Cancel", {187, 26, 50, 14})};
  } else {
    t.width = 280;
    t.height = 41;
    t.controls = {Control(Kind::kEdit, edit_id, "", {3, 5, 215, 12}, pw::kDialogAutoScroll, limit),
                  Control(Kind::kButton, pw::kIdOk, "OK", {225, 4, 50, 14}, pw::kDialogDefault),
                  Control(Kind::kButton, pw::kIdCancel, "Cancel", {225, 21, 50, 14})};
  }
  return t;
}

// Runs a one-edit dialog showing *text; on OK *text is what the edit holds, cut to the
// edit's limit at a whole character. False when cancelled (*text unchanged).
bool AskInDialog(const pw::DialogTemplate& dialog, int edit_id, int32_t limit, std::string* text) {
  std::string answer;
  // DialogBox returns only when the dialog has ended, so the callback can capture the locals and
  // text by reference.
  const int result =
      pw::DialogBox(0, dialog, [&](pw::Dialog& d, uint32_t message, uint64_t wparam, int64_t) {
        if (message == pw::kWmInitDialog) {
          // The caller's text is the starting content: an entry to be modified appears ready to
          // edit.
          d.SetItemText(edit_id, *text);
          return true;
        }
        // The low 16 bits of wparam hold the id of the control that sent the command. The edit is
        // read here, before EndDialog, because the dialog object is at hand only inside the
        // callback.
        if (message == pw::kWmCommand && (wparam & 0xFFFF) == pw::kIdOk) {
          answer = d.ItemText(edit_id).value_or("");
          pw::EndDialog(d, pw::kIdOk);
          return true;
        }
        // Cancel is not handled here. It goes back to the dialog layer like any other message, and
        // answer stays empty.
        return false;
      });
  if (result != pw::kIdOk) return false;
  *text = answer.substr(0, xtras::WholeCharacterPrefix(answer, static_cast<size_t>(limit)));
  return true;
}

// Both forms use the same edit id and limit, and differ only in template number and caption. *text
// is the text first shown as well as the place for the answer.
bool AskEntry(bool modify, std::string* text) {
  return AskInDialog(TextTemplate(modify ? 153 : 152, modify ? "Modify Entry" : "Add Entry",
                                  kIdEntryEdit, kEntryLimit),
                     kIdEntryEdit, kEntryLimit, text);
}

bool AskPath(std::string* path) {
  pw::OpenFileRequest request;
  request.title = "Open";
  request.must_exist = true;
  const std::optional<std::string> chosen = pw::RunOpenFileDialog(0, request);
  // No choice means the question was cancelled; *path is left untouched so that the caller keeps
  // its old value.
  if (!chosen) return false;
  *path = *chosen;
  return true;
}

// Builds the properties dialog. Frames and the version text have the id -1 because no code
// addresses them, while the other ids are the ones PropsProc and kFlags work with. The list boxes
// carry kNotify, as PropsProc acts on their double-click. The start URL has the limit of a list
// entry, 254 bytes, not the 255 of the URL question.
pw::DialogTemplate PropsTemplate() {
  pw::DialogTemplate t;
  t.template_id = 141;
  t.caption = "Netpane\xC2\xAE Properties";
  t.width = 410;
  t.height = 194;
  const uint32_t kAuto = pw::kDialogAutoScroll;
  const uint32_t kNotify = pw::kDialogNotify;
  t.controls = {
      Control(Kind::kGroupBox, -1, "Starting URL", {5, 5, 177, 45}),
      Control(Kind::kEdit, kIdStartUrl, "", {11, 16, 164, 12}, kAuto, kEntryLimit),
      Control(Kind::kButton, kIdBrowseFile, "Browse File", {127, 32, 48, 12}),
      Control(Kind::kCheckBox, kIdLoadUrl, "Load at startup", {11, 34, 63, 10}),
      Control(Kind::kGroupBox, -1, "Browser window preferences", {189, 5, 155, 45}),
      Control(Kind::kCheckBox, kIdOpenNewWindow, "Create new browser windows", {195, 15, 108, 10}),
      Control(Kind::kCheckBox, kIdShowContextMenu, "Show Context Menu", {195, 26, 80, 10}),
      Control(Kind::kCheckBox, kIdShowScrollBars, "Show Scrollbars", {195, 37, 67, 10}),
      Control(Kind::kGroupBox, -1, "Content control", {5, 53, 339, 106}),
      Control(Kind::kCheckBox, kIdAllowEnabled,
              "Access only URLs that contain:", {11, 63, 115, 10}),
      Control(Kind::kListBox, kIdAllowedList, "", {11, 75, 158, 58}, kNotify),
      Control(Kind::kButton, kIdAddAllowed, "Add Entry", {63, 139, 50, 14}),
      Control(Kind::kButton, kIdDeleteAllowed, "Delete Entry", {119, 139, 50, 14}),
      Control(Kind::kCheckBox, kIdBlockEnabled, "Block URLs that contain:", {177, 62, 95, 10}),
      Control(Kind::kListBox, kIdBlockedList, "", {177, 75, 159, 58}, kNotify),
      Control(Kind::kButton, kIdAddBlocked, "Add Entry", {231, 139, 50, 14}),
      Control(Kind::kButton, kIdDeleteBlocked, "Delete Entry", {287, 139, 50, 14}),
      Control(Kind::kCheckBox, kIdUnloadMshtml, "Unload MSHTML.DLL when sprite is destroyed",
              {121, 156, 164, 10}, pw::kDialogHidden | pw::kDialogDisabled),
      Control(Kind::kStatic, -1, "Version 3.0", {359, 65, 36, 8}),
      Control(Kind::kButton, pw::kIdOk, "OK", {301, 169, 44, 14}, pw::kDialogDefault),
      Control(Kind::kButton, pw::kIdCancel, "Cancel", {356, 169, 44, 14}),
  };
  return t;
}

using List = CBrowserPropsDialog::List;

void FillList(pw::Dialog& d, const CBrowserPropsDialog& props, List list) {
  const int id = list == List::kAllowed ? kIdAllowedList : kIdBlockedList;
  // The box is rebuilt from the working copy in entry order, so a row number in the box is also
  // the entry's index in props.
  d.ClearList(id);
  for (int i = 0; i < props.Count(list); ++i) d.AddListItem(id, props.Entry(list, i));
}

// The check boxes and what they show.
struct Flag {
  int id;
  int32_t CBrowserPropsDialog::*field;
};
// ShowFlags and TakeControls both walk this table, so a new check box needs a row here to be shown
// and read back. The unload box has a row although the template hides and disables it: its setting
// passes through the control and survives OK.
constexpr Flag kFlags[] = {
    {kIdLoadUrl, &CBrowserPropsDialog::load_url},
    {kIdAllowEnabled, &CBrowserPropsDialog::allow_enabled},
    {kIdBlockEnabled, &CBrowserPropsDialog::block_enabled},
    {kIdUnloadMshtml, &CBrowserPropsDialog::unload_mshtml},
    {kIdOpenNewWindow, &CBrowserPropsDialog::open_new_window},
    {kIdShowScrollBars, &CBrowserPropsDialog::show_scrollbars},
    {kIdShowContextMenu, &CBrowserPropsDialog::show_context_menu},
};

void ShowFlags(pw::Dialog& d, const CBrowserPropsDialog& props) {
  // Any nonzero value shows as checked, and TakeControls reads a checked box back as 1, so a field
  // holding 2 becomes 1 once the controls are taken.
  for (const Flag& f : kFlags) d.CheckItem(f.id, props.*f.field != 0);
}

// The controls into the working copies: the start URL and the check boxes.
void TakeControls(pw::Dialog& d, CBrowserPropsDialog& props) {
  const std::string url = d.ItemText(kIdStartUrl).value_or("");
  // The cut falls at a whole character: if a two-byte character would occupy bytes 254 and 255, it
  // is dropped entirely and 253 bytes remain.
  props.start_url = url.substr(0, xtras::WholeCharacterPrefix(url, kEntryLimit));
  for (const Flag& f : kFlags) props.*f.field = d.IsChecked(f.id) ? 1 : 0;
}

// Handles the messages of the properties dialog; true means handled. The edits are made on props,
// and the controls are refreshed from it afterwards, so props is the state that counts and the
// controls only mirror it between commands.
bool PropsProc(CBrowserPropsDialog& props, pw::Dialog& d, uint32_t message, uint64_t wparam) {
  if (message == pw::kWmInitDialog) {
    d.SetItemText(kIdStartUrl, props.start_url);
    ShowFlags(d, props);
    FillList(d, props, List::kAllowed);
    FillList(d, props, List::kBlocked);
    return true;
  }
  if (message != pw::kWmCommand) return false;
  // A command packs two numbers into wparam: 0x00020001 gives id 1 and notification code 2.
  const int id = static_cast<int>(wparam & 0xFFFF);
  const uint32_t code = static_cast<uint32_t>((wparam >> 16) & 0xFFFF);
  auto ask_entry = [](bool modify) {
    // The inner lambda copies modify, since the parameter is gone once ask_entry has returned and
    // props calls the question later.
    return [modify](std::string* text) { return AskEntry(modify, text); };
  };
  // A button's work on a list keeps what the user set in the other controls meanwhile:
  // the switches and the start URL are taken first and shown again after.
  auto on_list = [&](List list, auto&& work) {
    TakeControls(d, props);
    work();
    d.SetItemText(kIdStartUrl, props.start_url);
    ShowFlags(d, props);
    // Only the list that was worked on is refilled; the other box keeps its rows and selection.
    FillList(d, props, list);
    return true;
  };
  switch (id) {
    case kIdBrowseFile:
      // The controls are taken before the file question because start_url is written back to the
      // edit afterwards. Without this, a URL typed but not yet taken would be replaced by the
      // older one when no file is chosen.
      TakeControls(d, props);
      props.BrowseFile(&AskPath);
      d.SetItemText(kIdStartUrl, props.start_url);
      return true;
    case kIdAddAllowed:
    case kIdAddBlocked: {
      const List list = id == kIdAddAllowed ? List::kAllowed : List::kBlocked;
      return on_list(list, [&] { props.AddEntry(list, ask_entry(false)); });
    }
    case kIdDeleteAllowed:
    case kIdDeleteBlocked: {
      const List list = id == kIdDeleteAllowed ? List::kAllowed : List::kBlocked;
      // The row is read before on_list runs, because refilling the box clears it. It is handed to
      // DeleteEntry as it is, also when nothing is selected.
      const int selected =
          d.ListSelection(list == List::kAllowed ? kIdAllowedList : kIdBlockedList);
      return on_list(list, [&] { props.DeleteEntry(list, selected); });
    }
    case kIdAllowedList:
    case kIdBlockedList: {
      // Other notifications from the lists, such as a changed selection, count as handled but do
      // nothing.
      if (code != pw::kLbnDblClk) return true;
      const List list = id == kIdAllowedList ? List::kAllowed : List::kBlocked;
      const int row = d.ListSelection(id);
      return on_list(list, [&] { props.ModifyEntry(list, row, ask_entry(true)); });
    }
    case pw::kIdOk:
      // The order matters: Accept works from the fields of props, so the last edits in the
      // controls must be in them before it runs.
      TakeControls(d, props);
      props.Accept();
      pw::EndDialog(d, pw::kIdOk);
      return true;
    // Cancel ends up here too, so Accept is not called and the working copies go away with props
    // in RunPropsDialog.
    default:
      return false;
  }
}

}  // namespace

void ShowBrowserNotFound(MoaNativeWindow) {
  using platform::window::DialogControl;
  platform::window::DialogTemplate dialog;
  dialog.template_id = 150;
  dialog.caption = "Browser not found!";
  // Each line of the message becomes a static control of its own, in reading order.
  for (const char* line :
       {"Your Internet Browser could not be opened.", "Please consult the system requirements",
        "of your application for information about", "compatible browsers."}) {
    dialog.controls.push_back(DialogControl{DialogControl::Kind::kStatic, -1, line, false});
  }
  dialog.controls.push_back(DialogControl{DialogControl::Kind::kButton, 1, "OK", false});
  // The answer is ignored, as the notice offers nothing but OK.
  platform::window::RunModalDialog(0, dialog);
}

// Run as a template dialog: a host answers it as it answers the notices.
bool AskUrlToNavigate(MoaNativeWindow, std::string* url) {
  const pw::DialogResult answer =
      pw::RunModalDialog(0, TextTemplate(151, "URL", kIdUrlEdit, kUrlLimit));
  // Any other button leaves *url unchanged. OK on an empty edit still returns true, with an empty
  // *url, so the caller has to expect that.
  if (answer.button != pw::kIdOk) return false;
  const std::string text = answer.Text(kIdUrlEdit);
  *url = text.substr(0, xtras::WholeCharacterPrefix(text, kUrlLimit));
  return true;
}

bool AskFileToNavigate(MoaNativeWindow, std::string* path) { return AskPath(path); }

bool RunPropsDialog(CBrowserAsset* asset, MoaNativeWindow) {
  if (asset == nullptr) return false;
  // props holds the working copies for this one run. It is captured by reference, which holds
  // because DialogBox does not return before the dialog has ended.
  CBrowserPropsDialog props(asset);
  const int result = pw::DialogBox(0, PropsTemplate(),
                                   [&](pw::Dialog& d, uint32_t message, uint64_t wparam, int64_t) {
                                     return PropsProc(props, d, message, wparam);
                                   });
  return result == pw::kIdOk;
}

}  // namespace netpane
