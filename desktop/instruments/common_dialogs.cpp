/*
 * Runs the platform's save, open, font and colour dialogs for components that hold the settings
 * and receive the answer. Each Execute copies its fields into a platform record, shows the dialog
 * and writes the answer back only after it was accepted, returning false otherwise. Save and open
 * share ShowFileDialog, which builds the filter text and fills a buffer that the caller then takes
 * apart. The file dialogs return false when no owner window is found, while the font and colour
 * dialogs throw if their direct owner isn't a windowed control.
 */
#include "desktop/instruments/common_dialogs.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <vector>

#include "desktop/instruments/draw_helpers.h"
#include "platform/forms/class_builder.h"
#include "platform/forms/controls.h"
#include "platform/forms/exceptions.h"
#include "platform/window/common_dialogs.h"

namespace brindle {

namespace pw = platform::window;

namespace {

constexpr size_t kMaxPath = 260;
// Also the smallest buffer ShowFileDialog allocates, so a starting name cut to kMaxPath characters
// fits whatever the caller's max_file is.
constexpr size_t kSaveBuffer = 262;
constexpr size_t kOpenBuffer = 4096;

std::string Lower(std::string s) {
  // The cast matters: tolower is undefined for a negative char, which a byte above 127 can be.
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// The name's extension with its dot ("" when the last path part has none).
std::string ExtensionOf(const std::string& name) {
  const size_t dot = name.rfind('.');
  const size_t slash = name.find_last_of("/\\");
  // A dot in front of the last slash belongs to a folder: "a.d/file" has no extension, while
  // "a.d/file.txt" gives ".txt".
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return {};
  return name.substr(dot);
}

// Shows a file dialog, retrying once with the older record when the full one is refused.
bool RunFileDialog(pw::OpenFileName& ofn, bool save) {
  const auto run = [&] { return save ? pw::GetSaveFileName(&ofn) : pw::GetOpenFileName(&ofn); };
  if (run()) return true;
  // A zero error code means the user cancelled, and asking again would show the dialog a second
  // time. Only a real error leads to the retry.
  if (pw::CommDlgExtendedError() == 0) return false;
  ofn.struct_size = pw::kOpenFileNameSizeOld;
  return run();
}

// Shows a file dialog over the dialog component's owner window with its fields loaded;
// buffer (max_file characters and room for a NUL, the name in its first 260) receives the
// answer, filter_index goes in and comes back. False without an owner window.
bool ShowFileDialog(pf::TComponent* dialog, const FileDialogFields& fields, bool save,
                    uint32_t flags, size_t max_file, uint32_t* filter_index,
                    std::vector<char>* buffer) {
  pf::TWinControl* owner = FindOwnerForm(dialog);
  if (owner == nullptr) return false;
  // Filled with NULs first, so the name copied in next is followed by a terminator.
  buffer->assign(std::max(max_file, kSaveBuffer), '\0');
  std::memcpy(buffer->data(), fields.FileName().data(),
              std::min(fields.FileName().size(), kMaxPath));
  // Kept in a local because the record holds only a pointer into it, which must stay valid until
  // the dialog returns.
  const std::string filter = DialogFilterText(fields.Filter());
  pw::OpenFileName ofn;
  ofn.struct_size = pw::kOpenFileNameSize;
  ofn.owner = owner->Handle();
  ofn.filter = filter.c_str();
  ofn.filter_index = *filter_index;
  ofn.file = buffer->data();
  ofn.max_file = static_cast<uint32_t>(max_file);
  ofn.initial_dir = ".";
  ofn.default_ext = fields.DefaultExt().c_str();
  ofn.flags = flags;
  // Leaving here keeps the caller's filter index as it was, since it is copied back only on
  // success.
  if (!RunFileDialog(ofn, save)) return false;
  *filter_index = ofn.filter_index;
  buffer->back() = '\0';  // every string read from it ends inside
  return true;
}

pf::TWinControl* WindowedOwner(pf::TComponent* dialog) {
  auto* owner = dynamic_cast<pf::TWinControl*>(dialog->Owner());
  if (owner == nullptr) throw pf::EInvalidCast("Invalid class typecast");
  return owner;
}

}  // namespace

// The platform reads the filter as NUL-separated strings ended by an empty one: "Text|*.txt"
// becomes "Text", NUL, "*.txt", NUL, NUL. The result has embedded NULs, so its length can't be
// taken from c_str().
std::string DialogFilterText(const std::string& filter) {
  std::string text = filter;
  std::replace(text.begin(), text.end(), '|', '\0');
  text.push_back('\0');
  text.push_back('\0');
  return text;
}

// ---- Save.

const pf::ClassInfo& TgSaveDialog::StaticClass() {
  using D = TgSaveDialog;
  static const pf::ClassInfo& info =
      FileDialogFields::Publish(pf::ClassBuilder<D>("TgSaveDialog"))
          .Property("FilterIndex", &D::FilterIndex, &D::SetFilterIndex)
          .Default(1)
          .Build();
  return info;
}

TgSaveDialog::TgSaveDialog(pf::TComponent* owner)
    : pf::TComponent(owner), patterns_(std::make_unique<pf::TStringList>()) {}

TgSaveDialog::~TgSaveDialog() = default;

bool TgSaveDialog::Execute() {
  std::vector<char> buffer;
  // A negative index becomes 0 here; converted directly it would turn into a huge unsigned number.
  uint32_t index = static_cast<uint32_t>(std::max(filter_index_, 0));
  if (!ShowFileDialog(this, *this, /*save=*/true,
                      pw::kOfnOverwritePrompt | pw::kOfnHideReadOnly | pw::kOfnPathMustExist,
                      kMaxPath, &index, &buffer))
    return false;
  file_name_ = buffer.data();
  filter_index_ = static_cast<int32_t>(index);
  // The patterns are the parts of the filter that start with '*'.
  patterns_->Clear();
  size_t start = 0;
  // The test is <= so that an empty last part is visited too. The last part ends at size(), which
  // puts start one past it and ends the loop. "Text|*.txt|All|*.*" leaves "*.txt" and "*.*".
  while (start <= filter_.size()) {
    const size_t end = std::min(filter_.find('|', start), filter_.size());
    const std::string part = filter_.substr(start, end - start);
    if (!part.empty() && part[0] == '*') patterns_->Add(part);
    start = end + 1;
  }
  return_ext_.clear();
  // The filter index counts from 1 and the list from 0. Dropping the '*' turns "*.txt" into
  // ".txt"; an index of 0 or past the patterns leaves the extension empty.
  if (filter_index_ >= 1 && patterns_->Count() >= filter_index_)
    return_ext_ = patterns_->Strings(filter_index_ - 1).substr(1);
  if (!return_ext_.empty() && return_ext_ != ".*") {
    // The typed extension stays only when it is the chosen filter's own.
    const std::string ext = ExtensionOf(file_name_);
    // With patterns "*.txt" and "*.csv" and the first chosen, "a.TXT" stays, "a" becomes "a.txt"
    // and "a.csv" becomes "a.csv.txt", because its extension belongs to the other filter.
    bool keep = false;
    if (!ext.empty()) {
      const std::string wanted = Lower("*" + ext);
      for (int i = 0; i < patterns_->Count(); ++i) {
        if (Lower(patterns_->Strings(i)) == wanted) {
          keep = i == filter_index_ - 1;
          break;
        }
      }
    }
    if (!keep) file_name_ += return_ext_;
  }
  return true;
}

// ---- Open.

const pf::ClassInfo& TgOpenDialog::StaticClass() {
  using D = TgOpenDialog;
  static const pf::ClassInfo& info =
      FileDialogFields::Publish(pf::ClassBuilder<D>("TgOpenDialog"))
          .Property("FileMustExist", &D::FileMustExist, &D::SetFileMustExist)
          .Default(false)
          .Build();
  return info;
}

TgOpenDialog::TgOpenDialog(pf::TComponent* owner)
    : pf::TComponent(owner), files_(std::make_unique<pf::TStringList>()) {}

TgOpenDialog::~TgOpenDialog() = default;

bool TgOpenDialog::Execute() {
  // Cleared before the dialog is shown, so a cancelled run leaves no files while FileName keeps
  // its old value.
  files_->Clear();
  uint32_t flags = pw::kOfnHideReadOnly | pw::kOfnPathMustExist;
  if (file_must_exist_) flags |= pw::kOfnFileMustExist;
  // The explorer style makes the dialog separate several names with NULs, which the splitting
  // below depends on.
  if (multi_select_) flags |= pw::kOfnAllowMultiSelect | pw::kOfnExplorer;
  std::vector<char> buffer;
  uint32_t index = 1;
  if (!ShowFileDialog(this, *this, /*save=*/false, flags, kOpenBuffer, &index, &buffer))
    return false;
  if (!multi_select_) {
    file_name_ = buffer.data();
    files_->Add(file_name_);
    return true;
  }
  std::vector<std::string> parts;
  // An empty string ends the list. The buffer's last byte is NUL, so no part can run past its end.
  // "/data", "a", "b" give three parts, the folder first.
  for (size_t i = 0; i < buffer.size() && buffer[i] != '\0';) {
    parts.emplace_back(buffer.data() + i);
    i += parts.back().size() + 1;
  }
  // A single part is already the full path of the one chosen file, with no folder in front of it.
  if (parts.size() == 1) {
    files_->Add(parts[0]);
  } else if (parts.size() > 1) {
    std::string folder = parts[0];
    if (folder.empty() || folder.back() != '/') folder.push_back('/');
    for (size_t i = 1; i < parts.size(); ++i) {
      const std::string& name = parts[i];
      // An absolute path (as the dialog gives for a file of another folder) stands as it is.
      const bool absolute = name[0] == '/' || name[0] == '\\' ||
                            (name.size() >= 4 && name[1] == ':' && name[2] == '\\');
      files_->Add(absolute ? name : folder + name);
    }
  }
  // FileName becomes the first chosen file, so callers that want just one need not read the list.
  if (files_->Count() > 0) file_name_ = files_->Strings(0);
  return true;
}

// ---- Font.

const pf::ClassInfo& TgFontDialog::StaticClass() {
  using D = TgFontDialog;
  static const pf::ClassInfo& info = pf::ClassBuilder<D>("TgFontDialog")
                                         .Property("Font", &D::Font, &D::SetFont)
                                         .Build();
  return info;
}

TgFontDialog::TgFontDialog(pf::TComponent* owner)
    : pf::TComponent(owner), font_(std::make_unique<pf::TFont>()) {}

TgFontDialog::~TgFontDialog() = default;

bool TgFontDialog::Execute() {
  pf::TWinControl* owner = WindowedOwner(this);
  const platform::gdi::LogFont lf = platform::gdi::GetLogFont(font_->Handle());
  // Remembered to tell later whether the user picked another face.
  const std::string old_face = lf.face_name;
  pw::DialogFont font;
  font.height = lf.height;
  font.weight = lf.weight;
  font.italic = lf.italic;
  font.underline = lf.underline;
  font.strike_out = lf.strike_out;
  font.char_set = lf.char_set;
  font.face_name = lf.face_name;
  pw::ChooseFontRecord cf;
  cf.struct_size = pw::kChooseFontSize;
  cf.owner = owner->Handle();
  cf.log_font = &font;
  // The colour travels beside the font record, which has no field for it.
  cf.colors = pf::ColorToRGB(font_->Color());
  cf.flags = pw::kCfScreenFonts | pw::kCfInitToLogFontStruct | pw::kCfEffects;
  // The dialog worked on local records, so a cancel leaves font_ untouched.
  if (!pw::ChooseFont(&cf)) return false;

  font_->SetColor(static_cast<pf::TColor>(cf.colors));
  font_->SetName(font.face_name);
  font_->SetHeight(font.height);
  // The character set is taken over only with a new face; a difference in case alone, "arial" for
  // "Arial", doesn't count as one.
  if (Lower(font.face_name) != Lower(old_face)) font_->SetCharset(font.char_set);
  pf::TFontStyles style;
  // The style knows only bold or not, so a weight of 600 or 700 becomes bold and 400 doesn't.
  if (font.weight > 400) style.Include(pf::fsBold);
  if (font.italic) style.Include(pf::fsItalic);
  if (font.underline) style.Include(pf::fsUnderline);
  if (font.strike_out) style.Include(pf::fsStrikeOut);
  // The set was built from empty, so styles the user switched off are removed as well.
  font_->SetStyle(style);
  return true;
}

// ---- Colour.

const pf::ClassInfo& TgColorDialog::StaticClass() {
  using D = TgColorDialog;
  static const pf::ClassInfo& info = pf::ClassBuilder<D>("TgColorDialog")
                                         .Property("Color", &D::Color, &D::SetColor)
                                         .As(pf::ColorTypeInfo())
                                         .Build();
  return info;
}

bool TgColorDialog::Execute() {
  pf::TWinControl* owner = WindowedOwner(this);
  uint32_t custom[16];
  // The dialog needs all 16 custom colours. They start white on each run and are local, so colours
  // the user mixes there aren't kept.
  std::fill(std::begin(custom), std::end(custom), 0xFFFFFFu);
  pw::ChooseColorRecord cc;
  cc.struct_size = pw::kChooseColorSize;
  cc.owner = owner->Handle();
  cc.rgb_result = pf::ColorToRGB(color_);
  cc.cust_colors = custom;
  cc.flags = pw::kCcRgbInit;
  if (!pw::ChooseColor(&cc)) return false;
  // Stores a plain RGB value, even if the colour was a symbolic system colour before.
  color_ = static_cast<pf::TColor>(cc.rgb_result);
  return true;
}

}  // namespace brindle
