// The control library's process-wide state (QmxApplication): the previous-instance test,
// the timer pool that multiplexes the library's timers on one window timer, the ini
// control, the keyboard edit mode the edits share, the theme switch and a cached dither
// pattern; and TQmxTimer, the timer object of carets and auto-repeating buttons.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "desktop/controls/custom_component.h"
#include "desktop/controls/ini_ctrl.h"
#include "desktop/controls/procs.h"
#include "platform/forms/controls.h"
#include "platform/forms/exceptions.h"
#include "platform/forms/graphics.h"

namespace brindle {

using platform::forms::TColor;

class EOutOfResources : public platform::forms::Exception {
  using Exception::Exception;
};
class EInvalidOperation : public platform::forms::Exception {
  using Exception::Exception;
};

inline constexpr char kSNoTimers[] = "Not enough timers available";

// procedure (Sender: TObject; Ident: Word; Counter: Integer) of object
using TQmxTimerPoolEvent = platform::forms::Event<void(TObject* sender, uint16_t ident,
                                                       int32_t counter)>;

class TQmxTimerPool;

// One timer of a pool.
class TQmxTimerItem : public TObject {
 public:
  KVX_FORMS_CLASS(TQmxTimerItem, TObject)
  // Throws EInvalidOperation "<class>: Invalid Owner or List" without a pool or list.
  TQmxTimerItem(TQmxTimerPool* pool, uint16_t ident, std::vector<TQmxTimerItem*>* list);
  // Disables the item, clears its handler and takes it out of the list.
  ~TQmxTimerItem() override;

  uint16_t Ident() const { return ident_; }
  int32_t FireLimit = -1;
  int32_t Counter() const { return counter_; }
  bool Enabled() const { return enabled_; }
  // An item whose FireLimit is 0 cannot be enabled; a change resets Counter.
  void SetEnabled(bool v);
  uint16_t Interval() const { return interval_; }
  // A value that is not a multiple of the pool's MinInterval is ignored; 0 becomes
  // MinInterval.
  void SetInterval(uint16_t v);
  int32_t Ticks() const { return ticks_; }
  TNotifyEvent OnTimer;

  // One firing: counts, disables itself at FireLimit, then calls the handler (or the
  // pool's OnTimer).
  void Fire();

 private:
  TQmxTimerPool* pool_;
  std::vector<TQmxTimerItem*>* list_;
  uint16_t ident_;
  int32_t counter_ = 0;
  bool enabled_ = true;
  uint16_t interval_ = 1000;
  int32_t ticks_;
};

class TQmxTimerPool : public TQmxCustomComponent {
 public:
  KVX_FORMS_CLASS(TQmxTimerPool, TQmxCustomComponent)
  explicit TQmxTimerPool(TComponent* owner);
  TQmxTimerPool(TComponent* owner, uint16_t min_interval);
  ~TQmxTimerPool() override;

  TQmxAboutVar About;
  uint16_t MinInterval() const { return min_interval_; }
  // Taken only while the pool is read from a form; fixed at run time.
  void SetMinInterval(uint16_t v);
  TQmxTimerPoolEvent OnTimer;

  // Adds a timer and starts the window timer; returns its index. Throws Exception for a
  // duplicate identifier or an interval that is not a multiple of MinInterval (or below
  // it).
  int AddTimer(uint16_t ident, uint16_t interval, TNotifyEvent handler);
  void RemoveTimer(uint16_t ident);
  void ClearTimers();
  int GetActiveTimers() const;
  TQmxTimerItem* FindTimer(uint16_t ident) const;
  int IndexOfTimer(uint16_t ident) const;
  // Creates the window when activating, restarts window timer 1 when an item is enabled.
  // Throws EOutOfResources when no timer can be had.
  void UpdateMainTimer(bool activate);

  bool Running() const { return running_; }
  int32_t PoolTick() const { return pool_tick_; }
  bool InTimer() const { return in_timer_; }
  platform::forms::HWND Window() const { return window_; }
  int Count() const { return static_cast<int>(items_.size()); }

