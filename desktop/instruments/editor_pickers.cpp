/*
 * Runs the modal dialogs behind a family of editor buttons and carries each confirmed result back
 * to the editor form. The colour, font and file pickers share one path: Execute marks the window
 * chain, builds a dialog on the stack, loads it from the picker, and on confirmation stores the
 * result before notifying the owner, repainting and firing OnChange. The value converter picker
 * takes its own route in Click, working on an associated edit when it has one and publishing the
 * open form through a file-wide pointer. A cancelled dialog returns before any field is written.
 */
#include "desktop/instruments/editor_pickers.h"

#include "desktop/instruments/draw_helpers.h"
#include "platform/forms/class_builder.h"

namespace brindle {
namespace {

constexpr int32_t kButtonSize = 21;

// Non-owning. Click of the value converter picker sets it for the length of its modal loop and
// resets it on every way out.
TgValueConverterEditForm* open_converter = nullptr;

// Marks the picker and its parents control parents for the time a dialog is up, and
// clears the mark on the picker's own window afterwards, also when the dialog throws.
class ControlParentWhileOpen {
 public:
  // With mark false no style is added, but the destructor still clears the picker's own window.
  // Declare the guard before the dialog, as each Execute does, so that the dialog is destroyed
  // first.
  ControlParentWhileOpen(pf::TWinControl* picker, bool mark) : picker_(picker) {
    if (mark) AddControlParentStyle(picker);
  }
  ~ControlParentWhileOpen() {
    if (picker_->HandleAllocated()) SetControlParentStyle(picker_->Handle(), false);
  }
  ControlParentWhileOpen(const ControlParentWhileOpen&) = delete;
  ControlParentWhileOpen& operator=(const ControlParentWhileOpen&) = delete;

