#include "platform/media/gstreamer_backend.h"

#include <gst/app/gstappsink.h>
#include <gst/check/gsttestclock.h>
#include <gst/gst.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <system_error>
#include <thread>

#include "platform/base/log.h"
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
  struct Device {
    Impl* impl = nullptr;
    uint32_t id = 0;
    GstElement* pipeline = nullptr;
    // Set once a play's flushing seek is done, taken by the first end or error after it.
    // Ends are told by time, not by the seek's sequence number: some elements (the MIDI
    // parser among them) post an end of stream of their own numbering.
    std::atomic<bool> armed{false};
  };

  GStreamerOptions options;
  GstClock* clock = nullptr;  // the test clock, when asked for
  std::mutex mutex;
  std::map<uint32_t, std::unique_ptr<Device>> devices;
  // Ends reported by streaming threads, handed to the listener by the dispatch thread so
  // that no streaming thread ever waits for the control's lock.
  std::mutex queue_mutex;
  std::condition_variable queue_ready;
  std::deque<std::pair<uint32_t, bool>> ended;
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
      const auto [id, failed] = ended.front();
      ended.pop_front();
      lock.unlock();
      if (PlayEndListener* listener = owner->listener_.load()) listener->OnPlayEnded(id, failed);
      lock.lock();
    }
  }

  void Push(uint32_t id, bool failed) {
    {
      std::lock_guard<std::mutex> lock(queue_mutex);
      if (stopping) return;
      ended.emplace_back(id, failed);
    }
    queue_ready.notify_one();
  }

  static GstBusSyncReply OnBusMessage(GstBus*, GstMessage* message, gpointer data) {
    Device* device = static_cast<Device*>(data);
    switch (GST_MESSAGE_TYPE(message)) {
      case GST_MESSAGE_EOS:
        // An end posted before the latest seek finished belongs to a flushed segment.
        if (device->armed.exchange(false)) device->impl->Push(device->id, false);
        break;
      case GST_MESSAGE_ERROR:
        device->armed = false;
        device->impl->Push(device->id, true);
        break;
      default:
        break;
    }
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

  void Destroy(std::unique_ptr<Device> device) {
    if (!device || !device->pipeline) return;
    gst_element_set_state(device->pipeline, GST_STATE_NULL);
    GstBus* bus = gst_element_get_bus(device->pipeline);
    gst_bus_set_sync_handler(bus, nullptr, nullptr, nullptr);
    gst_object_unref(bus);
    gst_object_unref(device->pipeline);
  }
};

GStreamerBackend::GStreamerBackend(GStreamerOptions options) : impl_(std::make_unique<Impl>()) {
  impl_->options = options;
  impl_->owner = this;
  impl_->dispatcher = std::thread([this] { impl_->Dispatch(); });
}

GStreamerBackend::~GStreamerBackend() {
  std::map<uint32_t, std::unique_ptr<Impl::Device>> devices;
  {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    devices.swap(impl_->devices);
  }
  for (auto& [id, device] : devices) impl_->Destroy(std::move(device));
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
  if (impl_->dispatcher.joinable()) impl_->dispatcher.join();
}

bool GStreamerBackend::Open(uint32_t id, const std::string& path, const MediaInfo& info) {
  EnsureGstInit();
  std::lock_guard<std::mutex> lock(impl_->mutex);
  if (impl_->options.test_clock && !impl_->clock) impl_->clock = gst_test_clock_new();
  auto device = std::make_unique<Impl::Device>();
  device->impl = impl_.get();
  device->id = id;
  device->pipeline = gst_element_factory_make("playbin", nullptr);
  GstElement* sink = impl_->MakeSink(false);
  if (!device->pipeline || !sink) {
    if (sink) gst_object_unref(sink);
    if (device->pipeline) gst_object_unref(device->pipeline);
    Warn("no playbin or audio sink");
    return false;
  }
  gchar* uri = gst_filename_to_uri(path.c_str(), nullptr);
  if (!uri) {
    gst_object_unref(sink);
    gst_object_unref(device->pipeline);
    return false;
  }
  // Audio only: flags 0x2.
  g_object_set(device->pipeline, "uri", uri, "audio-sink", sink, "flags", 0x2, nullptr);
  g_free(uri);
  if (impl_->clock) gst_pipeline_use_clock(GST_PIPELINE(device->pipeline), impl_->clock);
  GstBus* bus = gst_element_get_bus(device->pipeline);
  gst_bus_set_sync_handler(bus, &Impl::OnBusMessage, device.get(), nullptr);
  gst_object_unref(bus);
  gst_element_set_state(device->pipeline, GST_STATE_PAUSED);
  const GstStateChangeReturn ret =
      gst_element_get_state(device->pipeline, nullptr, nullptr, kPrerollTimeout);
  if (ret != GST_STATE_CHANGE_SUCCESS && ret != GST_STATE_CHANGE_NO_PREROLL) {
    Warn("cannot preroll \"" + path + "\"");
    impl_->Destroy(std::move(device));
    return false;
  }
  impl_->devices[id] = std::move(device);
  return true;
}

bool GStreamerBackend::Play(uint32_t id, uint32_t from_ms, uint32_t to_ms) {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  auto it = impl_->devices.find(id);
  if (it == impl_->devices.end()) return false;
  Impl::Device& device = *it->second;
  gst_element_set_state(device.pipeline, GST_STATE_PAUSED);
  gst_element_get_state(device.pipeline, nullptr, nullptr, kPrerollTimeout);
  device.armed = false;
  GstEvent* seek = gst_event_new_seek(
      1.0, GST_FORMAT_TIME, static_cast<GstSeekFlags>(GST_SEEK_FLAG_FLUSH | GST_SEEK_FLAG_ACCURATE),
      GST_SEEK_TYPE_SET, from_ms * GST_MSECOND, GST_SEEK_TYPE_SET, to_ms * GST_MSECOND);
  // The flush has stopped the old segment's streaming when the seek returns, so any end
  // it posted came before this point; a paused sink posts none of the new segment's.
  if (!gst_element_send_event(device.pipeline, seek)) return false;
  device.armed = true;
  return gst_element_set_state(device.pipeline, GST_STATE_PLAYING) != GST_STATE_CHANGE_FAILURE;
}

