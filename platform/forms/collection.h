// Collections: ordered lists of items of one class that their collection owns. Form
// files store a collection property as a list of items with their published properties.
#pragma once

#include <string>
#include <vector>

#include "platform/forms/persistent.h"

namespace platform::forms {

class TCollection;

class TCollectionItem : public TPersistent {
 public:
  KVX_FORMS_CLASS(TCollectionItem, TPersistent)

  // Appends itself to collection when one is given (which then owns it).
  explicit TCollectionItem(TCollection* collection);
  // Leaves its collection.
  ~TCollectionItem() override;

  TCollection* Collection() const { return collection_; }
  // Moves the item to the end of another collection (or out of any, when null).
  void SetCollection(TCollection* collection);
  // Position in the collection, -1 without one; SetIndex moves it there.
  int Index() const;
  void SetIndex(int index);
  // A number unique within the collection, given when the item joined it.
  int ID() const { return id_; }
  // The text an editor shows for the item; the class name unless overridden.
  virtual std::string GetDisplayName() const { return ClassName(); }

  TPersistent* GetOwner() const override;
  std::string GetNamePath() const override;

 protected:
  // Reports a change of this item (or of all items) to the collection.
  void Changed(bool all_items);

 private:
  friend class TCollection;
  TCollection* collection_ = nullptr;
  int id_ = 0;
};

class TCollection : public TPersistent {
 public:
  KVX_FORMS_CLASS(TCollection, TPersistent)

  // Items are made of item_class, which must derive from TCollectionItem and be
  // constructible from its collection.
  explicit TCollection(const ClassInfo& item_class);
  ~TCollection() override;

  const ClassInfo& ItemClass() const { return item_class_; }
  int Count() const { return static_cast<int>(items_.size()); }
  // Throws EListError "List index out of bounds (n)".
  TCollectionItem* Items(int index) const;
  template <class T>
  T* ItemAs(int index) const {
    return dynamic_cast<T*>(Items(index));
  }

  // A new item of the item class at the end, or at a position.
  TCollectionItem* Add();
  TCollectionItem* Insert(int index);
  void Delete(int index);
  void Clear();
  TCollectionItem* FindItemID(int id) const;

  // Changes between BeginUpdate and EndUpdate (counted) are reported once at the end.
  void BeginUpdate() { ++update_count_; }
  void EndUpdate();
  int UpdateCount() const { return update_count_; }

  // From another collection: its items' copies replace this one's items.
  void Assign(const TPersistent* source) override;
  std::string GetNamePath() const override;

 protected:
  // Told of a change of one item, or of the collection (item null). Empty here.
  virtual void Update(TCollectionItem* item) {}
  void Changed();

 private:
  friend class TCollectionItem;
  void InsertItem(TCollectionItem* item);
  void RemoveItem(TCollectionItem* item);

  const ClassInfo& item_class_;
  std::vector<TCollectionItem*> items_;
  int next_id_ = 0;
  int update_count_ = 0;
};

// A collection that knows the object that owns it, for naming and editors.
class TOwnedCollection : public TCollection {
 public:
  KVX_FORMS_CLASS(TOwnedCollection, TCollection)

  TOwnedCollection(TPersistent* owner, const ClassInfo& item_class)
      : TCollection(item_class), owner_(owner) {}
  TPersistent* GetOwner() const override { return owner_; }

 private:
  TPersistent* owner_;
};

}  // namespace platform::forms