 private:
  pf::TWinControl* picker_;
};

// A folder proposes "Untitled" inside it.
std::string ProposedName(const std::string& file_name) {
  // The empty test must come first, because back() on an empty string is undefined. "/tmp/"
  // becomes "/tmp/Untitled", while "/tmp" has no trailing separator and passes through unchanged.
  if (!file_name.empty() && (file_name.back() == '/' || file_name.back() == '\\'))
    return file_name + "Untitled";
  return file_name;
}

// The picker's fields into its dialog; a folder proposes "Untitled" inside it.
void LoadFileDialog(const FileDialogFields& picker, FileDialogFields* dialog) {
  dialog->SetFileName(ProposedName(picker.FileName()));
  dialog->SetFilter(picker.Filter());
  dialog->SetDefaultExt(picker.DefaultExt());
}

int64_t PickerDialogCode() { return pf::DLGC_WANTTAB | pf::DLGC_WANTALLKEYS; }

}  // namespace

TgValueConverterEditForm* ValueConverterEditForm() { return open_converter; }

// ---- Colour.

const pf::ClassInfo& TgComponentEditorColorPicker::StaticClass() {
  using P = TgComponentEditorColorPicker;
  static const pf::ClassInfo& info = pf::ClassBuilder<P>("TgComponentEditorColorPicker")
                                         .Property("OnChange", &P::OnChange, &P::OnChange)
                                         .Build();
  return info;
}

TgComponentEditorColorPicker::TgComponentEditorColorPicker(pf::TComponent* owner)
    : TgEditorTabKeys(owner) {
  // The button has to exist before the SetBounds call at the end, since this class's override
  // places it. At width 47 the button's left edge lands at 47 - 21 = 26.
  button_ = new pf::TButton(this);
  button_->SetCaption("...");
  pf::TFontStyles bold;
  bold.Include(pf::fsBold);
  button_->Font()->SetStyle(bold);
  button_->SetBounds(0, 0, kButtonSize, kButtonSize);
  button_->SetParent(this);
  button_->OnClick = [this](pf::TObject*) {
    if (Enabled()) Execute();
  };
  SetBounds(Left(), Top(), 47, 21);
}

void TgComponentEditorColorPicker::SetBounds(int32_t left, int32_t top, int32_t width,
                                             int32_t height) {
  pf::TCustomControl::SetBounds(left, top, width, height);
  // Reads Width() and Height() back after the base call, so the button follows the size the
  // control really took. At width 80 a 21 wide button starts at 59.
  button_->SetBounds(Width() - button_->Width(), 0, button_->Width(), Height());
}

void TgComponentEditorColorPicker::SetColor(pf::TColor c) {
  // Setting a colour from code repaints but tells neither the form nor OnChange; those belong to a
  // confirmed dialog in Execute.
  if (c == color_) return;
  color_ = c;
  Invalidate();
}

void TgComponentEditorColorPicker::Disable() {
  SetEnabled(false);
  // The button is a control of its own, so its enabled state is switched along with the picker's.
  button_->SetEnabled(false);
  Invalidate();
}

void TgComponentEditorColorPicker::Enable() {
  SetEnabled(true);
  button_->SetEnabled(true);
  Invalidate();
}

pf::TRect TgComponentEditorColorPicker::SwatchRect() const {
  // Leaves one pixel free before the button: at width 80 the right edge is 80 - 21 - 1 = 58.
  return {0, 0, Width() - button_->Width() - 1, Height()};
}

void TgComponentEditorColorPicker::Paint() {
  pf::TCanvas& canvas = *Canvas();
  canvas.Pen()->SetColor(pf::clBlack);
  canvas.Brush()->SetColor(Enabled() ? color_ : pf::clBtnFace);
  canvas.Rectangle(SwatchRect());
}

void TgComponentEditorColorPicker::DblClick() {
  pf::TCustomControl::DblClick();
  Execute();
}

bool TgComponentEditorColorPicker::Execute() {
  ControlParentWhileOpen mark(this, true);
  TgColorDialog dialog(this);
  dialog.SetColor(color_);
  if (!dialog.Execute()) return false;
  // Assigned directly instead of through SetColor, whose early return would skip the repaint for
  // an equal colour. Confirming the same colour again still notifies. OnChange comes last, so its
  // handler already sees the new colour.
  color_ = dialog.Color();
  NotifyEditorValueChanged(Owner());
  Invalidate();
  if (OnChange) OnChange(this);
  return true;
}

void TgComponentEditorColorPicker::DoEnter() {
  // Nothing here takes the mark off again; the guard in Execute clears it on the picker's own
  // window once a dialog closes.
  AddControlParentStyle(this);
  pf::TCustomControl::DoEnter();
}

void TgComponentEditorColorPicker::WndProc(pf::TMessage& message) {
  if (message.Msg == pf::WM_GETDLGCODE) {
    message.Result = PickerDialogCode();
    return;
  }
  pf::TCustomControl::WndProc(message);
}

// ---- Button pickers.

const pf::ClassInfo& TgComponentEditorPickerButton::StaticClass() {
  using P = TgComponentEditorPickerButton;
  static const pf::ClassInfo& info = pf::ClassBuilder<P>("TgComponentEditorPickerButton")
                                         .Property("OnChange", &P::OnChange, &P::OnChange)
                                         .Build();
  return info;
}

void TgComponentEditorPickerButton::WndProc(pf::TMessage& message) {
  if (message.Msg == pf::WM_GETDLGCODE) {
    message.Result = PickerDialogCode();
    return;
  }
  TgComponentEditorButton::WndProc(message);
}

// Callers store the new value first, because the form and the OnChange handler may read it during
// these calls.
void TgComponentEditorPickerButton::Changed() {
  NotifyEditorValueChanged(Owner());
  Invalidate();
  if (OnChange) OnChange(this);
}

const pf::ClassInfo& TgComponentEditorFontPicker::StaticClass() {
  static const pf::ClassInfo& info =
      pf::ClassBuilder<TgComponentEditorFontPicker>("TgComponentEditorFontPicker").Build();
  return info;
}

TgComponentEditorFontPicker::TgComponentEditorFontPicker(pf::TComponent* owner)
    : TgComponentEditorPickerButton(owner), font_(std::make_unique<pf::TFont>()) {
  SetCaption("Font");
}

TgComponentEditorFontPicker::~TgComponentEditorFontPicker() = default;

void TgComponentEditorFontPicker::Click() {
  // The base call runs OnClick before the dialog opens, so a handler can still prepare the picker.
  TgComponentEditorPickerButton::Click();
  Execute();
}

bool TgComponentEditorFontPicker::Execute() {
  ControlParentWhileOpen mark(this, true);
  TgFontDialog dialog(this);
  dialog.SetFont(font_.get());
  if (!dialog.Execute()) return false;
  // Copies into the picker's own font, so the pointer from SelectedFont() stays the same across
  // choices and does not depend on the local dialog.
  font_->Assign(dialog.Font());
  Changed();
  return true;
}

const pf::ClassInfo& TgComponentEditorOpenPicker::StaticClass() {
  using P = TgComponentEditorOpenPicker;
  // Publish adds the shared file properties and hands the builder back for the chain. The defaults
  // match the members' initial values.
  static const pf::ClassInfo& info =
      FileDialogFields::Publish(pf::ClassBuilder<P>("TgComponentEditorOpenPicker"))
          .Property("FileMustExist", &P::FileMustExist, &P::SetFileMustExist)
          .Default(false)
          .Property("AllowMultiSelect", &P::AllowMultiSelect, &P::SetAllowMultiSelect)
          .Default(false)
          .Build();
  return info;
}

TgComponentEditorOpenPicker::TgComponentEditorOpenPicker(pf::TComponent* owner)
    : TgComponentEditorPickerButton(owner), files_(std::make_unique<pf::TStringList>()) {
  SetCaption("Open");
  SetTabStop(true);
}

TgComponentEditorOpenPicker::~TgComponentEditorOpenPicker() = default;

void TgComponentEditorOpenPicker::Click() {
  TgComponentEditorPickerButton::Click();
  Execute();
}

bool TgComponentEditorOpenPicker::Execute() {
  ControlParentWhileOpen mark(this, true);
  TgOpenDialog dialog(this);
  LoadFileDialog(*this, &dialog);
  dialog.SetFileMustExist(file_must_exist_);
  dialog.SetMultiSelect(allow_multi_select_);
  if (!dialog.Execute()) return false;
  file_name_ = dialog.FileName();
  // With several files chosen, FileName is a single name and Files holds the whole list.
  files_->Assign(dialog.Files());
  Changed();
  return true;
}

const pf::ClassInfo& TgComponentEditorSavePicker::StaticClass() {
  using P = TgComponentEditorSavePicker;
  static const pf::ClassInfo& info =
      FileDialogFields::Publish(pf::ClassBuilder<P>("TgComponentEditorSavePicker")).Build();
  return info;
}

TgComponentEditorSavePicker::TgComponentEditorSavePicker(pf::TComponent* owner)
    : TgComponentEditorPickerButton(owner) {
  SetCaption("Save");
  SetTabStop(true);
}

void TgComponentEditorSavePicker::Click() {
  TgComponentEditorPickerButton::Click();
  Execute();
}

bool TgComponentEditorSavePicker::Execute() {
  // A save picker can be run without a parent, in which case no control parent marks are set.
  ControlParentWhileOpen mark(this, Parent() != nullptr);
  TgSaveDialog dialog(this);
  LoadFileDialog(*this, &dialog);
  if (!dialog.Execute()) return false;
  file_name_ = dialog.FileName();
  Changed();
  return true;
}

// ---- Value converter.

const pf::ClassInfo& TgComponentEditorValueConverterPicker::StaticClass() {
  using P = TgComponentEditorValueConverterPicker;
  static const pf::ClassInfo& info =
      pf::ClassBuilder<P>("TgComponentEditorValueConverterPicker")
          .Property("Associate", &P::Associate, &P::SetAssociate)
          .Property("DateTime", &P::DateTime, &P::SetDateTime)
          .Default(0.0)
          .Property("DefaultPage", &P::DefaultPage, &P::SetDefaultPage)
          .Default(gvcptInterval)
          .Property("TranslationMethod", &P::TranslationMethod, &P::TranslationMethod)
          .Build();
  return info;
}

TgComponentEditorValueConverterPicker::TgComponentEditorValueConverterPicker(
    pf::TComponent* owner)
    : TgComponentEditorPickerButton(owner) {
  SetCaption("...");
  SetTabStop(true);
  SetBounds(Left(), Top(), kButtonSize, kButtonSize);
}

TgComponentEditorValueConverterPicker::~TgComponentEditorValueConverterPicker() {
  // Withdraws the request, so an edit that outlives the picker does not notify a destroyed object.
  if (associate_) associate_->RemoveFreeNotification(this);
}

void TgComponentEditorValueConverterPicker::SetAssociate(TgComponentEditorEdit* edit) {
  // Leaves the old edit before taking the new one, which also makes setting the same edit twice
  // harmless. Null just detaches and keeps the current bounds.
  if (associate_) associate_->RemoveFreeNotification(this);
  associate_ = edit;
  if (!edit) return;
  edit->FreeNotification(this);
  // Worked out once, here; moving the edit later does not move the picker. An edit at left 10 and
  // 100 wide puts it at 110.
  SetBounds(edit->Left() + edit->Width(), edit->Top(), Width(), edit->Height());
}

void TgComponentEditorValueConverterPicker::Notification(pf::TComponent* component,
                                                         pf::TOperation operation) {
  TgComponentEditorPickerButton::Notification(component, operation);
  // When the edit goes away the pointer is dropped, and Click falls back to date_time_.
  if (operation == pf::opRemove && component == associate_) associate_ = nullptr;
}

void TgComponentEditorValueConverterPicker::Click() {
  TgComponentEditorPickerButton::Click();
  auto form = std::make_unique<TgValueConverterEditForm>(this);
  open_converter = form.get();
  // Declared after form and therefore destroyed before it, so the pointer is null by the time the
  // form is deleted, also on cancel or an exception.
  struct Forget {
    ~Forget() { open_converter = nullptr; }
  } forget;
  pf::TTabSheet* const pages[] = {form->IntervalTabSheet(), form->DateTimeTabSheet(),
                                  form->Price32TabSheet()};
  // The array follows the order of the page enumeration. A page value outside the range opens the
  // interval sheet instead of indexing past the three entries.
  const int page = default_page_ >= gvcptInterval && default_page_ <= gvcptPrice32nd ? default_page_ : 0;
  form->PageControl()->SetActivePage(pages[page]);
  if (TranslationMethod) TranslationMethod(form.get());
  // The edit's number wins over date_time_ whenever an edit is associated.
  form->SetValue(associate_ ? associate_->GetAsFloat() : date_time_);
  if (form->ShowModal() != pf::mrOk) return;
  // Kept even with an associate, so DateTime() reports the last confirmed value either way.
  date_time_ = form->GetValue();
  if (associate_) associate_->SetFloatByUser(date_time_);
  if (OnChange) OnChange(this);
}

}  // namespace brindle
