/*
 * Checks that components survive being written as form text and read back. The fixture registers
 * the test classes, because the reader creates components by class name, and MakeForm builds the
 * form that kGolden spells out. Round trips go from object to text to a new object, compare the
 * fields and then write the text again. Other tests cover load order, reading into a given root,
 * rejected input and streams; two classes near the end stream their values by code, one inside the
 * other.
 */
#include "platform/forms/filer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "platform/forms/class_builder.h"
#include "platform/forms/collection.h"
#include "platform/forms/exceptions.h"
#include "platform/forms/stream.h"
#include "platform/forms/test_classes.h"

namespace platform::forms::test {
namespace {

class FilerTest : public ::testing::Test {
 protected:
  void SetUp() override { RegisterTestClasses(); }

  // A form with one widget that sets every kind of property and one that sets none.
  static std::unique_ptr<TTestForm> MakeForm() {
    auto form = std::make_unique<TTestForm>(nullptr);
    form->SetName("Form1");
    auto* w = new TTestWidget(form.get());
    auto* w2 = new TTestWidget(form.get());
    w->SetName("Widget1");
    w2->SetName("Widget2");
    w->left = 8;
    w->top = -3;
    w->SetLevel(2);
    w->enabled = false;
    w->shape = shTriangle;
    w->options = {opBold, opUnderline};
    w->ratio = 0.1;
    w->scale = 0.1f;
    // The field counts ten-thousandths: 12345 is written as 1.2345.
    w->price = TCurrency{12345};
    w->stamp = 36526.5;
    // The two Chinese characters take three UTF-8 bytes each. The golden text shows them as code
    // points, 0x6C34 as #27700 and 0x91CF as #37327, and doubles the quotes around x.
    w->caption = "PID\xE6\xB0\xB4\xE9\x87\x8F 'x'";  // PID水量 'x'
    w->big = -5000000000;
    w->color = clRed;
    w->Font()->name = "Tahoma";
    w->Font()->style = {opItalic};
    auto* item = static_cast<TTestItem*>(w->Items()->Add());
    item->caption = "a";
    item->value = 1;
    w->Items()->Add();
    w->Lines()->Add("one");
    w->Lines()->Add("two");
    w->SetBuddy(w2);
    EXPECT_TRUE(w->on_click.Bind(form.get(), "ButtonClick"));
    w->limit_2 = 2.5;
    w->data = {0x00, 0xFF, 0x10};
    w->kind = {1, 2, 3};
    return form;
  }
};

// The exact text for MakeForm, final newline included. Widget2 shows what is written even when
// nobody set it: Left, Top, Font.Name, Items and Limit_2 appear, while Level and Caption do not.
// An empty collection is <> and a zero float is 0.0.
constexpr char kGolden[] = R"(object Form1: TTestForm
  object Widget1: TTestWidget
    Left = 8
    Top = -3
    Level = 2
    Enabled = False
    Shape = shTriangle
    Options = [opBold, opUnderline]
    Ratio = 0.1
    Scale = 0.1
    Price = 1.2345
    Stamp = 36526.5
    Caption = 'PID'#27700#37327' ''x'''
    Big = -5000000000
    Color = clRed
    Font.Name = 'Tahoma'
    Font.Style = [opItalic]
    Items = <
      item
        Caption = 'a'
        Value = 1
      end
      item
      end>
    Lines.Strings = (
      'one'
      'two')
    Buddy = Widget2
    OnClick = ButtonClick
    Limit_2 = 2.5
    Data = {
      00FF10}
    Kind = (
      1
      2
      3)
  end
  object Widget2: TTestWidget
    Left = 0
    Top = 0
    Font.Name = 'Sans'
    Items = <>
    Limit_2 = 0.0
  end
end
)";

TEST_F(FilerTest, WritesTheDocumentedTextForm) {
  auto form = MakeForm();
  EXPECT_EQ(ComponentToText(form.get()), kGolden);
}

// With no root given the reader creates the form, and the caller has to delete it. The last
// comparison also covers values not checked singly, such as Shape and Stamp.
TEST_F(FilerTest, ReadsBackEveryKindAndWritesTheSameText) {
  std::unique_ptr<TComponent> root(TextToComponent(kGolden));
  auto* form = dynamic_cast<TTestForm*>(root.get());
  ASSERT_NE(form, nullptr);
  EXPECT_EQ(form->Name(), "Form1");
  auto* w = dynamic_cast<TTestWidget*>(form->FindComponent("Widget1"));
  auto* w2 = dynamic_cast<TTestWidget*>(form->FindComponent("Widget2"));
  ASSERT_TRUE(w != nullptr && w2 != nullptr);
  EXPECT_EQ(w->top, -3);
  EXPECT_EQ(w->Level(), 2);
  EXPECT_FALSE(w->enabled);
  EXPECT_EQ(w->options, (TOptions{opBold, opUnderline}));
  EXPECT_EQ(w->ratio, 0.1);
  EXPECT_EQ(w->scale, 0.1f);
  EXPECT_EQ(w->price.value, 12345);
  EXPECT_EQ(w->caption, "PID\xE6\xB0\xB4\xE9\x87\x8F 'x'");
  EXPECT_EQ(w->big, -5000000000);
  EXPECT_EQ(w->color, clRed);
  EXPECT_EQ(w->Font()->style, TOptions{opItalic});
  ASSERT_EQ(w->Items()->Count(), 2);
  EXPECT_EQ(w->Items()->ItemAs<TTestItem>(0)->value, 1);
  EXPECT_EQ(w->Lines()->Text(), "one\r\ntwo\r\n");
  EXPECT_EQ(w->Buddy(), w2);
  EXPECT_EQ(w->limit_2, 2.5);
  EXPECT_EQ(w->data, (std::vector<uint8_t>{0x00, 0xFF, 0x10}));
  EXPECT_EQ(w->kind, (std::vector<int32_t>{1, 2, 3}));
  ASSERT_TRUE(static_cast<bool>(w->on_click));
  w->on_click(w);  // the root's published method runs
  EXPECT_EQ(form->clicks, std::vector<TObject*>{w});
  EXPECT_EQ(ComponentToText(form), kGolden);
}

TEST_F(FilerTest, ValuesSurviveTheTripExactly) {
  // The string with the NUL is given its length, 8, because construction from the bare literal
  // would stop after three characters. The last string, 150 x and a euro sign, does not fit on two
  // lines of 64 and ends in a multi-byte character.
  const std::string kStrings[] = {
      "",
      "'",
      std::string("nul\0byte", 8),
      "tab\tand\r\nbreak",
      "\xFF\xFE not UTF-8 \xC3",  // kept byte for byte
      std::string(150, 'x') + "\xE2\x82\xAC",
  };
  // These include the edges of the type: 5e-324 is the smallest positive double and
  // 1.7976931348623157e308 the largest finite one. 100.0 must keep its point in the text to read
  // as a float.
  const double kDoubles[] = {0.1,
                             1.0 / 3,
                             -0.0,
                             5e-324,
                             1.7976931348623157e308,
                             1e21,
                             100.0,
                             std::numeric_limits<double>::infinity()};
  for (const std::string& s : kStrings) {
    for (double d : kDoubles) {
      TTestForm form(nullptr);
      auto* w = new TTestWidget(&form);
      w->SetName("W");
      w->caption = s;
      w->ratio = d;
      w->scale = static_cast<float>(d);
      // INT64_MIN has no positive counterpart in int64_t, so negating the amount before printing
      // its digits would overflow. As a currency it is -922337203685477.5808.
      w->price = TCurrency{INT64_MIN};
      const std::string text = ComponentToText(&form);
      std::unique_ptr<TComponent> back(TextToComponent(text));
      auto* b = dynamic_cast<TTestWidget*>(back->FindComponent("W"));
      ASSERT_NE(b, nullptr);
      EXPECT_EQ(b->caption, s);
      // -0.0 compares equal to 0.0, so only the sign bit tells whether the minus survived.
      EXPECT_EQ(std::signbit(b->ratio), std::signbit(d));
      EXPECT_EQ(b->ratio, d);
      EXPECT_EQ(b->scale, static_cast<float>(d));
      EXPECT_EQ(b->price.value, INT64_MIN);
      EXPECT_EQ(ComponentToText(back.get()), text);
    }
  }
  // A NaN reads back as a NaN.
  TTestForm form(nullptr);
  auto* w = new TTestWidget(&form);
  // NaN is unequal to itself, so it cannot go through the EXPECT_EQ checks of the loop above.
  w->ratio = std::nan("");
  std::unique_ptr<TComponent> back(TextToComponent(ComponentToText(&form)));
  EXPECT_TRUE(std::isnan(dynamic_cast<TTestWidget*>(back->Components(0))->ratio));
}

// 70 characters split into 64 and 6. The second piece is indented by six blanks, two more than the
// property, which stands at four inside the widget.
TEST_F(FilerTest, LongStringsContinueOnTheNextLine) {
  TTestForm form(nullptr);
  auto* w = new TTestWidget(&form);
  w->caption = std::string(70, 'a');
  const std::string text = ComponentToText(&form);
  EXPECT_NE(text.find("Caption = '" + std::string(64, 'a') + "' +\n      '" + std::string(6, 'a') +
                      "'\n"),
            std::string::npos)
      << text;
}

TEST_F(FilerTest, ReadingLoadsThenCallsLoadedOnceForEachComponent) {
  std::vector<std::string> log;
  TTestWidget::loaded_log = &log;
  // Widget1 refers to Widget2 before Widget2 exists.
  const char kText[] = R"(object Form1: TTestForm
  object Widget1: TTestWidget
    Level = 5
    Buddy = Widget2
  end
  object Widget2: TTestWidget
    Level = 6
  end
end)";
  std::unique_ptr<TComponent> root(TextToComponent(kText));
  // The log is a local and the pointer to it is static, so it is cleared as soon as the load is
  // over, before a later widget could write to a log that is gone.
  TTestWidget::loaded_log = nullptr;
  auto* w1 = dynamic_cast<TTestWidget*>(root->FindComponent("Widget1"));
  auto* w2 = dynamic_cast<TTestWidget*>(root->FindComponent("Widget2"));
  EXPECT_TRUE(w1->saw_loading_in_setter);
  EXPECT_EQ(w1->Buddy(), w2);
  EXPECT_EQ(log, (std::vector<std::string>{"Widget1", "Widget2"}));
  EXPECT_EQ(w1->loaded_calls, 1);
  EXPECT_FALSE(w1->IsLoading());
  EXPECT_FALSE(root->IsLoading());
}

