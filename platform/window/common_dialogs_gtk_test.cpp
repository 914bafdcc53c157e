// The common dialogs as GTK shows them, answered by a user the test plays through GLib's
// main loop: the open and save choosers with their filters and several files, the font
// chooser (the effects kept as given), the colour chooser and the print dialog. Every test
// skips without a display.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdio>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "platform/window/backend.h"
#include "platform/window/common_dialogs.h"
#include "platform/window/messages.h"
#include "platform/window/printing.h"
#include "platform/window/window_system.h"

#include <gtk/gtk.h>
#include <gtk/gtkunixprint.h>

namespace platform::window {
namespace {

// What the choosers remember (folders, sizes, sort order) stays in this process, not in
// the user's settings.
[[maybe_unused]] const int settings_in_memory = setenv("GSETTINGS_BACKEND", "memory", 1);

// Plays the user of whichever dialog is up: at each turn of the main loop `act` is handed
// each visible dialog and does what the user would, responding once it sees what it
// wants. A dialog still up after many turns is cancelled, so a failing test never hangs.
class DialogUser {
 public:
  explicit DialogUser(std::function<void(GtkDialog*)> act) : act_(std::move(act)) {
    source_ = g_timeout_add(10, &DialogUser::Turn, this);
  }
  ~DialogUser() {
    if (source_ != 0) g_source_remove(source_);
  }
  DialogUser(const DialogUser&) = delete;
  DialogUser& operator=(const DialogUser&) = delete;

 private:
  static gboolean Turn(gpointer data) {
    auto* self = static_cast<DialogUser*>(data);
    ++self->turns_;
    GList* tops = gtk_window_list_toplevels();
    for (GList* l = tops; l; l = l->next) {
      GtkWidget* w = GTK_WIDGET(l->data);
      if (!GTK_IS_DIALOG(w) || !gtk_widget_get_visible(w)) continue;
      if (self->turns_ > 1000)
        gtk_dialog_response(GTK_DIALOG(w), GTK_RESPONSE_CANCEL);
      else
        self->act_(GTK_DIALOG(w));
    }
    g_list_free(tops);
    return G_SOURCE_CONTINUE;
  }
  std::function<void(GtkDialog*)> act_;
  guint source_ = 0;
  int turns_ = 0;
};

class CommonDialogsGtkTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!SelectBackend(Backend::kGtk)) GTEST_SKIP() << "no display";
    // Nor do the files chosen go into the user's recent files.
    g_object_set(gtk_settings_get_default(), "gtk-recent-files-enabled", FALSE, nullptr);
    previous_ = SetCommonDialogResponder(nullptr);
    owner_ = CreateTopLevelWindow(0, 0, 40, 40, "owner");
    for (int turn = 0; turn < 2000 && !IsPresented(owner_); ++turn) PumpEvents(true);
    ASSERT_TRUE(IsPresented(owner_));
    std::string pattern = ::testing::TempDir() + "dialogsXXXXXX";
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
    for (const char* name : {"a.txt", "b.dat", "c.txt"}) {
      FILE* f = std::fopen((dir_ + "/" + name).c_str(), "w");
      ASSERT_NE(f, nullptr);
      std::fclose(f);
    }
  }
  void TearDown() override {
    if (owner_ == 0) return;
    DestroyWindow(owner_);
    SetCommonDialogResponder(previous_);
    for (const char* name : {"a.txt", "b.dat", "c.txt"}) std::remove((dir_ + "/" + name).c_str());
    std::remove(dir_.c_str());
  }

  // A file record over buf with the owner; no flags.
  OpenFileName FileRecord(std::vector<char>& buf, const char* filter) const {
    OpenFileName ofn;
    ofn.struct_size = kOpenFileNameSize;
    ofn.owner = owner_;
    ofn.filter = filter;
    ofn.file = buf.data();
    ofn.max_file = static_cast<uint32_t>(buf.size());
    return ofn;
  }

  // The names of a chooser's filters, in order.
  static std::vector<std::string> FilterNames(GtkFileChooser* chooser) {
    std::vector<std::string> names;
    GSList* filters = gtk_file_chooser_list_filters(chooser);
    for (GSList* f = filters; f; f = f->next)
      names.emplace_back(gtk_file_filter_get_name(GTK_FILE_FILTER(f->data)));
    g_slist_free(filters);
    return names;
  }
  static bool Passes(GtkFileFilter* filter, const char* name) {
    GtkFileFilterInfo info{};
    info.contains = GTK_FILE_FILTER_DISPLAY_NAME;
    info.display_name = name;
    return gtk_file_filter_filter(filter, &info);
  }
  static std::set<std::string> Chosen(GtkFileChooser* chooser) {
    std::set<std::string> chosen;
    GSList* names = gtk_file_chooser_get_filenames(chooser);
    for (GSList* n = names; n; n = n->next) {
      chosen.insert(static_cast<const char*>(n->data));
      g_free(n->data);
    }
    g_slist_free(names);
    return chosen;
  }
  // Opens dir_ (once) and selects the first of the names there, again at each turn while
  // the folder is still loading; with `all`, once that one is selected, every file the
  // filter shows. Confirms as soon as the chooser holds just the names.
  void ChooseFiles(GtkFileChooser* chooser, bool* started, const std::set<std::string>& names,
                   bool all = false) {
    std::set<std::string> wanted;
    for (const std::string& n : names) wanted.insert(dir_ + "/" + n);
    if (!*started) {
      *started = true;
      gtk_file_chooser_set_current_folder(chooser, dir_.c_str());
    }
    const std::set<std::string> chosen = Chosen(chooser);
    if (chosen == wanted)
      gtk_dialog_response(GTK_DIALOG(chooser), GTK_RESPONSE_ACCEPT);
    else if (all && !chosen.empty())
      gtk_file_chooser_select_all(chooser);
    else
      gtk_file_chooser_select_filename(chooser, wanted.begin()->c_str());
  }

  CommonDialogResponder previous_;
  WindowId owner_ = 0;
  std::string dir_;
};

