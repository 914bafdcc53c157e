// The threads that carry object bytes into the engine. Bytes arrive on the control's thread
// in blocks; the loader checks the first eight of them there (magic "KVXF" and the format
// version, asking the user through a choice dialog when the object was made for a newer
// player) and puts the bytes where the engine reads them. Its thread runs the engine's
// reader, which blocks on the data until the stream ends or is aborted.
//
// The feed loader reads the control's own object into the engine's content root; the world
// loader feeds a world file the engine asked for into the engine's world loader.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>

#include "platform/base/event.h"
#include "player/format/critical_section.h"
#include "player/format/data_feed.h"
#include "player/format/tag.h"
#include "player/format/thread.h"

namespace plenar {

class CEngine;

// The object version this player reads, and the magic of object files.
inline constexpr uint32_t kPlayerObjectVersion = MakeTag("0951");
inline constexpr uint32_t kObjectMagic = MakeTag("KVXF");

// Results of the header check.
inline constexpr int kHeaderNotObject = 1;
inline constexpr int kHeaderNoInteractivity = 3;  // format 01xx
inline constexpr int kHeaderAccepted = 4;         // also: not decided yet
inline constexpr int kHeaderNewerMajor = 5;
inline constexpr int kHeaderNewerMinor = 6;

// The module's strings of the dialogs.
inline constexpr int kStringNewerMinor = 107;
inline constexpr int kStringContinueLoading = 109;
inline constexpr int kStringNewerMajor = 110;
inline constexpr int kStringStopLoading = 111;
inline constexpr int kStringDownloadPlugin = 112;
// The text of a module string; empty for an unknown id.
const char* ModuleString(int id);

// What the loader asks of its player, on the control's thread.
class CLoaderHost {
 public:
  virtual ~CLoaderHost() = default;
  // A format 01xx object: the player navigates by itself.
  virtual void StartBuiltInNavigation() = 0;
  virtual void ShowUpgradePage() = 0;
  // The modal choice dialog: the message's string id and up to three option ids (0: none).
  // Returns the chosen option's id (or whatever the dialog answered).
  virtual int ShowChoiceDialog(int message_id, int option1, int option2, int option3) = 0;
};

// The engine steps of the feed loader: begin, read the file from the feed, end.
class CObjectLoadTarget {
 public:
  virtual ~CObjectLoadTarget() = default;
  virtual void BeginLoad() = 0;
  virtual void Load(CDataFeed* feed) = 0;
  virtual void EndLoad() = 0;
};
// The engine's own steps: BeginLoad("0951"), the content root's OpenObjectFile(feed,
// "0951", "KVXF"), EndLoad(true).
std::unique_ptr<CObjectLoadTarget> MakeEngineLoadTarget(CEngine* engine);

// The world loader's download steps, as the world loader thread uses them.
class CWorldDownloadTarget {
 public:
  virtual ~CWorldDownloadTarget() = default;
  virtual void BeginDownload() = 0;
  // False when the bytes were not kept (the world's download ended or passed its
  // bound): the transfer stops.
  virtual bool AppendData(const void* bytes, int32_t size) = 0;
  virtual void EndOfData() = 0;
  virtual void AbortCurrentDownload() = 0;
  virtual void OnDownloadComplete() = 0;
};
// The engine's world loader (nothing happens without one).
std::unique_ptr<CWorldDownloadTarget> MakeWorldLoaderTarget(CEngine* engine);

// Why a loader refused its stream.
enum class LoaderRefusal {
  kNone,
  kNotObject,      // wrong magic, or a world of format 01xx
  kStoppedByUser,  // a dialog stopped an object made for a newer player
};

class CLoaderThread : public CThread {
 public:
  CLoaderThread();
  // Waits for the run (a loader is aborted or ended before it is deleted).
  ~CLoaderThread() override;

  // Starts the thread at priority above normal. False when it could not be made.
  bool StartLoader();

