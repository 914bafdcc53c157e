// The picker buttons against the window layer's scripted dialog answers, and the value
// converter picker through the modal loop's step hook.
#include "desktop/instruments/editor_pickers.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "desktop/instruments/registration.h"
#include "platform/forms/scripted_input.h"
#include "platform/forms/standard_controls.h"
#include "platform/window/common_dialogs.h"
#include "platform/window/input.h"

namespace brindle {
namespace {

namespace pw = platform::window;

// Stands in for the owning editor form and counts how often a picker reports a confirmed choice to
// it.
class CountingForm : public TgCustomEditorForm {
 public:
  using TgCustomEditorForm::TgCustomEditorForm;
  void ValueChanged() override { ++value_changes; }
  int value_changes = 0;
};

class PickersTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    pf::RegisterStandardControlClasses();
    RegisterInstrumentClasses();
  }
  void SetUp() override {
    // Input state is shared between tests, so it is cleared before the form is shown and its first
    // messages are processed.
    pw::ClearInputState();
    form.SetBounds(0, 0, 300, 200);
    form.Show();
    Pump();
  }
  void TearDown() override {
    // Both hooks outlive a test and may hold references to the fixture or to a test's locals, so
    // they are removed here.
    pw::SetCommonDialogResponder(nullptr);
    pf::SetModalStepHook(nullptr);
  }
  void Pump() { pf::Application().ProcessMessages(); }
  // Answers the next dialogs with lines, counting the requests.
  void Answer(std::vector<std::string> lines) {
    pw::SetCommonDialogResponder(pw::ScriptedCommonDialogResponder(
        std::move(lines), [this](const pw::CommonDialogRequest& r) { asked.push_back(r); }));
  }
  template <class P>
  P* Make() {
    // The form is the owner, which is why the tests do not delete their pickers. All pickers of a
    // test share one changes counter, so its counts add up across them.
    auto* p = new P(&form);
    p->SetParent(&form);
    p->OnChange = [this](pf::TObject*) { ++changes; };
    return p;
  }

  // Declared before input, which is built with its address.
  CountingForm form{nullptr};
  pf::ScriptedInput input{&form};
  std::vector<pw::CommonDialogRequest> asked;
  int changes = 0;
};

TEST_F(PickersTest, ColourPickerSwatchAndButton) {
  auto* picker = Make<TgComponentEditorColorPicker>();
  picker->SetBounds(10, 10, 47, 21);
  EXPECT_EQ(picker->Color(), pf::clRed);
  // 47 wide less the button's 21 leaves 26.
  EXPECT_EQ(picker->Button()->Left(), 26);
  EXPECT_EQ(picker->Button()->Caption(), "...");
  EXPECT_TRUE(picker->Button()->Font()->Style().Contains(pf::fsBold));
  picker->SetBounds(10, 10, 80, 30);
  EXPECT_EQ(picker->Button()->Left(), 59);
  EXPECT_EQ(picker->Button()->Height(), 30);
  EXPECT_EQ(picker->SwatchRect(), (pf::TRect{0, 0, 58, 30}));

  Answer({"color 0x00FF00", "cancel"});
  // The picker starts at x 10 and its button covers 59 to 80 within it, so x 75 falls at 65,
  // inside the button.
  input.Click(10 + 65, 20);  // the button
  EXPECT_EQ(picker->Color(), 0x00FF00);
  EXPECT_EQ(form.value_changes, 1);
  EXPECT_EQ(changes, 1);
  // The request carries the colour the dialog started from: red, which sits in the low byte of a
  // TColor.
  EXPECT_EQ(asked.back().color, 0x0000FFu);
  picker->Button()->Click();  // cancelled: nothing changes, nothing fires
  EXPECT_EQ(picker->Color(), 0x00FF00);
  EXPECT_EQ(changes, 1);

  // Disabled: a button-face swatch whatever the colour, and a button that does nothing.
  picker->Disable();
  // Disable only invalidates; the pending paint has to run before the framebuffer is read.
  Pump();
  const platform::gdi::BitmapRef& fb = form.Framebuffer();
  // Addresses form pixel (30, 25), which is (20, 15) within the picker and so well inside the
  // swatch, at four bytes a pixel.
  const uint8_t* p = fb->bits() + static_cast<size_t>(10 + 15) * fb->stride() + 4 * (10 + 20);
  // The bytes lie in memory as blue, green, red; they are put together with red lowest, to match
  // what ColorToRGB returns.
  EXPECT_EQ(static_cast<uint32_t>(p[2] | (p[1] << 8) | (p[0] << 16)),
            pf::ColorToRGB(pf::clBtnFace));
  // An unchanged request count proves that no dialog opened, which the colour alone would not
  // show.
  const size_t before = asked.size();
  input.Click(10 + 65, 20);
  EXPECT_EQ(asked.size(), before);
  EXPECT_FALSE(picker->Button()->Enabled());
}

