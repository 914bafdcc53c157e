// A page with a known black box, and its check in a PDF file through poppler's pdfinfo and
// pdftoppm (paths given by the build as KVX_PDFINFO and KVX_PDFTOPPM).
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/forms/graphics.h"

namespace platform::forms {

// The box, in pixels at 300 dpi on letter landscape: one inch in, 2700 x 1080.
inline constexpr gdi::Rect kKnownBox{300, 300, 3000, 1380};

inline void DrawKnownBox(TCanvas* canvas) {
  canvas->Brush()->SetColor(clBlack);
  canvas->FillRect(kKnownBox);
}

inline std::string RunCommand(const std::string& command) {
  std::string out;
  if (FILE* pipe = popen(command.c_str(), "r")) {
    char buffer[256];
    while (fgets(buffer, sizeof buffer, pipe)) out += buffer;
    pclose(pipe);
  }
  return out;
}

// A field of pdfinfo's report, without the blanks that align it.
inline std::string InfoField(const std::string& info, const std::string& name) {
  std::istringstream lines(info);
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind(name + ":", 0) != 0) continue;
    const size_t start = line.find_first_not_of(' ', name.size() + 1);
    return start == std::string::npos ? std::string() : line.substr(start);
  }
  return {};
}

// The dark pixels' bounds in a binary PGM file (P5, 8 bits); empty when unreadable.
inline gdi::Rect DarkBounds(const std::string& pgm_path) {
  std::ifstream in(pgm_path, std::ios::binary);
  std::string magic;
  int width = 0, height = 0, max = 0;
  in >> magic >> width >> height >> max;
  in.get();
  if (magic != "P5" || width <= 0 || height <= 0 || max != 255) return {};
  std::vector<unsigned char> pixels(static_cast<size_t>(width) * height);
  in.read(reinterpret_cast<char*>(pixels.data()), static_cast<std::streamsize>(pixels.size()));
  gdi::Rect box{width, height, 0, 0};
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      if (pixels[static_cast<size_t>(y) * width + x] < 128) {
        box = {std::min(box.left, x), std::min(box.top, y), std::max(box.right, x + 1),
               std::max(box.bottom, y + 1)};
      }
  return box;
}

// One letter landscape page (792 x 612 pt) showing the known box within 2 pixels at
// 300 dpi.
inline void ExpectKnownBoxPdf(const std::string& path) {
  const std::string info = RunCommand(std::string(KVX_PDFINFO) + " '" + path + "' 2>&1");
  EXPECT_EQ(InfoField(info, "Pages"), "1") << info;
  EXPECT_EQ(InfoField(info, "Page size").rfind("792 x 612 pts", 0), 0u) << info;
  const std::string prefix = path + "-page";
  RunCommand(std::string(KVX_PDFTOPPM) + " -r 300 -gray '" + path + "' '" + prefix + "' 2>&1");
  const gdi::Rect box = DarkBounds(prefix + "-1.pgm");
  EXPECT_NEAR(box.left, kKnownBox.left, 2);
  EXPECT_NEAR(box.top, kKnownBox.top, 2);
  EXPECT_NEAR(box.right, kKnownBox.right, 2);
  EXPECT_NEAR(box.bottom, kKnownBox.bottom, 2);
  std::remove((prefix + "-1.pgm").c_str());
}

}  // namespace platform::forms
