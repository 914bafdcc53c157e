/*
 * Finds the look of a control from its condition, and the background its parent offers. For the
 * look, seven yes/no answers of the control are classified into a state kind, the state item of
 * that kind supplies a list of settings, and the typed getters pick from it by class; colour,
 * transparency and theming fall back to the control's own values. States refer to settings by
 * name, so the names have to be resolved after loading or copying before a getter finds anything.
 * The background functions take one path for a parent that is a form and another for any other
 * parent.
 */
#include "desktop/controls/face_controller.h"

#include "desktop/controls/bevel.h"
#include "desktop/controls/bitmap_effects.h"
#include "desktop/controls/caption_effects.h"
#include "desktop/controls/fill.h"
#include "platform/forms/class_builder.h"
#include "platform/forms/stream.h"

namespace brindle {

using platform::forms::ClassBuilder;
using platform::forms::TColor;
using platform::forms::TComponent;
using platform::forms::TCustomForm;

IQmxBackground* FindFormBackground(TComponent* form) {
  if (form == nullptr) return nullptr;
  for (int i = 0; i < form->ComponentCount(); ++i) {
    TComponent* c = form->Components(i);
    // A control on the form can offer a background as well, but that one is for its own children,
    // who reach it through Parent().
    if (dynamic_cast<TControl*>(c) != nullptr) continue;
    if (auto* background = GetControlInterface<IQmxBackground>(c)) return background;
  }
  return nullptr;
}

namespace {

// The parent's form, when the parent is one.
TCustomForm* ParentForm(TControl* control) {
  return dynamic_cast<TCustomForm*>(control->Parent());
}

}  // namespace

TBitmap* GetParentBackBitmap(TControl* control) {
  if (control == nullptr || control->Parent() == nullptr) return nullptr;
  if (TCustomForm* form = ParentForm(control)) {
    IQmxBackground* background = FindFormBackground(form);
    return background != nullptr ? background->GetBackBitmap() : nullptr;
  }
  auto* parent = GetControlInterface<IQmxBackground>(control->Parent());
  return parent != nullptr ? parent->GetBackBitmap() : nullptr;
}

// Under a form the background component alone decides. Under another parent the control must also
// call itself transparent. In both cases the control itself has to implement IQmxBackground.
bool HasParentBackground(TControl* control) {
  auto* own = GetControlInterface<IQmxBackground>(control);
  if (own == nullptr || control->Parent() == nullptr) return false;
  if (TCustomForm* form = ParentForm(control)) {
    IQmxBackground* background = FindFormBackground(form);
    return background != nullptr && background->HasBackBitmap();
  }
  auto* parent = GetControlInterface<IQmxBackground>(control->Parent());
  return parent != nullptr && own->IsBackTransparent() && parent->HasBackBitmap();
}

// Turns a point of the control into one of the background. On a form with a background, a control
// at Left 10, Top 20 maps (3, 4) to (13, 24). Another parent maps the control's corner itself, so
// its own offset is counted in. With no background the point comes back unchanged.
TPoint MapToParentBackground(TControl* control, TPoint point) {
  if (control == nullptr || control->Parent() == nullptr) return point;
  if (TCustomForm* form = ParentForm(control)) {
    if (FindFormBackground(form) == nullptr) return point;
    return TPoint{point.x + control->Left(), point.y + control->Top()};
  }
  auto* parent = GetControlInterface<IQmxBackground>(control->Parent());
  if (parent == nullptr) return point;
  const TPoint offset = parent->MapBackPoint(TPoint{control->Left(), control->Top()});
  return TPoint{point.x + offset.x, point.y + offset.y};
}

platform::gdi::PaletteRef GetParentBackPalette(TControl* control) {
  if (!HasParentBackground(control)) return {};
  TBitmap* bitmap = GetParentBackBitmap(control);
  return bitmap != nullptr ? bitmap->Palette() : platform::gdi::PaletteRef{};
}

void RefreshChildBackgrounds(TControl* control) {
  auto* own = GetControlInterface<IQmxBackground>(control);
  if (own == nullptr) return;
  for (int i = 0; i < own->GetBackControlCount(); ++i) {
    TControl* child = own->GetBackControl(i);
    // The list may hold the control itself, which is not to be refreshed from its own refresh. A
    // null child is passed over below, since dynamic_cast of null gives null.
    if (child == control) continue;
    if (auto* background = GetControlInterface<IQmxBackground>(child))
      background->RefreshBackground();
  }
}

// A point on the moved-in edge still counts as inside, as the comparisons are strict. With rect
// (0, 0, 200, 100) and margin 5 the inner area is (5, 5, 195, 95): (2, 97) lies below and to the
// left and gives 16, (195, 95) gives 0. Bottom is tested before top and right before left, which
// decides when the margins overlap in a small rect.
int BorderHitTest(TPoint p, const TRect& rect, int32_t margin) {
  const TRect in{rect.left + margin, rect.top + margin, rect.right - margin,
                 rect.bottom - margin};
  if (p.y > in.bottom) return p.x > in.right ? 17 : p.x < in.left ? 16 : 15;
  if (p.y < in.top) return p.x > in.right ? 14 : p.x < in.left ? 13 : 12;
  return p.x > in.right ? 11 : p.x < in.left ? 10 : 0;
}

// ---- TQmxFaceController ----

const ClassInfo& TQmxFaceController::StaticClass() {
  using F = TQmxFaceController;
  static const ClassInfo& info = ClassBuilder<F>("TQmxFaceController")
                                     .Property("About", &F::About)
                                     .Property("States", &F::States, &F::SetStates)
                                     .Build();
  return info;
}

// settings_ must exist before states_, which is given the pointer; the class declares them in that
// order. Being owned by this component, settings_ is freed by DestroyComponents.
TQmxFaceController::TQmxFaceController(TComponent* owner)
    : TQmxCustomComponent(owner),
      settings_(new TQmxCFCSettingObjects(this)),
      states_(std::make_unique<TQmxCFCStateObjects>(this, settings_)) {}

TQmxFaceController::~TQmxFaceController() {
  // The controls forget the controller while its list of them still lives: the base
  // destructor tells them only after the members are gone.
  Destroying();
  // Walks a copy, because a control told of the removal takes itself out of edits_. The IndexOf
  // check skips controls that left the list meanwhile and may be gone.
  for (TControl* edit : std::vector<TControl*>(edits_.Items())) {
    if (edits_.IndexOf(edit) >= 0)
      static_cast<TComponent*>(edit)->Notification(this, platform::forms::opRemove);
  }
  // The state items point at settings, so they go before DestroyComponents frees the container.
  states_.reset();
  DestroyComponents();
}

namespace {

// Calls one interface method on the control, or gives the fallback when the control is null or
// lacks the interface.
template <class I, class R>
R Ask(TControl* c, R (I::*method)(), R fallback) {
  I* i = GetControlInterface<I>(c);
  return i != nullptr ? (i->*method)() : fallback;
}

}  // namespace

bool TQmxFaceController::IsFocused(TControl* c) { return Ask(c, &IQmxFaceClient::IsFocused, false); }
bool TQmxFaceController::IsMouseAbove(TControl* c) {
  return Ask(c, &IQmxFaceClient::IsMouseAbove, false);
}
bool TQmxFaceController::IsTransparent(TControl* c) {
  return Ask(c, &IQmxFaceClient::IsTransparent, false);
}
bool TQmxFaceController::GetCtlXP(TControl* c) { return Ask(c, &IQmxFaceClient::GetCtlXP, false); }
bool TQmxFaceController::GetSettingsCtlXP(TControl* c) {
  return Ask(c, &IQmxFaceClient::GetSettingsCtlXP, false);
}
bool TQmxFaceController::GetCtl3D(TControl* c) { return Ask(c, &IQmxFaceClient::GetCtl3D, false); }
TColor TQmxFaceController::GetColor(TControl* c) {
  return Ask(c, &IQmxFaceClient::GetColor, platform::forms::clBackground);
}
bool TQmxFaceController::IsDown(TControl* c) { return Ask(c, &IQmxFacePressable::IsDown, false); }
bool TQmxFaceController::GetModified(TControl* c) {
  return Ask(c, &IQmxEditState::GetModified, false);
}
bool TQmxFaceController::GetReadOnly(TControl* c) {
  return Ask(c, &IQmxEditState::GetReadOnly, false);
}
bool TQmxFaceController::GetExtraState(TControl* c) {
  return Ask(c, &IQmxEditState::GetExtraState, false);
}
// Not written as a negated Ask with fallback false, which would make every control without the
// interface disabled.
bool TQmxFaceController::IsDisabled(TControl* c) {
  IQmxFaceClient* client = GetControlInterface<IQmxFaceClient>(c);
  return client != nullptr && !client->IsEnabled();
}

TQmxCFCStateObject* TQmxFaceController::FindState(TControl* c) const {
  // The arguments must keep the order of ClassifyState; all are bool, so the compiler would accept
  // a swap. A kind without an item gives null, not the item of some other kind.
  const TQmxStatePattern& kind =
      ClassifyState(IsFocused(c), IsMouseAbove(c), IsDown(c), GetModified(c), GetReadOnly(c),
                    GetExtraState(c), IsDisabled(c));
  for (int i = 0; i < states_->Count(); ++i)
    if (states_->Items(i)->Kind == kind) return states_->Items(i);
  return nullptr;
}

platform::forms::TPersistent* TQmxFaceController::FindSetting(TControl* c,
                                                              const ClassInfo& info) const {
  TQmxCFCStateObject* state = FindState(c);
  if (state == nullptr) return nullptr;
  platform::forms::TStringList* list = state->Settings();
  for (int i = 0; i < list->Count(); ++i) {
    auto* object = dynamic_cast<platform::forms::TPersistent*>(list->Objects(i));
    // Names not yet resolved have no object and are skipped. Since descendants match too, the list
    // order decides between a class and its descendant, and the static_casts in the getters below
    // hold.
    if (object != nullptr && object->ClassType().InheritsFrom(info)) return object;
  }
  return nullptr;
}

platform::forms::TFont* TQmxFaceController::GetStateFont(TControl* c) const {
  return static_cast<platform::forms::TFont*>(
      FindSetting(c, platform::forms::TFont::StaticClass()));
}
TQmx3DCaption* TQmxFaceController::GetState3DCaption(TControl* c) const {
  return static_cast<TQmx3DCaption*>(FindSetting(c, TQmx3DCaption::StaticClass()));
}
TQmxFillObject* TQmxFaceController::GetStateFill(TControl* c) const {
  return static_cast<TQmxFillObject*>(FindSetting(c, TQmxFillObject::StaticClass()));
}
TQmxBitmapEffectObject* TQmxFaceController::GetStateBackFX(TControl* c) const {
  return static_cast<TQmxBitmapEffectObject*>(
      FindSetting(c, TQmxBitmapEffectObject::StaticClass()));
}
TQmxBevel* TQmxFaceController::GetStateBevel(TControl* c) const {
  return static_cast<TQmxBevel*>(FindSetting(c, TQmxBevel::StaticClass()));
}
bool TQmxFaceController::GetStateTransparent(TControl* c) const {
  // One TQmxCtlSettings in the state answers for transparency and theming together, even if only
  // one of its two values was changed from the default.
  auto* s = static_cast<TQmxCtlSettings*>(FindSetting(c, TQmxCtlSettings::StaticClass()));
  return s != nullptr ? s->Transparent() : IsTransparent(c);
}
bool TQmxFaceController::GetStateThemed(TControl* c) const {
  auto* s = static_cast<TQmxCtlSettings*>(FindSetting(c, TQmxCtlSettings::StaticClass()));
  return s != nullptr ? s->CtlXP() : GetSettingsCtlXP(c);
}
TColor TQmxFaceController::GetStateColor(TControl* c) const {
  auto* s = static_cast<TQmxColorObject*>(FindSetting(c, TQmxColorObject::StaticClass()));
  return s != nullptr ? s->Color() : GetColor(c);
}

void TQmxFaceController::Assign(const TPersistent* source) {
  const auto* other = dynamic_cast<const TQmxFaceController*>(source);
  if (other == nullptr) {
    TQmxCustomComponent::Assign(source);
    return;
  }
  if (other == this) return;
  // The order matters: the settings are copied first, the states are then tied to this container,
  // and resolving by name last makes them point at the copies instead of the other controller's
  // objects.
  settings_->Assign(other->settings_);
  states_->SetSettingObjects(settings_);
  states_->Assign(other->states_.get());
  states_->ResolveAll();
}

void TQmxFaceController::DefineProperties(platform::forms::TFiler& filer) {
  TQmxCustomComponent::DefineProperties(filer);
  filer.DefineBinaryProperty(
      "Settings",
      // The block is the rest of the binary value, read by a reader that joins the
      // budget of the form being read.
      [this](platform::forms::TStream& s) { settings_->ReadFromStream(s); },
      [this](platform::forms::TStream& s) { settings_->WriteToStream(s); }, settings_->Count() > 0);
}

void TQmxFaceController::Loaded() {
  TQmxCustomComponent::Loaded();
  // Only now are both the names in States and the settings from the binary block sure to have been
  // read.
  states_->ResolveAll();
}

// Form text names its classes, so this has to run before a form with a face controller is read.
void RegisterFaceClasses() {
  // The state-kind table is built on first use; the eight settings classes in their order.
  for (const ClassInfo* info : TQmxCFCSettingObjects::SettingClasses())
    platform::forms::RegisterClass(*info);
  platform::forms::RegisterClasses({&TQmxCFCSettingObjects::StaticClass(),
                                    &TQmxFaceController::StaticClass()});
}

}  // namespace brindle
