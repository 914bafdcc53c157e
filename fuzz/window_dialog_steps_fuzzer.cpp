// Dialog steps from bytes, one a line, played against a dialog with edits (a limit, digits
// only, disabled), check boxes (one hidden), radios, notifying and quiet list boxes and a
// procedure that refills a list and ends on a double click.
//
// Invariants: the play stops within the steps; a user's typing never passes the limit or
// puts a non-digit into the digits-only edit; a hidden or disabled control never changes;
// an ended dialog has a result.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/window/dialogs.h"
#include "platform/window/messages.h"

namespace pw = platform::window;

namespace {

pw::DialogControl Control(pw::DialogControl::Kind kind, int id, pw::DialogRect box,
                          uint32_t style = 0) {
  pw::DialogControl c;
  c.kind = kind;
  c.id = id;
  c.text = "t";
  c.box = box;
  c.style = style;
  return c;
}

const pw::DialogTemplate& Template() {
  using K = pw::DialogControl::Kind;
  static const pw::DialogTemplate* t = [] {
    auto* d = new pw::DialogTemplate;
    d->width = 200;
    d->height = 100;
    d->controls = {
        Control(K::kGroupBox, -1, {5, 5, 190, 40}),
        Control(K::kEdit, 1003, {10, 15, 100, 12}, pw::kDialogAutoScroll),
        Control(K::kButton, 1004, {120, 15, 48, 12}),
        Control(K::kCheckBox, 1005, {10, 30, 60, 10}),
        Control(K::kEdit, 1010, {80, 30, 30, 10}, pw::kDialogDigits),
        Control(K::kEdit, 1011, {120, 30, 30, 10}, pw::kDialogDisabled),
        Control(K::kRadio, 1012, {150, 30, 20, 10}),
        Control(K::kRadio, 1013, {170, 30, 20, 10}),
        Control(K::kListBox, 1007, {10, 50, 80, 30}, pw::kDialogNotify),
        Control(K::kListBox, 1008, {100, 50, 80, 30}),
        Control(K::kCheckBox, 1021, {10, 82, 60, 10}, pw::kDialogHidden | pw::kDialogDisabled),
        Control(K::kButton, pw::kIdOk, {100, 84, 44, 14}, pw::kDialogDefault),
        Control(K::kButton, pw::kIdCancel, {150, 84, 44, 14}),
    };
    d->controls[1].limit = 12;
    d->controls[4].text = "7";
    return d;
  }();
  return *t;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<std::string> steps(1);
  for (size_t i = 0; i < size && steps.size() <= 64; ++i) {
    if (data[i] == '\n') {
      steps.emplace_back();
    } else {
      steps.back().push_back(static_cast<char>(data[i]));
    }
  }
  pw::Dialog dialog(0, Template(), [](pw::Dialog& d, uint32_t message, uint64_t wp, int64_t) {
    if (message != pw::kWmCommand) return false;
    const int id = static_cast<int>(wp & 0xFFFF);
    const uint32_t code = static_cast<uint32_t>(wp >> 16);
    if (id == 1004) d.AddListItem(1007, "more");
    if (id == 1007 && code == pw::kLbnDblClk) d.End(77);
    return false;
  });
  dialog.AddListItem(1007, "a");
  dialog.AddListItem(1007, "b");
  dialog.AddListItem(1008, "c");
  pw::DialogStepHooks hooks;
  hooks.png = [](const pw::Dialog&, const std::string&) { return true; };
  const size_t played = pw::PlayDialogSteps(dialog, steps, hooks);
  if (played > steps.size()) std::abort();
  const std::string typed = dialog.ItemText(1003).value_or("");
  size_t characters = 0;
  for (char c : typed) characters += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  if (characters > 12) std::abort();
  for (char c : dialog.ItemText(1010).value_or("")) {
    if (c < '0' || c > '9') std::abort();
  }
  if (dialog.ItemText(1011) != "t" || dialog.IsChecked(1021)) std::abort();
  if (dialog.Ended() && dialog.Result() == 0) std::abort();
  return 0;
}
