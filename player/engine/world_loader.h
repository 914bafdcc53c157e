// Further worlds loaded into a running engine. The loader keeps the engine's worlds and a
// queue of load requests served one at a time: the host downloads the world's file and
// feeds its bytes (BeginDownload, AppendData, EndOfData); when the download has ended,
// OnDownloadComplete reads the file into a private loader engine and BuildWorld moves its
// content into the real engine in nine stages under names that collide with nothing
// there, recording every name in the world's instance record.
//
// Ownership: a request owns its instance record, its loader engine and its feed until the
// build appends the record to the world's instances. A refused, cleared or dropped request
// deletes them, so no record is appended twice and an unload never frees what a build
// fills.
//
// Locks: the player lock (LockViewer), then the request queue's lock; never the reverse,
// and no feed read under the player lock.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "player/engine/engine.h"
#include "player/engine/world.h"
#include "player/format/critical_section.h"
#include "player/format/data_feed.h"
#include "player/format/object_list.h"
#include "player/scene/matrix4x4.h"

namespace plenar {

// What a "Load World" action asks for.
struct CLoadWorldParams {
  std::optional<std::string> url;          // replaces the world's URL when set
  std::optional<std::string> attach_node;  // the node to hang the world under
  CMatrix4x4 transform;                    // applied to the world's dummy when apply is set
  bool apply_transform = false;
  int32_t option = -1;
};

// An engine made only as a load target: no built-in objects, and host callbacks that do
// nothing (requests succeed without effect, capture is refused, no lock).
class CLoaderEngine : public CEngine {
 public:
  CLoaderEngine();
  bool GetViewRect(CRenderView*, CViewRect*) override { return true; }
  void SetMousePointer(CImageSet*) override {}
  void ShowClickableCursor(bool) override {}
  void SendMessageToHost(const char*) override {}
  bool RequestDownload(const char*, const char*) override { return true; }
  bool BeginMouseCapture() override { return false; }
  bool EndMouseCapture() override { return false; }
};

class CLoadRequest : public CListNode {
 public:
  CWorld* world = nullptr;
  std::optional<std::string> event_name;
  CLoadWorldParams params;
  std::unique_ptr<CWorldNameLists> instance;
  std::unique_ptr<CLoaderEngine> loader;
  std::unique_ptr<CDataFeed> feed;
  // Set when the world was unloaded while this request ran: the build is skipped.
  std::atomic<bool> world_gone{false};
  // Set when this request's download is aborted; it belongs to this request alone, so an
  // abort that comes late never reaches the request after it.
  std::atomic<bool> aborted{false};
  // The number BeginDownload gave this request's download (0 before it began).
  std::atomic<uint64_t> download{0};
};

// The queue of load requests; every operation under its own lock.
class CLoadRequestQueue {
 public:
  CLoadRequest* Current() const;
  // Appends the request; true when it became the current one.
  bool Enqueue(std::unique_ptr<CLoadRequest> request);
  // Deletes the current request and makes its successor current; returns that.
  CLoadRequest* PopCurrent();
  // Deletes every request that waits for the world (not the current one).
  void DropWaiting(const CWorld* world);
  // Calls f with the current request under the queue's lock, so that the loader cannot
  // pop and delete it meanwhile; only when it loads the world (any world for null). False
  // when there is no such request.
  template <typename F>
  bool WithCurrent(const CWorld* world, F f) {
    CCriticalSectionLock lock(lock_);
    auto* current = static_cast<CLoadRequest*>(requests_.GetHead());
    if (!current || (world && current->world != world)) return false;
    f(current);
    return true;
  }
  // Deletes every request.
  void Clear();
  int GetCount() const;
  // The lock, for callers that must look at the current request and act on it at once.
  CCriticalSection& Lock() { return lock_; }

 private:
  mutable CCriticalSection lock_;
  CObjectList requests_;
};

class CWorldLoader : public CObjectList {
 public:
  explicit CWorldLoader(CEngine* engine);
  ~CWorldLoader() override;

  CEngine* GetEngine() const { return engine_; }

  // A new world "World%d" with the smallest n >= 1 no world carries, appended.
  CWorld* NewWorld();
  // The first world of that name (case-sensitive), or null.
  CWorld* FindWorld(const char* name) const;
  // A world joins or leaves this loader's list; its name counts among this loader's
  // numbers exactly while it is listed here, so a world moved between loaders never
  // points at the numbers of one that is gone.
  void AdoptWorld(CWorld* world);
  void ReleaseWorld(CWorld* world);

