/*
 * Runs the properties dialog as a small hand-drawn interface. A fixed table becomes a list of
 * elements; the dialog procedure turns mouse and timer messages into events, DispatchEvent offers
 * them to the elements and the two strips, and those that fire run ExecControlAction. Actions
 * write straight into the settings, path and cue points the caller passed in, so the caller has to
 * look at the result of Invoke before keeping them. Drawing goes to an off-screen bitmap first and
 * is then copied to the window. Initialization must create that bitmap before the defaults are
 * loaded, because loading them draws the first page.
 */
#include "xtras/vidarro/props_dialog.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/window/cursors.h"
#include "platform/window/messages.h"
#include "xtras/common/text_field.h"
#include "xtras/common/xtra_entry.h"
#include "xtras/vidarro/cue_point_list.h"
#include "xtras/vidarro/dialog_art.h"
#include "xtras/vidarro/media_path.h"

namespace vidarro {
namespace {

namespace gdi = platform::gdi;
namespace pw = platform::window;

// The dialog open now, and the one whose cue dialog is open: one of each at a time.
PropDialog* g_props = nullptr;
PropDialog* g_cue_owner = nullptr;

// Control ids shared by CueTemplate, which creates the two edit fields, and CueDialogProc, which
// fills them and reads them back.
constexpr int kFieldName = 1000;
constexpr int kFieldTime = 1001;

// One row of the element list: page, kind, repeat, dialog box, normal and pressed
// pictures (-1: none).
struct Row {
  // group 0 stands for an element shown on all pages. The n and p pairs are the top left corners
  // of the two pictures in the sheet; both have the size w by h.
  int16_t group, kind;
  bool repeat;
  int16_t x, y, w, h, nx, ny, px, py;
};

using K = PropDlgElement::Kind;
// The order must match the Element enum, since actions and texts find an element by its index. It
// is also the drawing order: the face comes first because it covers the whole dialog. Row 12
// (kVolumeUp), for example, is a repeating button on page 2, 13 by 8 at (428, 72), copied from
// (619, 26) or, when pressed, (632, 26). Rows 40 to 58 are plain pictures that no code refers to
// by name.
constexpr Row kRows[PropDialog::kElementCount] = {
    {0, K::kPicture, false, 0, 0, 671, 289, 0, 34, -1, -1},
    {0, K::kButton, false, 523, 260, 63, 17, 0, 17, 63, 17},
    {0, K::kButton, false, 596, 260, 63, 17, 126, 17, 189, 17},
    {0, K::kText, false, 45, 261, 68, 16, 45, 295, -1, -1},
    {0, K::kToggle, false, 295, 29, 108, 17, 275, 489, 383, 489},
    {0, K::kToggle, false, 403, 29, 104, 17, 491, 489, 557, 0},
    {0, K::kToggle, false, 507, 29, 70, 17, 597, 374, 597, 391},
    {1, K::kButton, false, 582, 56, 66, 17, 252, 17, 318, 17},
    {2, K::kButton, false, 602, 181, 18, 17, 402, 17, 420, 17},
    {2, K::kButton, false, 602, 206, 18, 17, 402, 17, 420, 17},
    {2, K::kButton, false, 625, 181, 18, 17, 456, 17, 474, 17},
    {2, K::kButton, false, 625, 206, 18, 17, 456, 17, 474, 17},
    {2, K::kButton, true, 428, 72, 13, 8, 619, 26, 632, 26},
    {2, K::kButton, true, 428, 79, 13, 8, 645, 26, 658, 26},
    {2, K::kButton, true, 428, 117, 13, 8, 619, 26, 632, 26},
    {2, K::kButton, true, 428, 124, 13, 8, 645, 26, 658, 26},
    {2, K::kButton, true, 428, 162, 13, 8, 619, 26, 632, 26},
    {2, K::kButton, true, 428, 169, 13, 8, 645, 26, 658, 26},
    {2, K::kButton, true, 428, 207, 13, 8, 619, 26, 632, 26},
    {2, K::kButton, true, 428, 214, 13, 8, 645, 26, 658, 26},
    {2, K::kToggle, false, 473, 73, 12, 17, 639, 427, 651, 427},
    {2, K::kToggle, false, 576, 73, 12, 17, 639, 427, 651, 427},
    {2, K::kToggle, false, 473, 101, 12, 17, 639, 427, 651, 427},
    {2, K::kToggle, false, 473, 131, 12, 17, 639, 427, 651, 427},
    {2, K::kToggle, false, 473, 159, 12, 17, 639, 427, 651, 427},
    {3, K::kButton, false, 585, 56, 63, 17, 492, 17, 555, 17},
    {3, K::kButton, false, 585, 83, 63, 17, 0, 0, 63, 0},
    {3, K::kButton, false, 585, 110, 63, 17, 597, 357, 597, 482},
    {3, K::kButton, false, 585, 137, 63, 17, 126, 0, 189, 0},
    {1, K::kText, false, 306, 56, 266, 17, 273, 427, -1, -1},
    {1, K::kText, false, 502, 83, 70, 17, 539, 427, -1, -1},
    {1, K::kText, false, 502, 110, 70, 17, 539, 427, -1, -1},
    {1, K::kText, false, 502, 137, 70, 17, 539, 427, -1, -1},
    {2, K::kText, false, 393, 72, 30, 17, 609, 427, -1, -1},
    {2, K::kText, false, 393, 117, 30, 17, 609, 427, -1, -1},
    {2, K::kText, false, 393, 162, 30, 17, 609, 427, -1, -1},
    {2, K::kText, false, 393, 207, 30, 17, 609, 427, -1, -1},
    {2, K::kText, false, 526, 182, 71, 17, 273, 444, -1, -1},
    {2, K::kText, false, 526, 207, 71, 17, 273, 444, -1, -1},
    {3, K::kText, false, 585, 222, 63, 17, 344, 444, -1, -1},
    {2, K::kPicture, false, 456, 60, 2, 174, 270, 323, -1, -1},
    // Labels of the Media Information page.
    {1, K::kPicture, false, 450, 88, 47, 9, 273, 461, -1, -1},
    {1, K::kPicture, false, 579, 88, 37, 9, 320, 461, -1, -1},
    {1, K::kPicture, false, 464, 116, 33, 9, 357, 461, -1, -1},
    {1, K::kPicture, false, 461, 142, 36, 9, 390, 461, -1, -1},
    {1, K::kPicture, false, 579, 118, 11, 9, 426, 461, -1, -1},
    {1, K::kPicture, false, 579, 144, 11, 9, 426, 461, -1, -1},
    // Labels of the Playback Options page.
    {2, K::kPicture, false, 349, 76, 39, 9, 437, 461, -1, -1},
    {2, K::kPicture, false, 346, 121, 42, 9, 476, 461, -1, -1},
    {2, K::kPicture, false, 311, 166, 77, 9, 518, 461, -1, -1},
    {2, K::kPicture, false, 331, 211, 57, 9, 595, 461, -1, -1},
    {2, K::kPicture, false, 491, 76, 37, 9, 273, 470, -1, -1},
    {2, K::kPicture, false, 593, 76, 19, 9, 576, 479, -1, -1},
    {2, K::kPicture, false, 491, 104, 22, 9, 310, 470, -1, -1},
    {2, K::kPicture, false, 491, 134, 77, 9, 332, 470, -1, -1},
    {2, K::kPicture, false, 491, 163, 67, 9, 409, 470, -1, -1},
    {2, K::kPicture, false, 491, 186, 30, 9, 476, 470, -1, -1},
    {2, K::kPicture, false, 500, 211, 21, 9, 506, 470, -1, -1},
    {3, K::kPicture, false, 585, 211, 55, 9, 527, 470, -1, -1},
    {3, K::kText, false, 306, 56, 269, 183, 0, 323, -1, -1},
};

// The preview video window's place on the dialog.
constexpr int32_t kPreviewX = 13, kPreviewY = 30, kPreviewW = 272, kPreviewH = 204;

// "%d" of a value, as the fields show it.
std::string Decimal(int32_t v) { return std::to_string(v); }

// A signed decimal number as the C library's conversion reads it: leading blanks and a
// sign, digits up to the first other character, 0 without any; kept in 32 bits.
int32_t ReadLong(const std::string& text) {
  // The conversion is done in 64 bits and then clamped, so "3000000000" gives 2147483647 instead
  // of wrapping to a negative time.
  const long long v = std::strtoll(text.c_str(), nullptr, 10);
  return static_cast<int32_t>(std::clamp<long long>(v, INT32_MIN, INT32_MAX));
}

pw::DialogControl Control(pw::DialogControl::Kind kind, int id, const char* text,
                          pw::DialogRect box, uint32_t style = 0) {
  pw::DialogControl c;
  c.kind = kind;
  c.id = id;
  c.text = text;
  c.box = box;
  c.style = style;
  return c;
}

}  // namespace

// ---- Elements.

void PropDlgElement::Initialize(int16_t group_, int16_t kind_, bool repeat_, int16_t x_, int16_t y_,
                                int16_t w, int16_t h, int16_t nx, int16_t ny, int16_t px,
                                int16_t py) {
  group = group_;
  kind = kind_;
  repeat = repeat_;
  x = x_;
  y = y_;
  width = w;
  height = h;
  normal_x = nx;
  normal_y = ny;
  pressed_x = px;
  pressed_y = py;
  // An element starts released and dirty, so the first Image call for its page draws it even
  // without force.
  pressed = false;
  armed = false;
  dirty = true;
}

// Both edges count, so an element at x 428 with width 13 accepts 428 to 441, which is 14
// positions.
bool PropDlgElement::ContainsPoint(const MoaPoint& p) const {
  return x <= p.h && p.h <= x + width && y <= p.v && p.v <= y + height;
}

// Elements of hidden pages share pixels with those of the shown one, so the page test is what
// keeps a click from reaching a control that isn't visible.
bool PropDlgElement::HandlesEvent(const MoaPoint& point, int16_t active) const {
  return (group == 0 || group == active) && ContainsPoint(point);
}

// Buttons act when the mouse is released, toggles as soon as it is pressed. The return value tells
// DispatchEvent whether the event was used, which in turn decides whether a release is announced
// to the other elements as having happened elsewhere.
bool PropDlgElement::ProcessEvent(const DlgEvent& event, bool* fire) {
  if (kind == kButton) {
    switch (event.code) {
      case kDlgPress:
      case kDlgPressAgain:
        pressed = true;
        *fire = false;
        dirty = true;
        return true;
      case kDlgRelease:
        // A release counts as a click only if the press also landed on this button. Dragging onto
        // it from an empty spot and letting go fires nothing.
        if (pressed) *fire = true;
        pressed = false;
        // armed is cleared before the action runs, so the step made by the release itself is 1 and
        // not 10.
        armed = false;
        dirty = true;
        return true;
      case kDlgReleaseElsewhere:
        // The mouse went up away from the button: it springs back without firing. This is how a
        // user backs out of a click.
        if (pressed) {
          pressed = false;
          armed = false;
          dirty = true;
        }
        return false;
      case kDlgTick:
        // Holding still matters only for repeating buttons; the timer provides the ticks while the
        // cursor stays over the button.
        if (pressed && repeat) {
          // The first tick of a held button arms it; the later ones step, by 10.
          if (armed)
            *fire = true;
          else
            armed = true;
          dirty = true;
          return true;
        }
        return false;
      default:
        *fire = false;
        return false;
    }
  }
  if (kind == kToggle) {
    switch (event.code) {
      case kDlgPress:
      case kDlgPressAgain:
        // The state flips before the action runs, so ExecControlAction reads the new value from
        // pressed.
        pressed = !pressed;
        *fire = true;
        dirty = true;
        return true;
      case kDlgRelease:
        // The press has already done the work. Claiming the release keeps DispatchEvent from
        // treating it as one that nobody handled.
        return true;
      case kDlgReleaseElsewhere:
      case kDlgTick:
        return false;
      default:
        *fire = false;
        return false;
    }
  }
  // Pictures and texts decline all events. The face contains each point of the dialog, so if it
  // claimed events, a release on an empty spot would never reach the elsewhere pass.
  return false;
}

bool PropDlgElement::Image(int16_t active, MoaRect* sheet, MoaRect* dialog, bool force) {
  // An element on a hidden page returns before dirty is cleared, so a change made while it is
  // hidden isn't lost.
  if (!(dirty || force) || !(group == 0 || group == active)) return false;
  // A pressed_x of -1 means there is no pressed picture; the normal one is then used whatever the
  // state.
  const bool shows_pressed = pressed && pressed_x >= 0;
  const int32_t sx = shows_pressed ? pressed_x : normal_x;
  const int32_t sy = shows_pressed ? pressed_y : normal_y;
  *sheet = {sy, sx, sy + height, sx + width};
  *dialog = Rect();
  dirty = false;
  return true;
}

// ---- The dialog.

PreviewMaker& InstalledPreviewMaker() {
  // The object is allocated and never destroyed, so it stays usable while other static objects are
  // being torn down at exit.
  static PreviewMaker& maker = *new PreviewMaker;
  return maker;
}

// Swaps the new maker in and returns the earlier one, so a caller can put it back afterwards.
PreviewMaker SetPreviewMaker(PreviewMaker maker) {
  std::swap(InstalledPreviewMaker(), maker);
  return maker;
}

// Gives null when no maker is installed. The dialog then works without a video, which is why the
// calls through preview_ are guarded by a null check.
std::unique_ptr<PreviewVideo> MakePreview() {
  const PreviewMaker& maker = InstalledPreviewMaker();
  return maker ? maker() : nullptr;
}

PropDialog::PropDialog(IMoaUnknown* asset, IMoaCallback* callback, MVLinkedPathInfo* path,
                       VideoProperties* settings, CuePointList* cues)
    : asset_(asset), callback_(callback), path_(path), settings_(settings), cues_(cues) {
  // This reference is held for the life of the dialog object and released in the destructor.
  if (asset_) asset_->AddRef();
  // The preview has to exist before the transport, which is given a plain pointer to it. That
  // pointer is null when there is no preview.
  preview_ = MakePreview();
  transport_ = std::make_unique<CtlToolbar>(preview_.get());
  cue_strip_ = std::make_unique<CtlCuePoint>(cues_);
  elements_.resize(kElementCount);
  for (int i = 0; i < kElementCount; ++i) {
    const Row& r = kRows[i];
    elements_[i].Initialize(r.group, r.kind, r.repeat, r.x, r.y, r.w, r.h, r.nx, r.ny, r.px, r.py);
  }
}

PropDialog::~PropDialog() {
  Destroy();
  // The preview's window lives in the dialog's: it goes first.
  cue_strip_.reset();
  // The transport holds a plain pointer to the preview, so it must be gone before the preview is.
  transport_.reset();
  preview_.reset();
  if (asset_) asset_->Release();
}

pw::DialogTemplate PropDialog::Template() {
  pw::DialogTemplate t;
  t.template_id = 128;
  t.owner_drawn = true;
  t.width = 447;   // 671 pixels in the template font
  t.height = 178;  // 289 pixels
  return t;
}

pw::WindowId PropDialog::DialogParent() const {
  // The host's window dialogs are parented on: asked as the host expects, though our
  // dialogs centre on the screen whatever it is.
  if (!callback_) return 0;
  IMoaMmUtils* utils = nullptr;
  if (callback_->QueryInterface(&IID_IMoaMmUtils, reinterpret_cast<void**>(&utils)) ==
          kMoaErr_NoErr &&
      utils) {
    MoaLong reserved = 0;
    MoaNativeWindow parent = 0;
    utils->GetDialogParent(&reserved, &parent);
    // QueryInterface handed over a reference of its own; it is given back here.
    utils->Release();
  }
  return 0;
}

// DialogBox returns only when the dialog has ended, so the host's resources stay in use for the
// whole run. Its result is ignored: both ways of ending the dialog pass 1, and accepted_ alone
// tells OK from the rest.
int PropDialog::Invoke() {
  void* module = nullptr;
  if (callback_) callback_->BeginUsingResources(xtras::gXtraFileRef, &module);
  const pw::WindowId owner = DialogParent();
  // The procedure overwrites g_props when the dialog starts. Saving the old value and putting it
  // back lets an outer dialog carry on after a nested one, and leaves null behind when there was
  // none.
  PropDialog* outer = g_props;
  pw::DialogBox(owner, Template(), &PropDialog::DialogProc, reinterpret_cast<int64_t>(this));
  g_props = outer;
  if (callback_) callback_->EndUsingResources(xtras::gXtraFileRef, module);
  return accepted_ ? 0 : 1;
}

// A static function has no object, so the init message brings it in lparam and g_props keeps it
// for later messages. Messages can arrive before that, hence the null checks.
bool PropDialog::DialogProc(pw::Dialog& dialog, uint32_t message, uint64_t wparam, int64_t lparam) {
  switch (message) {
    case pw::kWmInitDialog: {
      g_props = reinterpret_cast<PropDialog*>(lparam);
      if (!g_props) return false;
      // SetDlgGC comes first because LoadDefaults draws. LoadMovie comes last, as it needs the
      // window and puts the preview on a page that is already painted.
      g_props->SetDlgGC(dialog.Window());
      pw::SetTimer(dialog.Window(), kTimerId, kTimerMs);
      g_props->LoadDefaults();
      g_props->LoadMovie(dialog.Window(), 0);
      return true;
    }
    case pw::kWmCreate:
    case pw::kWmActivate:
    case pw::kWmPaint:
    case pw::kWmEraseBkgnd:
    case pw::kWmShowWindow:
      // Repaints in full but still returns false, leaving the message to its default handling.
      if (g_props) g_props->Image(true);
      return false;
    case pw::kWmClose:
      pw::EndDialog(dialog, 1);
      return true;
    case pw::kWmCommand:
      // The low word of wparam is the control id. This path ends the dialog without setting
      // accepted_, so Invoke reports 1 just as it does for Cancel; acceptance comes from the
      // dialog's own OK element.
      if ((wparam & 0xFFFF) != pw::kIdOk) return false;
      pw::KillTimer(dialog.Window(), kTimerId);
      pw::EndDialog(dialog, 1);
      return true;
    // The timer runs every 200 ms and drives three things: the repeat of a held button, the
    // preview's clock, and the servicing of the movie.
    case pw::kWmTimer: {
      if (!g_props) return false;
      pw::Point cursor;
      pw::Rect area;
      pw::GetCursorPos(&cursor);
      pw::GetWindowRect(dialog.Window(), &area);
      // A timer message carries no mouse position, so the screen position is made relative to the
      // window. A MoaPoint takes the vertical value first.
      g_props->DispatchEvent({kDlgTick, {cursor.y - area.top, cursor.x - area.left}});
      g_props->Image(false);
      return true;
    }
    case pw::kWmLButtonDown:
    case pw::kWmLButtonUp: {
      if (!g_props) return false;
      // The words are signed: 0xFFFF becomes -1, a point left of the dialog, and not 65535.
      const int16_t x = static_cast<int16_t>(lparam & 0xFFFF);
      const int16_t y = static_cast<int16_t>((lparam >> 16) & 0xFFFF);
      g_props->DispatchEvent({message == pw::kWmLButtonDown ? kDlgPress : kDlgRelease, {y, x}});
      return true;
    }
    default:
      return false;
  }
}

// Copies the on/off settings into the toggles, whose pressed flag is their state. Drawing page 1
// before this is harmless because these toggles are on page 2, which is redrawn in full when its
// tab is chosen.
void PropDialog::LoadDefaults() {
  SetActiveGroup(1, kTabMedia);
  elements_[kToolbarToggle].pressed = settings_->toolbar != 0;
  elements_[kDtsToggle].pressed = settings_->DTS != 0;
  elements_[kLoopToggle].pressed = settings_->loop != 0;
  elements_[kPausedToggle].pressed = settings_->pausedatstart != 0;
  elements_[kSegmentToggle].pressed = settings_->playsegment != 0;
}

void PropDialog::SetDlgGC(pw::WindowId window) {
  window_ = window;
  face_ = gdi::Bitmap::CreateRgb(kDialogWidth, kDialogHeight);
  dc_ = gdi::CreateCompatibleDC(nullptr);
  // If either object couldn't be made, the dialog has no usable surface. Image tests dc_ and
  // Present tests face_ before they draw.
  if (!face_ || !dc_) return;
  dc_->SelectBitmap(face_);
  CreateImageFromResource("PROPERTIES");
  gdi::LogFont lf;
  lf.height = 14;
  lf.weight = gdi::kFwNormal;
  lf.char_set = 0;
  lf.face_name = "Arial";
  dc_->SelectFont(gdi::CreateFontIndirect(lf));
  // Text is drawn without a background of its own, so the field picture copied just before it
  // stays visible around the letters.
  dc_->SetBkMode(gdi::kTransparent);
}

// Loads a named bitmap as the sheet the element pictures are copied from. If it is missing or
// can't be read, the sheet stays as it was and the result is false.
bool PropDialog::CreateImageFromResource(const char* name) {
  void* module = nullptr;
  if (callback_) callback_->BeginUsingResources(xtras::gXtraFileRef, &module);
  const std::span<const uint8_t> file = FindDialogBitmap(name);
  gdi::BitmapRef bitmap = file.empty() ? nullptr : gdi::ReadBmp(file.data(), file.size());
  if (bitmap) {
    sheet_ = bitmap;
    sheet_dc_ = gdi::CreateCompatibleDC(nullptr);
    sheet_dc_->SelectBitmap(sheet_);
  }
  if (callback_) callback_->EndUsingResources(xtras::gXtraFileRef, module);
  return bitmap != nullptr;
}

void PropDialog::Destroy() {
  // The device context has the bitmap selected, so it is dropped before the bitmap.
  sheet_dc_.reset();
  sheet_.reset();
}

void PropDialog::LoadMovie(pw::WindowId window, int32_t extra) {
  // Window and extra value are kept so that BrowseForFile can open a newly chosen file in the same
  // place.
  preview_window_ = window;
  preview_extra_ = extra;
  if (!preview_) return;
  preview_->SetLoop(static_cast<int16_t>(settings_->loop));
  char* full = path_ ? path_->GetString() : nullptr;
  const bool opened = preview_->OnOpenDocument(full ? full : "", window, extra, kPreviewX,
                                               kPreviewY, kPreviewW, kPreviewH, 0, 1);
  // GetString returns an array that the caller must free; deleting null does nothing.
  delete[] full;
  if (!opened) return;
  if (settings_->playsegment == 1)
    preview_->SetActiveSegment(settings_->starttime, settings_->endtime);
  // The rate is stored in percent, so 150 becomes 1.5. Rate 100, volume 255 and balance 0 are
  // taken as the normal values and not sent. Later changes on the Playback Options page alter the
  // settings alone; the preview gets them the next time a movie is loaded.
  if (settings_->rate != 100) preview_->SetRate(settings_->rate * 0.01f);
  if (settings_->volume != 255) preview_->SetVolume(static_cast<int16_t>(settings_->volume));
  if (settings_->balance != 0) preview_->SetBalance(static_cast<int16_t>(settings_->balance));
  // The movie is left paused when its window appears, so it doesn't start to play by itself.
  preview_->MediaPause();
  preview_->ShowWindow();
}

// Draws what needs drawing in table order, then the strips on top, then shows the result. It is
// called after nearly every event, so without force it copies just the elements marked dirty.
void PropDialog::Image(bool force) {
  // The stream time moves on without any event, so its field is redrawn on each call.
  elements_[kPreviewTime].dirty = true;
  if (dc_) {
    for (int i = 0; i < kElementCount; ++i) {
      MoaRect sheet, dialog;
      if (!elements_[i].Image(active_group_, &sheet, &dialog, force)) continue;
      DrawControlImage(sheet, dialog);
      if (elements_[i].kind == PropDlgElement::kText) DrawControlText(i, dialog);
    }
    // The strips come after the elements because a forced redraw of the face would otherwise cover
    // them.
    transport_->Image(*this);
    if (active_group_ == 3) cue_strip_->Image(*this);
    Present();
  }
  // This runs even when there is no drawing surface, so the movie is still serviced.
  if (preview_) preview_->ServiceMovie();
}

void PropDialog::Present() {
  if (!window_ || !face_) return;
  const pw::DcHandle dc = pw::GetDC(window_);
  if (!dc) return;
  // The negative height marks the bitmap as stored from the top row down; a positive one would
  // show the dialog upside down.
  pw::SetDIBitsToDevice(dc, 0, 0, kDialogWidth, kDialogHeight, 0, 0, 0, kDialogHeight,
                        face_->bits(), pw::BitmapHeader{kDialogWidth, -kDialogHeight, 32});
  pw::ReleaseDC(window_, dc);
}

void PropDialog::DrawControlImage(const MoaRect& sheet, const MoaRect& dialog) {
  // Without the sheet there is nothing to copy from: the texts still show.
  if (!dc_ || !sheet_dc_) return;
  gdi::StretchBlt(*dc_, dialog.left, dialog.top, dialog.right - dialog.left,
                  dialog.bottom - dialog.top, sheet_dc_.get(), sheet.left, sheet.top,
                  sheet.right - sheet.left, sheet.bottom - sheet.top, gdi::kSrcCopy);
}

// Picks the text for a field and draws it inside the field's box. Elements without a case here
// return undrawn. The cue list is handed to the strip, which draws its own rows.
void PropDialog::DrawControlText(int element, const MoaRect& rect) {
  if (element == kCueList) {
    cue_strip_->DrawControlText(*this, rect);
    return;
  }
  std::string text;
  switch (element) {
    case kPreviewTime:
      text = Decimal(preview_ ? preview_->GetCurrentStreamTime() : 0);
      break;
    case kRelativePath: {
      char* relative = path_ ? path_->GetRelativePathString() : nullptr;
      text = relative ? relative : "";
      delete[] relative;
      break;
    }
    case kDuration:
      text = Decimal(settings_->duration);
      break;
    case kWidth:
      text = Decimal(settings_->videowidth);
      break;
    case kHeight:
      text = Decimal(settings_->videoheight);
      break;
    case kVolume:
      text = Decimal(settings_->volume);
      break;
    case kBalance:
      text = Decimal(settings_->balance);
      break;
    case kBoost:
      text = Decimal(settings_->cpuboost);
      break;
    case kStartTime:
      text = Decimal(settings_->starttime);
      break;
    case kEndTime:
      text = Decimal(settings_->endtime);
      break;
    case kRate: {
      char buffer[32];
      // The percentage is shown as a factor with two decimals: 100 reads "1.00" and 125 reads
      // "1.25".
      std::snprintf(buffer, sizeof buffer, "%.2f", static_cast<double>(settings_->rate * 0.01f));
      text = buffer;
      break;
    }
    default:
      return;
  }
  // The fields of the Media Information page get one more pixel of space above and below. The
  // duration box, 502 to 572 by 83 to 100, leaves the text 506 to 568 by 85 to 98.
  const int32_t inset_v =
      element == kRelativePath || element == kDuration || element == kWidth || element == kHeight
          ? 2
          : 1;
  DrawTextString(text, {rect.top + inset_v, rect.left + 4, rect.bottom - inset_v, rect.right - 4},
                 false);
}

void PropDialog::DrawTextString(const std::string& text, const MoaRect& rect, bool highlight) {
  if (!dc_) return;
  gdi::Rect r{rect.left, rect.top, rect.right, rect.bottom};
  if (highlight) {
    gdi::PenRef old_pen = dc_->SelectPen(gdi::CreatePen(gdi::kPsSolid, 1, gdi::Rgb(255, 255, 255)));
    gdi::BrushRef old_brush = dc_->SelectBrush(gdi::CreateSolidBrush(gdi::Rgb(0, 0, 0)));
    // The highlight box is the text rectangle moved up and left by 2 pixels, so the text starts
    // slightly inside it.
    gdi::Rectangle(*dc_, r.left - 2, r.top - 2, r.right - 2, r.bottom - 2);
    dc_->SetTextColor(gdi::Rgb(255, 255, 255));
    gdi::DrawText(*dc_, text, &r, gdi::kDtSingleLine | gdi::kDtPathEllipsis);
    // The colours go back to black text, white brush and black pen, so the next drawing doesn't
    // inherit the inverted ones.
    dc_->SetTextColor(gdi::Rgb(0, 0, 0));
    dc_->SelectBrush(gdi::CreateSolidBrush(gdi::Rgb(255, 255, 255)));
    dc_->SelectPen(gdi::CreatePen(gdi::kPsSolid, 1, gdi::Rgb(0, 0, 0)));
    return;
  }
  dc_->SetTextColor(gdi::Rgb(0, 0, 0));
  gdi::DrawText(*dc_, text, &r, gdi::kDtSingleLine | gdi::kDtPathEllipsis);
}

// Offers an event to each element under the point, then to the transport and the cue strip. The
// active page is read again for each element, because an action in this loop may have changed it.
void PropDialog::DispatchEvent(const DlgEvent& event) {
  bool fire = false;
  bool handled = false;
  for (int i = 0; i < kElementCount; ++i) {
    PropDlgElement& e = elements_[i];
    if (!e.HandlesEvent(event.where, active_group_) || !e.ProcessEvent(event, &fire)) continue;
    // fire is not cleared between elements: an earlier element's fire runs a later
    // element's action too.
    if (fire) ExecControlAction(i);
    handled = true;
    Image(false);
  }
  if (transport_->HandlesEvent(event.where) && transport_->ProcessEvent(event)) {
    handled = true;
    Image(false);
  }
  // The strip may change its selection or scroll, so the list and the time field are redrawn for
  // each event over it, ticks included.
  if (cue_strip_->HandlesEvent(event.where, active_group_)) {
    if (cue_strip_->ProcessEvent(event)) handled = true;
    elements_[kCueList].dirty = true;
    elements_[kCueTime].dirty = true;
    Image(false);
  }
  // Nobody used the release, so a button pressed earlier may still look held down. The elements of
  // the shown page and the strips that aren't under the point are told, and let go.
  if (event.code == kDlgRelease && !handled) {
    const DlgEvent elsewhere{kDlgReleaseElsewhere, event.where};
    for (int i = 0; i < kElementCount; ++i) {
      PropDlgElement& e = elements_[i];
      if (!(e.group == 0 || e.group == active_group_) || e.ContainsPoint(event.where)) continue;
      bool fired = false;
      e.ProcessEvent(elsewhere, &fired);
      if (fired) ExecControlAction(i);
    }
    if (!transport_->HandlesEvent(event.where)) transport_->ProcessEvent(elsewhere);
    if (!cue_strip_->HandlesEvent(event.where, active_group_)) cue_strip_->ProcessEvent(elsewhere);
    Image(false);
  }
}

void PropDialog::Redraw(int element) {
  elements_[element].dirty = true;
  Image(false);
}

void PropDialog::Step(int32_t* field, int sign, int32_t low, int32_t high, int element,
                      int field_element) {
  // Holding volume up from 100 goes like this: the press changes nothing, the first tick arms the
  // button, the next two give 110 and 120, and the release adds 1 for 121. The clamp then keeps
  // the value in range, so 250 plus 10 stops at 255.
  const int32_t step = elements_[element].armed ? 10 : 1;
  *field = std::clamp(*field + sign * step, low, high);
  Redraw(field_element);
}

void PropDialog::ExecControlAction(int element) {
  switch (element) {
    case kOk:
      EndPropDialog(true);
      break;
    case kCancel:
      EndPropDialog(false);
      break;
    case kTabMedia:
      SetActiveGroup(1, kTabMedia);
      break;
    case kTabPlayback:
      SetActiveGroup(2, kTabPlayback);
      break;
    case kTabCues:
      SetActiveGroup(3, kTabCues);
      break;
    case kBrowse:
      BrowseForFile();
      break;
    case kSetStart:
    case kSetEnd: {
      // Without a preview the time is taken as 0.
      const int32_t now = preview_ ? preview_->GetCurrentStreamTime() : 0;
      (element == kSetStart ? settings_->starttime : settings_->endtime) = now;
      Redraw(element == kSetStart ? kStartTime : kEndTime);
      break;
    }
    case kGotoStart:
    case kGotoEnd:
      if (preview_)
        preview_->SetCurrentStreamTime(element == kGotoStart ? settings_->starttime
                                                             : settings_->endtime);
      break;
    case kVolumeUp:
      Step(&settings_->volume, 1, 0, 255, element, kVolume);
      break;
    case kVolumeDown:
      Step(&settings_->volume, -1, 0, 255, element, kVolume);
      break;
    case kBalanceUp:
      Step(&settings_->balance, 1, -100, 100, element, kBalance);
      break;
    case kBalanceDown:
      Step(&settings_->balance, -1, -100, 100, element, kBalance);
      break;
    case kRateUp:
      Step(&settings_->rate, 1, 0, 200, element, kRate);
      break;
    case kRateDown:
      Step(&settings_->rate, -1, 0, 200, element, kRate);
      break;
    case kBoostUp:
      Step(&settings_->cpuboost, 1, 0, 95, element, kBoost);
      break;
    case kBoostDown:
      Step(&settings_->cpuboost, -1, 0, 95, element, kBoost);
      break;
    case kToolbarToggle:
      settings_->toolbar = elements_[element].pressed ? 1 : 0;
      break;
    case kDtsToggle:
      settings_->DTS = elements_[element].pressed ? 1 : 0;
      break;
    case kLoopToggle:
      settings_->loop = elements_[element].pressed ? 1 : 0;
      break;
    case kPausedToggle:
      settings_->pausedatstart = elements_[element].pressed ? 1 : 0;
      break;
    case kSegmentToggle:
      settings_->playsegment = elements_[element].pressed ? 1 : 0;
      break;
    case kAdd:
      AddCuePoint();
      // The list is searched by time because the new point's position isn't known here. After a
      // cancel, cue_time_ still holds the stream time offered in the dialog.
      cue_strip_->SelectCueFromTime(cue_time_);
      cue_strip_->Revalidate();
      elements_[kCueTime].dirty = true;
      Redraw(kCueList);
      break;
    case kRemove:
      // The strip counts from 0 but RemoveCuePoint is given the position plus one: the first row
      // passes 1, and a selection of -1 passes 0.
      cues_->RemoveCuePoint(cue_strip_->selected() + 1);
      cue_strip_->Revalidate();
      elements_[kCueTime].dirty = true;
      Redraw(kCueList);
      break;
    case kEdit:
      EditCuePoint(cue_strip_->selected());
      // An edit may give the point a new time, so the selection follows that time and not the old
      // row. After a cancel it is the point's unchanged time.
      cue_strip_->SelectCueFromTime(cue_time_);
      cue_strip_->Revalidate();
      elements_[kCueTime].dirty = true;
      Redraw(kCueList);
      break;
    case kGoto:
      // The selection can be -1 or past the end of the list, so it is checked before the lookup.
      if (preview_ && cue_strip_->selected() >= 0 && cue_strip_->selected() < cues_->count())
        preview_->SetCurrentStreamTime(cues_->getMilliseconds(cue_strip_->selected()));
      break;
    default:
      break;
  }
}

void PropDialog::BrowseForFile() {
  if (path_ && path_->GetFileName() == kMoaErr_NoErr && preview_) {
    char* full = path_->GetString();
    const bool scanned = preview_->OnOpenToScan(full ? full : "");
    delete[] full;
    // The stored facts are replaced, and the movie reloaded, only once the new file has been
    // scanned successfully. A failed scan keeps the old duration and size.
    if (scanned) {
      settings_->duration = preview_->GetDuration();
      settings_->videowidth = preview_->GetVideoWidth();
      settings_->videoheight = preview_->GetVideoHeight();
      LoadMovie(preview_window_, preview_extra_);
    }
  }
  // Redraws in full whatever happened, because the path shown is read from path_ on each drawing
  // and may have changed even if the scan failed.
  Image(true);
}

void PropDialog::EndPropDialog(bool accept) {
  accepted_ = accept;
  // The close message is posted, not sent, so the DispatchEvent loop that led here finishes before
  // the dialog ends.
  if (window_) pw::PostMessage(window_, pw::kWmClose, 0, 0);
}

void PropDialog::SetActiveGroup(int16_t page, int tab) {
  // Tabs are toggles, so a press on the active one has just switched it off. Clearing all three
  // and setting the chosen one keeps exactly one pressed.
  for (int t : {kTabMedia, kTabPlayback, kTabCues}) elements_[t].pressed = false;
  active_group_ = page;
  elements_[tab].pressed = true;
  // The full redraw paints the face over the old page before the elements of the new one.
  Image(true);
}

// ---- The cue point dialogs.

pw::DialogTemplate PropDialog::CueTemplate(bool edit) {
  using CK = pw::DialogControl::Kind;
  // One layout serves both dialogs. When adding, the time field is disabled, because a new point
  // takes the preview's current time; when editing, it accepts digits.
  pw::DialogTemplate t;
  t.template_id = edit ? 130 : 129;
  t.caption = edit ? "Edit CuePoint" : "Add Cuepoint";
  t.width = edit ? 259 : 256;
  t.height = edit ? 50 : 49;
  t.controls = {
      Control(CK::kButton, pw::kIdOk, "OK", {216, 9, 32, 14}, pw::kDialogDefault),
      Control(CK::kButton, pw::kIdCancel, "Cancel", {216, 26, 32, 14}),
      Control(CK::kStatic, -1, "Name", {9, 12, 26, 8}),
      Control(CK::kEdit, kFieldName, "", {38, 9, 167, 14}, pw::kDialogAutoScroll),
      Control(CK::kStatic, -1, "Time", {9, 29, 26, 8}),
      Control(CK::kEdit, kFieldTime, "", {38, 26, 167, 14},
              pw::kDialogAutoScroll | pw::kDialogDigits | (edit ? 0 : pw::kDialogDisabled)),
  };
  return t;
}

bool PropDialog::CueDialogProc(pw::Dialog& dialog, uint32_t message, uint64_t wparam,
                               int64_t lparam) {
  if (message == pw::kWmInitDialog) {
    // lparam is the object RunCueDialog passed in. It is kept because later messages don't carry
    // it.
    g_cue_owner = reinterpret_cast<PropDialog*>(lparam);
    if (!g_cue_owner) return false;
    dialog.SetItemText(kFieldName, g_cue_owner->cue_name_.data());
    dialog.SetItemText(kFieldTime, std::to_string(g_cue_owner->cue_time_));
    return true;
  }
  if (message != pw::kWmCommand || !g_cue_owner) return false;
  const int id = static_cast<int>(wparam & 0xFFFF);
  if (id == pw::kIdOk) {
    // The fields are copied back on OK alone, so Cancel leaves cue_name_ and cue_time_ as they
    // were when the dialog opened.
    xtras::CopyToField(dialog.ItemText(kFieldName).value_or(""), g_cue_owner->cue_name_.data(),
                       g_cue_owner->cue_name_.size());
    g_cue_owner->cue_time_ = ReadLong(dialog.ItemText(kFieldTime).value_or("").substr(0, 62));
    pw::EndDialog(dialog, 1);
    return true;
  }
  if (id == pw::kIdCancel) {
    pw::EndDialog(dialog, 0);
    return true;
  }
  return false;
}

int PropDialog::RunCueDialog(bool edit) {
  void* module = nullptr;
  if (callback_) callback_->BeginUsingResources(xtras::gXtraFileRef, &module);
  const pw::WindowId owner = DialogParent();
  // CueDialogProc sets g_cue_owner when it starts; putting the old value back keeps it from
  // pointing at this object once the dialog is over.
  PropDialog* outer = g_cue_owner;
  const int result = pw::DialogBox(owner, CueTemplate(edit), &PropDialog::CueDialogProc,
                                   reinterpret_cast<int64_t>(this));
  g_cue_owner = outer;
  if (callback_) callback_->EndUsingResources(xtras::gXtraFileRef, module);
  return result;
}

void PropDialog::AddCuePoint() {
  // Pausing first keeps the movie at the moment the user picked while the name is being typed.
  if (preview_) preview_->MediaPause();
  // memcpy brings no terminator; the zeros filled in here end the seven letters, and clear what an
  // earlier dialog left.
  cue_name_.fill(0);
  std::memcpy(cue_name_.data(), "New Cue", 7);
  cue_time_ = preview_ ? preview_->GetCurrentStreamTime() : 0;
  if (RunCueDialog(/*edit=*/false) == 1) cues_->AddCuePoint(cue_time_, cue_name_.data());
}

void PropDialog::EditCuePoint(int32_t position) {
  if (position == -1 || position >= cues_->count() || position < 0) return;
  if (preview_) preview_->MediaPause();
  cue_time_ = cues_->getMilliseconds(position);
  cue_name_.fill(0);
  // At most 31 characters are copied into the 32 zeroed bytes, so a long name is cut and still
  // ends in a zero.
  std::strncpy(cue_name_.data(), cues_->getName(position), cue_name_.size() - 1);
  if (RunCueDialog(/*edit=*/true) == 1)
    cues_->ModifyCuePoint(position, cue_time_, cue_name_.data());
}

}  // namespace vidarro