void GStreamerBackend::Stop(uint32_t id) {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  auto it = impl_->devices.find(id);
  if (it == impl_->devices.end()) return;
  it->second->armed = false;  // a late end of the stopped play counts for nothing
  gst_element_set_state(it->second->pipeline, GST_STATE_PAUSED);
}

void GStreamerBackend::Close(uint32_t id) {
  std::unique_ptr<Impl::Device> device;
  {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    auto it = impl_->devices.find(id);
    if (it == impl_->devices.end()) return;
    device = std::move(it->second);
    impl_->devices.erase(it);
  }
  impl_->Destroy(std::move(device));
}

uint32_t GStreamerBackend::Position(uint32_t id) {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  auto it = impl_->devices.find(id);
  gint64 position = 0;
  if (it == impl_->devices.end() ||
      !gst_element_query_position(it->second->pipeline, GST_FORMAT_TIME, &position) || position < 0)
    return 0;
  return static_cast<uint32_t>(position / GST_MSECOND);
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

bool DecodeFileToStereo(const std::string& path, uint32_t rate, uint64_t first, uint64_t count,
                        std::vector<int16_t>* stereo) {
  stereo->clear();
  // Only what the media control opens reaches a decoder: other bytes, a WAVE file of
  // another codec among them, would be handed to whatever decoder claims them.
  MediaInfo info;
  if (!ReadMediaInfo(path, MediaKind::kNone, &info)) return false;
  if (count == 0) return true;
  // A WAVE file yields no more than its data holds, whatever its header claims: past that
  // (plus what the resampler may add at the edges) the decode ends as if at the file's end.
  uint64_t yield = UINT64_MAX;
  if (info.kind == MediaKind::kWave && WaveFrameLimit(info) <= UINT64_MAX / 2 / (rate + 1))
    yield = (WaveFrameLimit(info) * rate + info.samples_per_second - 1) / info.samples_per_second +
            kResamplerEdgeFrames;
  EnsureGstInit();
  // The sink holds a few buffers at most: a streaming thread that runs ahead waits there
  // (and is let go at shutdown) rather than decoding what nobody will take.
  const std::string description =
      "uridecodebin name=src ! audioconvert ! audioresample ! audio/x-raw,format=S16LE,channels=2,"
      "layout=interleaved,rate=" + std::to_string(rate) +
      " ! appsink name=out sync=false max-buffers=4 drop=false enable-last-sample=false";
  GError* error = nullptr;
  GstElement* pipeline = gst_parse_launch(description.c_str(), &error);
  if (!pipeline || error) {
    if (error) g_error_free(error);
    if (pipeline) gst_object_unref(pipeline);
    return false;
  }
  gchar* uri = gst_filename_to_uri(path.c_str(), nullptr);
  GstElement* src = gst_bin_get_by_name(GST_BIN(pipeline), "src");
  GstElement* out = gst_bin_get_by_name(GST_BIN(pipeline), "out");
  bool ok = uri && src && out;
  if (ok) {
    g_object_set(src, "uri", uri, nullptr);
    ok = gst_element_set_state(pipeline, GST_STATE_PLAYING) != GST_STATE_CHANGE_FAILURE;
  }
  GstBus* bus = gst_element_get_bus(pipeline);
  // A decoder that neither delivers nor ends within ten seconds is given up.
  int idle_pulls = 0;
  uint64_t position = 0;  // frames delivered so far
  while (ok) {
    GstSample* sample = gst_app_sink_try_pull_sample(GST_APP_SINK(out), 200 * GST_MSECOND);
    if (GstMessage* failure = gst_bus_pop_filtered(bus, GST_MESSAGE_ERROR)) {
      gst_message_unref(failure);
      if (sample) gst_sample_unref(sample);
      ok = false;
      break;
    }
    if (!sample) {
      if (gst_app_sink_is_eos(GST_APP_SINK(out))) break;
      if (++idle_pulls >= 50) ok = false;
      continue;
    }
    idle_pulls = 0;
    GstBuffer* buffer = gst_sample_get_buffer(sample);
    GstMapInfo map;
    if (buffer && gst_buffer_map(buffer, &map, GST_MAP_READ)) {
      // Frames before the range are passed over, and decoding stops once it is whole.
      const auto* samples = reinterpret_cast<const int16_t*>(map.data);
      const uint64_t frames = std::min<uint64_t>(map.size / 4, yield - std::min(yield, position));
      const uint64_t skip = std::min(frames, first - std::min(first, position));
      const uint64_t wanted = count - stereo->size() / 2;
      const uint64_t keep = std::min(frames - skip, wanted);
      stereo->insert(stereo->end(), samples + skip * 2, samples + (skip + keep) * 2);
      position += frames;
      gst_buffer_unmap(buffer, &map);
    }
    gst_sample_unref(sample);
    if (stereo->size() / 2 >= count || position >= yield) break;
  }
  gst_object_unref(bus);
  gst_element_set_state(pipeline, GST_STATE_NULL);
  if (src) gst_object_unref(src);
  if (out) gst_object_unref(out);
  g_free(uri);
  gst_object_unref(pipeline);
  return ok;
}

}  // namespace platform::media
