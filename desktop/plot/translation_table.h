// The plot's translation table: the fixed English words a plot shows ("Null", "Edit...",
// messages) replaced by texts of the application's choice. Entries enter and leave the
// table through two links that the plot's switchboard routes back to the table's Add and
// Remove, so that every other listener hears of them too. The table is stored in the
// plot's form data as a collection of (OriginalString, ReplacementString) items.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/forms/filer.h"
#include "platform/forms/persistent.h"

namespace brindle {

namespace pf = platform::forms;

// A notification link: an object entering (insert) or leaving (remove) its owner's lists.
using TgPlotNotifyLink = std::function<void(pf::TObject* sender)>;

// One replacement. Construction ends by calling the insert link with the new entry;
// destruction starts by calling the remove link, so the entry leaves its table.
class TgPlotTranslationObject : public pf::TPersistent {
 public:
  KVX_FORMS_CLASS(TgPlotTranslationObject, pf::TPersistent)
  TgPlotTranslationObject(TgPlotNotifyLink on_insert, TgPlotNotifyLink on_remove);
  ~TgPlotTranslationObject() override;

  const std::string& OriginalString() const { return original_; }
  void SetOriginalString(const std::string& v) { original_ = v; }
  const std::string& ReplacementString() const { return replacement_; }
  void SetReplacementString(const std::string& v) { replacement_ = v; }

 private:
  std::string original_ = "Unknown";
  std::string replacement_ = "Unknown";
  TgPlotNotifyLink on_remove_;
};

// The table; it owns its entries and keeps the newest first.
class TgPlotTranslationManager : public pf::TObject {
 public:
  KVX_FORMS_CLASS(TgPlotTranslationManager, pf::TObject)
  // Both links are required: throws pf::Exception "OnInsert event handler can not be null"
  // (tested first) or "OnRemove event handler can not be null". Construction ends by
  // calling the insert link with the table itself.
  TgPlotTranslationManager(TgPlotNotifyLink on_insert, TgPlotNotifyLink on_remove);
  // Frees every entry, then calls the remove link with the table.
  ~TgPlotTranslationManager() override;

  int Count() const { return static_cast<int>(entries_.size()); }
  // Throws pf::EListError for an index outside 0 .. Count - 1.
  TgPlotTranslationObject* Items(int index) const;
  bool HasEntries() const { return !entries_.empty(); }

  // A new entry carrying the table's links; it enters the table through the insert link.
  TgPlotTranslationObject* CreateEntry();
  // The insert link's target. Objects that are not entries are ignored (0); an entry
  // already in the table gives its position + 1; a new one goes to the front (0).
  int Add(pf::TObject* entry);
  // The remove link's target: takes the entry out without freeing it.
  void Remove(pf::TObject* entry);
  // Frees the entry at index (throws pf::EListError outside the list).
  void Delete(int index);
  // Frees every entry, front first.
  void Clear();

  // The replacement of the newest entry whose OriginalString equals text exactly, else
  // text itself.
  std::string Translate(const std::string& text) const;

  // The form property's value: a collection of the entries, oldest first, so that reading
  // it back (each entry entering at the front) restores the order and the same entry wins.
  void WriteTable(pf::TWriter& writer) const;
  // Clears the table, then reads a collection of entries; any other value is passed over.
  void ReadTable(pf::TReader& reader);

 private:
  TgPlotNotifyLink on_insert_;
  TgPlotNotifyLink on_remove_;
  std::vector<TgPlotTranslationObject*> entries_;  // newest first
};

}  // namespace brindle
