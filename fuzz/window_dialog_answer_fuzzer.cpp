// An answer line from bytes (the first picks the dialog kind and the buffer size), played
// through the dialog of that kind.
//
// Invariants: a parsed answer fits its kind; a file dialog never writes past its buffer
// and leaves it NUL-terminated; a colour stays within 24 bits; a printer is named.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/window/common_dialogs.h"

namespace pw = platform::window;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const auto kind = static_cast<pw::CommonDialogKind>(data[0] & 3);
  const uint32_t max_file = 1 + (data[0] >> 2) * 4;
  const std::string line(reinterpret_cast<const char*>(data + 1), size - 1);
  const auto answer = pw::ParseCommonDialogAnswer(kind, line);
  if (answer && answer->ok) {
    const bool is_file = kind == pw::CommonDialogKind::kOpen || kind == pw::CommonDialogKind::kSave;
    if (is_file != !answer->files.empty()) abort();
    if (answer->color > 0xFFFFFF) abort();
  }
  // Every line is also read as a print dialog's answer: a printer is always named.
  const auto print = pw::ParseCommonDialogAnswer(pw::CommonDialogKind::kPrint, line);
  if (print && print->ok && print->printer.empty()) abort();
  pw::SetCommonDialogResponder(pw::ScriptedCommonDialogResponder({line}));
  switch (kind) {
    case pw::CommonDialogKind::kOpen:
    case pw::CommonDialogKind::kSave: {
      // A guard region after the buffer shows any write past max_file.
      std::vector<char> buffer(max_file + 16, '\x7f');
      buffer[0] = '\0';
      pw::OpenFileName ofn;
      ofn.struct_size = pw::kOpenFileNameSize;
      ofn.file = buffer.data();
      ofn.max_file = max_file;
      ofn.default_ext = "txt";
      ofn.flags = pw::kOfnAllowMultiSelect | pw::kOfnExplorer;
      const bool ok = kind == pw::CommonDialogKind::kOpen ? pw::GetOpenFileName(&ofn)
                                                          : pw::GetSaveFileName(&ofn);
      for (size_t i = max_file; i < buffer.size(); ++i)
        if (buffer[i] != '\x7f') abort();
      if (ok) {
        bool terminated = false;
        for (size_t i = 0; i < max_file; ++i) terminated |= buffer[i] == '\0';
        if (!terminated) abort();
      }
      break;
    }
    case pw::CommonDialogKind::kFont: {
      pw::DialogFont font;
      font.face_name = "Arial";
      pw::ChooseFontRecord cf;
      cf.struct_size = pw::kChooseFontSize;
      cf.log_font = &font;
      pw::ChooseFont(&cf);
      break;
    }
    case pw::CommonDialogKind::kColor: {
      pw::ChooseColorRecord cc;
      cc.struct_size = pw::kChooseColorSize;
      if (pw::ChooseColor(&cc) && cc.rgb_result > 0xFFFFFF) abort();
      break;
    }
    case pw::CommonDialogKind::kPrint:
      break;  // read above
  }
  pw::SetCommonDialogResponder(nullptr);
  return 0;
}