// The given form takes its name from the text and receives the widget. It lives on the stack, so
// the returned pointer must not be deleted. A root of another class than the text names is
// refused.
TEST_F(FilerTest, ReadsIntoAnExistingRoot) {
  TTestForm form(nullptr);
  TextToComponent("object Main: TTestForm\n object Widget1: TTestWidget\n  Left = 4\n end\nend\n",
                  &form);
  EXPECT_EQ(form.Name(), "Main");
  ASSERT_EQ(form.ComponentCount(), 1);
  EXPECT_EQ(dynamic_cast<TTestWidget*>(form.Components(0))->left, 4);
  TTestWideWidget wrong(nullptr);
  EXPECT_THROW(TextToComponent("object X: TTestForm\nend", &wrong), EReadError);
}

// Besides throwing, each case must bring the count of live widgets back to where it started: a
// root the reader made is deleted, along with the widgets already read into it.
TEST_F(FilerTest, MalformedFormsAreRejectedWithoutLeaks) {
  const int live = TTestWidget::live;
  // A hundred nameless widgets, one inside the other, each with its end: the text is well formed
  // and its depth alone makes it fail.
  const std::string deep = [] {
    std::string s = "object F: TTestForm\n";
    for (int i = 0; i < 100; ++i) s += "object TTestWidget\n";
    for (int i = 0; i < 100; ++i) s += "end\n";
    return s + "end\n";
  }();
  struct Case {
    const char* name;
    std::string text;
  };
  // The numbers sit just where a rule breaks: #55296 is 0xD800, a surrogate and no character of
  // its own; #9999999 lies above the last code point, 1114111; 256 is one more than a byte holds;
  // ABC leaves half a byte over. The names W and w clash because case does not distinguish
  // component names.
  const Case kCases[] = {
      {"empty", ""},
      {"no end", "object F: TTestForm\n"},
      {"unknown class", "object F: TNoSuchForm\nend"},
      {"unknown child class", "object F: TTestForm\nobject X: TNope\nend\nend"},
      {"not a component", "object F: TTestFont\nend"},
      {"unknown property", "object F: TTestForm\nobject W: TTestWidget\nWidth = 1\nend\nend"},
      {"bad enum", "object F: TTestForm\nobject W: TTestWidget\nShape = shOval\nend\nend"},
      {"bad set member", "object F: TTestForm\nobject W: TTestWidget\nOptions = [opX]\nend\nend"},
      {"unclosed set", "object F: TTestForm\nobject W: TTestWidget\nOptions = [opBold\nend\nend"},
      {"byte out of range", "object F: TTestForm\nobject W: TTestWidget\nLevel = 256\nend\nend"},
      {"int overflow",
       "object F: TTestForm\nobject W: TTestWidget\nBig = 99999999999999999999\nend\nend"},
      {"string for int", "object F: TTestForm\nobject W: TTestWidget\nLeft = 'x'\nend\nend"},
      {"unterminated string", "object F: TTestForm\nobject W: TTestWidget\nCaption = 'x\nend\nend"},
      {"bad code point", "object F: TTestForm\nobject W: TTestWidget\nCaption = #55296\nend\nend"},
      {"huge code point",
       "object F: TTestForm\nobject W: TTestWidget\nCaption = #9999999\nend\nend"},
      {"odd binary", "object F: TTestForm\nobject W: TTestWidget\nData = {ABC}\nend\nend"},
      {"unclosed list", "object F: TTestForm\nobject W: TTestWidget\nKind = (1 2\nend\nend"},
      {"unknown method", "object F: TTestForm\nobject W: TTestWidget\nOnClick = Nothing\nend\nend"},
      {"wrong method",
       "object F: TTestForm\nobject W: TTestWidget\nOnClick = NotAHandler\nend\nend"},
      {"unresolved", "object F: TTestForm\nobject W: TTestWidget\nBuddy = Ghost\nend\nend"},
      {"reference to a form", "object F: TTestForm\nobject W: TTestWidget\nBuddy = F\nend\nend"},
      {"duplicate names",
       "object F: TTestForm\nobject W: TTestWidget\nend\nobject w: TTestWidget\nend\nend"},
      {"text after end", "object F: TTestForm\nend\nend"},
      {"minus word", "object F: TTestForm\nobject W: TTestWidget\nLeft = -x\nend\nend"},
      {"bad character", "object F: TTestForm\n@\nend"},
      {"nil sub-object path",
       "object F: TTestForm\nobject W: TTestWidget\nCaption.X = 1\nend\nend"},
      {"read-only", "object F: TTestForm\nobject W: TTestWidget\nItems = nil\nend\nend"},
      {"item outside", "object F: TTestForm\nobject W: TTestWidget\nItems = <x>\nend\nend"},
      {"nesting too deep", deep},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_THROW(TextToComponent(c.text), Exception);
    EXPECT_EQ(TTestWidget::live, live);
  }
  EXPECT_THROW(TextToComponent("object F: TNoSuchForm\nend"), EClassNotFound);
  try {
    TextToComponent("object F: TTestForm\nobject W: TTestWidget\n\nShape = shOval\nend\nend");
    FAIL();
  } catch (const EReadError& e) {
    EXPECT_EQ(e.Message(), "Line 4: invalid value for property Shape");
  }
}

