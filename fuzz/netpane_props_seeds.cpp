// Writes the seed corpus of netpane_props_fuzzer into the folder given: a leading control
// byte (0: a whole stream), then a stored block.
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "xtras/netpane/props_block.h"

namespace {

// The vector is one byte longer than the block and starts as zeros, so the byte left in front
// stays 0, which the fuzzer takes as a whole stream.
void Write(const std::string& dir, const char* name, const netpane::PropsBlock& block) {
  std::vector<uint8_t> bytes(1 + netpane::kPropsBlockSize, 0);
  netpane::WritePropsBlock(block, std::span<uint8_t, netpane::kPropsBlockSize>(
                                      bytes.data() + 1, netpane::kPropsBlockSize));
  std::ofstream(dir + "/" + name, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()),
             static_cast<std::streamsize>(bytes.size()));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: netpane_props_seeds OUTDIR\n");
    return 1;
  }
  const std::string dir = argv[1];
  netpane::PropsBlock block;
  netpane::SetNewMemberValues(&block);
  Write(dir, "new", block);

  // The block still holds the new member's values. %61 is an escaped "a", so the path reads
  // ads.html, and the entry ADS meets it only once escapes and case are both folded.
  netpane::CopyEntryText("http://127.0.0.1/%61ds.html", block.start_url);
  netpane::AddEntry(block.blocked, &block.blocked_count, "ADS");
  netpane::AddEntry(block.blocked, &block.blocked_count, "javascript:");
  netpane::AddEntry(block.allowed, &block.allowed_count, "https://127.0.0.1:80/docs");
  netpane::AddEntry(block.allowed, &block.allowed_count, "intranet");
  block.allow_enabled = 1;
  block.block_enabled = 1;
  block.version = 2000;
  block.open_new_window = 2;
  Write(dir, "older", block);

  // Fills every slot with x, so no text has an ending zero. The counts come after it because the
  // fill would overwrite them; -1 lies below the range the fuzzer accepts after a good read.
  std::memset(&block, 'x', sizeof(block));
  block.allowed_count = 4000;
  block.blocked_count = -1;
  Write(dir, "unbounded", block);
  return 0;
}
