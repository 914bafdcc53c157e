#include "player/sound/sound_manager.h"

#include <algorithm>
#include <memory>
#include <new>
#include <set>

#include "platform/base/log.h"
#include "player/format/chunk_stream.h"
#include "player/format/page_budgets.h"
#include "player/sound/sound_engine.h"
#include "player/sound/sound_object.h"
#include "player/sound/sound_player.h"

namespace plenar {
namespace {

constexpr uint8_t kSoundCompleted = 13;
// What an engine's player of each kind holds once made (its pipeline, and for MIDI the
// synthesiser with its sounds): a first play of each adds about 11 and 29 MB to a headless
// player's peak, GStreamer's start included.
constexpr uint64_t kWavePlayerBytes = uint64_t{8} << 20;
constexpr uint64_t kMidiPlayerBytes = uint64_t{24} << 20;
constexpr uint32_t kTagWaveEntry = MakeTag("7401");
constexpr uint32_t kTagMidiEntry = MakeTag("7402");

// The numbers of the live managers: each takes the smallest free one, so a manager alone
// in its process is number 1 and its aliases are plain "sws" n.
std::mutex g_numbers_mutex;
std::set<uint32_t> g_manager_numbers;

uint32_t TakeManagerNumber() {
  std::lock_guard<std::mutex> lock(g_numbers_mutex);
  uint32_t n = 1;
  while (g_manager_numbers.count(n)) ++n;
  g_manager_numbers.insert(n);
  return n;
}

void ReleaseManagerNumber(uint32_t n) {
  std::lock_guard<std::mutex> lock(g_numbers_mutex);
  g_manager_numbers.erase(n);
}

// Holds the engine's sound lock for a scope.
class CSoundLock {
 public:
  explicit CSoundLock(CSoundEngine* engine) : engine_(engine) {
    if (engine_) engine_->LockSounds();
  }
  ~CSoundLock() {
    if (engine_) engine_->UnlockSounds();
  }

