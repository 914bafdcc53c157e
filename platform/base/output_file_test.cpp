#include "platform/base/output_file.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "platform/base/temp_file.h"

namespace platform::base {
namespace {

// A file there is replaced only by one of its kind. Bare bytes (coded frames, raw samples,
// seeds), which no start tells apart, replace only bytes that are of no kind a tool writes;
// RIFF files are told apart by the kind after their size.
TEST(OutputFileTest, AFileThereIsReplacedOnlyByOneOfItsKind) {
  const std::string dir = TempDirectory() + "/output-kinds";
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  const std::string kWave("RIFF\x24\0\0\0WAVEfmt ", 16), kAvi("RIFF\x24\0\0\0AVI LIST", 16);
  const std::string kObject("KVXF\0\0\0\x10", 8), kPng("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16);
  const std::string kBare("\x13\x57\x9b\x02\0\x7f", 6);
  struct Case {
    const char* what;
    const OutputKind& kind;
    std::string there;  // the file's bytes; empty: no file
    bool replaced;
  };
  const Case kCases[] = {
      {"raw samples where nothing is", kRawSamplesOutput, "", true},
      {"raw samples over bare bytes", kRawSamplesOutput, kBare, true},
      {"raw samples over an object file", kRawSamplesOutput, kObject, false},
      {"frames over a PNG", kLr24Output, kPng, false},
      {"a patched program over a WAVE", kBareOutput, kWave, false},
      {"a WAVE over a WAVE", kWavOutput, kWave, true},
      {"a WAVE over an AVI", kWavOutput, kAvi, false},
      {"an AVI over a WAVE", kAviOutput, kWave, false},
      {"a patch over bare bytes", kPatchOutput, kBare, false},
      {"a patch over a patch", kPatchOutput, "KVP\x01\0\0", true},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    const std::string path = dir + "/out";
    std::filesystem::remove(path);
    if (!c.there.empty()) std::ofstream(path, std::ios::binary) << c.there;
    EXPECT_EQ(OutputRefusal(path, c.kind).empty(), c.replaced) << OutputRefusal(path, c.kind);
  }
  // "-" is standard output on a command line, never a file's name.
  EXPECT_NE(OutputRefusal("-", kTextOutput), "");
  std::string error;
  EXPECT_FALSE(WriteOutputFile("-", kObjectOutput, std::string_view("KVXF"), &error));
  EXPECT_FALSE(std::filesystem::exists("-"));
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace platform::base
