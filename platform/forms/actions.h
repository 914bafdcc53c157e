// Actions: commands with a caption, an image and an enabled state that controls follow
// (a control's Action copies them and runs the action's OnExecute on a click), kept in
// an action list whose images come from an image list.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/forms/component.h"
#include "platform/forms/controls.h"

namespace platform::forms {

// Images of one size in a row, drawn by index. This list keeps nothing: image lists
// with pictures derive from it.
class TCustomImageList : public TComponent {
 public:
  KVX_FORMS_CLASS(TCustomImageList, TComponent)
  explicit TCustomImageList(TComponent* owner) : TComponent(owner) {}
  virtual int32_t Width() const { return width_; }
  virtual int32_t Height() const { return height_; }
  virtual void SetWidth(int32_t v) { width_ = v; }
  virtual void SetHeight(int32_t v) { height_ = v; }
  virtual int32_t Count() const { return 0; }
  virtual void Draw(TCanvas* canvas, int32_t x, int32_t y, int32_t index, bool enabled = true) {}

 private:
  int32_t width_ = 16, height_ = 16;
};

class TActionList;

class TBasicAction : public TComponent {
 public:
  KVX_FORMS_CLASS(TBasicAction, TComponent)
  explicit TBasicAction(TComponent* owner) : TComponent(owner) {}
  ~TBasicAction() override;
  // Runs OnExecute; false when it is not set.
  virtual bool Execute();
  TNotifyEvent OnExecute;
  // Controls that follow the action.
  void RegisterChanges(TControl* client);
  void UnRegisterChanges(TControl* client);

 protected:
  // Tells every client (ActionChange).
  void Change();

 private:
  std::vector<TControl*> clients_;
};

class TCustomAction : public TBasicAction {
 public:
  KVX_FORMS_CLASS(TCustomAction, TBasicAction)
  explicit TCustomAction(TComponent* owner) : TBasicAction(owner) {}
  ~TCustomAction() override;

  TActionList* ActionList() const { return action_list_; }
  void SetActionList(TActionList* list);
  const std::string& Caption() const { return caption_; }
  void SetCaption(const std::string& v);
  bool Checked() const { return checked_; }
  void SetChecked(bool v);
  bool Enabled() const { return enabled_; }
  void SetEnabled(bool v);
  const std::string& Hint() const { return hint_; }
  void SetHint(const std::string& v);
  int32_t ImageIndex() const { return image_index_; }
  void SetImageIndex(int32_t v);
  bool Visible() const { return visible_; }
  void SetVisible(bool v);
  int32_t GroupIndex() const { return group_index_; }
  void SetGroupIndex(int32_t v) { group_index_ = v; }
  bool Execute() override;

  bool HasParent() const override { return action_list_ != nullptr; }
  void ReadState(TReader& reader) override;
  TComponent* GetParentComponent() const override;
  void SetParentComponent(TComponent* parent) override;

 private:
  TActionList* action_list_ = nullptr;
  std::string caption_, hint_;
  bool checked_ = false, enabled_ = true, visible_ = true;
  int32_t image_index_ = -1;
  int32_t group_index_ = 0;
  friend class TActionList;
};

class TAction : public TCustomAction {
 public:
  KVX_FORMS_CLASS(TAction, TCustomAction)
  explicit TAction(TComponent* owner) : TCustomAction(owner) {}
};

class TActionList : public TComponent {
 public:
  KVX_FORMS_CLASS(TActionList, TComponent)
  explicit TActionList(TComponent* owner) : TComponent(owner) {}
  ~TActionList() override;
  TCustomImageList* Images() const { return images_; }
  void SetImages(TCustomImageList* images);
  int ActionCount() const { return static_cast<int>(actions_.size()); }
  TCustomAction* Actions(int i) const { return actions_[static_cast<size_t>(i)]; }
  void GetChildren(const GetChildProc& proc, TComponent* root) override;
  TNotifyEvent OnChange;

 protected:
  void Notification(TComponent* component, TOperation operation) override;

 private:
  TCustomImageList* images_ = nullptr;
  std::vector<TCustomAction*> actions_;
  friend class TCustomAction;
};

void RegisterActionClasses();

}  // namespace platform::forms
