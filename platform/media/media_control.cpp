#include "platform/media/media_control.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstring>
#include <sys/stat.h>
#include <thread>

#include "platform/window/messages.h"

namespace platform::media {
namespace {

// Words of a command: blanks separate them, a double-quoted word may hold blanks.
std::vector<std::string> SplitCommand(std::string_view command) {
  std::vector<std::string> words;
  size_t i = 0;
  while (i < command.size()) {
    while (i < command.size() && std::isspace(static_cast<unsigned char>(command[i]))) ++i;
    if (i >= command.size()) break;
    std::string word;
    if (command[i] == '"') {
      const size_t end = command.find('"', i + 1);
      const size_t stop = end == std::string_view::npos ? command.size() : end;
      word.assign(command.substr(i + 1, stop - i - 1));
      i = stop == command.size() ? stop : stop + 1;
    } else {
      while (i < command.size() && !std::isspace(static_cast<unsigned char>(command[i])))
        word.push_back(command[i++]);
    }
    words.push_back(std::move(word));
  }
  return words;
}

bool Same(std::string_view a, std::string_view b) {
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) ==
                  std::tolower(static_cast<unsigned char>(y));
         });
}

bool ParseNumber(std::string_view text, uint32_t* out) {
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), *out);
  return error == std::errc() && end == text.data() + text.size();
}

bool EndsWith(std::string_view path, std::string_view ext) {
  return path.size() >= ext.size() && Same(path.substr(path.size() - ext.size()), ext);
}

void CopyReturn(const std::string& text, char* ret, size_t ret_size) {
  if (!ret || ret_size == 0) return;
  const size_t n = std::min(text.size(), ret_size - 1);
  std::memcpy(ret, text.data(), n);
  ret[n] = '\0';
}

}  // namespace

MediaControl::MediaControl(std::unique_ptr<MediaBackend> backend) : backend_(std::move(backend)) {
  backend_->SetListener(this);
}

MediaControl::~MediaControl() {
  // Devices close as a "close all" closes them: a notify play under way gets its notice.
  for (const std::shared_ptr<Device>& device : Snapshot()) {
    std::lock_guard<std::mutex> work(device->work);
    Close(*device);
  }
  DeliverNotices();
  // An end being reported calls back into this control: it finishes before the listener
  // and the backend go.
  backend_->StopReportingEnds();
  backend_->SetListener(nullptr);
  backend_.reset();
}

std::vector<std::shared_ptr<MediaControl::Device>> MediaControl::Snapshot() {
  std::vector<std::shared_ptr<Device>> all;
  std::lock_guard<std::mutex> lock(mutex_);
  for (const auto& [id, device] : devices_) all.push_back(device);
  return all;
}

void MediaControl::SetNotifySink(NotifySink sink) {
  NotifySink old;
  std::unique_lock<std::mutex> lock(sink_mutex_);
  WaitForCallbacks(lock);
  old = std::move(sink_);
  sink_ = std::move(sink);
}

void MediaControl::WaitForCallbacks(std::unique_lock<std::mutex>& lock) {
  // What a replaced callback uses may be freed by its owner next: wait for the calls under
  // way on other threads (one on this thread is the caller itself).
  callbacks_idle_.wait(lock, [&] {
    return std::all_of(callers_.begin(), callers_.end(),
                       [](std::thread::id id) { return id == std::this_thread::get_id(); });
  });
}

template <typename Callback, typename... Args>
void MediaControl::CallBack(const Callback& member, Args&&... args) {
  Callback callback;
  {
    std::lock_guard<std::mutex> lock(sink_mutex_);
    if (!member) return;
    callback = member;
    callers_.push_back(std::this_thread::get_id());
  }
  callback(std::forward<Args>(args)...);
  callback = nullptr;  // what the copy holds goes before a replacement returns
  {
    std::lock_guard<std::mutex> lock(sink_mutex_);
    callers_.erase(std::find(callers_.begin(), callers_.end(), std::this_thread::get_id()));
  }
  callbacks_idle_.notify_all();
}

bool MediaControl::HasNotifySink() {
  std::lock_guard<std::mutex> lock(sink_mutex_);
  return static_cast<bool>(sink_);
}

