// The simulated browser: pages come through the download layer one hop at a time, so that
// every redirect is vetted before it is requested; a page is read for its title and type,
// never run; the view is a white page showing the title.
#include <atomic>
#include <cstdio>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/com/doc_host.h"
#include "platform/gdi/gdi.h"
#include "platform/net/transfer.h"
#include "platform/net/url.h"
#include "platform/web/browser_control.h"
#include "platform/web/browser_engine.h"
#include "platform/web/page_title.h"
#include "platform/window/backend.h"
#include "platform/window/messages.h"
#include "platform/window/window_system.h"

namespace platform::web {
namespace {

// Bytes of a page kept; the rest is read and dropped (the title comes from the start).
constexpr size_t kMaxPageBytes = kMaxTitledBytes;
// Posted to the notice window to finish an about: load from the message loop. Its wparam carries
// the generation_ of the load it belongs to.
constexpr uint32_t kFinishMessage = window::kWmUser + 1;

// The log that AppendSimulatedRecord, SimulatedRecord and ClearSimulatedRecord share. Hold mutex
// for any access to lines.
struct Record {
  std::mutex mutex;
  std::vector<std::string> lines;
};
// Never destroyed: a host may still record while exit runs.
Record& TheRecord() {
  static Record& r = *new Record;
  return r;
}

// The path of a URL without its query and fragment, for guessing a type by extension.
std::string UrlPath(const std::string& url) {
  const size_t end = url.find_first_of("?#");
  return url.substr(0, end);
}

// ASCII only. RunScriptUrl uses it to find where a member name ends, so a dot or a bracket stops
// the name.
bool IsIdentifierChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
         c == '_' || c == '$';
}

// One history entry, written when a load completes, so url is the address after any redirects. An
// empty title is kept empty here; Paint and Complete put the URL in its place.
struct Page {
  std::string url;
  std::string title;
  std::string mime;
};

class SimulatedEngine;

// Receives one transfer's notices; cut loose when its load ends first.
std::atomic<int> g_live_clients{0};

// The link from a transfer back to the engine. engine_ is not owned: whoever ends a load must call
// Detach first, after which data is drained and the stop notice is ignored, so a client may
// outlive its engine.
class LoadClient : public net::TransferClient {
 public:
  explicit LoadClient(SimulatedEngine* engine) : engine_(engine) { ++g_live_clients; }
  ~LoadClient() override { --g_live_clients; }
  void Detach() { engine_ = nullptr; }
  void OnTransferData(net::Transfer& transfer, uint64_t, bool, bool) override;
  void OnTransferStop(net::Transfer& transfer, const net::TransferResult& result) override;

  // Filled by OnData up to kMaxPageBytes, so a longer page is cut short rather than failed.
  std::string body;
  bool frame = false;       // a frame's load: its bytes are not kept
  std::string frame_name;
  std::string url;          // a frame's current hop
  // Redirects followed by a frame's load; a page's load counts its own in Load::hops.
  int hops = 0;

 private:
  SimulatedEngine* engine_;
};

// What a load is for: a new page, a move in the history, or the page again.
enum class Kind { kNew, kHistory, kReload };

// The load in progress: its current hop's URL and transfer.
struct Load {
  std::string url;
  Kind kind = Kind::kNew;
  int target = -1;  // the history entry it goes to (kHistory, kReload)
  int hops = 0;
  // Made anew by Fetch for each hop and null between hops. An about: load has neither client nor
  // transfer.
  std::shared_ptr<LoadClient> client;
  std::shared_ptr<net::Transfer> transfer;
};

// Keeps one page load, the shown page's frame loads and the history. Calls to host_ can re-enter
// this class (navigate, stop, close), so after each one the code must look again at host_, and at
// load_ and generation_ where it goes on with a load.
class SimulatedEngine final : public Engine {
 public:
  explicit SimulatedEngine(EngineHost* host) : host_(host) {}
  ~SimulatedEngine() override { Close(); }

