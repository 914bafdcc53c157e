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
#include <system_error>
#include <thread>
#include <vector>

#include "platform/base/log.h"
#include "platform/base/temp_file.h"
#include "platform/media/media_headers.h"
#include "platform/media/simulated_backend.h"

namespace platform::media {
namespace {

constexpr GstClockTime kPrerollTimeout = 10 * GST_SECOND;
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
  // One open file. Its GStreamer work (building, prerolling, seeking, state changes) runs in
  // order on a worker of its own, made while there is work and gone when there is none: no
  // caller waits for it, and one slow device holds up no other.
  struct Device {
    Impl* impl = nullptr;
    uint32_t id = 0;
    bool midi = false;
    std::string path;
    // Worker only: the pipeline (null until built or when it cannot be), and for a MIDI
    // file the source whose file each play replaces and that file.
    GstElement* pipeline = nullptr;
    GstElement* source = nullptr;
    std::string cut_path;
    // Pipeline for Position's queries, under impl->mutex.
    GstElement* queried = nullptr;
    // The play the next end of its stream or error ends, 0 when none (bits 0-31), and the
    // number of the stream's segment, the seek that started it (bits 32-63; 0 for a MIDI
    // stream, started anew from READY, which no end of an earlier one can follow): set once
    // the play is under way, taken by the first end of that segment, cleared by Stop. A
    // pipeline that reaches its end and is sought and played again may post the old end
    // once more as it starts: the segment's number tells it apart.
    std::atomic<uint64_t> armed{0};
    // The number carried by the last end of stream the bus saw (tests repost it).
    std::atomic<uint32_t> last_end{0};
    // MIDI: where in the file the current cut starts, and the position when stopped.
    std::atomic<uint32_t> base_ms{0};
    std::atomic<uint32_t> stopped_ms{0};
    std::mutex work_mutex;
    std::deque<std::function<void(Device&)>> work;
    bool running = false;
    std::thread worker;
  };

  GStreamerOptions options;
  GstClock* clock = nullptr;  // the test clock, when asked for
  std::mutex mutex;
  std::map<uint32_t, std::unique_ptr<Device>> devices;
  // Closed devices whose worker may still run; joined when done.
  std::vector<std::unique_ptr<Device>> closing;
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
  std::thread dispatcher;
  // Beeps play one after another on one worker, made at the first beep. A world may beep
  // every frame: a thread per beep would pile up without end, so the queue keeps a few
  // and drops the rest.
  std::mutex beep_mutex;
  std::condition_variable beep_ready;
  std::deque<std::pair<uint32_t, uint32_t>> beeps;  // hz, ms
  bool beeps_stopping = false;
  std::thread beep_worker;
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

  static uint64_t Armed(uint32_t play, uint32_t segment) { return uint64_t{segment} << 32 | play; }

