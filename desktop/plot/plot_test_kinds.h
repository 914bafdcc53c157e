// Test kinds of plot objects: one small class per kind, registered in the kind table, so
// that the managers, the layout manager and the switchboard can be driven without the
// real kinds. Each records what it hears from the others.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "desktop/plot/plot_managers.h"
#include "platform/forms/class_builder.h"
#include "platform/forms/exceptions.h"
#include "platform/forms/menus.h"

namespace brindle::testing {

// A layout object whose needs across and beyond its ring are set by the test.
class TestLayout : public TgPlotLayoutObject {
 public:
  using TgPlotLayoutObject::TgPlotLayoutObject;
  int32_t RequiredThickness(pf::TCanvas&) override { return thickness; }
  int32_t RequiredOverhang(pf::TCanvas&) override { return overhang; }
  int32_t thickness = 0;
  int32_t overhang = 0;
};

template <class Base, TgPlotKind K>
class TestKind : public Base {
 public:
  using ThisClass = TestKind;
  using Inherited = Base;
  static const pf::ClassInfo& StaticClass() {
    static const pf::ClassInfo& info =
        pf::ClassBuilder<TestKind>("TTestKind" + std::to_string(static_cast<int>(K))).Build();
    return info;
  }
  const pf::ClassInfo& ClassType() const override { return StaticClass(); }

  TestKind(TgPlotObjectOwner* owner, const TgPlotObjectHooks& hooks) : Base(owner, hooks) {}
  void ObjectRemoved(TgPlotObject* object) override { removed.push_back(object); }
  void ObjectRenamed(TgPlotObject* object) override { renamed.push_back(object->Name()); }
  void ObjectSelected(TgPlotObject* object) override { selected.push_back(object); }
  bool HitTest(const TgPlotMouseRecord& m) override { return hit_all || Base::HitTest(m); }
  void MouseHover(const TgPlotMouseRecord&, TgPlotHintRecord& h) override {
    input.push_back("hover");
    if (hint.empty()) return;
    h.text = hint;
    h.left = 11;
    h.top = 12;
  }
  void MouseDown(const TgPlotMouseRecord&) override { input.push_back("down"); }
  void MouseMoveDown(const TgPlotMouseRecord&) override { input.push_back("drag"); }
  void MouseUp(const TgPlotMouseRecord&) override { input.push_back("up"); }
  void MouseLeave() override { input.push_back("leave"); }
  void KeyDown(uint16_t&, pf::TShiftState) override { input.push_back("key"); }
  void Draw(pf::TCanvas&, pf::TColor) override {
    if (draw_log != nullptr) draw_log->push_back(this->Name());
  }

  std::vector<TgPlotObject*> removed;
  std::vector<std::string> renamed;
  std::vector<TgPlotObject*> selected;
  std::vector<std::string>* draw_log = nullptr;
  bool hit_all = false;  // hit everywhere, whatever the draw rectangle
  std::string hint;      // the hint a hover gives
  std::vector<std::string> input;
};

using TestToolBar = TestKind<TestLayout, TgPlotKind::kToolBar>;
using TestLegend = TestKind<TestLayout, TgPlotKind::kLegend>;
using TestTable = TestKind<TestLayout, TgPlotKind::kTable>;
using TestXAxis = TestKind<TestLayout, TgPlotKind::kXAxis>;
using TestYAxis = TestKind<TestLayout, TgPlotKind::kYAxis>;
using TestChannel = TestKind<TgPlotManagerObject, TgPlotKind::kChannel>;
using TestDataView = TestKind<TestLayout, TgPlotKind::kDataView>;
using TestDataCursor = TestKind<TgPlotManagerObject, TgPlotKind::kDataCursor>;
using TestLimit = TestKind<TgPlotManagerObject, TgPlotKind::kLimit>;
using TestLabel = TestKind<TestLayout, TgPlotKind::kLabel>;
using TestAnnotation = TestKind<TgPlotManagerObject, TgPlotKind::kAnnotation>;

template <class T>
void RegisterTestKind(TgPlotKind kind) {
  SetPlotKindClass(kind, T::StaticClass(), PlotObjectClassOf<T>());
}

inline void RegisterTestKinds() {
  RegisterTestKind<TestToolBar>(TgPlotKind::kToolBar);
  RegisterTestKind<TestLegend>(TgPlotKind::kLegend);
  RegisterTestKind<TestTable>(TgPlotKind::kTable);
  RegisterTestKind<TestXAxis>(TgPlotKind::kXAxis);
  RegisterTestKind<TestYAxis>(TgPlotKind::kYAxis);
  RegisterTestKind<TestChannel>(TgPlotKind::kChannel);
  RegisterTestKind<TestDataView>(TgPlotKind::kDataView);
  RegisterTestKind<TestDataCursor>(TgPlotKind::kDataCursor);
  RegisterTestKind<TestLimit>(TgPlotKind::kLimit);
  RegisterTestKind<TestLabel>(TgPlotKind::kLabel);
  RegisterTestKind<TestAnnotation>(TgPlotKind::kAnnotation);
}

// An owner that translates nothing and records the focus and popup events.
struct TestOwner : TgPlotObjectOwner {
  std::string Translate(const std::string& text) const override { return text; }
  void DoGotFocus(TgPlotObject* o) override { log.push_back("got " + o->Name()); }
  void DoLostFocus(TgPlotObject* o) override { log.push_back("lost " + o->Name()); }
  void DoPopupMenu(TgPlotObject* o, bool& cancel, int32_t, int32_t) override { cancel = true; }
  std::vector<std::string> log;
};

// The message of the framework exception call throws, or "no error".
inline std::string MessageOf(const std::function<void()>& call) {
  try {
    call();
  } catch (const pf::Exception& e) {
    return e.Message();
  }
  return "no error";
}

// The captions of the top level of the object's pop-up menu, as it builds it.
inline std::vector<std::string> PopupCaptions(TgPlotObject& object) {
  pf::TPopupMenu menu(nullptr);
  object.BuildPopupMenu(&menu);
  std::vector<std::string> captions;
  for (int i = 0; i < menu.Items()->Count(); ++i) {
    captions.push_back(menu.Items()->Items(i)->Caption());
  }
  return captions;
}

}  // namespace brindle::testing
