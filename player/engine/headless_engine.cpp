#include "player/engine/headless_engine.h"

#include <fstream>

#include "platform/window/window_system.h"
#include "player/engine/render_view.h"
#include "player/engine/world_loader.h"
#include "player/render/image_set.h"

namespace plenar {
namespace {

// The download threads end at once when told; this is for one held inside the loader.
constexpr uint32_t kDownloadJoinTimeoutMs = 5000;

}  // namespace

CHeadlessEngine::~CHeadlessEngine() {
  StopDownloads();
  StartStop(/*start=*/false, /*release_sound_manager=*/true);
}

bool CHeadlessEngine::GetViewRect(CRenderView* view, CViewRect* out) {
  // A view on a window of the window layer answers that window's client area on screen;
  // other views have the set size at the origin.
  const uint32_t window = view ? view->GetWindow() : 0;
  // Size and place are read at once, as another thread may move and resize the window.
  platform::window::Rect rect;
  if (window != 0 && platform::window::GetWindowRect(window, &rect)) {
    *out = {rect.left, rect.top, rect.right, rect.bottom};
    return true;
  }
  *out = {0, 0, width_, height_};
  return true;
}

void CHeadlessEngine::SetMousePointer(CImageSet* image_set) {
  Record(std::string("mouse pointer ") +
         (image_set && image_set->GetName() ? image_set->GetName() : "-"));
}

void CHeadlessEngine::ShowClickableCursor(bool clickable) {
  Record(clickable ? "clickable cursor on" : "clickable cursor off");
}

void CHeadlessEngine::ReportScriptEvent(CEvent*, CEventManager*, const char* first,
                                        const char* second, const char* argument) {
  const auto text = [](const char* t) { return std::string(t ? t : "-"); };
  Record("script " + text(first) + " " + text(second) + " " + text(argument));
}

void CHeadlessEngine::SendMessageToHost(const char* text) {
  Record(std::string("message ") + (text ? text : "-"));
}

bool CHeadlessEngine::RequestDownload(const char* url, const char* target) {
  const auto it = url ? downloads_.find(url) : downloads_.end();
  if (it == downloads_.end()) {
    Record(std::string("download ") + (url ? url : "-") + " refused");
    return false;
  }
  Record(std::string("download ") + url);
  std::lock_guard<std::mutex> lock(download_mutex_);
  if (stopping_) return false;
  if (!server_) {
    server_ = platform::base::Thread::Start([this](std::stop_token) {
      ServeDownloads();
      return 0u;
    });
    completer_ = platform::base::Thread::Start([this](std::stop_token) {
      CompleteDownloads();
      return 0u;
    });
    if (!server_ || !completer_) {
      Record(std::string("download ") + url + " failed: no thread");
      stopping_ = true;
      download_wake_.notify_all();
      return false;
    }
  }
  download_queue_.push_back(it->second);
  download_wake_.notify_all();
  return true;
}

void CHeadlessEngine::AddDownload(const std::string& url, const std::string& path) {
  downloads_[url] = path;
}

void CHeadlessEngine::ServeDownloads() {
  for (;;) {
    std::string path;
    {
      std::unique_lock<std::mutex> lock(download_mutex_);
      download_wake_.wait(lock, [this] { return stopping_ || !download_queue_.empty(); });
      if (stopping_) return;
      path = download_queue_.front();
      download_queue_.pop_front();
    }
    CWorldLoader* loader = GetWorldLoader();
    if (!loader || !loader->BeginDownload()) continue;
    {
      std::lock_guard<std::mutex> lock(download_mutex_);
      ++completions_pending_;
      download_wake_.notify_all();
    }
    std::ifstream file(path, std::ios::binary);
    if (!file) {
      loader->AbortCurrentDownload();
    } else {
      std::vector<char> block(block_size_);
      for (;;) {
        {
          std::lock_guard<std::mutex> lock(download_mutex_);
          if (stopping_) break;
        }
        file.read(block.data(), static_cast<std::streamsize>(block.size()));
        const std::streamsize got = file.gcount();
        if (got <= 0) break;
        if (!loader->AppendData(block.data(), static_cast<int32_t>(got))) break;
      }
      loader->EndOfData();
    }
    // The next download starts only after this one's completion popped its request.
    std::unique_lock<std::mutex> lock(download_mutex_);
    download_wake_.wait(lock, [this] { return stopping_ || completions_pending_ == 0; });
  }
}

void CHeadlessEngine::CompleteDownloads() {
  for (;;) {
    {
      std::unique_lock<std::mutex> lock(download_mutex_);
      download_wake_.wait(lock, [this] { return stopping_ || completions_pending_ > 0; });
      if (stopping_ && completions_pending_ == 0) return;
    }
    if (CWorldLoader* loader = GetWorldLoader()) loader->OnDownloadComplete();
    std::lock_guard<std::mutex> lock(download_mutex_);
    --completions_pending_;
    download_wake_.notify_all();
  }
}

void CHeadlessEngine::StopDownloads() {
  {
    std::lock_guard<std::mutex> lock(download_mutex_);
    stopping_ = true;
    download_wake_.notify_all();
  }
  // A completion that still reads its file returns once the feed is aborted.
  if (CWorldLoader* loader = GetWorldLoader()) loader->AbortAllDownloads();
  // Both end at their next check once the downloads are aborted; one held past the wait
  // inside the loader is logged by its join and left to run on.
  if (server_) server_->Join(kDownloadJoinTimeoutMs);
  if (completer_) completer_->Join(kDownloadJoinTimeoutMs);
}

bool CHeadlessEngine::BeginMouseCapture() {
  Record("capture begin");
  captured_ = true;
  return true;
}

bool CHeadlessEngine::EndMouseCapture() {
  Record("capture end");
  captured_ = false;
  return true;
}

std::vector<std::string> CHeadlessEngine::GetCalls() const {
  CCriticalSectionLock lock(calls_lock_);
  return calls_;
}

void CHeadlessEngine::Record(std::string call) {
  CCriticalSectionLock lock(calls_lock_);
  calls_.push_back(std::move(call));
}

}  // namespace plenar
