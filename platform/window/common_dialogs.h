// The common dialogs a program calls directly: open and save file, font, colour and print. Each
// takes a record the caller fills, shows the dialog modally over its owner and copies the
// user's choice back into the record; false means cancelled or failed, and
// CommDlgExtendedError tells which (0: the user cancelled).
//
// Under GTK these are the toolkit's file, font and colour choosers. Whenever a responder is
// installed it answers instead (tests and headless hosts), and in memory without one every
// dialog is cancelled. ScriptedCommonDialogResponder answers from lines of text:
//   file PATH...                        (several paths only where multi-select is on)
//   font FACE HEIGHT WEIGHT [italic]    (HEIGHT as a logical font's: -13 is 13 pixels)
//   color 0xBBGGRR
//   print PRINTER                       (the printer chosen; paper and orientation kept)
//   cancel
// A path or face holding spaces is written in double quotes.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/window/window_system.h"

namespace platform::window {

// Extended errors.
inline constexpr uint32_t kCdErrStructSize = 0x0001;
inline constexpr uint32_t kFnErrBufferTooSmall = 0x3003;

// OpenFileName::flags.
inline constexpr uint32_t kOfnReadOnly = 0x00000001;
inline constexpr uint32_t kOfnOverwritePrompt = 0x00000002;
inline constexpr uint32_t kOfnHideReadOnly = 0x00000004;
inline constexpr uint32_t kOfnAllowMultiSelect = 0x00000200;
inline constexpr uint32_t kOfnPathMustExist = 0x00000800;
inline constexpr uint32_t kOfnFileMustExist = 0x00001000;
inline constexpr uint32_t kOfnExplorer = 0x00080000;

// The sizes a file-dialog record may declare: the full one and the older one without its
// last three fields. Anything else fails with kCdErrStructSize.
inline constexpr uint32_t kOpenFileNameSize = 88;
inline constexpr uint32_t kOpenFileNameSizeOld = 76;

struct OpenFileName {
  uint32_t struct_size = 0;
  WindowId owner = 0;
  // Pairs of display text and pattern ("Text (*.txt)", "*.txt"), each ended by a NUL, the
  // list ended by an empty string. A pattern may hold several, separated by ';'. Null: none.
  const char* filter = nullptr;
  // 1-based index of the filter shown first; on success, the one the user chose.
  uint32_t filter_index = 0;
  // In: the initial file name (NUL-terminated). Out: the chosen path, or with
  // multi-select and more than one file the folder followed by the names, each ended by a
  // NUL and the list by an empty string. max_file counts the buffer's characters.
  char* file = nullptr;
  uint32_t max_file = 0;
  const char* initial_dir = nullptr;
  const char* title = nullptr;
  uint32_t flags = 0;
  // Added (after a '.') to a chosen name that has no extension; null or empty: nothing.
  const char* default_ext = nullptr;
};

// The font fields a font dialog reads and answers.
struct DialogFont {
  int32_t height = 0;  // negative: character height in pixels
  int32_t weight = 400;
  bool italic = false;
  bool underline = false;
  bool strike_out = false;
  uint8_t char_set = 1;  // DEFAULT_CHARSET
  std::string face_name;
};

inline constexpr uint32_t kChooseFontSize = 60;
inline constexpr uint32_t kCfScreenFonts = 0x00000001;
inline constexpr uint32_t kCfEffects = 0x00000100;
inline constexpr uint32_t kCfInitToLogFontStruct = 0x00000040;

struct ChooseFontRecord {
  uint32_t struct_size = 0;
  WindowId owner = 0;
  DialogFont* log_font = nullptr;  // in and out
  int32_t point_size = 0;          // out: tenths of a point
  uint32_t flags = 0;
  uint32_t colors = 0;  // 0x00BBGGRR; the dialog keeps it
};

inline constexpr uint32_t kChooseColorSize = 36;
inline constexpr uint32_t kCcRgbInit = 0x00000001;

struct ChooseColorRecord {
  uint32_t struct_size = 0;
  WindowId owner = 0;
  uint32_t rgb_result = 0;              // 0x00BBGGRR; in with kCcRgbInit, and out
  uint32_t* cust_colors = nullptr;      // 16 colours the dialog may show
  uint32_t flags = 0;
};

// Each shows its dialog modally (UI thread). False when cancelled or failed.
bool GetOpenFileName(OpenFileName* ofn);
bool GetSaveFileName(OpenFileName* ofn);
bool ChooseFont(ChooseFontRecord* cf);
bool ChooseColor(ChooseColorRecord* cc);
// The calling thread's error of its last common dialog; 0 after success or a cancel.
uint32_t CommDlgExtendedError();

// ---- Answering instead of the user.

enum class CommonDialogKind { kOpen, kSave, kFont, kColor, kPrint };

// What a dialog asks, gathered from its record.
struct CommonDialogRequest {
  CommonDialogKind kind = CommonDialogKind::kOpen;
  WindowId owner = 0;
  std::string title;
  std::vector<std::pair<std::string, std::string>> filters;  // display text, pattern
  uint32_t filter_index = 0;
  std::string initial;  // file name
  std::string initial_dir;
  bool multi_select = false;
  bool must_exist = false;
  bool overwrite_prompt = false;
  DialogFont font;
  uint32_t color = 0;  // fonts and colours: 0x00BBGGRR
  // Printing: the printers offered, the current one, its paper number and orientation.
  std::vector<std::string> printers;
  std::string printer;
  int16_t paper = 1;
  bool landscape = false;
};

// The user's choice. Files: full paths; fonts: face, height, weight and italic (the
// other fields of the request's font are kept); colours: 0x00BBGGRR; printing: the
// printer's name, and the paper and orientation (the request's when not answered).
struct CommonDialogAnswer {
  bool ok = false;
  std::vector<std::string> files;
  uint32_t filter_index = 0;  // the filter chosen; 0 keeps the one asked for
  std::string face_name;
  int32_t height = 0;
  int32_t weight = 400;
  bool italic = false;
  uint32_t color = 0;
  std::string printer;
  int16_t paper = 0;  // 0: the request's
  std::optional<bool> landscape;
};

// The print dialog, modal (UI thread): false when cancelled; otherwise the printer chosen
// and the paper and orientation (the request's unless the user changed them). GTK's
// print dialog under GTK; in memory without a responder it is cancelled.
bool RunPrintDialog(const CommonDialogRequest& request, CommonDialogAnswer* answer);

using CommonDialogResponder = std::function<CommonDialogAnswer(const CommonDialogRequest&)>;
// Installs the process's responder (null: the window system shows the dialog, or cancels
// in memory). Returns the one installed before.
CommonDialogResponder SetCommonDialogResponder(CommonDialogResponder responder);

// One answer line for a dialog of the kind; none when the line is malformed or answers
// another kind of dialog.
std::optional<CommonDialogAnswer> ParseCommonDialogAnswer(CommonDialogKind kind,
                                                          std::string_view line);
// A responder that answers with the lines in turn; once they run out, or at a line that
// does not fit the dialog, it cancels. `asked`, when set, is told of every request.
CommonDialogResponder ScriptedCommonDialogResponder(
    std::vector<std::string> lines,
    std::function<void(const CommonDialogRequest&)> asked = nullptr);

}  // namespace platform::window