// The NUL-separated strings of a file buffer, up to the empty one.
std::vector<std::string> Strings(const std::vector<char>& buf) {
  std::vector<std::string> out;
  for (const char* p = buf.data(); *p != '\0'; p += out.back().size() + 1) out.emplace_back(p);
  return out;
}

constexpr char kFilter[] = "Text (*.txt)\0*.txt\0Data (*.dat;*.bin)\0*.dat;*.bin\0";

TEST_F(CommonDialogsGtkTest, OpenShowsTheFiltersAndAnswersTheFileAndFilterChosen) {
  std::vector<std::string> names;
  std::string shown;
  bool data_passes = false, text_kept_out = false;
  bool started = false;
  DialogUser user([&](GtkDialog* dialog) {
    if (!GTK_IS_FILE_CHOOSER(dialog)) return;
    GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
    if (!started) {
      names = FilterNames(chooser);
      GtkFileFilter* filter = gtk_file_chooser_get_filter(chooser);
      shown = filter ? gtk_file_filter_get_name(filter) : "";
      data_passes = filter && Passes(filter, "x.dat") && Passes(filter, "x.bin");
      text_kept_out = filter && !Passes(filter, "a.txt");
      // The user turns to the text files.
      GSList* filters = gtk_file_chooser_list_filters(chooser);
      gtk_file_chooser_set_filter(chooser, GTK_FILE_FILTER(filters->data));
      g_slist_free(filters);
    }
    ChooseFiles(chooser, &started, {"a.txt"});
  });
  std::vector<char> buf(260, 'x');
  buf[0] = '\0';
  OpenFileName ofn = FileRecord(buf, kFilter);
  ofn.filter_index = 2;
  ofn.flags = kOfnFileMustExist | kOfnPathMustExist;
  ASSERT_TRUE(GetOpenFileName(&ofn));
  EXPECT_EQ(names, (std::vector<std::string>{"Text (*.txt)", "Data (*.dat;*.bin)"}));
  EXPECT_EQ(shown, "Data (*.dat;*.bin)");
  EXPECT_TRUE(data_passes);
  EXPECT_TRUE(text_kept_out);
  EXPECT_EQ(Strings(buf), std::vector<std::string>{dir_ + "/a.txt"});
  EXPECT_EQ(ofn.filter_index, 1u);
}

TEST_F(CommonDialogsGtkTest, MultiSelectAnswersTheFolderThenTheNames) {
  bool started = false;
  DialogUser user([&](GtkDialog* dialog) {
    // Every file the text filter shows.
    if (GTK_IS_FILE_CHOOSER(dialog))
      ChooseFiles(GTK_FILE_CHOOSER(dialog), &started, {"a.txt", "c.txt"}, /*all=*/true);
  });
  std::vector<char> buf(4096, 'x');
  buf[0] = '\0';
  OpenFileName ofn = FileRecord(buf, kFilter);
  ofn.filter_index = 1;
  ofn.flags = kOfnAllowMultiSelect | kOfnExplorer | kOfnFileMustExist;
  ASSERT_TRUE(GetOpenFileName(&ofn));
  const std::vector<std::string> got = Strings(buf);
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(got[0], dir_);
  EXPECT_EQ(std::set<std::string>(got.begin() + 1, got.end()),
            (std::set<std::string>{"a.txt", "c.txt"}));
}