void MediaControl::SetCommandObserver(CommandObserver observer) {
  CommandObserver old;
  std::unique_lock<std::mutex> lock(sink_mutex_);
  WaitForCallbacks(lock);
  old = std::move(command_observer_);
  command_observer_ = std::move(observer);
}

std::shared_ptr<MediaControl::Device> MediaControl::Find(std::string_view name) {
  for (const auto& [id, device] : devices_)
    if (Same(device->alias, name)) return device;
  return nullptr;
}

void MediaControl::QueueNotice(Device& device, uint64_t flags) {
  if (!device.notify_pending) return;
  device.notify_pending = false;
  if (device.notify_window != 0)
    notices_.push_back({device.notify_window, flags, NoticeLParam(device.id, device.serial)});
}

void MediaControl::DeliverNotices() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // One thread delivers at a time, so notices keep their order; the one that delivers
    // also takes what others queue meanwhile, and a sink's own commands return at once.
    if (delivering_) return;
    delivering_ = true;
  }
  for (;;) {
    std::vector<Notice> due;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      due.swap(notices_);
      if (due.empty()) {
        delivering_ = false;
        return;
      }
    }
    // The sink runs with no lock of ours held: it may send commands. Each notice takes
    // the sink of the moment, so none reaches a sink after SetNotifySink replaced it.
    for (const Notice& n : due) CallBack(sink_, n.window, kMciNotifyMessage, n.wparam, n.lparam);
  }
}

void MediaControl::OnPlayEnded(uint32_t id, uint32_t play, bool failed) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = devices_.find(id);
    // Only the device's current play may end it: the end of one stopped or replaced since
    // is dropped, however late it comes.
    if (it == devices_.end() || !it->second->playing || it->second->play != play) return;
    it->second->playing = false;
    it->second->play = 0;
    QueueNotice(*it->second, failed ? kNotifyFailure : kNotifySuccessful);
  }
  if (!backend_->PostsOnPump()) DeliverNotices();
}

void MediaControl::Pump() {
  backend_->Pump();
  DeliverNotices();
}

uint32_t MediaControl::SendString(std::string_view command, char* ret, size_t ret_size,
                                  NotifyWindow notify_window) {
  CopyReturn("", ret, ret_size);
  const std::vector<std::string> words = SplitCommand(command);
  if (words.empty()) return kMciErrUnrecognizedCommand;
  const std::string& verb = words[0];
  std::string text;
  uint32_t result = kMciOk;
  // mutex_ guards the tables only; the backend works under the device's own lock, so one
  // slow device holds up no command on another.
  if (Same(verb, "open")) {
    result = Open(words, &text);
  } else if (!Same(verb, "set") && !Same(verb, "status") && !Same(verb, "play") &&
             !Same(verb, "stop") && !Same(verb, "close")) {
    result = kMciErrUnrecognizedCommand;
  } else if (words.size() < 2) {
    result = kMciErrMissingParameter;
  } else if (Same(words[1], "all") && (Same(verb, "close") || Same(verb, "stop"))) {
    for (const std::shared_ptr<Device>& device : Snapshot()) {
      std::lock_guard<std::mutex> work(device->work);
      if (!device->open) continue;
      if (Same(verb, "close"))
        Close(*device);
      else
        Stop(*device);
    }
  } else {
    std::shared_ptr<Device> device;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      device = Find(words[1]);
    }
    std::unique_lock<std::mutex> work;
    if (device) work = std::unique_lock<std::mutex>(device->work);
    if (!device || !device->open) {  // none, or closed while this command waited
      result = kMciErrInvalidDeviceName;
    } else if (Same(verb, "set")) {
      if (words.size() >= 5 && Same(words[2], "time") && Same(words[3], "format")) {
        result = Same(words[4], "milliseconds") || Same(words[4], "ms") ? kMciOk
                                                                          : kMciErrBadTimeFormat;
      } else {
        result = kMciErrUnrecognizedKeyword;
      }
    } else if (Same(verb, "status")) {
      result = Status(*device, words, &text);
    } else if (Same(verb, "play")) {
      result = Play(*device, words, notify_window);
    } else if (Same(verb, "stop")) {
      Stop(*device);
    } else {
      Close(*device);
    }
  }
  if (result == kMciOk) CopyReturn(text, ret, ret_size);
  CallBack(command_observer_, command, result, result == kMciOk ? std::string_view(text) : "");
  if (!backend_->PostsOnPump()) DeliverNotices();
  return result;
}

