// The cost of one answered request to the engine server: GetFrameCount through the proxy
// and a real kvxe, beside the floor of any such design, a 4-byte ping-pong between two
// processes over a Unix socket pair. Each reports the mean (the iteration time) and the
// 99th percentile as the counter p99_us. Beside them, the frames per second of the played
// scene at 640 x 480 without frame skipping, drawn in process and by the server into the
// lent window (counter fps). Then the time for 6 and 64 servers to close together. Last,
// the time from opening the applet sample through a server to the first message its Java
// posts (skipped where no JDK is found).
#include <benchmark/benchmark.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/java/java_vm.h"
#include "platform/window/messages.h"
#include "platform/window/window_system.h"
#include "player/host/browser_proxy_in_proc.h"
#include "player/host/browser_proxy_out_of_proc.h"
#include "player/host/engine_wire.h"
#include "player/host/process_rendering.h"
#include "player/host/window_viewer.h"
#include "player/render/render_system_win.h"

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
    const uint32_t sent = ++v;
    if (send(pair[0], &v, 4, MSG_NOSIGNAL) != 4 || read(pair[0], &v, 4) != 4 || v != sent)
      state.SkipWithError("echo failed");
  });
  close(pair[0]);
  waitpid(child, nullptr, 0);
}
BENCHMARK(BM_SocketPairPingPong)->Unit(benchmark::kMicrosecond);

namespace pw = platform::window;

void Pump(Clock::duration for_how_long) {
  const auto end = Clock::now() + for_how_long;
  while (Clock::now() < end) {
    pw::Message m;
    bool any = false;
    while (pw::PeekWindowMessage(&m, pw::kPmRemove)) {
      pw::DispatchMessage(m);
      any = true;
    }
    if (!any) std::this_thread::yield();
  }
}

// Plays the scene into a 640 x 480 window on this thread and counts its frames.
void PlayScene(benchmark::State& state, plenar::CP3DBrowserProxy& player) {
  std::ifstream file(KVX_BENCH_SCENE, std::ios::binary);
  const std::string scene(std::istreambuf_iterator<char>(file), {});
  const pw::WindowId window = pw::CreateWindow(0, 0, 640, 480);
  pw::ShowWindow(window, true);
  player.AttachWindow(window, true, false);
  player.SetTimeEnabled(true);
  player.StartEngine();
  if (scene.empty() || !player.CreateLoader(false) ||
      !player.AppendObjectData(scene.data(), static_cast<int32_t>(scene.size()))) {
    state.SkipWithError("the scene did not load");
    pw::DestroyWindow(window);
    return;
  }
  player.EndObjectData();
  // The first frames (loading, first upload) are not counted.
  for (int k = 0; k < 1000 && player.GetFrameCount() < 2; ++k) Pump(std::chrono::milliseconds(10));
  double frames = 0, seconds = 0;
  for (auto _ : state) {
    const int32_t before = player.GetFrameCount();
    const auto start = Clock::now();
    Pump(std::chrono::milliseconds(500));
    frames += player.GetFrameCount() - before;
    seconds += std::chrono::duration<double>(Clock::now() - start).count();
  }
  if (seconds > 0) state.counters["fps"] = frames / seconds;
  // Frames were counted and they reached the window: not all of it is one colour.
  const std::vector<uint32_t> picture = pw::GetPicture(window);
  const bool drawn = std::any_of(picture.begin(), picture.end(),
                                 [&](uint32_t p) { return ((p ^ picture[0]) & 0x00FFFFFFu) != 0; });
  if (frames == 0 || !drawn) state.SkipWithError("no frame reached the window");
  player.ReleasePlayer();
  pw::DestroyWindow(window);
}

void BM_SceneFramesInProcess(benchmark::State& state) {
  // The render system the control sets up for its first player (kvxe sets up its own).
  plenar::CRenderSystemWin& render_system = plenar::SetUpProcessRendering();
  {
    plenar::CP3DBrowserProxyWinIEInProc player{plenar::CSnapshotRequestFactory{}};
    PlayScene(state, player);
  }
  render_system.Shutdown();
}
BENCHMARK(BM_SceneFramesInProcess)->Unit(benchmark::kMillisecond)->Iterations(6);

void BM_SceneFramesThroughServer(benchmark::State& state) {
  plenar::CP3DBrowserProxyWinIEOutOfProc proxy(KVX_BENCH_ENGINE_SERVER, false);
  if (!proxy.IsStarted()) {
    state.SkipWithError("kvxe did not start");
    return;
  }
  PlayScene(state, proxy);
  if (proxy.IsDead()) state.SkipWithError("kvxe failed");
}
BENCHMARK(BM_SceneFramesThroughServer)->Unit(benchmark::kMillisecond)->Iterations(6);

