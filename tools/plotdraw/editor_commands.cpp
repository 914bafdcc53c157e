#include "tools/plotdraw/editor_commands.h"

#include <cmath>
#include <optional>
#include <ostream>
#include <stdexcept>
#include <utility>

#include "desktop/instruments/editor_controls.h"
#include "desktop/instruments/editor_pickers.h"
#include "desktop/plot/plot_master_manager.h"
#include "platform/forms/colors.h"
#include "platform/forms/combo_box.h"
#include "platform/forms/exceptions.h"
#include "platform/forms/list_box.h"
#include "platform/forms/page_control.h"
#include "platform/forms/standard_controls.h"
#include "platform/forms/text_utils.h"
#include "platform/window/common_dialogs.h"
#include "platform/window/messages.h"
#include "tools/formdraw/face_swatches.h"
#include "tools/formdraw/script.h"
#include "tools/plotdraw/plot_commands.h"

namespace plotdraw {
namespace {

namespace pw = platform::window;
using brindle::TgPlotKind;

// The count includes "editor" and the word after it, so "editor set NAME VALUE" is 4.
void Need(const std::vector<std::string>& w, size_t count, const char* usage) {
  if (w.size() != count) throw std::invalid_argument(std::string("usage: ") + usage);
}

// "#N": N; none for any other word.
std::optional<int32_t> ItemNumber(const std::string& word) {
  // At most six digits are taken, so n stays within 999999 and cannot overflow. A lone "#" is no
  // number.
  if (word.size() < 2 || word.size() > 7 || word[0] != '#') return std::nullopt;
  int32_t n = 0;
  for (size_t i = 1; i < word.size(); ++i) {
    if (word[i] < '0' || word[i] > '9') return std::nullopt;
    n = n * 10 + (word[i] - '0');
  }
  return n;
}

// What `editor set` gives a control: a text typed over an edit or combo box, on or off to
// a check box, an item #N to a combo box, radio group, list box or page control. Throws
// std::invalid_argument for anything else.
void CheckValue(pf::TControl* control, const std::string& name, const std::string& value) {
  const bool item = ItemNumber(value).has_value();
  if (dynamic_cast<brindle::TgCheckBox*>(control) != nullptr) {
    if (value != "on" && value != "off")
      throw std::invalid_argument(name + " takes on or off, not " + value);
  } else if (dynamic_cast<pf::TCustomEdit*>(control) != nullptr) {
    // A combo box passes with either a text or #N; any other edit refuses #N. Quotes are already
    // gone by now, so "#3" in quotes counts as an item too.
    if (item && dynamic_cast<pf::TComboBox*>(control) == nullptr)
      throw std::invalid_argument(name + " takes a text, not " + value);
  } else if (dynamic_cast<pf::TPageControl*>(control) != nullptr ||
             dynamic_cast<pf::TListBox*>(control) != nullptr ||
             dynamic_cast<brindle::TgRadioGroup*>(control) != nullptr) {
    if (!item) throw std::invalid_argument(name + " takes #N, not " + value);
  } else {
    throw std::invalid_argument("editor set cannot set " + name);
  }
}

// What the user chooses among: a page control's pages, a list's or a group's items.
int32_t ChoiceCount(pf::TControl* control) {
  // Set compares #N with this count. A control of another kind gives 0, which rules out every
  // number.
  if (auto* pages = dynamic_cast<pf::TPageControl*>(control)) return pages->PageCount();
  if (auto* list = dynamic_cast<pf::TListBox*>(control)) return list->Items()->Count();
  if (auto* combo = dynamic_cast<pf::TComboBox*>(control)) return combo->Items()->Count();
  if (auto* group = dynamic_cast<brindle::TgRadioGroup*>(control)) return group->Items()->Count();
  return 0;
}

std::string Number(int32_t n) { return std::to_string(n); }

// A click on control at (dx, dy) of its own, as formdraw's input line.
void ClickAt(const std::string& name, int32_t dx, int32_t dy) {
  formdraw::RunInputLine({"click", name, Number(dx), Number(dy)});
}

}  // namespace

EditorCommands::EditorCommands(brindle::TgPlotComponent* plot, bool on_display, std::ostream& out)
    : plot_(plot), on_display_(on_display), out_(out) {
  // The hook holds this object's address, so the object must stay in place while the hook is set.
  // The count runs from here or from the last "editor repaints".
  plot_->AfterPaintHook = [this](pf::TObject*, pf::TCanvas*) { ++paints_; };
}

EditorCommands::~EditorCommands() {
  // A later paint would otherwise call into a destroyed object. The plot must therefore still
  // exist at this point.
  plot_->AfterPaintHook = {};
}

pf::TCustomForm* EditorCommands::Target() const {
  if (!open_) return nullptr;
  if (stand_in_) return stand_in_.get();
  return plot_->MasterManager()->EditorForm();
}

void EditorCommands::Running() {
  if (!stand_in_) return;
  stand_in_.reset();
  open_ = false;
}

brindle::TgPlotEditorForm& EditorCommands::Editor() const {
  brindle::TgPlotEditorForm* form = open_ ? plot_->MasterManager()->EditorForm() : nullptr;
  if (form == nullptr) throw pf::Exception("the editor is not open");
  return *form;
}

pf::TControl* EditorCommands::Control(const std::string& name) const {
  pf::TCustomForm* form = Target();
  if (form == nullptr) throw std::invalid_argument("the editor is not open");
  // The form answers to its own name too.
  if (pf::SameText(name, form->Name())) return form;
  // A component that is not a control fails the cast and is reported like an unknown name.
  auto* control = dynamic_cast<pf::TControl*>(form->FindComponent(name));
  if (control == nullptr) throw std::invalid_argument("the editor has no control " + name);
  return control;
}

// Checking follows the editor's showing line by line, against the stand-in; running
// finds the editor itself, and a line without one, or without the control named, fails
// there and the script goes on.
std::function<void()> EditorCommands::Parse(const std::vector<std::string>& w, bool check_only) {
  // An empty function tells the caller that the line is not an editor line. w must hold at least
  // one word.
  if (w[0] != "editor") return {};
  if (w.size() < 2)
    throw std::invalid_argument("usage: editor open|edit|close|set|get|png|repaints");
  const std::string& sub = w[1];
  if (sub == "open" || sub == "edit") return Open(w, check_only);
  if (sub == "repaints") {
    Need(w, 2, "editor repaints");
    // Reading also resets the count, so each line reports the paints since the one before. It
    // stands ahead of the open test because it works with the editor closed.
    return [this] { out_ << "repaints " << std::exchange(paints_, 0) << "\n"; };
  }
  // Tested here only while checking, when open_ follows the lines as they are parsed. In a run the
  // returned functions find out for themselves through Editor.
  if (check_only && !open_) throw std::invalid_argument("editor " + sub + " needs an open editor");
  if (sub == "close") {
    Need(w, 2, "editor close");
    if (check_only) {
      // Checking takes effect during parsing, so an "editor get" after this line is rejected. The
      // function returned does nothing but is not empty, which still marks the line as an editor
      // line.
      open_ = false;
      stand_in_.reset();
      return [] {};
    }
    return [this] {
      brindle::TgPlotEditorForm& form = Editor();
      // Cleared after Editor, which needs it set, and before the message is posted. Posting only
      // queues the close, so this is what makes following lines see a closed editor and stops the
      // modal hook from running more of them.
      open_ = false;
      // As the close button: the window is asked to close.
      pw::PostMessage(form.Handle(), pw::kWmClose, 0, 0);
    };
  }
  if (sub == "set") {
    Need(w, 4, "editor set NAME VALUE");
    const std::string value = w[3].starts_with('"') ? formdraw::ScriptString(w[3]) : w[3];
    // Control throws for an unknown name and CheckValue for an unfit value, so both show up before
    // the script runs.
    if (check_only) CheckValue(Control(w[2]), w[2], value);
    return Set(w[2], value);
  }
  if (sub == "get") {
    Need(w, 3, "editor get NAME");
    // Called for its exception; the control found is not used.
    if (check_only) Control(w[2]);
    return Get(w[2]);
  }
  if (sub == "png") {
    Need(w, 3, "editor png FILE");
    const std::string file = w[2].starts_with('"') ? formdraw::ScriptString(w[2]) : w[2];
    return [this, file] {
      brindle::TgPlotEditorForm& form = Editor();
      // The form is marked for repainting and the paints are settled before the picture is
      // written, so that it shows the outcome of the lines before.
      form.Invalidate();
      SettlePaints(on_display_);
      WriteFormPicture(form, on_display_, file);
    };
  }
  throw std::invalid_argument("unknown editor line " + sub);
}

std::function<void()> EditorCommands::Open(const std::vector<std::string>& w, bool check_only) {
  const bool edit = w[1] == "edit";
  if (edit) {
    Need(w, 4, "editor edit KIND I");
  } else {
    Need(w, 2, "editor open");
  }
  std::optional<std::pair<TgPlotKind, int32_t>> object;
  // The words are read in both passes, but the object itself is looked up when the function runs,
  // as earlier lines may have changed the plot by then.
  if (edit) object = ObjectOf(w[2], w[3]);
  if (check_only) {
    if (open_) throw std::invalid_argument("the editor is open already");
    open_ = true;
    // Names are checked against an editor read from the same description.
    stand_in_ = std::make_unique<brindle::TgPlotEditorForm>(nullptr);
    return [] {};
  }
  return [this, object] {
    if (open_) throw pf::Exception("the editor is open already");
    brindle::TgPlotMasterManager* master = plot_->MasterManager();
    pf::TObject* target = nullptr;
    if (object) {
      // Looked up before open_ is set, so a missing object leaves the editor marked as closed.
      target = plot_->Object(object->first, object->second);
      if (target == nullptr) throw pf::Exception("no such object to edit");
    }
    // Must be set before the editor is shown: a modal one does not return until it closes, and
    // both the hook and the lines run inside it test this flag.
    open_ = true;
    // A modal editor runs the following lines in its loop, until `editor close` (or the
    // end of the script) closes it; a stay-on-top one returns at once, and they follow.
    pf::SetModalStepHook(
        [this](pf::TCustomForm&) { return open_ && formdraw::RunFollowingLine(); });
    try {
      if (target != nullptr) {
        master->EditObject(target);
      } else {
        master->ShowEditor();
      }
    } catch (...) {
      // The hook refers to this object and to this one showing, so it is removed on failure as
      // well as after a normal return.
      pf::SetModalStepHook(nullptr);
      open_ = false;
      throw;
    }
    pf::SetModalStepHook(nullptr);
    brindle::TgPlotEditorForm* form = master->EditorForm();
    // An "editor close" run inside the modal loop has already cleared open_, and that is kept.
    // Otherwise the editor counts as open if its form is still visible and not closing, as a
    // stay-on-top one is.
    open_ = open_ && form != nullptr && form->Visible() && !form->Closing();
  };
}

// Sends the input a user would give instead of assigning properties. The value is checked again
// because the real control is looked up only now.
std::function<void()> EditorCommands::Set(const std::string& name, const std::string& value) {
  return [this, name, value] {
    // Called for its exception, so that a missing editor is reported as a pf::Exception before
    // Control is reached.
    Editor();
    pf::TControl* control = Control(name);
    CheckValue(control, name, value);
    // A control on a page that is not in front, for example, needs its page selected first.
    if (!control->Showing()) throw pf::Exception(name + " is not showing");
    if (auto* box = dynamic_cast<brindle::TgCheckBox*>(control)) {
      // A click toggles the box, so it is sent only when the state differs; "on" for a checked box
      // does nothing.
      if (box->Checked() != (value == "on")) formdraw::RunInputLine({"click", name});
      return;
    }
    auto* combo = dynamic_cast<pf::TComboBox*>(control);
    const auto item = ItemNumber(value);
    // A combo box comes this way for a text; with #N it goes on to the drop-down list below.
    if (auto* edit = dynamic_cast<pf::TCustomEdit*>(control); edit && !(combo && item)) {
      // Typed over what the edit holds, then Enter, as the user commits an entry; a memo
      // takes each keystroke at once, and Enter would break its line.
      formdraw::RunInputLine({"focus", name});
      // Selecting all and pressing Delete empties the field even when the new value is empty and
      // nothing is typed.
      edit->SelectAll();
      formdraw::RunInputLine({"key", "Delete"});
      if (!value.empty()) formdraw::RunInputLine({"type", formdraw::Json(value)});
      if (dynamic_cast<pf::TCustomMemo*>(control) == nullptr) formdraw::RunInputLine({"key", "Enter"});
      return;
    }
    // The item is present here: check boxes and typed texts have returned, and CheckValue let
    // nothing else through without #N. It cannot be negative, so the upper bound is the only one
    // to test.
    const int32_t n = *item;
    if (n >= ChoiceCount(control)) throw pf::Exception(name + " has no item #" + Number(n));
    if (combo != nullptr) {
      // Dropped by F4, walked to the item, taken by Enter.
      formdraw::RunInputLine({"focus", name});
      formdraw::RunInputLine({"key", "F4"});
      // -1 stands for no selected item or no list; the first Down is then taken to land on item 0.
      int32_t at = combo->DropList() != nullptr ? combo->DropList()->ItemIndex() : -1;
      if (at < 0) {
        formdraw::RunInputLine({"key", "Down"});
        at = 0;
      }
      // At most one of the two loops runs. From item 1 to #3 it sends two Downs; from no selection
      // to #2, three Downs with the one above.
      for (; at < n; ++at) formdraw::RunInputLine({"key", "Down"});
      for (; at > n; --at) formdraw::RunInputLine({"key", "Up"});
      formdraw::RunInputLine({"key", "Enter"});
      return;
    }
    if (auto* pages = dynamic_cast<pf::TPageControl*>(control)) {
      // A page's number and its tab's number can differ, and TabRect takes the tab's. A negative
      // one means there is no tab to click.
      const int32_t tab = pages->Pages(n)->TabIndex();
      if (tab < 0) throw pf::Exception(name + " shows no tab for page #" + Number(n));
      const pf::TRect r = pages->TabRect(tab);
      ClickAt(name, (r.left + r.right) / 2, (r.top + r.bottom) / 2);
      return;
    }
    if (auto* list = dynamic_cast<pf::TListBox*>(control)) {
      const pf::TRect r = list->ItemRect(n);
      // The list is not scrolled, so an item even partly outside the client area is refused rather
      // than clicked where it may not be visible.
      if (r.top < 0 || r.bottom > list->ClientHeight())
        throw pf::Exception(name + " does not show item #" + Number(n));
      ClickAt(name, (r.left + r.right) / 2, (r.top + r.bottom) / 2);
      return;
    }
    // Only a radio group can get here, as CheckValue refuses other kinds and the rest have
    // returned.
    auto* group = dynamic_cast<brindle::TgRadioGroup*>(control);
    const brindle::TgRadioLayout& l = group->Layout();
    // Also keeps the divisions below from dividing by zero. Items run down each column: with 3
    // rows, item 4 is in column 4 / 3 = 1 and row 4 % 3 = 1, both counted from 0.
    if (l.rows <= 0) throw pf::Exception(name + " has not been drawn");
    // On the item's mark, where the group's hit test finds it.
    ClickAt(name,
            brindle::TgRadioLayout::kIndent +
                static_cast<int32_t>(std::nearbyint((n / l.rows) * l.column_width)),
            l.first_centre + static_cast<int32_t>(std::nearbyint((n % l.rows) * l.row_height)));
  };
}

// Unlike Set, this also answers for a control that is not showing.
std::function<void()> EditorCommands::Get(const std::string& name) {
  return [this, name] {
    Editor();
    pf::TControl* control = Control(name);
    std::string value;
    // The combo box is tried before the edit, whose branch would give its text without the item
    // number.
    if (auto* combo = dynamic_cast<pf::TComboBox*>(control)) {
      value = "#" + Number(combo->ItemIndex()) + " " + formdraw::Json(combo->Text());
    } else if (auto* edit = dynamic_cast<pf::TCustomEdit*>(control)) {
      value = formdraw::Json(edit->Text());
    } else if (auto* box = dynamic_cast<brindle::TgCheckBox*>(control)) {
      value = box->Checked() ? "on" : "off";
    } else if (auto* group = dynamic_cast<brindle::TgRadioGroup*>(control)) {
      value = "#" + Number(group->ItemIndex());
    } else if (auto* list = dynamic_cast<pf::TListBox*>(control)) {
      value = "#" + Number(list->ItemIndex());
    } else if (auto* pages = dynamic_cast<pf::TPageControl*>(control)) {
      value = "#" + Number(pages->ActivePageIndex());
    } else if (auto* color = dynamic_cast<brindle::TgComponentEditorColorPicker*>(control)) {
      value = pf::ColorToString(color->Color());
    } else if (auto* font = dynamic_cast<brindle::TgComponentEditorFontPicker*>(control)) {
      value =
          formdraw::Json(font->SelectedFont()->Name()) + " " + Number(font->SelectedFont()->Size());
    } else if (auto* open = dynamic_cast<brindle::TgComponentEditorOpenPicker*>(control)) {
      value = formdraw::Json(open->FileName());
    } else if (auto* save = dynamic_cast<brindle::TgComponentEditorSavePicker*>(control)) {
      value = formdraw::Json(save->FileName());
    } else {
      // Any other control gives its caption, including the form when asked for by its own name.
      value = formdraw::Json(control->Caption());
    }
    // The name is printed as the script wrote it, not as the form spells it.
    out_ << "control " << name << " " << value << (control->Enabled() ? "" : " disabled") << "\n";
  };
}

}  // namespace plotdraw
