/*
 * Completes a custom edit's text from one item of a string list container, inline, in a drop-down
 * list, or both. FindCompletion picks the completion and opens or closes the list, and
 * CompleteInline writes the result into the edit with the added tail selected. While the list is
 * open, edit_, edit_proc_, drop_down_ and list_ are set together: ShowDropDown puts EditProc in
 * front of the edit's window procedure, and CloseDropDown puts the saved procedure back.
 * Comparisons go through NormalizeText, so CaseSensitive governs completion, filtering and history
 * alike.
 */
#include "desktop/controls/auto_complete.h"

#include <algorithm>
#include <vector>

#include "desktop/controls/custom_edit.h"
#include "platform/forms/class_builder.h"
#include "platform/forms/locale_text.h"
#include "platform/forms/text_utils.h"
#include "platform/window/keyboard.h"
#include "platform/window/messages.h"

namespace brindle {

namespace pf = platform::forms;
namespace win = platform::window;
using pf::ClassBuilder;
using pf::ClassInfo;

namespace {

// Counts decoded characters instead of bytes, because caret and selection positions are in
// characters: a two-byte "é" counts as 1.
int32_t CharCount(std::string_view s) {
  int32_t n = 0;
  for (size_t pos = 0; pos < s.size(); ++n) pf::DecodeUtf8(s, &pos);
  return n;
}

// The drop-down's window: a tool window that floats above the others without being
// activated, filled by the list.
class TDropDownForm : public pf::TForm {
 public:
  using TForm::TForm;

