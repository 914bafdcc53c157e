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
  int fps = 25;  // mpg and m2v: 24, 25, 30, 50 or 60
  int frames = 125;
  int gop = 25;         // frames between key frames, at most 250
  int audio_hz = 440;   // sine frequency; 0 writes no audio track
};

// Why `video` cannot be written (an unknown format, a size, rate or count out of range, a
// frame rate its video codec cannot code), or empty when it can.
std::string TestVideoRefusal(const TestVideo& video);

// The gst-launch description writing `video` to `out`, or nothing where TestVideoRefusal
// refuses it.
std::optional<std::string> TestVideoPipeline(const TestVideo& video, const std::string& out);

// Writes the file; an empty text on success, else what failed.
std::string WriteTestVideo(const TestVideo& video, const std::string& out);

}  // namespace plenar::tools
