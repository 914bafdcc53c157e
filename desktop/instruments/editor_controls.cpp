/*
 * Implements the input controls of a component editor and the way they report edits to its form. A
 * change by the user ends in NotifyEditorValueChanged, which reaches the form through the
 * control's owner, not its parent. A value set from code runs inside a Detached scope, which
 * silences the control's event and raises programmatic_ so that the form is not told. The edit
 * reports when its text is committed, and the up-down steps an associated edit. Tab, arrow and
 * mouse release messages are handled here too, because the order in which they arrive decides
 * which control acts and when.
 */
#include "desktop/instruments/editor_controls.h"

#include <algorithm>
#include <cstdint>
#include <utility>

#include "desktop/instruments/draw_helpers.h"
#include "platform/forms/class_builder.h"
#include "platform/forms/conversions.h"
#include "platform/forms/text_utils.h"

namespace brindle {
namespace {

constexpr uint32_t kTabChar = 9;
constexpr uint32_t kLineFeedChar = 10;
constexpr uint32_t kReturnChar = 13;
constexpr uint32_t kEscapeChar = 27;
constexpr uint16_t kVkTab = 9;
constexpr uint16_t kVkReturn = 13;
constexpr uint16_t kVkLeft = 37;
constexpr uint16_t kVkRight = 39;

// Detaches an event for a scope and sets a flag, restoring both on the way out (also when
// the code between throws).
template <class E>
class Detached {
 public:
  // The flag's old value is kept too, so a scope opened inside another one leaves the flag up when
  // it ends. Copying is barred because a second object would restore the same event again.
  Detached(E& event, bool& flag) : event_(event), saved_(std::move(event)), flag_(flag),
                                   saved_flag_(flag) {
    // Moving from an event need not leave it empty, so it is cleared to keep its handler from
    // running inside the scope.
    event_ = nullptr;
    flag_ = true;
  }
  ~Detached() {
    event_ = std::move(saved_);
    flag_ = saved_flag_;
  }
  Detached(const Detached&) = delete;
  Detached& operator=(const Detached&) = delete;

