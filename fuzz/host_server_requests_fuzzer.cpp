// The engine server's request loop on hostile bytes: every length is bounded before it is
// allocated, and the loop ends at the first request it cannot trust.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "player/host/call_log_player.h"
#include "player/host/engine_server.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  plenar::RegisterServerHandlers();
  // An exact-size copy, so that a read past the end trips the sanitizer.
  std::vector<uint8_t> copy(data, data + size);
  plenar::CCallLogPlayer player;
  player.quiet = true;
  plenar::CBufferPipeReader reader(copy);
  plenar::CBufferPipeWriter writer;
  plenar::CServerContext context{&player, &reader, &writer, 1, 1};
  plenar::ServeRequests(context);
  // A loader without room keeps the server's notice; it may come after serving ended.
  if (player.room_notice) player.room_notice();
  return 0;
}
