// The face controller, which hands a control the settings of the state its condition
// classifies as, and the interfaces through which controls tell their condition and offer
// their background to their children. Interfaces are abstract classes that controls
// derive from; GetControlInterface finds them by dynamic_cast (no reference counting).
#pragma once

#include <cstdint>
#include <memory>

#include "desktop/controls/custom_component.h"
#include "desktop/controls/face_settings.h"
#include "platform/forms/controls.h"
#include "platform/forms/graphics.h"
#include "platform/forms/lists.h"

namespace brindle {

using platform::forms::TBitmap;
using platform::forms::TControl;
using platform::forms::TPoint;
using platform::forms::TRect;

class TQmx3DCaption;
class TQmxBevel;
class TQmxBitmapEffectObject;
class TQmxFillObject;

class IQmxBackground {
 public:
  static constexpr const char* kGuid = "{80EEBD94-C7C8-4C9B-A8EB-F9712F96DBBC}";
  virtual ~IQmxBackground() = default;
  virtual TBitmap* GetBackBitmap() = 0;
  virtual bool HasBackBitmap() = 0;
  // Draws the background under r of canvas, offset moved; false when nothing was drawn.
  virtual bool DrawBackground(platform::forms::TCanvas* canvas, const TRect& r, TPoint offset,
                              uint16_t flags) = 0;
  virtual bool IsBackTransparent() = 0;
  virtual TPoint MapBackPoint(TPoint point) = 0;
  virtual platform::gdi::PaletteRef GetBackPalette() = 0;
  virtual void RefreshBackground() = 0;
  virtual TControl* GetBackControl(int index) = 0;
  virtual int GetBackControlCount() = 0;
};

class IQmxFaceClient {
 public:
  static constexpr const char* kGuid = "{4C5633B2-82FA-446C-A5D2-4A9A68AE4347}";
  virtual ~IQmxFaceClient() = default;
  virtual bool IsFocused() = 0;
  virtual bool IsMouseAbove() = 0;
  virtual bool IsTransparent() = 0;
  virtual bool GetCtlXP() = 0;
  virtual bool GetSettingsCtlXP() = 0;
  virtual bool GetCtl3D() = 0;
  virtual bool IsEnabled() = 0;
  virtual platform::forms::TColor GetColor() = 0;
};

class IQmxEditState {
 public:
  static constexpr const char* kGuid = "{804FA3B9-3B43-4D83-8FD8-C0637EB1A83D}";
  virtual ~IQmxEditState() = default;
  virtual bool GetModified() = 0;
  virtual bool GetReadOnly() = 0;
  // The condition "WrongData".
  virtual bool GetExtraState() = 0;
};

class IQmxFacePressable {
 public:
  static constexpr const char* kGuid = "{C1141666-8F2F-44D6-97E6-E7DE63362EAD}";
  virtual ~IQmxFacePressable() = default;
  virtual bool IsDown() = 0;
};

// The component's implementation of interface I, or null.
template <class I>
I* GetControlInterface(platform::forms::TObject* component) {
  return dynamic_cast<I*>(component);
}

// The first component of the form, in component order, that is no control and offers a
// background.
IQmxBackground* FindFormBackground(platform::forms::TComponent* form);
TBitmap* GetParentBackBitmap(TControl* control);
bool HasParentBackground(TControl* control);
TPoint MapToParentBackground(TControl* control, TPoint point);
platform::gdi::PaletteRef GetParentBackPalette(TControl* control);
// RefreshBackground on every background child of the control but itself.
void RefreshChildBackgrounds(TControl* control);
// The window hit-test code of point against rect moved in by margin: 10 to 17 on the
// borders, 0 inside.
int BorderHitTest(TPoint point, const TRect& rect, int32_t margin);

class TQmxFaceController : public TQmxCustomComponent {
 public:
  KVX_FORMS_CLASS(TQmxFaceController, TQmxCustomComponent)
  explicit TQmxFaceController(TComponent* owner);
  ~TQmxFaceController() override;

  TQmxAboutVar About;
  TQmxCFCStateObjects* States() const { return states_.get(); }
  void SetStates(TQmxCFCStateObjects* states) { states_->Assign(states); }
  TQmxCFCSettingObjects* SettingObjects() const { return settings_; }

  // The edits that use this controller; the edits keep it up to date.
  void RegisterEdit(TControl* edit) { edits_.Add(edit); }
  void UnregisterEdit(TControl* edit) { edits_.Remove(edit); }
  const platform::forms::TList<TControl>& Edits() const { return edits_; }

  // Conditions of a control, with their values when it lacks the interface.
  static bool IsFocused(TControl* c);
  static bool IsMouseAbove(TControl* c);
  static bool IsTransparent(TControl* c);
  static bool GetCtlXP(TControl* c);
  static bool GetSettingsCtlXP(TControl* c);
  static bool GetCtl3D(TControl* c);
  static platform::forms::TColor GetColor(TControl* c);  // clBackground without one
  static bool IsDown(TControl* c);
  static bool GetModified(TControl* c);
  static bool GetReadOnly(TControl* c);
  static bool GetExtraState(TControl* c);
  static bool IsDisabled(TControl* c);

  // The first state item of the kind the control's condition classifies as, or null.
  TQmxCFCStateObject* FindState(TControl* control) const;
  // The first setting of that state that is an instance of info (or of a descendant).
  platform::forms::TPersistent* FindSetting(TControl* control, const ClassInfo& info) const;

  platform::forms::TFont* GetStateFont(TControl* c) const;
  TQmx3DCaption* GetState3DCaption(TControl* c) const;
  TQmxFillObject* GetStateFill(TControl* c) const;
  TQmxBitmapEffectObject* GetStateBackFX(TControl* c) const;
  TQmxBevel* GetStateBevel(TControl* c) const;
  bool GetStateTransparent(TControl* c) const;
  bool GetStateThemed(TControl* c) const;
  platform::forms::TColor GetStateColor(TControl* c) const;
  bool GetStateCtlXP(TControl* c) const { return GetCtlXP(c); }
  bool GetStateCtl3D(TControl* c) const { return GetCtl3D(c); }

  void Assign(const TPersistent* source) override;
  // "Settings": the settings container as form text, in a block of bytes.
  void DefineProperties(platform::forms::TFiler& filer) override;
  void Loaded() override;

 private:
  TQmxCFCSettingObjects* settings_;  // an owned component
  std::unique_ptr<TQmxCFCStateObjects> states_;
  platform::forms::TList<TControl> edits_;
};

// Registers the face controller, its settings container and the eight settings classes.
void RegisterFaceClasses();

}  // namespace brindle
