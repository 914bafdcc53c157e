// kvx-music: the music codec's variants from the command line (see --help).
#include <string>
#include <vector>

#include "platform/base/program.h"
#include "tools/kvx-music/music_tool.h"

namespace {

int Main(int argc, char** argv) {
  return plenar::music::RunMusicTool(std::vector<std::string>(argv + 1, argv + argc));
}

}  // namespace

int main(int argc, char** argv) {
  return platform::base::RunProgram("kvx-music", argc, argv, Main);
}