// Controls whose servers close together, as at a page's end: each is asked to end, then all
// are waited for once. Polite servers end when asked; hostile ones are stopped (as page code
// that never returns would hold them), so only the one bound ends them. The time runs from
// the first request to the last reap, the servers' starts left out.
void CloseTogether(benchmark::State& state, bool hostile) {
  const auto count = static_cast<size_t>(state.range(0));
  for (auto _ : state) {
    state.PauseTiming();
    std::vector<std::unique_ptr<plenar::CP3DBrowserProxyWinIEOutOfProc>> proxies;
    std::vector<plenar::CP3DBrowserProxyWinIEOutOfProc*> closing;
    for (size_t k = 0; k < count; ++k) {
      proxies.push_back(
          std::make_unique<plenar::CP3DBrowserProxyWinIEOutOfProc>(KVX_BENCH_ENGINE_SERVER, false));
      if (!proxies.back()->IsStarted()) {
        state.SkipWithError("kvxe did not start");
        return;
      }
      if (hostile) kill(proxies.back()->ServerPid(), SIGSTOP);
      closing.push_back(proxies.back().get());
    }
    state.ResumeTiming();
    for (plenar::CP3DBrowserProxyWinIEOutOfProc* proxy : closing) proxy->AskToEnd();
    plenar::CP3DBrowserProxyWinIEOutOfProc::AwaitEnds(closing);
    state.PauseTiming();
    for (plenar::CP3DBrowserProxyWinIEOutOfProc* proxy : closing)
      if (proxy->ServerPid() > 0 && kill(proxy->ServerPid(), 0) == 0)
        state.SkipWithError("a server outlived the close");
    proxies.clear();
    state.ResumeTiming();
  }
}
void BM_CloseTogetherPolite(benchmark::State& state) { CloseTogether(state, false); }
void BM_CloseTogetherHostile(benchmark::State& state) { CloseTogether(state, true); }
BENCHMARK(BM_CloseTogetherPolite)->Arg(6)->Arg(64)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_CloseTogetherHostile)->Arg(6)->Arg(64)->Unit(benchmark::kMillisecond)->Iterations(1);

#ifdef KVX_BENCH_APPLET
// The JDK the server's virtual machine is loaded from: PLENAR_JVM, else the one the player
// would find; empty when there is none.
std::string FindJvm() {
  const char* forced = std::getenv("PLENAR_JVM");
  const std::string library = forced ? forced : platform::java::LocateJvmLibrary();
  std::error_code error;
  return std::filesystem::is_regular_file(library, error) ? library : std::string();
}

// One open of the applet sample as the control makes it with a server: the server starts,
// gets the lent window and the object's bytes, and the applet's start posts "started". The
// time runs from the server's start to that message reaching the window; the close is left
// out. The text is checked after the loop.
void BM_FirstJavaMessageThroughServer(benchmark::State& state) {
  const std::string jvm = FindJvm();
  if (jvm.empty()) {
    state.SkipWithError("no Java virtual machine found (set PLENAR_JVM or JAVA_HOME)");
    return;
  }
  setenv("PLENAR_JVM", jvm.c_str(), 1);
  std::ifstream file(KVX_BENCH_APPLET, std::ios::binary);
  const std::string object(std::istreambuf_iterator<char>(file), {});
  if (object.empty()) {
    state.SkipWithError("the applet sample is missing");
    return;
  }
  std::vector<std::string> first_texts;
  std::vector<double> samples;
  for (auto _ : state) {
    // The control's window exists before its object opens.
    state.PauseTiming();
    const pw::WindowId window = pw::CreateWindow(0, 0, 320, 240);
    std::optional<std::string> text;
    // The server's notifications come as forwarded records; the first page message is kept.
    auto keep_first = [&](pw::WindowId w, uint32_t message, uint64_t wparam,
                          int64_t lparam) -> int64_t {
      const pw::Payload* payload = pw::CurrentPayload();
      if (message != pw::kWmCopyData || !payload)
        return pw::DefWindowProc(w, message, wparam, lparam);
      auto forwarded =
          plenar::CForwardedMessage::Decode(payload->bytes.data(), payload->bytes.size());
      if (forwarded && forwarded->message == plenar::kMsgSendMessage && !text)
        text = forwarded->second.value_or(forwarded->first.value_or(""));
      return 1;
    };
    pw::SetWindowProc(window, pw::MakeWndProc(keep_first));
    state.ResumeTiming();
    const auto start = Clock::now();
    plenar::CP3DBrowserProxyWinIEOutOfProc proxy(KVX_BENCH_ENGINE_SERVER, false);
    proxy.AttachWindow(window, false, false);
    proxy.SetTimeEnabled(true);
    proxy.StartEngine();
    if (proxy.CreateLoader(false) &&
        proxy.AppendObjectData(object.data(), static_cast<int32_t>(object.size())))
      proxy.EndObjectData();
    const auto give_up = Clock::now() + std::chrono::seconds(60);
    while (!text && !proxy.IsDead() && Clock::now() < give_up) Pump(std::chrono::milliseconds(1));
    state.PauseTiming();
    samples.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    first_texts.push_back(text.value_or("(none)"));
    proxy.ReleasePlayer();
    pw::DestroyWindow(window);
    state.ResumeTiming();
  }
  if (!samples.empty()) {
    std::nth_element(samples.begin(), samples.begin() + samples.size() / 2, samples.end());
    state.counters["median_ms"] = samples[samples.size() / 2];
  }
  for (const std::string& text : first_texts)
    if (text != "started") {
      state.SkipWithError(("the first message was " + text + ", not started").c_str());
      break;
    }
}
BENCHMARK(BM_FirstJavaMessageThroughServer)->Unit(benchmark::kMillisecond)->Iterations(7);
#endif

}  // namespace

BENCHMARK_MAIN();
