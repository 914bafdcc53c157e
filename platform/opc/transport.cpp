#include "platform/opc/transport.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <tuple>
#include <utility>

#include "platform/base/pipe_io.h"
#include "platform/base/thread.h"
#include "platform/com/bstr.h"
#include "platform/opc/da10_stream.h"
#include "platform/opc/opc_bases.h"
#include "platform/opc/wire.h"
#include "platform/window/messages.h"
#include "platform/window/window_system.h"

namespace platform::opc {
namespace {

using com::ComPtr;
using wire::Reader;
using wire::Writer;

std::atomic<uint32_t> g_call_timeout_ms{10000};
std::atomic<uint64_t> g_calls_timed_out{0};

// ---- Posting sink calls to the GUI thread ----

struct GuiQueue {
  std::mutex mutex;
  std::condition_variable posted;
  std::deque<std::function<void()>> calls;
  uint64_t post_count = 0;
  window::WindowId window = 0;
};
// Reached from socket threads until the process ends: never destroyed.
GuiQueue& Gui() {
  static GuiQueue& queue = *new GuiQueue;
  return queue;
}

// Makes the hidden window on the calling thread the first time.
void EnsureGuiWindow() {
  GuiQueue& q = Gui();
  std::lock_guard lock(q.mutex);
  if (q.window && window::IsWindow(q.window)) return;
  q.window = window::CreateWindow(0, 0, 0, 0);
  window::ShowWindow(q.window, false);
  window::SetWindowProc(q.window, window::MakeWndProc([](window::WindowId w, uint32_t message,
                                                         uint64_t wparam, int64_t lparam) {
    if (message != kWmOpcCallback) return window::DefWindowProc(w, message, wparam, lparam);
    std::function<void()> call;
    {
      GuiQueue& g = Gui();
      std::lock_guard l(g.mutex);
      if (g.calls.empty()) return int64_t{0};
      call = std::move(g.calls.front());
      g.calls.pop_front();
    }
    call();
    return int64_t{0};
  }));
}

void PostToGui(std::function<void()> call) {
  GuiQueue& q = Gui();
  window::WindowId w;
  {
    std::lock_guard lock(q.mutex);
    q.calls.push_back(std::move(call));
    ++q.post_count;
    w = q.window;
  }
  window::PostMessage(w, kWmOpcCallback, 0, 0);
  q.posted.notify_all();
}

// What a channel has posted to the GUI thread and it has not run yet. The reader stops
// reading past the bound, so a server that floods a busy GUI thread waits in its own
// send instead of growing the client without end. While a call waits the reader reads on
// to find the answer, holding callbacks back up to the bound once more; a server that
// sends more before answering is cut.
struct HeldCall {
  ComPtr<IUnknown> sink;
  std::function<void(IUnknown*)> run;
  size_t bytes = 0;  // what the decoded call keeps, not its size on the wire
};
struct PostBudget {
  static constexpr size_t kMaxCalls = 4096;
  static constexpr size_t kMaxBytes = 4u << 20;
  std::mutex mutex;
  std::condition_variable drained;
  size_t calls = 0;
  size_t bytes = 0;
  // Read and not posted yet, in order: what one read brings past the bound, and what is
  // read to find an answer. Posted as the GUI thread makes room, by whoever makes it.
  std::deque<HeldCall> held;
  size_t held_bytes = 0;
  bool Full() const { return calls >= kMaxCalls || bytes >= kMaxBytes; }
};

// All channels' posts not yet run, and the callbacks read past the bound not yet posted.
std::atomic<size_t> g_queued_calls{0};
std::atomic<size_t> g_held_calls{0};

// Posts held callbacks while the bound allows. Requires budget->mutex: posting under it
// keeps the order of the channel's callbacks, whichever thread posts.
void PostHeldLocked(const std::shared_ptr<PostBudget>& budget) {
  while (!budget->held.empty() && !budget->Full()) {
    HeldCall call = std::move(budget->held.front());
    budget->held.pop_front();
    budget->held_bytes -= call.bytes;
    --g_held_calls;
    ++budget->calls;
    budget->bytes += call.bytes;
    ++g_queued_calls;
    PostToGui([budget, call = std::move(call)] {
      struct Done {
        const std::shared_ptr<PostBudget>& budget;
        size_t bytes;
        ~Done() {
          {
            std::lock_guard lock(budget->mutex);
            --budget->calls;
            budget->bytes -= bytes;
            --g_queued_calls;
            PostHeldLocked(budget);
          }
          budget->drained.notify_all();
        }
      } done{budget, call.bytes};
      call.run(call.sink.Get());
    });
  }
}

// ---- Callbacks: decoding and running them on a sink ----

// What keeping a heap block of n bytes costs, with the allocator's header and rounding.
constexpr size_t HeapBlock(size_t n) { return std::max<size_t>(32, (n + 8 + 15) / 16 * 16); }
// What a decoded callback keeps besides its fields: its closure and function, its place in
// the held queue and its post to the GUI thread.
constexpr size_t kCallbackCost = 512;

// *kept is what the decoded callback holds until it has run, which is what the client's
// bound counts: an empty text is 6 bytes on the wire and a value and a string kept.
bool DecodeCallback(std::span<const uint8_t> body, uint32_t* sink_id,
                    std::function<void(IUnknown*)>* run, size_t* kept) {
  Reader r(body);
  if (r.U8() != wire::kCallback) return false;
  r.U32();
  *sink_id = r.U32();
  const uint8_t what = r.U8();
  if (!r.ok()) return false;
  *kept = kCallbackCost;
  if (what == wire::kShutdown) {
    std::u16string reason = r.Text();
    if (!r.ok()) return false;
    *kept += HeapBlock((reason.size() + 1) * sizeof(char16_t));
    *run = [reason = std::move(reason)](IUnknown* sink) {
      if (auto s = com::QueryAs<IOPCShutdown>(sink)) s->ShutdownRequest(reason.c_str());
    };
    return true;
  }
  if (what == wire::kData) {
    const OPCHANDLE group = r.U32();
    const HRESULT master = static_cast<HRESULT>(r.U32());
    const uint32_t n = r.Count(4 + wire::kMinValue + 2 + 8);
    std::vector<OPCHANDLE> clients(n);
    std::vector<com::Variant> values(n);
    std::vector<WORD> qualities(n);
    std::vector<FILETIME> times(n);
    *kept += HeapBlock(n * sizeof(OPCHANDLE)) + HeapBlock(n * sizeof(com::Variant)) +
             HeapBlock(n * sizeof(WORD)) + HeapBlock(n * sizeof(FILETIME));
    for (uint32_t i = 0; i < n && r.ok(); ++i) {
      clients[i] = r.U32();
      values[i] = r.Value();
      qualities[i] = r.U16();
      times[i] = U64ToFileTime(r.U64());
      if (values[i].vt == com::VT_BSTR)
        *kept += HeapBlock(sizeof(uint32_t) + com::SysStringByteLen(values[i].bstrVal) + 2);
    }
    if (!r.ok() || r.remaining() != 0) return false;
    *run = [group, master, n, clients = std::move(clients), values = std::move(values),
            qualities = std::move(qualities), times = std::move(times)](IUnknown* sink) mutable {
      auto s = com::QueryAs<IOPCDataCallback>(sink);
      if (!s) return;
      std::vector<HRESULT> errors(n, com::S_OK);
      s->OnDataChange(0, group, master, com::S_OK, n, clients.data(), values.data(),
                      qualities.data(), times.data(), errors.data());
    };
    return true;
  }
  if (what == wire::kStreamTime || what == wire::kStream) {
    std::vector<uint8_t> block = r.Bytes();
    if (!r.ok()) return false;
    *kept += HeapBlock(block.size());
    const bool with_time = what == wire::kStreamTime;
    *run = [block = std::move(block), with_time](IUnknown* sink) {
      if (auto s = com::QueryAs<com::IAdviseSink>(sink)) DeliverDa10Block(s.Get(), with_time, block);
    };
    return true;
  }
  return false;
}

// Writes every byte; a peer that went away fails the write instead of raising SIGPIPE.
bool SendAll(int fd, const std::vector<uint8_t>& frame) {
  size_t done = 0;
  while (done < frame.size()) {
    const ssize_t n = send(fd, frame.data() + done, frame.size() - done, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

// ---- Client side ----

int ConnectUnix(const std::string& path) {
  sockaddr_un address{};
  if (path.size() >= sizeof address.sun_path) return -1;
  address.sun_family = AF_UNIX;
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

// What the client knows of one server at a socket: whether it has been silent since a call
// to it went unanswered. Every channel to the server shares it, so that a stalled server
// costs one time-out in all; any frame from it on any channel clears it, as does a new
// connection that it answers. A server started anew makes a new socket and is known
// afresh.
struct PeerState {
  std::atomic<bool> hung{false};
};

std::shared_ptr<PeerState> PeerAt(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return std::make_shared<PeerState>();
  static std::mutex mutex;
  static std::map<std::tuple<std::string, dev_t, ino_t>, std::shared_ptr<PeerState>> peers;
  std::lock_guard lock(mutex);
  // Only the hung are worth remembering once their channels are gone.
  if (peers.size() > 256) std::erase_if(peers, [](const auto& p) { return !p.second->hung; });
  auto& peer = peers[{path, st.st_dev, st.st_ino}];
  if (!peer) peer = std::make_shared<PeerState>();
  return peer;
}

// How long a reader or writer is waited for once its socket is shut down: it ends at once
// then. One that does not is left running on what it holds.
constexpr uint32_t kJoinTimeoutMs = 5000;

// A client's connection. Its reader holds the channel while it runs, so the socket is
// closed only once both the reader and the last proxy have let go of it.
class Channel {
 public:
  // The channel and the handle its proxies hold: dropping the last handle shuts the
  // connection down and waits for the reader.
  static std::shared_ptr<Channel> Open(int fd, std::shared_ptr<PeerState> peer) {
    auto channel = std::shared_ptr<Channel>(new Channel(fd, std::move(peer)));
    channel->reader_ = base::Thread::Start([channel](std::stop_token) {
      channel->ReadLoop();
      return 0u;
    });
    // No reader, no answers: calls fail at once instead of waiting them out.
    if (!channel->reader_) channel->dead_ = true;
    Channel* raw = channel.get();
    return std::shared_ptr<Channel>(raw, [channel = std::move(channel)](Channel*) mutable {
      channel->Close();
      channel.reset();
    });
  }
  ~Channel() { close(fd_); }

  uint32_t NewCall() { return next_call_++; }

  // Sends the request and waits for its answer (the body after kind and call id). While
  // the server is marked stalled the call fails at once, unless it opens a new connection:
  // that one waits its own time-out.
  HRESULT Call(const Writer& request, uint32_t call, std::vector<uint8_t>* answer,
               bool opening = false) {
    std::unique_lock lock(mutex_);
    if (dead_) return RPC_E_DISCONNECTED;
    if (peer_->hung && !opening) return RPC_E_TIMEOUT;
    pending_[call];
    lock.unlock();
    // A reader held back by the bound reads on to find the answer.
    {
      std::lock_guard budget(budget_->mutex);
      ++waiting_calls_;
    }
    budget_->drained.notify_all();
    struct Waited {
      Channel* channel;
      ~Waited() {
        std::lock_guard budget(channel->budget_->mutex);
        --channel->waiting_calls_;
      }
    } waited{this};
    if (!Send(request)) {
      lock.lock();
      pending_.erase(call);
      return RPC_E_DISCONNECTED;
    }
    lock.lock();
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms_);
    const bool done = answered_.wait_until(
        lock, deadline, [&] { return dead_ || pending_[call].has_value(); });
    std::optional<std::vector<uint8_t>> got = std::move(pending_[call]);
    pending_.erase(call);
    if (got) {
      *answer = std::move(*got);
      return com::S_OK;
    }
    if (done) return RPC_E_DISCONNECTED;
    peer_->hung = true;
    g_calls_timed_out.fetch_add(1);
    return RPC_E_TIMEOUT;
  }

  bool Send(const Writer& message) {
    const std::vector<uint8_t> frame = message.Frame();
    if (frame.empty()) return false;
    std::lock_guard lock(write_mutex_);
    return SendAll(fd_, frame);
  }

  uint32_t AddSink(ComPtr<IUnknown> sink) {
    std::lock_guard lock(mutex_);
    const uint32_t id = next_sink_++;
    sinks_.emplace(id, std::move(sink));
    return id;
  }
  void RemoveSink(uint32_t id) {
    ComPtr<IUnknown> sink;
    std::lock_guard lock(mutex_);
    auto it = sinks_.find(id);
    if (it == sinks_.end()) return;
    sink = std::move(it->second);
    sinks_.erase(it);
  }
  bool dead() {
    std::lock_guard lock(mutex_);
    return dead_;
  }

 private:
  Channel(int fd, std::shared_ptr<PeerState> peer)
      : fd_(fd), timeout_ms_(g_call_timeout_ms.load()), peer_(std::move(peer)) {}

  void Close() {
    {
      std::lock_guard lock(budget_->mutex);
      closing_ = true;
    }
    budget_->drained.notify_all();
    shutdown(fd_, SHUT_RDWR);
    // A reader that outlives its wait keeps the channel, and so its descriptor, until it
    // ends: the number is never reused under it.
    if (reader_) reader_->Join(kJoinTimeoutMs);
  }

  void ReadLoop() {
    wire::FrameSplitter splitter;
    uint8_t buffer[65536];
    bool broken = false;
    while (!broken) {
      {
        std::unique_lock lock(budget_->mutex);
        budget_->drained.wait(lock, [&] {
          return closing_ || waiting_calls_ > 0 || !budget_->Full();
        });
      }
      const int64_t n = base::ReadSome(fd_, buffer, sizeof buffer);
      if (n <= 0) break;
      splitter.Append({buffer, static_cast<size_t>(n)});
      bool heard = false;
      while (!broken) {
        auto body = splitter.Next();
        if (!body) break;
        heard = true;
        broken = !Deliver(*body);
      }
      // The server speaks again: calls to it wait for their answers once more.
      if (heard) peer_->hung = false;
      if (splitter.bad()) break;
    }
    // A server that floods past the hard cap while a call waits is cut like a dead one.
    if (broken) shutdown(fd_, SHUT_RDWR);
    std::deque<HeldCall> held;
    {
      std::lock_guard lock(budget_->mutex);
      held.swap(budget_->held);
      budget_->held_bytes = 0;
      g_held_calls -= held.size();
    }
    std::map<uint32_t, ComPtr<IUnknown>> sinks;
    {
      std::lock_guard lock(mutex_);
      dead_ = true;
      sinks.swap(sinks_);
    }
    answered_.notify_all();
    // Our sinks are let go on the thread that made them.
    if (!sinks.empty() || !held.empty()) {
      PostToGui([sinks = std::move(sinks), held = std::move(held)]() mutable {
        held.clear();
        sinks.clear();
      });
    }
  }

  // Takes one frame: an answer to its call, a callback to the GUI thread. Past the bound
  // (read only because a call waits) callbacks are held here, in order, until the GUI
  // thread makes room; false when they pass the hard cap.
  bool Deliver(const std::vector<uint8_t>& body) {
    if (body.size() < 5) return true;
    Reader r(body);
    const uint8_t kind = r.U8();
    const uint32_t call = r.U32();
    if (kind == wire::kReply) {
      std::lock_guard lock(mutex_);
      auto it = pending_.find(call);
      if (it == pending_.end()) return true;  // an answer that came too late
      it->second.emplace(body.begin() + 5, body.end());
      answered_.notify_all();
      return true;
    }
    HeldCall held;
    uint32_t sink_id = 0;
    if (!DecodeCallback(body, &sink_id, &held.run, &held.bytes)) return true;
    {
      std::lock_guard lock(mutex_);
      auto it = sinks_.find(sink_id);
      if (it == sinks_.end()) return true;
      held.sink = it->second;
    }
    std::lock_guard lock(budget_->mutex);
    budget_->held_bytes += held.bytes;
    budget_->held.push_back(std::move(held));
    ++g_held_calls;
    PostHeldLocked(budget_);
    return budget_->held.size() <= PostBudget::kMaxCalls &&
           budget_->held_bytes <= PostBudget::kMaxBytes;
  }

  const int fd_;
  const uint32_t timeout_ms_;
  const std::shared_ptr<PeerState> peer_;
  std::unique_ptr<base::Thread> reader_;
  std::mutex mutex_;
  std::mutex write_mutex_;
  std::condition_variable answered_;
  std::map<uint32_t, std::optional<std::vector<uint8_t>>> pending_;
  std::map<uint32_t, ComPtr<IUnknown>> sinks_;
  std::atomic<uint32_t> next_call_{1};
  uint32_t next_sink_ = 1;
  bool dead_ = false;
  // Shared with the posts, which may run after the channel is gone.
  const std::shared_ptr<PostBudget> budget_ = std::make_shared<PostBudget>();
  // Under budget_->mutex.
  size_t waiting_calls_ = 0;
  bool closing_ = false;
};

// A call on the channel: the answer's leading HRESULT, or the transport's failure.
HRESULT Invoke(Channel& channel, Writer& request, uint32_t call, std::vector<uint8_t>* answer,
               bool opening = false) {
  const HRESULT hr = channel.Call(request, call, answer, opening);
  if (com::Failed(hr)) return hr;
  Reader r(*answer);
  const HRESULT result = static_cast<HRESULT>(r.U32());
  return r.ok() ? result : com::E_UNEXPECTED;
}

class ProxyPoint final : public com::ComObject<ProxyPoint, com::IConnectionPoint> {
 public:
  ProxyPoint(std::shared_ptr<Channel> channel, uint32_t object, wire::What what, IID iid,
             ComPtr<com::IConnectionPointContainer> container)
      : channel_(std::move(channel)), object_(object), what_(what), iid_(iid),
        container_(std::move(container)) {}
  HRESULT GetConnectionInterface(IID* iid) override {
    if (!iid) return com::E_POINTER;
    *iid = iid_;
    return com::S_OK;
  }
  HRESULT GetConnectionPointContainer(com::IConnectionPointContainer** out) override {
    return container_.CopyTo(out);
  }
  HRESULT Advise(IUnknown* sink, DWORD* cookie) override;
  HRESULT Unadvise(DWORD cookie) override;
  HRESULT EnumConnections(com::IEnumConnections**) override { return com::E_NOTIMPL; }

 private:
  std::shared_ptr<Channel> channel_;
  uint32_t object_;
  wire::What what_;
  IID iid_;
  ComPtr<com::IConnectionPointContainer> container_;
};

// Advise and unadvise of any kind on an object; the sink stays registered on the channel
// under the cookie until unadvised.
struct Advisor {
  std::shared_ptr<Channel> channel;
  uint32_t object = 0;
  std::map<std::pair<uint8_t, DWORD>, uint32_t> sinks;  // (what, cookie) -> sink id
  std::mutex mutex;

  HRESULT Advise(wire::What what, IUnknown* sink, DWORD* cookie) {
    if (!sink || !cookie) return com::E_POINTER;
    *cookie = 0;
    const uint32_t sink_id = channel->AddSink(ComPtr<IUnknown>(sink));
    const uint32_t call = channel->NewCall();
    Writer w(wire::kAdvise, call);
    w.U32(object);
    w.U8(what);
    w.U32(sink_id);
    std::vector<uint8_t> answer;
    HRESULT hr = Invoke(*channel, w, call, &answer);
    Reader r(answer);
    r.U32();
    const DWORD got = r.U32();
    if (com::Failed(hr) || !r.ok()) {
      channel->RemoveSink(sink_id);
      return com::Failed(hr) ? hr : com::E_UNEXPECTED;
    }
    std::lock_guard lock(mutex);
    sinks[{what, got}] = sink_id;
    *cookie = got;
    return hr;
  }
  HRESULT Unadvise(wire::What what, DWORD cookie) {
    const uint32_t call = channel->NewCall();
    Writer w(wire::kUnadvise, call);
    w.U32(object);
    w.U8(what);
    w.U32(cookie);
    std::vector<uint8_t> answer;
    const HRESULT hr = Invoke(*channel, w, call, &answer);
    uint32_t sink_id = 0;
    {
      std::lock_guard lock(mutex);
      auto it = sinks.find({what, cookie});
      if (it != sinks.end()) {
        sink_id = it->second;
        sinks.erase(it);
      }
    }
    if (sink_id) channel->RemoveSink(sink_id);
    return hr;
  }
  void Release() {
    const uint32_t call = channel->NewCall();
    Writer w(wire::kRelease, call);
    w.U32(object);
    channel->Send(w);
    std::lock_guard lock(mutex);
    for (const auto& [key, id] : sinks) channel->RemoveSink(id);
  }
};

class ProxyGroup final
    : public com::ComObject<ProxyGroup, ItemMgtBase, SyncIOBase, PointContainerBase, DataObjectBase> {
 public:
  ProxyGroup(std::shared_ptr<Channel> channel, uint32_t object) {
    advisor_.channel = std::move(channel);
    advisor_.object = object;
  }
  ~ProxyGroup() override { advisor_.Release(); }

  HRESULT AddItems(DWORD count, OPCITEMDEF* defs, OPCITEMRESULT** results,
                   HRESULT** errors) override {
    if (!results || !errors || (count && !defs)) return com::E_POINTER;
    *results = nullptr;
    *errors = nullptr;
    if (count == 0 || count > wire::kMaxItems) return com::E_INVALIDARG;
    Channel& ch = *advisor_.channel;
    const uint32_t call = ch.NewCall();
    Writer w(wire::kAddItems, call);
    w.U32(advisor_.object);
    w.U32(count);
    for (DWORD i = 0; i < count; ++i) {
      w.Text(defs[i].szItemID ? std::u16string_view(defs[i].szItemID) : u"");
      w.Text(defs[i].szAccessPath ? std::u16string_view(defs[i].szAccessPath) : u"");
      w.U32(static_cast<uint32_t>(defs[i].bActive));
      w.U32(defs[i].hClient);
      w.U16(defs[i].vtRequestedDataType);
    }
    std::vector<uint8_t> answer;
    const HRESULT hr = Invoke(ch, w, call, &answer);
    if (com::Failed(hr)) return hr;
    Reader r(answer);
    r.U32();
    auto* res = static_cast<OPCITEMRESULT*>(com::CoTaskMemAlloc(count * sizeof(OPCITEMRESULT)));
    auto* err = static_cast<HRESULT*>(com::CoTaskMemAlloc(count * sizeof(HRESULT)));
    if (!res || !err) {
      com::CoTaskMemFree(res);
      com::CoTaskMemFree(err);
      return com::E_OUTOFMEMORY;
    }
    for (DWORD i = 0; i < count; ++i) {
      res[i] = OPCITEMRESULT{};
      err[i] = static_cast<HRESULT>(r.U32());
      res[i].hServer = r.U32();
      res[i].vtCanonicalDataType = r.U16();
      res[i].dwAccessRights = r.U32();
    }
    if (!r.ok()) {
      com::CoTaskMemFree(res);
      com::CoTaskMemFree(err);
      return com::E_UNEXPECTED;
    }
    *results = res;
    *errors = err;
    return hr;
  }
  HRESULT RemoveItems(DWORD count, OPCHANDLE* handles, HRESULT** errors) override {
    if (!errors || (count && !handles)) return com::E_POINTER;
    *errors = nullptr;
    if (count == 0 || count > wire::kMaxItems) return com::E_INVALIDARG;
    Channel& ch = *advisor_.channel;
    const uint32_t call = ch.NewCall();
    Writer w(wire::kRemoveItems, call);
    w.U32(advisor_.object);
    w.U32(count);
    for (DWORD i = 0; i < count; ++i) w.U32(handles[i]);
    return Finish(ch, w, call, count, errors);
  }
  HRESULT Write(DWORD count, OPCHANDLE* handles, VARIANT* values, HRESULT** errors) override {
    if (!errors || (count && (!handles || !values))) return com::E_POINTER;
    *errors = nullptr;
    if (count == 0 || count > wire::kMaxItems) return com::E_INVALIDARG;
    Channel& ch = *advisor_.channel;
    const uint32_t call = ch.NewCall();
    Writer w(wire::kWrite, call);
    w.U32(advisor_.object);
    w.U32(count);
    for (DWORD i = 0; i < count; ++i) {
      w.U32(handles[i]);
      w.Value(values[i]);
    }
    return Finish(ch, w, call, count, errors);
  }

  HRESULT FindConnectionPoint(REFIID iid, com::IConnectionPoint** out) override {
    if (!out) return com::E_POINTER;
    *out = nullptr;
    if (iid != IOPCDataCallback::kIid) return com::CONNECT_E_NOCONNECTION;
    *out = com::MakeComObject<ProxyPoint>(advisor_.channel, advisor_.object, wire::kData, iid,
                                          ComPtr<com::IConnectionPointContainer>(this))
               .Detach();
    return com::S_OK;
  }

  // Formats are numbered per process, so the stream's kind travels instead of the number.
  HRESULT DAdvise(com::FORMATETC* format, DWORD, com::IAdviseSink* sink,
                  DWORD* connection) override {
    if (!format) return com::E_POINTER;
    wire::What what;
    if (format->cfFormat == window::RegisterClipboardFormat(kFormatDataTime)) {
      what = wire::kStreamTime;
    } else if (format->cfFormat == window::RegisterClipboardFormat(kFormatData)) {
      what = wire::kStream;
    } else {
      return com::DV_E_FORMATETC;
    }
    if (!(format->tymed & com::TYMED_HGLOBAL)) return com::DV_E_FORMATETC;
    return advisor_.Advise(what, sink, connection);
  }
  HRESULT DUnadvise(DWORD connection) override {
    // The connection numbers of both stream kinds come from one counter on the server.
    HRESULT hr = advisor_.Unadvise(wire::kStreamTime, connection);
    if (hr == com::OLE_E_NOCONNECTION) hr = advisor_.Unadvise(wire::kStream, connection);
    return hr;
  }

  Advisor& advisor() { return advisor_; }

 private:
  // Answers of the form: hr, count * error.
  HRESULT Finish(Channel& ch, Writer& w, uint32_t call, DWORD count, HRESULT** errors) {
    std::vector<uint8_t> answer;
    const HRESULT hr = Invoke(ch, w, call, &answer);
    if (com::Failed(hr)) return hr;
    Reader r(answer);
    r.U32();
    auto* err = static_cast<HRESULT*>(com::CoTaskMemAlloc(count * sizeof(HRESULT)));
    if (!err) return com::E_OUTOFMEMORY;
    for (DWORD i = 0; i < count; ++i) err[i] = static_cast<HRESULT>(r.U32());
    if (!r.ok()) {
      com::CoTaskMemFree(err);
      return com::E_UNEXPECTED;
    }
    *errors = err;
    return hr;
  }

  Advisor advisor_;
};

class ProxyServer final
    : public com::ComObject<ProxyServer, ServerBase, PointContainerBase> {
 public:
  ProxyServer(std::shared_ptr<Channel> channel, uint32_t object) {
    advisor_.channel = std::move(channel);
    advisor_.object = object;
  }
  ~ProxyServer() override { advisor_.Release(); }

  HRESULT AddGroup(LPCOLESTR, BOOL active, DWORD rate_ms, OPCHANDLE client_group, const LONG*,
                   const float*, LCID, OPCHANDLE* server_group, DWORD* revised, REFIID riid,
                   IUnknown** unknown) override {
    if (!server_group || !unknown) return com::E_POINTER;
    *unknown = nullptr;
    Channel& ch = *advisor_.channel;
    const uint32_t call = ch.NewCall();
    Writer w(wire::kAddGroup, call);
    w.U32(advisor_.object);
    w.U32(rate_ms);
    w.U32(client_group);
    w.U32(static_cast<uint32_t>(active));
    std::vector<uint8_t> answer;
    const HRESULT hr = Invoke(ch, w, call, &answer);
    if (com::Failed(hr)) return hr;
    Reader r(answer);
    r.U32();
    *server_group = r.U32();
    const DWORD granted = r.U32();
    const uint32_t object = r.U32();
    if (!r.ok()) return com::E_UNEXPECTED;
    if (revised) *revised = granted;
    auto group = com::MakeComObject<ProxyGroup>(advisor_.channel, object);
    const HRESULT qi = group->QueryInterface(riid, reinterpret_cast<void**>(unknown));
    return com::Failed(qi) ? qi : hr;
  }
  HRESULT RemoveGroup(OPCHANDLE server_group, BOOL force) override {
    Channel& ch = *advisor_.channel;
    const uint32_t call = ch.NewCall();
    Writer w(wire::kRemoveGroup, call);
    w.U32(advisor_.object);
    w.U32(server_group);
    w.U32(static_cast<uint32_t>(force));
    std::vector<uint8_t> answer;
    return Invoke(ch, w, call, &answer);
  }

  HRESULT FindConnectionPoint(REFIID iid, com::IConnectionPoint** out) override {
    if (!out) return com::E_POINTER;
    *out = nullptr;
    if (iid != IOPCShutdown::kIid) return com::CONNECT_E_NOCONNECTION;
    *out = com::MakeComObject<ProxyPoint>(advisor_.channel, advisor_.object, wire::kShutdown,
                                          iid, ComPtr<com::IConnectionPointContainer>(this))
               .Detach();
    return com::S_OK;
  }

  Advisor& advisor() { return advisor_; }

 private:
  Advisor advisor_;
};

Advisor& AdvisorOf(com::IConnectionPointContainer* container) {
  if (auto* group = dynamic_cast<ProxyGroup*>(static_cast<PointContainerBase*>(container))) return group->advisor();
  return static_cast<ProxyServer*>(static_cast<PointContainerBase*>(container))->advisor();
}

HRESULT ProxyPoint::Advise(IUnknown* sink, DWORD* cookie) {
  return AdvisorOf(container_.Get()).Advise(what_, sink, cookie);
}
HRESULT ProxyPoint::Unadvise(DWORD cookie) {
  return AdvisorOf(container_.Get()).Unadvise(what_, cookie);
}

// ---- Server side ----

// Carries the server's calls into the client's sinks as callback frames.
class SinkProxy final
    : public com::ComObject<SinkProxy, IOPCShutdown, DataCallbackBase, AdviseSinkBase> {
 public:
  SinkProxy(std::shared_ptr<ServerSession::Send> send, uint32_t sink)
      : send_(std::move(send)), sink_(sink) {}

  HRESULT ShutdownRequest(LPCOLESTR reason) override {
    Writer w(wire::kCallback, 0);
    w.U32(sink_);
    w.U8(wire::kShutdown);
    w.Text(reason ? std::u16string_view(reason) : u"");
    (*send_)(w.Frame());
    return com::S_OK;
  }
  HRESULT OnDataChange(DWORD, OPCHANDLE group, HRESULT master, HRESULT, DWORD count,
                       OPCHANDLE* clients, VARIANT* values, WORD* qualities, FILETIME* times,
                       HRESULT*) override {
    // A change too large for one frame goes as several callbacks, each of some of the
    // items, that the client takes one after another.
    const auto send = [&](size_t first, size_t n) {
      Writer w(wire::kCallback, 0);
      w.U32(sink_);
      w.U8(wire::kData);
      w.U32(group);
      w.U32(static_cast<uint32_t>(master));
      w.U32(static_cast<uint32_t>(n));
      for (size_t i = first; i < first + n; ++i) {
        w.U32(clients[i]);
        w.Value(values[i]);
        w.U16(qualities[i]);
        w.U64(FileTimeToU64(times[i]));
      }
      (*send_)(w.Frame());
    };
    if (count == 0) {
      send(0, 0);
      return com::S_OK;
    }
    constexpr size_t kFixed = 5 + 4 + 1 + 4 + 4 + 4;  // kind, call, sink, what, group, master, n
    wire::SplitIntoFrames(
        count, kFixed, [&](size_t i) { return 4 + wire::ValueSize(values[i]) + 2 + 8; }, send);
    return com::S_OK;
  }
  void OnDataChange(com::FORMATETC* format, com::STGMEDIUM* medium) override {
    if (!format || !medium || medium->tymed != com::TYMED_HGLOBAL) return;
    const bool with_time = format->cfFormat == window::RegisterClipboardFormat(kFormatDataTime);
    const void* bytes = GlobalLock(medium->hGlobal);
    if (!bytes) return;
    const std::span<const uint8_t> block(static_cast<const uint8_t*>(bytes),
                                         GlobalSize(medium->hGlobal));
    const auto send = [&](std::span<const uint8_t> part) {
      Writer w(wire::kCallback, 0);
      w.U32(sink_);
      w.U8(with_time ? wire::kStreamTime : wire::kStream);
      w.Bytes(part);
      (*send_)(w.Frame());
    };
    constexpr size_t kFixed = 5 + 4 + 1 + 4;  // kind, call, sink, what, the block's length
    Da10Header header;
    std::vector<Da10Item> items;
    if (kFixed + block.size() <= wire::kMaxFrame ||
        !ReadDa10Block(block, with_time, &header, &items)) {
      send(block);
    } else {
      // A block too large for one frame goes as several blocks of the same layout, each of
      // some of the items under the same group header.
      wire::SplitIntoFrames(
          items.size(), kFixed + kDa10GroupHeaderSize,
          [&](size_t i) { return Da10ItemSize(with_time, items[i].value); },
          [&](size_t first, size_t n) {
            send(WriteDa10Block(with_time, header, std::span(items).subspan(first, n)));
          });
    }
    GlobalUnlock(medium->hGlobal);
  }

 private:
  std::shared_ptr<ServerSession::Send> send_;
  uint32_t sink_;
};

}  // namespace

void SetCallTimeout(uint32_t timeout_ms) { g_call_timeout_ms = timeout_ms; }

HRESULT ConnectToSocket(const std::string& path, REFIID iid, void** out) {
  if (!out) return com::E_POINTER;
  *out = nullptr;
  const int fd = ConnectUnix(path);
  if (fd < 0) return RPC_S_SERVER_UNAVAILABLE;
  EnsureGuiWindow();
  std::shared_ptr<Channel> channel = Channel::Open(fd, PeerAt(path));
  const uint32_t call = channel->NewCall();
  Writer w(wire::kCreateServer, call);
  std::vector<uint8_t> answer;
  const HRESULT hr = Invoke(*channel, w, call, &answer, /*opening=*/true);
  if (com::Failed(hr)) return hr;
  Reader r(answer);
  r.U32();
  const uint32_t object = r.U32();
  if (!r.ok()) return com::E_UNEXPECTED;
  auto server = com::MakeComObject<ProxyServer>(channel, object);
  return server->QueryInterface(iid, out);
}

bool PumpMessagesUntil(const std::function<bool()>& done, uint32_t timeout_ms) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  GuiQueue& q = Gui();
  for (;;) {
    uint64_t seen;
    {
      std::lock_guard lock(q.mutex);
      seen = q.post_count;
    }
    window::Message m;
    while (window::PeekMessage(&m, 0, 0, 0, window::kPmRemove)) window::DispatchMessage(m);
    if (done()) return true;
    std::unique_lock lock(q.mutex);
    if (!q.posted.wait_until(lock, deadline, [&] { return q.post_count != seen; }))
      return done();
  }
}

size_t QueuedSinkCalls() { return g_queued_calls; }
size_t HeldSinkCalls() { return g_held_calls; }
uint64_t CallsTimedOut() { return g_calls_timed_out; }

bool RunCallback(std::span<const uint8_t> body, IUnknown* sink) {
  uint32_t sink_id = 0;
  std::function<void(IUnknown*)> run;
  size_t kept = 0;
  if (!DecodeCallback(body, &sink_id, &run, &kept)) return false;
  run(sink);
  return true;
}

namespace {
std::atomic<uint64_t> g_sessions{0};
thread_local uint64_t t_calling_session = 0;

// Names the session whose call runs on this thread for as long as it runs.
class SessionScope {
 public:
  explicit SessionScope(uint64_t number) : previous_(std::exchange(t_calling_session, number)) {}
  ~SessionScope() { t_calling_session = previous_; }
  SessionScope(const SessionScope&) = delete;
  SessionScope& operator=(const SessionScope&) = delete;

 private:
  uint64_t previous_;
};

}  // namespace

uint64_t CallingSession() { return t_calling_session; }

ServerSession::ServerSession(com::ComPtr<com::IClassFactory> factory, Send send)
    : number_(++g_sessions),
      send_(std::make_shared<Send>(std::move(send))),
      factory_(std::move(factory)) {}

ServerSession::~ServerSession() {
  SessionScope scope(number_);
  // Last made first: groups go before their servers.
  while (!objects_.empty()) objects_.erase(std::prev(objects_.end()));
}

void ServerSession::Handle(std::span<const uint8_t> body) {
  SessionScope scope(number_);
  Reader r(body);
  const uint8_t kind = r.U8();
  const uint32_t call = r.U32();
  if (!r.ok()) return;
  Writer answer(wire::kReply, call);
  auto find = [&](uint32_t handle) -> IUnknown* {
    auto it = objects_.find(handle);
    return it == objects_.end() ? nullptr : it->second.Get();
  };
  auto keep = [&](ComPtr<IUnknown> object) {
    const uint32_t handle = next_handle_++;
    objects_.emplace(handle, std::move(object));
    return handle;
  };
  auto reply = [&](HRESULT hr) {
    Writer w(wire::kReply, call);
    w.U32(static_cast<uint32_t>(hr));
    (*send_)(w.Frame());
  };
  switch (kind) {
    case wire::kCreateServer: {
      if (r.remaining() != 0) return reply(com::E_INVALIDARG);
      if (objects_.size() >= kMaxObjects) return reply(com::E_OUTOFMEMORY);
      ComPtr<IUnknown> server;
      const HRESULT hr = factory_->CreateInstance(nullptr, IOPCServer::kIid, server.PutVoid());
      answer.U32(static_cast<uint32_t>(hr));
      answer.U32(com::Succeeded(hr) ? keep(server) : 0);
      break;
    }
    case wire::kRelease: {
      const uint32_t handle = r.U32();
      if (!r.ok()) return;
      objects_.erase(handle);
      return;
    }
    case wire::kAddGroup: {
      const uint32_t handle = r.U32();
      const DWORD rate = r.U32();
      const OPCHANDLE client_group = r.U32();
      const BOOL active = static_cast<BOOL>(r.U32());
      if (!r.ok() || r.remaining() != 0) return reply(com::E_INVALIDARG);
      auto server = com::QueryAs<IOPCServer>(find(handle));
      if (!server) return reply(com::E_HANDLE);
      if (objects_.size() >= kMaxObjects) return reply(com::E_OUTOFMEMORY);
      OPCHANDLE group_handle = 0;
      DWORD revised = 0;
      ComPtr<IUnknown> group;
      const HRESULT hr = server->AddGroup(nullptr, active, rate, client_group, nullptr, nullptr,
                                          0, &group_handle, &revised, IOPCItemMgt::kIid,
                                          group.Put());
      answer.U32(static_cast<uint32_t>(hr));
      answer.U32(group_handle);
      answer.U32(revised);
      answer.U32(com::Succeeded(hr) && group ? keep(group) : 0);
      break;
    }
    case wire::kRemoveGroup: {
      const uint32_t handle = r.U32();
      const OPCHANDLE group = r.U32();
      const BOOL force = static_cast<BOOL>(r.U32());
      if (!r.ok() || r.remaining() != 0) return reply(com::E_INVALIDARG);
      auto server = com::QueryAs<IOPCServer>(find(handle));
      if (!server) return reply(com::E_HANDLE);
      return reply(server->RemoveGroup(group, force));
    }
    case wire::kAddItems: {
      const uint32_t handle = r.U32();
      const uint32_t n = r.Count(4 + 4 + 4 + 4 + 2);
      std::vector<std::u16string> ids(n), paths(n);
      std::vector<OPCITEMDEF> defs(n);
      for (uint32_t i = 0; i < n && r.ok(); ++i) {
        ids[i] = r.Text();
        paths[i] = r.Text();
        defs[i].bActive = static_cast<BOOL>(r.U32());
        defs[i].hClient = r.U32();
        defs[i].vtRequestedDataType = r.U16();
      }
      if (!r.ok() || r.remaining() != 0 || n == 0) return reply(com::E_INVALIDARG);
      for (uint32_t i = 0; i < n; ++i) {
        defs[i].szItemID = ids[i].data();
        defs[i].szAccessPath = paths[i].data();
      }
      auto group = com::QueryAs<IOPCItemMgt>(find(handle));
      if (!group) return reply(com::E_HANDLE);
      OPCITEMRESULT* results = nullptr;
      HRESULT* errors = nullptr;
      const HRESULT hr = group->AddItems(n, defs.data(), &results, &errors);
      answer.U32(static_cast<uint32_t>(hr));
      if (com::Succeeded(hr) && results && errors) {
        for (uint32_t i = 0; i < n; ++i) {
          answer.U32(static_cast<uint32_t>(errors[i]));
          answer.U32(results[i].hServer);
          answer.U16(results[i].vtCanonicalDataType);
          answer.U32(results[i].dwAccessRights);
        }
      }
      com::CoTaskMemFree(results);
      com::CoTaskMemFree(errors);
      break;
    }
    case wire::kRemoveItems:
    case wire::kWrite: {
      const uint32_t handle = r.U32();
      const uint32_t n = r.Count(kind == wire::kWrite ? 4 + wire::kMinValue : 4);
      std::vector<OPCHANDLE> handles(n);
      std::vector<com::Variant> values(kind == wire::kWrite ? n : 0);
      for (uint32_t i = 0; i < n && r.ok(); ++i) {
        handles[i] = r.U32();
        if (kind == wire::kWrite) values[i] = r.Value();
      }
      if (!r.ok() || r.remaining() != 0 || n == 0) return reply(com::E_INVALIDARG);
      HRESULT* errors = nullptr;
      HRESULT hr;
      if (kind == wire::kWrite) {
        auto io = com::QueryAs<IOPCSyncIO>(find(handle));
        if (!io) return reply(com::E_HANDLE);
        hr = io->Write(n, handles.data(), values.data(), &errors);
      } else {
        auto group = com::QueryAs<IOPCItemMgt>(find(handle));
        if (!group) return reply(com::E_HANDLE);
        hr = group->RemoveItems(n, handles.data(), &errors);
      }
      answer.U32(static_cast<uint32_t>(hr));
      if (com::Succeeded(hr) && errors)
        for (uint32_t i = 0; i < n; ++i) answer.U32(static_cast<uint32_t>(errors[i]));
      com::CoTaskMemFree(errors);
      break;
    }
    case wire::kAdvise:
    case wire::kUnadvise: {
      const uint32_t handle = r.U32();
      const uint8_t what = r.U8();
      const uint32_t number = r.U32();  // the sink id, or the cookie
      if (!r.ok() || r.remaining() != 0 || what > wire::kStream) return reply(com::E_INVALIDARG);
      IUnknown* object = find(handle);
      if (!object) return reply(com::E_HANDLE);
      HRESULT hr;
      DWORD cookie = 0;
      if (what == wire::kShutdown || what == wire::kData) {
        auto container = com::QueryAs<com::IConnectionPointContainer>(object);
        ComPtr<com::IConnectionPoint> point;
        hr = container ? container->FindConnectionPoint(
                             what == wire::kShutdown ? IOPCShutdown::kIid : IOPCDataCallback::kIid,
                             point.Put())
                       : com::E_NOINTERFACE;
        if (com::Succeeded(hr)) {
          if (kind == wire::kAdvise) {
            auto sink = com::MakeComObject<SinkProxy>(send_, number);
            hr = point->Advise(static_cast<IOPCShutdown*>(sink.Get()), &cookie);
          } else {
            hr = point->Unadvise(number);
          }
        }
      } else {
        auto data = com::QueryAs<com::IDataObject>(object);
        if (!data) return reply(com::E_NOINTERFACE);
        if (kind == wire::kAdvise) {
          com::FORMATETC format;
          format.cfFormat = static_cast<com::CLIPFORMAT>(window::RegisterClipboardFormat(
              what == wire::kStreamTime ? kFormatDataTime : kFormatData));
          format.tymed = com::TYMED_HGLOBAL;
          auto sink = com::MakeComObject<SinkProxy>(send_, number);
          hr = data->DAdvise(&format, ADVF_PRIMEFIRST, sink.Get(), &cookie);
        } else {
          hr = data->DUnadvise(number);
        }
      }
      answer.U32(static_cast<uint32_t>(hr));
      if (kind == wire::kAdvise) answer.U32(cookie);
      break;
    }
    default:
      return reply(com::E_INVALIDARG);
  }
  (*send_)(answer.Frame());
}

// ---- The listening socket ----

namespace internal {
std::atomic<int> thread_start_to_fail{0};
}  // namespace internal

namespace {

// A thread running body, or none when the system has no thread to give: the client that
// needed it is refused rather than the server ended.
std::unique_ptr<base::Thread> TryThread(std::function<void()> body) {
  for (int left = internal::thread_start_to_fail.load(); left > 0;) {
    if (!internal::thread_start_to_fail.compare_exchange_weak(left, left - 1)) continue;
    if (left == 1) return nullptr;
    break;
  }
  return base::Thread::Start([body = std::move(body)](std::stop_token) {
    body();
    return 0u;
  });
}

// How long a client's writer may take to send what was queued for it once its connection
// ends or the server stops. A client that reads on gets everything; one that does not is
// cut after this.
constexpr uint32_t kDrainTimeoutMs = 2000;

}  // namespace

// Shared with its threads: each holds the state while it runs, so that a thread that
// outlives its join still finds it.
struct SocketServer::State : std::enable_shared_from_this<SocketServer::State> {
  std::string path;
  com::ComPtr<com::IClassFactory> factory;
  std::function<void()> answer_late;
  int listen_fd = -1;
  // The socket file bound, so that only it is ever removed.
  dev_t device = 0;
  ino_t inode = 0;
  std::unique_ptr<base::Thread> acceptor;
  mutable std::mutex mutex;
  struct Client {
    int fd;  // -1 once its connection has ended and it was closed
    std::unique_ptr<base::Thread> thread;
  };
  // Clients whose connection has not ended; the ended ones wait in `ended` to be joined.
  std::vector<std::unique_ptr<Client>> clients;
  std::vector<std::unique_ptr<Client>> ended;
  std::condition_variable client_ended;
  bool stopping = false;

  // A client's outgoing frames, written by a thread of its own: whoever queues (a tick
  // delivering under a server's lock, a call's answer) never waits for the client to read.
  // A client that lets more than the bound wait is cut. Shared with its sinks, which may
  // outlive the connection.
  struct Out {
    // Each frame counts its bytes and what keeping it costs besides.
    static constexpr size_t kMaxBytes = 4u << 20;
    static constexpr size_t kFrameCost = 64;
    int fd;
    std::mutex mutex;
    std::condition_variable queued;
    std::deque<std::vector<uint8_t>> frames;
    size_t bytes = 0;
    bool open = true;

    void Queue(std::vector<uint8_t> frame) {
      {
        std::lock_guard lock(mutex);
        if (!open || frame.empty()) return;
        if (bytes + frame.size() + kFrameCost > kMaxBytes) {
          CutLocked();
          return;
        }
        bytes += frame.size() + kFrameCost;
        frames.push_back(std::move(frame));
      }
      queued.notify_one();
    }
    // Drops what is queued and cuts the connection: its reader and writer both end.
    void CutLocked() {
      open = false;
      frames.clear();
      bytes = 0;
      shutdown(fd, SHUT_RDWR);
    }
    void Cut() {
      {
        std::lock_guard lock(mutex);
        CutLocked();
      }
      queued.notify_one();
    }
    // Takes no more frames; the writer sends those queued and then ends.
    void Finish() {
      {
        std::lock_guard lock(mutex);
        open = false;
      }
      queued.notify_one();
    }
    void Write() {
      std::unique_lock lock(mutex);
      for (;;) {
        queued.wait(lock, [&] { return !open || !frames.empty(); });
        if (frames.empty()) return;
        std::vector<uint8_t> frame = std::move(frames.front());
        frames.pop_front();
        bytes -= frame.size() + kFrameCost;
        lock.unlock();
        const bool sent = SendAll(fd, frame);
        lock.lock();
        if (!sent) CutLocked();
      }
    }
  };

  void Serve(Client* client) {
    const int fd = client->fd;
    auto out = std::make_shared<Out>();
    out->fd = fd;
    std::unique_ptr<base::Thread> writer = TryThread([out] { out->Write(); });
    if (writer) {
      ServerSession session(factory,
                            [out](std::vector<uint8_t> frame) { out->Queue(std::move(frame)); });
      wire::FrameSplitter splitter;
      uint8_t buffer[65536];
      for (;;) {
        const int64_t n = base::ReadSome(fd, buffer, sizeof buffer);
        if (n <= 0) break;
        splitter.Append({buffer, static_cast<size_t>(n)});
        while (auto body = splitter.Next()) {
          if (answer_late) answer_late();
          session.Handle(*body);
        }
        if (splitter.bad()) break;
      }
    }
    // What the session queued before its end (answers, the shutdown notice) is sent: the
    // writer drains, then the socket is closed. A client that does not read it in time is
    // cut; a writer that still does not end keeps the descriptor, so that the number is
    // never reused under it.
    out->Finish();
    bool writer_ended = !writer || writer->Join(kDrainTimeoutMs);
    if (!writer_ended) {
      out->Cut();
      writer_ended = writer->Join(kJoinTimeoutMs);
    }
    // The descriptor goes now, not when the server stops: a long-running server would
    // otherwise keep one per client it ever had. Closed under the lock that Stop takes
    // to cut clients, so it never cuts a number reused meanwhile.
    std::lock_guard lock(mutex);
    if (writer_ended) close(fd);
    client->fd = -1;
    for (auto it = clients.begin(); it != clients.end(); ++it) {
      if (it->get() != client) continue;
      ended.push_back(std::move(*it));
      clients.erase(it);
      break;
    }
    client_ended.notify_all();
  }

  // Joins the threads of clients whose connection has ended.
  void Reap() {
    std::vector<std::unique_ptr<Client>> done;
    {
      std::lock_guard lock(mutex);
      done.swap(ended);
    }
    // A client's thread has left Serve when it is listed here; one that still does not
    // end in time is left running on the state it holds.
    for (auto& c : done) c->thread->Join(kJoinTimeoutMs);
  }

  void Accept() {
    for (;;) {
      Reap();
      const int fd = accept4(listen_fd, nullptr, nullptr, SOCK_CLOEXEC);
      const int error = errno;
      std::unique_lock lock(mutex);
      if (stopping) {
        if (fd >= 0) close(fd);
        return;
      }
      if (fd < 0) {
        if (error == EINTR || error == ECONNABORTED) continue;
        if (error == EMFILE || error == ENFILE || error == ENOBUFS || error == ENOMEM) {
          // Out of descriptors or memory for now: clients that end give some back.
          lock.unlock();
          base::SleepMs(50);
          continue;
        }
        return;
      }
      // Each client costs its threads and up to its queue's bound: past the count, what
      // all of them hold would no longer be bounded.
      if (clients.size() >= kMaxClients) {
        close(fd);
        continue;
      }
      auto c = std::make_unique<Client>();
      c->fd = fd;
      Client* client = c.get();
      c->thread = TryThread([self = shared_from_this(), client] { self->Serve(client); });
      if (!c->thread) {
        close(fd);
        continue;
      }
      clients.push_back(std::move(c));
    }
  }

  // Whether the path is still the socket file this server bound.
  bool OwnSocket() const {
    struct stat st;
    return lstat(path.c_str(), &st) == 0 && S_ISSOCK(st.st_mode) && st.st_dev == device &&
           st.st_ino == inode;
  }
};

SocketServer::SocketServer(std::string path, com::ComPtr<com::IClassFactory> factory,
                           std::function<void()> answer_late)
    : state_(std::make_shared<State>()) {
  state_->path = std::move(path);
  state_->factory = std::move(factory);
  state_->answer_late = std::move(answer_late);
}

SocketServer::~SocketServer() { Stop(); }

bool SocketServer::Start(std::string* error) {
  sockaddr_un address{};
  if (state_->path.size() >= sizeof address.sun_path) {
    *error = "socket path too long";
    return false;
  }
  if (const int other = ConnectUnix(state_->path); other >= 0) {
    close(other);
    *error = "another server answers on " + state_->path;
    return false;
  }
  // Only a socket nobody answers on is stale: any other file at the path is someone's.
  struct stat st;
  if (lstat(state_->path.c_str(), &st) == 0) {
    if (!S_ISSOCK(st.st_mode)) {
      *error = state_->path + " exists and is not a socket";
      return false;
    }
    unlink(state_->path.c_str());
  }
  address.sun_family = AF_UNIX;
  std::memcpy(address.sun_path, state_->path.c_str(), state_->path.size() + 1);
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      listen(fd, 16) != 0 || lstat(state_->path.c_str(), &st) != 0) {
    *error = "cannot listen on " + state_->path + ": " + std::strerror(errno);
    if (fd >= 0) close(fd);
    return false;
  }
  state_->device = st.st_dev;
  state_->inode = st.st_ino;
  state_->listen_fd = fd;
  state_->acceptor = base::Thread::Start([s = state_](std::stop_token) {
    s->Accept();
    return 0u;
  });
  if (!state_->acceptor) {
    *error = "no thread to accept clients on " + state_->path;
    close(fd);
    state_->listen_fd = -1;
    RemoveSocket();
    return false;
  }
  return true;
}

void SocketServer::Stop() {
  if (state_->listen_fd < 0) return;
  std::vector<std::unique_ptr<State::Client>> clients;
  {
    std::lock_guard lock(state_->mutex);
    state_->stopping = true;
    shutdown(state_->listen_fd, SHUT_RDWR);
    // Only the reading side: each client's session ends, and its writer still sends what
    // was queued for it before the socket goes.
    for (auto& c : state_->clients) shutdown(c->fd, SHUT_RD);
  }
  state_->acceptor->Join(kJoinTimeoutMs);
  // Each client's thread ends once its session has ended and its writer drained (or was
  // cut), moving it to the ended ones. Those that do not in time run on, on the shared
  // state, and are not waited for.
  {
    std::unique_lock lock(state_->mutex);
    state_->client_ended.wait_for(lock,
                                  std::chrono::milliseconds(kDrainTimeoutMs + 2 * kJoinTimeoutMs),
                                  [&] { return state_->clients.empty(); });
    clients.swap(state_->ended);
  }
  for (auto& c : clients) c->thread->Join(kJoinTimeoutMs);
  close(state_->listen_fd);
  state_->listen_fd = -1;
  RemoveSocket();
}

void SocketServer::RemoveSocket() {
  if (state_->OwnSocket()) unlink(state_->path.c_str());
}

size_t SocketServer::ClientCount() const {
  std::lock_guard lock(state_->mutex);
  return state_->clients.size();
}

}  // namespace platform::opc
