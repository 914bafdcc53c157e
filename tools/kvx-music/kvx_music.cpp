// kvx-music: the music codec's variants from the command line (see --help).
#include <string>
#include <vector>

#include "tools/kvx-music/music_tool.h"

int main(int argc, char** argv) {
  return plenar::music::RunMusicTool(std::vector<std::string>(argv + 1, argv + argc));
}
