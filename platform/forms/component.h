// Components: persistent objects with an owner and a name. An owner owns its components
// (it deletes them when it is deleted), tells them about components that come and go,
// and finds them by name. Components created by a form reader pass through the
// loading state and receive Loaded() once the whole form is read.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/forms/persistent.h"
#include "platform/forms/type_info.h"

namespace platform::forms {

class TReader;
class TWriter;

enum TComponentState {
  csLoading,     // read from a form; cleared by Loaded()
  csReading,     // its own properties are being read
  csWriting,     // being written to a form
  csDestroying,  // its destructor runs
  csDesigning,   // edited in a designer
  csAncestor,
  csUpdating,
  csFixups,
  csFreeNotification,  // it asked another component to tell it about its deletion
  csInline,
  csDesignInstance
};
KVX_FORMS_ENUM(TComponentState, csLoading, csReading, csWriting, csDestroying, csDesigning,
               csAncestor, csUpdating, csFixups, csFreeNotification, csInline, csDesignInstance)

enum TComponentStyle { csInheritable, csCheckPropAvail, csSubComponent, csTransient };
KVX_FORMS_ENUM(TComponentStyle, csInheritable, csCheckPropAvail, csSubComponent, csTransient)

enum TOperation { opInsert, opRemove };

class TComponent : public TPersistent {
 public:
  KVX_FORMS_CLASS(TComponent, TPersistent)

  using GetChildProc = std::function<void(TComponent* child)>;

  // Inserts itself into owner's components when owner is set.
  explicit TComponent(TComponent* owner);
  // Marks itself and its components destroying, tells the components that asked for a
  // free notification, deletes its components and leaves its owner. Derived classes
  // that must hear about their components' deletion call DestroyComponents() in their
  // own destructor, while they are still whole.
  ~TComponent() override;

  TComponent* Owner() const { return owner_; }
  const std::string& Name() const { return name_; }
  // Throws EComponentError for a name that is not an identifier (the empty name is
  // allowed) or that another component of the same owner has (case ignored).
  virtual void SetName(std::string_view name);
  int32_t Tag() const { return tag_; }
  void SetTag(int32_t tag) { tag_ = tag; }

  int ComponentCount() const { return static_cast<int>(components_.size()); }
  // Throws EListError for an index out of range.
  TComponent* Components(int index) const;
  // The position in the owner's list, or -1.
  int ComponentIndex() const;
  // An owned component by name (case ignored), or null.
  TComponent* FindComponent(std::string_view name) const;
  // Takes ownership of component (which must have no owner) and tells every owned
  // component; RemoveComponent hands it back without deleting it.
  void InsertComponent(TComponent* component);
  void RemoveComponent(TComponent* component);
  // Deletes every owned component, last first.
  void DestroyComponents();
  // Marks this component and its components as being destroyed.
  void Destroying();

  // Asks `component` to call Notification(component, opRemove) on this one when it is
  // deleted, and the other way round. Components of the same owner need not ask: the
  // owner tells them anyway.
  void FreeNotification(TComponent* component);
  void RemoveFreeNotification(TComponent* component);

  TSet<TComponentState> ComponentState() const { return state_; }
  TSet<TComponentStyle> ComponentStyle() const { return style_; }
  bool IsLoading() const { return state_.Contains(csLoading); }
  bool IsDesigning() const { return state_.Contains(csDesigning); }
  bool IsDestroying() const { return state_.Contains(csDestroying); }
  // Sets or clears the designing state, on the owned components too when asked.
  void SetDesigning(bool value, bool set_children = true);
  // A sub-component is streamed as a part of the component that publishes it.
  void SetSubComponent(bool value);

  // Called on every component read from a form once the whole form is read; clears the
  // loading state. Overrides call it first.
  virtual void Loaded();
  // Reads this component's properties and children through the reader (ReadData).
  virtual void ReadState(TReader& reader);
  // Writes this component's properties and children (WriteData).
  virtual void WriteState(TWriter& writer);
  // The components that a form writer stores inside this one. For the root of a form:
  // the owned components that have no parent component and are not sub-components.
  virtual void GetChildren(const GetChildProc& proc, TComponent* root);
  // The owner of components read inside this one (null: the form's root) and their
  // parent (this component).
  virtual TComponent* GetChildOwner() { return nullptr; }
  virtual TComponent* GetChildParent() { return this; }
  virtual bool HasParent() const { return false; }
  virtual TComponent* GetParentComponent() const { return nullptr; }
  virtual void SetParentComponent(TComponent* parent) {}

  // Told about components inserted into or removed from this one's owner tree, and about
  // deleted components it asked to hear of. The base forgets a removed component's free
  // notification and passes the news to its own components.
  virtual void Notification(TComponent* component, TOperation operation);

  TPersistent* GetOwner() const override { return owner_; }
  std::string GetNamePath() const override;

 protected:
  // Throws EComponentError when `component` of this owner may not take new_name.
  virtual void ValidateRename(TComponent* component, std::string_view current_name,
                              std::string_view new_name);
  void SetComponentStyle(TSet<TComponentStyle> style) { style_ = style; }
  // Enters the loading state (the form reader calls it on the components it reads).
  void Loading() { state_.Include(csLoading); }

 private:
  friend class TReader;
  friend class TWriter;

  void SetState(TComponentState state, bool on) {
    if (on) {
      state_.Include(state);
    } else {
      state_.Exclude(state);
    }
  }
  void Insert(TComponent* component);
  void Remove(TComponent* component);
  void RemoveNotification(TComponent* component);

  TComponent* owner_ = nullptr;
  std::string name_;
  int32_t tag_ = 0;
  std::vector<TComponent*> components_;
  std::vector<TComponent*> free_notifies_;
  TSet<TComponentState> state_;
  TSet<TComponentStyle> style_{csInheritable};
};

}  // namespace platform::forms