uint32_t MediaControl::Open(const std::vector<std::string>& words, std::string* ret) {
  if (words.size() < 2) return kMciErrMissingParameter;
  auto device = std::make_shared<Device>();
  device->path = words[1];
  MediaKind kind = MediaKind::kNone;
  bool typed = false;
  for (size_t i = 2; i < words.size(); ++i) {
    if (Same(words[i], "type") || Same(words[i], "alias")) {
      if (i + 1 >= words.size()) return kMciErrMissingStringArgument;
      const std::string& value = words[++i];
      if (Same(words[i - 1], "alias")) {
        device->alias = value;
      } else {
        typed = true;
        if (Same(value, "waveaudio")) kind = MediaKind::kWave;
        else if (Same(value, "sequencer")) kind = MediaKind::kMidi;
        else return kMciErrInvalidDeviceName;
      }
    } else if (!Same(words[i], "wait") && !Same(words[i], "shareable")) {
      return kMciErrUnrecognizedKeyword;
    }
  }
  if (!typed) {
    if (EndsWith(device->path, ".wav"))
      kind = MediaKind::kWave;
    else if (EndsWith(device->path, ".mid") || EndsWith(device->path, ".midi") ||
             EndsWith(device->path, ".rmi"))
      kind = MediaKind::kMidi;
    else return kMciErrInvalidDeviceName;
  }
  if (device->alias.empty()) device->alias = device->path;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (Find(device->alias) != nullptr) return kMciErrDuplicateAlias;
  }
  struct stat st;
  if (::stat(device->path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return kMciErrFileNotFound;
  if (!ReadMediaInfo(device->path, kind, &device->info)) return kMciErrInvalidFile;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    device->id = next_device_++;  // ids are never reused
  }
  bool opened = backend_->Open(device->id, device->path, device->info);
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!opened) {
      // A failed open takes no id, unless another open took the next one meanwhile.
      if (next_device_ == device->id + 1) next_device_ = device->id;
      return kMciErrInvalidFile;
    }
    opened = Find(device->alias) == nullptr;  // another open took the alias meanwhile
    if (opened) devices_.emplace(device->id, device);
  }
  if (!opened) {
    backend_->Close(device->id);
    return kMciErrDuplicateAlias;
  }
  *ret = std::to_string(device->id);
  return kMciOk;
}

uint32_t MediaControl::Status(Device& device, const std::vector<std::string>& words,
                              std::string* ret) {
  if (words.size() < 3) return kMciErrMissingParameter;
  const std::string& item = words[2];
  const MediaInfo& info = device.info;
  const bool wave = info.kind == MediaKind::kWave;
  if (Same(item, "length")) *ret = std::to_string(info.length_ms);
  else if (Same(item, "position")) *ret = std::to_string(backend_->Position(device.id));
  else if (Same(item, "mode"))
    *ret = IsPlaying(device) ? "playing" : "stopped";
  else if (Same(item, "ready")) *ret = "true";
  else if (wave && Same(item, "channels")) *ret = std::to_string(info.channels);
  else if (wave && Same(item, "bitspersample")) *ret = std::to_string(info.bits_per_sample);
  else if (wave && Same(item, "samplespersec")) *ret = std::to_string(info.samples_per_second);
  else if (wave && Same(item, "bytespersec")) *ret = std::to_string(info.average_bytes_per_second);
  else return kMciErrUnrecognizedKeyword;
  return kMciOk;
}

bool MediaControl::IsPlaying(const Device& device) {
  std::lock_guard<std::mutex> lock(mutex_);
  return device.playing;
}