 private:
  CSoundEngine* engine_;
};

}  // namespace

void CSoundManager::SoundQueue::Push(CSoundObject* sound) {
  if (sound && members.insert(sound).second) order.push_back(sound);
}

std::vector<CSoundObject*> CSoundManager::SoundQueue::Take() {
  std::vector<CSoundObject*> taken;
  for (CSoundObject* sound : order)
    if (members.erase(sound)) taken.push_back(sound);
  order.clear();
  members.clear();
  return taken;
}

CSoundManager::CSoundManager(CSoundEngine* engine)
    : engine_(engine), manager_number_(TakeManagerNumber()) {}

CSoundManager::~CSoundManager() {
  while (PlayingEntry* entry = static_cast<PlayingEntry*>(playing_.GetHead())) Stop(entry->sound);
  // The sounds are closed and detached first; then what the engine keeps about them is
  // forgotten for all at once, before they go.
  std::vector<CPropertyList*> leaving;
  std::vector<CSoundObject*> gone;
  while (CListNode* node = sounds_.GetHead()) {
    CSoundObject* sound = static_cast<CSoundObject*>(node);
    sounds_.RemoveMember(sound);
    members_.erase(sound);
    sound->SetManager(nullptr);
    sound->ClosePlayer();
    if (sound->GetParent()) sound->Detach();
    leaving.push_back(sound);
    gone.push_back(sound);
  }
  if (engine_ && !leaving.empty()) engine_->ForgetEventsOfSounds(leaving);
  for (CSoundObject* sound : gone) delete sound;
  ReleaseManagerNumber(manager_number_);
}

std::string CSoundManager::NextAlias() {
  ++alias_counter_;
  std::string alias = "sws" + std::to_string(alias_counter_);
  // Managers after the first in the process keep their numbering apart.
  if (manager_number_ > 1) alias += "_" + std::to_string(manager_number_);
  return alias;
}

void CSoundManager::AddSound(CSoundObject* sound) { Join(sound, nullptr); }

CSoundObject* CSoundManager::AddSound(std::unique_ptr<CSoundObject> sound) {
  CSoundObject* joined = sound.get();
  Join(joined, &sound);
  return joined;
}

void CSoundManager::Join(CSoundObject* sound, std::unique_ptr<CSoundObject>* held) {
  if (!sound) return;
  CChunkObject* parent = nullptr;
  {
    CSoundLock lock(engine_);
    // The member set's node is the allocation of joining: until it is made, the sound is
    // still the caller's.
    if (members_.insert(sound).second) sounds_.Append(sound);
    if (held) held->release();
    sound->SetManager(this);
    if (!sound->GetEngine() && !sound->GetParent() && engine_) parent = engine_->GetSoundParent();
    if (!parent) sound->SetEngine(engine_, this);
  }
  // Attaching announces the sound, and the engine's link records engine and manager.
  if (parent) {
    CSoundLock lock(engine_);
    parent->AddChild(sound);
    if (!sound->GetEngine()) sound->SetEngine(engine_, this);
  }
}

void CSoundManager::RemoveSound(CSoundObject* sound) {
  if (!sound) return;
  {
    CSoundLock lock(engine_);
    if (sound->GetParent()) sound->Detach();
    if (members_.erase(sound)) sounds_.RemoveMember(sound);
  }
  sound->SetManager(nullptr);
  Forget(sound);
  delete sound;
}

void CSoundManager::Forget(CSoundObject* sound) {
  {
    CSoundLock lock(engine_);
    if (members_.erase(sound)) sounds_.RemoveMember(sound);
  }
  RemovePlaying(sound);
  // Its completion, posted by the stop that came before, names a sound that goes now.
  if (engine_) engine_->ForgetSoundEvents(sound);
  std::lock_guard<std::mutex> lock(queue_mutex_);
  for (SoundQueue* queue : {&ready_, &plays_, &stops_, &removals_}) queue->Erase(sound);
}

CSoundObject* CSoundManager::FindByName(const char* name) const {
  if (!name) return nullptr;
  return names_.Find(sounds_, FoldCase(name), CSoundObject::GetNameChanges());
}

CSoundObject* CSoundManager::FindById(uint32_t device_id) const {
  for (CSoundObject* sound : sounds_.Items<CSoundObject>())
    if (sound->GetDeviceId() == device_id) return sound;
  return nullptr;
}

bool CSoundManager::HasSound(const CSoundObject* sound) const {
  CSoundLock lock(engine_);
  return members_.count(sound) != 0;
}

CSoundObject* CSoundManager::GetFirst() const {
  return static_cast<CSoundObject*>(sounds_.GetHead());
}

bool CSoundManager::ReadSoundList(CChunkStream& stream) {
  for (;;) {
    if (stream.status() == StreamStatus::kError) return false;
    const uint32_t tag = stream.PeekTag();
    if (tag == kTagEnd) return true;
    if (tag != kTagWaveEntry && tag != kTagMidiEntry) {
      stream.SkipChunk();
      continue;
    }
    stream.TakeTag();
    // Held here until it joins: a read the budget refuses unwinds through this frame.
    std::unique_ptr<CSoundObject> sound(new (std::nothrow) CSoundObject);
    if (!sound) return false;
    sound->SetKind(tag == kTagWaveEntry ? kSoundWave : kSoundMidi);
    // The sound is read before it joins: the frame thread finds and plays only whole
    // sounds. The engine lends its codecs for the read.
    sound->SetEngine(engine_, nullptr);
    bool ok;
    {
      auto body = CChunkStream::InitOverChunk(stream);
      ok = sound->Read(*body);
    }
    sound->SetEngine(nullptr, nullptr);
    AddSound(std::move(sound));
    if (!ok) return false;
  }
}

CSoundManager::PlayingEntry* CSoundManager::FindPlaying(const CSoundObject* sound) const {
  for (PlayingEntry* entry : playing_.Items<PlayingEntry>())
    if (entry->sound == sound) return entry;
  return nullptr;
}

void CSoundManager::RemovePlaying(const CSoundObject* sound) {
  if (PlayingEntry* entry = FindPlaying(sound)) playing_.Delete(entry);
}

bool CSoundManager::ChargePlayer(uint8_t kind) {
  if (kind != kSoundWave && kind != kSoundMidi) return true;
  platform::base::DecodeCharge& charge = player_charges_[kind];
  CPageBudgets* page = engine_ ? engine_->GetPageBudgets() : nullptr;
  if (!page || charge.held() > 0) return true;
  if (page->Charge(kind == kSoundWave ? kWavePlayerBytes : kMidiPlayerBytes, &charge)) return true;
  platform::base::Log(platform::base::LogLevel::kWarning,
                      std::string("the page has no room left for its ") +
                          (kind == kSoundWave ? "wave" : "MIDI") + " sound player");
  return false;
}

bool CSoundManager::Play(CSoundObject* sound) {
  if (!sound) return false;
  if (!sound->IsOpen()) sound->OpenPlayer();
  if (!sound->IsOpen() || !sound->GetPlayer()) return false;
  if (!ChargePlayer(sound->GetKind())) return false;
  for (PlayingEntry* entry : playing_.Items<PlayingEntry>()) {
    if (entry->sound->GetKind() != sound->GetKind()) continue;
    // The stopped sound's completion comes with the notice the stop produces.
    if (entry->sound->GetPlayer()) entry->sound->GetPlayer()->Stop();
    playing_.Delete(entry);
    break;
  }
  if (!sound->GetPlayer()->Play(sound->GetPlayFrom(), sound->GetPlayTo())) return false;
  sound->SetPlaying(true);
  if (!FindPlaying(sound)) {
    PlayingEntry* entry = new (std::nothrow) PlayingEntry;
    if (entry) {
      entry->sound = sound;
      playing_.Append(entry);
    }
  }
  return true;
}

void CSoundManager::Complete(CSoundObject* sound) {
  sound->SetPlaying(false);
  RemovePlaying(sound);
  if (completion_observer_) completion_observer_(sound);
  if (engine_) engine_->PostSoundEvent(kSoundCompleted, sound);
}

void CSoundManager::Stop(CSoundObject* sound) {
  if (!sound || !FindPlaying(sound)) return;
  sound->ResetPlaysDone();
  if (sound->GetPlayer()) sound->GetPlayer()->Stop();
  Complete(sound);
}

void CSoundManager::StopAll() {
  while (PlayingEntry* entry = static_cast<PlayingEntry*>(playing_.GetHead())) {
    if (entry->sound->GetPlayer()) entry->sound->GetPlayer()->Stop();
    entry->sound->SetPlaying(false);
    playing_.Delete(entry);
  }
}

void CSoundManager::PollPlaying() {
  for (PlayingEntry* entry : playing_.Items<PlayingEntry>())
    if (entry->sound->FollowsPosition() && entry->sound->GetPlayer())
      entry->sound->GetPlayer()->UpdatePosition();
}

void CSoundManager::RemoveAll() {
  while (PlayingEntry* entry = static_cast<PlayingEntry*>(playing_.GetHead())) Stop(entry->sound);
  while (CSoundObject* sound = GetFirst()) {
    sound->ClosePlayer();
    RemoveSound(sound);
  }
}

void CSoundManager::ReleaseSound(CSoundObject* sound) {
  if (!sound || !HasSound(sound)) return;
  if (FindPlaying(sound)) Stop(sound);
  sound->ClosePlayer();
  RemoveSound(sound);
}

void CSoundManager::QueueSoundReady(CSoundObject* sound) {
  std::lock_guard<std::mutex> lock(queue_mutex_);
  ready_.Push(sound);
}
void CSoundManager::QueueSoundPlay(CSoundObject* sound) {
  std::lock_guard<std::mutex> lock(queue_mutex_);
  plays_.Push(sound);
}
void CSoundManager::QueueSoundStop(CSoundObject* sound) {
  std::lock_guard<std::mutex> lock(queue_mutex_);
  stops_.Push(sound);
}
void CSoundManager::QueueSoundRemove(CSoundObject* sound) {
  std::lock_guard<std::mutex> lock(queue_mutex_);
  removals_.Push(sound);
}

void CSoundManager::OnMciNotify(platform::media::NotifyWindow, uint32_t message, uint64_t wparam,
                                uint64_t lparam) {
  if (message != platform::media::kMciNotifyMessage) return;
  std::lock_guard<std::mutex> lock(notice_mutex_);
  notices_.push_back({static_cast<uint32_t>(lparam), static_cast<uint32_t>(lparam >> 32), wparam});
}

void CSoundManager::HandleNotice(const Notice& notice) {
  CSoundObject* sound = FindById(notice.device);
  // Only the current play of a playing sound may end it.
  if (!sound || !sound->IsPlaying() || !sound->GetPlayer() ||
      sound->GetPlayer()->GetPlaySerial() != notice.serial)
    return;
  if (notice.flags == platform::media::kNotifySuccessful) {
    if (sound->IsLooping() || sound->AdvanceWrappingCounter()) {
      QueueSoundPlay(sound);
      return;
    }
    Complete(sound);
  } else if (notice.flags == platform::media::kNotifySuperseded ||
             notice.flags == platform::media::kNotifyAborted ||
             notice.flags == platform::media::kNotifyFailure) {
    Complete(sound);
  }
}

void CSoundManager::ProcessSoundQueues() {
  std::vector<Notice> notices;
  {
    std::lock_guard<std::mutex> lock(notice_mutex_);
    notices.swap(notices_);
  }
  for (const Notice& notice : notices) HandleNotice(notice);

  std::vector<CSoundObject*> removals, ready, plays, stops;
  {
    std::lock_guard<std::mutex> lock(queue_mutex_);
    removals = removals_.Take();
    ready = ready_.Take();
    plays = plays_.Take();
    stops = stops_.Take();
  }
  const std::unordered_set<const CSoundObject*> removed(removals.begin(), removals.end());
  for (CSoundObject* sound : removals) ReleaseSound(sound);
  auto live = [&](const CSoundObject* sound) { return !removed.count(sound) && HasSound(sound); };
  // A sound that fails to open is dropped; the others still open. One opened since (a play
  // action needing its length) keeps its player and the range set on it.
  for (CSoundObject* sound : ready)
    if (live(sound) && !sound->IsOpen()) sound->OpenPlayer();
  for (CSoundObject* sound : plays)
    if (live(sound)) Play(sound);
  for (CSoundObject* sound : stops)
    if (live(sound)) Stop(sound);
  PollPlaying();
}

}  // namespace plenar
