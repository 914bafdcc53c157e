/*
 * Runs many timers from one system timer and keeps the program-wide state that controls share. A
 * TQmxTimerPool owns a hidden window whose timer messages advance a tick count, and each item
 * fires when that count is a multiple of its own ticks. TQmxApplication holds one such pool with a
 * 50 ms base, hands out numbered slots from it, and also looks after the instance lock, theme
 * changes, the log file name and a pattern bitmap. TQmxTimer sits on top and uses either a pool
 * slot or a timer of its own. Handlers may destroy the pool that calls them, so the dispatch code
 * checks a shared flag after each one.
 */
#include "desktop/controls/application.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>

#include "desktop/controls/string_helpers.h"
#include "desktop/controls/theme_api.h"
#include "platform/forms/class_builder.h"
#include "platform/forms/text_utils.h"

namespace brindle {

using platform::forms::ClassBuilder;
using platform::forms::ClassInfo;
using platform::forms::Exception;
using platform::forms::TMessage;
namespace window = platform::window;

// ---------------------------------------------------------------------------------------
// Timer items.

const ClassInfo& TQmxTimerItem::StaticClass() {
  static const ClassInfo& info = ClassBuilder<TQmxTimerItem>("TQmxTimerItem").Build();
  return info;
}

// The item does not add itself to the list; AddTimer does that. The destructor does remove it, so
// deleting an item is enough to take it out of its pool.
TQmxTimerItem::TQmxTimerItem(TQmxTimerPool* pool, uint16_t ident,
                             std::vector<TQmxTimerItem*>* list)
    : pool_(pool), list_(list), ident_(ident) {
  if (pool == nullptr || list == nullptr)
    throw EInvalidOperation(ClassName() + ": Invalid Owner or List");
  // Ticks for a period of one second: a 50 ms pool gives 20.
  ticks_ = 1000 / pool->MinInterval();
}

TQmxTimerItem::~TQmxTimerItem() {
  SetEnabled(false);
  OnTimer.Clear();
  std::erase(*list_, this);
}

// A FireLimit of 0 refuses enabling. Each real change of state restarts the fire count.
void TQmxTimerItem::SetEnabled(bool v) {
  if (v == enabled_) return;
  if (!v || FireLimit != 0) {
    enabled_ = v;
    counter_ = 0;
  }
}

// A value that is not a multiple of the pool's base is ignored without an error. Zero passes that
// test and becomes the base itself. With a base of 50, 200 gives 4 ticks.
void TQmxTimerItem::SetInterval(uint16_t v) {
  if (v == interval_) return;
  const uint16_t min = pool_->MinInterval();
  if (v % min != 0) return;
  if (v == 0) v = min;
  ticks_ = v / min;
  interval_ = v;
  counter_ = 0;
}

void TQmxTimerItem::Fire() {
  if (!enabled_) return;
  if (counter_ == INT32_MAX)
    counter_ = 0;
  else
    ++counter_;
  // With a FireLimit of 3 the third fire disables the item, but its handler still runs below and
  // may enable it again.
  if (counter_ == FireLimit) SetEnabled(false);
  // Called through copies: a handler may free the pool, and with it this item.
  if (OnTimer) {
    // The item's own handler takes precedence over the pool's event, and it receives the pool as
    // sender, not the item.
    const TNotifyEvent handler = OnTimer;
    handler(pool_);
  } else if (pool_->OnTimer) {
    const TQmxTimerPoolEvent handler = pool_->OnTimer;
    handler(pool_, ident_, counter_);
  }
}

// ---------------------------------------------------------------------------------------
// The pool.

const ClassInfo& TQmxTimerPool::StaticClass() {
  static const ClassInfo& info =
      ClassBuilder<TQmxTimerPool>("TQmxTimerPool")
          .Property("About", &TQmxTimerPool::About)
          .Property("MinInterval", &TQmxTimerPool::MinInterval, &TQmxTimerPool::SetMinInterval)
          .Default(1000)
          .Property("OnTimer", &TQmxTimerPool::OnTimer)
          .Build();
  return info;
}

TQmxTimerPool::TQmxTimerPool(TComponent* owner) : TQmxCustomComponent(owner) {}

// Zero is raised to 1 because the base is used as a divisor.
TQmxTimerPool::TQmxTimerPool(TComponent* owner, uint16_t min_interval)
    : TQmxCustomComponent(owner), min_interval_(min_interval ? min_interval : 1) {}

// The flag is cleared first, so a WndProc or HandleTimers call still on the stack learns that the
// pool is gone. The system timer is stopped and the items deleted before the window they depend on
// is released.
TQmxTimerPool::~TQmxTimerPool() {
  *alive_ = false;
  ClearTimers();
  if (window_) platform::forms::DeallocateHWnd(window_);
}

// Accepted only during loading, because items work out their ticks from the base and would not
// follow a later change.
void TQmxTimerPool::SetMinInterval(uint16_t v) {
  if (v == 0 || !IsLoading()) return;
  min_interval_ = v;
}

// Both refusals come before anything is allocated. With a base of 50, an interval of 120 is
// refused and 150 becomes 3 ticks. The result is an index into the list, which shifts when an
// earlier timer is removed; the identifier does not.
int TQmxTimerPool::AddTimer(uint16_t ident, uint16_t interval, TNotifyEvent handler) {
  if (!items_.empty() && IndexOfTimer(ident) >= 0)
    throw Exception("Timer identifier " + std::to_string(ident) + " already in use");
  if (interval < min_interval_ || interval % min_interval_ != 0)
    throw Exception("Interval not compatible with MinInterval property!");
  auto* item = new TQmxTimerItem(this, ident, &items_);
  items_.push_back(item);
  item->SetInterval(interval);
  item->OnTimer = std::move(handler);
  UpdateMainTimer(true);
  return static_cast<int>(items_.size()) - 1;
}

void TQmxTimerPool::RemoveTimer(uint16_t ident) {
  // HandleTimers does nothing while this is set, so no item is fired halfway through its removal.
  updating_items_ = true;
  if (TQmxTimerItem* item = FindTimer(ident)) {
    item->SetEnabled(false);
    item->OnTimer.Clear();
    delete item;
    if (items_.empty()) UpdateMainTimer(false);
  }
  updating_items_ = false;
}

void TQmxTimerPool::ClearTimers() {
  // The system timer stops first. Each delete below then shrinks the list through the item's
  // destructor, which is what ends the loop.
  UpdateMainTimer(false);
  while (!items_.empty()) delete items_.back();
}

int TQmxTimerPool::GetActiveTimers() const {
  int n = 0;
  for (const TQmxTimerItem* item : items_) n += item->Enabled();
  return n;
}

// The pool keeps ownership, so the pointer is good only until that timer is removed.
TQmxTimerItem* TQmxTimerPool::FindTimer(uint16_t ident) const {
  const int i = IndexOfTimer(ident);
  return i < 0 ? nullptr : items_[static_cast<size_t>(i)];
}

int TQmxTimerPool::IndexOfTimer(uint16_t ident) const {
  for (size_t i = 0; i < items_.size(); ++i)
    if (items_[i]->Ident() == ident) return static_cast<int>(i);
  return -1;
}

// The window is created on the first activation and kept afterwards. An existing system timer is
// always stopped first, and a new one is started only if an item is enabled.
void TQmxTimerPool::UpdateMainTimer(bool activate) {
  if (activate && window_ == 0)
    window_ = platform::forms::AllocateHWnd([this](TMessage& m) { WndProc(m); });
  running_ = false;
  if (window_) window::KillTimer(window_, 1);
  if (activate && GetActiveTimers() > 0) {
    if (window::SetTimer(window_, 1, min_interval_) == 0) throw EOutOfResources(kSNoTimers);
    // Adding a timer also passes here, so the phase of the items already in the pool starts again.
    pool_tick_ = 1;
    running_ = true;
  }
}

void TQmxTimerPool::WndProc(TMessage& message) {
  if (message.Msg != window::kWmTimer) {
    message.Result = window::DefWindowProc(window_, message.Msg, message.WParam, message.LParam);
    return;
  }
  // A tick that arrives while a handler pumps messages is dropped.
  if (in_timer_) return;
  in_timer_ = true;
  // A copy of the shared flag outlives the pool. Once a handler has deleted the pool, this is the
  // only thing left that may be read, since in_timer_ is gone with it.
  const std::shared_ptr<bool> alive = alive_;
  try {
    HandleTimers();
  } catch (const std::exception& e) {
    // Cleared however the handler ends, so one failure does not stop every pooled timer.
    if (*alive) in_timer_ = false;
    platform::forms::Application().HandleException(*alive ? this : nullptr, e);
  }
  if (*alive) in_timer_ = false;
}

void TQmxTimerPool::HandleTimers() {
  if (updating_items_) return;
  const std::shared_ptr<bool> alive = alive_;
  // Walks a copy because handlers may add or remove timers. The lookup in the live list comes
  // before the item is touched, so one deleted by an earlier handler is skipped. An item of 4
  // ticks fires at pool ticks 4, 8, 12 and so on.
  for (TQmxTimerItem* item : std::vector<TQmxTimerItem*>(items_)) {
    if (std::find(items_.begin(), items_.end(), item) == items_.end()) continue;
    if (item->Enabled() && item->Ticks() > 0 && pool_tick_ % item->Ticks() == 0) item->Fire();
    if (!*alive) return;
  }
  if (pool_tick_ == INT32_MAX)
    pool_tick_ = 0;
  else
    ++pool_tick_;
}

// ---------------------------------------------------------------------------------------
// The application object.

namespace {

std::string ExecutablePath() {
  char buf[PATH_MAX];
  // readlink adds no terminating NUL, so the string is built from the returned length.
  const ssize_t n = readlink("/proc/self/exe", buf, sizeof(buf) - 1);
  return n > 0 ? std::string(buf, static_cast<size_t>(n)) : std::string("brindle");
}

// Accepts both kinds of slash, and a name without any comes back whole.
std::string FilePart(const std::string& path) {
  const size_t sep = path.find_last_of("/\\");
  return sep == std::string::npos ? path : path.substr(sep + 1);
}

}  // namespace

const ClassInfo& TQmxApplication::StaticClass() {
  static const ClassInfo& info = ClassBuilder<TQmxApplication>("TQmxApplication").Build();
  return info;
}

TQmxApplication::TQmxApplication(const std::string& exe_path) : TComponent(nullptr) {
  SetLogFileName("");
  // Another running copy of the program holds the lock of the upper-cased file name,
  // wherever it was started from.
  const std::string exe = exe_path.empty() ? ExecutablePath() : exe_path;
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  const std::string dir = runtime && *runtime ? runtime : "/tmp";
  const std::string lock =
      dir + "/" + platform::forms::UpperCase(FilePart(exe)) + ".lock";
  // The descriptor stays open for the object's lifetime because closing it gives up the lock.
  // O_CLOEXEC keeps programs started from here from inheriting it.
  instance_lock_ = ::open(lock.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  // Only a lock held elsewhere counts as a previous instance. If the file cannot be opened, or
  // locking fails for another reason, the flag stays as it was.
  if (instance_lock_ >= 0 && ::flock(instance_lock_, LOCK_EX | LOCK_NB) != 0 &&
      errno == EWOULDBLOCK)
    previous_instance_found_ = true;
  // This base of 50 is the one TQmxTimer::Start rounds global intervals to.
  timer_pool_ = new TQmxTimerPool(nullptr, 50);
  ini_ctrl_ = new TQmxIniCtrl(nullptr);
}

TQmxApplication::~TQmxApplication() {
  delete ini_ctrl_;
  delete timer_pool_;
  if (instance_lock_ >= 0) ::close(instance_lock_);
}

void TQmxApplication::SetEditMode(uint8_t mode) {
  if (mode == edit_mode_) return;
  edit_mode_ = mode;
  if (OnEditModeChange) OnEditModeChange(this);
}

bool TQmxApplication::ThemesAvailable() const {
  return ThemeLibraryLoaded() && Theme().IsThemeActive() != 0;
}

// Switching on is refused when no theme is active, while switching off is always accepted. Without
// the theme library only the flag changes and nothing is broadcast.
void TQmxApplication::SetThemedDrawing(bool v) {
  if (v == themed_drawing_ || (v && !ThemesAvailable())) return;
  themed_drawing_ = v;
  if (!ThemeLibraryLoaded()) return;
  window::SendMessage(platform::forms::Application().Handle(), window::kWmThemeChanged, 0, 0);
  if (v)
    Theme().SetThemeAppProperties(3);
  else if (!LibraryControlsOnly)
    Theme().SetThemeAppProperties(0);
  BroadcastThemeChange();
}

namespace {
// Goes depth first, so children hear of the change before their parent. A control without a window
// handle gets no message, but its children are still visited.
void ThemeChangedBelow(platform::forms::TWinControl* control) {
  for (int i = 0; i < control->ControlCount(); ++i) {
    auto* w = dynamic_cast<platform::forms::TWinControl*>(control->Controls(i));
    if (w == nullptr) continue;
    ThemeChangedBelow(w);
    if (w->HandleAllocated()) w->Perform(window::kWmThemeChanged, 0, 0);
  }
}
}  // namespace

void TQmxApplication::BroadcastThemeChange() {
  platform::forms::TScreen& screen = platform::forms::Screen();
  for (int i = 0; i < screen.FormCount(); ++i) {
    platform::forms::TCustomForm* form = screen.Forms(i);
    if (!form->Visible()) continue;
    TMessage m{CM_QMXTHEMECHANGED, 0, 0, 0};
    form->Broadcast(m);
    ThemeChangedBelow(form);
    if (!LibraryControlsOnly) form->Perform(window::kWmThemeChanged, 0, 0);
  }
}

// A blank name becomes the executable's path with the extension .LOG, and a name without an
// extension gains one. Unless LogFolder is ppFixed, any directory in the name is dropped:
// "logs/trace" becomes "trace.LOG" in the chosen folder.
void TQmxApplication::SetLogFileName(const std::string& name) {
  std::string n = name;
  if (IsBlank(n)) n = ChangeFileExt(ExecutablePath(), ".LOG");
  if (ExtractFileExt(n).empty()) n += ".LOG";
  if (LogFolder == ppFixed)
    log_file_name_ = n;
  else
    log_file_name_ = PathPrefixDir(LogFolder, true) + FilePart(n);
}

// Draws a checkerboard by setting only the pixels whose x and y differ in parity. A new colour
// repaints those same pixels of the one shared bitmap, so a pointer from an earlier call shows the
// new colour too. The application keeps ownership.
platform::forms::TBitmap* TQmxApplication::GetPatternBitmap(TColor color) {
  if (pattern_ && color == last_color_) return pattern_.get();
  if (!pattern_) {
    pattern_ = std::make_unique<platform::forms::TBitmap>();
    pattern_->SetSize(8, 8);
  }
  platform::forms::TCanvas* c = pattern_->Canvas();
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; ++x)
      if ((x % 2) != (y % 2)) c->SetPixel(x, y, color);
  last_color_ = color;
  return pattern_.get();
}

// Slots count from 1, so 0 is free to mean failure, whether no slot is left or the pool refused
// the interval. The slot is marked only once the pool has accepted the timer.
uint16_t TQmxApplication::AllocateGlobalTimer(uint16_t interval, TNotifyEvent handler) {
  for (int n = 1; n <= kGlobalTimerSlots; ++n) {
    if (slots_[n]) continue;
    const uint16_t ident = static_cast<uint16_t>(kGlobalTimerBase + n);
    try {
      timer_pool_->AddTimer(ident, interval, std::move(handler));
    } catch (const Exception&) {
      return 0;
    }
    slots_[n] = true;
    return ident;
  }
  return 0;
}

// Identifiers at or below the base are ignored, which covers the 0 of a failed allocation.
void TQmxApplication::ReleaseGlobalTimer(uint16_t ident) {
  if (ident <= kGlobalTimerBase) return;
  timer_pool_->RemoveTimer(ident);
  const int n = ident - kGlobalTimerBase;
  if (n <= kGlobalTimerSlots) slots_[n] = false;
}

TQmxApplication& QmxApplication() {
  // Never deleted, so timers destroyed during program exit can still reach it.
  static TQmxApplication* app = new TQmxApplication();
  return *app;
}

// ---------------------------------------------------------------------------------------
// TQmxTimer.

const ClassInfo& TQmxTimer::StaticClass() {
  static const ClassInfo& info = ClassBuilder<TQmxTimer>("TQmxTimer").Build();
  return info;
}

TQmxTimer::TQmxTimer(uint16_t interval, TNotifyEvent handler, bool enabled, bool global)
    : OnTimer(std::move(handler)), global_(global), enabled_(enabled), interval_(interval) {
  Start();
}

TQmxTimer::~TQmxTimer() { Stop(); }

void TQmxTimer::Fire() {
  if (OnTimer) OnTimer(this);
}

// Stopping first makes a repeated call replace the old timer rather than leak it. A disabled timer
// still takes its slot or timer object, ready to be switched on.
void TQmxTimer::Start() {
  Stop();
  if (global_) {
    uint16_t i = interval_;
    // Rounds up to the shared pool's base: 120 becomes (2 + 1) * 50 = 150.
    if (i % 50 != 0) i = static_cast<uint16_t>((i / 50 + 1) * 50);
    ident_ = QmxApplication().AllocateGlobalTimer(i, [this](TObject*) { Fire(); });
    if (ident_ == 0) throw EOutOfResources(kSNoTimers);
    QmxApplication().FindTimer(ident_)->SetEnabled(enabled_);
  } else {
    timer_ = std::make_unique<platform::forms::TTimer>(nullptr);
    timer_->SetEnabled(enabled_);
    timer_->SetInterval(interval_);
    timer_->SetOnTimer([this](TObject*) { Fire(); });
  }
}

// The callback holds a bare pointer to this object, so it must be detached before the object goes;
// the destructor relies on this.
void TQmxTimer::Stop() {
  if (global_) {
    if (ident_ == 0) return;
    if (TQmxTimerItem* item = QmxApplication().FindTimer(ident_)) {
      item->SetEnabled(false);
      item->OnTimer.Clear();
    }
    QmxApplication().ReleaseGlobalTimer(ident_);
    ident_ = 0;
  } else if (timer_) {
    timer_->SetEnabled(false);
    timer_.reset();
  }
}

// The flag is kept even when no timer exists, and the next Start applies it.
void TQmxTimer::SetEnabled(bool v) {
  if (v == enabled_) return;
  enabled_ = v;
  if (global_) {
    if (TQmxTimerItem* item = QmxApplication().FindTimer(ident_)) item->SetEnabled(v);
  } else if (timer_) {
    timer_->SetEnabled(v);
  }
}

void TQmxTimer::SetInterval(uint16_t v) {
  if (v == interval_) return;
  interval_ = v;
  // A global timer passes the value unrounded: a non-multiple leaves the item's period.
  if (global_) {
    if (TQmxTimerItem* item = QmxApplication().FindTimer(ident_)) item->SetInterval(v);
  } else if (timer_) {
    timer_->SetInterval(v);
  }
}

}  // namespace brindle
