// Writes the seed corpus of vidarro_blocks_fuzzer into the folder given: a linked-path
// block, cue records and a bitmap, each behind its selector byte, from our own writers.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "xtras/vidarro/cue_point_list.h"
#include "xtras/vidarro/media_path.h"
#include "xtras/vidarro/test_host.h"

namespace {

void Write(const std::string& dir, const char* name, uint8_t selector, const uint8_t* bytes,
           size_t size) {
  std::ofstream out(dir + "/" + name, std::ios::binary);
  out.put(static_cast<char>(selector));
  out.write(reinterpret_cast<const char*>(bytes), static_cast<std::streamsize>(size));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: vidarro_blocks_seeds OUTDIR\n");
    return 1;
  }
  const std::string dir = argv[1];
  vidarro::testing::TestHost host;
  host.movie_folder = "/movies/";
  {
    vidarro::MVLinkedPathInfo info(&host);
    info.SetInitialPath("/movies/clip.mp4", -1);
    std::unique_ptr<uint8_t[]> block(info.GetSaveStream());
    Write(dir, "paths", 0, block.get(), info.getStringSize());
  }
  {
    vidarro::CuePointList list;
    list.AddCuePoint(1000, "a");
    list.AddCuePoint(2000, "b");
    list.AddCuePoint(-1, "late");
    std::unique_ptr<uint8_t[]> records(list.GetSaveStream());
    // The count, a zero byte, the records.
    std::vector<uint8_t> bytes(2 + static_cast<size_t>(list.count()) * 36, 0);
    bytes[0] = static_cast<uint8_t>(list.count());
    std::copy_n(records.get(), bytes.size() - 2, bytes.begin() + 2);
    Write(dir, "cues", 1, bytes.data(), bytes.size());
  }
  {
    const MoaBitmapInfoHeader header{40, 4, 2, 1, 8, 0, 0, 0, 0, 3, 0};
    std::vector<uint8_t> bytes(40 + 12 + 8, 0x5A);
    std::memcpy(bytes.data(), &header, 40);
    Write(dir, "bitmap", 2, bytes.data(), bytes.size());
  }
  return 0;
}
