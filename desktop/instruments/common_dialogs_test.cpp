// The dialog components against the window layer's scripted answers.
#include "desktop/instruments/common_dialogs.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/forms/controls.h"
#include "platform/forms/exceptions.h"
#include "platform/forms/standard_controls.h"
#include "platform/window/common_dialogs.h"

namespace brindle {
namespace {

namespace pw = platform::window;

// Answers the dialogs of one test with lines, recording what they asked.
class Answers {
 public:
  // The recording callback captures this, so the object has to stay where it was built for as long
  // as its responder is installed. The responder that was active before is kept for the
  // destructor.
  explicit Answers(std::vector<std::string> lines) {
    previous_ = pw::SetCommonDialogResponder(pw::ScriptedCommonDialogResponder(
        std::move(lines), [this](const pw::CommonDialogRequest& r) { asked.push_back(r); }));
  }
  // Puts the earlier responder back. Without this the installed one would keep calling into a
  // destroyed object as soon as another test opened a dialog.
  ~Answers() { pw::SetCommonDialogResponder(previous_); }
  std::vector<pw::CommonDialogRequest> asked;

 private:
  pw::CommonDialogResponder previous_;
};

class DialogComponentsTest : public ::testing::Test {
 protected:
  // The process id in the folder name keeps test processes running at the same time out of each
  // other's files. The folder holds two real files for the open dialog to choose, and TearDown
  // removes it with everything in it.
  void SetUp() override {
    dir_ = std::filesystem::temp_directory_path() /
           ("dialog_components_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir_);
    for (const char* name : {"a.txt", "b.txt"}) std::ofstream(dir_ / name) << "x";
    form.SetBounds(0, 0, 200, 100);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  std::string Path(const std::string& name) const { return (dir_ / name).string(); }

  std::filesystem::path dir_;
  pf::TForm form{nullptr};
};

TEST_F(DialogComponentsTest, SaveAddsTheChosenFiltersExtension) {
  struct Case {
    const char* typed;
    int filter_index;
    const char* saved;
  };
  // With index 1 the extension is ".txt". It is added behind a different one, so "plot.doc"
  // becomes "plot.doc.txt", and the comparison ignores case, so "plot.TXT" stays. With index 2 the
  // pattern is "*.*", and every name is expected back as typed.
  const Case kCases[] = {
      {"plot", 1, "plot.txt"},          {"plot.doc", 1, "plot.doc.txt"},
      {"plot.txt", 1, "plot.txt"},      {"plot.TXT", 1, "plot.TXT"},
      {"plot", 2, "plot"},              {"plot.doc", 2, "plot.doc"},
      {"plot.txt", 2, "plot.txt"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(std::string(c.typed) + " " + std::to_string(c.filter_index));
    Answers answers({"file " + Path(c.typed)});
    TgSaveDialog dialog(&form);
    dialog.SetFilter("Text files (*.txt)|*.txt|All files|*.*");
    dialog.SetFilterIndex(c.filter_index);
    ASSERT_TRUE(dialog.Execute());
    EXPECT_EQ(dialog.FileName(), Path(c.saved));
    // ReturnExt still reports ".*" for the second filter, although that text never reaches the
    // file name.
    EXPECT_EQ(dialog.ReturnExt(), c.filter_index == 1 ? ".txt" : ".*");
  }
}

TEST_F(DialogComponentsTest, SaveAsksWithTheFiltersRecordAndKeepsPropertiesOnCancel) {
  // One answer for each of the three Execute calls below: a cancel, a short name without an
  // extension, and a name of 300 characters that is too long.
  Answers answers({"cancel", "file " + Path("t"), "file " + Path(std::string(300, 'n'))});
  TgSaveDialog dialog(&form);
  // Patterns that are not the second of a pair still count, by their '*'.
  dialog.SetFilter("*.csv|Comma separated|*.tab|Tabs");
  dialog.SetFileName("start.csv");
  // The index counts from 1 over the patterns found by their '*': "*.csv" is 1 and "*.tab" is 2.
  // The second Execute therefore turns "t" into "t.tab".
  dialog.SetFilterIndex(2);
  EXPECT_FALSE(dialog.Execute());
  EXPECT_EQ(dialog.FileName(), "start.csv");
  ASSERT_EQ(answers.asked.size(), 1u);
  // This refers to an element of a vector that grows with every request, so it may be read only
  // until the next Execute.
  const pw::CommonDialogRequest& r = answers.asked[0];
  EXPECT_EQ(r.kind, pw::CommonDialogKind::kSave);
  EXPECT_EQ(r.owner, form.Handle());
  EXPECT_EQ(r.initial, "start.csv");
  EXPECT_EQ(r.initial_dir, ".");
  EXPECT_TRUE(r.overwrite_prompt);
  ASSERT_EQ(r.filters.size(), 2u);
  // The request carries the pairs in the order of the Filter text, even though pattern and display
  // text are swapped here.
  EXPECT_EQ(r.filters[0], (std::pair<std::string, std::string>{"*.csv", "Comma separated"}));

  ASSERT_TRUE(dialog.Execute());
  EXPECT_EQ(dialog.ReturnExt(), ".tab");
  EXPECT_EQ(dialog.FileName(), Path("t.tab"));

  // A name the buffer cannot hold fails with both record sizes.
  EXPECT_FALSE(dialog.Execute());
  // One request for the cancel, one for "t" and two for the long name, which is tried once with
  // each record size: 1 + 1 + 2 = 4.
  EXPECT_EQ(answers.asked.size(), 4u);
  EXPECT_EQ(dialog.FileName(), Path("t.tab"));
}

TEST_F(DialogComponentsTest, FileDialogsWithoutAnOwnerWindowAnswerFalse) {
  Answers answers({"file /tmp/x"});
  TgSaveDialog save(nullptr);
  TgOpenDialog open(nullptr);
  EXPECT_FALSE(save.Execute());
  EXPECT_FALSE(open.Execute());
  // Neither dialog got as far as asking, so the single scripted answer is still unused and serves
  // the dialog inside the panel below.
  EXPECT_TRUE(answers.asked.empty());
  // Inside a control that lies on no form the outermost windowed owner stands in.
  pf::TPanel panel(nullptr);
  TgSaveDialog inner(&panel);
  EXPECT_TRUE(inner.Execute());
}

TEST_F(DialogComponentsTest, OpenJoinsMultipleNamesToTheirFolder) {
  // The first answer names three paths at once for the multi-select round. The other three serve
  // one Execute each, in order.
  Answers answers({"file " + Path("a.txt") + " " + Path("b.txt") + " /tmp",
                   "file " + Path("b.txt"), "cancel", "file " + Path("a.txt")});
  TgOpenDialog dialog(&form);
  dialog.SetMultiSelect(true);
  dialog.SetFileMustExist(false);
  ASSERT_TRUE(dialog.Execute());
  ASSERT_EQ(dialog.Files()->Count(), 3);
  EXPECT_EQ(dialog.Files()->Strings(0), Path("a.txt"));
  EXPECT_EQ(dialog.Files()->Strings(1), Path("b.txt"));
  EXPECT_EQ(dialog.Files()->Strings(2), "/tmp");  // another folder: its full path
  EXPECT_EQ(dialog.FileName(), Path("a.txt"));
  EXPECT_TRUE(answers.asked[0].multi_select);

  // One file chosen: its full path, one entry.
  ASSERT_TRUE(dialog.Execute());
  ASSERT_EQ(dialog.Files()->Count(), 1);
  EXPECT_EQ(dialog.FileName(), Path("b.txt"));

  // A cancel empties the list but keeps the name.
  EXPECT_FALSE(dialog.Execute());
  EXPECT_EQ(dialog.Files()->Count(), 0);
  EXPECT_EQ(dialog.FileName(), Path("b.txt"));

  dialog.SetMultiSelect(false);
  dialog.SetFileMustExist(true);
  ASSERT_TRUE(dialog.Execute());
  // Each Execute in this test makes one request, so index 3 belongs to the fourth call, the one
  // made after both options were switched.
  EXPECT_TRUE(answers.asked[3].must_exist);
  EXPECT_FALSE(answers.asked[3].multi_select);
  EXPECT_EQ(dialog.Files()->Count(), 1);
  EXPECT_EQ(dialog.FileName(), Path("a.txt"));
}

TEST_F(DialogComponentsTest, FontKeepsItsCharacterSetWhileTheFaceStays) {
  Answers answers({"font Arial -16 700", "font \"Courier New\" -13 400 italic", "cancel"});
  TgFontDialog dialog(&form);
  pf::TFont start;
  start.SetName("Arial");
  // A character set other than the 1 expected after the change of face, so that the checks can
  // tell a kept value from a replaced one.
  start.SetCharset(2);
  start.SetColor(pf::clRed);
  pf::TFontStyles underlined;
  underlined.Include(pf::fsUnderline);
  start.SetStyle(underlined);
  dialog.SetFont(&start);

  ASSERT_TRUE(dialog.Execute());
  EXPECT_EQ(answers.asked[0].font.face_name, "Arial");
  EXPECT_TRUE(answers.asked[0].font.underline);
  // Colours keep red in the lowest byte, so pure red is 0x0000FF.
  EXPECT_EQ(answers.asked[0].color, 0x0000FFu);
  // The pointer stays valid over the later calls, because Execute changes the dialog's own font in
  // place.
  pf::TFont* font = dialog.Font();
  EXPECT_EQ(font->Height(), -16);
  EXPECT_EQ(font->Charset(), 2);
  // Weight 700 is above 400 and gives bold. The second answer has exactly 400, which does not.
  EXPECT_TRUE(font->Style().Contains(pf::fsBold));
  EXPECT_TRUE(font->Style().Contains(pf::fsUnderline));  // effects kept as given
  EXPECT_EQ(font->Color(), pf::clRed);

  ASSERT_TRUE(dialog.Execute());
  EXPECT_EQ(font->Name(), "Courier New");
  // The face went from Arial to Courier New, so this time the character set is taken over as well.
  EXPECT_EQ(font->Charset(), 1);
  EXPECT_FALSE(font->Style().Contains(pf::fsBold));
  EXPECT_TRUE(font->Style().Contains(pf::fsItalic));

  EXPECT_FALSE(dialog.Execute());
  EXPECT_EQ(font->Name(), "Courier New");
  EXPECT_EQ(font->Height(), -13);
}

TEST_F(DialogComponentsTest, ColourDialogStartsFromTheRgbOfItsColour) {
  Answers answers({"color 0x123456", "cancel", "color 0x000000"});
  TgColorDialog dialog(&form);
  dialog.SetColor(pf::clBtnFace);
  ASSERT_TRUE(dialog.Execute());
  // clBtnFace is a system colour, so the request must carry the RGB value it stands for and not
  // the symbolic constant.
  EXPECT_EQ(answers.asked[0].color, pf::ColorToRGB(pf::clBtnFace));
  EXPECT_EQ(dialog.Color(), 0x123456);
  EXPECT_FALSE(dialog.Execute());
  EXPECT_EQ(dialog.Color(), 0x123456);

  // Font and colour dialogs need a windowed owner.
  TgColorDialog lone(nullptr);
  // A scripted answer is still left at this point, so the exception comes from the missing owner
  // and not from a script that ran out.
  EXPECT_THROW(lone.Execute(), pf::EInvalidCast);
  TgFontDialog lone_font(nullptr);
  EXPECT_THROW(lone_font.Execute(), pf::EInvalidCast);
}

}  // namespace
}  // namespace brindle
