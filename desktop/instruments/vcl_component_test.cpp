// The windowed base's image export.
#include "desktop/instruments/vcl_component.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "desktop/instruments/testing/property_specimen.h"
#include "platform/base/temp_file.h"
#include "platform/forms/exceptions.h"

namespace brindle {
namespace {

// What ImageMagick's identify says about a file (empty when it fails).
std::string Identify(const std::string& format, const std::string& path) {
  const std::string command = "identify -format '" + format + "' '" + path + "' 2>/dev/null";
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return "";
  std::string out;
  char buffer[256];
  while (fgets(buffer, sizeof buffer, pipe) != nullptr) out += buffer;
  pclose(pipe);
  return out;
}

TEST(ImageExportTest, JpegQualityRangeAndProgressiveFiles) {
  testing::TgPropertySpecimen control(nullptr);
  control.SetBounds(0, 0, 80, 40);
  control.SetBackGroundColor(0x00204080);
  const std::string dir = platform::base::TempDirectory();
  for (int bad : {0, 101}) {
    const std::string path = dir + "/bad" + std::to_string(bad) + ".jpg";
    try {
      control.SaveImageToJPEG(path, bad, false);
      ADD_FAILURE() << bad;
    } catch (const pf::Exception& e) {
      EXPECT_EQ(e.Message(), "Compression must be in the range of 1-100");
    }
    EXPECT_FALSE(std::filesystem::exists(path));
  }
  struct Case {
    bool progressive;
    const char* interlace;
  };
  for (const Case c : {Case{false, "None"}, Case{true, "JPEG"}}) {
    const std::string path = dir + "/export" + std::to_string(c.progressive) + ".jpg";
    control.SaveImageToJPEG(path, 100, c.progressive);
    EXPECT_EQ(Identify("%w %h %[interlace]", path), std::string("80 40 ") + c.interlace);
    // Every pixel within one step of the painted colour (0x80, 0x40, 0x20): above 48 dB.
    int r = 0, g = 0, b = 0;
    ASSERT_EQ(std::sscanf(Identify("%[fx:round(255*minima.r)] %[fx:round(255*minima.g)] "
                                   "%[fx:round(255*minima.b)]",
                                   path)
                              .c_str(),
                          "%d %d %d", &r, &g, &b),
              3);
    EXPECT_LE(std::abs(r - 0x80) + std::abs(g - 0x40) + std::abs(b - 0x20), 3);
    ASSERT_EQ(std::sscanf(Identify("%[fx:round(255*maxima.r)] %[fx:round(255*maxima.g)] "
                                   "%[fx:round(255*maxima.b)]",
                                   path)
                              .c_str(),
                          "%d %d %d", &r, &g, &b),
              3);
    EXPECT_LE(std::abs(r - 0x80) + std::abs(g - 0x40) + std::abs(b - 0x20), 3);
  }
  auto jpeg = control.GetJPEGImage(90, false);
  EXPECT_EQ(jpeg->Width(), 80);
  EXPECT_EQ(jpeg->CompressionQuality(), 90);
  EXPECT_FALSE(jpeg->Data().empty());
}

}  // namespace
}  // namespace brindle
