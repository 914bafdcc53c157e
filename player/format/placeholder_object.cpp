/*
 * Builds objects from a static table in which each row gives a class's tags, priority, flag and
 * body kind. Registration gives the registry a factory per tag; the factory looks the row up again
 * and constructs the object, whose Read then follows the row's body kind. Objects keep a reference
 * to their row, which works because the table lives as long as the program.
 */
#include "player/format/placeholder_object.h"

#include <algorithm>
#include <new>

#include "platform/base/byte_order.h"
#include "player/format/chunk_stream.h"
#include "player/format/class_registry.h"

namespace plenar {

using platform::base::LoadLE32;
namespace {

using Body = PlaceholderBody;

// The parameter takes only arrays of five chars, so a tag that is not four characters plus the
// terminator does not compile. Shorter names are padded with a space.
constexpr uint32_t T(const char (&text)[5]) { return MakeTag(text); }

// The classes of the layers to come, with the chains, priorities and flags they will have.
constexpr PlaceholderClass kPlaceholders[] = {
    // Scene objects.
    {{T("BGND")}, 400, 1, Body::kChildListBefore0200, false, true},
    {{T("MAT ")}, 300, 1, Body::kChildListBefore0200, false, true},
    {{T("MATN")}, 0, 1, Body::kRaw, false, true},
    {{T("OBJ ")}, 200, 1, Body::kNameThenChildListBefore0200, false, true},
    {{T("NODE")}, 0, 1, Body::kRaw, false, true},
    {{T("NODE"), T("MESH")}, 0, 1, Body::kRaw, false, true},
    {{T("NODE"), T("MESH"), T("MMES")}, 0, 1, Body::kRaw, false, true},
    {{T("NODE"), T("CMRA")}, 400, 1, Body::kRaw, false, true},
    {{T("NODE"), T("DMMY")}, 0, 1, Body::kRaw, false, true},
    {{T("NODE"), T("PSYS"), T("PSDY")}, 0, 1, Body::kRaw, false, true},
    {{T("NODE"), T("BNEY")}, 0, 1, Body::kRaw, false, true},
    {{T("TXTR")}, 100, 1, Body::kChildList, false, true},
    {{T("BGDI")}, 0, 1, Body::kRaw, false, true},
    // Texture images.
    {{T("TXTB"), T("CIMG")}, 0, 1, Body::kRaw, false, true},
    {{T("TXTB"), T("CIG8")}, 0, 1, Body::kRaw, false, true},
    {{T("TXTB"), T("CI24")}, 0, 1, Body::kRaw, true, true},
    {{T("TXTB"), T("CI32")}, 0, 1, Body::kRaw, true, true},
    {{T("TXTB"), T("WAVL")}, 0, 1, Body::kRaw, true, true},
    {{T("TXTB"), T("CIPR")}, 0, 1, Body::kRaw, false, true},
    // Overlays and layers.
    {{T("RLYR")}, 229, 1, Body::kRaw, false, true},
    {{T("STRI")}, 0, 0, Body::kRaw, false, true},
    {{T("STRI"), T("STRG")}, 0, 0, Body::kRaw, false, true},
    // Animation, particles and sound.
    {{T("NODE"), T("PSYS")}, 0, 1, Body::kRaw, false, true},
    {{T("7403")}, 171, 1, Body::kRaw, false, true},
    // The engine link: the engine makes it; files never do.
    {{T("CCLK")}, 0, 0, Body::kRaw, false, false},
};

}  // namespace

// Chain entries a row leaves out are zero. The chain NODE, MESH, 0 therefore yields MESH, and NODE
// alone yields NODE.
uint32_t PlaceholderClass::tag() const {
  uint32_t last = 0;
  for (uint32_t t : chain) {
    if (t != 0) last = t;
  }
  return last;
}

std::span<const PlaceholderClass> PlaceholderClasses() { return kPlaceholders; }

// Compares the last tag of each chain only: MESH finds the row NODE, MESH and not the MMES row,
// whose chain merely passes through it.
const PlaceholderClass* FindPlaceholderClass(uint32_t tag) {
  for (const PlaceholderClass& info : kPlaceholders) {
    if (info.tag() == tag) return &info;
  }
  return nullptr;
}

CPlaceholderObject::CPlaceholderObject(const PlaceholderClass& info) : info_(info) {
  for (uint32_t tag : info.chain) {
    if (tag != 0) SetTag(tag);
  }
  SetPriority(info.priority);
  SetFlag(info.flag);
}

bool CPlaceholderObject::KeepBytes(CChunkStream& stream, size_t n) {
  // The payload grows only with bytes that arrived.
  uint8_t block[CChunkStream::kBlockSize];
  while (n > 0 && stream.status() == StreamStatus::kOk) {
    const size_t want = std::min(n, sizeof block);
    // Tested on the bytes asked for, before reading them. What was kept earlier stays in the
    // payload, and the limit spans repeated calls.
    if (payload_.size() + want > kMaxKeptBytes) return false;
    const size_t got = stream.Read(block, want);
    try {
      payload_.insert(payload_.end(), block, block + got);
    } catch (const std::bad_alloc&) {
      return false;
    }
    // A read of nothing ends the loop. With n at SIZE_MAX the count never gets near zero, so this
    // or the stream's status is what stops it; running short is not a failure.
    if (got == 0) break;
    n -= got;
  }
  return true;
}

// Keeps a string in its stored form. Version "0100" ends it with a zero byte, which is kept too;
// later versions put a 4-byte little-endian length first, so a length of 3 adds 7 bytes in all.
bool CPlaceholderObject::KeepString(CChunkStream& stream) {
  if (stream.version() == kVersion0100) {
    uint8_t byte = 0;
    while (stream.ReadByte(&byte) == 1) {
      if (payload_.size() >= kMaxKeptBytes) return false;
      payload_.push_back(byte);
      if (byte == 0) break;
    }
    return true;
  }
  uint8_t length[4];
  const size_t got = stream.Read(length, sizeof length);
  payload_.insert(payload_.end(), length, length + got);
  // A length cut short leaves nothing to follow and still counts as success; the bytes that did
  // arrive are already kept.
  return got < sizeof length || KeepBytes(stream, LoadLE32(length));
}

bool CPlaceholderObject::Read(CChunkStream& stream) {
  const bool before_0200 = !VersionAtLeast(stream.version(), kVersion0200);
  bool list = false;
  switch (info_.body) {
    case PlaceholderBody::kChildList:
      list = true;
      break;
    case PlaceholderBody::kChildListBefore0200:
      list = before_0200;
      break;
    case PlaceholderBody::kNameThenChildListBefore0200:
      // The string comes before the list in the stream, so it must be consumed first or the child
      // list would start at the wrong byte.
      if (before_0200 && !KeepString(stream)) return false;
      list = before_0200;
      break;
    case PlaceholderBody::kRaw:
      break;
  }
  if (!list) return KeepBytes(stream, SIZE_MAX);
  ReadChildren(stream);
  // A list body succeeds only if the stream is still good afterwards, while a raw body fails only
  // when its bytes can't be kept.
  return stream.status() == StreamStatus::kOk;
}

// A class that is not progressive declines before touching the reader. Otherwise the data is
// appended after whatever Read kept.
bool CPlaceholderObject::ReadData(CChunkStream& reader, size_t available, size_t, bool) {
  return info_.progressive && KeepBytes(reader, available);
}

std::unique_ptr<CChunkObject> CreatePlaceholder(uint32_t tag) {
  const PlaceholderClass* info = FindPlaceholderClass(tag);
  if (!info) return nullptr;
  return std::unique_ptr<CChunkObject>(new (std::nothrow) CPlaceholderObject(*info));
}

bool RegisterPlaceholderClasses(CClassRegistry& registry) {
  bool ok = true;
  for (const PlaceholderClass& info : kPlaceholders) {
    if (!info.registered) continue;
    // The factory captures this copy by value, because it runs long after the loop has ended.
    const uint32_t tag = info.tag();
    // A real class registered earlier keeps its tag: a placeholder only fills a gap.
    if (registry.IsRegistered(tag)) continue;
    // Register stands left of the && so that it runs even after an earlier failure: one bad row
    // lowers the result but does not keep later rows out.
    ok = registry.Register(tag, [tag] { return CreatePlaceholder(tag); }) && ok;
  }
  return ok;
}

}  // namespace plenar