uint32_t MediaControl::Play(Device& device, const std::vector<std::string>& words,
                            NotifyWindow window) {
  uint32_t from = 0;
  uint32_t to = device.info.length_ms;
  bool have_from = false;
  bool notify = false;
  for (size_t i = 2; i < words.size(); ++i) {
    if (Same(words[i], "from") || Same(words[i], "to")) {
      uint32_t value;
      if (i + 1 >= words.size()) return kMciErrMissingParameter;
      if (!ParseNumber(words[i + 1], &value)) return kMciErrOutOfRange;
      if (Same(words[i], "from")) {
        from = value;
        have_from = true;
      } else {
        to = value;
      }
      ++i;
    } else if (Same(words[i], "notify")) {
      notify = true;
    } else if (!Same(words[i], "wait")) {
      return kMciErrUnrecognizedKeyword;
    }
  }
  // Without "from" a play goes on from where the last one stopped.
  if (!have_from) from = std::min(backend_->Position(device.id), to);
  if (to > device.info.length_ms || from > to) return kMciErrOutOfRange;
  // The play is numbered before the backend starts it, so its end, whenever it comes,
  // finds the number current; anything of an earlier play finds another.
  uint32_t play = 0;
  bool was_playing;
  NotifyWindow owner;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (device.notify_pending) QueueNotice(device, notify ? kNotifySuperseded : kNotifyAborted);
    was_playing = device.playing;
    if (from < to) play = ++next_play_ == 0 ? ++next_play_ : next_play_;
    device.play = play;
    device.playing = from < to;
    if (notify) {
      ++device.serial;
      device.notify_window = window;
      device.notify_pending = true;
    }
    owner = device.notify_window;
    // An empty range has ended as soon as it started.
    if (!device.playing) QueueNotice(device, kNotifySuccessful);
  }
  if (from == to) {
    // ... and the play it replaced has stopped.
    if (was_playing) backend_->Stop(device.id);
    return kMciOk;
  }
  if (!backend_->Play(device.id, play, from, to, owner)) {
    std::lock_guard<std::mutex> lock(mutex_);
    device.playing = false;
    device.play = 0;
    if (notify) {
      // A play refused owes no notice and takes no number of the caller's.
      device.notify_pending = false;
      --device.serial;
    }
    return kMciErrHardware;
  }
  return kMciOk;
}

void MediaControl::Stop(Device& device) {
  bool was_playing;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    was_playing = device.playing;
    device.playing = false;
    device.play = 0;
    QueueNotice(device, kNotifyAborted);
  }
  if (was_playing) backend_->Stop(device.id);
}

void MediaControl::Close(Device& device) {
  Stop(device);
  {
    std::lock_guard<std::mutex> lock(mutex_);
    device.open = false;
    devices_.erase(device.id);
  }
  backend_->Close(device.id);
}

namespace {
std::mutex g_process_mutex;
std::unique_ptr<MediaControl> g_process_control;
}  // namespace

std::unique_ptr<MediaBackend> MakeDefaultBackend();

void PostNoticeToWindow(NotifyWindow window, uint32_t message, uint64_t wparam,
                        uint64_t lparam) {
  if (window != 0) window::PostMessage(window, message, wparam, static_cast<int64_t>(lparam));
}

void SetProcessMediaControl(std::unique_ptr<MediaControl> control) {
  if (control && !control->HasNotifySink()) control->SetNotifySink(PostNoticeToWindow);
  std::unique_ptr<MediaControl> old;
  std::lock_guard<std::mutex> lock(g_process_mutex);
  old = std::move(g_process_control);
  g_process_control = std::move(control);
}

MediaControl& ProcessMediaControl() {
  std::lock_guard<std::mutex> lock(g_process_mutex);
  if (!g_process_control) {
    g_process_control = std::make_unique<MediaControl>(MakeDefaultBackend());
    g_process_control->SetNotifySink(PostNoticeToWindow);
  }
  return *g_process_control;
}

uint32_t MciSendString(std::string_view command, char* ret, size_t ret_size,
                       NotifyWindow notify_window) {
  return ProcessMediaControl().SendString(command, ret, ret_size, notify_window);
}

void Beep(uint32_t hz, uint32_t ms) { ProcessMediaControl().backend().Beep(hz, ms); }

}  // namespace platform::media
