// Writes small video files through GStreamer from frames drawn by the caller: fixtures for
// tests and benchmarks, made at run time so that no sample file is ever needed.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace platform::media {

struct VideoFileLayout {
  int width = 320;
  int height = 240;
  int fps = 25;
  int frames = 125;
  // The elements between the raw frames (after videoconvert) and the muxer, in
  // gst-launch syntax: "jpegenc" or "video/x-raw,format=I420".
  std::string encoder = "jpegenc";
  std::string muxer = "avimux";
};

// Fills one frame: `bgrx` holds width * height pixels, top row first, B, G, R, x.
using DrawFrame = std::function<void(int frame, uint8_t* bgrx)>;

// Writes layout.frames frames, frame k at k / fps seconds. False when an element is missing
// or the pipeline fails.
bool WriteVideoFile(const std::string& path, const VideoFileLayout& layout, const DrawFrame& draw);

// Pictures already coded, as `caps` names them ("image/jpeg", "image/png"), muxed as they
// are by layout.muxer (layout.encoder is not used); the caps carry layout's size and rate.
// Frame k is picture(k), at k / fps seconds.
using CodedFrame = std::function<std::vector<uint8_t>(int frame)>;
bool WriteCodedVideoFile(const std::string& path, const VideoFileLayout& layout,
                         const std::string& caps, const CodedFrame& picture);

}  // namespace platform::media