TEST_F(CommonDialogsGtkTest, SaveTakesTheTypedNameWithTheDefaultExtension) {
  bool typed = false;
  DialogUser user([&](GtkDialog* dialog) {
    if (!GTK_IS_FILE_CHOOSER(dialog)) return;
    GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
    if (!typed) {
      typed = true;
      gtk_file_chooser_set_current_folder(chooser, dir_.c_str());
      gtk_file_chooser_set_current_name(chooser, "report");
    }
    // The chooser checks the name before it lets it go: asked again until it does.
    gchar* name = gtk_file_chooser_get_filename(chooser);
    if (name != nullptr && dir_ + "/report" == name)
      gtk_dialog_response(dialog, GTK_RESPONSE_ACCEPT);
    g_free(name);
  });
  std::vector<char> buf(260, 'x');
  buf[0] = '\0';
  OpenFileName ofn = FileRecord(buf, kFilter);
  ofn.filter_index = 1;
  ofn.default_ext = "txt";
  ofn.flags = kOfnOverwritePrompt | kOfnHideReadOnly | kOfnPathMustExist;
  ASSERT_TRUE(GetSaveFileName(&ofn));
  EXPECT_EQ(Strings(buf), std::vector<std::string>{dir_ + "/report.txt"});
  EXPECT_EQ(ofn.filter_index, 1u);
}

TEST_F(CommonDialogsGtkTest, FontAnswersFaceHeightWeightAndItalicAndKeepsTheEffects) {
  std::string offered;
  bool chosen = false;
  DialogUser user([&](GtkDialog* dialog) {
    if (!GTK_IS_FONT_CHOOSER(dialog)) return;
    GtkFontChooser* chooser = GTK_FONT_CHOOSER(dialog);
    // The chooser fills its list once it is up; the choice is made again until it is
    // found there.
    if (!gtk_widget_get_mapped(GTK_WIDGET(dialog))) return;
    if (offered.empty()) {
      gchar* font = gtk_font_chooser_get_font(chooser);
      offered = font ? font : "?";
      g_free(font);
    }
    PangoFontDescription* now = gtk_font_chooser_get_font_desc(chooser);
    PangoFontDescription* wanted = pango_font_description_from_string("DejaVu Serif Bold Italic 12");
    if (now != nullptr && g_strcmp0(pango_font_description_get_family(now), "DejaVu Serif") == 0 &&
        pango_font_description_get_weight(now) == PANGO_WEIGHT_BOLD &&
        pango_font_description_get_style(now) == PANGO_STYLE_ITALIC &&
        pango_font_description_get_size(now) == 12 * PANGO_SCALE) {
      chosen = true;
      gtk_dialog_response(dialog, GTK_RESPONSE_OK);
    } else {
      gtk_font_chooser_set_font_desc(chooser, wanted);
    }
    pango_font_description_free(wanted);
    if (now != nullptr) pango_font_description_free(now);
  });
  DialogFont font;
  font.face_name = "DejaVu Sans";
  font.height = -13;
  font.weight = 400;
  font.underline = true;
  font.strike_out = true;
  font.char_set = 0;
  ChooseFontRecord cf;
  cf.struct_size = kChooseFontSize;
  cf.owner = owner_;
  cf.log_font = &font;
  cf.flags = kCfScreenFonts | kCfInitToLogFontStruct | kCfEffects;
  cf.colors = 0x123456;
  ASSERT_TRUE(ChooseFont(&cf));
  EXPECT_TRUE(chosen);
  // The dialog opened on the font given.
  EXPECT_EQ(offered.rfind("DejaVu Sans", 0), 0u) << offered;
  EXPECT_EQ(font.face_name, "DejaVu Serif");
  EXPECT_EQ(font.height, -16);
  EXPECT_EQ(font.weight, 700);
  EXPECT_TRUE(font.italic);
  EXPECT_TRUE(font.underline);
  EXPECT_TRUE(font.strike_out);
  EXPECT_EQ(cf.colors, 0x123456u);
  EXPECT_EQ(cf.point_size, 120);
}

