// An engine without a host, for tests and tools: views have a set size at the origin,
// the viewer lock is a re-entrant lock of its own, mouse capture is granted, and every
// other required callback is recorded.
//
// Downloads: a table maps URL texts to local files. A requested URL of the table is
// queued (others are refused) and served as a host serves world downloads: a server
// thread begins the download, appends the file in blocks and ends the data (or aborts
// an unreadable file) while a loader thread completes it. Both threads are joined
// before the engine goes.
#pragma once

#include <condition_variable>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/base/thread.h"
#include "player/engine/engine.h"
#include "player/format/critical_section.h"

namespace plenar {

class CHeadlessEngine : public CEngine {
 public:
  CHeadlessEngine() = default;
  // Stop the world while this engine's lock still exists.
  ~CHeadlessEngine() override;

  void SetViewSize(int32_t width, int32_t height) {
    width_ = width;
    height_ = height;
  }

  bool GetViewRect(CRenderView* view, CViewRect* out) override;
  void OnLoadComplete() override { Record("load complete"); }
  void SetMousePointer(CImageSet* image_set) override;
  void ShowClickableCursor(bool clickable) override;
  void SendMessageToHost(const char* text) override;
  void LockViewer() override { lock_.Enter(); }
  void UnlockViewer() override { lock_.Leave(); }
  // Whether the calling thread can take the viewer lock now (it is let go at once).
  bool ViewerLockIsFree() {
    if (!lock_.TryEnter()) return false;
    lock_.Leave();
    return true;
  }
  bool RequestDownload(const char* url, const char* target) override;
  bool BeginMouseCapture() override;
  // Records "script F S A" (a dash for a missing text).
  void ReportScriptEvent(CEvent* event, CEventManager* manager, const char* first,
                         const char* second, const char* argument) override;
  bool EndMouseCapture() override;
  // Between a granted capture and its release.
  bool HasMouseCapture() const { return captured_; }

  // The recorded callbacks, one line each, in order.
  std::vector<std::string> GetCalls() const;

  // Serves the URL text from the file. Call before the first download is requested.
  void AddDownload(const std::string& url, const std::string& path);
  // The bytes of each AppendData call (at least 1).
  void SetDownloadBlockSize(size_t bytes) { block_size_ = bytes ? bytes : 1; }

 private:
  bool captured_ = false;
  void Record(std::string call);
  void ServeDownloads();
  void CompleteDownloads();
  void StopDownloads();

  std::map<std::string, std::string> downloads_;
  size_t block_size_ = 512;
  std::mutex download_mutex_;
  std::condition_variable download_wake_;
  std::deque<std::string> download_queue_;  // file paths
  int completions_pending_ = 0;
  bool stopping_ = false;
  std::unique_ptr<platform::base::Thread> server_;
  std::unique_ptr<platform::base::Thread> completer_;

  int32_t width_ = 320;
  int32_t height_ = 240;
  CCriticalSection lock_;
  mutable CCriticalSection calls_lock_;
  std::vector<std::string> calls_;
};

}  // namespace plenar