 protected:
  void CreateParams(pf::TCreateParams& params) override {
    TForm::CreateParams(params);
    params.ExStyle |= pf::WS_EX_TOOLWINDOW | pf::WS_EX_TOPMOST;
  }
};

}  // namespace

const ClassInfo& TQmxAutoComplete::StaticClass() {
  using A = TQmxAutoComplete;
  // The defaults given here repeat the member initialisers in the header; change both together.
  static const ClassInfo& info =
      ClassBuilder<A>("TQmxAutoComplete")
          .Property("CaseSensitive", &A::CaseSensitive, &A::CaseSensitive)
          .Default(false)
          .Property("AutoCompleteEnabled", &A::AutoCompleteEnabled, &A::AutoCompleteEnabled)
          .Default(true)
          .Property("DropDownRows", &A::DropDownRows, &A::DropDownRows)
          .Default(8)
          .Property("Options", &A::Options, &A::Options)
          .Default(TQmxAutoCompleteOptions{acoInline})
          .Property("StringList", &A::StringList, &A::SetStringList)
          .Property("EntryIndex", &A::EntryIndex, &A::EntryIndex)
          .Default(0)
          .Build();
  return info;
}

TQmxAutoComplete::TQmxAutoComplete(TComponent* owner) : TComponent(owner) {}

// The procedure installed in the edit captures this object, so it has to be taken out before the
// object goes.
TQmxAutoComplete::~TQmxAutoComplete() { CloseDropDown(); }

void TQmxAutoComplete::SetStringList(TQmxStringList* list) {
  if (list == string_list_) return;
  string_list_ = list;
  // Lets Notification clear the pointer when the container is destroyed first.
  if (list != nullptr) list->FreeNotification(this);
}

pf::TStrings* TQmxAutoComplete::Entries() const {
  if (string_list_ == nullptr || EntryIndex < 0 || EntryIndex >= string_list_->Count())
    return nullptr;
  return string_list_->Items(EntryIndex)->Items();
}

std::string TQmxAutoComplete::NormalizeText(std::string_view s) const {
  return CaseSensitive ? std::string(s) : pf::AnsiUpperCase(s);
}

// Leaves r equal to s when nothing matches. Otherwise r is the first match in entry order, in the
// entry's own spelling: with banana, Apple, apricot, "ap" gives "Apple", or "apricot" when
// CaseSensitive is set.
void TQmxAutoComplete::FindCompletion(TQmxCustomEdit* edit, const std::string& s, std::string& r) {
  r = s;
  last_text_ = s;
  pf::TStrings* entries = Entries();
  // An empty text completes nothing: every entry would start with it.
  if (Options.Contains(acoInline) && entries != nullptr && !s.empty()) {
    const std::string key = NormalizeText(s);
    for (int i = 0; i < entries->Count(); ++i) {
      if (NormalizeText(entries->Strings(i)).starts_with(key)) {
        r = entries->Strings(i);
        break;
      }
    }
  }
  if (Options.Contains(acoDropDown)) {
    if (!last_text_.empty())
      ShowDropDown(edit, last_text_);
    else
      CloseDropDown();
  }
}

void TQmxAutoComplete::CompleteInline(TQmxCustomEdit* edit, const std::string& s) {
  if (!AutoCompleteEnabled || edit == nullptr) return;
  std::string r;
  FindCompletion(edit, s, r);
  // Equal under normalisation means nothing to add, so the text keeps the case the user typed.
  if (NormalizeText(r) == NormalizeText(s)) return;
  const int32_t typed = CharCount(s);
  edit->SetText(r);
  // Positions are 1-based: for "ap" completed to "Apple", typed is 2, the caret and selection
  // start are 3 and the selection length is 5 - 2 = 3, so the next keystroke replaces "ple".
  edit->SetCaretPos(typed + 1);
  edit->SetSelStart(typed + 1);
  edit->SetSelLength(edit->Length() - typed);
}

void TQmxAutoComplete::ShowDropDown(TQmxCustomEdit* edit, const std::string& s) {
  if (!AutoCompleteEnabled || edit == nullptr) return;
  std::vector<std::string> matches;
  pf::TStrings* entries = Entries();
  // Without acoFilterList no matches are gathered, and the routine returns below without opening a
  // list.
  if (Options.Contains(acoFilterList) && entries != nullptr) {
    // The sorted entries, then the run of those that start with the text.
    std::vector<std::pair<std::string, std::string>> sorted;
    for (int i = 0; i < entries->Count(); ++i)
      sorted.emplace_back(NormalizeText(entries->Strings(i)), entries->Strings(i));
    // Sorting by the normalised key puts the entries sharing a prefix next to each other, so one
    // run holds every match. The stable sort keeps entry order among equal keys.
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    const std::string key = NormalizeText(s);
    auto it = std::find_if(sorted.begin(), sorted.end(),
                           [&](const auto& e) { return e.first.starts_with(key); });
    for (; it != sorted.end() && it->first.starts_with(key); ++it) matches.push_back(it->second);
  }
  if (matches.empty()) return;  // an open list stays as it is
  // The only match is already in the edit, so there is nothing left to offer.
  if (matches.size() == 1 && NormalizeText(matches[0]) == NormalizeText(edit->GetText())) {
    CloseDropDown();
    return;
  }
  // The list serves one edit at a time; the previous one must get its procedure back before edit_
  // is reused.
  if (edit_ != nullptr && edit_ != edit) CloseDropDown();
  if (!drop_down_) {
    retired_.reset();
    drop_down_ = std::make_unique<TDropDownForm>(nullptr);
    drop_down_->SetColor(pf::clWindow);
    list_ = new pf::TListBox(drop_down_.get());
    list_->SetParent(drop_down_.get());
    list_->SetTabStop(false);
    list_->SetAlign(pf::alClient);
    list_->OnClick = [this](TObject*) { TakeChoice(); };
  }
  // Hooked once per opening. Saving WindowProc again while the list is open would store EditProc's
  // own wrapper in edit_proc_, and EditProc would then call itself without end.
  if (edit_ == nullptr) {
    edit_ = edit;
    edit->FreeNotification(this);
    edit_proc_ = edit->WindowProc;
    edit->WindowProc = [self = this](pf::TMessage& m) { self->EditProc(m); };
  }
  list_->Items()->Clear();
  for (const std::string& m : matches) list_->Items()->Add(m);
  // At least one row, even if DropDownRows is 0 or negative. Three matches with the default of 8
  // give three rows, a height of 3 * ItemHeight + 5.
  const int rows = std::min(static_cast<int>(matches.size()), std::max(DropDownRows, 1));
  const pf::TPoint corner = edit->ClientToScreen({0, edit->ClientRect().Height()});
  drop_down_->SetBounds(corner.x, corner.y, edit->Width(), list_->ItemHeight() * rows + 5);
  drop_down_->SetVisible(true);
  drop_down_->HandleNeeded();
  drop_down_->Invalidate();
}

// Does nothing when no list is open, so callers need not check first.
void TQmxAutoComplete::CloseDropDown() {
  if (edit_ != nullptr) {
    edit_->RemoveFreeNotification(this);
    edit_->WindowProc = std::move(edit_proc_);
    edit_proc_ = nullptr;
    edit_ = nullptr;
  }
  if (drop_down_) {
    drop_down_->SetVisible(false);
    list_ = nullptr;
    // The form is kept, not destroyed, because this can run inside the OnClick of the list it
    // owns.
    retired_ = std::move(drop_down_);
  }
}

pf::HWND TQmxAutoComplete::ListWindow() const {
  return drop_down_ && drop_down_->HandleAllocated() ? drop_down_->Handle() : 0;
}

void TQmxAutoComplete::TakeChoice() {
  // The edit and the chosen text are copied first, since CloseDropDown clears edit_ and list_.
  TQmxCustomEdit* edit = edit_;
  const int index = list_ != nullptr ? list_->ItemIndex() : -1;
  const std::string chosen = index >= 0 ? list_->Items()->Strings(index) : std::string();
  CloseDropDown();
  if (edit == nullptr || index < 0) return;
  edit->SetText(chosen);
  edit->SetCaretPos(edit->Length() + 1);
}

void TQmxAutoComplete::EditProc(pf::TMessage& m) {
  // Copied first: closing the list puts the edit's own procedure back.
  const pf::TWndMethod own = edit_proc_;
  switch (m.Msg) {
    case win::kWmKeyDown:
      switch (m.WParam) {
        case win::kVkUp:
        case win::kVkDown:
          if (list_ != nullptr) {
            const int last = list_->Items()->Count() - 1;
            const int step = m.WParam == win::kVkUp ? -1 : 1;
            // With nothing chosen the index is -1, so the first Down selects entry 0; at either
            // end the choice stays put. last is never negative here, because a list is filled only
            // from a non-empty set of matches.
            list_->SetItemIndex(std::clamp(list_->ItemIndex() + step, 0, last));
          }
          // Returning keeps the key from the edit, so its caret does not move.
          return;
        case win::kVkReturn:
          if (list_ != nullptr && list_->ItemIndex() >= 0) {
            TakeChoice();
            return;
          }
          // With no entry chosen, Enter goes on to the edit as usual.
          break;
        case win::kVkEscape:
          CloseDropDown();
          return;
        default:
          break;
      }
      break;
    case win::kWmKillFocus:
      // The message still reaches the edit afterwards through the copy in own.
      CloseDropDown();
      break;
    default:
      break;
  }
  if (own) own(m);
}

void TQmxAutoComplete::AddToHistory(TQmxCustomEdit* edit, const std::string& s) {
  if (!AutoCompleteEnabled) return;
  pf::TStrings* entries = Entries();
  if (entries != nullptr) {
    const std::string key = NormalizeText(s);
    // A text already present under normalisation ends here, before the event: "APPLE" is not
    // offered when "Apple" is an entry and CaseSensitive is off.
    for (int i = 0; i < entries->Count(); ++i)
      if (NormalizeText(entries->Strings(i)) == key) return;
  }
  bool handled = false, accept = true;
  std::string text = s;
  // The handler may rewrite text, refuse it by clearing accept, or set handled to keep it from
  // being added here. It is called even when there are no entries.
  if (OnAddEntry) OnAddEntry(this, edit, handled, accept, text);
  if (accept && !handled && entries != nullptr) entries->Add(text);
}

void TQmxAutoComplete::Notification(TComponent* component, pf::TOperation operation) {
  TComponent::Notification(component, operation);
  if (operation != pf::opRemove) return;
  if (component == string_list_) string_list_ = nullptr;
  if (component == edit_) {
    // The edit is going: its procedure goes with it.
    edit_proc_ = nullptr;
    // Cleared before CloseDropDown, which would otherwise write the saved procedure into an edit
    // that is being destroyed.
    edit_ = nullptr;
    CloseDropDown();
  }
}

void RegisterAutoComplete() { pf::RegisterClasses({&TQmxAutoComplete::StaticClass()}); }

}  // namespace brindle
