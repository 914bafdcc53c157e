// Receiving an object file over loopback http. "CurlAlone" is libcurl's easy interface
// writing into a counter: the floor every download stands on. "Transfer" is the URL transfer
// engine with a client reading 512-byte blocks on each notice from the window queue, as a
// control does. "Control" is a headless control downloading a played object of the size
// (the played scene packed with a bulk object after it by kvxf-pack before timing), loading
// and drawing it: its time is from the first byte served to OnLoadFinished, and the counter
// first_frame_ms from the first byte to the first frame drawn. Files are served from memory
// by the loopback server, built before timing.
#include <curl/curl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "benchmark/benchmark.h"
#include "platform/base/temp_file.h"
#include "platform/base/thread.h"
#include "platform/com/ole.h"
#include "platform/net/testing/loopback_server.h"
#include "platform/net/transfer.h"
#include "platform/window/backend.h"
#include "platform/window/messages.h"
#include "platform/window/virtual_parent.h"
#include "player/host/korvex_control.h"
#include "player/host/recording_proxy.h"

extern char** environ;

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

size_t KeepBytes(char* data, size_t, size_t size, void* user) {
  static_cast<std::string*>(user)->append(data, size);
  return size;
}

// Whether bytes are the served object of that size.
bool Served(const std::string& bytes, int64_t size) {
  return bytes == platform::net::testing::PatternBytes(static_cast<size_t>(size), 1);
}

void BM_CurlAlone(benchmark::State& state) {
  const std::string url = ServeObject(state.range(0));
  curl_global_init(CURL_GLOBAL_DEFAULT);
  {
    // Once outside the timing: the bytes are the object's.
    std::string bytes;
    CURL* easy = curl_easy_init();
    curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, KeepBytes);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, &bytes);
    curl_easy_perform(easy);
    curl_easy_cleanup(easy);
    if (!Served(bytes, state.range(0))) state.SkipWithError("the bytes differ from the object");
  }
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
  std::string* keep = nullptr;  // the bytes read go here when set
  std::optional<platform::net::TransferResult> stop;
  void OnTransferData(platform::net::Transfer& t, uint64_t, bool, bool) override {
    char block[512];
    size_t got = 0;
    while (t.Read(block, sizeof block, &got) == platform::net::ReadResult::kData) {
      received += got;
      if (keep != nullptr) keep->append(block, got);
    }
  }
  void OnTransferStop(platform::net::Transfer&, const platform::net::TransferResult& r) override {
    stop = r;
  }
};

// Runs one transfer of url to its end through the window queue; false when it never started.
bool RunTransfer(const std::string& url, const std::shared_ptr<BlockReader>& reader) {
  auto transfer = platform::net::Transfer::Start(url, reader);
  platform::window::Message m;
  while (transfer && !reader->stop) {
    if (platform::window::PeekMessage(&m, 0, 0, 0, platform::window::kPmRemove)) {
      platform::window::DispatchMessage(m);
    } else {
      platform::base::YieldThread();
    }
  }
  return transfer != nullptr;
}

void BM_Transfer(benchmark::State& state) {
  const std::string url = ServeObject(state.range(0));
  {
    std::string bytes;
    auto reader = std::make_shared<BlockReader>();
    reader->keep = &bytes;
    RunTransfer(url, reader);
    if (!Served(bytes, state.range(0))) state.SkipWithError("the bytes differ from the object");
  }
  for (auto _ : state) {
    auto reader = std::make_shared<BlockReader>();
    const bool transfer = RunTransfer(url, reader);
    if (!transfer || !reader->stop->ok() ||
        reader->received != static_cast<size_t>(state.range(0))) {
      state.SkipWithError("transfer failed");
      break;
    }
  }
  state.SetBytesProcessed(state.iterations() * state.range(0));
}

// The played scene's description with a bulk object of about `bytes` after it, packed by
// kvxf-pack; empty when packing failed.
std::string PackObject(int64_t bytes) {
  std::ifstream source(KVX_SCENE_SOURCE, std::ios::binary);
  std::string text(std::istreambuf_iterator<char>(source), {});
  if (text.empty()) return {};
  text += "\nobject BULK { fill " + std::to_string(bytes) + " 0x55 }\n";
  const std::string description = platform::base::CreateTempFile("bench");
  const std::string packed = platform::base::CreateTempFile("bench");
  std::string object;
  if (!description.empty() && !packed.empty() &&
      static_cast<bool>(std::ofstream(description, std::ios::binary) << text)) {
    const char* argv[] = {KVX_PACK_PROGRAM, description.c_str(), packed.c_str(), nullptr};
    pid_t pid = 0;
    int status = -1;
    if (posix_spawn(&pid, argv[0], nullptr, nullptr, const_cast<char**>(argv), environ) == 0 &&
        waitpid(pid, &status, 0) == pid && status == 0) {
      std::ifstream in(packed, std::ios::binary);
      object.assign(std::istreambuf_iterator<char>(in), {});
    }
  }
  unlink(description.c_str());
  unlink(packed.c_str());
  return object;
}

