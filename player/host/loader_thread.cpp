#include "player/host/loader_thread.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <vector>

#include "platform/base/byte_order.h"
#include "platform/base/thread.h"
#include "player/engine/content_root.h"
#include "player/engine/engine.h"
#include "player/engine/world_loader.h"

namespace plenar {
namespace {

class EngineLoadTarget : public CObjectLoadTarget {
 public:
  explicit EngineLoadTarget(CEngine* engine) : engine_(engine) {}
  void BeginLoad() override { engine_->BeginLoad(static_cast<int32_t>(kPlayerObjectVersion)); }
  void Load(CDataFeed* feed) override {
    if (CContentRoot* root = engine_->GetContentRoot()) {
      root->OpenObjectFile(feed, kPlayerObjectVersion, kObjectMagic);
    }
  }
  void EndLoad() override { engine_->EndLoad(true); }

 private:
  CEngine* engine_;
};

// One download: the calls after BeginDownload reach the request it began and no other. The
// player replaces and aborts its loader when the next world's download starts, which may be
// after this one's completion made the next request current.
class WorldLoaderTarget : public CWorldDownloadTarget {
 public:
  explicit WorldLoaderTarget(CEngine* engine)
      : loader_(engine ? engine->GetWorldLoader() : nullptr) {}
  void BeginDownload() override {
    if (loader_) loader_->BeginDownload(&download_);
  }
  bool AppendData(const void* bytes, int32_t size) override {
    return loader_ && download_ != 0 && loader_->AppendData(bytes, size, download_);
  }
  void EndOfData() override {
    if (loader_ && download_ != 0) loader_->EndOfData(download_);
  }
  void AbortCurrentDownload() override {
    if (loader_ && download_ != 0) loader_->AbortDownload(download_);
  }
  void OnDownloadComplete() override {
    if (loader_ && download_ != 0) loader_->OnDownloadComplete(download_);
  }

