#include "desktop/controls/mask_edit.h"

#include <gtest/gtest.h>

#include <string>

#include "desktop/controls/application.h"
#include "desktop/controls/testing/locale_fixture.h"
#include "platform/base/clock.h"
#include "platform/forms/controls.h"
#include "platform/forms/text_utils.h"
#include "platform/window/messages.h"

namespace brindle {
namespace {

namespace pf = platform::forms;
namespace win = platform::window;

class TestMaskEdit : public TQmxCustomMaskEdit {
 public:
  using TQmxCustomMaskEdit::SetMaskMode;
  using TQmxCustomMaskEdit::TQmxCustomMaskEdit;
  using TQmxCustomMaskEdit::WndProc;
};

// A shown form with one mask edit; errors counts OnValidationError.
class MaskEditBase {
 protected:
  MaskEditBase() {
    QmxApplication().SetEditMode(emInsert);
    form.SetBounds(0, 0, 300, 100);
    form.Show();
  }
  // The edit takes the runtime settings and the thread locale in force now.
  void Make() {
    edit = std::make_unique<TestMaskEdit>(&form);
    edit->SetParent(&form);
    edit->SetBounds(10, 10, 160, 24);
    edit->OnValidationError = [this](TObject*) { ++errors; };
    pf::Application().ProcessMessages();
  }
  // Text, caret, selection start and length.
  void Set(const std::string& text, int32_t caret, int32_t sel_length = 0) {
    edit->SetText(text);
    edit->SetCaretPos(caret);
    edit->SetSelStart(caret);
    edit->SetSelLength(sel_length);
  }
  void Type(const std::string& chars) {
    for (char32_t c : pf::Utf8ToChars(chars)) edit->TypeChar(c);
  }
  void Key(uint16_t key) { edit->KeyDown(key, {}); }
  void Paste(const std::string& text) {
    pf::Clipboard().SetAsText(text);
    edit->PasteFromClipboard();
  }
  void Leave() { edit->Perform(win::kWmKillFocus, 0, 0); }

