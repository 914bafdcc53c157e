#include "platform/media/gstreamer_backend.h"

#include <gst/app/gstappsink.h>
#include <gst/check/gsttestclock.h>
#include <gst/gst.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "platform/base/log.h"
#include "platform/base/temp_file.h"
#include "platform/base/thread.h"
#include "platform/media/media_headers.h"
#include "platform/media/simulated_backend.h"

namespace platform::media {
namespace {

constexpr GstClockTime kPrerollTimeout = 10 * GST_SECOND;
// How long the backend's threads are waited for once told to end: past a preroll's wait,
// the longest a pool's step or a beep may take.
constexpr uint32_t kJoinTimeoutMs = 15000;
// Frames a resampler may put out beyond the exact ratio, from its filter's edges.
constexpr uint64_t kResamplerEdgeFrames = 256;

void EnsureGstInit() {
  static std::once_flag once;
  std::call_once(once, [] { gst_init(nullptr, nullptr); });
}

void Warn(const std::string& text) {
  platform::base::Log(platform::base::LogLevel::kWarning, "media: " + text);
}

}  // namespace

struct GStreamerBackend::Impl {
  struct Pool;
  // One open file: its path and kind. It holds nothing of GStreamer's: its plays run in the
  // pool of its owner, joined at its first play.
  struct Device {
    uint32_t id = 0;
    bool midi = false;
    std::string path;
    // Under impl->mutex:
    Pool* pool = nullptr;     // null until its first play
    uint32_t stopped_ms = 0;  // where its last play stopped, once the pipeline left it
  };
  // The pipeline through which one owner's plays of one kind run, one at a time (an owner's
  // sound manager plays one WAVE and one MIDI sound at a time), made at the first play and
  // handed from file to file. Its GStreamer work (building, prerolling, seeking, state
  // changes) runs in order on a worker of its own, made while there is work and gone when
  // there is none: no caller waits for it, and one slow pool holds up no other. However many
  // files an owner opens, it costs one pipeline of each kind: one playbin, one synthesiser.
  struct Pool {
    Impl* impl = nullptr;
    bool midi = false;
    size_t devices = 0;  // under impl->mutex: devices joined
    // Worker only: the pipeline (null until built or when it cannot be), for a MIDI file
    // the source whose file each play replaces and that file, and the device whose file
    // the pipeline holds.
    GstElement* pipeline = nullptr;
    GstElement* source = nullptr;
    std::string cut_path;
    uint32_t holder = 0;
    // Under impl->mutex: the pipeline for Position's queries and the device it plays.
    GstElement* queried = nullptr;
    uint32_t queried_device = 0;
    // The play the next end of its stream or error ends (none: play 0), under arm_mutex:
    // its device, and the number of the stream's segment, the seek that started it (0 for
    // a MIDI stream, started anew from READY, which no end of an earlier one can follow).
    // Set once the play is under way, taken by the first end of that segment, cleared by
    // Stop. A pipeline that reaches its end and is sought and played again may post the
    // old end once more as it starts: the segment's number tells it apart.
    std::mutex arm_mutex;
    uint32_t armed_device = 0;
    uint32_t armed_play = 0;
    uint32_t armed_segment = 0;
    // The number carried by the last end of stream the bus saw (tests repost it).
    std::atomic<uint32_t> last_end{0};
    // MIDI: where in the file the current cut starts, and the position when stopped.
    std::atomic<uint32_t> base_ms{0};
    std::atomic<uint32_t> midi_stopped_ms{0};
    std::mutex work_mutex;
    std::deque<std::function<void(Pool&)>> work;
    bool running = false;
    bool destroyed = false;  // under work_mutex: its last work has run
    std::unique_ptr<platform::base::Thread> worker;
    bool closing = false;  // set aside to close (under impl->mutex, then fixed)

    void Arm(uint32_t device, uint32_t play, uint32_t segment) {
      std::lock_guard<std::mutex> lock(arm_mutex);
      armed_device = device;
      armed_play = play;
      armed_segment = segment;
    }
    // Clears the armed play (only the device's when device is not 0); the play cleared, 0
    // for none, and its device.
    std::pair<uint32_t, uint32_t> Disarm(uint32_t device = 0) {
      std::lock_guard<std::mutex> lock(arm_mutex);
      if (armed_play == 0 || (device != 0 && armed_device != device)) return {0, 0};
      const std::pair<uint32_t, uint32_t> was{armed_play, armed_device};
      armed_play = 0;
      return was;
    }
  };