 private:
  void WndProc(platform::forms::TMessage& message);
  void HandleTimers();
  uint16_t min_interval_ = 1000;
  std::vector<TQmxTimerItem*> items_;
  platform::forms::HWND window_ = 0;
  bool running_ = false;
  int32_t pool_tick_ = 0;
  bool in_timer_ = false;
  bool updating_items_ = false;
  // False once the pool is destroyed: a handler may free it (closing its form) while the
  // tick still walks the items.
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

enum TQmxEditModeFlag : uint8_t { emInsert = 1, emShift = 2, emCtrl = 4, emAlt = 8 };

inline constexpr uint32_t CM_QMXTHEMECHANGED = 0xB0D6;
inline constexpr uint16_t kGlobalTimerBase = 0xFD00;
inline constexpr int kGlobalTimerSlots = 250;

class TQmxApplication : public TComponent {
 public:
  KVX_FORMS_CLASS(TQmxApplication, TComponent)
  // exe_path: the program as the previous-instance test names it (empty: this
  // executable).
  explicit TQmxApplication(const std::string& exe_path = "");
  ~TQmxApplication() override;

  bool PreviousInstanceFound() const { return previous_instance_found_; }
  TQmxTimerPool* TimerPool() const { return timer_pool_; }
  TQmxIniCtrl* IniCtrl() const { return ini_ctrl_; }
  uint8_t EditMode() const { return edit_mode_; }
  void SetEditMode(uint8_t mode);
  TNotifyEvent OnEditModeChange;

  bool ThemedDrawing() const { return themed_drawing_; }
  void SetThemedDrawing(bool v);
  bool LibraryControlsOnly = false;
  bool ThemesAvailable() const;
  bool UseThemes() const { return themed_drawing_ && ThemesAvailable(); }
  void RefreshThemes() { themed_drawing_ = ThemesAvailable(); }
  void BroadcastThemeChange();

  const std::string& LogFileName() const { return log_file_name_; }
  void SetLogFileName(const std::string& name);
  TQmxPathPrefix LogFolder = ppProgram;

  // An 8 x 8 bitmap, white with the colour on every other pixel; cached per colour.
  platform::forms::TBitmap* GetPatternBitmap(TColor color);
  uint8_t Options = 0x36;
  int32_t CheckWidth() const { return 13; }
  int32_t CheckHeight() const { return 13; }

  uint16_t AllocateGlobalTimer(uint16_t interval, TNotifyEvent handler);
  void ReleaseGlobalTimer(uint16_t ident);
  TQmxTimerItem* FindTimer(uint16_t ident) const { return timer_pool_->FindTimer(ident); }

 private:
  bool previous_instance_found_ = false;
  int instance_lock_ = -1;
  TQmxTimerPool* timer_pool_;
  TQmxIniCtrl* ini_ctrl_;
  uint8_t edit_mode_ = emInsert;
  bool themed_drawing_ = true;
  std::string log_file_name_;
  std::unique_ptr<platform::forms::TBitmap> pattern_;
  TColor last_color_ = platform::forms::clNone;
  bool slots_[kGlobalTimerSlots + 1] = {};
};

// The process's application object, made on first use (the unit's initialisation).
TQmxApplication& QmxApplication();

// A timer on a framework TTimer of its own, or (global) on an item of the pool.
class TQmxTimer : public TObject {
 public:
  KVX_FORMS_CLASS(TQmxTimer, TObject)
  // Throws EOutOfResources when a global timer cannot be had.
  TQmxTimer(uint16_t interval, TNotifyEvent handler, bool enabled, bool global);
  ~TQmxTimer() override;
  bool Global() const { return global_; }
  bool Enabled() const { return enabled_; }
  void SetEnabled(bool v);
  uint16_t Interval() const { return interval_; }
  void SetInterval(uint16_t v);
  uint16_t Ident() const { return ident_; }
  TNotifyEvent OnTimer;
  void Start();
  void Stop();

 private:
  void Fire();
  bool global_;
  bool enabled_;
  uint16_t interval_;
  uint16_t ident_ = 0;
  std::unique_ptr<platform::forms::TTimer> timer_;
};

}  // namespace brindle
