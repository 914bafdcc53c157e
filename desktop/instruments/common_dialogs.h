// Components without a window of their own that show the common dialogs: save file, open
// file, font and colour. Execute shows the modal dialog and answers true when the user
// confirmed it, after copying the choice into the component's properties; a cancel leaves
// them as they were. Each owns its lists and font.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/forms/class_builder.h"
#include "platform/forms/colors.h"
#include "platform/forms/component.h"
#include "platform/forms/graphics.h"
#include "platform/forms/string_list.h"

namespace brindle {

namespace pf = platform::forms;

// The file dialogs' and file pickers' FileName, Filter and DefaultExt. Filter is pairs of
// display text and pattern separated by '|' ("Text|*.txt|All|*.*").
class FileDialogFields {
 public:
  const std::string& FileName() const { return file_name_; }
  void SetFileName(const std::string& v) { file_name_ = v; }
  const std::string& Filter() const { return filter_; }
  void SetFilter(const std::string& v) { filter_ = v; }
  const std::string& DefaultExt() const { return default_ext_; }
  void SetDefaultExt(const std::string& v) { default_ext_ = v; }

  // Publishes the three, in this order, on a class that has them.
  template <class C>
  static pf::ClassBuilder<C>& Publish(pf::ClassBuilder<C>&& builder) {
    return builder
        .Property("FileName", [](const C& c) { return c.FileName(); },
                  [](C& c, const std::string& v) { c.SetFileName(v); })
        .Default(std::string())
        .Property("Filter", [](const C& c) { return c.Filter(); },
                  [](C& c, const std::string& v) { c.SetFilter(v); })
        .Default(std::string())
        .Property("DefaultExt", [](const C& c) { return c.DefaultExt(); },
                  [](C& c, const std::string& v) { c.SetDefaultExt(v); })
        .Default(std::string());
  }

 protected:
  std::string file_name_;
  std::string filter_;
  std::string default_ext_;
};

class TgSaveDialog : public pf::TComponent, public FileDialogFields {
 public:
  KVX_FORMS_CLASS(TgSaveDialog, pf::TComponent)
  explicit TgSaveDialog(pf::TComponent* owner);
  ~TgSaveDialog() override;

  // False without an owner window (a form, or the outermost windowed owner), or when
  // cancelled. On success FileName gets the chosen filter's extension (ReturnExt) unless
  // it already ends in it.
  bool Execute();

  int32_t FilterIndex() const { return filter_index_; }
  void SetFilterIndex(int32_t v) { filter_index_ = v; }
  // The chosen filter's pattern without its '*' (".txt"); empty when none.
  const std::string& ReturnExt() const { return return_ext_; }

 private:
  int32_t filter_index_ = 1;
  std::string return_ext_;
  std::unique_ptr<pf::TStringList> patterns_;
};

class TgOpenDialog : public pf::TComponent, public FileDialogFields {
 public:
  KVX_FORMS_CLASS(TgOpenDialog, pf::TComponent)
  explicit TgOpenDialog(pf::TComponent* owner);
  ~TgOpenDialog() override;

  // False without an owner window or when cancelled. On success Files holds every chosen
  // path (with multi-select, names joined to their folder) and FileName the first.
  bool Execute();

  bool FileMustExist() const { return file_must_exist_; }
  void SetFileMustExist(bool v) { file_must_exist_ = v; }
  bool MultiSelect() const { return multi_select_; }
  void SetMultiSelect(bool v) { multi_select_ = v; }
  pf::TStrings* Files() const { return files_.get(); }

 private:
  bool file_must_exist_ = false;
  bool multi_select_ = false;
  std::unique_ptr<pf::TStringList> files_;
};

class TgFontDialog : public pf::TComponent {
 public:
  KVX_FORMS_CLASS(TgFontDialog, pf::TComponent)
  explicit TgFontDialog(pf::TComponent* owner);
  ~TgFontDialog() override;

  // The owner must be a windowed control (else EInvalidCast). On OK the font takes the
  // face, height, weight (bold above 400), italic, underline and strike-out chosen, and
  // the character set only when the face changed.
  bool Execute();

  pf::TFont* Font() const { return font_.get(); }
  // Copies into the dialog's own font.
  void SetFont(pf::TFont* font) { font_->Assign(font); }

 private:
  std::unique_ptr<pf::TFont> font_;
};

class TgColorDialog : public pf::TComponent {
 public:
  KVX_FORMS_CLASS(TgColorDialog, pf::TComponent)
  explicit TgColorDialog(pf::TComponent* owner) : pf::TComponent(owner) {}

  // The owner must be a windowed control (else EInvalidCast). On OK Color is the RGB
  // colour chosen.
  bool Execute();

  pf::TColor Color() const { return color_; }
  void SetColor(pf::TColor c) {
    if (c != color_) color_ = c;
  }

 private:
  pf::TColor color_ = pf::clBlack;
};

// The text handed to the file dialogs: Filter with every '|' a NUL, and two NULs at the
// end.
std::string DialogFilterText(const std::string& filter);

}  // namespace brindle
