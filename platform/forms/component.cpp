/*
 * Implements the ownership tree and the notices that run through it. A component holds its
 * children in components_ and a back pointer in owner_; Insert and Remove change both together,
 * while the public calls around them add the checks and notices. Notification walks down the tree,
 * and free_notifies_ serves components without a common owner, with an entry on both sides.
 * Destruction uses these parts in order: mark the subtree, tell the linked components, delete the
 * children, then leave the owner.
 */
#include "platform/forms/component.h"

#include <algorithm>

#include "platform/forms/class_builder.h"
#include "platform/forms/exceptions.h"
#include "platform/forms/filer.h"
#include "platform/forms/format.h"
#include "platform/forms/text_utils.h"

namespace platform::forms {

const ClassInfo& TComponent::StaticClass() {
  static const ClassInfo& info = ClassBuilder<TComponent>("TComponent")
                                     .Property("Name", &TComponent::Name, &TComponent::SetName)
                                     .Stored(false)
                                     .Property("Tag", &TComponent::Tag, &TComponent::SetTag)
                                     .Default(0)
                                     .Build();
  return info;
}

TComponent::TComponent(TComponent* owner) {
  if (owner != nullptr) owner->InsertComponent(this);
}

TComponent::~TComponent() {
  Destroying();
  while (!free_notifies_.empty()) {
    // The entry is popped and the other side's entry dropped before the notice goes out, so
    // neither list still names the pair when handlers run. Reading back() anew each time copes
    // with handlers that change the list.
    TComponent* other = free_notifies_.back();
    free_notifies_.pop_back();
    other->RemoveNotification(this);
    other->Notification(this, opRemove);
  }
  DestroyComponents();
  if (owner_ != nullptr) owner_->RemoveComponent(this);
}

void TComponent::SetName(std::string_view name) {
  if (name == name_) return;
  if (!name.empty() && !IsValidIdent(name)) {
    throw EComponentError("\"" + std::string(name) + "\" is not a valid component name");
  }
  if (owner_ != nullptr) {
    owner_->ValidateRename(this, name_, name);
  } else {
    // Without an owner the base check accepts any identifier; the call still gives an override its
    // say.
    ValidateRename(nullptr, name_, name);
  }
  name_ = std::string(name);
}

void TComponent::ValidateRename(TComponent* component, std::string_view current_name,
                                std::string_view new_name) {
  if (component != nullptr && !new_name.empty() && !SameText(current_name, new_name) &&
      component->owner_ == this) {
    const TComponent* existing = FindComponent(new_name);
    if (existing != nullptr && existing != component) {
      throw EComponentError("A component named " + std::string(new_name) + " already exists");
    }
  }
}

TComponent* TComponent::Components(int index) const {
  if (index < 0 || index >= ComponentCount()) {
    throw EListError(Format(kSListIndexError, {index}));
  }
  return components_[static_cast<size_t>(index)];
}

int TComponent::ComponentIndex() const {
  if (owner_ == nullptr) return -1;
  const auto& list = owner_->components_;
  const auto it = std::find(list.begin(), list.end(), this);
  return it == list.end() ? -1 : static_cast<int>(it - list.begin());
}

TComponent* TComponent::FindComponent(std::string_view name) const {
  if (name.empty()) return nullptr;
  for (TComponent* c : components_) {
    if (SameText(c->name_, name)) return c;
  }
  return nullptr;
}

void TComponent::InsertComponent(TComponent* component) {
  if (component->owner_ != nullptr) {
    throw EComponentError("Component " + component->Name() + " has an owner already");
  }
  // Checked before anything is linked, so a name clash throws with both components unchanged. From
  // the constructor the name is still empty and passes.
  ValidateRename(component, "", component->name_);
  Insert(component);
  if (IsDesigning()) component->SetDesigning(true);
  // The new component is in the list already, so it hears of its own insertion; during its
  // construction that call reaches TComponent's version, not an override.
  Notification(component, opInsert);
}

void TComponent::RemoveComponent(TComponent* component) {
  // Told while the component is still listed, so it and its siblings both hear.
  Notification(component, opRemove);
  Remove(component);
}

void TComponent::Insert(TComponent* component) {
  components_.push_back(component);
  component->owner_ = this;
}

void TComponent::Remove(TComponent* component) {
  const auto it = std::find(components_.begin(), components_.end(), component);
  if (it != components_.end()) components_.erase(it);
  component->owner_ = nullptr;
}

void TComponent::DestroyComponents() {
  while (!components_.empty()) {
    TComponent* last = components_.back();
    // Both ways clear owner_ before the delete, so the destructor does not call back into this
    // owner. Only a component marked by FreeNotification has its removal announced to the others
    // here.
    if (last->state_.Contains(csFreeNotification)) {
      RemoveComponent(last);
    } else {
      Remove(last);
    }
    delete last;
  }
}

void TComponent::Destroying() {
  if (state_.Contains(csDestroying)) return;
  state_.Include(csDestroying);
  for (TComponent* c : components_) c->Destroying();
}

void TComponent::FreeNotification(TComponent* component) {
  if (component == nullptr || component == this) return;
  if (owner_ == nullptr || component->owner_ != owner_) {
    if (std::find(free_notifies_.begin(), free_notifies_.end(), component) ==
        free_notifies_.end()) {
      free_notifies_.push_back(component);
      // The mutual call ends by itself: A adds B, B adds A, and the second call on A finds B
      // listed and only sets the flag.
      component->FreeNotification(this);
    }
  }
  state_.Include(csFreeNotification);
}

void TComponent::RemoveFreeNotification(TComponent* component) {
  RemoveNotification(component);
  component->RemoveNotification(this);
}

void TComponent::RemoveNotification(TComponent* component) {
  const auto it = std::find(free_notifies_.begin(), free_notifies_.end(), component);
  if (it != free_notifies_.end()) free_notifies_.erase(it);
}

void TComponent::Notification(TComponent* component, TOperation operation) {
  if (operation == opRemove && component != nullptr) RemoveFreeNotification(component);
  // Handlers may remove components; walk from the end and keep the index in range.
  int i = ComponentCount() - 1;
  while (i >= 0) {
    components_[static_cast<size_t>(i)]->Notification(component, operation);
    --i;
    // If five components shrink to two while index 4 is told, i drops to 3 and is then pulled back
    // to 1.
    if (i >= ComponentCount()) i = ComponentCount() - 1;
  }
}

void TComponent::SetDesigning(bool value, bool set_children) {
  SetState(csDesigning, value);
  if (set_children) {
    for (TComponent* c : components_) c->SetDesigning(value, true);
  }
}

void TComponent::SetSubComponent(bool value) {
  if (value) {
    style_.Include(csSubComponent);
  } else {
    style_.Exclude(csSubComponent);
  }
}

void TComponent::Loaded() { state_.Exclude(csLoading); }

void TComponent::ReadState(TReader& reader) { reader.ReadData(this); }

void TComponent::WriteState(TWriter& writer) { writer.WriteData(this); }

void TComponent::GetChildren(const GetChildProc& proc, TComponent* root) {
  // Only the root lists children here; a nested component reports none unless its class overrides
  // this.
  if (root != this) return;
  for (TComponent* c : components_) {
    if (!c->HasParent() && !c->style_.Contains(csSubComponent)) proc(c);
  }
}

std::string TComponent::GetNamePath() const { return name_; }

}  // namespace platform::forms