TEST_F(CommonDialogsGtkTest, ColourStartsFromTheGivenOneAndAnswersBlueGreenRed) {
  GdkRGBA start{};
  DialogUser user([&](GtkDialog* dialog) {
    if (!GTK_IS_COLOR_CHOOSER(dialog)) return;
    gtk_color_chooser_get_rgba(GTK_COLOR_CHOOSER(dialog), &start);
    const GdkRGBA pick{0x11 / 255.0, 0x22 / 255.0, 0x33 / 255.0, 1.0};
    gtk_color_chooser_set_rgba(GTK_COLOR_CHOOSER(dialog), &pick);
    gtk_dialog_response(dialog, GTK_RESPONSE_OK);
  });
  ChooseColorRecord cc;
  cc.struct_size = kChooseColorSize;
  cc.owner = owner_;
  cc.rgb_result = 0x0080FF;  // orange: red 255, green 128
  cc.flags = kCcRgbInit;
  ASSERT_TRUE(ChooseColor(&cc));
  EXPECT_DOUBLE_EQ(start.red, 1.0);
  EXPECT_NEAR(start.green, 128 / 255.0, 1e-9);
  EXPECT_DOUBLE_EQ(start.blue, 0.0);
  EXPECT_EQ(cc.rgb_result, 0x332211u);
}

TEST_F(CommonDialogsGtkTest, CancelLeavesEveryRecordAsItWas) {
  DialogUser user([](GtkDialog* dialog) { gtk_dialog_response(dialog, GTK_RESPONSE_CANCEL); });
  const std::string initial = "kept.txt";
  struct Case {
    const char* name;
    std::function<bool()> run;
  };
  std::vector<char> buf(260, '\0');
  initial.copy(buf.data(), initial.size());
  OpenFileName open = FileRecord(buf, kFilter);
  open.filter_index = 2;
  OpenFileName save = open;
  DialogFont font;
  font.face_name = "DejaVu Sans";
  font.height = -13;
  ChooseFontRecord cf;
  cf.struct_size = kChooseFontSize;
  cf.owner = owner_;
  cf.log_font = &font;
  ChooseColorRecord cc;
  cc.struct_size = kChooseColorSize;
  cc.owner = owner_;
  cc.rgb_result = 0x0000FF;
  cc.flags = kCcRgbInit;
  const Case kCases[] = {
      {"open", [&] { return GetOpenFileName(&open); }},
      {"save", [&] { return GetSaveFileName(&save); }},
      {"font", [&] { return ChooseFont(&cf); }},
      {"colour", [&] { return ChooseColor(&cc); }},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_FALSE(c.run());
    EXPECT_EQ(CommDlgExtendedError(), 0u);
  }
  EXPECT_EQ(std::string(buf.data()), initial);
  EXPECT_EQ(open.filter_index, 2u);
  EXPECT_EQ(save.filter_index, 2u);
  EXPECT_EQ(font.face_name, "DejaVu Sans");
  EXPECT_EQ(font.height, -13);
  EXPECT_EQ(cc.rgb_result, 0x0000FFu);
}

TEST_F(CommonDialogsGtkTest, PrintAnswersThePrinterChosenAndKeepsTheOrientation) {
  CommonDialogRequest request;
  request.owner = owner_;
  request.paper = 5;  // legal
  request.landscape = true;
  // The printer asked for is selected once GTK lists it (print-to-file at least).
  request.printers = PrinterNames();
  ASSERT_FALSE(request.printers.empty());
  request.printer = request.printers.back();
  CommonDialogAnswer answer;
  {
    DialogUser cancel([](GtkDialog* dialog) {
      if (GTK_IS_PRINT_UNIX_DIALOG(dialog)) gtk_dialog_response(dialog, GTK_RESPONSE_CANCEL);
    });
    EXPECT_FALSE(RunPrintDialog(request, &answer));
  }
  std::string offered;
  DialogUser user([&](GtkDialog* dialog) {
    if (!GTK_IS_PRINT_UNIX_DIALOG(dialog)) return;
    // Once GTK's print backends have listed the printer and it is selected.
    GtkPrinter* printer = gtk_print_unix_dialog_get_selected_printer(GTK_PRINT_UNIX_DIALOG(dialog));
    if (printer == nullptr) return;
    offered = gtk_printer_get_name(printer);
    gtk_dialog_response(dialog, GTK_RESPONSE_OK);
  });
  ASSERT_TRUE(RunPrintDialog(request, &answer));
  EXPECT_EQ(answer.printer, request.printer);
  EXPECT_EQ(offered, request.printer);
  EXPECT_EQ(answer.paper, 5);
  EXPECT_EQ(answer.landscape, std::optional<bool>(true));
}

}  // namespace
}  // namespace platform::window