TEST_F(PickersTest, ButtonPickersArePlainPushButtonsWantingTab) {
  auto* font = Make<TgComponentEditorFontPicker>();
  auto* open = Make<TgComponentEditorOpenPicker>();
  auto* save = Make<TgComponentEditorSavePicker>();
  auto* value = Make<TgComponentEditorValueConverterPicker>();
  auto* colour = Make<TgComponentEditorColorPicker>();
  struct Case {
    pf::TButton* button;
    const char* caption;
    int32_t width;
  };
  for (const Case& c : {Case{font, "Font", 75}, Case{open, "Open", 75},
                        Case{save, "Save", 75}, Case{value, "...", 21}}) {
    SCOPED_TRACE(c.caption);
    EXPECT_EQ(c.button->Caption(), c.caption);
    // The three captioned pickers keep the 75 wide default, while the converter picker sets itself
    // to the 21 pixel square.
    EXPECT_EQ(c.button->Width(), c.width);
    c.button->HandleNeeded();
    EXPECT_EQ(c.button->Params().WinClassName, "BUTTON");
    EXPECT_EQ(c.button->Params().Style & pf::BS_DEFPUSHBUTTON, 0u);
    // 6 is want-Tab (2) plus want-all-keys (4).
    EXPECT_EQ(c.button->Perform(pf::WM_GETDLGCODE, 0, 0), 6);
  }
  // Checked apart from the table because the colour picker is a custom control holding a button,
  // not a button itself.
  EXPECT_EQ(colour->Perform(pf::WM_GETDLGCODE, 0, 0), 6);
}

TEST_F(PickersTest, FontPickerRunsOnClickAfterOnClick) {
  auto* picker = Make<TgComponentEditorFontPicker>();
  picker->SetBounds(10, 10, 75, 25);
  std::vector<std::string> order;
  picker->OnClick = [&](pf::TObject*) { order.push_back("click"); };
  // Written out instead of using Answer, so that the dialog records itself in the same list as
  // OnClick and the order can be compared.
  pw::SetCommonDialogResponder([&](const pw::CommonDialogRequest& r) {
    order.push_back("dialog");
    asked.push_back(r);
    return *pw::ParseCommonDialogAnswer(r.kind, "font Arial -20 700 italic");
  });
  input.Click(20, 20);
  EXPECT_EQ(order, (std::vector<std::string>{"click", "dialog"}));
  EXPECT_EQ(picker->SelectedFont()->Name(), "Arial");
  EXPECT_EQ(picker->SelectedFont()->Height(), -20);
  EXPECT_EQ(changes, 1);
  EXPECT_EQ(form.value_changes, 1);

  Answer({"cancel"});
  // Calls Execute directly, as a program would, so the result of a cancel can be seen as well as
  // its lack of effect.
  EXPECT_FALSE(picker->Execute());
  EXPECT_EQ(picker->SelectedFont()->Height(), -20);
  EXPECT_EQ(changes, 1);
}

TEST_F(PickersTest, FilePickersProposeUntitledInAFolderAndCopyTheChoiceBack) {
  auto* open = Make<TgComponentEditorOpenPicker>();
  open->SetAllowMultiSelect(true);
  // The trailing slash makes this a folder, so the request below must start from "/tmp/Untitled".
  open->SetFileName("/tmp/");
  open->SetFilter("Text|*.txt");
  Answer({"file /tmp/a.txt /tmp/b.txt", "cancel"});
  ASSERT_TRUE(open->Execute());
  EXPECT_EQ(asked[0].initial, "/tmp/Untitled");
  EXPECT_TRUE(asked[0].multi_select);
  EXPECT_EQ(open->FileName(), "/tmp/a.txt");
  ASSERT_EQ(open->Files()->Count(), 2);
  EXPECT_EQ(open->Files()->Strings(1), "/tmp/b.txt");
  EXPECT_EQ(changes, 1);
  EXPECT_FALSE(open->Execute());
  EXPECT_EQ(open->Files()->Count(), 2);  // the last confirmed choice stays
  EXPECT_EQ(changes, 1);

  auto* save = Make<TgComponentEditorSavePicker>();
  save->SetFileName("/tmp/");
  save->SetFilter("Bitmap|*.bmp");
  // Emptied so that asked[0] is the save picker's first request and not one left by the open
  // picker.
  asked.clear();
  Answer({"file /tmp/plot", "cancel"});
  ASSERT_TRUE(save->Execute());
  EXPECT_EQ(asked[0].initial, "/tmp/Untitled");
  // The answer had no extension; the name comes back with the one from the filter.
  EXPECT_EQ(save->FileName(), "/tmp/plot.bmp");
  // One change from the open picker and one from this save; the two cancels add none.
  EXPECT_EQ(changes, 2);
  EXPECT_EQ(form.value_changes, 2);
  EXPECT_FALSE(save->Execute());
  EXPECT_EQ(save->FileName(), "/tmp/plot.bmp");
  EXPECT_EQ(changes, 2);
}

