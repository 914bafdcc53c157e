/*
 * Base behaviour for a windowed visual component: timers, a see-through background, links between
 * OPC items and properties, and export of its picture. One hidden window receives both the
 * component's repeating timer and the one-shot repaint flush. For transparency, moves, resizes and
 * invalidations mark a capture as pending, and the next DrawBackGround carries it out into a
 * bitmap kept between paints. OPC data arrives through callbacks set in the constructor and leaves
 * through OPCOutputData, with a guard flag shared by the two directions to stop echoes. Both
 * picture exports paint through PaintLocked, so they hold the paint lock while drawing.
 */
#include "desktop/instruments/vcl_component.h"

#include "desktop/instruments/property_text.h"
#include "platform/forms/class_builder.h"
#include "platform/forms/filer.h"
#include "platform/forms/text_utils.h"
#include "platform/gdi/gdi.h"
#include "platform/window/messages.h"

namespace brindle {

using pf::ClassBuilder;
using pf::ClassInfo;
namespace win = platform::window;

TgVCLComponent::TgVCLComponent(pf::TComponent* owner) : TgComponent(owner) {
  timer_window_ = pf::AllocateHWnd([this](pf::TMessage& message) { TimerWndProc(message); });
  opc_items_.Owner = this;
  opc_items_.IsDesigning = [this] { return IsDesigning(); };
  opc_items_.OnNewData = [this](TgOPCItem* item) { OPCNewData(item); };
  opc_items_.RequestedDataType = [this](const std::string& name, pf::TVarType& type) {
    OPCRequestedDataType(name, type);
  };
}

// Both timers are killed while their window still exists; the window goes next, since its callback
// uses this object.
TgVCLComponent::~TgVCLComponent() {
  if (timer_id_ != 0) win::KillTimer(timer_window_, kInternalTimerId);
  win::KillTimer(timer_window_, kRepaintFlushTimerId);
  pf::DeallocateHWnd(timer_window_);
  delete transparency_bitmap_;
}

// Does nothing during destruction. Unlock makes the same test, so a Lock/Unlock pair must not
// straddle the moment csDestroying is set, or the two would disagree.
void TgVCLComponent::Lock() {
  if (!ComponentState().Contains(pf::csDestroying)) paint_lock_.lock();
}

void TgVCLComponent::Unlock() {
  if (!ComponentState().Contains(pf::csDestroying)) paint_lock_.unlock();
}

// Starts the repeating timer, with an optional different first delay: (500, 100) fires after about
// 500 ms, then every 100 ms. A running timer keeps its old settings until TimerStop. With both
// arguments 0 nothing starts.
void TgVCLComponent::TimerStart(uint32_t first_delay_ms, uint32_t interval_ms) {
  if (TimerRunning()) return;
  repeat_interval_ms_ = interval_ms;
  if (first_delay_ms == 0) {
    if (interval_ms == 0) return;
    rearm_pending_ = false;
    timer_id_ = win::SetTimer(timer_window_, kInternalTimerId, interval_ms);
  } else {
    rearm_pending_ = true;
    timer_id_ = win::SetTimer(timer_window_, kInternalTimerId, first_delay_ms);
  }
}

void TgVCLComponent::TimerStop() {
  win::KillTimer(timer_window_, kInternalTimerId);
  timer_id_ = 0;
}

void TgVCLComponent::TimerWndProc(pf::TMessage& message) {
  if (message.Msg != pf::WM_TIMER) return;
  if (message.WParam == kInternalTimerId) {
    // The first delay has passed, so setting the same timer id again replaces its period. This
    // comes before the handler runs, so that a TimerStop called by the handler is not undone.
    if (rearm_pending_) {
      rearm_pending_ = false;
      timer_id_ = win::SetTimer(timer_window_, kInternalTimerId, repeat_interval_ms_);
    }
    if (OnInternalTimer) OnInternalTimer(this);
    return;
  }
  if (message.WParam == kRepaintFlushTimerId) {
    // Window timers repeat, so the flush kills its own to run once. The flag is cleared before the
    // flush so that a new one can be scheduled from then on.
    win::KillTimer(timer_window_, kRepaintFlushTimerId);
    flush_scheduled_ = false;
    FlushHeldRepaint();
    return;
  }
  message.Result = win::DefWindowProc(timer_window_, message.Msg, message.WParam, message.LParam);
}

void TgVCLComponent::ScheduleRepaintFlush(uint32_t delay_ms) {
  // One flush at a time: a later request inside the interval is flushed by the same one.
  if (flush_scheduled_) return;
  // If no timer could be set the flag stays false, and the next request tries again.
  flush_scheduled_ = win::SetTimer(timer_window_, kRepaintFlushTimerId, delay_ms) != 0;
}

void TgVCLComponent::SetBounds(int32_t left, int32_t top, int32_t width, int32_t height) {
  if (left == Left() && top == Top() && width == Width() && height == Height()) return;
  TgComponent::SetBounds(left, top, width, height);
  if (transparency_bitmap_ != nullptr) transparency_bitmap_->SetSize(Width(), Height());
  RequestBackGroundCapture();
  // Made again at the new size when next used: a size read from a file is not trusted
  // with an allocation before anything paints.
  FreeBackGroundBitmap();
  BackGroundChange();
}

void TgVCLComponent::CreateParams(pf::TCreateParams& params) {
  TgComponent::CreateParams(params);
  // Covers transparency chosen before the window exists; SetTransparent itself changes the style
  // of a window already made.
  if (transparent_) params.ExStyle |= pf::WS_EX_TRANSPARENT;
}

void TgVCLComponent::SetTransparent(bool value) {
  if (value == transparent_) return;
  transparent_ = value;
  if (HandleAllocated()) {
    const int64_t ex_style = pf::GetWindowLong(Handle(), pf::GWL_EXSTYLE);
    pf::SetWindowLong(Handle(), pf::GWL_EXSTYLE,
                      value ? ex_style | pf::WS_EX_TRANSPARENT : ex_style & ~pf::WS_EX_TRANSPARENT);
  }
  if (value) {
    if (transparency_bitmap_ == nullptr) {
      transparency_bitmap_ = new pf::TBitmap();
      transparency_bitmap_->SetSize(Width(), Height());
    }
    RequestBackGroundCapture();
  } else {
    delete transparency_bitmap_;
    transparency_bitmap_ = nullptr;
    // A request left pending would make RequestBackGroundCapture return early once transparency is
    // switched on again.
    capture_pending_ = false;
  }
  BackGroundChange();
}

// Marks the saved background as stale; the copying waits for DrawBackGround. An opaque component
// ignores the request, and repeated requests before the next capture count as one.
void TgVCLComponent::RequestBackGroundCapture() {
  if (!transparent_ || capture_pending_) return;
  capture_pending_ = true;
  BackGroundChange();
  if (HandleAllocated() && Parent() != nullptr && Parent()->HandleAllocated())
    pf::SetWindowLong(Handle(), pf::GWL_HWNDPARENT, static_cast<int64_t>(Parent()->Handle()));
}

void TgVCLComponent::InvalidateBackGround() {
  TgComponent::InvalidateBackGround();
  RequestBackGroundCapture();
}

void TgVCLComponent::DrawBackGround(pf::TCanvas& canvas, pf::TColor color) {
  if (!transparent_) {
    TgComponent::DrawBackGround(canvas, color);
    return;
  }
  ClearBackGroundDirty();
  if (transparency_bitmap_ == nullptr) transparency_bitmap_ = new pf::TBitmap();
  // The capture copies the component's full width and height, so the bitmap must have that size
  // first.
  if (transparency_bitmap_->Width() != Width() || transparency_bitmap_->Height() != Height())
    transparency_bitmap_->SetSize(Width(), Height());
  if (capture_pending_) CaptureParentBackGround();
  canvas.Draw(0, 0, transparency_bitmap_);
}

// Fills the bitmap from the component's own window area. If that area cannot be read, it paints
// the plain background colour and leaves capture_pending_ set, so the next draw tries again.
void TgVCLComponent::CaptureParentBackGround() {
  pf::TCanvas& copy = *transparency_bitmap_->Canvas();
  const int32_t w = Width();
  const int32_t h = Height();
  platform::gdi::DcRef window_dc = HandleAllocated() ? GetDC() : nullptr;
  bool visible = window_dc != nullptr;
  // Four points 5 pixels in from the corners stand for the whole area: a 100 by 40 component tests
  // (5,5), (95,5), (5,35) and (95,35). One clipped point rejects the copy. Without a device
  // context visible is already false, so the null pointer is not used.
  const pf::TPoint probes[] = {{5, 5}, {w - 5, 5}, {5, h - 5}, {w - 5, h - 5}};
  for (const pf::TPoint& p : probes) visible = visible && window_dc->PtVisible(p.x, p.y);
  if (visible) {
    platform::gdi::BitBlt(*copy.Handle(), 0, 0, w, h, window_dc.get(), 0, 0,
                          platform::gdi::kSrcCopy);
    capture_pending_ = false;
    return;
  }
  copy.Brush()->SetStyle(pf::bsSolid);
  copy.Brush()->SetColor(BackGroundColor());
  copy.FillRect({0, 0, w, h});
}

void TgVCLComponent::WndProc(pf::TMessage& message) {
  switch (message.Msg) {
    case pf::WM_ERASEBKGND:
      // Painting covers the whole client area.
      message.Result = 1;
      return;
    case pf::WM_MOVE:
      TgComponent::WndProc(message);
      // What lies behind the component differs at its new place.
      RequestBackGroundCapture();
      return;
    case pf::CM_WANTSPECIALKEY: {
      TgComponent::WndProc(message);
      uint16_t char_code = static_cast<uint16_t>(message.WParam);
      gWantSpecialKey(char_code, message.Result);
      return;
    }
    case pf::CN_KEYUP:
      // A pf::Exception from either call ends here; one from the base class also skips gKeyUp.
      // Other exception types pass through.
      try {
        TgComponent::WndProc(message);
        uint16_t char_code = static_cast<uint16_t>(message.WParam);
        gKeyUp(char_code, {});
      } catch (const pf::Exception&) {
      }
      return;
    case pf::WM_GETDLGCODE:
      TgComponent::WndProc(message);
      // Added to the base class's flags, so that keys a dialog would use for navigation reach the
      // component.
      message.Result |= pf::DLGC_WANTALLKEYS;
      return;
    case pf::WM_SETFOCUS:
      FocusGained();
      TgComponent::WndProc(message);
      return;
    case pf::WM_KILLFOCUS:
      // WParam names the window receiving the focus; focus coming back to this same window is no
      // loss.
      if (HandleAllocated() && message.WParam != Handle()) FocusLost();
      TgComponent::WndProc(message);
      return;
    case pf::WM_LBUTTONDOWN:
    case pf::WM_LBUTTONUP:
    case pf::WM_LBUTTONDBLCLK:
    case pf::WM_MBUTTONDOWN:
    case pf::WM_MBUTTONUP:
    case pf::WM_MBUTTONDBLCLK:
    case pf::WM_RBUTTONDOWN:
    case pf::WM_RBUTTONUP:
    case pf::WM_RBUTTONDBLCLK:
      try {
        TgComponent::WndProc(message);
      } catch (const pf::Exception&) {
      }
      return;
    default:
      TgComponent::WndProc(message);
      return;
  }
}

void TgVCLComponent::DefineProperties(pf::TFiler& filer) {
  // HasItems decides whether the property is written, so an empty list leaves no entry in the
  // stream.
  filer.DefineProperty(
      "OPCItems", [this](pf::TReader& reader) { opc_items_.ReadItems(reader); },
      [this](pf::TWriter& writer) { opc_items_.WriteItems(writer); }, opc_items_.HasItems());
  TgComponent::DefineProperties(filer);
}

// Carries an item's new value into the property it names. Items without a property name are
// ignored. With bad quality, or when OPCHandleNewData returns true, the property is not set here,
// yet OnNewOPCData still fires.
void TgVCLComponent::OPCNewData(TgOPCItem* item) {
  if (item->PropertyName().empty()) return;
  pf::Variant value = item->Value();
  const int index = opc_items_.IndexOf(item);
  if (OnBeforeNewOPCData) OnBeforeNewOPCData(this, index, value);
  // Setting the property may call OPCOutputData, which would send the value just received back to
  // its source. The flag is cleared on the exception path too, or a later genuine output would be
  // swallowed.
  opc_echo_guard_ = true;
  try {
    if (item->QualityGood() && !OPCHandleNewData(item))
      SetPropertyByName(*this, "", value, item->PropertyName());
    if (OnNewOPCData) OnNewOPCData(this, index);
  } catch (...) {
    opc_echo_guard_ = false;
    throw;
  }
  opc_echo_guard_ = false;
}

// Writes to the first connected item whose property name matches, ignoring case, and returns true;
// later items with the same name get nothing. False means nothing was written.
bool TgVCLComponent::OPCOutputData(const std::string& property_name, const pf::Variant& value) {
  if (opc_echo_guard_) {
    // The guard absorbs a single output and is then spent.
    opc_echo_guard_ = false;
    return false;
  }
  for (int i = 0; i < opc_items_.Count(); ++i) {
    TgOPCItem* item = opc_items_.Items(i);
    if (item->Connected() && pf::SameText(item->PropertyName(), property_name)) {
      item->WriteValue(value);
      return true;
    }
  }
  return false;
}

void TgVCLComponent::PaintLocked(pf::TCanvas& canvas) {
  Lock();
  try {
    PaintToCanvas(canvas);
  } catch (...) {
    Unlock();
    throw;
  }
  Unlock();
}

void TgVCLComponent::SaveImageToMetafile(const std::string& file_name) {
  pf::TMetafile metafile;
  metafile.SetWidth(Width());
  metafile.SetHeight(Height());
  {
    // The inner scope destroys the canvas before saving, because a metafile canvas hands over its
    // recording when it is destroyed.
    pf::TMetafileCanvas canvas(&metafile, nullptr, "Gaugen", "");
    PaintLocked(canvas);
  }
  metafile.SaveToFile(file_name);
}

// Despite its name, compression is passed on as the quality: higher numbers keep more detail and
// give larger files. Values such as 0 or 101 throw before anything is painted.
std::unique_ptr<pf::TJPEGImage> TgVCLComponent::GetJPEGImage(int compression, bool progressive) {
  if (compression < 1 || compression > 100)
    throw pf::Exception("Compression must be in the range of 1-100");
  pf::TBitmap bitmap;
  bitmap.SetSize(Width(), Height());
  PaintLocked(*bitmap.Canvas());
  auto jpeg = std::make_unique<pf::TJPEGImage>();
  jpeg->SetCompressionQuality(compression);
  jpeg->SetPerformance(pf::jpBestQuality);
  jpeg->SetPixelFormat(pf::jf24Bit);
  jpeg->SetProgressiveEncoding(progressive);
  jpeg->Assign(&bitmap);
  jpeg->Compress();
  return jpeg;
}

void TgVCLComponent::SaveImageToJPEG(const std::string& file_name, int compression,
                                     bool progressive) {
  // An out-of-range compression throws in GetJPEGImage, before SaveToFile is reached.
  GetJPEGImage(compression, progressive)->SaveToFile(file_name);
}

void TgVCLComponent::SetPropertyByName(pf::TPersistent& instance, std::string_view prefix,
                                       const pf::Variant& value, std::string_view property_path) {
  // The namespace must be spelled out: the bare name would find this member and recurse without
  // end.
  brindle::SetPropertyByName(instance, prefix, value, property_path);
}

const ClassInfo& TgVCLComponent::StaticClass() {
  using B = TgVCLComponent;
  // Built on the first call and shared by later ones.
  static const ClassInfo& info = ClassBuilder<B>("TgVCLComponent")
                                     .Property("OnNewOPCData", &B::OnNewOPCData)
                                     .Property("OnBeforeNewOPCData", &B::OnBeforeNewOPCData)
                                     .Build();
  return info;
}

const ClassInfo& TgCustomComponent::StaticClass() {
  static const ClassInfo& info = ClassBuilder<TgCustomComponent>("TgCustomComponent").Build();
  return info;
}

}  // namespace brindle
