// A small engine for the sound layer's tests: a root object for parentless sounds, a codec
// list with the sound descriptors, the sound manager, and records of what was posted.
#pragma once

#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "player/format/chunk_object.h"
#include "player/format/chunk_stream.h"
#include "player/format/class_registry.h"
#include "player/format/codec_list.h"
#include "player/format/memory_stream.h"
#include "player/sound/sound_codecs.h"
#include "player/sound/sound_engine.h"
#include "player/sound/sound_manager.h"
#include "player/sound/sound_object.h"

namespace plenar::testing {

class SoundTestEngine : public CSoundEngine {
 public:
  SoundTestEngine() {
    static const bool registered = RegisterSoundClasses(CClassRegistry::Instance());
    (void)registered;
    RegisterCodecs(codecs);
    manager = std::make_unique<CSoundManager>(this);
  }
  ~SoundTestEngine() override {
    manager.reset();
    for (const std::string& path : temp_files) std::remove(path.c_str());
  }

  void LockSounds() override { lock.lock(); }
  void UnlockSounds() override { lock.unlock(); }
  void PostSoundEvent(uint8_t code, CPropertyList* sound) override {
    std::lock_guard<std::mutex> guard(posted_mutex);
    auto* s = dynamic_cast<CSoundObject*>(sound);
    posted.push_back(std::to_string(code) + " " + (s && s->GetName() ? s->GetName() : "?"));
    queued.push_back(sound);
  }
  void ForgetSoundEvents(CPropertyList* sound) override {
    std::lock_guard<std::mutex> guard(posted_mutex);
    std::erase(queued, sound);
  }
  void AddSoundTempFile(const char* path) override { temp_files.push_back(path); }
  void ForgetSoundTempFile(const char* path) override { std::erase(temp_files, path); }
  CChunkObject* GetSoundParent() override { return &root; }
  CCodecList* GetSoundCodecList() override { return &codecs; }
  CSoundManager* GetSoundManager() override { return manager.get(); }
  CPageBudgets* GetPageBudgets() override { return page; }

  std::vector<std::string> TakePosted() {
    std::lock_guard<std::mutex> guard(posted_mutex);
    return std::exchange(posted, {});
  }

  // A new sound in this engine, its body read from bytes (an entry's body), its decoders
  // charging budget when one is given.
  CSoundObject* ReadSound(const std::vector<uint8_t>& body, bool* ok = nullptr,
                          platform::base::DecodeBudget* budget = nullptr) {
    auto* sound = new CSoundObject;
    manager->AddSound(sound);
    CMemoryStream memory;
    memory.Write(body.data(), body.size());
    auto stream = CChunkStream::InitOverMemory(memory, false);
    stream->set_decode_budget(budget);
    const bool read = sound->Read(*stream);
    if (ok) *ok = read;
    return sound;
  }

  std::recursive_mutex lock;
  CChunkObject root;
  CCodecList codecs;
  std::unique_ptr<CSoundManager> manager;
  CPageBudgets* page = nullptr;  // what the players are charged to; none by default
  std::vector<std::string> temp_files;
  std::mutex posted_mutex;
  std::vector<std::string> posted;
  // The sounds of the records posted and not withdrawn, as an event queue would hold them.
  std::vector<CPropertyList*> queued;
};

}  // namespace plenar::testing
