// The media control interface: sound files opened, played, stopped and closed through
// command strings ("open "C:\a.wav" type waveaudio alias sws1", "play sws1 from 0 to 900
// notify", ...), answered with 0 or an error number and a return text. A play given
// "notify" reports its end to a window as message kMciNotifyMessage.
//
// One backend per process plays the sound, chosen at start-up: the simulated backend
// (time from the manual clock, no thread, notices posted by Pump, what is heard mixed into
// a buffer) for tests and headless tools, or GStreamer for real playback.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/media/media_headers.h"

namespace platform::media {

// The notice message and its flags (wParam).
inline constexpr uint32_t kMciNotifyMessage = 953;
inline constexpr uint64_t kNotifySuccessful = 1;
inline constexpr uint64_t kNotifySuperseded = 2;
inline constexpr uint64_t kNotifyAborted = 4;
inline constexpr uint64_t kNotifyFailure = 8;

// Error numbers of the command interface (0 is success).
enum MciError : uint32_t {
  kMciOk = 0,
  kMciErrInvalidDeviceId = 257,
  kMciErrUnrecognizedKeyword = 259,
  kMciErrUnrecognizedCommand = 261,
  kMciErrHardware = 262,
  kMciErrInvalidDeviceName = 263,
  kMciErrCannotLoadDriver = 266,
  kMciErrMissingParameter = 273,
  kMciErrFileNotFound = 275,
  kMciErrOutOfRange = 282,
  kMciErrDuplicateAlias = 289,
  kMciErrBadTimeFormat = 293,
  kMciErrInvalidFile = 296,
  kMciErrMissingStringArgument = 297,
};

using NotifyWindow = uint32_t;

// lParam of a notice: the device id in bits 0-31, the device's play serial in bits 32-63.
inline uint64_t NoticeLParam(uint32_t device, uint32_t serial) {
  return uint64_t{device} | uint64_t{serial} << 32;
}

// Receives the notices: (window, message, wParam, lParam). It may be called from any
// thread (the GStreamer backend calls it from its streaming threads), never with a lock of
// the media control held, so it may send commands; notices reach it one at a time, in the
// order they were queued. Replacing or clearing the sink waits for a call under way (one
// the sink makes itself excepted); the old sink is never called after.
using NotifySink =
    std::function<void(NotifyWindow window, uint32_t message, uint64_t wparam, uint64_t lparam)>;

// Receives the end of a play that the backend noticed itself: `play` is the number the play
// was given, `failed` for an error.
class PlayEndListener {
 public:
  virtual ~PlayEndListener() = default;
  virtual void OnPlayEnded(uint32_t device, uint32_t play, bool failed) = 0;
};

// What plays the files. Device ids come from the control; the backend keeps its own state
// per id. The control calls with none of its locks held but one device's calls one at a
// time, so a backend may work or wait inside a call and hold up only that device (real-time
// backends had better not: the world step makes these calls). OnPlayEnded may be called
// from any thread, but never from inside one of these calls.
class MediaBackend {
 public:
  virtual ~MediaBackend() = default;
  // Set before the first open; cleared only after StopReportingEnds.
  void SetListener(PlayEndListener* listener) { listener_ = listener; }
  // Ends the reporting of plays' ends: a report under way finishes first, none comes
  // after. Not to be called from inside OnPlayEnded.
  virtual void StopReportingEnds() {}
  // Opens the file whose header gave `info`; false when it cannot be played.
  virtual bool Open(uint32_t device, const std::string& path, const MediaInfo& info) = 0;
  // Plays from..to (ms, from < to) from the start; a play in progress is replaced silently.
  // Its end is reported with `play` (never 0), which no other play of the device shares.
  // `owner` is whose play it is (the window of its notices, else of the device's last
  // notice, else 0): a backend may have an owner's plays share what it makes to play
  // them. True when the play was taken on; a backend may start it later and report a
  // failure as its end.
  virtual bool Play(uint32_t device, uint32_t play, uint32_t from_ms, uint32_t to_ms,
                    NotifyWindow owner) = 0;
  virtual void Stop(uint32_t device) = 0;
  virtual void Close(uint32_t device) = 0;
  virtual uint32_t Position(uint32_t device) = 0;
  // A tone of hz for ms; never waits for it.
  virtual void Beep(uint32_t hz, uint32_t ms) = 0;
  // Delivers what is due (simulated: ends of plays by the clock); nothing for real time.
  virtual void Pump() {}
  // True when notices are posted only by Pump (the control then queues them until Pump).
  virtual bool PostsOnPump() const { return false; }

