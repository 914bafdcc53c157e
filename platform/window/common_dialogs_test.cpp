/*
 * Runs the file, font and colour dialogs without a screen: scripted text lines play the user, and
 * the tests compare the caller's record, its buffer and the error code with what each line should
 * lead to. ScriptedDialogs installs a responder that hands out its lines in order, keeps the
 * requests it saw, and puts the earlier responder back when it goes out of scope, so such objects
 * must nest. Tests that need real paths work in a folder created before and removed after each of
 * them. The line parser is also checked by itself, against a table.
 */
#include "platform/window/common_dialogs.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace platform::window {
namespace {

// Installs a scripted responder for one test and records what the dialogs asked.
class ScriptedDialogs {
 public:
  // The recording lambda captures this, so the object must stay where it was built while the
  // responder is installed; the tests keep it as a local variable.
  explicit ScriptedDialogs(std::vector<std::string> lines) {
    previous_ = SetCommonDialogResponder(ScriptedCommonDialogResponder(
        std::move(lines), [this](const CommonDialogRequest& r) { asked.push_back(r); }));
  }
  ~ScriptedDialogs() { SetCommonDialogResponder(previous_); }
  std::vector<CommonDialogRequest> asked;

 private:
  CommonDialogResponder previous_;
};

// The buffer's NUL-separated strings up to the empty one.
std::vector<std::string> Strings(const char* buffer, size_t size) {
  // For the bytes "/d", NUL, "a", NUL, NUL the result is {"/d", "a"}, and a buffer that starts
  // with NUL gives an empty list. Each string is read as a C string, so it needs its own NUL
  // inside the buffer; the size check only stops the walk between strings.
  std::vector<std::string> out;
  size_t i = 0;
  while (i < size && buffer[i] != '\0') {
    out.emplace_back(buffer + i);
    i += out.back().size() + 1;
  }
  return out;
}

TEST(CommonDialogsTest, FileRecordSizesOtherThanTheTwoKnownFail) {
  ScriptedDialogs dialogs({"file /tmp/a.txt", "file /tmp/b.txt", "file /tmp/c.txt"});
  char buffer[260] = {};
  // Sizes on both sides of the accepted ones are tried, so a check for "at least" or "at most"
  // would fail here as well as a missing one.
  for (const uint32_t size : {0u, 75u, 76u, 80u, 88u, 92u}) {
    SCOPED_TRACE(size);
    OpenFileName ofn;
    ofn.struct_size = size;
    ofn.file = buffer;
    ofn.max_file = sizeof buffer;
    const bool known = size == kOpenFileNameSize || size == kOpenFileNameSizeOld;
    EXPECT_EQ(GetSaveFileName(&ofn), known);
    // The code is read straight after each call, because the next call replaces it: a success must
    // give 0 even when the call before it was refused.
    EXPECT_EQ(CommDlgExtendedError(), known ? 0u : kCdErrStructSize);
  }
  EXPECT_EQ(dialogs.asked.size(), 2u);  // refused records never reach the user
}

TEST(CommonDialogsTest, RequestCarriesFiltersNameAndFlags) {
  ScriptedDialogs dialogs({"cancel"});
  // Label and pattern alternate, each ended by NUL. The literal adds one more NUL after the last
  // written one, and that empty string ends the list; without it a reader would run past the
  // array.
  const char filter[] = "Text files (*.txt)\0*.txt\0All files\0*.*;*\0";
  char buffer[260] = "start.txt";
  OpenFileName ofn;
  ofn.struct_size = kOpenFileNameSize;
  ofn.filter = filter;
  ofn.filter_index = 2;
  ofn.file = buffer;
  ofn.max_file = sizeof buffer;
  ofn.initial_dir = ".";
  ofn.flags = kOfnOverwritePrompt | kOfnHideReadOnly | kOfnPathMustExist;
  EXPECT_FALSE(GetSaveFileName(&ofn));
  EXPECT_EQ(CommDlgExtendedError(), 0u);  // a cancel is no error
  ASSERT_EQ(dialogs.asked.size(), 1u);
  const CommonDialogRequest& r = dialogs.asked[0];
  EXPECT_EQ(r.kind, CommonDialogKind::kSave);
  ASSERT_EQ(r.filters.size(), 2u);
  EXPECT_EQ(r.filters[0].first, "Text files (*.txt)");
  EXPECT_EQ(r.filters[1].second, "*.*;*");
  EXPECT_EQ(r.filter_index, 2u);
  EXPECT_EQ(r.initial, "start.txt");
  EXPECT_TRUE(r.overwrite_prompt);
  EXPECT_EQ(std::string(buffer), "start.txt");  // cancelled: the buffer is left alone
}

class FileDialogFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id in the name keeps two test processes running at once from deleting each
    // other's files.
    dir_ = std::filesystem::temp_directory_path() /
           ("common_dialogs_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir_ / "sub");
    for (const char* name : {"a.txt", "b.txt", "sub/c.txt"}) std::ofstream(dir_ / name) << "x";
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  std::string Path(const char* name) const { return (dir_ / name).string(); }
  std::filesystem::path dir_;
};

TEST_F(FileDialogFolder, MultiSelectAnswersTheFolderThenTheNames) {
  // One line for each of the three calls below, used up in this order.
  ScriptedDialogs dialogs({"file " + Path("a.txt") + " " + Path("b.txt") + " " + Path("sub/c.txt"),
                           "file " + Path("a.txt"), "file " + Path("a.txt") + " " + Path("b.txt")});
  char buffer[4096] = {};
  OpenFileName ofn;
  ofn.struct_size = kOpenFileNameSize;
  ofn.file = buffer;
  ofn.max_file = sizeof buffer;
  ofn.flags = kOfnAllowMultiSelect | kOfnExplorer | kOfnFileMustExist;
  ASSERT_TRUE(GetOpenFileName(&ofn));
  // a.txt and b.txt lie directly in the folder and shrink to their names, while c.txt lies one
  // level down and keeps its full path.
  EXPECT_EQ(Strings(buffer, sizeof buffer),
            (std::vector<std::string>{dir_.string(), "a.txt", "b.txt", Path("sub/c.txt")}));
  EXPECT_TRUE(dialogs.asked[0].multi_select);

  // One file chosen: its full path alone.
  ASSERT_TRUE(GetOpenFileName(&ofn));
  // The buffer still holds the previous answer. The new path is as long as the old folder, NUL and
  // "a.txt" together, so its NUL falls right before the old "b.txt"; only a second NUL written
  // after it keeps that name out of the list.
  EXPECT_EQ(Strings(buffer, sizeof buffer), std::vector<std::string>{Path("a.txt")});

  // Without multi-select, several files do not fit the dialog: cancelled.
  ofn.flags = 0;
  EXPECT_FALSE(GetOpenFileName(&ofn));
}

TEST_F(FileDialogFolder, ChoicesTheDialogWouldRefuse) {
  struct Case {
    const char* name;
    bool save;
    uint32_t flags;
    std::string line;
    uint32_t max_file;
    bool ok;
    uint32_t error;
  };
  // A choice the dialog would not accept reads as a cancel, with error 0; only the short buffer
  // has a code of its own. Its limit of 8 is surely too small, as the folder's name alone is
  // longer.
  const Case kCases[] = {
      {"missing file, must exist", false, kOfnFileMustExist, "file " + Path("none.txt"), 260,
       false, 0},
      {"missing file, may be new", false, 0, "file " + Path("none.txt"), 260, true, 0},
      {"missing folder", true, kOfnPathMustExist, "file " + Path("nowhere/x.txt"), 260, false,
       0},
      {"buffer too small", true, 0, "file " + Path("a.txt"), 8, false, kFnErrBufferTooSmall},
      {"font answer to a file dialog", true, 0, "font Arial -13 400", 260, false, 0},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    ScriptedDialogs dialogs({c.line});
    char buffer[260] = {};
    OpenFileName ofn;
    ofn.struct_size = kOpenFileNameSizeOld;
    ofn.file = buffer;
    // The array keeps its 260 bytes even when the record claims 8, so a write beyond the claimed
    // size would still land inside it.
    ofn.max_file = c.max_file;
    ofn.flags = c.flags;
    EXPECT_EQ(c.save ? GetSaveFileName(&ofn) : GetOpenFileName(&ofn), c.ok);
    EXPECT_EQ(CommDlgExtendedError(), c.error);
  }
}

TEST(CommonDialogsTest, DefaultExtensionGoesOnNamesWithout) {
  ScriptedDialogs dialogs({"file /tmp/plot", "file /tmp/plot.bmp", "file \"/tmp/my plot\""});
  // Each pass uses up one scripted line, so the expected names must stay in the script's order.
  // The third name is quoted in the script because it holds a space.
  for (const char* expected : {"/tmp/plot.jpg", "/tmp/plot.bmp", "/tmp/my plot.jpg"}) {
    char buffer[260] = {};
    OpenFileName ofn;
    ofn.struct_size = kOpenFileNameSize;
    ofn.file = buffer;
    ofn.max_file = sizeof buffer;
    ofn.default_ext = "jpg";
    ASSERT_TRUE(GetSaveFileName(&ofn));
    EXPECT_EQ(std::string(buffer), expected);
  }
}

TEST(CommonDialogsTest, FontDialogTakesFaceSizeWeightAndItalicAndKeepsTheRest) {
  // Four lines for the first four calls; the fifth call is refused for its record size and needs
  // none.
  ScriptedDialogs dialogs({"font \"Courier New\" -16 700 italic", "font arial -11 400", "cancel",
                           "color 0x0000FF"});
  DialogFont font;
  font.face_name = "Arial";
  font.height = -13;
  font.underline = true;
  font.strike_out = true;
  font.char_set = 2;
  ChooseFontRecord cf;
  cf.struct_size = kChooseFontSize;
  cf.log_font = &font;
  cf.colors = 0x00FF00;
  cf.flags = kCfScreenFonts | kCfInitToLogFontStruct | kCfEffects;
  ASSERT_TRUE(ChooseFont(&cf));
  EXPECT_EQ(dialogs.asked[0].font.face_name, "Arial");
  EXPECT_EQ(dialogs.asked[0].color, 0x00FF00u);
  EXPECT_EQ(font.face_name, "Courier New");
  EXPECT_EQ(font.height, -16);
  EXPECT_EQ(font.weight, 700);
  EXPECT_TRUE(font.italic);
  // An answer line has no word for underline or strike-out, so both must come through unchanged.
  EXPECT_TRUE(font.underline);
  EXPECT_TRUE(font.strike_out);
  EXPECT_EQ(font.char_set, 1);  // a new face: its character set is not known
  // Tenths of a point: a height of -16 is 16 pixels, which at 96 pixels per inch is 12 points, so
  // 120.
  EXPECT_EQ(cf.point_size, 120);
  EXPECT_EQ(cf.colors, 0x00FF00u);

  // The same face, written in other case: the character set stays.
  font.face_name = "Arial";
  font.char_set = 2;
  ASSERT_TRUE(ChooseFont(&cf));
  EXPECT_EQ(font.char_set, 2);
  // Italic was set by the first answer; a line without the word clears it rather than leaving it.
  EXPECT_FALSE(font.italic);

  const DialogFont before = font;
  EXPECT_FALSE(ChooseFont(&cf));  // cancel
  EXPECT_FALSE(ChooseFont(&cf));  // a colour answer does not fit
  EXPECT_EQ(font.face_name, before.face_name);
  EXPECT_EQ(font.height, before.height);

  cf.struct_size = 64;
  EXPECT_FALSE(ChooseFont(&cf));
  EXPECT_EQ(CommDlgExtendedError(), kCdErrStructSize);
}

TEST(CommonDialogsTest, ColorDialogStartsFromTheGivenColour) {
  // Two lines for three calls, so that the last call finds the script empty.
  ScriptedDialogs dialogs({"color 0x123456", "cancel"});
  uint32_t custom[16];
  std::fill(std::begin(custom), std::end(custom), 0xFFFFFFu);
  ChooseColorRecord cc;
  cc.struct_size = kChooseColorSize;
  cc.rgb_result = 0x0000FF;
  cc.cust_colors = custom;
  cc.flags = kCcRgbInit;
  ASSERT_TRUE(ChooseColor(&cc));
  EXPECT_EQ(dialogs.asked[0].color, 0x0000FFu);
  EXPECT_EQ(cc.rgb_result, 0x123456u);
  EXPECT_FALSE(ChooseColor(&cc));
  EXPECT_EQ(cc.rgb_result, 0x123456u);
  EXPECT_FALSE(ChooseColor(&cc));  // the lines ran out: cancelled
}

TEST(CommonDialogsTest, AnswerLines) {
  using K = CommonDialogKind;
  struct Case {
    K kind;
    const char* line;
    bool valid;
    bool ok;
  };
  // valid tells whether the line parses for that kind of dialog, ok whether it makes a choice:
  // "cancel" is valid but not ok. A colour needs the 0x prefix, at least one digit and a value up
  // to 0xFFFFFF, so 0x1000000 is the first one refused.
  const Case kCases[] = {
      {K::kOpen, "cancel", true, false},      {K::kColor, "cancel", true, false},
      {K::kOpen, "cancel now", false, false}, {K::kOpen, "file", false, false},
      {K::kSave, "file /a /b", true, true},   {K::kFont, "file /a", false, false},
      {K::kFont, "font Arial -13 400", true, true},
      {K::kFont, "font Arial -13 400 bold", false, false},
      {K::kFont, "font Arial -13 heavy", false, false},
      {K::kFont, "font Arial -13 4000", false, false},
      {K::kFont, "font \"Arial -13 400", false, false},
      {K::kColor, "color 0xFFFFFF", true, true}, {K::kColor, "color 0x1000000", false, false},
      {K::kColor, "color 255", false, false},    {K::kColor, "color 0x", false, false},
      {K::kOpen, "", false, false},              {K::kOpen, "open /a", false, false},
      {K::kPrint, "print PDF", true, true},      {K::kPrint, "print \"My Printer\"", true, true},
      {K::kPrint, "print", false, false},        {K::kPrint, "print a b", false, false},
      {K::kPrint, "cancel", true, false},        {K::kSave, "print PDF", false, false},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.line);
    const auto answer = ParseCommonDialogAnswer(c.kind, c.line);
    ASSERT_EQ(answer.has_value(), c.valid);
    if (answer) {
      EXPECT_EQ(answer->ok, c.ok);
    }
  }
}

TEST(CommonDialogsTest, UnansweredInMemoryTheDialogsCancel) {
  const CommonDialogResponder previous = SetCommonDialogResponder(nullptr);
  char buffer[260] = {};
  OpenFileName ofn;
  ofn.struct_size = kOpenFileNameSize;
  ofn.file = buffer;
  ofn.max_file = sizeof buffer;
  EXPECT_FALSE(GetOpenFileName(&ofn));
  ChooseColorRecord cc;
  cc.struct_size = kChooseColorSize;
  EXPECT_FALSE(ChooseColor(&cc));
  // The checks above are EXPECT and not ASSERT, so a failure does not return early and skip this
  // restore.
  SetCommonDialogResponder(previous);
}

}  // namespace
}  // namespace platform::window
