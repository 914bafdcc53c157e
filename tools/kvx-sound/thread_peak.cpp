// Loaded into a program ahead of the C library (LD_PRELOAD), counts the threads it runs at
// once: every thread started through pthread_create counts from its start to its exit, the
// program's first thread included. At exit the most at once is written to the file named by
// KVX_THREAD_PEAK_FILE. For tests of what a program costs; nothing else loads it.
#include <dlfcn.h>
#include <pthread.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>

namespace {

std::atomic<int> g_live{1};
std::atomic<int> g_peak{1};

struct Start {
  void* (*routine)(void*);
  void* argument;
};

// Counts the thread down when it ends, however it ends.
struct Alive {
  Alive() {
    const int live = g_live.fetch_add(1) + 1;
    int peak = g_peak.load();
    while (live > peak && !g_peak.compare_exchange_weak(peak, live)) {
    }
  }
  ~Alive() { g_live.fetch_sub(1); }
};

void* Run(void* start_record) {
  const Start start = *static_cast<Start*>(start_record);
  std::free(start_record);
  thread_local Alive alive;
  return start.routine(start.argument);
}

__attribute__((destructor)) void WritePeak() {
  const char* path = std::getenv("KVX_THREAD_PEAK_FILE");
  if (path == nullptr) return;
  if (std::FILE* out = std::fopen(path, "w")) {
    std::fprintf(out, "%d\n", g_peak.load());
    std::fclose(out);
  }
}

}  // namespace

extern "C" int pthread_create(pthread_t* thread, const pthread_attr_t* attributes,
                              void* (*routine)(void*), void* argument) {
  using Create = int (*)(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*);
  static const auto real = reinterpret_cast<Create>(dlsym(RTLD_NEXT, "pthread_create"));
  auto* start = static_cast<Start*>(std::malloc(sizeof(Start)));
  if (start == nullptr) return real(thread, attributes, routine, argument);
  *start = {routine, argument};
  const int result = real(thread, attributes, &Run, start);
  if (result != 0) std::free(start);
  return result;
}
