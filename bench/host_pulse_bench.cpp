// Frame pulse lateness: a waiter on the process's frame timer notes when each pulse wakes
// it, while four threads spin; lateness is the distance past the 17 ms grid through the
// earliest wake (mean, 99th percentile and maximum in microseconds). Beside it, a loop of
// sleep_for(17 ms) under the same load, measured against its requested length.
//
// Post latency: a thread posts a stamped message; the UI thread, polling its queue, notes
// how long the message took to arrive. Beside it, g_main_context_invoke into a thread that
// iterates its GLib context.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <numeric>
#include <thread>
#include <vector>

#include "platform/window/messages.h"
#include "player/host/frame_timer.h"

#ifdef KVX_BENCH_GLIB
#include <glib.h>
#endif

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kPulses = 120;

// Spinning threads that hold every core they can get while alive.
class BusyThreads {
 public:
  explicit BusyThreads(int count) {
    for (int i = 0; i < count; ++i) {
      threads_.emplace_back([this] {
        volatile uint64_t sink = 0;
        while (!stop_.load(std::memory_order_relaxed)) sink = sink + 1;
      });
    }
  }
  ~BusyThreads() {
    stop_ = true;
    for (auto& thread : threads_) thread.join();
  }

 private:
  std::atomic<bool> stop_{false};
  std::vector<std::thread> threads_;
};

// Reports the samples; a row with another number of them than its loops took fails.
void Report(benchmark::State& state, std::vector<double> late_us, size_t expected) {
  if (late_us.size() != expected) state.SkipWithError("samples were lost");
  if (late_us.empty()) return;
  std::sort(late_us.begin(), late_us.end());
  state.counters["mean_us"] =
      std::accumulate(late_us.begin(), late_us.end(), 0.0) / static_cast<double>(late_us.size());
  state.counters["p99_us"] = late_us[std::min(late_us.size() - 1, late_us.size() * 99 / 100)];
  state.counters["max_us"] = late_us.back();
}

void BM_FramePulse_Lateness(benchmark::State& state) {
  BusyThreads busy(static_cast<int>(state.range(0)));
  std::vector<double> late_us;
  for (auto _ : state) {
    plenar::CFrameTimer timer;
    auto event = timer.AcquireFrameTimer();
    event->Wait();
    const auto first = Clock::now();
    for (int i = 0; i < kPulses; ++i) {
      event->Wait();
      const double since_us =
          std::chrono::duration<double, std::micro>(Clock::now() - first).count();
      const double period_us = plenar::kFramePeriodMs * 1000.0;
      // A skipped pulse moves the wake to a later point of the grid.
      const double slot = std::max(1.0, std::floor(since_us / period_us + 0.5));
      late_us.push_back(since_us - slot * period_us);
    }
    timer.ReleaseFrameTimer(event);
  }
  // The timer's own deadlines are not visible here: the earliest wake marks the grid.
  const double base = late_us.empty() ? 0.0 : *std::min_element(late_us.begin(), late_us.end());
  for (double& late : late_us) late -= base;
  Report(state, std::move(late_us), static_cast<size_t>(kPulses * state.iterations()));
}
BENCHMARK(BM_FramePulse_Lateness)->Arg(0)->Arg(4)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_SleepFor_Lateness(benchmark::State& state) {
  BusyThreads busy(static_cast<int>(state.range(0)));
  std::vector<double> late_us;
  for (auto _ : state) {
    for (int i = 0; i < kPulses; ++i) {
      const auto start = Clock::now();
      std::this_thread::sleep_for(std::chrono::milliseconds(plenar::kFramePeriodMs));
      late_us.push_back(
          std::chrono::duration<double, std::micro>(Clock::now() - start).count() -
          plenar::kFramePeriodMs * 1000.0);
    }
  }
  Report(state, std::move(late_us), static_cast<size_t>(kPulses * state.iterations()));
}
BENCHMARK(BM_SleepFor_Lateness)->Arg(0)->Arg(4)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

constexpr int kPosts = 2000;

void BM_PostMessage_Latency(benchmark::State& state) {
  namespace pw = platform::window;
  const pw::WindowId window = pw::CreateWindow(0, 0, 1, 1);
  std::vector<double> latency_us;
  for (auto _ : state) {
    std::atomic<int> received{0};
    std::thread poster([&] {
      for (int i = 0; i < kPosts; ++i) {
        const auto stamp = Clock::now().time_since_epoch().count();
        pw::PostMessage(window, pw::kWmUser, 0, static_cast<int64_t>(stamp));
        while (received.load(std::memory_order_acquire) <= i) std::this_thread::yield();
      }
    });
    pw::Message m;
    while (received.load() < kPosts) {
      if (!pw::PeekMessage(&m, window, 0, 0, pw::kPmRemove)) continue;
      if (m.message != pw::kWmUser) continue;
      const auto now = Clock::now().time_since_epoch().count();
      latency_us.push_back(std::chrono::duration<double, std::micro>(
                               Clock::duration(now - m.lparam))
                               .count());
      received.fetch_add(1, std::memory_order_release);
    }
    poster.join();
  }
  pw::DestroyWindow(window);
  Report(state, std::move(latency_us), static_cast<size_t>(kPosts * state.iterations()));
}
BENCHMARK(BM_PostMessage_Latency)->Iterations(1)->UseRealTime();

#ifdef KVX_BENCH_GLIB
struct InvokeRecord {
  Clock::rep stamp;
  std::vector<double>* latency_us;
  std::atomic<int>* received;
};

gboolean OnInvoke(gpointer data) {
  auto* record = static_cast<InvokeRecord*>(data);
  const auto now = Clock::now().time_since_epoch().count();
  record->latency_us->push_back(
      std::chrono::duration<double, std::micro>(Clock::duration(now - record->stamp)).count());
  record->received->fetch_add(1, std::memory_order_release);
  return G_SOURCE_REMOVE;
}

void BM_GMainContextInvoke_Latency(benchmark::State& state) {
  std::vector<double> latency_us;
  for (auto _ : state) {
    GMainContext* context = g_main_context_new();
    std::atomic<int> received{0};
    std::vector<InvokeRecord> records(kPosts);
    std::thread poster([&] {
      for (int i = 0; i < kPosts; ++i) {
        records[i] = {Clock::now().time_since_epoch().count(), &latency_us, &received};
        g_main_context_invoke(context, OnInvoke, &records[i]);
        while (received.load(std::memory_order_acquire) <= i) std::this_thread::yield();
      }
    });
    g_main_context_push_thread_default(context);
    while (received.load() < kPosts) g_main_context_iteration(context, FALSE);
    g_main_context_pop_thread_default(context);
    poster.join();
    g_main_context_unref(context);
  }
  Report(state, std::move(latency_us), static_cast<size_t>(kPosts * state.iterations()));
}
BENCHMARK(BM_GMainContextInvoke_Latency)->Iterations(1)->UseRealTime();
#endif

}  // namespace

BENCHMARK_MAIN();
