// Receiving an object file over loopback http. "CurlAlone" is libcurl's easy interface
// writing into a counter: the floor every download stands on. "Transfer" is the URL transfer
// engine with a client reading 512-byte blocks on each notice from the window queue, as a
// control does. The file is served from memory by the loopback server, built before timing.
#include <curl/curl.h>

#include <memory>
#include <optional>
#include <string>

#include "benchmark/benchmark.h"
#include "platform/base/thread.h"
#include "platform/net/testing/loopback_server.h"
#include "platform/net/transfer.h"
#include "platform/window/messages.h"

namespace {

using platform::net::testing::LoopbackServer;

constexpr int64_t kMiB = 1 << 20;

// One server per size for the whole program, so that its set-up stays outside the timer.
LoopbackServer& Server() {
  static LoopbackServer server;
  return server;
}

std::string ServeObject(int64_t bytes) {
  const std::string path = "/object" + std::to_string(bytes);
  if (Server().Requests(path) == 0) {
    Server().Serve(path, LoopbackServer::Body(platform::net::testing::PatternBytes(bytes, 1)));
  }
  return Server().Url(path);
}

size_t CountBytes(char*, size_t, size_t size, void* user) {
  *static_cast<size_t*>(user) += size;
  return size;
}

void BM_CurlAlone(benchmark::State& state) {
  const std::string url = ServeObject(state.range(0));
  curl_global_init(CURL_GLOBAL_DEFAULT);
  for (auto _ : state) {
    size_t received = 0;
    CURL* easy = curl_easy_init();
    curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, CountBytes);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, &received);
    const CURLcode code = curl_easy_perform(easy);
    curl_easy_cleanup(easy);
    if (code != CURLE_OK || received != static_cast<size_t>(state.range(0))) {
      state.SkipWithError("transfer failed");
      break;
    }
  }
  state.SetBytesProcessed(state.iterations() * state.range(0));
}

class BlockReader : public platform::net::TransferClient {
 public:
  size_t received = 0;
  std::optional<platform::net::TransferResult> stop;
  void OnTransferData(platform::net::Transfer& t, uint64_t, bool, bool) override {
    char block[512];
    size_t got = 0;
    while (t.Read(block, sizeof block, &got) == platform::net::ReadResult::kData) {
      received += got;
    }
  }
  void OnTransferStop(platform::net::Transfer&, const platform::net::TransferResult& r) override {
    stop = r;
  }
};

void BM_Transfer(benchmark::State& state) {
  const std::string url = ServeObject(state.range(0));
  for (auto _ : state) {
    auto reader = std::make_shared<BlockReader>();
    auto transfer = platform::net::Transfer::Start(url, reader);
    platform::window::Message m;
    while (transfer && !reader->stop) {
      if (platform::window::PeekMessage(&m, 0, 0, 0, platform::window::kPmRemove)) {
        platform::window::DispatchMessage(m);
      } else {
        platform::base::YieldThread();
      }
    }
    if (!transfer || !reader->stop->ok() ||
        reader->received != static_cast<size_t>(state.range(0))) {
      state.SkipWithError("transfer failed");
      break;
    }
  }
  state.SetBytesProcessed(state.iterations() * state.range(0));
}

BENCHMARK(BM_CurlAlone)->Arg(kMiB)->Arg(16 * kMiB)->Arg(64 * kMiB)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Transfer)->Arg(kMiB)->Arg(16 * kMiB)->Arg(64 * kMiB)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