 protected:
  std::atomic<PlayEndListener*> listener_{nullptr};
};

// The command interpreter over one backend. Thread-safe: its lock guards its tables only,
// and each device's commands run one at a time under the device's own lock, so a device
// whose backend work is slow holds up no other. Every play gets a number; an end the
// backend reports counts only when it names the device's current play. Destroying it
// closes its devices as "close all" does, and delivers the notices that produces (and any
// still queued) to its sink: clear the sink first when what the sink uses goes before.
class MediaControl : private PlayEndListener {
 public:
  explicit MediaControl(std::unique_ptr<MediaBackend> backend);
  ~MediaControl() override;
  MediaControl(const MediaControl&) = delete;
  MediaControl& operator=(const MediaControl&) = delete;

  void SetNotifySink(NotifySink sink);
  bool HasNotifySink();
  // Receives every command with its result and return text after it ran (traces).
  // Replacing it waits for its calls under way, as for the sink.
  using CommandObserver =
      std::function<void(std::string_view command, uint32_t error, std::string_view ret)>;
  void SetCommandObserver(CommandObserver observer);

  // Interprets one command. The return text (NUL-terminated, cut to fit) goes to `ret`
  // when given; `notify_window` receives the notice of a "notify" command (none for 0).
  // 0 or an MciError.
  uint32_t SendString(std::string_view command, char* ret, size_t ret_size,
                      NotifyWindow notify_window);

  // Simulated backends: posts the notices that became due by the manual clock. Real-time
  // backends post as things happen; Pump posts anything still queued.
  void Pump();

  MediaBackend& backend() { return *backend_; }

 private:
  struct Device {
    uint32_t id = 0;
    std::string alias;
    std::string path;
    MediaInfo info;
    // Held through each command on the device, backend calls included: one command at a
    // time per device. Taken before mutex_, never while holding it.
    std::mutex work;
    // Under mutex_:
    bool open = true;  // false once closed: a command that found it before fails
    bool playing = false;
    uint32_t play = 0;            // the number of the current play, 0 when none
    uint32_t serial = 0;          // plays given "notify" so far
    NotifyWindow notify_window = 0;
    bool notify_pending = false;  // the current play owes its window a notice
  };
  struct Notice {
    NotifyWindow window;
    uint64_t wparam;
    uint64_t lparam;
  };

  void OnPlayEnded(uint32_t device, uint32_t play, bool failed) override;
  // Requires mutex_.
  std::shared_ptr<Device> Find(std::string_view name);
  std::vector<std::shared_ptr<Device>> Snapshot();
  bool IsPlaying(const Device& device);
  // Queues the notice of a pending notify. Requires mutex_.
  void QueueNotice(Device& device, uint64_t flags);
  void DeliverNotices();
  // Calls a copy of `member` (the sink or the observer) with no lock held, counted in
  // callers_; nothing when it is empty.
  template <typename Callback, typename... Args>
  void CallBack(const Callback& member, Args&&... args);
  // Waits until no thread but this one is in a callback. Requires sink_mutex_.
  void WaitForCallbacks(std::unique_lock<std::mutex>& lock);
  uint32_t Open(const std::vector<std::string>& words, std::string* ret);
  // These require the device's work lock.
  uint32_t Status(Device& device, const std::vector<std::string>& words, std::string* ret);
  uint32_t Play(Device& device, const std::vector<std::string>& words, NotifyWindow window);
  void Stop(Device& device);
  void Close(Device& device);

  std::unique_ptr<MediaBackend> backend_;
  // Guards the tables below and the devices' play state; never held across a backend call.
  std::mutex mutex_;
  std::map<uint32_t, std::shared_ptr<Device>> devices_;
  uint32_t next_device_ = 1;
  uint32_t next_play_ = 0;
  std::vector<Notice> notices_;
  bool delivering_ = false;  // under mutex_
  std::mutex sink_mutex_;
  NotifySink sink_;
  // The threads in a call of the sink or the observer, under sink_mutex_.
  std::vector<std::thread::id> callers_;
  std::condition_variable callbacks_idle_;
  CommandObserver command_observer_;
};

// Posts a notice to its window as MM_MCINOTIFY, with the whole 64-bit lParam: the sink
// of the process's media control unless its owner gave it another.
void PostNoticeToWindow(NotifyWindow window, uint32_t message, uint64_t wparam, uint64_t lparam);

// The process's media control. Install one at start-up (the GStreamer backend is made on
// first use otherwise); one without a sink gets PostNoticeToWindow. Replacing it closes
// the old one's devices, and a notify play under way there gets its notice.
void SetProcessMediaControl(std::unique_ptr<MediaControl> control);
MediaControl& ProcessMediaControl();

// The command interface of the process: ProcessMediaControl().SendString with a 512-byte
// return text, as the system calls it.
uint32_t MciSendString(std::string_view command, char* ret, size_t ret_size,
                       NotifyWindow notify_window);

// A tone through the process's backend; returns at once.
void Beep(uint32_t hz, uint32_t ms);

}  // namespace platform::media
