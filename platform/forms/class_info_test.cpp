/*
 * Exercises the published-property registry through the widget, form and font classes of
 * test_classes.h. The first tests read class descriptions alone: property order, kinds, type names
 * and ancestry. The next ones pass property values through live objects, compare the result with
 * the plain C++ fields, and check which writes are refused. Event binding and the name registry
 * come last. Each test makes its own objects, but class descriptions and registrations are shared
 * by the whole process and outlive the test that made them.
 */
#include "platform/forms/class_info.h"

#include <gtest/gtest.h>

#include "platform/forms/class_builder.h"
#include "platform/forms/exceptions.h"
#include "platform/forms/test_classes.h"

namespace platform::forms::test {
namespace {

// Flattens Properties() to names in list order, so a vector comparison catches a misplaced
// property as well as a missing or an extra one.
std::vector<std::string> Names(const ClassInfo& info) {
  std::vector<std::string> names;
  for (const PropInfo* p : info.Properties()) names.push_back(p->Name());
  return names;
}

TEST(ClassInfoTest, PropertiesInOrderWithAncestorsFirst) {
  const std::vector<std::string> widget = {
      "Name",    "Tag",   "Left",  "Top",   "Level", "Enabled", "Shape",
      "Options", "Ratio", "Scale", "Price", "Stamp", "Caption", "Hint",
      "Big",     "Color", "Font",  "Items", "Lines", "Buddy",   "OnClick"};
  EXPECT_EQ(Names(TTestWidget::StaticClass()), widget);
  // Level is published again with another default and keeps its place; Depth is new.
  std::vector<std::string> wide = widget;
  wide.push_back("Depth");
  EXPECT_EQ(Names(TTestWideWidget::StaticClass()), wide);
  // The two classes must hold separate entries for Level: redeclaring it with default 3 in the
  // descendant may not alter the 1 that the ancestor reports. Dereferencing Default() relies on
  // both classes having declared one.
  EXPECT_EQ(*TTestWideWidget::StaticClass().FindProperty("Level")->Default(),
            PropValue(int64_t{3}));
  EXPECT_EQ(*TTestWidget::StaticClass().FindProperty("Level")->Default(), PropValue(int64_t{1}));
  // Extras stay apart from the published list.
  ASSERT_EQ(TTestWideWidget::StaticClass().ExtraProperties().size(), 1u);
  EXPECT_EQ(TTestWideWidget::StaticClass().ExtraProperties()[0]->Name(), "Limit_2");
}

TEST(ClassInfoTest, LookupByNameAndKinds) {
  struct Case {
    const char* name;
    TypeKind kind;
    const char* type;
  };
  // The kind picks the accessor family, while the type name tells apart types within a kind: Level
  // and Color are both kInteger but named Byte and TColor. The odd casing of the first two names
  // checks that lookup ignores case.
  const Case kCases[] = {
      {"left", TypeKind::kInteger, "Integer"},
      {"LEVEL", TypeKind::kInteger, "Byte"},
      {"Enabled", TypeKind::kEnumeration, "Boolean"},
      {"Shape", TypeKind::kEnumeration, "TShape"},
      {"Options", TypeKind::kSet, "set of TOption"},
      {"Ratio", TypeKind::kFloat, "Double"},
      {"Scale", TypeKind::kFloat, "Single"},
      {"Price", TypeKind::kFloat, "Currency"},
      {"Stamp", TypeKind::kFloat, "TDateTime"},
      {"Caption", TypeKind::kString, "string"},
      {"Big", TypeKind::kInt64, "Int64"},
      {"Color", TypeKind::kInteger, "TColor"},
      {"Font", TypeKind::kClass, "TTestFont"},
      {"Buddy", TypeKind::kClass, "TTestWidget"},
      {"OnClick", TypeKind::kMethod, "event"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    const PropInfo* p = TTestWidget::StaticClass().FindProperty(c.name);
    // A failed ASSERT leaves the whole test, not just this round of the loop, which keeps the
    // lines below from dereferencing null.
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->Kind(), c.kind);
    EXPECT_EQ(p->Type().Name(), c.type);
  }
  EXPECT_EQ(TTestWidget::StaticClass().FindProperty("Nope"), nullptr);
  // Items can be read but has no setter; the next test relies on this when it expects an
  // assignment to it to throw.
  EXPECT_FALSE(TTestWidget::StaticClass().FindProperty("Items")->IsWritable());
  EXPECT_TRUE(TTestWideWidget::StaticClass().InheritsFrom(TComponent::StaticClass()));
  EXPECT_FALSE(TTestFont::StaticClass().InheritsFrom(TComponent::StaticClass()));
}

TEST(ClassInfoTest, GetAndSetByKind) {
  TTestWidget w(nullptr);
  SetOrdProp(w, "Left", 12);
  SetEnumProp(w, "Shape", "shsquare");
  // Set text is accepted with brackets and spaces, yet reads back below in the plain form
  // "opBold,opUnderline".
  SetSetProp(w, *GetPropInfo(w, "Options"), "[opBold, opUnderline]");
  SetFloatProp(w, "Ratio", 0.25);
  SetFloatProp(w, "Price", 1.23456);
  SetStrProp(w, "Caption", "Hi");
  // Bit 40 lies outside 32 bits, so a narrowing to int anywhere on the way would lose the value.
  SetInt64Prop(w, *GetPropInfo(w, "Big"), int64_t{1} << 40);
  SetOrdProp(w, "Level", 300);  // truncated to the byte the property holds
  EXPECT_EQ(w.left, 12);
  EXPECT_EQ(w.shape, shSquare);
  EXPECT_EQ(w.options, (TOptions{opBold, opUnderline}));
  EXPECT_EQ(GetSetProp(w, *GetPropInfo(w, "Options")), "opBold,opUnderline");
  // The value was set as "shsquare"; reading gives the declared spelling, not the text that was
  // passed in.
  EXPECT_EQ(GetEnumProp(w, "Shape"), "shSquare");
  EXPECT_EQ(w.ratio, 0.25);
  // The currency value counts ten-thousandths: 1.23456 becomes 12345.6 and is rounded to 12346.
  EXPECT_EQ(w.price.value, 12346);
  EXPECT_EQ(GetStrProp(w, "Caption"), "Hi");
  EXPECT_EQ(w.big, int64_t{1} << 40);
  // 300 - 256 = 44 is what remains in the low byte.
  EXPECT_EQ(w.Level(), 44);
  EXPECT_EQ(GetObjectProp(w, "Font"), w.Font());

  // Wrong kinds, unknown names and values outside an enumeration are refused.
  EXPECT_THROW(SetOrdProp(w, "Caption", 1), EPropertyError);
  EXPECT_THROW(SetStrProp(w, "Left", "1"), EPropertyError);
  EXPECT_THROW(SetOrdProp(w, "Nope", 1), EPropertyError);
  // The numeric path is range-checked too: 3 is no ordinal of this enumeration, whereas Level
  // above accepted an oversized number by truncating it.
  EXPECT_THROW(SetOrdProp(w, "Shape", 3), EPropertyError);
  EXPECT_THROW(SetEnumProp(w, "Shape", "shOval"), EPropertyError);
  EXPECT_THROW(SetSetProp(w, *GetPropInfo(w, "Options"), "opStrike"), EPropertyError);
  EXPECT_THROW(SetObjectProp(w, *GetPropInfo(w, "Items"), nullptr), EPropertyError);
  TTestFont font;
  // The kind is right here, an object, but a TTestFont is not the TTestWidget that Buddy holds.
  EXPECT_THROW(SetObjectProp(w, *GetPropInfo(w, "Buddy"), &font), EPropertyError);
  // The two refused writes to Shape must leave the earlier value in place.
  EXPECT_EQ(w.shape, shSquare);
  // A Boolean takes any ordinal; non-zero is true.
  SetOrdProp(w, "Enabled", 0);
  EXPECT_FALSE(w.enabled);
  SetOrdProp(w, "Enabled", 2);
  EXPECT_TRUE(w.enabled);
}

TEST(ClassInfoTest, DefaultsAndStoredSpecifiers) {
  TTestWidget w(nullptr);
  const ClassInfo& info = w.ClassType();
  struct Case {
    const char* name;
    bool is_default;
  };
  const Case kFresh[] = {{"Left", false},  // no declared default: always differs
                         {"Level", true}, {"Enabled", true}, {"Shape", true},   {"Options", true},
                         {"Ratio", true}, {"Price", true},   {"Caption", true}, {"Big", true},
                         {"Color", true}, {"Buddy", true},   {"OnClick", true}};
  for (const Case& c : kFresh)
    EXPECT_EQ(info.FindProperty(c.name)->IsDefault(w), c.is_default) << c.name;
  w.ratio = 0.5;
  w.color = clRed;
  w.caption = "x";
  EXPECT_FALSE(info.FindProperty("Ratio")->IsDefault(w));
  EXPECT_FALSE(info.FindProperty("Color")->IsDefault(w));
  EXPECT_FALSE(info.FindProperty("Caption")->IsDefault(w));
  // The stored specifier is separate from the default check. Name is not stored on this widget,
  // while the answer for Hint follows the instance: setting the text to "-" turns it off.
  EXPECT_FALSE(info.FindProperty("Name")->IsStored(w));
  EXPECT_TRUE(info.FindProperty("Hint")->IsStored(w));
  w.hint = "-";
  EXPECT_FALSE(info.FindProperty("Hint")->IsStored(w));
}

TEST(ClassInfoTest, EventsBindToPublishedMethods) {
  TTestForm form(nullptr);
  // The form is passed as owner, so the test does not delete the widget itself.
  TTestWidget* w = new TTestWidget(&form);
  const MethodInfo* click = form.ClassType().FindMethod("buttonclick");
  ASSERT_NE(click, nullptr);
  // A method value pairs the method's description with the object to call it on, which must be of
  // the class that publishes the method.
  SetMethodProp(*w, *GetPropInfo(*w, "OnClick"), MethodValue{click, &form});
  ASSERT_TRUE(static_cast<bool>(w->on_click));
  w->on_click(w);
  // The handler ran on the form and recorded the sender it was given.
  EXPECT_EQ(form.clicks, std::vector<TObject*>{w});
  EXPECT_EQ(GetMethodProp(*w, *GetPropInfo(*w, "OnClick")).method, click);

  // A method of another signature does not fit.
  const MethodInfo* wrong = form.ClassType().FindMethod("NotAHandler");
  EXPECT_THROW(SetMethodProp(*w, *GetPropInfo(*w, "OnClick"), MethodValue{wrong, &form}),
               EPropertyError);
  // Bind reports a method that does not fit through its result, where SetMethodProp throws.
  EXPECT_FALSE(w->on_click.Bind(&form, "NotAHandler"));
  EXPECT_TRUE(w->on_click.Bind(&form, "OtherClick"));
  // The successful Bind replaced ButtonClick, so this call is counted in the other list.
  w->on_click(nullptr);
  EXPECT_EQ(form.other_clicks.size(), 1u);

  // Bound from code with a member pointer, the event still knows its published name.
  TNotifyEvent e(&form, &TTestForm::ButtonClick);
  ASSERT_NE(e.Method().method, nullptr);
  EXPECT_EQ(e.Method().method->name, "ButtonClick");
  // A lambda can handle the event but matches no published method, so there is no name under which
  // a form file could store it.
  TNotifyEvent lambda = [](TObject*) {};
  EXPECT_EQ(lambda.Method().method, nullptr);
}

TEST(ClassInfoTest, ClassRegistry) {
  RegisterTestClasses();
  RegisterTestClasses();  // harmless twice
  EXPECT_EQ(GetClass("ttestwidget"), &TTestWidget::StaticClass());
  EXPECT_EQ(GetClass("TUnknown"), nullptr);
  EXPECT_THROW(FindClass("TUnknown"), EClassNotFound);
  // Another class under a taken name is refused.
  const ClassInfo& impostor = ClassBuilder<TTestWideWidget>("TTestWidget").Build();
  EXPECT_THROW(RegisterClass(impostor), EFilerError);
  // The refused registration must not have displaced the first holder of the name.
  EXPECT_EQ(GetClass("TTestWidget"), &TTestWidget::StaticClass());
}

}  // namespace
}  // namespace platform::forms::test
