#include "testing/video/test_video.h"

#include <gst/gst.h>

#include <algorithm>
#include <iterator>

namespace plenar::tools {
namespace {

constexpr int kAudioRate = 48000;

struct Recipe {
  const char* format;
  const char* video;  // encoder chain after videoconvert
  const char* audio;  // encoder chain after the sine, or null when the format carries none
  const char* muxer;  // null: the video chain writes the file directly
  bool mpeg_rates = false;  // only the whole frame rates MPEG video codes
};

// MPEG-1 and MPEG-2 video code a frame rate as one of eight; these are the whole ones.
constexpr int kMpegRates[] = {24, 25, 30, 50, 60};

// The encoders are set for quality rather than size: the fixtures are compared frame by
// frame with a sequential decode.
constexpr Recipe kRecipes[] = {
    {"avi-mjpeg", "jpegenc quality=95", "audioconvert ! audio/x-raw,format=S16LE", "avimux"},
    {"avi-raw", "video/x-raw,format=I420", "audioconvert ! audio/x-raw,format=S16LE", "avimux"},
    {"mp4",
     "x264enc bframes=2 b-adapt=false pass=quant quantizer=16 threads=1 key-int-max=@GOP@ ! "
     "h264parse",
     "audioconvert ! avenc_aac ! aacparse", "mp4mux"},
    {"mov",
     "x264enc bframes=2 b-adapt=false pass=quant quantizer=16 threads=1 key-int-max=@GOP@ ! "
     "h264parse",
     "audioconvert ! audio/x-raw,format=S16LE", "qtmux"},
    // mjpegtools' encoder: libav's MPEG-1/2 video encoders refuse GStreamer's time base.
    // libav's program stream muxer: mpegpsmux loses the last frames of short clips.
    // No B pictures: the encoder stamps pictures in coding order and this muxer stores only
    // those stamps, so with B pictures the file's presentation times would be wrong.
    {"mpg",
     "mpeg2enc format=0 quantisation=3 min-gop-size=@GOP@ max-gop-size=@GOP@ b-per-refframe=0 ! "
     "mpegvideoparse",
     "audioconvert ! avenc_mp2 ! mpegaudioparse", "avmux_mpeg", true},
    {"m2v",
     "mpeg2enc format=3 quantisation=3 min-gop-size=@GOP@ max-gop-size=@GOP@ b-per-refframe=2 ! "
     "mpegvideoparse",
     nullptr, nullptr, true},
};

std::string Replace(std::string text, const std::string& key, const std::string& value) {
  for (size_t at = text.find(key); at != std::string::npos; at = text.find(key, at + value.size())) {
    text.replace(at, key.size(), value);
  }
  return text;
}

// Quotes a file name for gst-launch syntax.
std::string Quoted(const std::string& text) {
  std::string out = "\"";
  for (char c : text) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\"";
}

const Recipe* RecipeOf(const std::string& format) {
  for (const Recipe& r : kRecipes) {
    if (format == r.format) return &r;
  }
  return nullptr;
}

}  // namespace

std::string TestVideoRefusal(const TestVideo& video) {
  const Recipe* recipe = RecipeOf(video.format);
  if (!recipe) return "unknown format " + video.format;
  // Even sizes: the 4:2:0 encoders need them.
  if (video.width < 16 || video.height < 16 || video.width > 4096 || video.height > 4096 ||
      video.width % 2 || video.height % 2)
    return "--size: even sides, 16 to 4096";
  if (video.fps < 1 || video.fps > 120) return "--fps: 1 to 120";
  if (recipe->mpeg_rates &&
      std::find(std::begin(kMpegRates), std::end(kMpegRates), video.fps) == std::end(kMpegRates))
    return "--fps " + std::to_string(video.fps) + ": " + video.format +
           " holds MPEG video, which runs at 24, 25, 30, 50 or 60 frames a second";
  if (video.frames < 1 || video.frames > 100000) return "--frames: 1 to 100000";
  if (video.gop < 1 || video.gop > 250) return "--gop: 1 to 250";
  if (video.audio_hz < 0 || video.audio_hz >= kAudioRate / 2)
    return "--audio: the tone's frequency must be 0 (no sound) to 23999 Hz; the sample rate "
           "is always 48000";
  return "";
}

std::optional<std::string> TestVideoPipeline(const TestVideo& video, const std::string& out) {
  if (!TestVideoRefusal(video).empty()) return std::nullopt;
  const Recipe* recipe = RecipeOf(video.format);
  const std::string size = "width=" + std::to_string(video.width) +
                            ",height=" + std::to_string(video.height) +
                            ",framerate=" + std::to_string(video.fps) + "/1";
  // The bars slide four pixels a frame, so every frame differs from its neighbours over the
  // whole picture, not only in a corner.
  std::string text = "videotestsrc pattern=smpte horizontal-speed=4 num-buffers=" +
                     std::to_string(video.frames) + " ! video/x-raw,format=I420," + size +
                     " ! videoconvert ! " + Replace(recipe->video, "@GOP@", std::to_string(video.gop));
  const std::string sink = "filesink location=" + Quoted(out);
  if (!recipe->muxer) return text + " ! " + sink;
  text += " ! queue ! mux. ";
  if (recipe->audio && video.audio_hz > 0) {
    // One buffer per frame, so the track ends with the video (the last buffer is cut short
    // when the frame rate does not divide the sample rate).
    const long long total = static_cast<long long>(video.frames) * kAudioRate / video.fps;
    const long long per_buffer = kAudioRate / video.fps;
    const long long buffers = (total + per_buffer - 1) / per_buffer;
    text += "audiotestsrc wave=sine volume=0.5 freq=" + std::to_string(video.audio_hz) +
            " samplesperbuffer=" + std::to_string(per_buffer) + " num-buffers=" +
            std::to_string(buffers) + " ! audio/x-raw,rate=" + std::to_string(kAudioRate) +
            ",channels=2 ! " + recipe->audio + " ! queue ! mux. ";
  }
  return text + recipe->muxer + " name=mux ! " + sink;
}

std::string WriteTestVideo(const TestVideo& video, const std::string& out) {
  if (std::string refusal = TestVideoRefusal(video); !refusal.empty()) return refusal;
  const std::optional<std::string> description = TestVideoPipeline(video, out);
  if (!description) return "no pipeline";
  gst_init(nullptr, nullptr);
  GError* error = nullptr;
  GstElement* pipeline = gst_parse_launch(description->c_str(), &error);
  if (error) {
    std::string message = error->message;
    g_error_free(error);
    if (pipeline) gst_object_unref(pipeline);
    return message;
  }
  if (!pipeline) return "no pipeline";
  std::string failure;
  if (gst_element_set_state(pipeline, GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE) {
    failure = "the pipeline does not start";
  } else {
    GstBus* bus = gst_element_get_bus(pipeline);
    GstMessage* done = gst_bus_timed_pop_filtered(
        bus, 300 * GST_SECOND, static_cast<GstMessageType>(GST_MESSAGE_EOS | GST_MESSAGE_ERROR));
    if (!done) {
      failure = "timed out";
    } else if (GST_MESSAGE_TYPE(done) == GST_MESSAGE_ERROR) {
      GError* e = nullptr;
      gst_message_parse_error(done, &e, nullptr);
      failure = e ? e->message : "error";
      if (e) g_error_free(e);
    }
    if (done) gst_message_unref(done);
    gst_object_unref(bus);
  }
  gst_element_set_state(pipeline, GST_STATE_NULL);
  gst_object_unref(pipeline);
  return failure;
}

}  // namespace plenar::tools