TEST_F(FilerTest, StreamsCarryTheText) {
  auto form = MakeForm();
  TMemoryStream stream;
  WriteComponentToStream(stream, form.get());
  // Writing leaves the position at the end, and the reader takes only what lies from the position
  // onwards.
  stream.SetPosition(0);
  std::unique_ptr<TComponent> back(ReadComponentFromStream(stream));
  EXPECT_EQ(ComponentToText(back.get()), kGolden);
}

// An item that streams one value by code, inside a collection that its owner streams by
// code too: the reader meets a defined property while reading another.
class TCodedItem : public TCollectionItem {
 public:
  KVX_FORMS_CLASS(TCodedItem, TCollectionItem)
  explicit TCodedItem(TCollection* collection) : TCollectionItem(collection) {}
  // Runs for reading and for writing alike. The last argument matters to the writer only: an Extra
  // of 0 is not written, and a reader that never meets the name leaves the field at its initial 0.
  void DefineProperties(TFiler& filer) override {
    TCollectionItem::DefineProperties(filer);
    filer.DefineProperty(
        "Extra", [this](TReader& r) { extra = r.ReadInteger(); },
        [this](TWriter& w) { w.WriteInteger(extra); }, extra != 0);
  }
  int32_t extra = 0;
};

const ClassInfo& TCodedItem::StaticClass() {
  static const ClassInfo& info = ClassBuilder<TCodedItem>("TCodedItem").Build();
  return info;
}

