// Seeds of the navigation-packet fuzzer: a snapshot post, and one with empty texts and no
// data.
#include <cstdio>
#include <string>
#include <vector>

#include "player/host/snapshot_sinks.h"

namespace {

bool WriteFile(const std::string& path, const std::vector<uint8_t>& bytes) {
  FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) return false;
  std::fwrite(bytes.data(), 1, bytes.size(), file);
  return std::fclose(file) == 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) return 1;
  const std::string dir = argv[1];
  const std::vector<uint8_t> png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  const bool ok = WriteFile(dir + "/post.bin",
                            plenar::MakeNavigationPacket({"http://h/up.cgi", "_self", png})) &&
                  WriteFile(dir + "/empty.bin", plenar::MakeNavigationPacket({"", "", {}}));
  return ok ? 0 : 1;
}