  // Control's thread: takes the next block. False when the stream is refused: nothing of
  // this block was stored and the reader sees the stream end without data from then on.
  virtual bool Append(const void* data, int32_t size) = 0;
  // Control's thread: how many more bytes are welcome now; at 0, on_room is called once,
  // from the reader's thread, when they are. A loader that buffers nothing always has the
  // room of a full feed.
  virtual int64_t Room(std::function<void()> on_room) { return CDataFeed::kMaxPendingBytes; }
  virtual void EndOfData() = 0;
  // Stops the reader and waits until the run is over.
  virtual void Abort() = 0;

  // Waits until the run is over; `abort` first tells the run to skip what it has not begun.
  void Stop(bool abort);
  // The header check: kHeaderAccepted until the eight bytes are complete and a later block
  // arrives, then the verdict (a block that exactly completes them is only stored).
  int CheckObjectHeader(const void* data, int32_t size);

  bool IsAborted() const { return aborted_.load(std::memory_order_acquire); }
  bool HasEnded() const;
  // Whether StartLoader made the thread.
  bool IsStarted() const { return thread_made_; }
  LoaderRefusal GetRefusal() const { return refusal_.load(std::memory_order_acquire); }

 protected:
  uint32_t Run() override;
  virtual void Begin() = 0;
  virtual void Load() = 0;
  virtual void Finish() = 0;
  // Runs instead of the load when an abort came before it: what must end even then.
  virtual void Abandon() {}
  void SetRefusal(LoaderRefusal refusal) { refusal_.store(refusal, std::memory_order_release); }

  std::atomic<bool> aborted_{false};

 private:
  CCriticalSection thread_lock_;
  platform::base::ManualResetEvent started_;
  bool thread_made_ = false;
  std::atomic<bool> ended_{false};
  uint8_t header_[8] = {};
  bool header_done_ = false;
  int header_count_ = 0;
  std::atomic<LoaderRefusal> refusal_{LoaderRefusal::kNone};
};

// The control's own object: bytes into a feed that the engine's reader drains.
class CFeedLoaderThread : public CLoaderThread {
 public:
  CFeedLoaderThread(CLoaderHost* host, std::unique_ptr<CObjectLoadTarget> target);
  ~CFeedLoaderThread() override;

  bool Append(const void* data, int32_t size) override;
  int64_t Room(std::function<void()> on_room) override { return feed_.Room(std::move(on_room)); }
  void EndOfData() override;
  void Abort() override;
  CDataFeed* GetFeed() { return &feed_; }
  // Not started, ended, or its reader waits for bytes.
  bool IsIdle() const;

 protected:
  void Begin() override;
  void Load() override;
  void Finish() override;

 private:
  void Refuse(LoaderRefusal refusal);

  CLoaderHost* host_;
  std::unique_ptr<CObjectLoadTarget> target_;
  CDataFeed feed_;
};

// Whether every object loader of the process has taken in all the bytes fed to it so far
// (or ended, or never started): a loader still parsing could go on without the clock moving.
// The control's thread, which also makes and deletes the loaders.
bool ObjectLoadersIdle();

// A world file: bytes into the engine's world loader, whose completion runs on this thread.
class CWorldLoaderThread : public CLoaderThread {
 public:
  // Asks the target to begin a download.
  explicit CWorldLoaderThread(std::unique_ptr<CWorldDownloadTarget> target);
  ~CWorldLoaderThread() override;

  bool Append(const void* data, int32_t size) override;
  void EndOfData() override;
  void Abort() override;

 protected:
  void Begin() override {}
  void Load() override;
  void Finish() override {}
  // The completion ends the download's request and starts the next queued one, so it runs
  // for an aborted download too (it reads nothing of an aborted feed).
  void Abandon() override { Load(); }

 private:
  std::unique_ptr<CWorldDownloadTarget> target_;
};

}  // namespace plenar