class TCodedHolder : public TComponent {
 public:
  KVX_FORMS_CLASS(TCodedHolder, TComponent)
  explicit TCodedHolder(TComponent* owner) : TComponent(owner), items(TCodedItem::StaticClass()) {}
  // After is read when the whole collection, with the defined properties of its items, has been
  // passed. It arrives only if the reader comes back from the items to the holder's own
  // properties.
  void DefineProperties(TFiler& filer) override {
    TComponent::DefineProperties(filer);
    filer.DefineProperty(
        "Coded", [this](TReader& r) { r.ReadCollection(&items); },
        [this](TWriter& w) { w.WriteCollection(&items); }, items.Count() > 0);
    filer.DefineProperty(
        "After", [this](TReader& r) { after = r.ReadInteger(); },
        [this](TWriter& w) { w.WriteInteger(after); }, after != 0);
  }
  TCollection items;
  int32_t after = 0;
};

const ClassInfo& TCodedHolder::StaticClass() {
  static const ClassInfo& info = ClassBuilder<TCodedHolder>("TCodedHolder").Build();
  return info;
}

// The middle item has no Extra in the text, so it must come back as 0 and not pick up the 7 before
// it or the 9 after it.
TEST_F(FilerTest, DefinedPropertiesNestInsideADefinedCollection) {
  TCodedHolder holder(nullptr);
  static_cast<TCodedItem*>(holder.items.Add())->extra = 7;
  holder.items.Add();
  static_cast<TCodedItem*>(holder.items.Add())->extra = 9;
  holder.after = 3;
  const std::string text = ComponentToText(&holder);
  TCodedHolder copy(nullptr);
  // With a root given the reader need not create TCodedHolder by its name, which would require the
  // class to be registered.
  TextToComponent(text, &copy);
  ASSERT_EQ(copy.items.Count(), 3);
  EXPECT_EQ(static_cast<TCodedItem*>(copy.items.Items(0))->extra, 7);
  EXPECT_EQ(static_cast<TCodedItem*>(copy.items.Items(1))->extra, 0);
  EXPECT_EQ(static_cast<TCodedItem*>(copy.items.Items(2))->extra, 9);
  EXPECT_EQ(copy.after, 3);
  EXPECT_EQ(ComponentToText(&copy), text);
}

}  // namespace
}  // namespace platform::forms::test