  GStreamerOptions options;
  GstClock* clock = nullptr;  // the test clock, when asked for
  std::mutex mutex;
  std::map<uint32_t, std::unique_ptr<Device>> devices;
  // By owner and kind (true: MIDI).
  std::map<std::pair<NotifyWindow, bool>, std::unique_ptr<Pool>> pools;
  // Pools whose last device has closed; their worker may still run. Joined when done.
  std::vector<std::unique_ptr<Pool>> closing;
  uint32_t pipelines_made = 0;  // under mutex
  // Ends reported by streaming threads, handed to the listener by the dispatch thread so
  // that no streaming thread ever waits for the control's lock.
  std::mutex queue_mutex;
  std::condition_variable queue_ready;
  struct End {
    uint32_t device;
    uint32_t play;
    bool failed;
  };
  std::deque<End> ended;
  bool dispatching = false;  // an end is being handed to the listener
  std::condition_variable reports_idle;
  bool stopping = false;
  std::unique_ptr<platform::base::Thread> dispatcher;
  // Beeps play one after another on one worker, made at the first beep. A world may beep
  // every frame: a thread per beep would pile up without end, so the queue keeps a few
  // and drops the rest.
  std::mutex beep_mutex;
  std::condition_variable beep_ready;
  std::deque<std::pair<uint32_t, uint32_t>> beeps;  // hz, ms
  bool beeps_stopping = false;
  std::unique_ptr<platform::base::Thread> beep_worker;
  uint32_t beep_threads = 0;
  GStreamerBackend* owner = nullptr;

  void PlayBeeps() {
    std::unique_lock<std::mutex> lock(beep_mutex);
    for (;;) {
      beep_ready.wait(lock, [&] { return beeps_stopping || !beeps.empty(); });
      if (beeps_stopping) return;
      const auto [hz, ms] = beeps.front();
      beeps.pop_front();
      lock.unlock();
      PlayTone(hz, ms);
      lock.lock();
    }
  }

  void PlayTone(uint32_t hz, uint32_t ms) {
    GstElement* pipeline = gst_pipeline_new(nullptr);
    GstElement* source = gst_element_factory_make("audiotestsrc", nullptr);
    GstElement* convert = gst_element_factory_make("audioconvert", nullptr);
    GstElement* sink = MakeSink(true);
    if (!pipeline || !source || !convert || !sink) {
      for (GstElement* e : {pipeline, source, convert, sink})
        if (e) gst_object_unref(e);
      return;
    }
    // 10 ms buffers at 44100 Hz.
    const uint32_t buffers = (ms + 9) / 10;
    g_object_set(source, "freq", static_cast<gdouble>(hz), "volume", 0.25, "samplesperbuffer",
                 441, "num-buffers", static_cast<gint>(buffers), nullptr);
    gst_bin_add_many(GST_BIN(pipeline), source, convert, sink, nullptr);
    gst_element_link_many(source, convert, sink, nullptr);
    gst_element_set_state(pipeline, GST_STATE_PLAYING);
    GstBus* bus = gst_element_get_bus(pipeline);
    GstMessage* done = gst_bus_timed_pop_filtered(
        bus, (uint64_t{ms} + 2000) * GST_MSECOND,
        static_cast<GstMessageType>(GST_MESSAGE_EOS | GST_MESSAGE_ERROR));
    if (done) gst_message_unref(done);
    gst_object_unref(bus);
    gst_element_set_state(pipeline, GST_STATE_NULL);
    gst_object_unref(pipeline);
  }

  void Dispatch() {
    std::unique_lock<std::mutex> lock(queue_mutex);
    for (;;) {
      queue_ready.wait(lock, [&] { return stopping || !ended.empty(); });
      if (stopping) return;
      const End end = ended.front();
      ended.pop_front();
      dispatching = true;
      lock.unlock();
      if (PlayEndListener* listener = owner->listener_.load())
        listener->OnPlayEnded(end.device, end.play, end.failed);
      lock.lock();
      dispatching = false;
      if (ended.empty()) reports_idle.notify_all();
    }
  }

  void Push(uint32_t id, uint32_t play, bool failed) {
    {
      std::lock_guard<std::mutex> lock(queue_mutex);
      if (stopping) return;
      ended.push_back({id, play, failed});
    }
    queue_ready.notify_one();
  }

  static GstBusSyncReply OnBusMessage(GstBus*, GstMessage* message, gpointer data) {
    Pool* pool = static_cast<Pool*>(data);
    const bool error = GST_MESSAGE_TYPE(message) == GST_MESSAGE_ERROR;
    if (!error && GST_MESSAGE_TYPE(message) != GST_MESSAGE_EOS) return GST_BUS_DROP;
    if (!error) pool->last_end = gst_message_get_seqnum(message);
    uint32_t device = 0;
    uint32_t play = 0;
    {
      // An end posted before the play was under way, or carrying another segment's number,
      // belongs to a stream before it; an error ends whatever plays.
      std::lock_guard<std::mutex> lock(pool->arm_mutex);
      if (pool->armed_play == 0 || (!error && pool->armed_segment != 0 &&
                                    gst_message_get_seqnum(message) != pool->armed_segment))
        return GST_BUS_DROP;
      device = pool->armed_device;
      play = std::exchange(pool->armed_play, 0);
    }
    pool->impl->Push(device, play, error);
    return GST_BUS_DROP;
  }

