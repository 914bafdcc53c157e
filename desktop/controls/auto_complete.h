// TQmxAutoComplete: the provider a custom edit can hold in AutoComplete. After every edit
// it completes the text inline from its entries (the completed tail selected) and shows
// the matching entries in a list under the edit; it adds the edit's text to its entries
// on Enter or when the edit is left. The entries are one string-list item of a string
// list container. While the list shows, the provider's procedure stands in front of the
// edit's window procedure: Up and Down move the choice, Enter or a click takes an entry,
// and Escape or losing the focus closes the list.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "desktop/controls/containers.h"
#include "platform/forms/controls.h"
#include "platform/forms/list_box.h"

namespace brindle {

class TQmxCustomEdit;

enum TQmxAutoCompleteOption {
  acoInline,          // complete inline
  acoDropDown,        // show the drop-down list
  acoFilterList,      // fill the list with the matching entries
  acoHistoryOnEnter,  // add the text to the entries on Enter
  acoHistoryOnExit    // add the text to the entries when the edit is left
};
KVX_FORMS_ENUM(TQmxAutoCompleteOption, acoInline, acoDropDown, acoFilterList, acoHistoryOnEnter,
               acoHistoryOnExit)
using TQmxAutoCompleteOptions = platform::forms::TSet<TQmxAutoCompleteOption>;

// procedure (Sender: TObject; Edit: TQmxCustomEdit; var Handled, Accept: Boolean;
//   var Text: string) of object
using TQmxAddEntryEvent = platform::forms::Event<void(
    TObject* sender, TQmxCustomEdit* edit, bool& handled, bool& accept, std::string& text)>;

class TQmxAutoComplete : public platform::forms::TComponent {
 public:
  KVX_FORMS_CLASS(TQmxAutoComplete, platform::forms::TComponent)
  explicit TQmxAutoComplete(TComponent* owner);
  ~TQmxAutoComplete() override;

  bool CaseSensitive = false;
  bool AutoCompleteEnabled = true;
  int32_t DropDownRows = 8;
  TQmxAutoCompleteOptions Options{acoInline};
  TQmxStringList* StringList() const { return string_list_; }
  void SetStringList(TQmxStringList* list);
  int32_t EntryIndex = 0;
  TQmxAddEntryEvent OnAddEntry;
  const std::string& LastText() const { return last_text_; }
  // The entries: the strings of item EntryIndex of the container; null without one.
  platform::forms::TStrings* Entries() const;

  std::string NormalizeText(std::string_view s) const;
  // The routines the custom edit calls.
  void FindCompletion(TQmxCustomEdit* edit, const std::string& s, std::string& r);
  void CompleteInline(TQmxCustomEdit* edit, const std::string& s);
  void ShowDropDown(TQmxCustomEdit* edit, const std::string& s);
  void CloseDropDown();
  void AddToHistory(TQmxCustomEdit* edit, const std::string& s);

  // The list while it shows (null otherwise) and the edit it belongs to.
  platform::forms::TListBox* ListBox() const { return list_; }
  TQmxCustomEdit* DropDownEdit() const { return edit_; }
  // The window of the list (0 while none shows).
  platform::forms::HWND ListWindow() const;

  void Notification(TComponent* component, platform::forms::TOperation operation) override;

 private:
  // The procedure in front of the edit's while the list shows.
  void EditProc(platform::forms::TMessage& message);
  // Takes the chosen entry into the edit and closes the list.
  void TakeChoice();

  TQmxStringList* string_list_ = nullptr;
  std::string last_text_;
  std::unique_ptr<platform::forms::TForm> drop_down_;
  platform::forms::TListBox* list_ = nullptr;
  // A list closed from its own click goes when the next one is made.
  std::unique_ptr<platform::forms::TForm> retired_;
  TQmxCustomEdit* edit_ = nullptr;
  platform::forms::TWndMethod edit_proc_;
};

void RegisterAutoComplete();

}  // namespace brindle