  // The notice window is made even without a view, because about: loads finish through it. If the
  // view cannot be made, the notice window stays until Close.
  bool Open(uint64_t parent, const EngineRect& rect) override {
    notice_ = window::CreateWindow(0, 0, 0, 0);
    if (notice_ == 0) return false;
    window::SetWindowProc(notice_, window::MakeWndProc([this](window::WindowId, uint32_t message,
                                                              uint64_t wparam, int64_t lparam) {
                            // A finish message can outlive its load. If about:blank posted 5 and
                            // Stop then raised generation_ to 6, the message no longer matches and
                            // is dropped.
                            if (message == kFinishMessage && wparam == generation_) FinishBlank();
                            return window::DefWindowProc(notice_, message, wparam, lparam);
                          }));
    if (parent == 0) return true;  // a browser without a view (headless callers)
    view_ = window::CreateChildWindow(static_cast<window::WindowId>(parent), rect.x, rect.y,
                                      rect.width, rect.height);
    if (view_ == 0) return false;
    width_ = rect.width;
    height_ = rect.height;
    window::SetWindowProc(view_, window::MakeWndProc([this](window::WindowId w, uint32_t message,
                                                            uint64_t wparam, int64_t lparam) {
                            return ViewProc(w, message, wparam, lparam);
                          }));
    window::InvalidateRect(view_, nullptr, true);
    return true;
  }

  void Place(const EngineRect& rect) override {
    if (view_ == 0) return;
    window::MoveWindow(view_, rect.x, rect.y);
    window::ResizeWindow(view_, rect.width, rect.height);
    // Paint sizes its bitmap from these copies, so they must follow every resize of the view.
    width_ = rect.width;
    height_ = rect.height;
    window::InvalidateRect(view_, nullptr, true);
  }

  uint64_t View() const override { return view_; }

  // May be called again, as the destructor does: loads, frames and windows are gone by then. The
  // host hears no DownloadComplete for a load ended here. The history stays, so Url and Title
  // still answer.
  void Close() override {
    EndLoad(false);
    EndFrames();
    host_ = nullptr;
    if (view_) window::DestroyWindow(std::exchange(view_, 0));
    if (notice_) window::DestroyWindow(std::exchange(notice_, 0));
  }

  void Navigate(const std::string& url) override {
    if (!host_) return;
    if (net::UrlScheme(url) == "javascript") {
      // True from BeforeNavigate means the host cancels. A script URL is not a load: the current
      // load, the frames and the history stay as they are.
      if (host_->BeforeNavigate(url, "")) return;
      RunScriptUrl(url);
      return;
    }
    StartLoad(url, Kind::kNew, -1);
  }

  bool GoBack() override {
    // Covers both no page (-1) and the first page (0). index_ moves only in Complete, so a refused
    // or failed move leaves the current page in place; true says only that there was an entry to
    // try.
    if (index_ <= 0) return false;
    StartLoad(history_[index_ - 1].url, Kind::kHistory, index_ - 1);
    return true;
  }
  bool GoForward() override {
    // With three entries and index_ at 2, 2 + 1 >= 3 and there is nothing ahead.
    if (index_ < 0 || index_ + 1 >= static_cast<int>(history_.size())) return false;
    StartLoad(history_[index_ + 1].url, Kind::kHistory, index_ + 1);
    return true;
  }
  void Reload() override {
    if (index_ >= 0) StartLoad(history_[index_].url, Kind::kReload, index_);
  }
  void Stop() override { EndLoad(true); }
  // Frame loads do not count. Complete clears load_ before it tells the host, so the host already
  // sees an idle browser in those events.
  bool Busy() const override { return load_.has_value(); }
  std::string Url() const override { return index_ >= 0 ? history_[index_].url : ""; }
  std::string Title() const override { return index_ >= 0 ? history_[index_].title : ""; }
  std::string MimeType() const override { return index_ >= 0 ? history_[index_].mime : ""; }

