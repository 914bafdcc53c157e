// Stand-ins for stored classes whose layers are not built yet. A placeholder registers
// under the real class's tag, runs the same chain of SetTag calls as the real class (so
// IsKindOf answers as it will: "MMES" is a kind of "MESH" and of "NODE"), takes the real
// class's priority and flag, and keeps the payload bytes it does not read, so that
// nothing of a file is lost and the tree keeps its shape:
//
//  - container classes read their child lists as the real classes will (the texture
//    list always, the material list, background and object group in files before
//    "0200"), so the objects inside them become objects;
//  - classes that will read progressively (the 24-bit, 32-bit and wavelet images) accept
//    data through ReadData as they will, which keeps the index numbering of multiplexed
//    streams the same before and after the real class arrives.
//
// Each row of PlaceholderClasses() is one class. A layer that builds a class registers
// its real factory in its registration function and deletes the row; since a later
// registration wins, the order of the two steps does not matter for reading.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "player/format/chunk_object.h"

namespace plenar {

class CClassRegistry;

// How a placeholder reads its payload.
enum class PlaceholderBody : uint8_t {
  kRaw,                          // every byte is kept
  kChildList,                    // a child list, in every version
  kChildListBefore0200,          // before "0200" a child list, else kept raw
  kNameThenChildListBefore0200,  // before "0200" a string and a child list, else raw
};

struct PlaceholderClass {
  // The class tags below the root class, outermost first; the last non-zero entry is
  // the registered tag.
  std::array<uint32_t, 3> chain;
  int priority;
  uint8_t flag;
  PlaceholderBody body;
  bool progressive;  // accepts data through ReadData
  bool registered;   // made by tag when a file is read (the engine link is made by code)

  uint32_t tag() const;
};

// Every placeholder class.
std::span<const PlaceholderClass> PlaceholderClasses();
// The row for a tag, or null.
const PlaceholderClass* FindPlaceholderClass(uint32_t tag);

class CPlaceholderObject : public CChunkObject {
 public:
  // A placeholder keeps at most this many payload bytes. Compressed payloads can expand
  // several hundred times, so the bytes kept are bounded apart from the file's size.
  static constexpr size_t kMaxKeptBytes = size_t{64} << 20;

  // info must outlive the object (rows of PlaceholderClasses() do).
  explicit CPlaceholderObject(const PlaceholderClass& info);

  // Read fails, and ReadData declines, once the payload would pass kMaxKeptBytes.
  bool Read(CChunkStream& stream) override;
  bool ReadData(CChunkStream& reader, size_t available, size_t received, bool last) override;

  const PlaceholderClass& info() const { return info_; }
  // The payload bytes kept, in file order (for container bodies: those before the list).
  const std::vector<uint8_t>& payload() const { return payload_; }

 private:
  // Appends up to n bytes (all there are for SIZE_MAX) read from the stream; false when
  // the payload would grow too large (the bytes past the limit are not read).
  bool KeepBytes(CChunkStream& stream, size_t n);
  bool KeepString(CChunkStream& stream);

  const PlaceholderClass& info_;
  std::vector<uint8_t> payload_;
};

// A new placeholder of the row for the tag; null for a tag without a row or when memory
// runs out.
std::unique_ptr<CChunkObject> CreatePlaceholder(uint32_t tag);

// Registers the registered rows whose tags have no class yet. False when a registration
// fails.
bool RegisterPlaceholderClasses(CClassRegistry& registry);

}  // namespace plenar
