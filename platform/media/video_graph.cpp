#include "platform/media/video_graph.h"

#include <fcntl.h>
#include <gst/app/gstappsink.h>
#include <gst/check/gsttestclock.h>
#include <gst/gst.h>
#include <gst/pbutils/pbutils.h>
#include <gst/video/video-info.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <mutex>

#include "platform/base/clock.h"
#include "platform/base/log.h"
#include "platform/media/frame_claims.h"
#include "platform/media/frame_store.h"
#include "platform/media/video_window.h"

namespace platform::media {
namespace {

constexpr GstClockTime kPrerollTimeout = 10 * GST_SECOND;
// How far short of its due end a pass may stop and still leave the duration's claim
// standing: streams of one file end a few frames apart.
constexpr GstClockTime kEndSlack = 250 * GST_MSECOND;
// How long a frame step may take to bring its frame to the app sink.
constexpr std::chrono::milliseconds kStepTimeout{2000};

void EnsureGstInit() {
  static std::once_flag once;
  std::call_once(once, [] { gst_init(nullptr, nullptr); });
}

void Warn(const std::string& text) {
  platform::base::Log(platform::base::LogLevel::kWarning, "video: " + text);
}

// Seconds to the nearest nanosecond; negative times clamp to 0.
GstClockTime ToClockTime(double seconds) {
  if (!(seconds > 0)) return 0;
  return static_cast<GstClockTime>(std::llround(seconds * GST_SECOND));
}

void PutU32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

void PutU64(uint8_t* p, uint64_t v) {
  for (int i = 0; i < 8; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

// The app sink and the converter exist: frames can be taken for a window or the grabber.
bool CanTakeFrames() {
  EnsureGstInit();
  for (const char* name : {"appsink", "videoconvert"}) {
    GstElementFactory* factory = gst_element_factory_find(name);
    if (!factory) return false;
    gst_object_unref(factory);
  }
  return true;
}

// How long a scan may take to read a file's facts.
constexpr GstClockTime kScanTimeout = 10 * GST_SECOND;

// The sink pad (a reference) of a video decoder, and with `images` of a still-image
// decoder (JPEG decoders class themselves so); null for any other element.
GstPad* DecoderSinkPad(GstElement* element, bool images) {
  GstElementFactory* factory = gst_element_get_factory(element);
  const gchar* klass =
      factory ? gst_element_factory_get_metadata(factory, GST_ELEMENT_METADATA_KLASS) : nullptr;
  if (!klass || !std::strstr(klass, "Decoder")) return nullptr;
  if (!std::strstr(klass, "Video") && !(images && std::strstr(klass, "Image"))) return nullptr;
  return gst_element_get_static_pad(element, "sink");
}

// Sits before a video decoder and, after each flush, holds back the pictures that depend on
// earlier ones until a key frame comes. A seek into a stream without an index lands within
// a group of pictures: the decoder would drop those pictures anyway (or show them broken),
// and past the last key frame it would report the stream as undecodable at its end.
// Streams that never mark a key frame pass untouched.
class KeyFrameGate {
 public:
  static void Attach(GstElement* element) {
    GstPad* pad = DecoderSinkPad(element, /*images=*/false);
    if (!pad) return;
    gst_pad_add_probe(
        pad,
        static_cast<GstPadProbeType>(GST_PAD_PROBE_TYPE_BUFFER | GST_PAD_PROBE_TYPE_EVENT_FLUSH),
        &KeyFrameGate::OnData, new KeyFrameGate, [](gpointer gate) {
          delete static_cast<KeyFrameGate*>(gate);
        });
    gst_object_unref(pad);
  }

 private:
  static GstPadProbeReturn OnData(GstPad*, GstPadProbeInfo* info, gpointer data) {
    auto* gate = static_cast<KeyFrameGate*>(data);
    if (info->type & GST_PAD_PROBE_TYPE_EVENT_FLUSH) {
      if (GST_EVENT_TYPE(GST_PAD_PROBE_INFO_EVENT(info)) == GST_EVENT_FLUSH_STOP)
        gate->waiting_ = gate->keys_seen_.load();
      return GST_PAD_PROBE_OK;
    }
    GstBuffer* buffer = GST_PAD_PROBE_INFO_BUFFER(info);
    if (!buffer) return GST_PAD_PROBE_OK;
    if (!GST_BUFFER_FLAG_IS_SET(buffer, GST_BUFFER_FLAG_DELTA_UNIT)) {
      gate->keys_seen_ = true;
      gate->waiting_ = false;
      return GST_PAD_PROBE_OK;
    }
    return gate->waiting_ ? GST_PAD_PROBE_DROP : GST_PAD_PROBE_OK;
  }

  // Touched only by the pad's streaming thread and the flushes sent through it.
  std::atomic<bool> keys_seen_{false};
  std::atomic<bool> waiting_{false};
};

// Sits before a video decoder, or before the converter of raw pictures, and refuses a
// stream whose frame size the file claims beyond what may be decoded: the container's size
// in the caps, the picture's own in each JPEG or PNG header, and a size the picture's
// bytes cannot hold (a decoder would make up the rest, at that size). Raw pictures must
// carry the bytes their size needs. The refusal fails the stream's flow, so the demuxer
// stops with an error instead of a decoder allocating the frame.
class FrameClaimGate {
 public:
  // Attaches to `element` when it decodes pictures.
  static void AttachToDecoder(GstElement* element) {
    GstPad* pad = DecoderSinkPad(element, /*images=*/true);
    if (!pad) return;
    Attach(pad);
    gst_object_unref(pad);
  }

  static void Attach(GstPad* pad) {
    gst_pad_add_probe(pad,
                      static_cast<GstPadProbeType>(GST_PAD_PROBE_TYPE_BUFFER |
                                                   GST_PAD_PROBE_TYPE_EVENT_DOWNSTREAM),
                      &FrameClaimGate::OnData, new FrameClaimGate,
                      [](gpointer gate) { delete static_cast<FrameClaimGate*>(gate); });
  }

 private:
  static GstPadProbeReturn OnData(GstPad* pad, GstPadProbeInfo* info, gpointer data) {
    auto* gate = static_cast<FrameClaimGate*>(data);
    if (info->type & GST_PAD_PROBE_TYPE_EVENT_DOWNSTREAM) {
      GstEvent* event = GST_PAD_PROBE_INFO_EVENT(info);
      if (GST_EVENT_TYPE(event) == GST_EVENT_CAPS) {
        GstCaps* caps = nullptr;
        gst_event_parse_caps(event, &caps);
        gate->ReadCaps(caps);
      }
      return GST_PAD_PROBE_OK;
    }
    GstBuffer* buffer = GST_PAD_PROBE_INFO_BUFFER(info);
    if (!buffer || gate->Believable(buffer)) return GST_PAD_PROBE_OK;
    if (!gate->told_) {
      gate->told_ = true;
      const std::string why = "refused a frame size the file cannot hold (" +
                              std::to_string(gate->width_) + "x" + std::to_string(gate->height_) +
                              ")";
      Warn(why);
      // Said on the bus too: a demuxer may take the failed flow as one stream's end and
      // leave the others (and a scan) waiting.
      if (GstElement* element = gst_pad_get_parent_element(pad)) {
        GError* error = g_error_new_literal(GST_STREAM_ERROR, GST_STREAM_ERROR_DECODE, why.c_str());
        gst_element_post_message(element,
                                 gst_message_new_error(GST_OBJECT(element), error, nullptr));
        g_error_free(error);
        gst_object_unref(element);
      }
    }
    gst_buffer_unref(buffer);
    GST_PAD_PROBE_INFO_DATA(info) = nullptr;
    GST_PAD_PROBE_INFO_FLOW_RETURN(info) = GST_FLOW_ERROR;
    return GST_PAD_PROBE_HANDLED;
  }

  void ReadCaps(GstCaps* caps) {
    refused_ = false;
    jpeg_ = png_ = raw_ = false;
    raw_bytes_ = 0;
    if (!caps || gst_caps_get_size(caps) == 0) return;
    const GstStructure* s = gst_caps_get_structure(caps, 0);
    const gchar* name = gst_structure_get_name(s);
    jpeg_ = std::strcmp(name, "image/jpeg") == 0;
    png_ = std::strcmp(name, "image/png") == 0;
    raw_ = std::strcmp(name, "video/x-raw") == 0;
    gint w = 0, h = 0;
    if (gst_structure_get_int(s, "width", &w) && gst_structure_get_int(s, "height", &h)) {
      width_ = w;
      height_ = h;
      refused_ = !FrameAreaAllowed(w, h);
    }
    if (raw_ && !refused_) {
      GstVideoInfo video;
      if (gst_video_info_from_caps(&video, caps)) raw_bytes_ = GST_VIDEO_INFO_SIZE(&video);
    }
  }

  bool Believable(GstBuffer* buffer) {
    if (refused_) return false;
    if (raw_) return gst_buffer_get_size(buffer) >= raw_bytes_;
    if (!jpeg_ && !png_) return true;
    GstMapInfo map;
    // A picture that cannot be read is not decoded either.
    if (!gst_buffer_map(buffer, &map, GST_MAP_READ)) return false;
    JpegFrameClaim claim;
    if (jpeg_ && ReadJpegFrameClaim(map.data, map.size, &claim)) {
      width_ = claim.width;
      height_ = claim.height;
    }
    const bool holds =
        jpeg_ ? JpegBytesHoldFrame(map.data, map.size) : PngBytesHoldFrame(map.data, map.size);
    gst_buffer_unmap(buffer, &map);
    return holds;
  }

  // Touched only by the pad's streaming thread.
  bool refused_ = false;
  bool jpeg_ = false;
  bool png_ = false;
  bool raw_ = false;
  size_t raw_bytes_ = 0;
  int64_t width_ = 0;
  int64_t height_ = 0;
  bool told_ = false;
};

// Files are played, not fetched: a graph reads the one file it was given and nothing that
// file names. Only the demuxers of files are put in a graph; a playlist's (HLS, DASH,
// smooth streaming), a session description's or any other demuxer that fetches or opens
// what it names is skipped, so such a file does not play.
constexpr const char* kFileDemuxers[] = {
    "avidemux", "qtdemux",  "matroskademux", "mpegpsdemux", "tsdemux",
    "oggdemux", "flvdemux", "asfdemux",      "wavparse",    "aiffparse",
    "auparse",  "id3demux", "apedemux",      "icydemux",    "rmdemux",
    "rademux",  "dvdemux",  "mxfdemux",      "ivfparse",    "multipartdemux",
};

// Whether a demuxer of that factory reads files only; false for any other demuxer.
bool PlaysFiles(GstElementFactory* factory) {
  const char* name = gst_plugin_feature_get_name(GST_PLUGIN_FEATURE(factory));
  for (const char* played : kFileDemuxers) {
    if (std::strcmp(name, played) == 0) return true;
  }
  return false;
}

bool IsDemuxer(GstElementFactory* factory) {
  const gchar* klass = gst_element_factory_get_metadata(factory, GST_ELEMENT_METADATA_KLASS);
  return klass && std::strstr(klass, "Demux");
}

// decodebin's answers to "autoplug-select" (its enum is not in a public header).
constexpr int kAutoplugTry = 0;
constexpr int kAutoplugSkip = 2;

// Skips the demuxers of what is no file, so that decodebin tries no such element.
int OnAutoplugSelect(GstElement*, GstPad*, GstCaps*, GstElementFactory* factory, gpointer) {
  return IsDemuxer(factory) && !PlaysFiles(factory) ? kAutoplugSkip : kAutoplugTry;
}

// Whether `element` was made by the factory of that name.
bool MadeBy(GstElement* element, const char* factory_name) {
  GstElementFactory* factory = gst_element_get_factory(element);
  return factory &&
         std::strcmp(gst_plugin_feature_get_name(GST_PLUGIN_FEATURE(factory)), factory_name) == 0;
}

// Whatever a graph holds that would read more than its file never starts, and the graph
// fails at once: a demuxer of anything but files, however it came in (decodebin's own
// choice skips them already), and a source element other than the file's own (which sits
// directly in the bin that reads the file's address), one a demuxer made to read what the
// file names.
void RefuseWhatReadsMore(GstElement* element) {
  GstElementFactory* factory = gst_element_get_factory(element);
  bool refused = factory && IsDemuxer(factory) && !PlaysFiles(factory);
  if (!refused && !GST_IS_BIN(element) &&
      GST_OBJECT_FLAG_IS_SET(element, GST_ELEMENT_FLAG_SOURCE)) {
    GstObject* parent = gst_object_get_parent(GST_OBJECT(element));
    refused = !parent || !(MadeBy(GST_ELEMENT(parent), "uridecodebin") ||
                           MadeBy(GST_ELEMENT(parent), "urisourcebin"));
    if (parent) gst_object_unref(parent);
  }
  if (!refused) return;
  gst_element_set_locked_state(element, TRUE);
  const std::string why =
      std::string("refused ") + GST_OBJECT_NAME(element) + ": the file names what it would read";
  Warn(why);
  GError* error =
      g_error_new_literal(GST_RESOURCE_ERROR, GST_RESOURCE_ERROR_OPEN_READ, why.c_str());
  gst_element_post_message(element, gst_message_new_error(GST_OBJECT(element), error, nullptr));
  g_error_free(error);
}

// Guards the decode bin that reads a graph's file (a uridecodebin, before it autoplugs).
void GuardDecodeBin(GstElement* bin) {
  g_signal_connect(bin, "autoplug-select", G_CALLBACK(OnAutoplugSelect), nullptr);
  g_signal_connect(bin, "deep-element-added",
                   G_CALLBACK(+[](GstBin*, GstBin*, GstElement* element, gpointer) {
                     RefuseWhatReadsMore(element);
                   }),
                   nullptr);
}

// The file a graph plays, opened once without waiting (a FIFO or a device at the path is
// refused as it opens, never waited on) and held while the graph lives. The graph reads it
// through /proc/self/fd, so a file put at the path meanwhile is never what plays.
class HeldFile {
 public:
  ~HeldFile() { Close(); }
  bool Open(const std::string& path) {
    Close();
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
      ::close(fd);
      return false;
    }
    fd_ = fd;
    return true;
  }
  void Close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }
  // The file's URI; empty when none is held.
  std::string Uri() const {
    if (fd_ < 0) return std::string();
    gchar* uri = gst_filename_to_uri(("/proc/self/fd/" + std::to_string(fd_)).c_str(), nullptr);
    std::string out = uri ? uri : "";
    g_free(uri);
    return out;
  }

 private:
  int fd_ = -1;
};

class GstVideoGraph final : public VideoGraph,
                            public AudioFacet,
                            public VideoFacet,
                            public GrabberFacet {
 public:
  explicit GstVideoGraph(VideoGraphOptions options) : options_(options) { EnsureGstInit(); }
  ~GstVideoGraph() override {
    Clear();
    if (clock_) gst_object_unref(clock_);
  }

  bool RenderFile(const std::string& path) override {
    Clear();
    if (!file_.Open(path)) return false;
    if (options_.scan_only) return Scan();
    pipeline_ = gst_element_factory_make("playbin", nullptr);
    if (!pipeline_) return Fail("no playbin");
    gst_object_ref_sink(pipeline_);
    g_signal_connect(pipeline_, "deep-element-added",
                     G_CALLBACK(+[](GstBin*, GstBin*, GstElement* element, gpointer) {
                       if (MadeBy(element, "uridecodebin")) GuardDecodeBin(element);
                       RefuseWhatReadsMore(element);
                       KeyFrameGate::Attach(element);
                       FrameClaimGate::AttachToDecoder(element);
                     }),
                     nullptr);
    gchar* uri = g_strdup(file_.Uri().c_str());
    GstElement* audio = MakeAudioSink();
    GstElement* filter = MakeAudioFilter();
    if (filter) g_object_set(pipeline_, "audio-filter", filter, nullptr);
    GstElement* video = take_frames_ ? MakeVideoSink() : nullptr;
    if (!video) video = gst_element_factory_make("fakesink", nullptr);
    if (!audio || !video) {
      if (audio) gst_object_unref(audio);
      if (video) gst_object_unref(video);
      g_free(uri);
      return Fail("no sinks");
    }
    if (!options_.sync && !appsink_) g_object_set(video, "sync", FALSE, nullptr);
    video = ReportingEnds(video, kVideoSink);
    audio = ReportingEnds(audio, kAudioSink);
    // Video and audio only: no subtitles or visualisations.
    g_object_set(pipeline_, "uri", uri, "audio-sink", audio, "video-sink", video, "flags", 0x3,
                 nullptr);
    g_free(uri);
    if (options_.manual_clock) UseManualClock();
    WatchForEnds(video);
    WatchForEnds(audio);
    ProbeSink(video, GST_PAD_PROBE_TYPE_BUFFER, &GstVideoGraph::OnSinkBuffer);
    ProbeSink(audio, GST_PAD_PROBE_TYPE_BUFFER, &GstVideoGraph::OnSinkBuffer);
    WatchForFlushes(video);
    ProbeSink(video, GST_PAD_PROBE_TYPE_EVENT_DOWNSTREAM, &GstVideoGraph::OnVideoEnd);
    GstBus* bus = gst_element_get_bus(pipeline_);
    gst_bus_set_sync_handler(bus, &GstVideoGraph::OnBusMessage, this, nullptr);
    gst_object_unref(bus);
    gst_element_set_state(pipeline_, GST_STATE_PAUSED);
    const GstStateChangeReturn ret = AwaitPreroll();
    if (ret != GST_STATE_CHANGE_SUCCESS && ret != GST_STATE_CHANGE_NO_PREROLL)
      return Fail("cannot preroll \"" + path + "\"");
    gint n_video = 0;
    g_object_get(pipeline_, "n-video", &n_video, nullptr);
    gint n_audio = 0;
    g_object_get(pipeline_, "n-audio", &n_audio, nullptr);
    has_audio_ = n_audio > 0 && volume_ && panorama_;
    ApplyVolume();
    ApplyBalance();
    has_video_ = n_video > 0 && ReadVideoCaps();
    streams_ = (n_video > 0 ? 1 : 0) + (n_audio > 0 ? 1 : 0);
    if (n_video > 0 && !has_video_ && appsink_) return Fail("no frame size in \"" + path + "\"");
    stopped_ = true;
    running_ = false;
    return true;
  }

  bool Run() override {
    if (!pipeline_) return false;
    if (Window()) window_.Running();
    // A rate set since the last seek has not reached the stream yet: it is carried now.
    if (seek_rate_ != rate_) Seek(ToClockTime(CurrentPosition()));
    held_position_ = GST_CLOCK_TIME_NONE;
    stopped_ = false;
    running_ = true;
    if (gst_element_set_state(pipeline_, GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE)
      return false;
    if (listener_) {
      // On manual time the sinks start waiting now; what is due already is let go.
      AwaitState(kPrerollTimeout);
      Follow(platform::base::TimeGetTime());
    }
    return true;
  }

  bool Pause() override {
    if (!pipeline_) return false;
    stopped_ = false;
    running_ = false;
    return gst_element_set_state(pipeline_, GST_STATE_PAUSED) != GST_STATE_CHANGE_FAILURE;
  }

  bool Stop() override {
    if (!pipeline_) return false;
    stopped_ = true;
    running_ = false;
    return gst_element_set_state(pipeline_, GST_STATE_PAUSED) != GST_STATE_CHANGE_FAILURE;
  }

  bool StopWhenReady() override {
    if (!Stop()) return false;
    const GstStateChangeReturn ret = AwaitState(kPrerollTimeout);
    return ret != GST_STATE_CHANGE_FAILURE && ret != GST_STATE_CHANGE_ASYNC;
  }

  bool GetState(uint32_t timeout_ms, GraphState* state) override {
    *state = GraphState::kStopped;
    if (!pipeline_) return true;
    GstState current = GST_STATE_NULL, pending = GST_STATE_VOID_PENDING;
    const GstStateChangeReturn ret =
        AwaitState(static_cast<GstClockTime>(timeout_ms) * GST_MSECOND, &current, &pending);
    const GstState shown =
        ret == GST_STATE_CHANGE_ASYNC && pending != GST_STATE_VOID_PENDING ? pending : current;
    if (!stopped_) {
      if (shown == GST_STATE_PLAYING)
        *state = GraphState::kRunning;
      else if (shown == GST_STATE_PAUSED)
        *state = GraphState::kPaused;
    }
    return ret != GST_STATE_CHANGE_ASYNC && ret != GST_STATE_CHANGE_FAILURE;
  }

  // The header's claim, or where the frames were seen to end when that is earlier.
  double Duration() override {
    if (scanned_) return static_cast<double>(scan_duration_ns_) / GST_SECOND;
    const GstClockTime claim = ClaimedDuration();
    if (claim == GST_CLOCK_TIME_NONE) return 0;
    TakeUpEnd(claim);
    const GstClockTime end =
        known_end_ns_ != GST_CLOCK_TIME_NONE ? std::min(claim, known_end_ns_) : claim;
    return static_cast<double>(end) / GST_SECOND;
  }

  // Never past the end (the duration, or the end of the last frame seen where that is
  // later: an estimated duration may fall short of the frames): a clock that runs on
  // after the last frame moves no picture.
  double CurrentPosition() override {
    double position = 0;
    gint64 ns = 0;
    if (held_position_ != GST_CLOCK_TIME_NONE)
      position = static_cast<double>(held_position_) / GST_SECOND;
    else if (pipeline_ && gst_element_query_position(pipeline_, GST_FORMAT_TIME, &ns) && ns >= 0)
      position = static_cast<double>(ns) / GST_SECOND;
    const double end = std::max(Duration(), static_cast<double>(seen_end_ns_.load()) / GST_SECOND);
    return end > 0 ? std::min(position, end) : position;
  }

  bool SetCurrentPosition(double seconds) override {
    if (!pipeline_) return false;
    held_position_ = GST_CLOCK_TIME_NONE;
    return SeekTo(ToClockTime(std::max(0.0, seconds)));
  }

  bool SeekTo(GstClockTime target) {
    // Past the end (or the stop time) the frame shown is the last, and the position reads
    // the end once that frame starts before it (a program stream's duration is an estimate
    // that may fall short of its last frames).
    const double end_s = StopTime();
    const GstClockTime end = end_s > 0 ? ToClockTime(end_s) : GST_CLOCK_TIME_NONE;
    const bool past_end = end != GST_CLOCK_TIME_NONE && target > end;
    auto landed_at_end = [&] {
      GstClockTime shown = 0;
      if (past_end && LastFramePts(&shown))
        held_position_ = std::max(end, std::min(target, shown + FrameNs()));
      return true;
    };
    // A seek that fails with pictures to decode is tried again from earlier, as one that
    // lands late is.
    const bool sought = Seek(target);
    if (!sought && !appsink_) return false;
    GstClockTime landed = 0;
    // A frame without a time, or none at all in a file without pictures, is taken as it is.
    if (sought && !options_.always_decode_forward &&
        (!appsink_ || (FrameSinceFlush() && (!LastFramePts(&landed) || landed <= target))))
      return landed_at_end();
    // A demuxer that lands after the target (a sparse index, or none: a program stream is
    // sought by its clock references and lands anywhere in a group of pictures, whose
    // frames the decoder drops up to the next key frame) is asked again from further back,
    // and the frames are decoded forward to the target. So is one after which no frame
    // came at all: past the last key frame, the decoder drops everything to the end.
    // Past the end the places are counted back from the end and never from the start: the
    // whole file decoded forward would find no frame there either.
    const GstClockTime base = past_end ? end : target;
    const GstClockTime backs[] = {GST_SECOND, 4 * GST_SECOND, base};
    for (size_t i = 0; i < (past_end ? 2 : 3); ++i) {
      const GstClockTime from = backs[i] >= base ? 0 : base - backs[i];
      if (!Seek(from)) continue;
      Walk walk = DecodeForward(target, true, end);
      if (walk == Walk::kSteppedPast && Seek(from)) walk = DecodeForward(target, false, end);
      if (walk == Walk::kLanded) return landed_at_end();
    }
    // Nothing better found: back to where the demuxer landed.
    return Seek(past_end ? end : target);
  }

  double StopTime() override {
    if (stop_ns_ != GST_CLOCK_TIME_NONE) return static_cast<double>(stop_ns_) / GST_SECOND;
    return Duration();
  }

  bool SetStopTime(double seconds) override {
    if (!pipeline_) return false;
    stop_ns_ = ToClockTime(seconds);
    // A seek without a flush waits for the demuxer's streaming thread: paused, it may be
    // blocked on full queues; running on the manual clock, the sinks wait for time that
    // only this thread hands out. The place is sought again, flushing, with the new end.
    return SetCurrentPosition(CurrentPosition());
  }

  double Rate() const override { return rate_; }

  bool SetRate(double rate) override {
    if (!(rate > 0)) return false;
    rate_ = rate;
    // Not running, the next seek carries it (an instant change would wait for a paused
    // demuxer's queues to drain).
    if (!pipeline_ || !running_) return true;
    // On manual time the sinks do not take up an instant change (seen with GStreamer 1.22's
    // test clock), and a demuxer without instant changes refuses it: both take a flushing
    // seek from where the stream plays.
    if (!listener_ &&
        gst_element_seek(pipeline_, rate_, GST_FORMAT_TIME, GST_SEEK_FLAG_INSTANT_RATE_CHANGE,
                         GST_SEEK_TYPE_NONE, 0, GST_SEEK_TYPE_NONE, 0)) {
      seek_rate_ = rate_;
      return true;
    }
    gint64 ns = 0;
    if (!gst_element_query_position(pipeline_, GST_FORMAT_TIME, &ns) || ns < 0) ns = 0;
    return Seek(static_cast<GstClockTime>(ns));
  }

  bool GetEvent(int32_t* code, uint32_t timeout_ms) override {
    std::unique_lock<std::mutex> lock(mutex_);
    if (!queued_.wait_for(lock, std::chrono::milliseconds(timeout_ms),
                          [&] { return !events_.empty(); }))
      return false;
    *code = events_.front();
    events_.pop_front();
    return true;
  }

  AudioFacet* Audio() override { return has_audio_ ? this : nullptr; }
  VideoFacet* Video() override { return has_video_ ? this : nullptr; }
  GrabberFacet* Grabber() override {
    return has_video_ && appsink_ && offer_grabber_ ? this : nullptr;
  }
  WindowFacet* Window() override { return has_video_ && appsink_ ? &window_ : nullptr; }

  uint64_t StalledWaits() const override { return stalled_waits_; }

  bool MeasuredAudio(AudioLevels* levels) const override {
    std::lock_guard<std::mutex> lock(mutex_);
    if (levels_.rms.empty()) return false;
    *levels = levels_;
    return true;
  }

  bool SetVolume(int32_t centibels) override {
    if (centibels < kSilence || centibels > 0) return false;
    volume_cb_ = centibels;
    ApplyVolume();
    return true;
  }
  int32_t Volume() const override { return volume_cb_; }

  bool SetBalance(int32_t centibels) override {
    if (centibels < -10000 || centibels > 10000) return false;
    balance_cb_ = centibels;
    ApplyBalance();
    return true;
  }
  int32_t Balance() const override { return balance_cb_; }

  int32_t Width() const override { return width_; }
  int32_t Height() const override { return height_; }
  double AverageFrameTime() const override {
    return fps_n_ > 0 ? static_cast<double>(fps_d_) / fps_n_ : 0;
  }

  std::vector<uint8_t> ConnectedFormat() const override {
    std::vector<uint8_t> block;
    if (!has_video_) return block;
    block.assign(kFormatBlockSize, 0);
    PutU32(&block[8], static_cast<uint32_t>(width_));
    PutU32(&block[12], static_cast<uint32_t>(height_));
    PutU32(&block[24], static_cast<uint32_t>(width_));
    PutU32(&block[28], static_cast<uint32_t>(height_));
    PutU64(&block[40], static_cast<uint64_t>(std::llround(AverageFrameTime() * 1e7)));
    uint8_t* bih = &block[kBitmapHeaderOffset];
    PutU32(bih, 40);
    PutU32(bih + 4, static_cast<uint32_t>(width_));
    PutU32(bih + 8, static_cast<uint32_t>(height_));
    bih[12] = 1;
    bih[14] = 32;
    PutU32(bih + 16, 0);
    PutU32(bih + 20, FrameBytes());
    return block;
  }

  uint64_t FramesDecoded() const override { return frames_decoded_.load(); }

  bool GetCurrentBuffer(size_t* size, uint8_t* buffer) const override {
    return buffer ? frames_.CopyBottomUp(size, buffer) : frames_.Size(size);
  }

 private:
  // Waits (bounded) for the first preroll; a stream that failed with an error, which may
  // leave the pipeline waiting for a frame that never comes, ends the wait at once.
  GstStateChangeReturn AwaitPreroll() {
    constexpr GstClockTime kSlice = 20 * GST_MSECOND;
    for (GstClockTime waited = 0;; waited += kSlice) {
      const GstStateChangeReturn ret = gst_element_get_state(pipeline_, nullptr, nullptr, kSlice);
      if (ret != GST_STATE_CHANGE_ASYNC || waited >= kPrerollTimeout) return ret;
      std::lock_guard<std::mutex> lock(mutex_);
      if (std::find(events_.begin(), events_.end(), kEcErrorAbort) != events_.end())
        return GST_STATE_CHANGE_FAILURE;
    }
  }

  // The duration the file's headers claim; GST_CLOCK_TIME_NONE when unknown.
  GstClockTime ClaimedDuration() {
    gint64 ns = 0;
    if (!pipeline_ || !gst_element_query_duration(pipeline_, GST_FORMAT_TIME, &ns) || ns < 0)
      return GST_CLOCK_TIME_NONE;
    return static_cast<GstClockTime>(ns);
  }

  // Takes up the media's last end: a pass that ended with frames well before where its end
  // was due (the claimed duration, or the stop time) shows where the frames really end,
  // and from then on that is the end. A pass without frames shows nothing.
  void TakeUpEnd(GstClockTime claim) {
    int64_t pass_end = -1;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (!end_unread_) return;
      end_unread_ = false;
      pass_end = end_pass_ns_;
    }
    if (pass_end < 0) return;
    const GstClockTime due = stop_ns_ != GST_CLOCK_TIME_NONE ? std::min(stop_ns_, claim) : claim;
    if (static_cast<GstClockTime>(pass_end) + kEndSlack >= due) return;
    known_end_ns_ = static_cast<GstClockTime>(std::max(pass_end, seen_end_ns_.load()));
  }

  // Notes where each buffer a sink takes ends, in stream time.
  static GstPadProbeReturn OnSinkBuffer(GstPad* pad, GstPadProbeInfo* info, gpointer data) {
    auto* self = static_cast<GstVideoGraph*>(data);
    GstBuffer* buffer = GST_PAD_PROBE_INFO_BUFFER(info);
    if (!buffer || !GST_BUFFER_PTS_IS_VALID(buffer)) return GST_PAD_PROBE_OK;
    GstEvent* event = gst_pad_get_sticky_event(pad, GST_EVENT_SEGMENT, 0);
    if (!event) return GST_PAD_PROBE_OK;
    const GstSegment* segment = nullptr;
    gst_event_parse_segment(event, &segment);
    guint64 start = GST_CLOCK_TIME_NONE;
    if (segment && segment->format == GST_FORMAT_TIME)
      start = gst_segment_to_stream_time(segment, GST_FORMAT_TIME, GST_BUFFER_PTS(buffer));
    gst_event_unref(event);
    if (start == GST_CLOCK_TIME_NONE || start > static_cast<guint64>(INT64_MAX / 2))
      return GST_PAD_PROBE_OK;
    const guint64 length = GST_BUFFER_DURATION_IS_VALID(buffer) ? GST_BUFFER_DURATION(buffer) : 0;
    const auto end = static_cast<int64_t>(start + std::min<guint64>(length, GST_SECOND * 3600));
    for (auto* mark : {&self->seen_end_ns_, &self->pass_end_ns_}) {
      int64_t now = mark->load();
      while (end > now && !mark->compare_exchange_weak(now, end)) {
      }
    }
    return GST_PAD_PROBE_OK;
  }

  bool Fail(const std::string& why) {
    Warn(why);
    Clear();
    return false;
  }

  void Clear() {
    window_.SetOwner(0);
    scanned_ = false;
    scan_duration_ns_ = 0;
    if (listener_) platform::base::RemoveAdvanceListener(listener_);
    listener_ = 0;
    if (pipeline_) {
      gst_element_set_state(pipeline_, GST_STATE_NULL);
      GstBus* bus = gst_element_get_bus(pipeline_);
      gst_bus_set_sync_handler(bus, nullptr, nullptr, nullptr);
      gst_object_unref(bus);
      gst_object_unref(pipeline_);
      pipeline_ = nullptr;
    }
    file_.Close();
    appsink_ = nullptr;
    end_reporters_[kVideoSink] = end_reporters_[kAudioSink] = nullptr;
    volume_ = panorama_ = nullptr;
    has_audio_ = false;
    frames_.Clear();
    std::lock_guard<std::mutex> lock(mutex_);
    events_.clear();
    completed_ = false;
    has_video_ = false;
    width_ = height_ = fps_n_ = 0;
    fps_d_ = 1;
    stop_ns_ = GST_CLOCK_TIME_NONE;
    held_position_ = GST_CLOCK_TIME_NONE;
    end_unread_ = false;
    end_pass_ns_ = -1;
    seen_end_ns_ = -1;
    pass_end_ns_ = -1;
    known_end_ns_ = GST_CLOCK_TIME_NONE;
  }

  GstElement* MakeAudioSink() {
    GstElement* sink = nullptr;
    if (options_.audio_sink == AudioSink::kAuto)
      sink = gst_element_factory_make("autoaudiosink", nullptr);
    if (!sink) sink = gst_element_factory_make("fakesink", nullptr);
    // fakesink does not keep time by default: paced, the sound would run ahead of the
    // picture, and on manual time it would starve while the picture waits for the clock.
    if (sink) g_object_set(sink, "sync", options_.sync ? TRUE : FALSE, nullptr);
    if (sink && options_.measure_audio) sink = MeterBefore(sink);
    return sink;
  }

  // level ! sink in a bin with a ghost sink pad; the sink alone when level is missing.
  static GstElement* MeterBefore(GstElement* sink) {
    GstElement* level = gst_element_factory_make("level", nullptr);
    if (!level) return sink;
    g_object_set(level, "interval", static_cast<guint64>(50 * GST_MSECOND), "post-messages",
                 TRUE, nullptr);
    GstElement* bin = gst_bin_new(nullptr);
    gst_bin_add_many(GST_BIN(bin), level, sink, nullptr);
    gst_element_link(level, sink);
    GstPad* pad = gst_element_get_static_pad(level, "sink");
    gst_element_add_pad(bin, gst_ghost_pad_new("sink", pad));
    gst_object_unref(pad);
    return bin;
  }

  // Keeps the channels' figures of a level message.
  void KeepLevels(const GstStructure* s) {
    AudioLevels levels;
    for (auto [field, out] : {std::pair{"rms", &levels.rms}, std::pair{"peak", &levels.peak}}) {
      const GValue* list = gst_structure_get_value(s, field);
      // level still posts the older array type.
      G_GNUC_BEGIN_IGNORE_DEPRECATIONS
      if (!list || !G_VALUE_HOLDS(list, g_value_array_get_type())) return;
      G_GNUC_END_IGNORE_DEPRECATIONS
      const auto* array = static_cast<const GValueArray*>(g_value_get_boxed(list));
      for (guint i = 0; array && i < array->n_values && i < 64; ++i) {
        if (!G_VALUE_HOLDS_DOUBLE(&array->values[i])) return;
        out->push_back(g_value_get_double(&array->values[i]));
      }
    }
    std::lock_guard<std::mutex> lock(mutex_);
    levels_ = std::move(levels);
  }

  // The test clock starts at 0 when the file is rendered and moves with the manual clock.
  void UseManualClock() {
    if (!clock_) clock_ = gst_test_clock_new();
    gst_pipeline_use_clock(GST_PIPELINE(pipeline_), clock_);
    manual_start_ms_ = platform::base::TimeGetTime();
    followed_ns_ = gst_clock_get_time(clock_);
    listener_ = platform::base::AddAdvanceListener([this](uint32_t now_ms) { Follow(now_ms); });
  }

  void Follow(uint32_t now_ms) {
    GstTestClock* clock = GST_TEST_CLOCK(clock_);
    const GstClockTime now =
        followed_ns_ + static_cast<GstClockTime>(now_ms - manual_start_ms_) * GST_MSECOND;
    // The test clock never goes back; a manual clock set back holds it still.
    if (now > gst_clock_get_time(clock_)) gst_test_clock_set_time(clock, now);
    // Let each due wait go, then wait (bounded) for the released sinks to wait again or
    // end. The bound is in slices, so that a sink that ends instead of waiting is noticed.
    int idle_slices = 0;
    while (idle_slices < 200) {
      if (ReleaseDue()) {
        idle_slices = 0;
        continue;
      }
      const guint waiting = gst_test_clock_peek_id_count(clock);
      if (waiting >= LiveSinks()) break;
      gst_test_clock_timed_wait_for_multiple_pending_ids(clock, waiting + 1, 10, nullptr);
      ++idle_slices;
    }
    // Every sink has posted its end: the pipeline's end follows on the same thread; it is
    // queued before the advance returns, so that whoever reads the events next sees it.
    if (running_ && streams_ > 0 && ended_.load() >= streams_) {
      std::unique_lock<std::mutex> lock(mutex_);
      queued_.wait_for(lock, std::chrono::seconds(2), [&] { return completed_; });
    }
  }

  // Lets go every clock wait due by the time handed out so far; true when one went.
  bool ReleaseDue() {
    GstTestClock* clock = GST_TEST_CLOCK(clock_);
    bool released = false;
    for (;;) {
      GstClockID next = nullptr;
      if (!gst_test_clock_peek_next_pending_id(clock, &next)) break;
      const GstClockTime due = gst_clock_id_get_time(next);
      gst_clock_id_unref(next);
      if (due > gst_clock_get_time(clock_)) break;
      if (GstClockID done = gst_test_clock_process_next_clock_id(clock)) gst_clock_id_unref(done);
      released = true;
    }
    return released;
  }

  // Awaits a state change in progress, at most `timeout`. On manual time the host thread
  // waiting here is the one that hands out time: a sink may be waiting for time already
  // handed out (a change to playing after a seek lets a sink run up to the clock while
  // another still prerolls), so those waits are let go while the change is awaited. A
  // change that waits only on time still to come cannot complete now and is given up
  // (ASYNC) once the stream has been still for a while, instead of at the timeout.
  GstStateChangeReturn AwaitState(GstClockTime timeout, GstState* current = nullptr,
                                  GstState* pending = nullptr) {
    if (!listener_) {
      const GstStateChangeReturn ret = gst_element_get_state(pipeline_, current, pending, timeout);
      if (ret == GST_STATE_CHANGE_ASYNC && timeout > 0) ++stalled_waits_;
      return ret;
    }
    constexpr GstClockTime kSlice = 10 * GST_MSECOND;
    constexpr int kStillSlices = 20;
    int still = 0;
    for (GstClockTime waited = 0;; waited += kSlice) {
      const GstStateChangeReturn ret =
          gst_element_get_state(pipeline_, current, pending, std::min(kSlice, timeout));
      if (ret != GST_STATE_CHANGE_ASYNC) return ret;
      if (waited >= timeout) {
        if (timeout > 0) ++stalled_waits_;
        return ret;
      }
      if (ReleaseDue()) {
        still = 0;
        continue;
      }
      if (gst_test_clock_peek_id_count(GST_TEST_CLOCK(clock_)) > 0 && ++still >= kStillSlices)
        return ret;
    }
  }

  // Sinks that will wait on the clock again: those that have not ended, while running.
  guint LiveSinks() {
    if (!pipeline_ || !running_) return 0;
    const int live = streams_ - ended_.load();
    return live > 0 ? static_cast<guint>(live) : 0;
  }

  // Calls `callback` with this graph for what passes the sink's input.
  void ProbeSink(GstElement* sink, GstPadProbeType type, GstPadProbeCallback callback) {
    GstPad* pad = sink ? gst_element_get_static_pad(sink, "sink") : nullptr;
    if (!pad) return;
    gst_pad_add_probe(pad, type, callback, this, nullptr);
    gst_object_unref(pad);
  }

  // Notes the frames taken before each flush: a seek has landed on a frame only when one
  // came after its flush, as the store keeps showing the last one before it.
  void WatchForFlushes(GstElement* sink) {
    ProbeSink(sink, GST_PAD_PROBE_TYPE_EVENT_FLUSH, &GstVideoGraph::OnVideoFlush);
  }

  static GstPadProbeReturn OnVideoFlush(GstPad*, GstPadProbeInfo* info, gpointer data) {
    auto* self = static_cast<GstVideoGraph*>(data);
    if (GST_EVENT_TYPE(GST_PAD_PROBE_INFO_EVENT(info)) == GST_EVENT_FLUSH_STOP) {
      self->flushed_serial_ = self->frames_.Serial();
      self->video_ended_ = false;
    }
    return GST_PAD_PROBE_OK;
  }

  static GstPadProbeReturn OnVideoEnd(GstPad*, GstPadProbeInfo* info, gpointer data) {
    if (GST_EVENT_TYPE(GST_PAD_PROBE_INFO_EVENT(info)) == GST_EVENT_EOS)
      static_cast<GstVideoGraph*>(data)->video_ended_ = true;
    return GST_PAD_PROBE_OK;
  }

  // Waits (bounded) for a frame after `serial`; false at once when the pictures have ended
  // instead: a step past the last frame brings the end, not a frame.
  bool WaitForFrame(uint64_t serial) {
    constexpr std::chrono::milliseconds kSlice{10};
    for (auto waited = std::chrono::milliseconds{0}; waited < kStepTimeout; waited += kSlice) {
      if (frames_.WaitPast(serial, kSlice)) return true;
      if (video_ended_) return frames_.Serial() > serial;
    }
    return false;
  }

  bool FrameSinceFlush() const { return frames_.Serial() > flushed_serial_.load(); }

  // Puts `sink` in a bin that hands on its end of stream as the sink posts it, once it has
  // waited for the end's time (a bin keeps its children's ends to itself): until then the
  // sink may still wait on the clock. `sink` may be a plain bin of ours holding one sink.
  GstElement* ReportingEnds(GstElement* sink, size_t index) {
    GstElement* bin = sink;
    GstElementFactory* factory = gst_element_get_factory(sink);
    if (!GST_IS_BIN(sink) || !factory ||
        std::strcmp(gst_plugin_feature_get_name(GST_PLUGIN_FEATURE(factory)), "bin") != 0) {
      bin = gst_bin_new(nullptr);
      gst_bin_add(GST_BIN(bin), sink);
      GstPad* pad = gst_element_get_static_pad(sink, "sink");
      gst_element_add_pad(bin, gst_ghost_pad_new("sink", pad));
      gst_object_unref(pad);
    }
    g_object_set(bin, "message-forward", TRUE, nullptr);
    end_reporters_[index] = bin;
    return bin;
  }

  // Counts a sink's end as it is posted (see ReportingEnds); a flush forgets the ends.
  void WatchForEnds(GstElement* sink) {
    // Flushes are not downstream events to a probe: they are asked for by name.
    ProbeSink(sink,
              static_cast<GstPadProbeType>(GST_PAD_PROBE_TYPE_EVENT_DOWNSTREAM |
                                           GST_PAD_PROBE_TYPE_EVENT_FLUSH),
              &GstVideoGraph::OnSinkEvent);
  }

  static GstPadProbeReturn OnSinkEvent(GstPad*, GstPadProbeInfo* info, gpointer data) {
    auto* self = static_cast<GstVideoGraph*>(data);
    GstEvent* event = GST_PAD_PROBE_INFO_EVENT(info);
    if (GST_EVENT_TYPE(event) == GST_EVENT_EOS && self->options_.on_sink_end)
      self->options_.on_sink_end();
    if (GST_EVENT_TYPE(event) == GST_EVENT_FLUSH_STOP) {
      self->ended_ = 0;
      self->pass_end_ns_ = -1;
      std::lock_guard<std::mutex> lock(self->mutex_);
      self->completed_ = false;
      self->levels_ = {};  // what was measured before the seek no longer holds
    }
    return GST_PAD_PROBE_OK;
  }

  // Hundredths of a decibel as a gain; the bottom of the range is silence.
  static double Gain(int32_t centibels) {
    if (centibels <= kSilence) return 0;
    return std::pow(10.0, centibels / 2000.0);
  }

  void ApplyVolume() {
    if (volume_) g_object_set(volume_, "volume", Gain(volume_cb_), nullptr);
  }

  // The simple panorama scales the channel away from the pan by 1 - |pan|.
  void ApplyBalance() {
    if (!panorama_) return;
    const double cut = 1.0 - Gain(-std::abs(balance_cb_));
    g_object_set(panorama_, "panorama", static_cast<gfloat>(balance_cb_ < 0 ? -cut : cut), nullptr);
  }

  // audioconvert ! volume ! audiopanorama method=simple, in a bin with ghost pads; null
  // when an element is missing (the file then plays at full volume, centred).
  GstElement* MakeAudioFilter() {
    GstElement* bin = gst_bin_new(nullptr);
    GstElement* convert = gst_element_factory_make("audioconvert", nullptr);
    GstElement* volume = gst_element_factory_make("volume", nullptr);
    GstElement* panorama = gst_element_factory_make("audiopanorama", nullptr);
    if (!bin || !convert || !volume || !panorama) {
      for (GstElement* e : {bin, convert, volume, panorama})
        if (e) gst_object_unref(e);
      return nullptr;
    }
    gst_util_set_object_arg(G_OBJECT(panorama), "method", "simple");
    gst_bin_add_many(GST_BIN(bin), convert, volume, panorama, nullptr);
    gst_element_link_many(convert, volume, panorama, nullptr);
    GstPad* in = gst_element_get_static_pad(convert, "sink");
    gst_element_add_pad(bin, gst_ghost_pad_new("sink", in));
    gst_object_unref(in);
    GstPad* out = gst_element_get_static_pad(panorama, "src");
    gst_element_add_pad(bin, gst_ghost_pad_new("src", out));
    gst_object_unref(out);
    volume_ = volume;
    panorama_ = panorama;
    return bin;
  }

  // videoconvert ! appsink caps=BGRx, wrapped in a bin with a ghost sink pad.
  GstElement* MakeVideoSink() {
    GstElement* bin = gst_bin_new(nullptr);
    GstElement* convert = gst_element_factory_make("videoconvert", nullptr);
    GstElement* sink = gst_element_factory_make("appsink", nullptr);
    if (!bin || !convert || !sink) {
      for (GstElement* e : {bin, convert, sink})
        if (e) gst_object_unref(e);
      return nullptr;
    }
    GstCaps* caps = gst_caps_from_string("video/x-raw,format=BGRx");
    g_object_set(sink, "caps", caps, "max-buffers", 1, "drop", TRUE, "sync",
                 options_.sync ? TRUE : FALSE, nullptr);
    gst_caps_unref(caps);
    GstAppSinkCallbacks callbacks = {};
    callbacks.new_preroll = &GstVideoGraph::OnPreroll;
    callbacks.new_sample = &GstVideoGraph::OnSample;
    gst_app_sink_set_callbacks(GST_APP_SINK(sink), &callbacks, this, nullptr);
    gst_bin_add_many(GST_BIN(bin), convert, sink, nullptr);
    gst_element_link(convert, sink);
    GstPad* pad = gst_element_get_static_pad(convert, "sink");
    gst_element_add_pad(bin, gst_ghost_pad_new("sink", pad));
    // Raw pictures straight from a container meet no decoder's gate.
    FrameClaimGate::Attach(pad);
    // Every decoded frame passes here, also those a step or a seek lets go unseen.
    gst_pad_add_probe(pad, GST_PAD_PROBE_TYPE_BUFFER,
                      +[](GstPad*, GstPadProbeInfo*, gpointer data) {
                        static_cast<GstVideoGraph*>(data)->frames_decoded_.fetch_add(1);
                        return GST_PAD_PROBE_OK;
                      },
                      this, nullptr);
    gst_object_unref(pad);
    appsink_ = sink;
    return bin;
  }

  static GstFlowReturn OnPreroll(GstAppSink* sink, gpointer data) {
    static_cast<GstVideoGraph*>(data)->Keep(gst_app_sink_pull_preroll(sink));
    return GST_FLOW_OK;
  }

  static GstFlowReturn OnSample(GstAppSink* sink, gpointer data) {
    static_cast<GstVideoGraph*>(data)->Keep(gst_app_sink_pull_sample(sink));
    return GST_FLOW_OK;
  }

  // Copies the sample's picture into the frame store and lets it go.
  void Keep(GstSample* sample) {
    if (!sample) return;
    GstBuffer* buffer = gst_sample_get_buffer(sample);
    GstCaps* caps = gst_sample_get_caps(sample);
    const GstSegment* segment = gst_sample_get_segment(sample);
    gint w = 0, h = 0;
    GstMapInfo map;
    if (buffer && caps && gst_caps_get_size(caps) > 0 &&
        gst_structure_get_int(gst_caps_get_structure(caps, 0), "width", &w) &&
        gst_structure_get_int(gst_caps_get_structure(caps, 0), "height", &h) && h > 0 &&
        gst_buffer_map(buffer, &map, GST_MAP_READ)) {
      guint64 t = GST_CLOCK_TIME_NONE;
      if (segment && GST_BUFFER_PTS_IS_VALID(buffer))
        t = gst_segment_to_stream_time(segment, GST_FORMAT_TIME, GST_BUFFER_PTS(buffer));
      // BGRx rows are packed (4-byte pixels need no row padding).
      frames_.Put(w, h, map.data, map.size / h, map.size,
                  t == GST_CLOCK_TIME_NONE ? -1 : static_cast<int64_t>(t));
      gst_buffer_unmap(buffer, &map);
    }
    gst_sample_unref(sample);
  }

  bool ReadVideoCaps() {
    if (!appsink_) return false;
    GstPad* pad = gst_element_get_static_pad(appsink_, "sink");
    GstCaps* caps = pad ? gst_pad_get_current_caps(pad) : nullptr;
    if (pad) gst_object_unref(pad);
    if (!caps) return false;
    const GstStructure* s = gst_caps_get_structure(caps, 0);
    gint w = 0, h = 0, n = 0, d = 1;
    const bool ok = gst_structure_get_int(s, "width", &w) &&
                    gst_structure_get_int(s, "height", &h) && FrameAreaAllowed(w, h);
    if (gst_structure_get_fraction(s, "framerate", &n, &d) && FrameRateBelievable(n, d)) {
      fps_n_ = n;
      fps_d_ = d;
    }
    gst_caps_unref(caps);
    if (!ok) return false;
    width_ = w;
    height_ = h;
    return true;
  }

  uint32_t FrameBytes() const { return static_cast<uint32_t>(width_) * height_ * 4; }

  // The stream time of the frame now held; false when none or it carries no time.
  bool LastFramePts(GstClockTime* pts) {
    int64_t t = 0;
    if (!frames_.StreamTime(&t)) return false;
    *pts = static_cast<GstClockTime>(t);
    return true;
  }

  // The frame's length by the rate; 1/25 s when the rate is unknown. Never 0: the rate is
  // believed only from a thousandth to a thousand frames a second.
  GstClockTime FrameNs() const {
    const GstClockTime ns =
        fps_n_ > 0 ? gst_util_uint64_scale(GST_SECOND, fps_d_, fps_n_) : GST_SECOND / 25;
    return std::max<GstClockTime>(ns, 1);
  }

  enum class Walk { kLanded, kFailed, kSteppedPast };

  // Steps the paused pipeline forward until the frame held is the last to start at or
  // before `target`. Hopping, all but one of the frames the frame rate puts between go in
  // one step, then one at a time; kSteppedPast when that passed the target (frames further
  // apart than the rate says). kFailed when the frame held already starts after the target
  // or a step fails. The frame then stays where it is.
  // Hops go no further than `end` (GST_CLOCK_TIME_NONE: unknown): one past the last frame
  // brings the end of the stream and no frame to show.
  Walk DecodeForward(GstClockTime target, bool hop, GstClockTime end) {
    if (!appsink_) return Walk::kFailed;
    const GstClockTime frame_ns = FrameNs();
    GstClockTime pts = 0;
    if (!FrameSinceFlush() || !LastFramePts(&pts) || pts > target) return Walk::kFailed;
    // One step more than the frames between could need, in case frame times wobble.
    const GstClockTime limit = (target - pts) / frame_ns + 2;
    for (GstClockTime n = 0; n < limit && pts + frame_ns <= target;) {
      const GstClockTime before = pts;
      const GstClockTime between = (std::min(target, std::max(end, pts)) - pts) / frame_ns;
      const GstClockTime amount = hop && between > 2 ? between - 1 : 1;
      n += amount;
      const uint64_t serial = frames_.Serial();
      if (!gst_element_send_event(appsink_, gst_event_new_step(GST_FORMAT_BUFFERS, amount, 1.0,
                                                               TRUE, FALSE)))
        return Walk::kFailed;
      const GstStateChangeReturn ret = AwaitState(kPrerollTimeout);
      if (ret == GST_STATE_CHANGE_FAILURE || ret == GST_STATE_CHANGE_ASYNC) return Walk::kFailed;
      // The step is done when the sink has let the old frame go; the new one is taken
      // by the streaming thread a moment later (none at the end).
      if (!WaitForFrame(serial)) break;
      if (!LastFramePts(&pts) || pts <= before) break;  // no newer frame
      if (pts > target) return amount > 1 ? Walk::kSteppedPast : Walk::kFailed;
    }
    // The sinks now stand at the frame, not at the target; the position reads the target.
    held_position_ = target;
    return Walk::kLanded;
  }

  bool Seek(GstClockTime start) {
    // A place past the stop time is held at it: a segment cannot end before it starts.
    if (stop_ns_ != GST_CLOCK_TIME_NONE && start > stop_ns_) start = stop_ns_;
    GstEvent* seek = gst_event_new_seek(
        rate_, GST_FORMAT_TIME,
        static_cast<GstSeekFlags>(GST_SEEK_FLAG_FLUSH | GST_SEEK_FLAG_ACCURATE), GST_SEEK_TYPE_SET,
        start, stop_ns_ == GST_CLOCK_TIME_NONE ? GST_SEEK_TYPE_NONE : GST_SEEK_TYPE_SET,
        stop_ns_ == GST_CLOCK_TIME_NONE ? 0 : stop_ns_);
    if (!gst_element_send_event(pipeline_, seek)) return false;
    seek_rate_ = rate_;
    const GstStateChangeReturn ret = AwaitState(kPrerollTimeout);
    return ret != GST_STATE_CHANGE_FAILURE && ret != GST_STATE_CHANGE_ASYNC;
  }

  static GstBusSyncReply OnBusMessage(GstBus*, GstMessage* message, gpointer data) {
    auto* self = static_cast<GstVideoGraph*>(data);
    switch (GST_MESSAGE_TYPE(message)) {
      case GST_MESSAGE_EOS: {
        std::lock_guard<std::mutex> lock(self->mutex_);
        self->end_unread_ = true;
        self->end_pass_ns_ = self->pass_end_ns_.load();
        self->completed_ = true;
        self->events_.push_back(kEcComplete);
        self->queued_.notify_all();
        break;
      }
      case GST_MESSAGE_ERROR: {
        std::lock_guard<std::mutex> lock(self->mutex_);
        self->events_.push_back(kEcErrorAbort);
        self->queued_.notify_all();
        break;
      }
      case GST_MESSAGE_ELEMENT:
        if (gst_message_has_name(message, "level"))
          self->KeepLevels(gst_message_get_structure(message));
        else if (gst_message_has_name(message, "GstBinForwarded"))
          self->CountPostedEnd(message);
        break;
      default:
        break;
    }
    return GST_BUS_DROP;
  }

  // A sink's end, handed on by its bin (see ReportingEnds).
  void CountPostedEnd(GstMessage* forwarded) {
    const auto* from = reinterpret_cast<GstElement*>(GST_MESSAGE_SRC(forwarded));
    if (std::find(std::begin(end_reporters_), std::end(end_reporters_), from) ==
        std::end(end_reporters_))
      return;
    const GValue* value = gst_structure_get_value(gst_message_get_structure(forwarded), "message");
    const GstMessage* inner = value && G_VALUE_HOLDS(value, GST_TYPE_MESSAGE)
                                  ? GST_MESSAGE(g_value_get_boxed(value))
                                  : nullptr;
    if (inner && GST_MESSAGE_TYPE(inner) == GST_MESSAGE_EOS) ++ended_;
  }

  // Reads the file's facts through the discoverer, which decodes without sinks.
  bool Scan() {
    GError* error = nullptr;
    GstDiscoverer* discoverer = gst_discoverer_new(kScanTimeout, &error);
    if (!discoverer) {
      if (error) g_error_free(error);
      return false;
    }
    // The discoverer decodes a frame: its decoders get the gate too, and its decode bin
    // the same guards as a graph's.
    g_signal_connect(
        discoverer, "source-setup", G_CALLBACK(+[](GstDiscoverer*, GstElement* source, gpointer) {
          GstObject* decodebin = gst_object_get_parent(GST_OBJECT(source));
          if (!decodebin) return;
          if (GST_IS_BIN(decodebin)) GuardDecodeBin(GST_ELEMENT(decodebin));
          if (GST_IS_BIN(decodebin))
            g_signal_connect(decodebin, "deep-element-added",
                             G_CALLBACK(+[](GstBin*, GstBin*, GstElement* element, gpointer) {
                               FrameClaimGate::AttachToDecoder(element);
                             }),
                             nullptr);
          gst_object_unref(decodebin);
        }),
        nullptr);
    gchar* uri = g_strdup(file_.Uri().c_str());
    GstDiscovererInfo* info =
        uri ? gst_discoverer_discover_uri(discoverer, uri, &error) : nullptr;
    g_free(uri);
    if (error) g_error_free(error);
    bool ok = info && gst_discoverer_info_get_result(info) == GST_DISCOVERER_OK;
    if (ok) {
      const GstClockTime duration = gst_discoverer_info_get_duration(info);
      scan_duration_ns_ = GST_CLOCK_TIME_IS_VALID(duration) ? duration : 0;
      GList* videos = gst_discoverer_info_get_video_streams(info);
      if (videos) {
        auto* video = GST_DISCOVERER_VIDEO_INFO(videos->data);
        const guint w = gst_discoverer_video_info_get_width(video);
        const guint h = gst_discoverer_video_info_get_height(video);
        const guint n = gst_discoverer_video_info_get_framerate_num(video);
        const guint d = gst_discoverer_video_info_get_framerate_denom(video);
        if (FrameAreaAllowed(w, h)) {
          width_ = static_cast<int32_t>(w);
          height_ = static_cast<int32_t>(h);
          has_video_ = true;
        }
        if (FrameRateBelievable(n, d)) {
          fps_n_ = static_cast<int32_t>(n);
          fps_d_ = static_cast<int32_t>(d);
        }
      }
      GList* audios = gst_discoverer_info_get_audio_streams(info);
      ok = videos || audios;
      gst_discoverer_stream_info_list_free(videos);
      gst_discoverer_stream_info_list_free(audios);
    }
    if (info) gst_discoverer_info_unref(info);
    g_object_unref(discoverer);
    file_.Close();
    if (!ok) {
      Clear();
      return false;
    }
    scanned_ = true;
    return true;
  }

  const VideoGraphOptions options_;
  HeldFile file_;               // the file the graph plays, held while it does
  uint64_t stalled_waits_ = 0;  // state changes awaited to the end of their bound
  const bool take_frames_ = !options_.scan_only && CanTakeFrames();
  const bool offer_grabber_ = options_.grabber && SystemCanGrab();
  bool scanned_ = false;  // a scan-only graph holds a file's facts
  GstClockTime scan_duration_ns_ = 0;
  GstElement* pipeline_ = nullptr;
  GstElement* appsink_ = nullptr;  // owned by the pipeline, as are the two below
  GstElement* volume_ = nullptr;
  GstElement* panorama_ = nullptr;
  bool has_audio_ = false;
  GstClock* clock_ = nullptr;  // the test clock, when following the manual clock
  uint64_t listener_ = 0;
  uint32_t manual_start_ms_ = 0;
  GstClockTime followed_ns_ = 0;
  int streams_ = 0;  // sinks fed by the file
  // Of those, the ones that have posted their end since the last flush: they wait on the
  // clock no more.
  std::atomic<int> ended_{0};
  // The bins that hand on the video and the audio sink's end (owned by the pipeline).
  static constexpr size_t kVideoSink = 0, kAudioSink = 1;
  GstElement* end_reporters_[2] = {nullptr, nullptr};
  int32_t volume_cb_ = 0;
  int32_t balance_cb_ = 0;
  bool stopped_ = true;
  bool running_ = false;  // Run was the last of Run, Pause and Stop
  bool has_video_ = false;
  int32_t width_ = 0;
  int32_t height_ = 0;
  int32_t fps_n_ = 0;
  int32_t fps_d_ = 1;
  double rate_ = 1.0;
  double seek_rate_ = 1.0;  // the rate the last seek carried
  std::atomic<bool> video_ended_{false};  // the video sink has seen the end since the last flush
  std::atomic<uint64_t> frames_decoded_{0};
  GstClockTime stop_ns_ = GST_CLOCK_TIME_NONE;
  GstClockTime held_position_ = GST_CLOCK_TIME_NONE;  // set when frames were stepped to
  FrameStore frames_;                                 // written by a streaming thread
  std::atomic<uint64_t> flushed_serial_{0};  // frames_' serial at the video's last flush
  mutable std::mutex mutex_;  // guards events_ and levels_, written by streaming threads
  std::deque<int32_t> events_;
  AudioLevels levels_;
  bool completed_ = false;  // the end was posted since the last flush
  // The end of the media, posted and not yet taken up by the host thread, and the end of the
  // last buffer of the pass it ended (-1: none).
  bool end_unread_ = false;
  int64_t end_pass_ns_ = -1;
  // Where the buffers the sinks took end, in stream time: over the graph's life, and since
  // the last flush (-1: none). Written by streaming threads.
  std::atomic<int64_t> seen_end_ns_{-1};
  std::atomic<int64_t> pass_end_ns_{-1};
  // Where the frames were seen to end, earlier than the claim; unknown until a pass shows it.
  GstClockTime known_end_ns_ = GST_CLOCK_TIME_NONE;
  std::condition_variable queued_;
  ChildVideoWindow window_{frames_};
};

}  // namespace

bool SystemCanGrab() {
  const char* choice = std::getenv("KVX_VIDEO_GRABBER");
  if (choice && std::strcmp(choice, "none") == 0) return false;
  return CanTakeFrames();
}

std::unique_ptr<VideoGraph> VideoGraph::Create(VideoGraphOptions options) {
  return std::make_unique<GstVideoGraph>(options);
}

}  // namespace platform::media
