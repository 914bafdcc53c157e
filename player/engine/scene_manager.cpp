/*
 * Reads an interactivity container into its engine, one sub-chunk at a time. Read copies a body
 * out of the feed, wraps the copy as a chunk in memory and passes it to ReadSubChunk, which picks
 * the reader by tag. A reader that reports failure ends the container there, and what earlier
 * sub-chunks put into the engine stays. The node sets of one container share an index by id, which
 * lives no longer than that Read call.
 */
#include "player/engine/scene_manager.h"

#include <vector>

#include "platform/base/byte_order.h"
#include "player/engine/embedded_file.h"
#include "player/engine/engine.h"
#include "player/engine/expression_binding.h"
#include "player/engine/java_class_list.h"
#include "player/engine/load_tracker.h"
#include "player/engine/viewer_lock.h"
#include "player/engine/world.h"
#include "player/engine/world_loader.h"
#include "player/format/chunk_stream.h"
#include "player/format/class_registry.h"
#include "player/format/memory_stream.h"
#include "player/render/image_set.h"
#include "player/scene/object_id.h"
#include "player/sound/sound_manager.h"

namespace plenar {

using platform::base::StoreLE32;
namespace {

// Being constexpr lets tags stand as case labels, and a literal without exactly four characters
// does not compile.
constexpr uint32_t T(const char (&text)[5]) { return MakeTag(text); }

constexpr size_t kCopyBlock = 64 * 1024;

// Copies what the chunk holds, as it arrives. The copy never grows past the bytes read.
std::vector<uint8_t> CopyBody(CChunkStream& chunk) {
  std::vector<uint8_t> bytes;
  while (chunk.Remaining() > 0 && chunk.status() == StreamStatus::kOk) {
    const size_t want = chunk.Remaining() < kCopyBlock ? chunk.Remaining() : kCopyBlock;
    const size_t at = bytes.size();
    bytes.resize(at + want);
    const size_t got = chunk.Read(bytes.data() + at, want);
    // Trims the block to what arrived: a chunk declaring 1000000 bytes with 10 behind it grows to
    // 65536, shrinks to 10 and stops at the short read.
    bytes.resize(at + got);
    if (got < want) break;
  }
  return bytes;
}

// Goes by the tag alone, so an event set holding zero events still counts.
bool MakesInteractive(uint32_t tag) {
  return tag == T("WRLD") || tag == T("SMNH") || tag == T("SMBK") || tag == T("TTIP") ||
         tag == T("72ES") || tag == T("72SS") || tag == T("72EX");
}

}  // namespace

CSceneManager::CSceneManager() {
  SetTag(kTagSceneManager);
  SetPriority(kPriority);
  SetFlag(0);
}

bool CSceneManager::Read(CChunkStream& stream) {
  // Resets the index on every way out, early returns included, so the next load never starts from
  // this one's.
  struct DropIndex {
    std::optional<CObjectIndex>& ids;
    ~DropIndex() { ids.reset(); }
  } drop{node_ids_};
  for (;;) {
    const uint32_t tag = stream.PeekTag();
    if (tag == kTagEnd || stream.status() != StreamStatus::kOk) break;
    if (!engine_) {
      stream.SkipChunk();
      continue;
    }
    stream.TakeTag();
    std::vector<uint8_t> copy;
    {
      auto chunk = CChunkStream::InitOverChunk(stream);
      if (!chunk) return false;
      copy = CopyBody(*chunk);
    }
    if (stream.status() == StreamStatus::kError) return false;
    // The copy is read as a chunk of its actual length, so every bound a reader takes
    // from the bytes left is a bound by bytes that exist.
    CMemoryStream memory;
    // Tag, then length, both little-endian: a 5-byte body makes a 13-byte stream.
    uint8_t header[8];
    StoreLE32(header, tag);
    StoreLE32(header + 4, static_cast<uint32_t>(copy.size()));
    memory.Write(header, sizeof header);
    if (!copy.empty()) memory.Write(copy.data(), copy.size());
    auto top = CChunkStream::InitOverMemory(memory, /*write=*/false);
    // Readers see the version of the file, which the fresh memory stream does not carry.
    top->set_version(stream.version());
    top->PeekTag();
    top->TakeTag();
    auto body = CChunkStream::InitOverChunk(*top);
    if (!body) return false;
    bool ok;
    {
      CViewerLockScope lock(engine_);
      ok = ReadSubChunk(tag, *body);
      // Comes before the result is checked, so a failed reader of such a tag still leaves the
      // engine interactive.
      if (MakesInteractive(tag)) engine_->SetInteractive(true);
    }
    if (!ok) return false;
  }
  return true;
}

bool CSceneManager::ReadSubChunk(uint32_t tag, CChunkStream& body) {
  CEngine* e = engine_;
  switch (tag) {
    case T("7400"):
      // A missing sound manager fails the container, whereas a missing root or expression list
      // below is passed over.
      return e->GetSoundManager() && e->GetSoundManager()->ReadSoundList(body);
    case T("7600"):
      return e->GetEmbeddedFiles() && e->GetEmbeddedFiles()->Read(body, e->GetTempPath());
    case T("SMJC"):
      return e->GetJavaClasses() && ReadJavaClassList(e, e->GetJavaClasses(), body);
    case T("WRLD"): {
      CWorld* world = e->GetWorldLoader() ? e->GetWorldLoader()->NewWorld() : nullptr;
      return world && world->Read(body);
    }
    case T("SMNH"): {
      int32_t value = 0;
      body.ReadInt(&value);
      if (body.status() != StreamStatus::kOk) return false;
      // Raise never lowers the counter: a stored -5 changes nothing.
      e->GetObjectIds().Raise(value);
      return true;
    }
    case T("SMBK"):
      if (e->GetRootNode()) e->GetRootNode()->ReadMotionBank(body);
      return true;
    case T("NSCN"): {
      CPropertyObject* root = e->GetRootNode();
      if (!root) return true;
      // One index serves the sets of the load until the tree changes otherwise than by
      // the sets themselves, which go last in tree order.
      if (!node_ids_ || !node_ids_->IsCurrent()) node_ids_.emplace(root);
      auto set = std::make_unique<CNodeSet>(e);
      set->Read(e, body, &*node_ids_);
      // Asked before AddChild, because linking the set is itself a change to the tree.
      const bool current = node_ids_->IsCurrent();
      CNodeSet* added = set.release();
      added->AddChild(root);
      // The index can take in the set only as a single childless object directly under the root;
      // otherwise it is dropped and the next node set builds a new one.
      if (current && added->GetParent() == root && !added->GetFirstChild())
        node_ids_->NoteLinked(added);
      else
        node_ids_.reset();
      return true;
    }
    case T("SMOP"):
      e->ReadObjectPropertySets(body);
      return body.status() == StreamStatus::kOk;
    case T("72ES"): {
      // The result is held back so that the load tracker is told even when the events fail.
      const bool ok = e->ReadEvents(body);
      if (e->GetLoadTracker()) e->GetLoadTracker()->SetInteractivityRead();
      return ok;
    }
    case T("72SS"):
      return e->GetSpriteList() && e->GetSpriteList()->Read(body);
    case T("72EX"):
      if (e->GetExpressions()) e->GetExpressions()->Read(body);
      return body.status() == StreamStatus::kOk;
    case T("TTIP"):
      return e->ReadTooltip(body);
    case T("TXHS"):
      return e->ReadHotspot(body);
    // An unknown tag's body has already been taken from the feed, so reading goes on with the next
    // sub-chunk.
    default:
      return true;
  }
}

bool RegisterEngineClasses(CClassRegistry& registry) {
  return registry.Register(kTagSceneManager, MakeChunkObject<CSceneManager>);
}

}  // namespace plenar
