// Writes the seed corpus of vidarro_props_fuzzer into the folder given: a control byte,
// then a member's stored properties from our writer (new, with a linked path and cues).
#include <cstdio>
#include <fstream>
#include <string>

#include "xtras/common/fake_host.h"
#include "xtras/vidarro/test_host.h"
#include "xtras/vidarro/video_props.h"

namespace {

// Puts a zero control byte ahead of the stream. With bit 0 clear the fuzzer picks its plain
// stream, so only a mutation of that byte reaches the one that cannot tell its end.
void Write(const std::string& dir, const char* name, const std::vector<uint8_t>& bytes) {
  std::ofstream out(dir + "/" + name, std::ios::binary);
  out.put(0);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: vidarro_props_seeds OUTDIR\n");
    return 1;
  }
  const std::string dir = argv[1];
  // Declared outside the blocks below so that it outlives the path objects, which are given its
  // address.
  vidarro::testing::TestHost host;
  host.movie_folder = "/movies/";
  {
    // No path is set and no cue added, so this seed is the stream of a member with neither.
    vidarro::VideoProperties props = vidarro::NewMemberProperties();
    vidarro::MVLinkedPathInfo paths(&host);
    vidarro::CuePointList cues;
    xtras::testing::FakeStream stream;
    vidarro::StreamOutProps(&stream, &props, paths, cues);
    Write(dir, "new", stream.bytes);
  }
  {
    vidarro::VideoProperties props = vidarro::NewMemberProperties();
    props.duration = 5000;
    props.videowidth = 320;
    props.videoheight = 240;
    props.toolbar = 1;
    vidarro::MVLinkedPathInfo paths(&host);
    paths.SetInitialPath("/movies/clip.mp4", -1);
    vidarro::CuePointList cues;
    // Three cues make getPropsSize() 3 * 36 + 4 = 112, by the rule vidarro_blocks_fuzzer checks.
    cues.AddCuePoint(1000, "a");
    cues.AddCuePoint(2000, "b");
    cues.AddCuePoint(3000, "c");
    xtras::testing::FakeStream stream;
    vidarro::StreamOutProps(&stream, &props, paths, cues);
    Write(dir, "clip", stream.bytes);
  }
  return 0;
}