 private:
  E& event_;
  E saved_;
  bool& flag_;
  bool saved_flag_;
};

// Runs handle with flag up, and down afterwards also when it raised.
template <class F>
void WithFlag(bool& flag, F&& handle) {
  // The flag ends as false whatever it was before, unlike in Detached, so calls on the same flag
  // must not be nested.
  flag = true;
  try {
    handle();
  } catch (...) {
    flag = false;
    throw;
  }
  flag = false;
}

}  // namespace

// ---- Form.

const pf::ClassInfo& TgCustomEditorForm::StaticClass() {
  using F = TgCustomEditorForm;
  // Built once, on the first call; later calls return the same object.
  static const pf::ClassInfo& info =
      pf::ClassBuilder<F>("TgCustomEditorForm")
          .Property("PixelsPerInch", &F::PixelsPerInch, &F::SetPixelsPerInch)
          .NoDefault()
          .Property("AutoScroll", &F::AutoScroll, &F::SetAutoScroll)
          .Default(true)
          .Property("OnClose", &F::OnClose, &F::OnClose)
          .Property("OnDestroy", &F::OnDestroy, &F::OnDestroy)
          .Build();
  return info;
}

TgCustomEditorForm::TgCustomEditorForm(pf::TComponent* owner) : pf::TCustomForm(owner) {}

TgCustomEditorForm::~TgCustomEditorForm() {
  // The handler runs before the base form is torn down, but after the members of any class derived
  // from this one are gone. An exception that leaves it ends the program, because destructors do
  // not let exceptions out by default.
  if (OnDestroy) OnDestroy(this);
}

void NotifyEditorValueChanged(pf::TComponent* owner) {
  // The cast gives null for a null owner and for any other kind of owner, so a control placed
  // elsewhere simply reports to nobody.
  if (auto* form = dynamic_cast<TgCustomEditorForm*>(owner)) form->ValueChanged();
}

namespace {
// The control whose Tab key went down last. The Tab character reaches the control that
// has the focus when it arrives, which may be the one the key moved it to: only the
// control that saw the key go down acts on it.
thread_local pf::TWinControl* tab_down = nullptr;
}  // namespace

// The pointer is only compared later, not followed, so it does no harm if the control is destroyed
// before the character arrives.
void EditorKeyDown(pf::TWinControl* control, uint16_t key) {
  if (key == kVkTab) tab_down = control;
}

// Returns true for each Tab character, also when the focus does not move, and zeroes the key so
// that it is not typed. If Tab went down in A and the focus is already in B, B swallows the
// character here and the focus does not jump a second time.
bool EditorTabKey(pf::TWinControl* control, uint32_t& key) {
  if (key != kTabChar) return false;
  key = 0;
  if (tab_down != control) return true;
  // Cleared before the focus moves, so one key press moves it at most once, even if handlers run
  // during SelectNext.
  tab_down = nullptr;
  if (auto* form = dynamic_cast<pf::TCustomForm*>(control->Owner()))
    form->SelectNext(form->ActiveControl(), !ShiftKeyDown(), true);
  return true;
}

// ---- Edit.

const pf::ClassInfo& TgComponentEditorEdit::StaticClass() {
  using E = TgComponentEditorEdit;
  static const pf::ClassInfo& info =
      pf::ClassBuilder<E>("TgComponentEditorEdit")
          .Property("Text", &E::Text, &E::SetText)
          .Default(std::string())
          .Property("ReadOnly", &E::ReadOnly, &E::SetReadOnly)
          .Default(false)
          .Property("TabStop", &E::TabStop, &E::SetTabStop)
          .Default(true)
          .Property("OnChange", &E::OnChange, &E::OnChange)
          .Property("OnUpdate", &E::OnUpdate, &E::OnUpdate)
          .Build();
  return info;
}

TgComponentEditorEdit::TgComponentEditorEdit(pf::TComponent* owner) : TgEditorTabKeys(owner) {
  SetBounds(Left(), Top(), Width(), 21);
}

void TgComponentEditorEdit::Disable() {
  // Opened before SetEnabled, so a commit that disabling sets off would not reach the form either.
  // OnUpdate is not detached.
  Detached<pf::TNotifyEvent> quiet(OnChange, programmatic_);
  SetEnabled(false);
  SetText("");
  // Matches the emptied text, so the next CommitText finds no difference and reports nothing.
  committed_.clear();
  SetColor(pf::clBtnFace);
}

void TgComponentEditorEdit::Enable() {
  SetEnabled(true);
  SetColor(pf::clWindow);
}

void TgComponentEditorEdit::SetEnabled(bool v) {
  pf::TCustomEdit::SetEnabled(v);
  SetColor(v ? pf::clWindow : pf::clBtnFace);
}

// Text that is no integer reads as 0, so a caller cannot tell an empty or mistyped field from a
// real zero. Blanks around the number are ignored: " 12 " gives 12.
int32_t TgComponentEditorEdit::GetAsInteger() const {
  int32_t value = 0;
  return pf::TryStrToInt(pf::Trim(Text()), &value) ? value : 0;
}

double TgComponentEditorEdit::GetAsFloat() const {
  double value = 0;
  return pf::TryStrToFloat(pf::Trim(Text()), &value) ? value : 0;
}

void TgComponentEditorEdit::WriteProgrammatically(const std::string& text) {
  Detached<pf::TNotifyEvent> quiet(OnChange, programmatic_);
  SetText(text);
  // The new text counts as committed at once: leaving the field reports no edit, and Escape comes
  // back to this value.
  committed_ = text;
}

void TgComponentEditorEdit::SetAsString(const std::string& value) { WriteProgrammatically(value); }
void TgComponentEditorEdit::SetAsInteger(int32_t value) {
  WriteProgrammatically(pf::IntToStr(value));
}
void TgComponentEditorEdit::SetAsFloat(double value) {
  WriteProgrammatically(pf::FloatToStr(value));
}

// OnChange stays attached here, since this stands for a user's edit. A step from a committed 5 to
// 6 reaches the form twice, once from this call and once from CommitText; a step that leaves the
// text as it was reaches it once. ValueChanged therefore has to bear repeats.
void TgComponentEditorEdit::SetIntegerByUser(int32_t value) {
  SetText(pf::IntToStr(value));
  NotifyEditorValueChanged(Owner());
  CommitText();
}

void TgComponentEditorEdit::SetFloatByUser(double value) {
  SetText(pf::FloatToStr(value));
  NotifyEditorValueChanged(Owner());
  CommitText();
}

void TgComponentEditorEdit::CommitText() {
  if (Text() == committed_) return;
  // Stored before the handlers run. Enter, DoExit and the loss of focus can all commit the same
  // edit, also from within a handler, and each call after the first returns at the comparison
  // above.
  committed_ = Text();
  if (OnUpdate) OnUpdate(this);
  if (!programmatic_) NotifyEditorValueChanged(Owner());
}

void TgComponentEditorEdit::KeyDown(uint16_t& key, pf::TShiftState shift) {
  // Return comes both as a key and as a character, and KeyPress handles the second; its commit
  // then finds nothing new.
  if (key == kVkReturn) {
    CommitText();
    key = 0;
    SelectAll();
    return;
  }
  TgEditorTabKeys::KeyDown(key, shift);
}

void TgComponentEditorEdit::KeyPress(uint32_t& key) {
  switch (key) {
    case kReturnChar:
      CommitText();
      key = 0;
      SelectAll();
      return;
    case kLineFeedChar:
      key = 0;
      return;
    case kEscapeChar:
      key = 0;
      // Goes back to the last committed text, not to the text the field had on entry: after typing
      // 7, Enter and 8, Escape restores 7. OnChange is attached, so its handler can follow the
      // change.
      SetText(committed_);
      SelectAll();
      return;
    default:
      TgEditorTabKeys::KeyPress(key);
  }
}

void TgComponentEditorEdit::DoEnter() {
  // Marks the control and its parents up to the form, so that dialog navigation descends into
  // nested windows. On entry the window is sure to exist.
  AddControlParentStyle(this);
  pf::TCustomEdit::DoEnter();
}

void TgComponentEditorEdit::DoExit() {
  // Commits before the base runs, so exit handling already finds the form up to date.
  CommitText();
  pf::TCustomEdit::DoExit();
}

void TgComponentEditorEdit::WndProc(pf::TMessage& message) {
  switch (message.Msg) {
    case pf::WM_GETDLGCODE:
      // Added, not or-ed: the base's want-arrows becomes want-all-keys.
      pf::TCustomEdit::WndProc(message);
      // The base has to fill in Result first. Want-arrows is 1 and want-tab is 2, so a base answer
      // with the arrows bit gives 1 + 1 + 2 = 4, which is want-all-keys; or-ing would give 3.
      message.Result += pf::DLGC_WANTARROWS + pf::DLGC_WANTTAB;
      return;
    case pf::CM_WANTSPECIALKEY:
      // Left and right stay with the edit to move the caret; for other keys 0 leaves the choice to
      // the form's own handling.
      message.Result = message.WParam == kVkLeft || message.WParam == kVkRight ? 1 : 0;
      return;
    case pf::WM_KILLFOCUS:
      pf::TCustomEdit::WndProc(message);
      // The focus can go to another window while the form's active control stays the same, and
      // then DoExit does not run; this commit covers that case.
      CommitText();
      return;
    default:
      pf::TCustomEdit::WndProc(message);
  }
}

// ---- Up-down.

const pf::ClassInfo& TgUpDown::StaticClass() {
  using U = TgUpDown;
  static const pf::ClassInfo& info = pf::ClassBuilder<U>("TgUpDown")
                                         .Property("Associate", &U::Associate, &U::SetAssociate)
                                         .Property("Min", &U::Min, &U::SetMin)
                                         .Default(0)
                                         .Property("Max", &U::Max, &U::SetMax)
                                         .Default(100)
                                         .Property("Increment", &U::Increment, &U::SetIncrement)
                                         .Default(1)
                                         .Build();
  return info;
}

TgUpDown::TgUpDown(pf::TComponent* owner) : pf::TGraphicControl(owner) {
  SetBounds(Left(), Top(), 15, 21);
  // Owned by the up-down, so the timer does not outlive the this pointer that its handler
  // captures.
  timer_ = new pf::TTimer(this);
  timer_->SetEnabled(false);
  timer_->SetInterval(500);
  timer_->OnTimer = [this](pf::TObject* sender) { TimerTick(sender); };
}

TgUpDown::~TgUpDown() {
  // Otherwise the edit would later notify an object that is gone.
  if (associate_) associate_->RemoveFreeNotification(this);
}

void TgUpDown::SetAssociate(TgComponentEditorEdit* edit) {
  // The old edit is released first, so only the current one notifies this control. The position is
  // taken from the edit at this moment: an edit at left 10 and 80 wide puts the up-down at 90, so
  // the edit should have its final bounds before it is associated.
  if (associate_) associate_->RemoveFreeNotification(this);
  associate_ = edit;
  if (!edit) return;
  edit->FreeNotification(this);
  SetBounds(edit->Left() + edit->Width(), edit->Top(), Width(), edit->Height());
}

void TgUpDown::Notification(pf::TComponent* component, pf::TOperation operation) {
  pf::TGraphicControl::Notification(component, operation);
  // Drops the pointer when the edit is freed first; without this, GetValue and the destructor
  // would use a dead object.
  if (operation == pf::opRemove && component == associate_) associate_ = nullptr;
}

void TgUpDown::Disable() {
  SetEnabled(false);
  // The edit also loses its text, so the value reads as 0 until it is set again after Enable.
  if (associate_) associate_->Disable();
  Invalidate();
}

void TgUpDown::Enable() {
  SetEnabled(true);
  if (associate_) associate_->Enable();
  Invalidate();
}

int32_t TgUpDown::GetValue() const { return associate_ ? associate_->GetAsInteger() : 0; }

void TgUpDown::SetValue(int32_t value) {
  if (!associate_) return;
  // Min and Max both 0 mean no limits. Otherwise the minimum is applied last and wins over a
  // smaller maximum: with 0 and 100, 101 becomes 100; with Min 10 and Max 5 every value becomes
  // 10.
  if (max_ != 0 || min_ != 0) value = std::max<int32_t>(std::min<int32_t>(value, max_), min_);
  if (user_step_)
    associate_->SetIntegerByUser(value);
  else
    associate_->SetAsInteger(value);
}

pf::TRect TgUpDown::UpRect() const {
  // Rounding down leaves a gap that belongs to neither half: at height 21, c is 10, the halves
  // cover rows 0 to 9 and 11 to 20, and row 10 is free. At height 22 two rows are free.
  const int32_t c = (Height() - 1) / 2;
  return {0, 0, Width(), c};
}

pf::TRect TgUpDown::DownRect() const {
  const int32_t c = (Height() - 1) / 2;
  return {0, Height() - c, Width(), Height()};
}

namespace {
// Right and bottom are exclusive, as in the rectangles that Paint fills, so hit areas and drawn
// halves agree.
bool Inside(const pf::TRect& r, pf::TPoint p) {
  return p.x >= r.left && p.x < r.right && p.y >= r.top && p.y < r.bottom;
}
}  // namespace

bool TgUpDown::UpPressed() const { return mouse_held_ && Inside(UpRect(), mouse_); }
bool TgUpDown::DownPressed() const { return mouse_held_ && Inside(DownRect(), mouse_); }

void TgUpDown::UserStep() {
  user_step_ = true;
  try {
    // Stepped in 64 bits and held to the 32-bit range: a stored Increment may be any value.
    const int64_t step = UpPressed() ? int64_t{increment_} : -int64_t{increment_};
    SetValue(static_cast<int32_t>(std::clamp<int64_t>(GetValue() + step, INT32_MIN, INT32_MAX)));
  } catch (...) {
    // Left up, the flag would make later SetValue calls from code look like the user's and notify
    // the form.
    user_step_ = false;
    throw;
  }
  user_step_ = false;
}

void TgUpDown::MouseDown(pf::TMouseButton button, pf::TShiftState shift, int32_t x, int32_t y) {
  pf::TGraphicControl::MouseDown(button, shift, x, y);
  if (button != pf::mbLeft) return;
  mouse_held_ = true;
  mouse_ = {x, y};
  // The last hold may have left the interval at 50 ms, so the longer first delay is set again. The
  // position and mouse_held_ must be stored before UserStep, which takes its direction from them.
  // The value steps at once, then after 500 ms, then every 50 ms.
  timer_->SetInterval(500);
  timer_->SetEnabled(true);
  Invalidate();
  UserStep();
}

void TgUpDown::MouseMove(pf::TShiftState shift, int32_t x, int32_t y) {
  pf::TGraphicControl::MouseMove(shift, x, y);
  if (!mouse_held_) return;
  // Only the position changes here; the next timer tick takes its direction from it.
  mouse_ = {x, y};
  Invalidate();
}

void TgUpDown::MouseUp(pf::TMouseButton button, pf::TShiftState shift, int32_t x, int32_t y) {
  pf::TGraphicControl::MouseUp(button, shift, x, y);
  if (button != pf::mbLeft) return;
  mouse_held_ = false;
  timer_->SetEnabled(false);
  Invalidate();
}

void TgUpDown::TimerTick(pf::TObject*) {
  if (timer_->Interval() != 50) timer_->SetInterval(50);
  UserStep();
}

void TgUpDown::Paint() {
  pf::TCanvas& canvas = *Canvas();
  const pf::TRect halves[2] = {UpRect(), DownRect()};
  const bool pressed[2] = {UpPressed(), DownPressed()};
  // Scales the arrow. A 15 by 21 control gives min(10, 15) / 7 = 1, an arrow 4 wide and 2 high;
  // below a height of 14 it is 0 and the arrow shrinks to a point.
  const int32_t s = std::min(Height() / 2, Width()) / 7;
  for (int i = 0; i < 2; ++i) {
    const pf::TRect& r = halves[i];
    canvas.Brush()->SetColor(pf::clBtnFace);
    canvas.FillRect(r);
    DrawBevelFrame(canvas, r, pressed[i] ? 0 : 1);
    const pf::TColor arrow = Enabled() ? pf::clBlack : pf::clGray;
    canvas.Pen()->SetColor(arrow);
    canvas.Brush()->SetColor(arrow);
    const int32_t cx = (r.left + r.right) / 2, cy = (r.top + r.bottom) / 2;
    if (i == 0)
      canvas.Polygon({{cx - 2 * s, cy + s}, {cx, cy - s}, {cx + 2 * s, cy + s}});
    else
      canvas.Polygon({{cx - 2 * s, cy - s}, {cx + 2 * s, cy - s}, {cx, cy + s}});
  }
}

// ---- Check box.

const pf::ClassInfo& TgComponentEditorCheckBox::StaticClass() {
  static const pf::ClassInfo& info =
      pf::ClassBuilder<TgComponentEditorCheckBox>("TgComponentEditorCheckBox").Build();
  return info;
}

void TgComponentEditorCheckBox::Disable() {
  Detached<pf::TNotifyEvent> quiet(OnClick, programmatic_);
  SetEnabled(false);
  SetChecked(false);
}

void TgComponentEditorCheckBox::SetAsBoolean(bool value) {
  Detached<pf::TNotifyEvent> quiet(OnClick, programmatic_);
  SetChecked(value);
}

void TgComponentEditorCheckBox::Click() {
  // Ignored while the mouse button is released, because the change of state already reports
  // through DoChange, which also calls OnClick.
  if (!releasing_) TgCheckBox::Click();
}

void TgComponentEditorCheckBox::DoChange() {
  TgCheckBox::DoChange();
  // State read while the component loads is not an edit, so neither the form nor OnClick hears of
  // it.
  if (IsLoading()) return;
  if (!programmatic_) NotifyEditorValueChanged(Owner());
  if (OnClick) OnClick(this);
}

void TgComponentEditorCheckBox::WndProc(pf::TMessage& message) {
  if (message.Msg == pf::WM_GETDLGCODE) {
    message.Result = pf::DLGC_WANTTAB | pf::DLGC_WANTALLKEYS;
    return;
  }
  if (message.Msg == pf::WM_LBUTTONUP) {
    WithFlag(releasing_, [&] { TgCheckBox::WndProc(message); });
    return;
  }
  TgCheckBox::WndProc(message);
}

// ---- Radio group.

const pf::ClassInfo& TgComponentEditorRadioGroup::StaticClass() {
  static const pf::ClassInfo& info =
      pf::ClassBuilder<TgComponentEditorRadioGroup>("TgComponentEditorRadioGroup").Build();
  return info;
}

void TgComponentEditorRadioGroup::Disable() {
  Detached<pf::TNotifyEvent> quiet(OnClick, programmatic_);
  SetEnabled(false);
  SetItemIndex(-1);
}

void TgComponentEditorRadioGroup::SetAsInteger(int32_t value) {
  // Both scopes share one flag and end in reverse order: the inner one puts back true, the outer
  // one the value from before the call.
  Detached<pf::TNotifyEvent> no_click(OnClick, programmatic_);
  Detached<pf::TNotifyEvent> no_change(OnChange, programmatic_);
  SetItemIndex(value);
}

void TgComponentEditorRadioGroup::Click() {
  if (releasing_) {
    // Only remembered here; WndProc runs it once the release is over, so that handlers see the new
    // selection.
    click_pending_ = true;
    return;
  }
  RunClick();
}

void TgComponentEditorRadioGroup::RunClick() {
  TgRadioGroup::Click();
  if (!programmatic_) NotifyEditorValueChanged(Owner());
}

void TgComponentEditorRadioGroup::DoEnter() {
  AddControlParentStyle(this);
  TgRadioGroup::DoEnter();
}

void TgComponentEditorRadioGroup::WndProc(pf::TMessage& message) {
  if (message.Msg != pf::WM_LBUTTONUP) {
    TgRadioGroup::WndProc(message);
    return;
  }
  // The framework clicks before the release reaches the group's mouse handling; the
  // click waits until the release has selected.
  click_pending_ = false;
  WithFlag(releasing_, [&] { TgRadioGroup::WndProc(message); });
  // Reset before the click runs, so a handler that clicks again starts clean. If the release
  // raised, the click is skipped and the next release clears the leftover flag.
  if (std::exchange(click_pending_, false)) RunClick();
}

// ---- Combo box.

const pf::ClassInfo& TgComponentEditorComboBox::StaticClass() {
  static const pf::ClassInfo& info =
      pf::ClassBuilder<TgComponentEditorComboBox>("TgComponentEditorComboBox").Build();
  return info;
}

TgComponentEditorComboBox::TgComponentEditorComboBox(pf::TComponent* owner)
    : TgEditorTabKeys(owner) {}

void TgComponentEditorComboBox::Disable() {
  Detached<pf::TNotifyEvent> quiet(OnChange, programmatic_);
  SetEnabled(false);
  SetColor(pf::clBtnFace);
  // Dropping the selection and emptying the text are separate steps, since the box can also hold
  // text that SetAsString put there.
  SetItemIndex(-1);
  SetText("");
}

void TgComponentEditorComboBox::Enable() {
  SetEnabled(true);
  SetColor(pf::clWindow);
}

void TgComponentEditorComboBox::SetAsInteger(int32_t value) {
  Detached<pf::TNotifyEvent> quiet(OnChange, programmatic_);
  SetItemIndex(value);
}

void TgComponentEditorComboBox::SetAsString(const std::string& value) {
  Detached<pf::TNotifyEvent> quiet(OnChange, programmatic_);
  SetText(value);
}

void TgComponentEditorComboBox::Click() {
  // The setters detach only OnChange, so this flag is what keeps a click raised during them from
  // the form.
  if (!programmatic_) NotifyEditorValueChanged(Owner());
}

void TgComponentEditorComboBox::DoEnter() {
  AddControlParentStyle(this);
  pf::TComboBox::DoEnter();
}

void TgComponentEditorComboBox::WndProc(pf::TMessage& message) {
  if (message.Msg == pf::WM_GETDLGCODE) {
    pf::TComboBox::WndProc(message);
    message.Result += pf::DLGC_WANTARROWS + pf::DLGC_WANTTAB;
    return;
  }
  // With the list open the message goes to the base, so the open list keeps its own key handling.
  if (message.Msg == pf::CM_WANTSPECIALKEY && !DroppedDown()) {
    message.Result = message.WParam == kVkLeft || message.WParam == kVkRight ? 1 : 0;
    return;
  }
  pf::TComboBox::WndProc(message);
}

// ---- List box.

const pf::ClassInfo& TgComponentEditorListBox::StaticClass() {
  using L = TgComponentEditorListBox;
  static const pf::ClassInfo& info = pf::ClassBuilder<L>("TgComponentEditorListBox")
                                         .Republish("Style")
                                         .NoDefault()
                                         .Republish("DragMode")
                                         .NoDefault()
                                         .Property("OnItemMove", &L::OnItemMove, &L::OnItemMove)
                                         .Build();
  return info;
}

TgComponentEditorListBox::TgComponentEditorListBox(pf::TComponent* owner)
    : TgEditorTabKeys(owner) {
  // Owner drawing is what brings items to DrawItem, and automatic dragging starts the moves that
  // DragDrop completes.
  SetStyle(pf::lbOwnerDrawFixed);
  SetDragMode(pf::dmAutomatic);
}

// On an empty list the index is -1, which means no selection.
void TgComponentEditorListBox::SelectLast() { SetItemIndex(Items()->Count() - 1); }

void TgComponentEditorListBox::DeleteSelected() {
  const int count = Items()->Count();
  const int index = ItemIndex();
  if (count == 0 || index < 0 || index >= count) return;
  // Fetched before the item goes, because afterwards the index belongs to the next one. The
  // attached object is freed with its item, so nobody else may own it; an item without an object
  // is fine.
  pf::TObject* object = Items()->Objects(index);
  Items()->Delete(index);
  delete object;
  const int remaining = Items()->Count();
  // Keeps the selection in place: deleting item 0 of three selects the new item 0, and deleting
  // item 2 selects item 1.
  if (remaining > 0) SetItemIndex(std::min(index, remaining - 1));
}

void TgComponentEditorListBox::DragOver(pf::TObject* source, int32_t x, int32_t y,
                                        pf::TDragState state, bool& accept) {
  pf::TCustomListBox::DragOver(source, x, y, state, accept);
  // Set after the base call, so this answer stands: only items from this same list may be dropped.
  accept = source == this;
}

void TgComponentEditorListBox::DragDrop(pf::TObject* source, int32_t x, int32_t y) {
  pf::TCustomListBox::DragDrop(source, x, y);
  if (source != this || Items()->Count() == 0) return;
  const int32_t height = std::max<int32_t>(ItemHeight(), 1);
  // Turns the drop point into an item index. With items 16 high and item 3 on top, y = 20 gives
  // (20 + 48) / 16 = 4, the second visible row. A drop below the last item counts as the last one.
  const int target = std::min((y + TopIndex() * height) / height, Items()->Count() - 1);
  const int current = ItemIndex();
  if (target == current || current < 0) return;
  Items()->Move(current, target);
  SetItemIndex(target);
  // Runs after the move, so the handler finds the new order and the moved item selected.
  if (OnItemMove) OnItemMove(this);
}

void TgComponentEditorListBox::DoEnter() {
  AddControlParentStyle(this);
  pf::TCustomListBox::DoEnter();
}

void TgComponentEditorListBox::DrawItem(int32_t index, const pf::TRect& rect,
                                        pf::TOwnerDrawState state) {
  if (OnDrawItem) {
    pf::TCustomListBox::DrawItem(index, rect, state);
    return;
  }
  bool draw_color_box = true;
  pf::TColor color = pf::clRed;
  std::string text = Items()->Strings(index);
  // The handler changes the defaults through references: it can hide the box, or replace its
  // colour and the text.
  if (OnGetData) OnGetData(index, draw_color_box, color, text);
  pf::TCanvas& canvas = *Canvas();
  const bool selected = state.Contains(pf::odSelected);
  canvas.Brush()->SetColor(selected ? pf::clTeal : pf::clWindow);
  canvas.FillRect(rect);
  canvas.Font()->SetColor(selected ? pf::clWhite : pf::clBlack);
  int32_t text_left = rect.left + 2;
  if (draw_color_box) {
    text_left = rect.left + 22;
    canvas.TextOut(text_left, rect.top, text);
    canvas.Pen()->SetColor(pf::clBlack);
    // Set only after the text is out, because TextOut fills the text's background with the brush.
    // The box spans 16 pixels from left + 2, which leaves 4 before the text at left + 22.
    canvas.Brush()->SetColor(color);
    canvas.Rectangle(rect.left + 2, rect.top + 1, rect.left + 18, rect.bottom - 1);
    return;
  }
  canvas.TextOut(text_left, rect.top, text);
}

void TgComponentEditorListBox::WndProc(pf::TMessage& message) {
  if (message.Msg == pf::WM_GETDLGCODE) {
    message.Result = pf::DLGC_WANTTAB | pf::DLGC_WANTALLKEYS;
    return;
  }
  pf::TCustomListBox::WndProc(message);
}

// ---- Memo.

const pf::ClassInfo& TgComponentEditorMemo::StaticClass() {
  static const pf::ClassInfo& info =
      pf::ClassBuilder<TgComponentEditorMemo>("TgComponentEditorMemo").Build();
  return info;
}

void TgComponentEditorMemo::Disable() {
  Detached<pf::TNotifyEvent> quiet(OnChange, programmatic_);
  SetEnabled(false);
  SetText("");
}

void TgComponentEditorMemo::Enable() { SetEnabled(true); }

void TgComponentEditorMemo::SetEnabled(bool v) {
  pf::TMemo::SetEnabled(v);
  SetColor(v ? pf::clWindow : pf::clBtnFace);
}

void TgComponentEditorMemo::SetAsString(const std::string& value) {
  // Replacing equal text would still reset the caret and the undo state.
  if (value == Text()) return;
  Detached<pf::TNotifyEvent> quiet(OnChange, programmatic_);
  SetText(value);
}

void TgComponentEditorMemo::Change() {
  pf::TMemo::Change();
  // Reports each change at once, while the edit waits for a commit.
  if (!programmatic_) NotifyEditorValueChanged(Owner());
}

// ---- Page control, button.

const pf::ClassInfo& TgComponentEditorPageControl::StaticClass() {
  static const pf::ClassInfo& info =
      pf::ClassBuilder<TgComponentEditorPageControl>("TgComponentEditorPageControl").Build();
  return info;
}

void TgComponentEditorPageControl::WndProc(pf::TMessage& message) {
  pf::TPageControl::WndProc(message);
  // Replaces the base's answer, so Tab and the other keys come to the control instead of moving
  // the focus in the dialog.
  if (message.Msg == pf::WM_GETDLGCODE) message.Result = pf::DLGC_WANTTAB | pf::DLGC_WANTALLKEYS;
}

const pf::ClassInfo& TgComponentEditorButton::StaticClass() {
  static const pf::ClassInfo& info =
      pf::ClassBuilder<TgComponentEditorButton>("TgComponentEditorButton").Build();
  return info;
}

void TgComponentEditorButton::DoEnter() {
  AddControlParentStyle(this);
  pf::TButton::DoEnter();
}

const pf::ClassInfo& TgComponentEditorGroupBox::StaticClass() {
  static const pf::ClassInfo& info =
      pf::ClassBuilder<TgComponentEditorGroupBox>("TgComponentEditorGroupBox").Build();
  return info;
}

}  // namespace brindle