  // Carries nothing out: the command is recorded and the result depends only on whether it is in
  // kKnown. Command 6 with option 2 and no input is recorded as "exec 6 2 -".
  com::HRESULT Exec(uint32_t command, uint32_t option, const com::VARIANT* input) override {
    static constexpr uint32_t kKnown[] = {
        com::OLECMDID_SAVEAS, com::OLECMDID_PRINT,  com::OLECMDID_PRINTPREVIEW,
        com::OLECMDID_PAGESETUP, com::OLECMDID_COPY, com::OLECMDID_PASTE,
        com::OLECMDID_UNDO,   com::OLECMDID_REDO,   com::OLECMDID_SELECTALL,
        com::OLECMDID_CLEARSELECTION, com::OLECMDID_ZOOM};
    bool known = false;
    for (uint32_t k : kKnown) known |= k == command;
    std::string in = "-";
    if (input && input->vt != com::VT_EMPTY) in = com::VariantToDisplayText(*input);
    AppendSimulatedRecord("exec " + std::to_string(command) + " " + std::to_string(option) + " " +
                          in);
    return known ? com::S_OK : com::OLECMDERR_E_NOTSUPPORTED;
  }

  // From the load's transfer.
  void OnData(LoadClient& client, net::Transfer& transfer) {
    char buffer[16 * 1024];
    size_t got = 0;
    // Reads until the transfer has no more data for now. Frame bytes and those past the limit are
    // still read, just not kept.
    while (transfer.Read(buffer, sizeof buffer, &got) == net::ReadResult::kData) {
      if (client.frame) continue;
      // The inner min keeps the unsigned subtraction from wrapping. With 100 bytes of room and
      // 16384 read, 100 are appended; with none left, zero.
      const size_t room = kMaxPageBytes - std::min(kMaxPageBytes, client.body.size());
      client.body.append(buffer, std::min(room, got));
    }
  }
  void OnStop(LoadClient& client, net::Transfer& transfer, const net::TransferResult& result) {
    if (client.frame) return OnFrameStop(client, transfer, result);
    // Only the current hop's client may advance the load; a notice from any other client is
    // ignored.
    if (!load_ || load_->client.get() != &client) return;
    // The transfer has ended, so EndLoad must not abort it. The code below still uses the transfer
    // argument, which the caller has to keep alive.
    load_->transfer.reset();
    if (result.status == net::TransferStatus::kRedirect) {
      // Counts before comparing, so exactly net::kMaxRedirects redirects are followed and the next
      // one fails the load.
      if (++load_->hops > net::kMaxRedirects) return Fail();
      const std::string next = net::ResolveUrl(load_->url, transfer.RedirectUrl());
      // A server's redirect never leads to a local file, as a browser refuses it.
      if (!net::PageMayReach(load_->url, next)) return Fail();
      load_->client->Detach();
      load_->client.reset();
      // Each hop is a navigation of its own to the host: it may refuse it (or start
      // another navigation meanwhile, which replaces this load).
      const uint64_t generation = generation_;
      const bool cancel = !host_ || host_->BeforeNavigate(next, "");
      // Checking load_ alone would not do: a navigation started inside BeforeNavigate fills it
      // again, and this hop would then overwrite the new load's URL.
      if (!load_ || generation != generation_) return;
      if (cancel) return EndLoad(true);
      load_->url = next;
      Fetch();
      return;
    }
    if (!result.ok()) return Fail();
    std::string mime = transfer.ContentType();
    // The type sent with the page wins; the extension is used only when there is none.
    if (mime.empty()) mime = MimeTypeOfPath(UrlPath(load_->url));
    Complete(load_->url, client.body, mime);
  }

 private:
  void StartLoad(const std::string& url, Kind kind, int target) {
    // host_ is tested again because the host may close the browser from inside BeforeNavigate.
    if (!host_ || host_->BeforeNavigate(url, "") || !host_) return;
    // Refused navigations leave the current load running; an accepted one replaces it,
    // and the frames of the page it leaves.
    EndLoad(true);
    EndFrames();
    // EndLoad may have called DownloadComplete, where the host can close the browser too.
    if (!host_) return;
    load_.emplace();
    load_->url = url;
    load_->kind = kind;
    load_->target = target;
    const uint64_t generation = generation_;
    host_->DownloadBegin();
    // DownloadBegin may stop or replace this load; only the load that was announced is fetched.
    if (load_ && generation == generation_) Fetch();
  }

