// A peer's messages on the OPC transport. The bytes are cut into frames as a socket
// reader cuts them; each frame goes to a server session (a client's calls, against the
// simulation server) and to the client's callback decoder (a server's callbacks). Every
// count, handle, length and value type in them is checked before use.
#include <cstdint>
#include <cstdlib>
#include <span>
#include <vector>

#include "platform/opc/opc_test_client.h"
#include "platform/opc/sim_server.h"
#include "platform/opc/transport.h"
#include "platform/opc/wire.h"

using namespace platform::opc;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Timeline timeline;
  std::string error;
  ParseTimeline("item Level r8 1\nitem Name bstr x\nitem Flag bool true ro\n", &timeline, &error);
  SimServer server(std::move(timeline), SimOptions{});
  size_t answered = 0;
  auto sink = platform::com::MakeComObject<testing::RecordingSink>();
  {
    ServerSession session(server.ClassFactory(), [&](std::vector<uint8_t> frame) {
      if (frame.size() > wire::kMaxFrame + 4) std::abort();
      ++answered;
    });
    wire::FrameSplitter splitter;
    splitter.Append({data, size});
    size_t frames = 0;
    while (auto body = splitter.Next()) {
      ++frames;
      // Exact-size copies, so a read past the body trips the sanitizer.
      std::vector<uint8_t> copy(*body);
      session.Handle(copy);
      RunCallback(copy, static_cast<IOPCDataCallback*>(sink.Get()));
      server.AdvanceTo(server.Now() + 100);
    }
    if (frames > size / 4 + 1) std::abort();
  }
  return 0;
}
