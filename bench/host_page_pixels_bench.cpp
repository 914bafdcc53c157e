// What the OBJECTs of a page cost plenar-host (headless, the real control library, the
// played scene in each): its peak resident memory once every control has loaded, on a page
// of one ordinary box (640 x 480), of one, two and six boxes of 8000 x 8000, and of 24
// boxes of 1024 x 768. Counters: peak_mb (of the host's process), per_object_mb (above the
// ordinary page, per OBJECT), seconds (to the last load).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

namespace fs = std::filesystem;

struct Page {
  int count;
  int width;
  int height;
};

const Page kPages[] = {
    {1, 640, 480}, {1, 8000, 8000}, {2, 8000, 8000}, {6, 8000, 8000}, {24, 1024, 768}};

// The peak resident memory of a run on the page, in KiB; -1 when the run failed.
long PeakKb(const fs::path& dir, const Page& page) {
  std::ofstream html(dir / "page.html");
  std::ofstream script(dir / "script.txt");
  for (int i = 0; i < page.count; ++i) {
    html << "<object id=p" << i << " type=application/x-korvex-object width=" << page.width
         << " height=" << page.height << "><param name=SRC value=scene.kvx></object>";
    script << "select p" << i << "\nwait-loaded 120000\n";
  }
  script << "pause 300\n";
  html.close();
  script.close();
  const pid_t child = fork();
  if (child == 0) {
    if (chdir(dir.c_str()) != 0) _exit(127);
    const int null_fd = ::open("/dev/null", O_WRONLY);
    if (null_fd >= 0) {
      dup2(null_fd, 1);
      dup2(null_fd, 2);
    }
    execl(PLENAR_HOST_PROGRAM, PLENAR_HOST_PROGRAM, "--headless", "--library", PLENAR_LIBRARY,
          "--timeout", "300", "--script", "script.txt", "page.html", static_cast<char*>(nullptr));
    _exit(127);
  }
  int status = 0;
  rusage usage{};
  if (child < 0 || wait4(child, &status, 0, &usage) != child || !WIFEXITED(status) ||
      WEXITSTATUS(status) != 0)
    return -1;
  return usage.ru_maxrss;
}

void BM_PagePeakMemory(benchmark::State& state) {
  const Page& page = kPages[state.range(0)];
  const fs::path dir = fs::temp_directory_path() / ("kvx_page_pixels_" + std::to_string(getpid()));
  fs::create_directories(dir);
  fs::copy_file(KVX_BENCH_SCENE, dir / "scene.kvx", fs::copy_options::overwrite_existing);
  long base = -1, peak = -1;
  double seconds = 0;
  for (auto _ : state) {
    base = PeakKb(dir, kPages[0]);
    const auto start = std::chrono::steady_clock::now();
    peak = PeakKb(dir, page);
    seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  }
  fs::remove_all(dir);
  if (base < 0 || peak < 0) {
    state.SkipWithError("plenar-host did not load the page");
    return;
  }
  state.counters["peak_mb"] = peak / 1024.0;
  state.counters["per_object_mb"] = (peak - base) / 1024.0 / page.count;
  state.counters["seconds"] = seconds;
  state.SetLabel(std::to_string(page.count) + " x " + std::to_string(page.width) + "x" +
                 std::to_string(page.height));
}
BENCHMARK(BM_PagePeakMemory)->DenseRange(0, 4)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();
