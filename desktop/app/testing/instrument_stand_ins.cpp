/*
 * Supplies plain replacements for six instrument classes so that a form naming them can still be
 * read. Each class holds its settings as fields or through its base class's accessors, publishes
 * them through a ClassInfo built on first use, and paints only its background. The slider and the
 * tank take their position from TgPositionComponent, while the others derive from
 * TgCustomComponent directly. RegisterMissingInstruments is the one way in: it offers each class
 * to the forms registry under its name, unless that name is already taken.
 */
#include "desktop/app/testing/instrument_stand_ins.h"

#include <functional>
#include <mutex>

#include "desktop/instruments/position_component.h"
#include "desktop/instruments/vcl_component.h"
#include "platform/forms/class_builder.h"
#include "platform/forms/class_info.h"
#include "platform/forms/colors.h"
#include "platform/forms/filer.h"

namespace brindle::testing {
namespace {

using pf::ClassBuilder;
using pf::ClassInfo;

enum TgTankPointerStyle { gtpsBar, gtpsCutOut1 };
KVX_FORMS_ENUM(TgTankPointerStyle, gtpsBar, gtpsCutOut1)

void PaintBox(TgComponent& c, pf::TCanvas& canvas) {
  // Takes the colour from the component itself, so a change of background shows even in these
  // plain boxes.
  c.DrawBackGround(canvas, c.BackGroundColor());
}

// Position comes from the base class. The step sizes and the orientation are only stored here, and
// painting ignores them.
class TgSlider : public TgPositionComponent {
 public:
  KVX_FORMS_CLASS(TgSlider, TgPositionComponent)
  explicit TgSlider(pf::TComponent* owner) : TgPositionComponent(owner) {
    // Passing Left() and Top() back keeps the position the base constructor set, so only the size
    // changes.
    SetBounds(Left(), Top(), 70, 200);
  }
  void PaintToCanvas(pf::TCanvas& canvas) override { PaintBox(*this, canvas); }
  TgOrientation orientation = goVertical;
  // These starting values are repeated as the Default entries in StaticClass. Change both
  // together, or a stored form that omits a value equal to its default would load a different one.
  double key_arrow = 1, key_page = 10, wheel = 1;

 protected:
  // Adds two extra stored names that read and write the same fields as the published
  // KeyArrowStepSize and KeyPageStepSize. If a form holds both spellings, the one read last wins.
  // The base call comes first so that its own stored names are still handled.
  void DefineProperties(pf::TFiler& filer) override {
    TgPositionComponent::DefineProperties(filer);
    // The final true does not depend on the value, so the entry counts as present even while the
    // step is still 1.
    filer.DefineProperty(
        "KeyArrowStepSize_2", [this](pf::TReader& r) { key_arrow = r.ReadFloat(); },
        [this](pf::TWriter& w) { w.WriteFloat(key_arrow); }, true);
    filer.DefineProperty(
        "KeyPageStepSize_2", [this](pf::TReader& r) { key_page = r.ReadFloat(); },
        [this](pf::TWriter& w) { w.WriteFloat(key_page); }, true);
  }
};

const ClassInfo& TgSlider::StaticClass() {
  using B = TgSlider;
  // Built once and then shared, so each caller gets a reference to the same object, which lives
  // until the program ends.
  static const ClassInfo& info = ClassBuilder<B>("TgSlider")
                                     .Property("KeyArrowStepSize", &B::key_arrow)
                                     .Default(1.0)
                                     .Property("KeyPageStepSize", &B::key_page)
                                     .Default(10.0)
                                     .Property("MouseWheelStepSize", &B::wheel)
                                     .Default(1.0)
                                     .Property("Orientation", &B::orientation)
                                     .Default(goVertical)
                                     .Build();
  return info;
}

// The level shown by a real tank is the base class's position here. Colours and pointer style are
// kept so that they can be loaded and read back, with no effect on the box painted.
class TgTank : public TgPositionComponent {
 public:
  KVX_FORMS_CLASS(TgTank, TgPositionComponent)
  explicit TgTank(pf::TComponent* owner) : TgPositionComponent(owner) {
    SetBounds(Left(), Top(), 90, 200);
  }
  void PaintToCanvas(pf::TCanvas& canvas) override { PaintBox(*this, canvas); }
  pf::TColor tank_color = pf::clSilver, shadow_color = pf::clGray, pointer_color = pf::clBlue;
  TgTankPointerStyle pointer_style = gtpsCutOut1;
};

const ClassInfo& TgTank::StaticClass() {
  using B = TgTank;
  // The colour fields are tagged with ColorTypeInfo so that they are handled as colours. The
  // defaults match the field initialisers above and must stay in step with them.
  static const ClassInfo& info = ClassBuilder<B>("TgTank")
                                     .Property("TankColor", &B::tank_color)
                                     .As(pf::ColorTypeInfo())
                                     .Default(pf::clSilver)
                                     .Property("TankShadowColor", &B::shadow_color)
                                     .As(pf::ColorTypeInfo())
                                     .Default(pf::clGray)
                                     .Property("PointerStyle", &B::pointer_style)
                                     .Default(gtpsCutOut1)
                                     .Property("PointerColor", &B::pointer_color)
                                     .As(pf::ColorTypeInfo())
                                     .Default(pf::clBlue)
                                     .Build();
  return info;
}

// Has no position, only flow settings. Handlers can switch flow_on or flow_reverse freely: these
// are plain fields, so setting them starts no animation and causes no repaint.
class TgPipe : public TgCustomComponent {
 public:
  KVX_FORMS_CLASS(TgPipe, TgCustomComponent)
  explicit TgPipe(pf::TComponent* owner) : TgCustomComponent(owner) {
    SetBounds(Left(), Top(), 300, 17);
  }
  void PaintToCanvas(pf::TCanvas& canvas) override { PaintBox(*this, canvas); }
  bool flow_on = false, flow_reverse = false;
  int32_t flow_interval = 50;
};

const ClassInfo& TgPipe::StaticClass() {
  using B = TgPipe;
  static const ClassInfo& info = ClassBuilder<B>("TgPipe")
                                     .Property("FlowInterval", &B::flow_interval)
                                     .Default(50)
                                     .Property("FlowOn", &B::flow_on)
                                     .Default(false)
                                     .Property("FlowReverse", &B::flow_reverse)
                                     .Default(false)
                                     .Build();
  return info;
}

class TgPipeJoint : public TgCustomComponent {
 public:
  KVX_FORMS_CLASS(TgPipeJoint, TgCustomComponent)
  explicit TgPipeJoint(pf::TComponent* owner) : TgCustomComponent(owner) {
    SetBounds(Left(), Top(), 25, 25);
    // Set in the constructor, so a border style loaded later from a form replaces it.
    SetBorderStyle(gbsRaised);
  }
  void PaintToCanvas(pf::TCanvas& canvas) override { PaintBox(*this, canvas); }
};

const ClassInfo& TgPipeJoint::StaticClass() {
  using B = TgPipeJoint;
  // Unlike the plain fields elsewhere, this goes through the base class's getter and setter. The
  // constructor sets no background, so the clBtnFace default relies on the colour the base class
  // starts with.
  static const ClassInfo& info =
      ClassBuilder<B>("TgPipeJoint")
          .Property("BackGroundColor", &B::BackGroundColor, &B::SetBackGroundColor)
          .As(pf::ColorTypeInfo())
          .Default(pf::clBtnFace)
          .Build();
  return info;
}

// Value fires OnChange after a change, as the display does.
class TgAnalogDisplay : public TgCustomComponent {
 public:
  KVX_FORMS_CLASS(TgAnalogDisplay, TgCustomComponent)
  explicit TgAnalogDisplay(pf::TComponent* owner) : TgCustomComponent(owner) {
    SetBounds(Left(), Top(), 80, 21);
    SetBackGroundColor(pf::clBlack);
  }
  void PaintToCanvas(pf::TCanvas& canvas) override { PaintBox(*this, canvas); }
  double Value() const { return value_; }
  // The new value is stored before the event, so a handler that reads Value() sees it, and one
  // that sets the same value again stops at the first test instead of recursing. While the form
  // loads, the value is taken silently: a stored 3000 arrives without running a handler.
  void SetValue(double v) {
    if (v == value_) return;
    value_ = v;
    if (!IsLoading() && OnChange) OnChange(this);
  }
  pf::TNotifyEvent OnChange;

