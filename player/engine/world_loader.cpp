#include "player/engine/world_loader.h"

#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/base/log.h"
#include "player/engine/content_root.h"
#include "player/engine/load_tracker.h"
#include "player/engine/viewer_lock.h"
#include "player/format/chunk_object.h"
#include "player/format/numbered_name.h"
#include "player/format/tag.h"

namespace plenar {
namespace {

constexpr uint32_t kFileVersion = MakeTag("0951");
constexpr uint32_t kFileMagic = MakeTag("KVXF");

}  // namespace

CLoaderEngine::CLoaderEngine() { DeleteBuiltInObjects(); }

// --- CLoadRequestQueue ---------------------------------------------------------------------

CLoadRequest* CLoadRequestQueue::Current() const {
  CCriticalSectionLock lock(lock_);
  return static_cast<CLoadRequest*>(requests_.GetHead());
}

bool CLoadRequestQueue::Enqueue(std::unique_ptr<CLoadRequest> request) {
  CCriticalSectionLock lock(lock_);
  const bool first = requests_.IsEmpty();
  requests_.Append(request.release());
  return first;
}

CLoadRequest* CLoadRequestQueue::PopCurrent() {
  CCriticalSectionLock lock(lock_);
  if (CListNode* head = requests_.GetHead()) requests_.Delete(head);
  return static_cast<CLoadRequest*>(requests_.GetHead());
}

void CLoadRequestQueue::DropWaiting(const CWorld* world) {
  CCriticalSectionLock lock(lock_);
  CListNode* n = requests_.GetHead();
  if (n) n = n->GetNext();  // the current request is its runner's
  while (n) {
    CListNode* next = n->GetNext();
    if (static_cast<CLoadRequest*>(n)->world == world) requests_.Delete(n);
    n = next;
  }
}

void CLoadRequestQueue::Clear() {
  CCriticalSectionLock lock(lock_);
  for (auto* request : CListRange<CLoadRequest>(requests_.GetHead())) {
    if (!request->world_gone && request->world)
      request->world->SetInstanceCount(request->world->GetInstanceCount() - 1);
  }
  requests_.DeleteAll();
}

int CLoadRequestQueue::GetCount() const {
  CCriticalSectionLock lock(lock_);
  return requests_.GetCount();
}

// --- CWorldLoader ----------------------------------------------------------------------------

CWorldLoader::CWorldLoader(CEngine* engine) : engine_(engine) {}

CWorldLoader::~CWorldLoader() {
  queue_.Clear();
  DeleteAll();
}

// The worlds' names keep the numbers they carry up to date as they are named, read,
// renamed and deleted: a load of many worlds costs a look-up per world, not a walk.
CWorld* CWorldLoader::NewWorld() {
  // Held until the list takes it: naming it allocates.
  auto world = std::make_unique<CWorld>();
  world->SetName(("World" + std::to_string(world_numbers_.FirstFree())).c_str());
  CWorld* const added = world.release();
  AdoptWorld(added);
  return added;
}

void CWorldLoader::AdoptWorld(CWorld* world) {
  Append(world);
  world->SetNameNumbers(&world_numbers_);
}

void CWorldLoader::ReleaseWorld(CWorld* world) {
  world->SetNameNumbers(nullptr);
  Remove(world);
}

CWorld* CWorldLoader::FindWorld(const char* name) const {
  if (!name) return nullptr;
  for (auto* world : CListRange<CWorld>(GetHead()))
    if (world->GetName() && std::strcmp(world->GetName(), name) == 0) return world;
  return nullptr;
}

bool CWorldLoader::RequestWorld(CWorld* world, const CLoadWorldParams& params,
                                const char* event_name) {
  if (!world || world->IsFull()) return false;
  auto request = std::make_unique<CLoadRequest>();
  request->world = world;
  request->params = params;
  if (event_name) request->event_name = event_name;
  request->instance = std::make_unique<CWorldNameLists>();
  world->SetInstanceCount(world->GetInstanceCount() + 1);
  if (params.url) world->SetUrl(params.url->c_str());
  CLoadRequest* queued = request.get();
  if (!queue_.Enqueue(std::move(request))) return true;
  StartDownloads(queued);
  return true;
}

void CWorldLoader::StartDownloads(CLoadRequest* request) {
  // Only the thread that made a request current starts it, so the current request stays
  // put while the host is asked. That thread learns it from Enqueue or PopCurrent: read
  // again afterwards, the queue may already hold a request another thread made current
  // and started.
  while (request) {
    std::string url, third;
    {
      CViewerLockScope lock(engine_);
      if (!request->world_gone) {
        url = request->world->GetUrl() ? request->world->GetUrl() : "";
        third = request->world->GetThird() ? request->world->GetThird() : "";
      }
    }
    if (!request->world_gone && engine_->RequestDownload(url.c_str(), third.c_str())) return;
    {
      CViewerLockScope lock(engine_);
      if (!request->world_gone)
        request->world->SetInstanceCount(request->world->GetInstanceCount() - 1);
    }
    request = queue_.PopCurrent();
  }
}

CDataFeed* CWorldLoader::BeginDownload(uint64_t* number) {
  if (number) *number = 0;
  CLoadRequest* request = queue_.Current();
  if (!request || request->feed) return nullptr;
  auto loader = std::make_unique<CLoaderEngine>();
  loader->SetTempPath(engine_->GetTempPath());
  // The world is read into the loader's tree but held by this page: its load shares the
  // page's allowance.
  if (loader->GetContentRoot()) loader->GetContentRoot()->SetPageBudgets(engine_->GetPageBudgets());
  loader->BeginLoad(0);
  request->feed = std::make_unique<CDataFeed>();
  request->loader = std::move(loader);
  CCriticalSectionLock lock(feed_lock_);
  feed_ = request->feed.get();
  feed_loader_ = request->loader.get();
  feed_bytes_ = 0;
  feed_number_ = ++downloads_begun_;
  request->download = feed_number_;
  if (number) *number = feed_number_;
  if (request->aborted || abort_all_) feed_->SetAbort(true);
  return feed_;
}

bool CWorldLoader::AppendData(const void* bytes, int32_t n, uint64_t number) {
  float progress = 0.0f;
  bool too_large = false;
  bool kept = false;
  {
    CCriticalSectionLock lock(feed_lock_);
    if (!feed_ || (number != 0 && number != feed_number_)) return false;
    too_large = n > 0 && feed_bytes_ + n > kMaxWorldFileBytes;
    if (!too_large) {
      kept = feed_->Append(bytes, n);
      if (kept) feed_bytes_ += n;
    }
    if (feed_loader_ && feed_loader_->GetContentRoot())
      progress = feed_loader_->GetContentRoot()->GetLoadProgress();
  }
  if (too_large) {
    platform::base::Log(
        platform::base::LogLevel::kWarning,
        "world download passes " + std::to_string(kMaxWorldFileBytes) + " bytes; aborted");
    AbortDownload(number);
    return false;
  }
  CViewerLockScope lock(engine_);
  if (engine_->GetContentRoot()) engine_->GetContentRoot()->SetProgressOverride(true, progress);
  engine_->Invalidate(true);
  return kept;
}

void CWorldLoader::EndOfData(uint64_t number) {
  CCriticalSectionLock lock(feed_lock_);
  if (feed_ && (number == 0 || number == feed_number_)) feed_->SetEndOfData(true);
}

void CWorldLoader::AbortDownload(uint64_t number) {
  // The abort is decided on the request itself under the queue's lock: one that meets the
  // loader's pop either reaches the request it was meant for or none.
  queue_.WithCurrent(nullptr, [this, number](CLoadRequest* request) {
    if (number == 0 || request->download == number) AbortRequest(request);
  });
}

void CWorldLoader::AbortRequest(CLoadRequest* request) {
  request->aborted = true;
  CCriticalSectionLock lock(feed_lock_);
  // While the request is current, a feed in progress is its own.
  if (feed_) feed_->SetAbort(true);
}

void CWorldLoader::AbortAllDownloads() {
  if (!queue_.Current()) return;
  abort_all_ = true;
  CCriticalSectionLock lock(feed_lock_);
  if (feed_) feed_->SetAbort(true);
}

void CWorldLoader::OnDownloadComplete(uint64_t number) {
  CLoadRequest* request = queue_.Current();
  if (!request || !request->feed || (number != 0 && request->download != number)) return;
  CLoaderEngine* loader = request->loader.get();
  {
    CViewerLockScope lock(engine_);
    if (engine_->GetContentRoot()) engine_->GetContentRoot()->SetProgressOverride(true, 0.0f);
  }
  // Nothing else knows the loader engine: reading it takes no lock.
  if (loader->GetContentRoot())
    loader->GetContentRoot()->OpenObjectFile(request->feed.get(), kFileVersion, kFileMagic);
  if (!request->aborted && !abort_all_) {
    loader->EndLoad(false);
    if (CContentRoot* root = loader->GetContentRoot()) {
      root->NotifyChanged();
      if (CLoadTracker* tracker = loader->GetLoadTracker();
          tracker && tracker->ResolvePendingClones(root->GetObjectGroup()
                                                       ? root->GetObjectGroup()->GetFirstChild()
                                                       : nullptr) > 0) {
        root->NotifyChanged();
      }
    }
    CViewerLockScope lock(engine_);
    // An unload while the file was read leaves nothing to build into.
    if (!request->world_gone) {
      CWorld* world = request->world;
      world->SetCurrentInstance(request->instance.get());
      BuildWorld(loader, world, request->instance.get(), &request->params, true);
      if (engine_->GetContentRoot()) engine_->GetContentRoot()->NotifyChanged();
      if (request->event_name) {
        if (CEvent* event = engine_->FindEvent(request->event_name->c_str()))
          engine_->PostTriggerEvent(event, world->GetName());
      }
      engine_->Invalidate(false);
      world->GetInstances().Append(request->instance.release());
      world->SetCurrentInstance(nullptr);
    }
  } else {
    CViewerLockScope lock(engine_);
    if (!request->world_gone)
      request->world->SetInstanceCount(request->world->GetInstanceCount() - 1);
  }
  {
    CCriticalSectionLock lock(feed_lock_);
    feed_ = nullptr;
    feed_loader_ = nullptr;
    feed_number_ = 0;
  }
  {
    // The loader engine may still hold what the build left behind: it goes while no frame
    // runs.
    CViewerLockScope lock(engine_);
    request->loader.reset();
    request->feed.reset();
    if (engine_->GetContentRoot()) engine_->GetContentRoot()->SetProgressOverride(false, 0.0f);
  }
  CLoadRequest* next = queue_.PopCurrent();
  if (abort_all_) {
    // The dropped requests give back the instances they counted.
    CViewerLockScope lock(engine_);
    queue_.Clear();
    abort_all_ = false;
    return;
  }
  StartDownloads(next);
}

void CWorldLoader::UnloadWorld(CWorld* world) {
  if (!world) return;
  CViewerLockScope lock(engine_);
  queue_.DropWaiting(world);
  queue_.WithCurrent(world, [this](CLoadRequest* request) {
    request->world_gone = true;
    AbortRequest(request);
  });
  RemoveWorldObjects(world, nullptr, true, false);
  ReleaseWorld(world);
  delete world;
}

}  // namespace plenar