// The packed object of each size, served once for the whole program.
std::string ServePlayedObject(int64_t bytes, size_t* size) {
  static std::map<int64_t, size_t> sizes;
  const std::string path = "/played" + std::to_string(bytes) + ".kvx";
  if (!sizes.count(bytes)) {
    std::string object = PackObject(bytes);
    sizes[bytes] = object.size();
    Server().Serve(path, LoopbackServer::Body(std::move(object)));
  }
  *size = sizes[bytes];
  return Server().Url(path);
}

// Counts the control's load events.
class LoadSink final : public platform::com::ComObject<LoadSink, platform::com::IDispatch> {
 public:
  int finished = 0;
  int aborted = 0;
  platform::com::HRESULT GetTypeInfoCount(uint32_t*) override { return platform::com::E_NOTIMPL; }
  platform::com::HRESULT GetTypeInfo(uint32_t, platform::com::LCID,
                                     platform::com::ITypeInfo**) override {
    return platform::com::E_NOTIMPL;
  }
  platform::com::HRESULT GetIDsOfNames(platform::com::REFIID, platform::com::OLECHAR**, uint32_t,
                                       platform::com::LCID, platform::com::DISPID*) override {
    return platform::com::E_NOTIMPL;
  }
  platform::com::HRESULT Invoke(platform::com::DISPID id, platform::com::REFIID,
                                platform::com::LCID, platform::com::WORD,
                                platform::com::DISPPARAMS*, platform::com::VARIANT*,
                                platform::com::EXCEPINFO*, uint32_t*) override {
    finished += id == plenar::kEventOnLoadFinished;
    aborted += id == plenar::kEventOnLoadAborted;
    return platform::com::S_OK;
  }
};

void BM_Control(benchmark::State& state) {
  namespace com = platform::com;
  using Clock = std::chrono::steady_clock;
  size_t size = 0;
  const std::string url = ServePlayedObject(state.range(0), &size);
  if (size == 0) {
    state.SkipWithError("kvxf-pack failed");
    return;
  }
  const std::string path = url.substr(url.rfind('/'));
  plenar::ScopedMemorySettings settings;
  const KvxVirtualParent* table =
      platform::window::GetVirtualParentTable(KVX_VIRTUAL_PARENT_VERSION);
  double first_frame_s = 0;
  for (auto _ : state) {
    auto control = com::MakeComObject<plenar::CKorvexP>();
    auto sink = com::MakeComObject<LoadSink>();
    com::ComPtr<com::IConnectionPoint> point;
    com::DWORD cookie = 0;
    const uint64_t parent = table->create(320, 240);
    const com::RECT position{0, 0, 320, 240};
    control->DoVerb(com::OLEIVERB_INPLACEACTIVATE, nullptr, nullptr, 0, parent, &position);
    control->FindConnectionPoint(plenar::kIidKorvexPEvents, point.Put());
    point->Advise(sink.Get(), &cookie);
    const com::Bstr src(com::Utf8ToUtf16(url).c_str());
    control->put_SRC(src.Get());
    const size_t requests = Server().Requests(path);
    control->OpenObject(nullptr);
    // The server counts the request as it starts to answer: the first byte's time.
    std::optional<Clock::time_point> first_byte, first_frame, finished;
    const auto give_up = Clock::now() + std::chrono::seconds(120);
    platform::window::Message m;
    while (!finished && !sink->aborted && Clock::now() < give_up) {
      if (platform::window::PeekMessage(&m, 0, 0, 0, platform::window::kPmRemove)) {
        platform::window::DispatchMessage(m);
      } else {
        platform::base::YieldThread();
      }
      const auto now = Clock::now();
      if (!first_byte && Server().Requests(path) > requests) first_byte = now;
      int32_t frame = 0;
      if (first_byte && !first_frame && control->get_Frame(&frame) == com::S_OK && frame > 0)
        first_frame = now;
      if (first_byte && !finished && sink->finished) finished = now;
    }
    point->Unadvise(cookie);
    control->InPlaceDeactivate();
    table->destroy(parent);
    if (!finished || !first_frame) {
      state.SkipWithError("the control did not load and draw the object");
      break;
    }
    state.SetIterationTime(std::chrono::duration<double>(*finished - *first_byte).count());
    first_frame_s += std::chrono::duration<double>(*first_frame - *first_byte).count();
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(size));
  state.counters["size_bytes"] = static_cast<double>(size);
  state.counters["first_frame_ms"] =
      state.iterations() ? first_frame_s * 1000 / static_cast<double>(state.iterations()) : 0;
}

BENCHMARK(BM_CurlAlone)->Arg(kMiB)->Arg(16 * kMiB)->Arg(64 * kMiB)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Transfer)->Arg(kMiB)->Arg(16 * kMiB)->Arg(64 * kMiB)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Control)
    ->Arg(kMiB)
    ->Arg(16 * kMiB)
    ->Arg(64 * kMiB)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