  // Starts the current hop of load_, which must be set: called for the first URL and again after
  // each accepted redirect.
  void Fetch() {
    const std::string scheme = net::UrlScheme(load_->url);
    if (scheme == "about") {
      // Nothing to fetch: finish from the queue, as a download would.
      window::PostMessage(notice_, kFinishMessage, ++generation_, 0);
      return;
    }
    if (scheme != "file" && scheme != "http" && scheme != "https") return Fail();
    load_->client = std::make_shared<LoadClient>(this);
    net::TransferOptions options;
    // A redirect must come back to OnStop as kRedirect, where PageMayReach and the host judge it
    // before anything is requested.
    options.follow_redirects = false;
    load_->transfer = net::Transfer::Start(load_->url, load_->client, options);
    if (!load_->transfer) Fail();
  }

  void FinishBlank() {
    if (!load_ || net::UrlScheme(load_->url) != "about") return;
    Complete(load_->url, "", "text/html");
  }

  // Ends the load in progress (if any); DownloadComplete balances its DownloadBegin.
  void EndLoad(bool tell) {
    // Doing nothing without a load keeps each DownloadComplete paired with one DownloadBegin.
    if (!load_) return;
    ++generation_;
    // Detached before the abort, so no notice from it can reach the engine while the load is being
    // taken down.
    if (load_->client) load_->client->Detach();
    if (load_->transfer) load_->transfer->Abort();
    // Cleared before the host is told, so that the host may start a new load from
    // DownloadComplete.
    load_.reset();
    if (tell && host_) host_->DownloadComplete();
  }

  void Fail() {
    EndLoad(true);
    if (host_) host_->StatusText("");
  }

  // By value: the load that owns url goes away here.
  void Complete(std::string url, const std::string& body, std::string mime) {
    PageOutline outline;
    // Read before load_ is reset, since body belongs to the load's client. Other types get no
    // title and no frames.
    if (mime == "text/html") outline = ReadPageOutline(body);
    Page page{url, outline.title, mime};
    const Kind kind = load_->kind;
    const int target = load_->target;
    if (load_->client) load_->client->Detach();
    load_.reset();
    ++generation_;
    if (kind == Kind::kNew) {
      // A new page drops the entries ahead of the current one. With A, B, C and index_ at B,
      // loading D leaves A, B, D and index_ 2; with no page yet, the size becomes 0 first.
      history_.resize(static_cast<size_t>(index_ + 1));
      history_.push_back(page);
      index_ = static_cast<int>(history_.size()) - 1;
    } else if (target >= 0 && target < static_cast<int>(history_.size())) {
      // A move or reload rewrites its entry in place, as the URL, title or type may have changed;
      // entries ahead of it remain.
      index_ = target;
      history_[static_cast<size_t>(index_)] = page;
    }
    if (view_) window::InvalidateRect(view_, nullptr, true);
    // A sink may close the browser from any of these events: each asks anew.
    const bool back = index_ > 0;
    const bool forward = index_ + 1 < static_cast<int>(history_.size());
    if (host_) host_->NavigateComplete(url);
    if (host_) host_->TitleChange(page.title.empty() ? url : page.title);
    if (host_) host_->CommandState(kCommandBack, back);
    if (host_) host_->CommandState(kCommandForward, forward);
    // Balances StartLoad's DownloadBegin, since this path clears load_ without EndLoad.
    if (host_) host_->DownloadComplete();
    if (host_) host_->DocumentComplete(url);
    if (host_) host_->StatusText("Done");
    // The page's frames follow, each a navigation of its own that the host may refuse;
    // what they hold is not shown.
    const uint64_t generation = generation_;
    for (const PageFrame& f : outline.frames) {
      // If the host closes the browser or begins another load while asked about one frame,
      // generation_ changes and the remaining frames are not started.
      if (!host_ || generation != generation_) break;
      const std::string frame = net::ResolveUrl(url, f.src);
      if (net::PageMayReach(url, frame)) StartFrame(frame, f.name);
    }
  }