  static GstBusSyncReply OnBusMessage(GstBus*, GstMessage* message, gpointer data) {
    Device* device = static_cast<Device*>(data);
    const bool error = GST_MESSAGE_TYPE(message) == GST_MESSAGE_ERROR;
    if (!error && GST_MESSAGE_TYPE(message) != GST_MESSAGE_EOS) return GST_BUS_DROP;
    if (!error) device->last_end = gst_message_get_seqnum(message);
    // An end posted before the play was under way, or carrying another segment's number,
    // belongs to a stream before it; an error ends whatever plays.
    uint64_t armed = device->armed.load();
    const auto play = static_cast<uint32_t>(armed);
    const auto segment = static_cast<uint32_t>(armed >> 32);
    if (play == 0 || (!error && segment != 0 && gst_message_get_seqnum(message) != segment))
      return GST_BUS_DROP;
    if (device->armed.compare_exchange_strong(armed, 0))
      device->impl->Push(device->id, play, error);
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

  // Runs `task` after the device's earlier work, on its worker.
  void Post(Device& device, std::function<void(Device&)> task) {
    std::thread old;
    {
      std::lock_guard<std::mutex> lock(device.work_mutex);
      device.work.push_back(std::move(task));
      if (device.running) return;
      device.running = true;
      old = std::move(device.worker);
      try {
        device.worker = std::thread([&device] { RunWork(device); });
      } catch (const std::system_error&) {
        device.running = false;  // no thread to be had: the caller does the work
      }
    }
    if (old.joinable()) old.join();
    if (!device.worker.joinable()) RunWork(device);
  }

  static void RunWork(Device& device) {
    for (;;) {
      std::function<void(Device&)> task;
      {
        std::lock_guard<std::mutex> lock(device.work_mutex);
        if (device.work.empty()) {
          device.running = false;
          return;
        }
        task = std::move(device.work.front());
        device.work.pop_front();
      }
      task(device);
    }
  }

  static void Join(Device& device) {
    std::thread worker;
    {
      std::lock_guard<std::mutex> lock(device.work_mutex);
      worker = std::move(device.worker);
    }
    if (worker.joinable()) worker.join();
  }

  // Worker: makes the device's pipeline. A WAVE file plays through playbin, prerolled in
  // the background from now on; a MIDI file through the parser and synthesiser, fed a new
  // file at each play.
  void Build(Device& device) {
    GstElement* pipeline = nullptr;
    if (!device.midi) {
      pipeline = gst_element_factory_make("playbin", nullptr);
      GstElement* sink = MakeSink(false);
      gchar* uri = gst_filename_to_uri(device.path.c_str(), nullptr);
      if (!pipeline || !sink || !uri) {
        for (GstElement* e : {pipeline, sink})
          if (e) gst_object_unref(e);
        g_free(uri);
        Warn("no playbin or audio sink for \"" + device.path + "\"");
        return;
      }
      // Audio only: flags 0x2.
      g_object_set(pipeline, "uri", uri, "audio-sink", sink, "flags", 0x2, nullptr);
      g_free(uri);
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
        Warn("no MIDI parser, synthesiser or audio sink for \"" + device.path + "\"");
        return;
      }
      device.source = parts[0];
    }
    if (clock) gst_pipeline_use_clock(GST_PIPELINE(pipeline), clock);
    GstBus* bus = gst_element_get_bus(pipeline);
    gst_bus_set_sync_handler(bus, &Impl::OnBusMessage, &device, nullptr);
    gst_object_unref(bus);
    device.pipeline = pipeline;
    {
      std::lock_guard<std::mutex> lock(mutex);
      device.queried = pipeline;
    }
    // Nothing is waited for: a WAVE file prerolls while the world goes on, and the
    // synthesiser loads its sounds.
    gst_element_set_state(pipeline, device.midi ? GST_STATE_READY : GST_STATE_PAUSED);
  }