TEST_F(PickersTest, ValueConverterPickerGivesTheValueToItsEdit) {
  auto* edit = new TgComponentEditorEdit(&form);
  edit->SetParent(&form);
  edit->SetBounds(10, 50, 100, 21);
  int updates = 0;
  edit->OnUpdate = [&](pf::TObject*) { ++updates; };
  // Runs with OnUpdate already attached, so the count of 1 checked later also shows that setting
  // the number from code does not fire it.
  edit->SetAsFloat(10.5);
  auto* picker = Make<TgComponentEditorValueConverterPicker>();
  picker->SetAssociate(edit);
  // The edit's left 10 plus its width 100.
  EXPECT_EQ(picker->Left(), 110);
  EXPECT_EQ(picker->Top(), 50);
  picker->SetDefaultPage(gvcptPrice32nd);
  pf::TCustomForm* translated = nullptr;
  picker->TranslationMethod = [&](pf::TCustomForm* f) { translated = f; };

  double shown = -1;
  int shown_page = -1;
  // The hook runs inside ShowModal, the one stretch in which ValueConverterEditForm() returns a
  // form. It plays the user: reads what is shown, enters 14.5 and confirms.
  pf::SetModalStepHook([&](pf::TCustomForm& f) {
    TgValueConverterEditForm* converter = ValueConverterEditForm();
    EXPECT_EQ(converter, &f);
    shown = converter->GetValue();
    shown_page = converter->PageControl()->ActivePageIndex();
    converter->SetValue(14.5);
    f.SetModalResult(pf::mrOk);
    return true;
  });
  picker->Click();
  EXPECT_EQ(shown, 10.5);
  // The 32nds price page is the third sheet, so its index is 2.
  EXPECT_EQ(shown_page, 2);
  EXPECT_NE(translated, nullptr);
  // The pointer is reset once Click has returned.
  EXPECT_EQ(ValueConverterEditForm(), nullptr);
  EXPECT_EQ(picker->DateTime(), 14.5);
  EXPECT_EQ(edit->Text(), "14.5");
  EXPECT_EQ(updates, 1);  // as the user would enter it
  EXPECT_EQ(changes, 1);

  // Cancelled: nothing changes, nothing fires.
  pf::SetModalStepHook([](pf::TCustomForm& f) {
    // Changes the form's value before cancelling, so the checks show that the edit's text survives
    // an entry that was not confirmed.
    ValueConverterEditForm()->SetValue(99);
    f.SetModalResult(pf::mrCancel);
    return true;
  });
  picker->Click();
  EXPECT_EQ(edit->Text(), "14.5");
  EXPECT_EQ(changes, 1);

  // Without an associate it starts from DateTime and keeps the result there only.
  delete edit;
  EXPECT_EQ(picker->Associate(), nullptr);
  picker->SetDateTime(2.25);
  pf::SetModalStepHook([&](pf::TCustomForm& f) {
    shown = ValueConverterEditForm()->GetValue();
    ValueConverterEditForm()->SetValue(3);
    f.SetModalResult(pf::mrOk);
    return true;
  });
  picker->Click();
  EXPECT_EQ(shown, 2.25);
  EXPECT_EQ(picker->DateTime(), 3);
  EXPECT_EQ(changes, 2);

  // Any number opens the converter, such as an axis minimum in milliseconds.
  picker->SetDateTime(1.7e12);
  // Confirms without touching the value, so the number has to pass through the form and come back
  // exactly.
  pf::SetModalStepHook([&](pf::TCustomForm& f) {
    shown = ValueConverterEditForm()->GetValue();
    f.SetModalResult(pf::mrOk);
    return true;
  });
  picker->Click();
  EXPECT_EQ(shown, 1.7e12);
  EXPECT_EQ(picker->DateTime(), 1.7e12);
}

}  // namespace
}  // namespace brindle