  void StartFrame(const std::string& url, const std::string& name) {
    // The caller has checked host_. The frame's name goes with the URL; page loads pass an empty
    // one.
    if (host_->BeforeNavigate(url, name) || !host_) return;
    auto client = std::make_shared<LoadClient>(this);
    client->frame = true;
    client->frame_name = name;
    client->url = url;
    FetchFrame(client);
  }

  void FetchFrame(const std::shared_ptr<LoadClient>& client) {
    const std::string scheme = net::UrlScheme(client->url);
    // A frame with another scheme, about: included, is passed over without any notice to the host.
    if (scheme != "file" && scheme != "http" && scheme != "https") return;
    net::TransferOptions options;
    options.follow_redirects = false;
    std::shared_ptr<net::Transfer> transfer = net::Transfer::Start(client->url, client, options);
    if (transfer) frames_.push_back({client, transfer});
  }

  void OnFrameStop(LoadClient& client, net::Transfer& transfer,
                   const net::TransferResult& result) {
    // Holds the client past the erase below, which may drop the last other reference. A frame that
    // finished or failed is simply forgotten; only a redirect goes on.
    std::shared_ptr<LoadClient> kept;
    for (auto it = frames_.begin(); it != frames_.end(); ++it) {
      if (it->first.get() == &client) {
        kept = it->first;
        frames_.erase(it);
        break;
      }
    }
    if (!kept || result.status != net::TransferStatus::kRedirect || !host_) return;
    if (++kept->hops > net::kMaxRedirects) return;
    const std::string next = net::ResolveUrl(kept->url, transfer.RedirectUrl());
    if (!net::PageMayReach(kept->url, next)) return;
    kept->url = next;
    if (host_->BeforeNavigate(kept->url, kept->frame_name) || !host_) return;
    FetchFrame(kept);
  }

  void EndFrames() {
    // Raised even when there are no frames, which also stops Complete's loop from starting more.
    ++generation_;
    std::vector<std::pair<std::shared_ptr<LoadClient>, std::shared_ptr<net::Transfer>>> frames;
    // Walks a local list, so nothing that happens during an abort can change the vector under the
    // loop.
    frames.swap(frames_);
    for (auto& [client, transfer] : frames) {
      client->Detach();
      transfer->Abort();
    }
  }

  // No script runs; what it would read of window.external is read and recorded.
  void RunScriptUrl(const std::string& url) {
    AppendSimulatedRecord("script " + url);
    static constexpr std::string_view kExternal = "window.external.";
    // Searches the text as it stands, without percent-decoding.
    // "window.external.A+window.external.B.c" reads A, then B. host_ is tested each round because
    // ReadExternal may close the browser.
    for (size_t at = url.find(kExternal); at != std::string::npos && host_;
         at = url.find(kExternal, at + 1)) {
      size_t end = at + kExternal.size();
      while (end < url.size() && IsIdentifierChar(url[end])) ++end;
      const std::string name = url.substr(at + kExternal.size(), end - at - kExternal.size());
      if (name.empty()) continue;
      std::string value;
      const com::HRESULT hr = host_->ReadExternal(name, &value);
      AppendSimulatedRecord(hr == com::S_OK ? "external " + name + " = " + value
                                            : "external " + name + " error " + HresultText(hr));
    }
  }

  int64_t ViewProc(window::WindowId w, uint32_t message, uint64_t wparam, int64_t lparam) {
    if (message == window::kWmPaint) {
      Paint();
      // Paint draws through GetDC, which is no paint cycle of its own, so the update region is
      // cleared here.
      window::ValidateRect(w, nullptr);
      return 0;
    }
    if (message == window::kWmRButtonUp && host_) {
      // The casts keep the sign of each 16-bit half: lparam 0xFFF80010 gives x 16 and y -8.
      const int32_t x = static_cast<int16_t>(lparam & 0xFFFF);
      const int32_t y = static_cast<int16_t>((lparam >> 16) & 0xFFFF);
      AppendSimulatedRecord("context-menu " + HresultText(host_->ContextMenu(x, y)));
      return 0;
    }
    return window::DefWindowProc(w, message, wparam, lparam);
  }