  platform::base::ManualClock clock{0};
  pf::TForm form{nullptr};
  std::unique_ptr<TestMaskEdit> edit;
  int errors = 0;
};

class MaskEditTest : public MaskEditBase, public ::testing::Test {
 protected:
  MaskEditTest() {
    // The runtime's C settings: '.' for decimals, ',' for thousands.
    pf::TFormatSettings fs;
    saved_ = pf::DefaultFormatSettings();
    pf::DefaultFormatSettings() = fs;
    Make();
  }
  ~MaskEditTest() override {
    edit.reset();
    pf::DefaultFormatSettings() = saved_;
  }
  pf::TFormatSettings saved_;
};

TEST_F(MaskEditTest, TypingFilterByMode) {
  struct Case {
    const char* name;
    uint8_t mode, base;
    const char* text;
    int32_t caret, sel;
    const char* typed;
    const char* result;
    int32_t caret_after;
  };
  const Case kCases[] = {
      {"digit before the minus", kMaskInteger, 10, "-12", 1, 0, "5", "-12", 1},
      {"second minus", kMaskInteger, 10, "-12", 1, 0, "-", "-12", 1},
      {"minus over a leading selection", kMaskInteger, 10, "-12", 1, 1, "-", "-12", 2},
      {"minus at the start", kMaskInteger, 10, "12", 1, 0, "-", "-12", 2},
      {"minus inside", kMaskInteger, 10, "12", 2, 0, "-", "12", 2},
      {"letter in radix 10", kMaskInteger, 10, "1", 2, 0, "a", "1", 2},
      {"letter in radix 16", kMaskInteger, 16, "1", 2, 0, "a", "1a", 3},
      {"unsigned minus", kMaskUnsigned, 10, "1", 1, 0, "-", "1", 1},
      {"second separator moves", kMaskFloat, 10, "1.5", 2, 0, ".", "1.5", 3},
      {"separator after a minus", kMaskFloat, 10, "-15", 2, 0, ".", "-.15", 3},
      {"separator before a minus", kMaskFloat, 10, "-15", 1, 0, ".", "-15", 1},
      {"digit over a leading selection", kMaskFloat, 10, "-15", 1, 1, "7", "715", 2},
      {"free text", kMaskFree, 10, "ab", 3, 0, "-x.", "ab-x.", 6},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    edit->SetMaskMode(c.mode);
    edit->NumberBase = c.base;
    Set(c.text, c.caret, c.sel);
    Type(c.typed);
    EXPECT_EQ(edit->GetText(), c.result);
    EXPECT_EQ(edit->CaretPos(), c.caret_after);
  }
}

TEST_F(MaskEditTest, FixedAndNumberModesReformatWithTheSuffix) {
  edit->SetDecimals(2);
  edit->SetMaskMode(kMaskFixed);
  EXPECT_EQ(edit->GetText(), "0.00");
  edit->SelectAll();
  Type("5");
  EXPECT_EQ(edit->GetText(), "5.00");
  EXPECT_EQ(edit->CaretPos(), 2);
  edit->SelectAll();
  Key(46);
  EXPECT_EQ(edit->GetText(), "0.00");

  edit->SetSuffix(" kg");
  EXPECT_EQ(edit->GetText(), "0.00 kg");
  Set("1234.5 kg", 7);
  Type("6");
  EXPECT_EQ(edit->GetText(), "1234.56 kg");
  // Setting the text re-formats it too.
  edit->SetMaskMode(kMaskNumber);
  Set("1234 kg", 6);
  EXPECT_EQ(edit->GetText(), "1,234.00 kg");
  Type("5");
  EXPECT_EQ(edit->GetText(), "12,345.00 kg");
  EXPECT_EQ(edit->CaretPos(), 7);  // behind the 5, past the new separator
  edit->SetDecimals(1);
  EXPECT_EQ(edit->GetText(), "12,345.0 kg");
  // A minus typed before a zero value stays.
  edit->SetValueAsFloat(0);
  Set(edit->GetText(), 1);
  Type("-");
  EXPECT_EQ(edit->GetText(), "-0.0 kg");
}

TEST_F(MaskEditTest, SuffixIsKeptOutOfEditing) {
  edit->SetMaskMode(kMaskFloat);
  edit->SetSuffix(" cm");
  Set("12 cm", 5);
  Type("3");
  EXPECT_EQ(edit->GetText(), "12 cm");
  Key(8);
  EXPECT_EQ(edit->GetText(), "12 cm");
  Set("12 cm", 3);
  Key(46);
  EXPECT_EQ(edit->GetText(), "12 cm");
  Key(8);
  EXPECT_EQ(edit->GetText(), "1 cm");
  Set("12 cm", 1, 5);
  Key(8);
  EXPECT_EQ(edit->GetText(), " cm");
}

TEST_F(MaskEditTest, PasteFilterOfTheFloatMode) {
  edit->SetMaskMode(kMaskFloat);
  struct Case {
    const char* text;
    int32_t caret;
    const char* pasted;
    const char* result;
  };
  const Case kCases[] = {
      {"3", 1, "1-2", "3"}, {"3", 1, "-5", "-53"}, {"1.5", 4, ".2", "1.5"}, {"-3", 3, "-1", "-3"},
      {"3", 2, "-1", "3"},  {"3", 2, "x", "3"},    {"3", 2, ".25", "3.25"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(std::string(c.text) + " + " + c.pasted);
    Set(c.text, c.caret);
    Paste(c.pasted);
    EXPECT_EQ(edit->GetText(), c.result);
  }
}

TEST_F(MaskEditTest, ValuesOfTheWrongModeThrowAndBadTextsReport) {
  edit->SetMaskMode(kMaskInteger);
  EXPECT_THROW(edit->AsFloat(), EQmxWrongDataType);
  EXPECT_THROW(edit->AsDate(), EQmxWrongDataType);
  edit->SetText("12x");
  EXPECT_EQ(edit->AsInteger(), 0);
  EXPECT_EQ(errors, 1);
  edit->SetText("");
  EXPECT_EQ(edit->AsInteger(), 0);
  EXPECT_EQ(errors, 1);
  edit->NumberBase = 16;
  edit->SetValueAsFloat(-255.9);
  EXPECT_EQ(edit->GetText(), "-FF");
  EXPECT_EQ(edit->AsInteger(), -255);
  edit->SetValueAsFloat(1e300);  // beyond 64 bits: reported, text kept
  EXPECT_EQ(errors, 2);
  EXPECT_EQ(edit->GetText(), "-FF");

  edit->SetMaskMode(kMaskFloat);
  EXPECT_THROW(edit->AsInteger(), EQmxWrongDataType);
  edit->NumberBase = 2;
  edit->SetValueAsFloat(0.5);
  EXPECT_EQ(edit->GetText(), "0.1");
  EXPECT_EQ(edit->AsFloat(), 0.5);
}

TEST_F(MaskEditTest, LeavingWithOnlyAMinusEmptiesTheNumber) {
  edit->SetMaskMode(kMaskInteger);
  edit->SetSuffix(" m");
  edit->SetText("- m");
  Leave();
  EXPECT_EQ(edit->GetText(), " m");
  edit->SetText("-5 m");
  Leave();
  EXPECT_EQ(edit->GetText(), "-5 m");
}

TEST_F(MaskEditTest, PatternModeFollowsTheMask) {
  edit->EditMask = "99!A";
  ASSERT_EQ(edit->MaskMode(), kMaskPattern);  // a new mask edit's mode
  edit->SetText(pf::CharsToUtf8(edit->BlankPatternText()));
  EXPECT_EQ(edit->GetText(), "___");
  Set("___", 1);
  Type("0");  // 9 takes 1 to 9 only
  EXPECT_EQ(edit->GetText(), "___");
  Type("12");
  EXPECT_EQ(edit->GetText(), "12_");
  Type("b");
  EXPECT_EQ(edit->GetText(), "12_");
  Type("B");
  EXPECT_EQ(edit->GetText(), "12B");
  Key(8);
  EXPECT_EQ(edit->GetText(), "12_");
  EXPECT_EQ(edit->CaretPos(), 3);
  // The required third position is blank: leaving selects it.
  Set("12_", 1);
  Leave();
  EXPECT_EQ(edit->SelStart(), 3);
  EXPECT_EQ(edit->SelLength(), 1);
  // A paste that would overflow the pattern is refused.
  QmxApplication().SetEditMode(emInsert);
  Set("12_", 1);
  Paste("3");
  EXPECT_EQ(edit->GetText(), "12_");
  // A selection the program starts before the first position (read past the pattern's
  // blanks before): the pattern keeps its width.
  Set("12B", 0, 2);
  Key(46);
  EXPECT_EQ(edit->GetText().size(), 3u);
}

class MaskLocaleTest : public MaskEditBase, public EditLocaleTest {
 protected:
  void SetUp() override {
    EditLocaleTest::SetUp();
    Make();
  }
  void TearDown() override {
    edit.reset();
    EditLocaleTest::TearDown();
  }
};

TEST_P(MaskLocaleTest, SeparatorsOfTheLocale) {
  const std::string dec = fs_.decimal_separator;
  edit->SetMaskMode(kMaskFloat);
  Set("1", 2);
  Type(dec);
  EXPECT_EQ(edit->GetText(), "1" + dec);
  if (German()) {
    Set("1", 2);
    Type(".");
    EXPECT_EQ(edit->GetText(), "1");
  }
  Set("1" + dec + "5", 4);
  EXPECT_EQ(edit->AsFloat(), 1.5);

  edit->SetMaskMode(kMaskNumber);
  edit->SelectAll();
  Type("1234" + dec + "5");
  EXPECT_EQ(edit->GetText(), L("1,234.5"));
  EXPECT_EQ(edit->AsFloat(), 1234.5);
  EXPECT_EQ(errors, 0);
}

TEST_P(MaskLocaleTest, CurrencyTypingReformats) {
  edit->SetMaskMode(kMaskCurrency);
  TQmxCurrencySettings* c = edit->CurrencySettings();
  EXPECT_EQ(edit->GetText(), c->FormatCurrency(0));
  edit->SetText(c->FormatCurrency(12345000));
  EXPECT_EQ(edit->AsCurrency(), 1234.5);
  if (German()) {
    EXPECT_EQ(edit->GetText(), "1.234,50 €");
    // A new separator replaces the old one; the removal, the insertion and the re-format
    // reach the hooks.
    int changes = 0;
    Set("1.234,50 €", 3);
    edit->OnTextChangedAt = [&](TObject*, int32_t) { ++changes; };
    Type(",");
    EXPECT_EQ(edit->GetText(), "1,23 €");
    EXPECT_EQ(changes, 3);
    edit->OnTextChangedAt = nullptr;
  }
}

// Date typing, field by field, in the locale's separator and month names.
TEST_P(MaskLocaleTest, DateFieldsAreTypedAndStepped) {
  const std::string sep = fs_.date_separator;
  edit->DateFormat()->SetFormat(dfCustom);
  edit->DateFormat()->SetFormatStr("d/mm/yyyy");
  edit->SetMaskMode(kMaskDate);  // today, 2004-03-05, in the display form
  EXPECT_EQ(edit->GetText(), "5" + sep + "03" + sep + "2004");
  edit->Perform(win::kWmSetFocus, 0, 0);
  EXPECT_EQ(edit->GetText(), "5 " + sep + "03" + sep + "2004");
  Key(37);  // to the day field
  EXPECT_EQ(edit->SelLength(), 1);
  Type("35");  // 35 is no day: the 5 starts again
  EXPECT_EQ(edit->GetText(), "5 " + sep + "03" + sep + "2004");
  Key(37);
  Type("31");
  EXPECT_EQ(edit->GetText(), "31" + sep + "03" + sep + "2004");
  // The separator moves to the month field; Up steps it, wrapping 12 to 1 stays in the year.
  Type(sep);
  EXPECT_EQ(edit->SelStart(), 4);
  Key(40);
  EXPECT_EQ(errors, 1);  // 31 February: reported, text kept
  EXPECT_EQ(edit->GetText(), "31" + sep + "03" + sep + "2004");

  // A day step over the year's end; then the display form when the edit is left.
  edit->SetValueAsFloat(pf::EncodeDate(2004, 12, 31));
  Key(37);
  Key(38);
  EXPECT_EQ(edit->GetText(), "1 " + sep + "01" + sep + "2005");
  edit->Perform(win::kWmKillFocus, 0, 0);
  EXPECT_EQ(edit->GetText(), "1" + sep + "01" + sep + "2005");
  EXPECT_EQ(edit->AsDate(), pf::EncodeDate(2005, 1, 1));

  // Month names: 1 then 2 is December.
  edit->DateFormat()->SetFormatStr("d/mmm/yyyy");
  edit->SetValueAsFloat(pf::EncodeDate(2004, 3, 5));
  Key(37);
  Key(39);
  Type("12");
  EXPECT_EQ(edit->AsDate(), pf::EncodeDate(2004, 12, 5));
  EXPECT_NE(edit->GetText().find(fs_.short_month_names[11]), std::string::npos);
}

TEST_P(MaskLocaleTest, TimeAndBadDatesReportWhenLeft) {
  edit->SetMaskMode(kMaskTime);
  EXPECT_EQ(edit->GetText(), pf::TimeToStr(pf::Time(), fs_));
  edit->SelectAll();
  Type("14x" + fs_.time_separator + "30");
  EXPECT_EQ(edit->GetText(), "14" + fs_.time_separator + "30");
  EXPECT_NEAR(edit->AsTime(), pf::EncodeTime(14, 30, 0, 0), 1e-9);
  edit->SelectAll();
  Type("99");
  edit->Perform(win::kWmKillFocus, 0, 0);
  EXPECT_EQ(errors, 1);

  edit->DateFormat()->SetFormat(dfCustom);
  edit->DateFormat()->SetFormatStr("dd/mm/yyyy");
  edit->SetMaskMode(kMaskDate);  // "99" is no date either
  EXPECT_EQ(errors, 2);
  // 31 April: the re-format, leaving and the value each report it.
  const std::string sep = fs_.date_separator;
  edit->SetText("31" + sep + "04" + sep + "2004");
  EXPECT_EQ(errors, 3);
  edit->Perform(win::kWmKillFocus, 0, 0);
  EXPECT_EQ(errors, 4);
  EXPECT_EQ(edit->AsDate(), 0);
  EXPECT_EQ(errors, 5);
}

INSTANTIATE_TEST_SUITE_P(Locales, MaskLocaleTest, ::testing::ValuesIn(pf::kTestLocales),
                         pf::LocaleTestName);

}  // namespace
}  // namespace brindle
