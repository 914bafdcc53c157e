// What a flood of presents costs the lending side: a borrower (this program, on the other
// end of a socket pair) sends N presents of the whole of a 1280 x 1024 lent window before
// the window's loop turns, then one forwarded record; the time is the UI loop's, from its
// first turn until the record has been handed to the window. Counter: presents (N).
#include <benchmark/benchmark.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <thread>
#include <vector>

#include "platform/window/lend_protocol.h"
#include "platform/window/lender.h"
#include "platform/window/messages.h"

namespace {

namespace pw = platform::window;
namespace lend = platform::window::lend;

void BM_LenderPresentFlood(benchmark::State& state) {
  constexpr int32_t kWidth = 1280, kHeight = 1024;
  const int presents = static_cast<int>(state.range(0));
  for (auto _ : state) {
    state.PauseTiming();
    int pair[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) {
      state.SkipWithError("no socket pair");
      return;
    }
    const pw::WindowId window = pw::CreateWindow(0, 0, kWidth, kHeight);
    bool delivered = false;
    pw::SetWindowProc(window,
                      pw::MakeWndProc([&](pw::WindowId w, uint32_t m, uint64_t wp, int64_t lp) {
                        if (m == pw::kWmCopyData) delivered = true;
                        return pw::DefWindowProc(w, m, wp, lp);
                      }));
    pw::LendWindow(window, pair[0]);
    // What the lender says first, the framebuffer among it, is read and let go.
    std::thread drain([fd = pair[1]] {
      lend::Message m;
      while (lend::ReadMessage(fd, &m) == lend::ReadResult::kMessage) {
        if (m.fd >= 0) close(m.fd);
      }
    });
    for (int k = 0; k < presents; ++k) {
      lend::WriteMessage(pair[1], lend::Encode(lend::Present{window, 1, {0, 0, kWidth, kHeight}}));
    }
    std::vector<uint8_t> record(16, 0);
    record[1] = 0x04;  // WM_USER
    lend::WriteMessage(pair[1], lend::EncodeForward(window, record));
    // Wait until the record is queued: every present has been read by then.
    pw::Message m;
    while (!pw::PeekMessage(&m, 0, pw::kWmUser + 3, pw::kWmUser + 3, pw::kPmNoRemove))
      std::this_thread::yield();
    state.ResumeTiming();
    while (!delivered) {
      while (pw::PeekWindowMessage(&m, pw::kPmRemove)) pw::DispatchMessage(m);
    }
    state.PauseTiming();
    pw::EndLending(window);
    shutdown(pair[1], SHUT_RDWR);
    drain.join();
    close(pair[1]);
    pw::DestroyWindow(window);
    state.ResumeTiming();
  }
  state.counters["presents"] = presents;
}
BENCHMARK(BM_LenderPresentFlood)->Arg(1)->Arg(100)->Arg(2000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
