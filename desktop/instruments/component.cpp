/*
 * Turns property changes of a control into repaints and carries out the painting. Setters store a
 * differing value and report a foreground or background change, which is recorded during an
 * update, held back by the frame-rate limit or passed on to ForceInvalidate. Paint then takes the
 * lock and lets the descendant's PaintToCanvas draw into an off-screen bitmap that is copied to
 * the screen in one step. Keyboard, mouse and focus events are passed on to overridable hooks, and
 * property files are loaded inside an update so that the setters cause no repaint of their own.
 */
#include "desktop/instruments/component.h"

#include <cmath>
#include <memory>

#include "desktop/instruments/draw_helpers.h"
#include "desktop/instruments/property_text.h"
#include "platform/forms/class_builder.h"
#include "platform/forms/exceptions.h"
#include "platform/forms/reach.h"
#include "platform/forms/string_list.h"
#include "platform/gdi/gdi.h"

namespace brindle {

using pf::ClassBuilder;
using pf::ClassInfo;

namespace {

// 24 * 60 * 60 * 1000. Date-time values count in days, so this converts a difference between two
// of them to milliseconds.
constexpr double kMsPerDay = 86400000.0;

}  // namespace

TgComponent::TgComponent(pf::TComponent* owner)
    : TCustomControl(owner), last_repaint_time_(pf::Now()), error_font_(new pf::TFont()) {
  SetControlStyle(pf::TControlStyle{pf::csCaptureMouse, pf::csClickEvents, pf::csOpaque,
                                    pf::csDoubleClicks, pf::csReplicatable});
  error_font_->SetColor(pf::clRed);
  error_font_->SetStyle(pf::TFontStyles{pf::fsBold});
  // Connected only after colour and style are set, so that preparing the font requests no repaint
  // from a control still under construction.
  error_font_->OnChange = pf::TNotifyEvent([this](pf::TObject*) { InvalidateChange(); });
}

// The bitmaps and the font are raw pointers owned here. Either bitmap may never have been created,
// and deleting null does nothing.
TgComponent::~TgComponent() {
  FreeBackGroundBitmap();
  delete back_ground_picture_;
  delete error_font_;
}

void TgComponent::SetUpdateFrameRate(int32_t value) {
  SetIntegerProperty(value, update_frame_rate_, 1);
}

// Switching off goes through EndUpdate with the flag already false, so a held request is painted
// at once instead of being throttled again. This also ends an update that is still open.
void TgComponent::SetAutoFrameRate(bool value) {
  if (auto_frame_rate_ == value) return;
  auto_frame_rate_ = value;
  if (value) {
    BackGroundChange();
  } else {
    EndUpdate();
  }
}

void TgComponent::SetBackGroundColor(pf::TColor value) {
  SetColorProperty(value, back_ground_color_, 1);
}

void TgComponent::SetBorderStyle(TgBevelStyle value) { SetProperty(value, border_style_, 1); }

void TgComponent::SetOffsetX(int32_t value) { SetIntegerProperty(value, offset_x_, 1); }

void TgComponent::SetOffsetY(int32_t value) { SetIntegerProperty(value, offset_y_, 1); }

void TgComponent::SetCachedBackGround(bool value) {
  if (cached_back_ground_ == value) return;
  cached_back_ground_ = value;
  if (!value) FreeBackGroundBitmap();
  BackGroundChange();
}

// Does nothing until CreateBackGroundPicture has made the bitmap. The picture is assigned into the
// control's own bitmap, so the caller keeps its argument.
void TgComponent::SetBackGroundPicture(pf::TBitmap* value) {
  if (back_ground_picture_ != nullptr) back_ground_picture_->Assign(value);
}

void TgComponent::SetErrorActive(bool value) { SetBooleanProperty(value, error_active_, 1); }

void TgComponent::SetErrorText(const std::string& value) {
  SetStringProperty(value, error_text_, 1);
}

void TgComponent::SetErrorBackGroundColor(pf::TColor value) {
  SetColorProperty(value, error_back_ground_color_, 1);
}

void TgComponent::SetErrorFont(pf::TFont* value) { error_font_->Assign(value); }

// The halves are integer divisions: a width of 201 with an OffsetX of 10 gives x = 100 + 10 = 110.
pf::TPoint TgComponent::GetCenterPoint() const {
  return {pf::ReachSum(Width() / 2, offset_x_), pf::ReachSum(Height() / 2, offset_y_)};
}

void TgComponent::DrawBackGround(pf::TCanvas& canvas, pf::TColor color) {
  back_ground_dirty_ = false;
  const pf::TRect all{0, 0, Width(), Height()};
  // A picture that was created but never filled has width 0 and must not hide the plain background
  // and its border.
  if (back_ground_picture_ != nullptr && back_ground_picture_->Width() > 0) {
    canvas.StretchDraw(all, back_ground_picture_);
    return;
  }
  canvas.Brush()->SetStyle(pf::bsSolid);
  canvas.Brush()->SetColor(color);
  canvas.FillRect(all);
  DrawBorder(canvas);
}

void TgComponent::DrawBorder(pf::TCanvas& canvas) {
  const pf::TRect all{0, 0, Width(), Height()};
  if (border_style_ == gbsRaised) DrawBevelFrame(canvas, all, 1);
  if (border_style_ == gbsLowered) DrawBevelFrame(canvas, all, 0);
}

void TgComponent::FocusGained() {
  has_focus_ = true;
  AddControlParentStyle(this);
  Invalidate();
}

void TgComponent::FocusLost() {
  has_focus_ = false;
  try {
    // A press that began in the control may never get its real button release once focus is gone,
    // so descendants are sent one at (0, 0).
    gMouseUp(pf::mbLeft, pf::TShiftState{}, 0, 0);
    Invalidate();
  } catch (const std::exception&) {
    // A lost focus must never fail: the control is leaving anyway.
  }
}

// The pending flags are not cleared here but in ForceInvalidate. If the frame-rate limit holds the
// repaint back, they stay set and FlushHeldRepaint still finds them.
void TgComponent::EndUpdate() {
  updating_ = false;
  if (change_pending_ || back_ground_pending_) InvalidateThrottled();
}

void TgComponent::SavePropertiesToFile(const std::string& file_name) {
  try {
    pf::TStringList exclude;
    // The name is left out even when all properties are saved, so a file loaded into another
    // control does not carry the first one's name.
    exclude.Add("Name");
    if (!option_save_all_properties_) {
      for (const char* name : {"Left", "Top", "Width", "Height", "Align", "Cursor", "ShowHint",
                               "Tag", "Visible", "Enabled", "Hint", "HelpContext"}) {
        exclude.Add(name);
      }
    }
    pf::TStringList lines;
    lines.Add("File Type = " + ClassName());
    WritePropertiesToStrings(*this, "", lines, &exclude);
    lines.SaveToFile(file_name);
  } catch (const pf::Exception& e) {
    throw pf::Exception("Error Saving Properties - " + e.Message());
  }
}

void TgComponent::LoadPropertiesFromFile(const std::string& file_name) {
  try {
    pf::TStringList lines;
    lines.LoadFromFile(file_name);
    // Begun only after the file has been read, so a file that cannot be opened leaves the update
    // state alone. As the flag does not count, loading also ends an update the caller had begun.
    BeginUpdate();
    try {
      ReadPropertiesFromStrings(*this, "", lines);
    } catch (...) {
      // What was read stays, and gets painted.
      EndUpdate();
      throw;
    }
    EndUpdate();
  } catch (const pf::Exception& e) {
    throw pf::Exception("Error Loading Properties - " + e.Message());
  }
}

void TgComponent::ForceInvalidate() {
  change_pending_ = false;
  back_ground_pending_ = false;
  last_repaint_time_ = pf::Now();
  Invalidate();
}

// At 60 repaints a second the interval is 1 / (60 * 86400) of a day, about 16.67 ms. A request 5
// ms after the last repaint has about 11.67 ms to wait, which is rounded up to 12 and increased by
// 1, so the flush is asked for after 13 ms. The extra millisecond takes it past the due time,
// which itself still counts as too early.
void TgComponent::InvalidateThrottled() {
  if (!auto_frame_rate_ || update_frame_rate_ == 0) {
    ForceInvalidate();
    return;
  }
  const double interval = 1.0 / (static_cast<double>(update_frame_rate_) * 86400.0);
  const double due = last_repaint_time_ + interval;
  const pf::TDateTime now = pf::Now();
  if (now <= due) {
    // Held back: flush it once the interval is over, or the last change of a burst would
    // stay unpainted until some later change.
    const double wait_ms = std::ceil((due - now) * kMsPerDay) + 1;
    // The range check protects the conversion, since a double that does not fit into uint32_t has
    // no defined result. Anything outside the range waits 1 ms.
    ScheduleRepaintFlush(wait_ms > 0 && wait_ms < 1e9 ? static_cast<uint32_t>(wait_ms) : 1u);
    return;
  }
  ForceInvalidate();
}

// A timer may fire late. If the request was painted meanwhile, the flags are clear and nothing
// happens; during an update the request is left to EndUpdate. If it fires too early,
// InvalidateThrottled schedules another flush.
void TgComponent::FlushHeldRepaint() {
  if (updating_ || !(change_pending_ || back_ground_pending_)) return;
  InvalidateThrottled();
}

void TgComponent::BackGroundChange() {
  // Set on every path, because ForceInvalidate clears the pending flags before the paint, and this
  // flag is what still tells the painting code that the cached background is out of date.
  back_ground_dirty_ = true;
  if (updating_) {
    back_ground_pending_ = true;
  } else if (auto_frame_rate_) {
    back_ground_pending_ = true;
    InvalidateThrottled();
  } else {
    ForceInvalidate();
  }
}

void TgComponent::InvalidateChange() {
  if (updating_) {
    change_pending_ = true;
  } else if (auto_frame_rate_) {
    change_pending_ = true;
    InvalidateThrottled();
  } else {
    ForceInvalidate();
  }
}

void TgComponent::TriggerChange(int kind) {
  if (kind == 0) InvalidateChange();
  if (kind == 1) BackGroundChange();
}

bool TgComponent::IsDesigning() const {
  bool designing = TCustomControl::IsDesigning();
  // The hook receives the flag by reference and may overrule the framework's answer. Its sender
  // parameter is not const, hence the cast.
  if (DesignStateHook) DesignStateHook(const_cast<TgComponent*>(this), designing);
  return designing;
}

// The size is set only on creation, so after a resize the bitmap must be freed before this returns
// one that fits. The component keeps ownership, and the pointer is invalid after
// FreeBackGroundBitmap.
pf::TBitmap* TgComponent::GetBackGroundBitmap() {
  if (back_ground_bitmap_ == nullptr) {
    back_ground_bitmap_ = new pf::TBitmap();
    back_ground_bitmap_->SetSize(Width(), Height());
  }
  return back_ground_bitmap_;
}

void TgComponent::DrawBackGroundBitmap(pf::TCanvas& canvas) {
  canvas.Draw(0, 0, GetBackGroundBitmap());
}

void TgComponent::FreeBackGroundBitmap() {
  delete back_ground_bitmap_;
  back_ground_bitmap_ = nullptr;
}

void TgComponent::CreateBackGroundPicture() {
  if (back_ground_picture_ != nullptr) return;
  back_ground_picture_ = new pf::TBitmap();
  back_ground_picture_->OnChange = pf::TNotifyEvent([this](pf::TObject*) { BackGroundChange(); });
}

void TgComponent::SaveImageToBitmap(const std::string& file_name) {
  HandleNeeded();
  pf::TBitmap bitmap;
  bitmap.SetSize(Width(), Height());
  PaintToCanvas(*bitmap.Canvas());
  bitmap.SaveToFile(file_name);
}

void TgComponent::Paint() {
  pf::TCanvas& canvas = *Canvas();
  Lock();
  // Releases the lock on each way out: the normal end, the early return for metafiles and an
  // exception.
  struct Unlocker {
    TgComponent* self;
    ~Unlocker() { self->Unlock(); }
  } unlocker{this};
  try {
    platform::gdi::Dc* dc = canvas.Handle();
    if (dc != nullptr &&
        dc->GetDeviceCaps(platform::gdi::kTechnology) == platform::gdi::kDtMetafile) {
      // A metafile records the drawing itself: no buffer, no cached background.
      const bool cached = cached_back_ground_;
      // The field is written directly because the setter would free the cached bitmap and request
      // a repaint in the middle of painting. The guard restores it while the lock is still held.
      cached_back_ground_ = false;
      struct Restore {
        bool& field;
        bool value;
        ~Restore() { field = value; }
      } restore{cached_back_ground_, cached};
      PaintToCanvas(canvas);
      return;
    }
    auto buffer = std::make_unique<pf::TBitmap>();
    buffer->SetSize(Width(), Height());
    buffer->Canvas()->Brush()->SetStyle(pf::bsSolid);
    buffer->Canvas()->Pen()->SetStyle(pf::psSolid);
    PaintToCanvas(*buffer->Canvas());
    // Runs before the copy, so what the hook draws appears together with the control. If drawing
    // throws, the copy is skipped too.
    if (AfterPaintHook) AfterPaintHook(this, buffer->Canvas());
    canvas.Draw(0, 0, buffer.get());
  } catch (const pf::Exception&) {
    // A faulty paint shows no dialog; the lock is released by the guard.
  }
}

// The base class goes first and gets the key by reference, so gKeyDown sees whatever it left
// there. An exception from the base skips the hook.
void TgComponent::KeyDown(uint16_t& key, pf::TShiftState shift) {
  try {
    TCustomControl::KeyDown(key, shift);
    gKeyDown(key, shift);
  } catch (const pf::Exception&) {
  }
}

void TgComponent::KeyUp(uint16_t& key, pf::TShiftState shift) {
  try {
    TCustomControl::KeyUp(key, shift);
    gKeyUp(key, shift);
  } catch (const pf::Exception&) {
  }
}

void TgComponent::KeyPress(uint32_t& key) {
  try {
    TCustomControl::KeyPress(key);
    gKeyPress(key);
  } catch (const pf::Exception&) {
  }
}

// Mouse events run the other way round from keys: the hook comes before the base class, and
// exceptions are passed on to the caller.
void TgComponent::MouseDown(pf::TMouseButton button, pf::TShiftState shift, int32_t x, int32_t y) {
  gMouseDown(button, shift, x, y);
  TCustomControl::MouseDown(button, shift, x, y);
}

void TgComponent::MouseUp(pf::TMouseButton button, pf::TShiftState shift, int32_t x, int32_t y) {
  gMouseUp(button, shift, x, y);
  TCustomControl::MouseUp(button, shift, x, y);
}

void TgComponent::MouseMove(pf::TShiftState shift, int32_t x, int32_t y) {
  gMouseMove(shift, x, y);
  TCustomControl::MouseMove(shift, x, y);
}

void TgComponent::DblClick() {
  gDoubleClick();
  TCustomControl::DblClick();
}

const ClassInfo& TgComponent::StaticClass() {
  using B = TgComponent;
  // Built once, on the first call. The defaults repeat the initial values of the fields in the
  // class (60, false, false), so the two have to be changed together.
  static const ClassInfo& info =
      ClassBuilder<B>("TgComponent")
          .Property("UpdateFrameRate", &B::UpdateFrameRate, &B::SetUpdateFrameRate)
          .Default(60)
          .Property("AutoFrameRate", &B::AutoFrameRate, &B::SetAutoFrameRate)
          .Default(false)
          .Property("OptionSaveAllProperties", &B::OptionSaveAllProperties,
                    &B::SetOptionSaveAllProperties)
          .Default(false)
          // Stored only when it is the control's own: reading it back otherwise would
          // detach the control from its parent's setting.
          .Republish("ShowHint")
          .StoredIf([](const B& b) { return !b.ParentShowHint(); })
          .Build();
  return info;
}

}  // namespace brindle