 private:
  CWorldLoader* loader_;
  uint64_t download_ = 0;  // none began: nothing to feed or abort
};

}  // namespace

const char* ModuleString(int id) {
  switch (id) {
    case kStringNewerMinor:
      return "The object you are trying to view is created for a newer version of the Korvex "
             "plug-in. You may continue but the object might not be fully functional.";
    case kStringContinueLoading:
      return "Continue to load object";
    case kStringNewerMajor:
      return "The object you are trying to view is created for a newer version of the Korvex "
             "plug-in. To view this object you must install a new plug-in.";
    case kStringStopLoading:
      return "Stop loading object";
    case kStringDownloadPlugin:
      return "Download new plug-in";
    default:
      return "";
  }
}

std::unique_ptr<CObjectLoadTarget> MakeEngineLoadTarget(CEngine* engine) {
  return std::make_unique<EngineLoadTarget>(engine);
}

std::unique_ptr<CWorldDownloadTarget> MakeWorldLoaderTarget(CEngine* engine) {
  return std::make_unique<WorldLoaderTarget>(engine);
}

CLoaderThread::CLoaderThread() : CThread(/*join_on_delete=*/true) {}

CLoaderThread::~CLoaderThread() { Stop(false); }

bool CLoaderThread::StartLoader() {
  if (!Start(/*resume=*/false)) return false;
  thread_made_ = true;
  SetPriority(platform::base::kThreadPriorityAboveNormal);
  Resume();
  return true;
}

uint32_t CLoaderThread::Run() {
  CCriticalSectionLock lock(thread_lock_);
  started_.Set();
  // A refused load is run and ended even when the refusal's abort came first, before this
  // thread began or while it read: the engine closes it, and the player tells the page that
  // it failed. Refused bytes never reach the feed, so the load reads nothing of them.
  const auto go_on = [this] { return !IsAborted() || GetRefusal() != LoaderRefusal::kNone; };
  if (go_on()) {
    Begin();
    Load();
    if (go_on()) Finish();
  } else {
    Abandon();
  }
  ended_.store(true, std::memory_order_release);
  return 0;
}

void CLoaderThread::Stop(bool abort) {
  if (abort) aborted_.store(true, std::memory_order_release);
  if (!thread_made_) return;
  // The run holds the thread lock from its first step to its last: once it started,
  // taking the lock waits for its end.
  started_.Wait();
  CCriticalSectionLock lock(thread_lock_);
}

bool CLoaderThread::HasEnded() const { return ended_.load(std::memory_order_acquire); }

int CLoaderThread::CheckObjectHeader(const void* data, int32_t size) {
  if (header_done_) return kHeaderAccepted;
  if (size < 0) size = 0;
  const int missing = 8 - header_count_;
  if (size <= missing) {
    if (size > 0) std::memcpy(header_ + header_count_, data, static_cast<size_t>(size));
    header_count_ += size;
    return kHeaderAccepted;
  }
  std::memcpy(header_ + header_count_, data, static_cast<size_t>(missing));
  header_count_ = 8;
  header_done_ = true;
  if (std::memcmp(header_, "KVXF", 4) != 0) return kHeaderNotObject;
  const uint8_t* version = header_ + 4;
  if (version[0] == '0' && version[1] == '1') return kHeaderNoInteractivity;
  static constexpr uint8_t kOurs[4] = {'0', '9', '5', '1'};
  if (platform::base::LoadBE32(version) <= platform::base::LoadBE32(kOurs)) return kHeaderAccepted;
  const uint32_t major = (static_cast<uint32_t>(version[0]) << 8) | version[1];
  return major > ((uint32_t{'0'} << 8) | '9') ? kHeaderNewerMajor : kHeaderNewerMinor;
}

namespace {
// The object loaders alive, for ObjectLoadersIdle.
std::mutex g_feed_loaders_mutex;
std::vector<const CFeedLoaderThread*> g_feed_loaders;
}  // namespace

CFeedLoaderThread::CFeedLoaderThread(CLoaderHost* host, std::unique_ptr<CObjectLoadTarget> target)
    : host_(host), target_(std::move(target)) {
  std::lock_guard lock(g_feed_loaders_mutex);
  g_feed_loaders.push_back(this);
}

CFeedLoaderThread::~CFeedLoaderThread() {
  {
    std::lock_guard lock(g_feed_loaders_mutex);
    std::erase(g_feed_loaders, this);
  }
  // The reader must leave the feed before the feed goes.
  if (!HasEnded()) Abort();
  Stop(false);
}

bool CFeedLoaderThread::IsIdle() const {
  return !IsStarted() || HasEnded() || feed_.IsReaderWaiting();
}

bool ObjectLoadersIdle() {
  std::lock_guard lock(g_feed_loaders_mutex);
  return std::all_of(g_feed_loaders.begin(), g_feed_loaders.end(),
                     [](const CFeedLoaderThread* loader) { return loader->IsIdle(); });
}

void CFeedLoaderThread::Refuse(LoaderRefusal refusal) {
  SetRefusal(refusal);
  // The reader would otherwise take the bytes it got for a whole (empty) object.
  feed_.SetAbort();
}

bool CFeedLoaderThread::Append(const void* data, int32_t size) {
  switch (CheckObjectHeader(data, size)) {
    case kHeaderNotObject:
      Refuse(LoaderRefusal::kNotObject);
      return false;
    case kHeaderNoInteractivity:
      if (host_) host_->StartBuiltInNavigation();
      break;
    case kHeaderNewerMajor: {
      const int choice = host_ ? host_->ShowChoiceDialog(kStringNewerMajor, kStringDownloadPlugin,
                                                         kStringStopLoading, 0)
                               : kStringStopLoading;
      if (choice == kStringDownloadPlugin && host_) host_->ShowUpgradePage();
      if (choice == kStringDownloadPlugin || choice == kStringStopLoading) {
        Refuse(LoaderRefusal::kStoppedByUser);
        return false;
      }
      break;
    }
    case kHeaderNewerMinor: {
      const int choice = host_ ? host_->ShowChoiceDialog(kStringNewerMinor, kStringDownloadPlugin,
                                                         kStringContinueLoading, 0)
                               : kStringContinueLoading;
      if (choice == kStringDownloadPlugin) {
        if (host_) host_->ShowUpgradePage();
        Refuse(LoaderRefusal::kStoppedByUser);
        return false;
      }
      break;
    }
    default:
      break;
  }
  // False once the load is over: bytes after a whole object are not kept, and the control
  // stops the download.
  return feed_.Append(data, size);
}

void CFeedLoaderThread::EndOfData() { feed_.SetEndOfData(); }

void CFeedLoaderThread::Abort() {
  // Marked before the feed lets the reader go, so that an aborted load is never finished
  // (unless it was refused: that load ends as failed).
  aborted_.store(true, std::memory_order_release);
  feed_.SetAbort();
  Stop(true);
}

void CFeedLoaderThread::Begin() {
  if (target_) target_->BeginLoad();
}

void CFeedLoaderThread::Load() {
  if (target_) target_->Load(&feed_);
}

void CFeedLoaderThread::Finish() {
  if (target_) target_->EndLoad();
  // Only after the load counts as finished: an abort the refused bytes bring about must
  // find it done.
  feed_.EndReading();
}

CWorldLoaderThread::CWorldLoaderThread(std::unique_ptr<CWorldDownloadTarget> target)
    : target_(std::move(target)) {
  if (target_) target_->BeginDownload();
}

CWorldLoaderThread::~CWorldLoaderThread() {
  if (!HasEnded()) Abort();
  Stop(false);
}

bool CWorldLoaderThread::Append(const void* data, int32_t size) {
  if (CheckObjectHeader(data, size) < kHeaderAccepted) {
    SetRefusal(LoaderRefusal::kNotObject);
    return false;
  }
  // A world that passed its bound refuses the rest of its bytes.
  return !target_ || target_->AppendData(data, size);
}

void CWorldLoaderThread::EndOfData() {
  if (target_) target_->EndOfData();
}

void CWorldLoaderThread::Abort() {
  aborted_.store(true, std::memory_order_release);
  if (target_) target_->AbortCurrentDownload();
  Stop(true);
}

void CWorldLoaderThread::Load() {
  if (target_) target_->OnDownloadComplete();
}

}  // namespace plenar
