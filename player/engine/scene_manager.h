// The interactivity container ("SMTN"): one top-level object that carries everything
// interactive in an object file and hands each sub-chunk to the engine part that owns it.
// It keeps no data of its own and writes nothing.
//
// Sub-chunks, read until "END " (others skipped):
//
//   "7400" sounds            "7600" embedded files     "SMJC" Java classes
//   "WRLD" one world         "SMNH" i32 id counter     "SMBK" motion bank
//   "NSCN" node set          "TTIP" tooltip            "SMOP" object property sets
//   "72ES" event set         "TXHS" texture hotspot    "72SS" image sets
//   "72EX" expressions
//
// "WRLD", "SMNH", "SMBK", "TTIP", "72ES", "72SS" and "72EX" make the engine interactive.
//
// Each sub-chunk's bytes are first copied into memory without any lock (the copy grows
// with the bytes that arrive, never by the declared length); the reader then runs over
// the copy under the viewer lock, so the engine thread never sees a half-filled list and
// no feed read waits under the lock.
#pragma once

#include <optional>

#include "player/format/chunk_object.h"
#include "player/scene/property_object.h"

namespace plenar {

class CClassRegistry;
class CEngine;

inline constexpr uint32_t kTagSceneManager = MakeTag("SMTN");

class CSceneManager : public CChunkObject {
 public:
  static constexpr int kPriority = 170;

  CSceneManager();

  // Set by the engine when the object is attached to its content tree.
  void SetEngine(CEngine* engine) { engine_ = engine; }
  CEngine* GetEngine() const { return engine_; }

  // False at once when a reader of "7400", "7600", "SMJC", "WRLD", "72ES" or "72SS" fails
  // or a chunk of "SMNH", "SMOP" or "72EX" ends in error. Without an engine the body is
  // skipped and the result is true.
  bool Read(CChunkStream& stream) override;
  bool Write(CChunkStream&) override { return true; }

 private:
  // Runs the reader of one sub-chunk over its copied bytes. False as Read says.
  bool ReadSubChunk(uint32_t tag, CChunkStream& body);

  CEngine* engine_ = nullptr;
  // The engine's tree by id while node sets are read.
  std::optional<CObjectIndex> node_ids_;
};

// Registers "SMTN". False when the registration fails.
bool RegisterEngineClasses(CClassRegistry& registry);

}  // namespace plenar