  GstElement* MakeSink(bool beep) {
    if (options.sink == AudioSink::kFake) {
      GstElement* sink = gst_element_factory_make("fakesink", nullptr);
      if (sink) g_object_set(sink, "sync", beep ? FALSE : TRUE, nullptr);
      return sink;
    }
    return gst_element_factory_make("autoaudiosink", nullptr);
  }

  // Runs `task` after the pool's earlier work, on its worker.
  void Post(Pool& pool, std::function<void(Pool&)> task) {
    std::unique_ptr<platform::base::Thread> old;
    bool started = false;
    {
      std::lock_guard<std::mutex> lock(pool.work_mutex);
      pool.work.push_back(std::move(task));
      if (pool.running) return;
      pool.running = true;
      old = std::move(pool.worker);
      pool.worker = platform::base::Thread::Start([&pool](std::stop_token) {
        RunWork(pool);
        return 0u;
      });
      started = pool.worker != nullptr;
      if (!started) pool.running = false;  // no thread to be had: the caller does the work
    }
    // The old worker found no work and is returning: it touches the pool no more.
    if (old) old->Join(kJoinTimeoutMs);
    if (!started) RunWork(pool);
  }

  static void RunWork(Pool& pool) {
    for (;;) {
      std::function<void(Pool&)> task;
      {
        std::lock_guard<std::mutex> lock(pool.work_mutex);
        if (pool.work.empty()) {
          pool.running = false;
          return;
        }
        task = std::move(pool.work.front());
        pool.work.pop_front();
      }
      task(pool);
    }
  }

  // False when the pool's worker did not end in time: it still uses the pool.
  static bool Join(Pool& pool) {
    std::unique_ptr<platform::base::Thread> worker;
    {
      std::lock_guard<std::mutex> lock(pool.work_mutex);
      worker = std::move(pool.worker);
    }
    return !worker || worker->Join(kJoinTimeoutMs);
  }

  // Worker: makes the pool's pipeline. A WAVE file plays through playbin, given the file at
  // the play; a MIDI file through the parser and synthesiser, fed a new file at each play.
  bool Build(Pool& pool) {
    GstElement* pipeline = nullptr;
    if (!pool.midi) {
      pipeline = gst_element_factory_make("playbin", nullptr);
      GstElement* sink = MakeSink(false);
      if (!pipeline || !sink) {
        for (GstElement* e : {pipeline, sink})
          if (e) gst_object_unref(e);
        Warn("no playbin or audio sink");
        return false;
      }
      // Audio only: flags 0x2.
      g_object_set(pipeline, "audio-sink", sink, "flags", 0x2, nullptr);
    } else {
      pipeline = gst_pipeline_new(nullptr);
      GstElement* parts[] = {gst_element_factory_make("filesrc", nullptr),
                             gst_element_factory_make("midiparse", nullptr),
                             gst_element_factory_make("fluiddec", nullptr),
                             gst_element_factory_make("audioconvert", nullptr),
                             gst_element_factory_make("audioresample", nullptr),
                             MakeSink(false)};
      bool whole = pipeline != nullptr;
      for (GstElement* part : parts) whole = whole && part;
      if (whole) {
        for (GstElement* part : parts) gst_bin_add(GST_BIN(pipeline), part);
        for (size_t i = 0; i + 1 < std::size(parts); ++i)
          whole = whole && gst_element_link(parts[i], parts[i + 1]);
      } else {
        for (GstElement* part : parts)
          if (part) gst_object_unref(part);
      }
      if (!whole) {
        if (pipeline) gst_object_unref(pipeline);
        Warn("no MIDI parser, synthesiser or audio sink");
        return false;
      }
      pool.source = parts[0];
    }
    if (clock) gst_pipeline_use_clock(GST_PIPELINE(pipeline), clock);
    GstBus* bus = gst_element_get_bus(pipeline);
    gst_bus_set_sync_handler(bus, &Impl::OnBusMessage, &pool, nullptr);
    gst_object_unref(bus);
    pool.pipeline = pipeline;
    std::lock_guard<std::mutex> lock(mutex);
    pool.queried = pipeline;
    ++pipelines_made;
    return true;
  }

  // Worker: gives the pipeline the device's file, its former holder keeping where it was.
  void Hold(Pool& pool, uint32_t device, const std::string& path) {
    if (pool.holder == device) return;
    const uint32_t left_at = pool.holder != 0 ? QueryPosition(pool, pool.holder) : 0;
    gst_element_set_state(pool.pipeline, GST_STATE_READY);
    if (!pool.midi) {
      gchar* uri = gst_filename_to_uri(path.c_str(), nullptr);
      g_object_set(pool.pipeline, "uri", uri, nullptr);
      g_free(uri);
    }
    std::lock_guard<std::mutex> lock(mutex);
    if (auto it = devices.find(pool.holder); it != devices.end()) it->second->stopped_ms = left_at;
    pool.holder = device;
    pool.queried_device = device;
    pool.midi_stopped_ms = 0;
  }