  void Paint() {
    if (width_ <= 0 || height_ <= 0) return;
    gdi::BitmapRef page = gdi::Bitmap::CreateRgb(width_, height_);
    if (!page) return;
    gdi::DcRef dc = gdi::CreateCompatibleDC(nullptr);
    dc->SelectBitmap(page);
    gdi::FillRect(*dc, gdi::Rect{0, 0, width_, height_},
                  *gdi::CreateSolidBrush(gdi::Rgb(255, 255, 255)));
    // Before the first page both are empty and the view stays plain white.
    const std::string title = Title().empty() ? Url() : Title();
    if (!title.empty()) {
      dc->SelectFont(gdi::DefaultGuiFont());
      dc->SetBkMode(gdi::kTransparent);
      dc->SetTextColor(gdi::Rgb(0, 0, 0));
      // An 8 pixel margin: a 320 by 240 view gives 8, 8, 312, 232.
      gdi::Rect text{8, 8, width_ - 8, height_ - 8};
      gdi::DrawText(*dc, title, &text, gdi::kDtWordBreak | gdi::kDtNoPrefix);
    }
    const window::DcHandle target = window::GetDC(view_);
    window::BitmapHeader header;
    header.width = width_;
    // Negative height marks the rows as running top to bottom, by the DIB convention; a positive
    // one would turn the picture upside down.
    header.height = -height_;
    header.bits = 32;
    window::SetDIBitsToDevice(target, 0, 0, width_, height_, 0, 0, 0,
                              static_cast<uint32_t>(height_), page->bits(), header);
    window::ReleaseDC(view_, target);
  }

  // Not owned; null once closed, which is how the other methods know.
  EngineHost* host_;
  window::WindowId notice_ = 0;
  window::WindowId view_ = 0;
  int32_t width_ = 0;
  int32_t height_ = 0;
  std::vector<Page> history_;
  // The page shown, or -1 before the first one completes; otherwise always a valid index into
  // history_.
  int index_ = -1;
  std::optional<Load> load_;
  // Frame loads of the page shown, each with its client.
  std::vector<std::pair<std::shared_ptr<LoadClient>, std::shared_ptr<net::Transfer>>> frames_;
  // Raised whenever a load starts on an about: URL, ends or completes, and whenever frames are
  // dropped. Code that calls the host compares it before and after to learn whether its work was
  // overtaken.
  uint64_t generation_ = 0;
};

void LoadClient::OnTransferData(net::Transfer& transfer, uint64_t, bool, bool) {
  if (engine_) {
    engine_->OnData(*this, transfer);
  } else {
    // A detached client still empties the transfer, discarding the bytes.
    char sink[4096];
    size_t got = 0;
    while (transfer.Read(sink, sizeof sink, &got) == net::ReadResult::kData) {
    }
  }
}

void LoadClient::OnTransferStop(net::Transfer& transfer, const net::TransferResult& result) {
  if (engine_) engine_->OnStop(*this, transfer, result);
}

}  // namespace

std::unique_ptr<Engine> MakeSimulatedEngine(EngineHost* host) {
  return std::make_unique<SimulatedEngine>(host);
}

// Counts live clients, frames' included. A detached client counts until its last reference goes,
// so zero means none is left, not merely that the engine is idle.
int SimulatedLoadsInFlight() { return g_live_clients.load(); }

void AppendSimulatedRecord(std::string line) {
  Record& r = TheRecord();
  std::lock_guard lock(r.mutex);
  // Past 100000 lines new ones are dropped and the earliest kept, until the record is cleared.
  if (r.lines.size() < 100000) r.lines.push_back(std::move(line));
}

std::vector<std::string> SimulatedRecord() {
  Record& r = TheRecord();
  std::lock_guard lock(r.mutex);
  // A copy made under the lock, so the caller may read it while other threads go on recording.
  return r.lines;
}

void ClearSimulatedRecord() {
  Record& r = TheRecord();
  std::lock_guard lock(r.mutex);
  r.lines.clear();
}

}  // namespace platform::web
