// What a control costs the page it sits in: the frames plenar-host's page draws in 3 s with
// its control OBJECT shown, beside those with it hidden (visibility:hidden: bound, reported,
// but nothing to place), on pages that grow or keep changing: 30 000 elements and a clock
// ticking every 10 ms, a CSS spinner, 25 000 elements and a sliding ticker, 3 000 elements.
// Counters: frames_shown, frames_hidden (each the better of two runs) and their ratio (1:
// the control costs the page nothing). Needs an X display (xvfb-run -a); the control is the played scene, in the real
// control library.
#include <benchmark/benchmark.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

namespace fs = std::filesystem;

// Elements the page makes, and what keeps changing on it.
struct Page {
  int elements;
  const char* changing;  // markup and script
};

constexpr const char* kClock =
    "<div id=clock></div><script>setInterval(() => { clock.textContent = Date.now(); }, 10);"
    "</script>";
constexpr const char* kSpinner =
    "<style>@keyframes spin { to { transform: rotate(360deg) } }</style>"
    "<div style='position:absolute;left:400px;top:20px;width:40px;height:40px;"
    "border-top:4px solid #08f;border-radius:50%;animation:spin 1s linear infinite'></div>";
constexpr const char* kTicker =
    "<style>@keyframes slide { from { transform: translateX(600px) } to { transform: "
    "translateX(-600px) } }</style><div style='overflow:hidden;white-space:nowrap'>"
    "<div style='display:inline-block;animation:slide 6s linear infinite'>news of the day "
    "and more news</div></div>";

const Page kPages[] = {{30000, kClock}, {0, kSpinner}, {25000, kTicker}, {3000, ""}};

std::string PageHtml(const Page& page, bool shown) {
  return std::string("<!DOCTYPE html><html><body style='margin:0'>") + page.changing +
         "<object id=a type=application/x-korvex-object width=320 height=240 style='display:"
         "block" +
         (shown ? "" : ";visibility:hidden") +
         "'><param name=SRC value=scene.kvx></object><div id=filler></div><script>"
         "for (let i = 0; i < " +
         std::to_string(page.elements) +
         "; ++i) { const e = document.createElement('span'); e.textContent = i + ' ';"
         "filler.appendChild(e); }</script></body></html>";
}

// The frames the page drew in 3 s once the control had loaded; -1 when the run failed.
int Frames(const fs::path& dir, const Page& page, bool shown) {
  std::ofstream(dir / "page.html") << PageHtml(page, shown);
  std::ofstream(dir / "script.txt")
      << "wait-loaded 30000\npause 500\njs \"new Promise((done) => { let n = 0; const t0 = "
         "performance.now(); const f = () => { ++n; if (performance.now() - t0 < 3000) "
         "requestAnimationFrame(f); else done(n); }; requestAnimationFrame(f); })\"\nend\n";
  const std::string command = "cd '" + dir.string() + "' && '" + PLENAR_HOST_PROGRAM +
                              "' --library '" + PLENAR_LIBRARY +
                              "' --size 800x600 --timeout 60 --script script.txt page.html 2>&1";
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return -1;
  int frames = -1;
  char line[4096];
  while (std::fgets(line, sizeof line, pipe)) std::sscanf(line, "js = %d", &frames);
  return WEXITSTATUS(pclose(pipe)) == 0 ? frames : -1;
}

void BM_PageFramesWithControl(benchmark::State& state) {
  const char* display = std::getenv("DISPLAY");
  if (!display || !*display) {
    state.SkipWithError("no display (run under xvfb-run -a)");
    return;
  }
  const Page& page = kPages[state.range(0)];
  const fs::path dir = fs::temp_directory_path() / ("kvx_page_frames_" + std::to_string(getpid()));
  fs::create_directories(dir);
  fs::copy_file(KVX_BENCH_SCENE, dir / "scene.kvx", fs::copy_options::overwrite_existing);
  int shown = -1, hidden = -1;
  // Each way twice, alternating, the better run of each kept: the first run of a page warms
  // the engine's caches, and the machine's other load comes and goes.
  for (auto _ : state) {
    for (int round = 0; round < 2; ++round) {
      hidden = std::max(hidden, Frames(dir, page, false));
      shown = std::max(shown, Frames(dir, page, true));
    }
  }
  fs::remove_all(dir);
  if (shown <= 0 || hidden <= 0) {
    state.SkipWithError("plenar-host did not count the page's frames");
    return;
  }
  state.counters["frames_shown"] = shown;
  state.counters["frames_hidden"] = hidden;
  state.counters["ratio"] = static_cast<double>(shown) / hidden;
  state.SetLabel(page.elements ? std::to_string(page.elements) + " elements" : "spinner");
}
// 0: 30 000 elements and a clock; 1: a spinner; 2: 25 000 elements and a ticker; 3: 3 000
// elements.
BENCHMARK(BM_PageFramesWithControl)
    ->DenseRange(0, 3)
    ->Iterations(1)
    ->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();
