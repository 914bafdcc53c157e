// The engine's sounds: the list that owns them, playback with at most one wave and one
// MIDI sound at a time, the four request queues the engine's frames work through, and the
// media control's notices turned into "Sound completion" events.
//
// Threads: the queues may be filled from any thread (payloads queue their sounds from the
// loader thread); notices arrive from the host's window thread or the media backend's. The
// list changes under the engine's sound lock; everything else runs on the engine thread
// inside ProcessSoundQueues.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_set>
#include <vector>

#include "platform/media/media_control.h"
#include "player/format/decode_budget.h"
#include "player/format/list_index.h"
#include "player/format/object_list.h"
#include "player/scene/property.h"

namespace plenar {

class CChunkStream;
class CSoundEngine;
class CSoundObject;

class CSoundManager : public CPropertyList {
 public:
  explicit CSoundManager(CSoundEngine* engine);
  // Stops every playing sound (posting completions), closes every player, detaches and
  // deletes every sound.
  ~CSoundManager() override;

  // --- The list --------------------------------------------------------------------------

  // Appends the sound (once) under the sound lock; a sound without an engine goes under the
  // engine's root content object, which records engine and manager in it.
  void AddSound(CSoundObject* sound);
  // AddSound for a sound the caller made: it stays the caller's until the list holds it,
  // so that a refused allocation on the way deletes it. Returns it.
  CSoundObject* AddSound(std::unique_ptr<CSoundObject> sound);
  // Detaches, unlinks and deletes the sound, under the sound lock.
  void RemoveSound(CSoundObject* sound);
  // The first sound of the name ignoring case, through an index of the list.
  CSoundObject* FindByName(const char* name) const;
  // Sounds walked to index the list by name so far.
  size_t GetNameIndexWalked() const { return names_.GetWalked(); }
  CSoundObject* FindById(uint32_t device_id) const;
  CSoundObject* GetFirst() const;
  // Whether the sound is in the list, in constant time, under the sound lock (the loader
  // thread adds sounds while the engine's frames look them up).
  bool HasSound(const CSoundObject* sound) const;
  const CObjectList& sounds() const { return sounds_; }
  // Reads a "7400" body: "7401" wave and "7402" MIDI entries, other chunks skipped.
  bool ReadSoundList(CChunkStream& stream);

  // --- Playback --------------------------------------------------------------------------

  // Opens the sound when needed, stops the sound of the same kind, plays the range with a
  // notice to the window. False when it cannot be opened or played.
  bool Play(CSoundObject* sound);
  // Stops a playing sound and posts its completion (code 13); nothing otherwise.
  void Stop(CSoundObject* sound);
  // Stops every playing sound without posting anything.
  void StopAll();
  // Refreshes the position of playing sounds that a motion follows.
  void PollPlaying();
  // Stops every playing sound (posting), then closes and removes every sound; the
  // records posted about a removed sound are withdrawn with it.
  void RemoveAll();
  // Stops the sound if it plays, closes its player and removes it.
  void ReleaseSound(CSoundObject* sound);
  void SetNotifyWindow(platform::media::NotifyWindow window) { notify_window_ = window; }
  platform::media::NotifyWindow GetNotifyWindow() const { return notify_window_; }
  // The alias of the next player: this manager's n-th player is "sws" n, followed by the
  // manager's number when other managers of the process were live before it.
  std::string NextAlias();

  // --- Requests and notices ---------------------------------------------------------------

  void QueueSoundReady(CSoundObject* sound);
  void QueueSoundPlay(CSoundObject* sound);
  void QueueSoundStop(CSoundObject* sound);
  void QueueSoundRemove(CSoundObject* sound);
  // A media-control message: 953 only; the notice is kept for the next pass. Any thread.
  void OnMciNotify(platform::media::NotifyWindow window, uint32_t message, uint64_t wparam,
                   uint64_t lparam);
  // The engine's pass over the requests, once per frame: notices, removals, sounds ready
  // to open, plays, stops, then the positions.
  void ProcessSoundQueues();

  // Called with each sound whose completion is posted (traces).
  void SetCompletionObserver(std::function<void(CSoundObject*)> observer) {
    completion_observer_ = std::move(observer);
  }

  // A sound is being destroyed: forget it everywhere, the engine's queued records
  // included.
  void Forget(CSoundObject* sound);

 private:
  struct PlayingEntry : CListNode {
    CSoundObject* sound = nullptr;
  };
  // A request queue: each sound once, in the order first queued. A withdrawn sound is
  // dropped from the set only, so queuing and withdrawing cost constant time however many
  // sounds a world has.
  struct SoundQueue {
    std::vector<CSoundObject*> order;
    std::unordered_set<const CSoundObject*> members;
    void Push(CSoundObject* sound);
    void Erase(const CSoundObject* sound) { members.erase(sound); }
    // The queued sounds, in order; the queue is empty afterwards.
    std::vector<CSoundObject*> Take();
  };
  struct Notice {
    uint32_t device;
    uint32_t serial;
    uint64_t flags;
  };
  // The engine's player of the kind (1 wave, 2 MIDI) costs its page while the manager
  // lives: charged at the kind's first play. False when the page has no room for it.
  bool ChargePlayer(uint8_t kind);
  // AddSound's work; held (when given) owns the sound until the list does.
  void Join(CSoundObject* sound, std::unique_ptr<CSoundObject>* held);
  PlayingEntry* FindPlaying(const CSoundObject* sound) const;
  void RemovePlaying(const CSoundObject* sound);
  void Complete(CSoundObject* sound);
  void HandleNotice(const Notice& notice);

  platform::media::NotifyWindow notify_window_ = 0;
  CSoundEngine* engine_;
  CObjectList sounds_;  // owning
  CListFoldedNameIndex<CSoundObject> names_;
  std::unordered_set<const CSoundObject*> members_;  // the sounds of sounds_, for lookups
  CObjectList playing_;
  uint32_t alias_counter_ = 0;
  uint32_t manager_number_ = 0;  // the smallest free among live managers, from 1

  std::mutex queue_mutex_;
  SoundQueue ready_, plays_, stops_, removals_;
  std::mutex notice_mutex_;
  std::vector<Notice> notices_;
  std::function<void(CSoundObject*)> completion_observer_;
  platform::base::DecodeCharge
      player_charges_[3];  // by kind: what the engine's players cost its page
};

}  // namespace plenar
