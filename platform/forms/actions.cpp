/*
 * Connects actions to the controls that follow them and to the list that groups them. A setter
 * that really changes a value calls Change, which passes the action to each registered control;
 * Execute goes the other way and runs the handler. Lists, actions, controls and images refer to
 * each other by plain pointers, so each destructor or removal notice here has to undo its links
 * before an object goes away. The StaticClass functions describe the properties and are built
 * once, on first use.
 */
#include "platform/forms/actions.h"

#include <algorithm>

#include "platform/forms/class_builder.h"
#include "platform/forms/filer.h"

namespace platform::forms {

const ClassInfo& TCustomImageList::StaticClass() {
  static const ClassInfo& info =
      ClassBuilder<TCustomImageList>("TCustomImageList")
          .Property("Height", &TCustomImageList::Height, &TCustomImageList::SetHeight)
          .Default(16)
          .Property("Width", &TCustomImageList::Width, &TCustomImageList::SetWidth)
          .Default(16)
          .Build();
  return info;
}

const ClassInfo& TBasicAction::StaticClass() {
  static const ClassInfo& info = ClassBuilder<TBasicAction>("TBasicAction")
                                     .Property("OnExecute", &TBasicAction::OnExecute)
                                     .Build();
  return info;
}

TBasicAction::~TBasicAction() {
  // Loops over a copy, so clients_ may shrink meanwhile, for instance when a control calls
  // UnRegisterChanges as it lets go of the action.
  for (TControl* c : std::vector<TControl*>(clients_)) c->SetAction(nullptr);
}

bool TBasicAction::Execute() {
  if (!OnExecute) return false;
  OnExecute(this);
  return true;
}

void TBasicAction::RegisterChanges(TControl* client) {
  // A control is kept once however often it registers, so it gets one call per change and a single
  // UnRegisterChanges removes it.
  if (std::find(clients_.begin(), clients_.end(), client) == clients_.end())
    clients_.push_back(client);
}

void TBasicAction::UnRegisterChanges(TControl* client) { std::erase(clients_, client); }

void TBasicAction::Change() {
  // Works on a copy because ActionChange may register or unregister controls; one added during the
  // loop first hears of the next change.
  for (TControl* c : std::vector<TControl*>(clients_)) c->ActionChange(this, false);
}

const ClassInfo& TCustomAction::StaticClass() {
  // The defaults equal the initial values of the members in the class, such as -1 for ImageIndex
  // and true for Enabled; change both together.
  static const ClassInfo& info =
      ClassBuilder<TCustomAction>("TCustomAction")
          .Property("Caption", &TCustomAction::Caption, &TCustomAction::SetCaption)
          .Default(std::string())
          .Property("Checked", &TCustomAction::Checked, &TCustomAction::SetChecked)
          .Default(false)
          .Property("Enabled", &TCustomAction::Enabled, &TCustomAction::SetEnabled)
          .Default(true)
          .Property("GroupIndex", &TCustomAction::GroupIndex, &TCustomAction::SetGroupIndex)
          .Default(0)
          .Property("Hint", &TCustomAction::Hint, &TCustomAction::SetHint)
          .Default(std::string())
          .Property("ImageIndex", &TCustomAction::ImageIndex, &TCustomAction::SetImageIndex)
          .Default(-1)
          .Property("Visible", &TCustomAction::Visible, &TCustomAction::SetVisible)
          .Default(true)
          .Build();
  return info;
}

const ClassInfo& TAction::StaticClass() {
  static const ClassInfo& info = ClassBuilder<TAction>("TAction").Build();
  return info;
}

// Takes the action out of its list while the object still exists, so the list keeps no pointer to
// it. The base destructor then releases the controls.
TCustomAction::~TCustomAction() { SetActionList(nullptr); }

void TCustomAction::SetActionList(TActionList* list) {
  // Without this test, setting the same list again would move the action to the end of it.
  if (list == action_list_) return;
  if (action_list_) std::erase(action_list_->actions_, this);
  action_list_ = list;
  if (list) list->actions_.push_back(this);
}

TComponent* TCustomAction::GetParentComponent() const { return action_list_; }

void TCustomAction::ReadState(TReader& reader) {
  // Joins the list before the base class reads the rest of the state. When the reader's parent is
  // not an action list, the cast gives null and the current list stays.
  if (auto* list = dynamic_cast<TActionList*>(reader.Parent())) SetActionList(list);
  TComponent::ReadState(reader);
}

void TCustomAction::SetParentComponent(TComponent* parent) {
  // Null or a component of another type changes nothing here; SetActionList(nullptr) is what
  // detaches an action.
  if (auto* list = dynamic_cast<TActionList*>(parent)) SetActionList(list);
}

void TCustomAction::SetCaption(const std::string& v) {
  // An equal value returns without notifying, which also ends the cycle if a control writes the
  // same value back during Change. The member is set before Change so that controls read the new
  // value. The setters below that call Change work the same way.
  if (v == caption_) return;
  caption_ = v;
  Change();
}
void TCustomAction::SetChecked(bool v) {
  if (v == checked_) return;
  checked_ = v;
  Change();
}
void TCustomAction::SetEnabled(bool v) {
  if (v == enabled_) return;
  enabled_ = v;
  Change();
}
void TCustomAction::SetHint(const std::string& v) {
  if (v == hint_) return;
  hint_ = v;
  Change();
}
void TCustomAction::SetImageIndex(int32_t v) {
  if (v == image_index_) return;
  image_index_ = v;
  Change();
}
void TCustomAction::SetVisible(bool v) {
  if (v == visible_) return;
  visible_ = v;
  Change();
}

// A disabled action returns false without running the handler, the same result as for an action
// with no handler.
bool TCustomAction::Execute() { return enabled_ && TBasicAction::Execute(); }

const ClassInfo& TActionList::StaticClass() {
  static const ClassInfo& info =
      ClassBuilder<TActionList>("TActionList")
          .Property("Images", &TActionList::Images, &TActionList::SetImages)
          .Property("OnChange", &TActionList::OnChange)
          .Build();
  return info;
}

TActionList::~TActionList() {
  // Actions outlive the list and are only unlinked. The field is cleared directly because
  // SetActionList would erase from actions_ each time; afterwards an action's own destructor finds
  // null and leaves the dead list alone.
  for (TCustomAction* a : std::vector<TCustomAction*>(actions_)) a->action_list_ = nullptr;
  actions_.clear();
}

void TActionList::SetImages(TCustomImageList* images) {
  if (images == images_) return;
  // The old images stop reporting to this list before the new ones start, so only the current
  // image list is watched for removal.
  if (images_) images_->RemoveFreeNotification(this);
  images_ = images;
  if (images) images->FreeNotification(this);
  if (OnChange) OnChange(this);
}

void TActionList::GetChildren(const GetChildProc& proc, TComponent* root) {
  // Actions with an owner other than root are passed over. The loop runs on the live vector, so
  // proc must not move actions in or out of this list.
  for (TCustomAction* a : actions_)
    if (a->Owner() == root) proc(a);
}

void TActionList::Notification(TComponent* component, TOperation operation) {
  TComponent::Notification(component, operation);
  // Drops the pointer before the image list is gone. OnChange is not called in this case, unlike
  // in SetImages.
  if (operation == opRemove && component == images_) images_ = nullptr;
}

void RegisterActionClasses() {
  // The initializer of a local static runs once, so later calls register nothing again.
  static const bool once = [] {
    RegisterClasses({&TActionList::StaticClass(), &TAction::StaticClass()});
    return true;
  }();
  (void)once;
}

}  // namespace platform::forms
