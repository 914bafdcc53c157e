// The cost of one answered request to the engine server: GetFrameCount through the proxy
// and a real kvxe, beside the floor of any such design, a 4-byte ping-pong between two
// processes over a Unix socket pair. Each reports the mean (the iteration time) and the
// 99th percentile as the counter p99_us.
#include <benchmark/benchmark.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <vector>

#include "player/host/browser_proxy_out_of_proc.h"

namespace {

using Clock = std::chrono::steady_clock;

template <typename RoundTrip>
void Measure(benchmark::State& state, RoundTrip round_trip) {
  std::vector<double> samples;
  samples.reserve(1 << 16);
  for (auto _ : state) {
    const auto start = Clock::now();
    round_trip();
    samples.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
  }
  if (samples.empty()) return;
  const size_t k = std::min(samples.size() - 1, samples.size() * 99 / 100);
  std::nth_element(samples.begin(), samples.begin() + static_cast<ptrdiff_t>(k), samples.end());
  state.counters["p99_us"] = samples[k];
}

void BM_GetFrameCountThroughServer(benchmark::State& state) {
  plenar::CP3DBrowserProxyWinIEOutOfProc proxy(KVX_BENCH_ENGINE_SERVER, false);
  if (!proxy.IsStarted()) {
    state.SkipWithError("kvxe did not start");
    return;
  }
  Measure(state, [&] { benchmark::DoNotOptimize(proxy.GetFrameCount()); });
  if (proxy.IsDead()) state.SkipWithError("kvxe failed");
}
BENCHMARK(BM_GetFrameCountThroughServer)->Unit(benchmark::kMicrosecond);

void BM_SocketPairPingPong(benchmark::State& state) {
  int pair[2];
  if (socketpair(AF_UNIX, SOCK_STREAM, 0, pair) != 0) {
    state.SkipWithError("no socket pair");
    return;
  }
  const pid_t child = fork();
  if (child == 0) {
    close(pair[0]);
    uint32_t v;
    while (read(pair[1], &v, 4) == 4 && write(pair[1], &v, 4) == 4) {
    }
    _exit(0);
  }
  close(pair[1]);
  uint32_t v = 0;
  Measure(state, [&] {
    if (send(pair[0], &v, 4, MSG_NOSIGNAL) != 4 || read(pair[0], &v, 4) != 4)
      state.SkipWithError("echo failed");
  });
  close(pair[0]);
  waitpid(child, nullptr, 0);
}
BENCHMARK(BM_SocketPairPingPong)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