 private:
  double value_ = 0;
};

const ClassInfo& TgAnalogDisplay::StaticClass() {
  using B = TgAnalogDisplay;
  static const ClassInfo& info = ClassBuilder<B>("TgAnalogDisplay")
                                     .Property("Value", &B::Value, &B::SetValue)
                                     .Default(0.0)
                                     .Property("OnChange", &B::OnChange)
                                     .Build();
  return info;
}

class TgPanel : public TgCustomComponent {
 public:
  KVX_FORMS_CLASS(TgPanel, TgCustomComponent)
  explicit TgPanel(pf::TComponent* owner) : TgCustomComponent(owner) {
    SetBounds(Left(), Top(), 185, 105);
    // Adds to the inherited style set rather than replacing it. The flag marks the panel as a
    // container, which lets other controls be placed inside it.
    SetControlStyle(ControlStyle() + pf::TControlStyle{pf::csAcceptsControls});
  }
  void PaintToCanvas(pf::TCanvas& canvas) override { PaintBox(*this, canvas); }
  std::string title_text = "Title";
  TgAlignmentHorizontal title_alignment = gahLeft;
};

const ClassInfo& TgPanel::StaticClass() {
  using B = TgPanel;
  static const ClassInfo& info = ClassBuilder<B>("TgPanel")
                                     .Property("TitleText", &B::title_text)
                                     .Default(std::string("Title"))
                                     .Property("TitleAlignment", &B::title_alignment)
                                     .Default(gahLeft)
                                     .Build();
  return info;
}

}  // namespace

// Call this after the real instrument libraries have registered, since the check sees only the
// names taken by then. With a real TgTank already present, for example, the result lists the other
// five names.
std::vector<std::string> RegisterMissingInstruments() {
  // Allocated once and never freed, so the list stays valid even for calls made while the program
  // shuts down.
  static std::vector<std::string>& registered = *new std::vector<std::string>;
  static std::mutex mutex;
  // Held over both the lookup and the registration, so two threads calling here cannot both find a
  // name free. The returned copy is also made under it.
  std::lock_guard lock(mutex);
  for (const ClassInfo* info :
       {&TgSlider::StaticClass(), &TgTank::StaticClass(), &TgPipe::StaticClass(),
        &TgPipeJoint::StaticClass(), &TgAnalogDisplay::StaticClass(), &TgPanel::StaticClass()}) {
    // On a second call this finds the light classes registered by the first, so no name enters the
    // list twice.
    if (pf::GetClass(info->Name()) != nullptr) continue;
    pf::RegisterClass(*info);
    registered.push_back(std::string(info->Name()));
  }
  return registered;
}

}  // namespace brindle::testing