  // Queues a load of the world; when it is the only request, asks the host to download
  // it. False for a null world or a world whose limit is reached. A request the host
  // refuses is dropped with its instance (still true).
  bool RequestWorld(CWorld* world, const CLoadWorldParams& params, const char* event_name);

  // --- The host's download thread ---------------------------------------------------------

  // The feed of the current request (made here with its loader engine), or null. The
  // download's number goes to `number` (when given): a host thread that serves one download
  // passes it to the calls below, so that a call that comes after its request was done
  // never reaches the request after it. Number 0 means the download in progress.
  CDataFeed* BeginDownload(uint64_t* number = nullptr);
  // A world's file waits whole in memory until its read begins, so a download may bring
  // at most the fixed part of a load's decode budget.
  static constexpr int64_t kMaxWorldFileBytes = int64_t{64} << 20;
  // Appends to the feed in progress. False when the bytes were not kept: no feed, a feed
  // that ended or was aborted, or a download that would pass kMaxWorldFileBytes (which
  // aborts the request). The host stops the transfer on false.
  bool AppendData(const void* bytes, int32_t n, uint64_t number = 0);
  // End of data on the feed in progress (none: nothing).
  void EndOfData(uint64_t number = 0);
  void AbortCurrentDownload() { AbortDownload(0); }
  // Aborts the download of that number while its request is current (0: the current
  // request's); a download that is over already is left alone.
  void AbortDownload(uint64_t number);
  void AbortAllDownloads();
  // Reads the downloaded file into the loader engine, builds it and starts the next
  // request. Runs on the host's world-loader thread.
  void OnDownloadComplete(uint64_t number = 0);
  // Whether a request is being served.
  bool IsBusy() const { return queue_.Current() != nullptr; }
  CLoadRequestQueue& GetQueue() { return queue_; }

  // --- Building and removing (world_build.cpp) -------------------------------------------

  // The nine stages; under the viewer lock.
  void BuildWorld(CLoaderEngine* loader, CWorld* world, CWorldNameLists* lists,
                  const CLoadWorldParams* params, bool attach);
  // Removes the items of the instance (or, without one, of the last instance when not all
  // and from tail, else of every instance with all) from the engine.
  void RemoveWorldObjects(CWorld* world, CWorldNameLists* instance, bool all, bool from_tail);
  // Drops the world's queued requests, stops its download, removes every instance and
  // deletes the world.
  void UnloadWorld(CWorld* world);
  // Redraws the views after a build step.
  void TouchViews() { engine_->Invalidate(true); }

  // Sharing of identical textures and materials between worlds (on by default).
  void SetTextureSharing(bool on) { share_textures_ = on; }
  void SetMaterialSharing(bool on) { share_materials_ = on; }
  bool SharesTextures() const { return share_textures_; }
  bool SharesMaterials() const { return share_materials_; }
  // The progress the last build reached (1.0 only after its ninth stage).
  float GetLastBuildProgress() const { return last_build_progress_; }
  // List entries, engine list members and holders visited by the unloads so far: what
  // the bound on an unload's work is measured by.
  uint64_t GetRemoveWork() const { return remove_work_; }

 private:
  // Asks the host for the world of request, which this thread has just made current,
  // dropping each refused request and going on with its successor, until one is accepted
  // or the queue is empty.
  void StartDownloads(CLoadRequest* request);
  void RemoveInstanceItems(CWorldNameLists* lists);
  // Aborts the current request's download; under the queue's lock.
  void AbortRequest(CLoadRequest* request);

  CEngine* engine_;
  // The numbers that the worlds' "World<n>" names carry.
  CNameNumbers world_numbers_{"World"};
  CLoadRequestQueue queue_;
  // The feed in progress and its loader engine, owned by the current request. The host's
  // download thread appends while the loader thread reads, so both are reached under
  // feed_lock_, which the completion clears before it deletes them.
  CCriticalSection feed_lock_;
  CDataFeed* feed_ = nullptr;
  CLoaderEngine* feed_loader_ = nullptr;
  int64_t feed_bytes_ = 0;        // appended to feed_; under feed_lock_
  uint64_t feed_number_ = 0;      // the number of feed_'s download (0: none); under feed_lock_
  uint64_t downloads_begun_ = 0;  // under feed_lock_
  std::atomic<bool> abort_all_{false};
  bool share_textures_ = true;
  bool share_materials_ = true;
  float last_build_progress_ = 0.0f;
  uint64_t remove_work_ = 0;
};

}  // namespace plenar
