/*
 * Implements ordered collections that own their items. Membership changes go through InsertItem
 * and RemoveItem, which keep the item's back pointer and the collection's list in step;
 * constructing, moving and deleting an item all end up there. Each change is reported through
 * Changed to the virtual Update, unless an update count above zero holds it back.
 */
#include "platform/forms/collection.h"

#include <algorithm>

#include "platform/forms/class_builder.h"
#include "platform/forms/exceptions.h"
#include "platform/forms/format.h"

namespace platform::forms {

const ClassInfo& TCollectionItem::StaticClass() {
  static const ClassInfo& info = ClassBuilder<TCollectionItem>("TCollectionItem").Build();
  return info;
}

TCollectionItem::TCollectionItem(TCollection* collection) { SetCollection(collection); }

// Leaving the list here is what lets the collection's loops delete the last item until none is
// left.
TCollectionItem::~TCollectionItem() {
  if (collection_ != nullptr) collection_->RemoveItem(this);
}

// A move gives the item a new ID from the collection it joins.
void TCollectionItem::SetCollection(TCollection* collection) {
  if (collection == collection_) return;
  if (collection_ != nullptr) collection_->RemoveItem(this);
  if (collection != nullptr) collection->InsertItem(this);
}

int TCollectionItem::Index() const {
  if (collection_ == nullptr) return -1;
  const auto& items = collection_->items_;
  const auto it = std::find(items.begin(), items.end(), this);
  return it == items.end() ? -1 : static_cast<int>(it - items.begin());
}

void TCollectionItem::SetIndex(int index) {
  const int current = Index();
  if (current < 0 || index == current) return;
  auto& items = collection_->items_;
  // The upper bound is the last index before the item is taken out. With A, B, C, D, moving A to 9
  // clamps to 3; erasing A leaves three items, and inserting at 3 puts it last.
  index = std::clamp(index, 0, static_cast<int>(items.size()) - 1);
  items.erase(items.begin() + current);
  items.insert(items.begin() + index, this);
  Changed(true);
}

TPersistent* TCollectionItem::GetOwner() const { return collection_; }

std::string TCollectionItem::GetNamePath() const {
  if (collection_ == nullptr) return ClassName();
  return collection_->GetNamePath() + "[" + std::to_string(Index()) + "]";
}

void TCollectionItem::Changed(bool all_items) {
  if (collection_ == nullptr || collection_->update_count_ != 0) return;
  collection_->Update(all_items ? nullptr : this);
}

const ClassInfo& TCollection::StaticClass() {
  static const ClassInfo& info = ClassBuilder<TCollection>("TCollection").Build();
  return info;
}

TCollection::TCollection(const ClassInfo& item_class) : item_class_(item_class) {}

TCollection::~TCollection() {
  // Derived parts are gone: no more Update calls.
  update_count_ = 1;
  while (!items_.empty()) delete items_.back();
}

TCollectionItem* TCollection::Items(int index) const {
  if (index < 0 || index >= Count()) throw EListError(Format(kSListIndexError, {index}));
  return items_[static_cast<size_t>(index)];
}

TCollectionItem* TCollection::Add() {
  // The item appends itself when constructed with its collection, so it must not be pushed onto
  // the list again here.
  TCollectionItem* item = item_class_.CreateItem(this);
  if (item == nullptr) {
    throw EListError("Items of class " + item_class_.Name() + " cannot be created");
  }
  return item;
}

TCollectionItem* TCollection::Insert(int index) {
  TCollectionItem* item = nullptr;
  WithUpdate(*this, [&] {
    item = Add();
    item->SetIndex(index);
  });
  return item;
}

void TCollection::Delete(int index) { delete Items(index); }

void TCollection::Clear() {
  if (items_.empty()) return;
  // Each deletion calls Changed; the raised count folds these into the single report made by
  // EndUpdate.
  BeginUpdate();
  while (!items_.empty()) delete items_.back();
  EndUpdate();
}

TCollectionItem* TCollection::FindItemID(int id) const {
  for (TCollectionItem* item : items_) {
    if (item->id_ == id) return item;
  }
  return nullptr;
}

// In nested updates only the outermost call reports: a count of 2 drops to 1 and Changed stays
// silent.
void TCollection::EndUpdate() {
  if (update_count_ > 0) --update_count_;
  Changed();
}

void TCollection::Changed() {
  if (update_count_ == 0) Update(nullptr);
}

void TCollection::Assign(const TPersistent* source) {
  const auto* other = dynamic_cast<const TCollection*>(source);
  if (other == nullptr) {
    TPersistent::Assign(source);
    return;
  }
  // Without this check, Clear would delete the very items about to be copied.
  if (other == this) return;
  WithUpdate(*this, [&] {
    Clear();
    for (const TCollectionItem* item : other->items_) Add()->Assign(item);
  });
}

std::string TCollection::GetNamePath() const {
  const TPersistent* owner = GetOwner();
  return owner != nullptr ? owner->GetNamePath() : ClassName();
}

// IDs count up and are not reused: after items 0, 1 and 2 are cleared, the next one gets 3.
void TCollection::InsertItem(TCollectionItem* item) {
  items_.push_back(item);
  item->collection_ = this;
  item->id_ = next_id_++;
  Changed();
}

// Detaches without deleting. The report names no item, since the item may be in the middle of its
// destructor.
void TCollection::RemoveItem(TCollectionItem* item) {
  const auto it = std::find(items_.begin(), items_.end(), item);
  if (it != items_.end()) items_.erase(it);
  item->collection_ = nullptr;
  Changed();
}

const ClassInfo& TOwnedCollection::StaticClass() {
  static const ClassInfo& info = ClassBuilder<TOwnedCollection>("TOwnedCollection").Build();
  return info;
}

}  // namespace platform::forms
