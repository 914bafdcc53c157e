/*
 * Encodes or muxes caller-supplied frames into a video file through a GStreamer pipeline built
 * from a text description. Both public functions hand Write their caps, the middle of the pipeline
 * and a callback that makes one buffer per frame. Write pushes the buffers in order with
 * timestamps, signals end of stream, then waits on the bus for the outcome before tearing
 * everything down. It blocks the caller until then, and the callbacks run on the calling thread.
 */
#include "platform/media/video_writer.h"

#include <gst/app/gstappsrc.h>
#include <gst/gst.h>

#include <algorithm>

namespace platform::media {

namespace {

// Runs "appsrc caps=... ! <middle> ! filesink" into path, frame k the buffer make(k) gives
// (null fails the file); false when an element is missing or the pipeline fails.
bool Write(const std::string& path, const VideoFileLayout& layout, const std::string& caps,
           const std::string& middle, const std::function<GstBuffer*(int frame)>& make) {
  if (layout.width <= 0 || layout.height <= 0 || layout.fps <= 0 || layout.frames < 0) return false;
  gst_init(nullptr, nullptr);
  const std::string description =
      "appsrc name=src format=time caps=" + caps + ",width=" + std::to_string(layout.width) +
      ",height=" + std::to_string(layout.height) + ",framerate=" + std::to_string(layout.fps) +
      "/1 ! " + middle + " ! filesink name=out";
  GError* error = nullptr;
  GstElement* pipeline = gst_parse_launch(description.c_str(), &error);
  // The parser can report an error and still return a partly built pipeline, so both are checked
  // and released.
  if (error) {
    g_error_free(error);
    if (pipeline) gst_object_unref(pipeline);
    return false;
  }
  if (!pipeline) return false;
  GstElement* src = gst_bin_get_by_name(GST_BIN(pipeline), "src");
  GstElement* out = gst_bin_get_by_name(GST_BIN(pipeline), "out");
  g_object_set(out, "location", path.c_str(), nullptr);
  bool ok = gst_element_set_state(pipeline, GST_STATE_PLAYING) != GST_STATE_CHANGE_FAILURE;
  for (int k = 0; ok && k < layout.frames; ++k) {
    GstBuffer* buffer = make(k);
    if (!buffer) {
      ok = false;
      break;
    }
    GST_BUFFER_PTS(buffer) = gst_util_uint64_scale(k, GST_SECOND, layout.fps);
    // The duration is the gap to the next timestamp, so rounding never adds up: at 30 fps frame 0
    // lasts 33333333 ns and frame 2, from 66666666 to 100000000, lasts 33333334.
    GST_BUFFER_DURATION(buffer) =
        gst_util_uint64_scale(k + 1, GST_SECOND, layout.fps) - GST_BUFFER_PTS(buffer);
    // The push takes ownership of the buffer even when it fails, so it is not released here.
    ok = gst_app_src_push_buffer(GST_APP_SRC(src), buffer) == GST_FLOW_OK;
  }
  // End of stream lets the muxer finish the file; the wait below ends at that message, at an error
  // or after 60 seconds, and a timeout counts as failure.
  gst_app_src_end_of_stream(GST_APP_SRC(src));
  GstBus* bus = gst_element_get_bus(pipeline);
  GstMessage* done = gst_bus_timed_pop_filtered(
      bus, 60 * GST_SECOND, static_cast<GstMessageType>(GST_MESSAGE_EOS | GST_MESSAGE_ERROR));
  ok = ok && done && GST_MESSAGE_TYPE(done) == GST_MESSAGE_EOS;
  if (done) gst_message_unref(done);
  gst_object_unref(bus);
  gst_element_set_state(pipeline, GST_STATE_NULL);
  gst_object_unref(src);
  gst_object_unref(out);
  gst_object_unref(pipeline);
  return ok;
}

}  // namespace

bool WriteVideoFile(const std::string& path, const VideoFileLayout& layout, const DrawFrame& draw) {
  // This runs before Write checks the layout, so negative sizes are clamped to keep them from
  // becoming huge unsigned values. A 320 by 240 frame takes 307200 bytes, and rows of four-byte
  // pixels need no padding.
  const size_t bytes =
      static_cast<size_t>(std::max(layout.width, 0)) * std::max(layout.height, 0) * 4;
  return Write(path, layout, "video/x-raw,format=BGRx",
               "videoconvert ! " + layout.encoder + " ! " + layout.muxer, [&](int k) {
                 GstBuffer* buffer = gst_buffer_new_allocate(nullptr, bytes, nullptr);
                 GstMapInfo map;
                 if (!buffer || !gst_buffer_map(buffer, &map, GST_MAP_WRITE)) {
                   if (buffer) gst_buffer_unref(buffer);
                   return static_cast<GstBuffer*>(nullptr);
                 }
                 draw(k, map.data);
                 gst_buffer_unmap(buffer, &map);
                 return buffer;
               });
}

bool WriteCodedVideoFile(const std::string& path, const VideoFileLayout& layout,
                         const std::string& caps, const CodedFrame& picture) {
  // Named to the muxer's video pad: appsrc's own pad says nothing of what it carries.
  return Write(path, layout, caps, "mux.video_0 " + layout.muxer + " name=mux", [&](int k) {
    const std::vector<uint8_t> coded = picture(k);
    // The bytes are copied because coded dies on return; an empty picture gives null, which fails
    // the file.
    return coded.empty() ? nullptr : gst_buffer_new_memdup(coded.data(), coded.size());
  });
}

}  // namespace platform::media