  // Worker: starts play `play` of from..to.
  void StartPlay(Device& device, uint32_t play, uint32_t from_ms, uint32_t to_ms) {
    if (!device.pipeline) {
      Push(device.id, play, true);
      return;
    }
    if (device.midi) {
      // The stream stops whole (no thread of it runs on), so no end of it comes after.
      gst_element_set_state(device.pipeline, GST_STATE_READY);
      device.armed = 0;
      DropCut(device);
      std::vector<uint8_t> bytes, cut;
      device.cut_path = platform::base::CreateTempFile("mid");
      std::FILE* file =
          device.cut_path.empty() ? nullptr : std::fopen(device.cut_path.c_str(), "wb");
      bool ok = file && ReadMidiFile(device.path, &bytes) &&
                CutMidiRange(bytes, from_ms, to_ms, &cut) &&
                std::fwrite(cut.data(), 1, cut.size(), file) == cut.size();
      if (file) ok = std::fclose(file) == 0 && ok;
      if (!ok) {
        Warn("cannot cut \"" + device.path + "\"");
        Push(device.id, play, true);
        return;
      }
      g_object_set(device.source, "location", device.cut_path.c_str(), nullptr);
      device.base_ms = from_ms;
      device.armed = Armed(play, 0);
      if (gst_element_set_state(device.pipeline, GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE &&
          device.armed.exchange(0))
        Push(device.id, play, true);
      return;
    }
    gst_element_set_state(device.pipeline, GST_STATE_PAUSED);
    const GstStateChangeReturn ret =
        gst_element_get_state(device.pipeline, nullptr, nullptr, kPrerollTimeout);
    device.armed = 0;
    if (ret != GST_STATE_CHANGE_SUCCESS && ret != GST_STATE_CHANGE_NO_PREROLL) {
      Warn("cannot preroll \"" + device.path + "\"");
      Push(device.id, play, true);
      return;
    }
    GstEvent* seek = gst_event_new_seek(
        1.0, GST_FORMAT_TIME,
        static_cast<GstSeekFlags>(GST_SEEK_FLAG_FLUSH | GST_SEEK_FLAG_ACCURATE), GST_SEEK_TYPE_SET,
        from_ms * GST_MSECOND, GST_SEEK_TYPE_SET, to_ms * GST_MSECOND);
    // The flush has stopped the old segment's streaming when the seek returns; the new
    // segment's end carries the seek's number.
    const uint32_t segment = gst_event_get_seqnum(seek);
    if (!gst_element_send_event(device.pipeline, seek)) {
      Push(device.id, play, true);
      return;
    }
    device.armed = Armed(play, segment);
    if (gst_element_set_state(device.pipeline, GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE &&
        device.armed.exchange(0))
      Push(device.id, play, true);
  }

  // Worker: stops the play. A MIDI stream stops whole, so no thread of it runs on.
  void StopPlay(Device& device) {
    device.armed = 0;
    if (!device.pipeline) return;
    if (device.midi) {
      device.stopped_ms = QueryPosition(device);
      gst_element_set_state(device.pipeline, GST_STATE_READY);
      DropCut(device);
    } else {
      gst_element_set_state(device.pipeline, GST_STATE_PAUSED);
    }
  }

  uint32_t QueryPosition(Device& device) {
    gint64 position = 0;
    GstElement* pipeline;
    {
      std::lock_guard<std::mutex> lock(mutex);
      pipeline = device.queried;
      if (pipeline) gst_object_ref(pipeline);
    }
    const bool known = pipeline &&
                       gst_element_query_position(pipeline, GST_FORMAT_TIME, &position) &&
                       position >= 0;
    if (pipeline) gst_object_unref(pipeline);
    if (!device.midi) return known ? static_cast<uint32_t>(position / GST_MSECOND) : 0;
    GstState state = GST_STATE_NULL;
    if (pipeline) gst_element_get_state(pipeline, &state, nullptr, 0);
    if (!known || state == GST_STATE_READY) return device.stopped_ms;
    return device.base_ms + static_cast<uint32_t>(position / GST_MSECOND);
  }

  static void DropCut(Device& device) {
    if (!device.cut_path.empty()) std::remove(device.cut_path.c_str());
    device.cut_path.clear();
  }

  // Worker: the device's last work.
  void Destroy(Device& device) {
    device.armed = 0;
    if (device.pipeline) {
      {
        std::lock_guard<std::mutex> lock(mutex);
        device.queried = nullptr;
      }
      gst_element_set_state(device.pipeline, GST_STATE_NULL);
      GstBus* bus = gst_element_get_bus(device.pipeline);
      gst_bus_set_sync_handler(bus, nullptr, nullptr, nullptr);
      gst_object_unref(bus);
      gst_object_unref(device.pipeline);
      device.pipeline = nullptr;
    }
    DropCut(device);
  }

  // Forgets closed devices whose worker has finished. Requires mutex.
  void ReapClosed() {
    std::erase_if(closing, [](const std::unique_ptr<Device>& device) {
      std::lock_guard<std::mutex> lock(device->work_mutex);
      if (device->running) return false;
      if (device->worker.joinable()) device->worker.join();
      return true;
    });
  }
};

GStreamerBackend::GStreamerBackend(GStreamerOptions options) : impl_(std::make_unique<Impl>()) {
  impl_->options = options;
  impl_->owner = this;
  impl_->dispatcher = std::thread([this] { impl_->Dispatch(); });
}

GStreamerBackend::~GStreamerBackend() {
  std::vector<Impl::Device*> open, all;
  {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    for (auto& [id, device] : impl_->devices) open.push_back(device.get());
    for (auto& device : impl_->closing) all.push_back(device.get());
  }
  for (Impl::Device* device : open)
    impl_->Post(*device, [impl = impl_.get()](Impl::Device& d) { impl->Destroy(d); });
  all.insert(all.end(), open.begin(), open.end());
  for (Impl::Device* device : all) Impl::Join(*device);
  StopReportingEnds();
  {
    std::lock_guard<std::mutex> lock(impl_->beep_mutex);
    impl_->beeps_stopping = true;
    impl_->beeps.clear();
  }
  impl_->beep_ready.notify_one();
  if (impl_->beep_worker.joinable()) impl_->beep_worker.join();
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
  if (impl_->dispatcher.joinable()) impl_->dispatcher.join();
}

bool GStreamerBackend::Open(uint32_t id, const std::string& path, const MediaInfo& info) {
  EnsureGstInit();
  auto device = std::make_unique<Impl::Device>();
  device->impl = impl_.get();
  device->id = id;
  device->midi = info.kind == MediaKind::kMidi;
  device->path = path;
  Impl::Device* raw = device.get();
  {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    if (impl_->options.test_clock && !impl_->clock) impl_->clock = gst_test_clock_new();
    impl_->ReapClosed();
    impl_->devices[id] = std::move(device);
  }
  // The pipeline is built and prerolled on the device's worker: a file that cannot play
  // fails its first play with a failure notice.
  impl_->Post(*raw, [impl = impl_.get()](Impl::Device& d) { impl->Build(d); });
  return true;
}

// Finds an open device; the pointer stays good until Close, which the control never calls
// beside another call for the same device.
static GStreamerBackend::Impl::Device* FindDevice(GStreamerBackend::Impl& impl, uint32_t id) {
  std::lock_guard<std::mutex> lock(impl.mutex);
  auto it = impl.devices.find(id);
  return it == impl.devices.end() ? nullptr : it->second.get();
}

bool GStreamerBackend::Play(uint32_t id, uint32_t play, uint32_t from_ms, uint32_t to_ms) {
  Impl::Device* device = FindDevice(*impl_, id);
  if (!device) return false;
  device->armed = 0;  // whatever of the last play is still to come counts for nothing
  impl_->Post(*device, [impl = impl_.get(), play, from_ms, to_ms](Impl::Device& d) {
    impl->StartPlay(d, play, from_ms, to_ms);
  });
  return true;
}

void GStreamerBackend::Stop(uint32_t id) {
  Impl::Device* device = FindDevice(*impl_, id);
  if (!device) return;
  device->armed = 0;  // a late end of the stopped play counts for nothing
  impl_->Post(*device, [impl = impl_.get()](Impl::Device& d) { impl->StopPlay(d); });
}

void GStreamerBackend::Close(uint32_t id) {
  Impl::Device* device = FindDevice(*impl_, id);
  if (!device) return;
  device->armed = 0;
  impl_->Post(*device, [impl = impl_.get()](Impl::Device& d) { impl->Destroy(d); });
  // The device lives on until its worker is done.
  std::lock_guard<std::mutex> lock(impl_->mutex);
  auto it = impl_->devices.find(id);
  impl_->closing.push_back(std::move(it->second));
  impl_->devices.erase(it);
}

uint32_t GStreamerBackend::Position(uint32_t id) {
  Impl::Device* device = FindDevice(*impl_, id);
  return device ? impl_->QueryPosition(*device) : 0;
}

void GStreamerBackend::Beep(uint32_t hz, uint32_t ms) {
  EnsureGstInit();
  std::lock_guard<std::mutex> lock(impl_->beep_mutex);
  if (impl_->beeps_stopping) return;
  if (!impl_->beep_worker.joinable()) {
    try {
      impl_->beep_worker = std::thread([impl = impl_.get()] { impl->PlayBeeps(); });
      ++impl_->beep_threads;
    } catch (const std::system_error&) {
      return;  // no thread to be had: the beep is dropped, never the caller
    }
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
  Impl::Device* device = FindDevice(*impl_, id);
  if (!device) return;
  std::mutex mutex;
  std::condition_variable done;
  bool reached = false;
  impl_->Post(*device, [&](Impl::Device& d) {
    if (d.pipeline) gst_element_get_state(d.pipeline, nullptr, nullptr, kPrerollTimeout);
    std::lock_guard<std::mutex> lock(mutex);
    reached = true;
    done.notify_all();
  });
  std::unique_lock<std::mutex> lock(mutex);
  done.wait(lock, [&] { return reached; });
}

void GStreamerBackend::RepostLastEnd(uint32_t id) {
  Impl::Device* device = FindDevice(*impl_, id);
  if (!device) return;
  GstElement* pipeline = nullptr;
  {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    pipeline = device->queried;
    if (pipeline) gst_object_ref(pipeline);
  }
  if (!pipeline) return;
  GstMessage* end = gst_message_new_eos(GST_OBJECT(pipeline));
  gst_message_set_seqnum(end, device->last_end);
  GstBus* bus = gst_element_get_bus(pipeline);
  gst_bus_post(bus, end);
  gst_object_unref(bus);
  gst_object_unref(pipeline);
}

void GStreamerBackend::SettleReports() {
  std::unique_lock<std::mutex> lock(impl_->queue_mutex);
  impl_->reports_idle.wait(
      lock, [&] { return impl_->stopping || (impl_->ended.empty() && !impl_->dispatching); });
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