  // Worker: starts play `play` of from..to of the device's file. A play of another file
  // still under way in the pool ends here.
  void StartPlay(Pool& pool, uint32_t device, const std::string& path, uint32_t play,
                 uint32_t from_ms, uint32_t to_ms) {
    if (const auto [other, other_device] = pool.Disarm(); other != 0 && other_device != device)
      Push(other_device, other, true);
    if (!pool.pipeline && !Build(pool)) {
      Push(device, play, true);
      return;
    }
    Hold(pool, device, path);
    if (pool.midi) {
      // The stream stops whole (no thread of it runs on), so no end of it comes after.
      gst_element_set_state(pool.pipeline, GST_STATE_READY);
      DropCut(pool);
      std::vector<uint8_t> bytes, cut;
      pool.cut_path = platform::base::CreateTempFile("mid");
      std::FILE* file = pool.cut_path.empty() ? nullptr : std::fopen(pool.cut_path.c_str(), "wb");
      bool ok = file && ReadMidiFile(path, &bytes) && CutMidiRange(bytes, from_ms, to_ms, &cut) &&
                std::fwrite(cut.data(), 1, cut.size(), file) == cut.size();
      if (file) ok = std::fclose(file) == 0 && ok;
      if (!ok) {
        Warn("cannot cut \"" + path + "\"");
        Push(device, play, true);
        return;
      }
      g_object_set(pool.source, "location", pool.cut_path.c_str(), nullptr);
      pool.base_ms = from_ms;
      pool.Arm(device, play, 0);
      if (gst_element_set_state(pool.pipeline, GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE &&
          pool.Disarm(device).first != 0)
        Push(device, play, true);
      return;
    }
    gst_element_set_state(pool.pipeline, GST_STATE_PAUSED);
    const GstStateChangeReturn ret =
        gst_element_get_state(pool.pipeline, nullptr, nullptr, kPrerollTimeout);
    if (ret != GST_STATE_CHANGE_SUCCESS && ret != GST_STATE_CHANGE_NO_PREROLL) {
      Warn("cannot preroll \"" + path + "\"");
      Push(device, play, true);
      return;
    }
    GstEvent* seek = gst_event_new_seek(
        1.0, GST_FORMAT_TIME,
        static_cast<GstSeekFlags>(GST_SEEK_FLAG_FLUSH | GST_SEEK_FLAG_ACCURATE), GST_SEEK_TYPE_SET,
        from_ms * GST_MSECOND, GST_SEEK_TYPE_SET, to_ms * GST_MSECOND);
    // The flush has stopped the old segment's streaming when the seek returns; the new
    // segment's end carries the seek's number.
    const uint32_t segment = gst_event_get_seqnum(seek);
    if (!gst_element_send_event(pool.pipeline, seek)) {
      Push(device, play, true);
      return;
    }
    pool.Arm(device, play, segment);
    if (gst_element_set_state(pool.pipeline, GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE &&
        pool.Disarm(device).first != 0)
      Push(device, play, true);
  }

  // Worker: stops the device's play, if the pipeline holds its file. A MIDI stream stops
  // whole, so no thread of it runs on.
  void StopPlay(Pool& pool, uint32_t device) {
    pool.Disarm(device);
    if (!pool.pipeline || pool.holder != device) return;
    if (pool.midi) {
      pool.midi_stopped_ms = QueryPosition(pool, device);
      gst_element_set_state(pool.pipeline, GST_STATE_READY);
      DropCut(pool);
    } else {
      gst_element_set_state(pool.pipeline, GST_STATE_PAUSED);
    }
  }

  // The device's position: the pipeline's while it holds the device's file, else where the
  // device's last play stopped.
  uint32_t QueryPosition(Pool& pool, uint32_t device) {
    gint64 position = 0;
    GstElement* pipeline = nullptr;
    {
      std::lock_guard<std::mutex> lock(mutex);
      if (pool.queried_device == device) pipeline = pool.queried;
      if (pipeline) {
        gst_object_ref(pipeline);
      } else {
        auto it = devices.find(device);
        return it != devices.end() ? it->second->stopped_ms : 0;
      }
    }
    const bool known =
        gst_element_query_position(pipeline, GST_FORMAT_TIME, &position) && position >= 0;
    GstState state = GST_STATE_NULL;
    if (pool.midi) gst_element_get_state(pipeline, &state, nullptr, 0);
    gst_object_unref(pipeline);
    if (!pool.midi) return known ? static_cast<uint32_t>(position / GST_MSECOND) : 0;
    if (!known || state == GST_STATE_READY) return pool.midi_stopped_ms;
    return pool.base_ms + static_cast<uint32_t>(position / GST_MSECOND);
  }

  static void DropCut(Pool& pool) {
    if (!pool.cut_path.empty()) std::remove(pool.cut_path.c_str());
    pool.cut_path.clear();
  }

  // Worker: the pool's last work.
  void Destroy(Pool& pool) {
    pool.Disarm();
    if (pool.pipeline) {
      {
        std::lock_guard<std::mutex> lock(mutex);
        pool.queried = nullptr;
        pool.queried_device = 0;
      }
      gst_element_set_state(pool.pipeline, GST_STATE_NULL);
      GstBus* bus = gst_element_get_bus(pool.pipeline);
      gst_bus_set_sync_handler(bus, nullptr, nullptr, nullptr);
      gst_object_unref(bus);
      gst_object_unref(pool.pipeline);
      pool.pipeline = nullptr;
    }
    DropCut(pool);
    std::lock_guard<std::mutex> lock(pool.work_mutex);
    pool.destroyed = true;
  }

  // Forgets closed pools whose worker has destroyed them and finished. Requires mutex.
  void ReapClosed() {
    std::erase_if(closing, [](const std::unique_ptr<Pool>& pool) {
      std::lock_guard<std::mutex> lock(pool->work_mutex);
      if (pool->running || !pool->destroyed) return false;
      // Its worker has finished its last work and is returning.
      if (pool->worker) pool->worker->Join(kJoinTimeoutMs);
      return true;
    });
  }

  // The device's pool for its plays as `owner`'s, joined now when it has none or another
  // (which it leaves: see LeavePool). Requires mutex.
  Pool* JoinPool(Device& device, NotifyWindow owner, Pool** left) {
    const auto key = std::make_pair(owner, device.midi);
    auto it = pools.find(key);
    if (device.pool && (it == pools.end() || it->second.get() != device.pool))
      *left = LeavePool(device);
    if (device.pool) return device.pool;
    if (it == pools.end()) {
      auto pool = std::make_unique<Pool>();
      pool->impl = this;
      pool->midi = device.midi;
      it = pools.emplace(key, std::move(pool)).first;
    }
    device.pool = it->second.get();
    ++device.pool->devices;
    return device.pool;
  }

  // The device leaves its pool; a pool left by its last device is set aside to close. The
  // pool left, null for none: FinishLeaving's work, with the mutex no longer held (a pool's
  // work may run on the caller). Requires mutex.
  Pool* LeavePool(Device& device) {
    Pool* pool = std::exchange(device.pool, nullptr);
    if (!pool) return nullptr;
    pool->Disarm(device.id);
    if (--pool->devices > 0) return pool;
    for (auto it = pools.begin(); it != pools.end(); ++it) {
      if (it->second.get() != pool) continue;
      pool->closing = true;
      closing.push_back(std::move(it->second));
      pools.erase(it);
      break;
    }
    return pool;
  }

  // The device's play stops in the pool it left, and a pool set aside to close goes. It
  // stays until its worker has destroyed it (ReapClosed), so the pointer holds.
  void FinishLeaving(Pool* pool, uint32_t id) {
    if (!pool) return;
    Post(*pool, [this, id](Pool& p) {
      StopPlay(p, id);
      if (p.holder != id) return;
      p.holder = 0;
      std::lock_guard<std::mutex> lock(mutex);
      p.queried_device = 0;
    });
    if (pool->closing) Post(*pool, [this](Pool& p) { Destroy(p); });
  }
};

GStreamerBackend::GStreamerBackend(GStreamerOptions options) : impl_(std::make_unique<Impl>()) {
  impl_->options = options;
  impl_->owner = this;
  impl_->dispatcher = platform::base::Thread::Start([impl = impl_.get()](std::stop_token) {
    impl->Dispatch();
    return 0u;
  });
  // Without it plays still run; only their ends go unreported.
  if (!impl_->dispatcher) Warn("no thread to report the ends of plays");
}

GStreamerBackend::~GStreamerBackend() {
  std::vector<Impl::Pool*> open, all;
  {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    for (auto& [key, pool] : impl_->pools) open.push_back(pool.get());
    for (auto& pool : impl_->closing) all.push_back(pool.get());
  }
  for (Impl::Pool* pool : open)
    impl_->Post(*pool, [impl = impl_.get()](Impl::Pool& p) { impl->Destroy(p); });
  all.insert(all.end(), open.begin(), open.end());
  bool ended = true;
  for (Impl::Pool* pool : all) ended &= Impl::Join(*pool);
  StopReportingEnds();
  ended &= !impl_->dispatcher || impl_->dispatcher->HasEnded();
  {
    std::lock_guard<std::mutex> lock(impl_->beep_mutex);
    impl_->beeps_stopping = true;
    impl_->beeps.clear();
  }
  impl_->beep_ready.notify_one();
  if (impl_->beep_worker) ended &= impl_->beep_worker->Join(kJoinTimeoutMs);
  if (!ended) {
    // A thread stuck in GStreamer still uses the pools and queues: they are left to it,
    // never freed under it.
    Warn("a media thread did not end; its state is left to it");
    impl_.release();
    return;
  }
  if (impl_->clock) gst_object_unref(impl_->clock);
}


void GStreamerBackend::StopReportingEnds() {
  {
    std::lock_guard<std::mutex> lock(impl_->queue_mutex);
    impl_->stopping = true;
    impl_->ended.clear();
  }
  impl_->queue_ready.notify_one();
  impl_->reports_idle.notify_all();
  if (impl_->dispatcher) impl_->dispatcher->Join(kJoinTimeoutMs);
}

bool GStreamerBackend::Open(uint32_t id, const std::string& path, const MediaInfo& info) {
  auto device = std::make_unique<Impl::Device>();
  device->id = id;
  device->midi = info.kind == MediaKind::kMidi;
  device->path = path;
  std::lock_guard<std::mutex> lock(impl_->mutex);
  impl_->ReapClosed();
  impl_->devices[id] = std::move(device);
  // Nothing is built: a file that cannot play fails its first play with a failure notice.
  return true;
}

bool GStreamerBackend::Play(uint32_t id, uint32_t play, uint32_t from_ms, uint32_t to_ms,
                            NotifyWindow owner) {
  EnsureGstInit();
  Impl::Pool* pool = nullptr;
  Impl::Pool* left = nullptr;
  std::string path;
  {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    auto it = impl_->devices.find(id);
    if (it == impl_->devices.end()) return false;
    if (impl_->options.test_clock && !impl_->clock) impl_->clock = gst_test_clock_new();
    pool = impl_->JoinPool(*it->second, owner, &left);
    path = it->second->path;
  }
  impl_->FinishLeaving(left, id);
  pool->Disarm(id);  // whatever of the last play is still to come counts for nothing
  impl_->Post(*pool, [impl = impl_.get(), id, path, play, from_ms, to_ms](Impl::Pool& p) {
    impl->StartPlay(p, id, path, play, from_ms, to_ms);
  });
  return true;
}

// The device's pool, null when it has none. Pools live until their last device closes,
// which the control never does beside another call for the same device.
static GStreamerBackend::Impl::Pool* FindPool(GStreamerBackend::Impl& impl, uint32_t id) {
  std::lock_guard<std::mutex> lock(impl.mutex);
  auto it = impl.devices.find(id);
  return it == impl.devices.end() ? nullptr : it->second->pool;
}

void GStreamerBackend::Stop(uint32_t id) {
  Impl::Pool* pool = FindPool(*impl_, id);
  if (!pool) return;
  pool->Disarm(id);  // a late end of the stopped play counts for nothing
  impl_->Post(*pool, [impl = impl_.get(), id](Impl::Pool& p) { impl->StopPlay(p, id); });
}

void GStreamerBackend::Close(uint32_t id) {
  Impl::Pool* left = nullptr;
  {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    auto it = impl_->devices.find(id);
    if (it == impl_->devices.end()) return;
    left = impl_->LeavePool(*it->second);
    impl_->devices.erase(it);
  }
  impl_->FinishLeaving(left, id);
}

uint32_t GStreamerBackend::Position(uint32_t id) {
  Impl::Pool* pool = FindPool(*impl_, id);
  if (pool) return impl_->QueryPosition(*pool, id);
  std::lock_guard<std::mutex> lock(impl_->mutex);
  auto it = impl_->devices.find(id);
  return it != impl_->devices.end() ? it->second->stopped_ms : 0;
}

void GStreamerBackend::Beep(uint32_t hz, uint32_t ms) {
  EnsureGstInit();
  std::lock_guard<std::mutex> lock(impl_->beep_mutex);
  if (impl_->beeps_stopping) return;
  if (!impl_->beep_worker) {
    impl_->beep_worker = platform::base::Thread::Start([impl = impl_.get()](std::stop_token) {
      impl->PlayBeeps();
      return 0u;
    });
    if (!impl_->beep_worker) return;  // no thread to be had: the beep is dropped, never the caller
    ++impl_->beep_threads;
  }
  if (impl_->beeps.size() >= kMaxQueuedBeeps) return;
  impl_->beeps.emplace_back(hz, ms);
  impl_->beep_ready.notify_one();
}

size_t GStreamerBackend::QueuedBeeps() const {
  std::lock_guard<std::mutex> lock(impl_->beep_mutex);
  return impl_->beeps.size();
}

uint32_t GStreamerBackend::BeepThreads() const {
  std::lock_guard<std::mutex> lock(impl_->beep_mutex);
  return impl_->beep_threads;
}

uint32_t GStreamerBackend::PipelinesMade() const {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  return impl_->pipelines_made;
}

void GStreamerBackend::AdvanceTestClock(uint32_t ms) {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  if (!impl_->clock) return;
  GstTestClock* clock = GST_TEST_CLOCK(impl_->clock);
  gst_test_clock_advance_time(clock, ms * GST_MSECOND);
  // A test clock releases waits only when told: every wait now due is let go.
  while (GstClockID id = gst_test_clock_process_next_clock_id(clock)) gst_clock_id_unref(id);
}

static GstClock* RefTestClock(GStreamerBackend::Impl& impl) {
  std::lock_guard<std::mutex> lock(impl.mutex);
  if (impl.clock) gst_object_ref(impl.clock);
  return impl.clock;
}

bool GStreamerBackend::CrankTestClock(uint32_t wait_ms) {
  GstClock* clock = RefTestClock(*impl_);
  if (!clock) return false;
  GstTestClock* test = GST_TEST_CLOCK(clock);
  GstClockID next = nullptr;
  const bool waiting =
      gst_test_clock_timed_wait_for_multiple_pending_ids(test, 1, wait_ms, nullptr) &&
      gst_test_clock_peek_next_pending_id(test, &next);
  if (waiting) {
    const GstClockTime at = gst_clock_id_get_time(next);
    gst_clock_id_unref(next);
    if (at > gst_clock_get_time(clock)) gst_test_clock_set_time(test, at);
    while (GstClockID id = gst_test_clock_process_next_clock_id(test)) gst_clock_id_unref(id);
  }
  gst_object_unref(clock);
  return waiting;
}

uint64_t GStreamerBackend::TestClockMs() {
  GstClock* clock = RefTestClock(*impl_);
  if (!clock) return 0;
  const uint64_t ms = gst_clock_get_time(clock) / GST_MSECOND;
  gst_object_unref(clock);
  return ms;
}

void GStreamerBackend::Settle(uint32_t id) {
  Impl::Pool* pool = FindPool(*impl_, id);
  if (!pool) return;
  std::mutex mutex;
  std::condition_variable done;
  bool reached = false;
  impl_->Post(*pool, [&](Impl::Pool& p) {
    if (p.pipeline) gst_element_get_state(p.pipeline, nullptr, nullptr, kPrerollTimeout);
    std::lock_guard<std::mutex> lock(mutex);
    reached = true;
    done.notify_all();
  });
  std::unique_lock<std::mutex> lock(mutex);
  done.wait(lock, [&] { return reached; });
}

void GStreamerBackend::SettleReports() {
  std::unique_lock<std::mutex> lock(impl_->queue_mutex);
  impl_->reports_idle.wait(
      lock, [&] { return impl_->stopping || (impl_->ended.empty() && !impl_->dispatching); });
}

void GStreamerBackend::RepostLastEnd(uint32_t id) {
  Impl::Pool* pool = FindPool(*impl_, id);
  if (!pool) return;
  GstElement* pipeline = nullptr;
  {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    pipeline = pool->queried;
    if (pipeline) gst_object_ref(pipeline);
  }
  if (!pipeline) return;
  GstMessage* end = gst_message_new_eos(GST_OBJECT(pipeline));
  gst_message_set_seqnum(end, pool->last_end);
  GstBus* bus = gst_element_get_bus(pipeline);
  gst_bus_post(bus, end);
  gst_object_unref(bus);
  gst_object_unref(pipeline);
}

bool GStreamerBackend::HasAudioOutput() {
  if (impl_->options.sink == AudioSink::kFake) return true;
  EnsureGstInit();
  GstElement* sink = impl_->MakeSink(false);
  if (!sink) return false;
  const bool ok = gst_element_set_state(sink, GST_STATE_READY) != GST_STATE_CHANGE_FAILURE;
  gst_element_set_state(sink, GST_STATE_NULL);
  gst_object_unref(sink);
  return ok;
}

std::unique_ptr<MediaBackend> MakeDefaultBackend() { return std::make_unique<GStreamerBackend>(); }

bool DecodeFileToStereo(const std::string& path, uint32_t rate, std::vector<int16_t>* stereo) {
  return DecodeFileToStereo(path, rate, 0, UINT64_MAX, stereo);
}

namespace {

// A file decoded through GStreamer, read on in order. Only what the media control opens
// reaches a decoder: other bytes, a WAVE file of another codec among them, would be handed
// to whatever decoder claims them.
class GstPcmSource : public PcmSource {
 public:
  GstPcmSource(const std::string& path, uint32_t rate, uint64_t first) : first_(first) {
    MediaInfo info;
    if (!ReadMediaInfo(path, MediaKind::kNone, &info)) return;
    // A WAVE file yields no more than its data holds, whatever its header claims: past
    // that (plus what the resampler may add at the edges) the decode ends as if at the
    // file's end.
    if (info.kind == MediaKind::kWave && WaveFrameLimit(info) <= UINT64_MAX / 2 / (rate + 1))
      yield_ =
          (WaveFrameLimit(info) * rate + info.samples_per_second - 1) / info.samples_per_second +
          kResamplerEdgeFrames;
    EnsureGstInit();
    // The sink holds a few buffers at most: a streaming thread that runs ahead waits there
    // (and is let go at shutdown) rather than decoding what nobody will take.
    const std::string description =
        "uridecodebin name=src ! audioconvert ! audioresample ! audio/x-raw,format=S16LE,"
        "channels=2,layout=interleaved,rate=" +
        std::to_string(rate) +
        " ! appsink name=out sync=false max-buffers=4 drop=false enable-last-sample=false";
    GError* error = nullptr;
    pipeline_ = gst_parse_launch(description.c_str(), &error);
    if (!pipeline_ || error) {
      if (error) g_error_free(error);
      return;
    }
    gchar* uri = gst_filename_to_uri(path.c_str(), nullptr);
    src_ = gst_bin_get_by_name(GST_BIN(pipeline_), "src");
    out_ = gst_bin_get_by_name(GST_BIN(pipeline_), "out");
    bus_ = gst_element_get_bus(pipeline_);
    if (uri && src_ && out_) {
      g_object_set(src_, "uri", uri, nullptr);
      ok_ = gst_element_set_state(pipeline_, GST_STATE_PLAYING) != GST_STATE_CHANGE_FAILURE;
    }
    g_free(uri);
  }
  ~GstPcmSource() override {
    if (bus_) gst_object_unref(bus_);
    if (pipeline_) gst_element_set_state(pipeline_, GST_STATE_NULL);
    if (src_) gst_object_unref(src_);
    if (out_) gst_object_unref(out_);
    if (pipeline_) gst_object_unref(pipeline_);
  }
  bool Opened() const { return ok_; }

  bool Read(uint64_t count, std::vector<int16_t>* stereo) override {
    // Frames of the last buffer that the last read left over come first.
    const uint64_t from_pending = std::min<uint64_t>(count, pending_.size() / 2);
    stereo->insert(stereo->end(), pending_.begin(), pending_.begin() + from_pending * 2);
    pending_.erase(pending_.begin(), pending_.begin() + from_pending * 2);
    uint64_t wanted = count - from_pending;
    // A decoder that neither delivers nor ends within ten seconds is given up.
    int idle_pulls = 0;
    while (ok_ && !ended_ && wanted > 0) {
      GstSample* sample = gst_app_sink_try_pull_sample(GST_APP_SINK(out_), 200 * GST_MSECOND);
      if (GstMessage* failure = gst_bus_pop_filtered(bus_, GST_MESSAGE_ERROR)) {
        gst_message_unref(failure);
        if (sample) gst_sample_unref(sample);
        ok_ = false;
        break;
      }
      if (!sample) {
        if (gst_app_sink_is_eos(GST_APP_SINK(out_)))
          ended_ = true;
        else if (++idle_pulls >= 50)
          ok_ = false;
        continue;
      }
      idle_pulls = 0;
      GstBuffer* buffer = gst_sample_get_buffer(sample);
      GstMapInfo map;
      if (buffer && gst_buffer_map(buffer, &map, GST_MAP_READ)) {
        // Frames before the first asked for are passed over, and decoding stops at what
        // the file can hold.
        const auto* samples = reinterpret_cast<const int16_t*>(map.data);
        const uint64_t frames =
            std::min<uint64_t>(map.size / 4, yield_ - std::min(yield_, position_));
        const uint64_t skip = std::min(frames, first_ - std::min(first_, position_));
        const uint64_t keep = std::min(frames - skip, wanted);
        stereo->insert(stereo->end(), samples + skip * 2, samples + (skip + keep) * 2);
        pending_.assign(samples + (skip + keep) * 2, samples + frames * 2);
        wanted -= keep;
        position_ += frames;
        gst_buffer_unmap(buffer, &map);
      }
      gst_sample_unref(sample);
      if (position_ >= yield_) ended_ = true;
    }
    return ok_;
  }

 private:
  uint64_t first_;
  uint64_t yield_ = UINT64_MAX;
  uint64_t position_ = 0;  // frames decoded so far
  bool ok_ = false;
  bool ended_ = false;
  std::vector<int16_t> pending_;
  GstElement* pipeline_ = nullptr;
  GstElement* src_ = nullptr;
  GstElement* out_ = nullptr;
  GstBus* bus_ = nullptr;
};

}  // namespace

std::unique_ptr<PcmSource> OpenPcmSource(const std::string& path, uint32_t rate, uint64_t first) {
  auto source = std::make_unique<GstPcmSource>(path, rate, first);
  if (!source->Opened()) return nullptr;
  return source;
}

bool DecodeFileToStereo(const std::string& path, uint32_t rate, uint64_t first, uint64_t count,
                        std::vector<int16_t>* stereo) {
  stereo->clear();
  MediaInfo info;
  if (!ReadMediaInfo(path, MediaKind::kNone, &info)) return false;
  if (count == 0) return true;
  std::unique_ptr<PcmSource> source = OpenPcmSource(path, rate, first);
  return source && source->Read(count, stereo);
}

}  // namespace platform::media
