// Test videos made by GStreamer's own encoders: a test pattern that moves every frame and a
// sine tone, muxed into the containers the video player must open.
#pragma once

#include <optional>
#include <string>

namespace plenar::tools {

struct TestVideo {
  std::string format;  // avi-mjpeg, avi-raw, mp4, mov, mpg or m2v
  int width = 320;
  int height = 240;
  int fps = 25;
  int frames = 125;
  int gop = 25;         // frames between key frames, at most 250
  int audio_hz = 440;   // sine frequency; 0 writes no audio track
};

// The gst-launch description writing `video` to `out`, or nothing for an unknown format or
// an out-of-range size, rate or count.
std::optional<std::string> TestVideoPipeline(const TestVideo& video, const std::string& out);

// Writes the file; an empty text on success, else what failed.
std::string WriteTestVideo(const TestVideo& video, const std::string& out);

}  // namespace plenar::tools
