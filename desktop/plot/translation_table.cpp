/*
 * Keeps a list of text replacements, searches it from the front and stores it by way of a
 * temporary collection. Each entry carries a copy of the table's remove link and is announced
 * through the insert link, and those links may lead back to Add and Remove. The table does not
 * depend on that: CreateEntry adds an entry that did not arrive, and Delete erases an entry before
 * freeing it.
 */
#include "desktop/plot/translation_table.h"

#include <algorithm>

#include "platform/forms/class_builder.h"
#include "platform/forms/collection.h"
#include "platform/forms/exceptions.h"

namespace brindle {

using pf::ClassBuilder;
using pf::ClassInfo;

namespace {

// The stored shape of an entry. Entries are not collection items (they live in the table
// and reach it through links), so the form's collection is read into and written from
// these and the strings copied across.
class TgPlotTranslationItem : public pf::TCollectionItem {
 public:
  KVX_FORMS_CLASS(TgPlotTranslationItem, pf::TCollectionItem)
  explicit TgPlotTranslationItem(pf::TCollection* collection) : TCollectionItem(collection) {}

  std::string original = "Unknown";
  std::string replacement = "Unknown";
};

// Given to both collections below as their item class, which is what the static downcasts of their
// items rely on.
const ClassInfo& TranslationItemClass() { return TgPlotTranslationItem::StaticClass(); }

}  // namespace

const ClassInfo& TgPlotTranslationItem::StaticClass() {
  using B = TgPlotTranslationItem;
  // A local static, so the class is built on the first call and later calls return the same
  // object.
  static const ClassInfo& info =
      ClassBuilder<B>("TgPlotTranslationItem")
          .Property("OriginalString", &B::original, &B::original)
          .Property("ReplacementString", &B::replacement, &B::replacement)
          .Build();
  return info;
}

TgPlotTranslationObject::TgPlotTranslationObject(TgPlotNotifyLink on_insert,
                                                 TgPlotNotifyLink on_remove)
    : on_remove_(std::move(on_remove)) {
  // An empty link is accepted here, unlike in the table, so an entry can exist on its own. Both
  // strings still read "Unknown" when the listener is called.
  if (on_insert) on_insert(this);
}

TgPlotTranslationObject::~TgPlotTranslationObject() {
  // Called from the destructor's body, while the strings are still alive for a listener to read.
  if (on_remove_) on_remove_(this);
}

const ClassInfo& TgPlotTranslationObject::StaticClass() {
  using B = TgPlotTranslationObject;
  static const ClassInfo& info =
      ClassBuilder<B>("TgPlotTranslationObject")
          .Property("OriginalString", &B::OriginalString, &B::SetOriginalString)
          .Property("ReplacementString", &B::ReplacementString, &B::SetReplacementString)
          .Build();
  return info;
}

TgPlotTranslationManager::TgPlotTranslationManager(TgPlotNotifyLink on_insert,
                                                   TgPlotNotifyLink on_remove)
    : on_insert_(std::move(on_insert)), on_remove_(std::move(on_remove)) {
  // Both tests come before the announcement, so a constructor that throws has called neither link.
  if (!on_insert_) throw pf::Exception("OnInsert event handler can not be null");
  if (!on_remove_) throw pf::Exception("OnRemove event handler can not be null");
  on_insert_(this);
}

TgPlotTranslationManager::~TgPlotTranslationManager() {
  // The entries go while the list and the links still exist, because each entry's destructor calls
  // its remove link, which may lead back to Remove on this table.
  Clear();
  on_remove_(this);
}

const ClassInfo& TgPlotTranslationManager::StaticClass() {
  static const ClassInfo& info =
      ClassBuilder<TgPlotTranslationManager>("TgPlotTranslationManager").Build();
  return info;
}

TgPlotTranslationObject* TgPlotTranslationManager::Items(int index) const {
  // Tested as an int before the cast to size_t, which would turn -1 into a huge index.
  if (index < 0 || index >= Count()) {
    throw pf::EListError("List index out of bounds (" + std::to_string(index) + ")");
  }
  return entries_[static_cast<size_t>(index)];
}

TgPlotTranslationObject* TgPlotTranslationManager::CreateEntry() {
  auto* entry = new TgPlotTranslationObject(on_insert_, on_remove_);
  // The links normally bring the entry here; when they are routed elsewhere the table
  // still owns what it made, so the entry is not lost.
  if (std::find(entries_.begin(), entries_.end(), entry) == entries_.end()) Add(entry);
  return entry;
}

// Entries are told apart by address, not by their strings, so two entries with the same text can
// both be in the list. With entries b, a in the list, adding a again gives 1 + 1 = 2.
int TgPlotTranslationManager::Add(pf::TObject* object) {
  auto* entry = dynamic_cast<TgPlotTranslationObject*>(object);
  if (entry == nullptr) return 0;
  auto it = std::find(entries_.begin(), entries_.end(), entry);
  if (it != entries_.end()) return static_cast<int>(it - entries_.begin()) + 1;
  // Entering at the front is what lets Translate stop at its first match. It also moves the older
  // entries up by one, so an index held from before now names another entry.
  entries_.insert(entries_.begin(), entry);
  return 0;
}

void TgPlotTranslationManager::Remove(pf::TObject* object) {
  // Compared by address without a cast, so an object that is not in the list, such as the table
  // itself, matches nothing.
  auto it = std::find(entries_.begin(), entries_.end(), object);
  if (it != entries_.end()) entries_.erase(it);
}

void TgPlotTranslationManager::Delete(int index) {
  // A bad index throws here, before the list has changed.
  TgPlotTranslationObject* entry = Items(index);
  // Out of the list before it is freed, whether or not its remove link comes back here.
  entries_.erase(entries_.begin() + index);
  // If the remove link leads to Remove, the entry is no longer found there and nothing else is
  // erased.
  delete entry;
}

void TgPlotTranslationManager::Clear() {
  while (!entries_.empty()) Delete(0);
}

std::string TgPlotTranslationManager::Translate(const std::string& text) const {
  // With "Null" to "Nichts" entered first and "Null" to "Rien" second, the scan meets "Rien" first
  // and returns it.
  for (const TgPlotTranslationObject* entry : entries_) {
    if (entry->OriginalString() == text) return entry->ReplacementString();
  }
  return text;
}

void TgPlotTranslationManager::WriteTable(pf::TWriter& writer) const {
  pf::TCollection items(TranslationItemClass());
  for (auto it = entries_.rbegin(); it != entries_.rend(); ++it) {
    auto* item = static_cast<TgPlotTranslationItem*>(items.Add());
    item->original = (*it)->OriginalString();
    item->replacement = (*it)->ReplacementString();
  }
  writer.WriteCollection(&items);
}

void TgPlotTranslationManager::ReadTable(pf::TReader& reader) {
  // Done before the value is looked at, so a value of another kind leaves the table empty.
  Clear();
  if (reader.NextValue() != pf::vaCollection) {
    reader.SkipValue();  // not ours: passed over, so that the rest of the form still reads
    return;
  }
  pf::TCollection items(TranslationItemClass());
  reader.ReadCollection(&items);
  for (int i = 0; i < items.Count(); ++i) {
    const auto* item = static_cast<const TgPlotTranslationItem*>(items.Items(i));
    // The entry is announced before its texts are set, so an insert listener sees "Unknown" in
    // both. Items read as a, b, c end up in the table as c, b, a.
    TgPlotTranslationObject* entry = CreateEntry();
    entry->SetOriginalString(item->original);
    entry->SetReplacementString(item->replacement);
  }
}

}  // namespace brindle
