// The codec registry: descriptors of the codecs whose four-character ids are also the
// tags of the chunks that hold data in their formats (keyframe and vertex animation,
// sound payloads, meshes). Every engine builds its own CCodecList at construction; the
// readers of objects that carry codec data offer each chunk tag to it first.
//
// The descriptor table (ids, categories, names, option bytes, parameters) is fixed here
// in search order. The decoders belong to the layers above: each layer registers a
// factory for its ids in a CCodecFactories table through its registration function, and
// RegisterCodecs creates, in table order, the descriptors whose factories are there.
// A descriptor without a factory is left out, so its chunks are skipped like any
// unknown tag.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>

#include "player/format/object_list.h"
#include "player/format/tag.h"

namespace plenar {

class CChunkObject;
class CChunkStream;

// Codec categories.
enum CodecCategory : uint8_t {
  kCodecSound = 1,
  kCodecKeyframe = 2,
  kCodecVertexAnimation = 3,
  kCodecMesh = 4,
};

class CCodecEntry : public CListNode {
 public:
  CCodecEntry() = default;
  ~CCodecEntry() override = default;

  // Decodes the chunk that stream is positioned in into target. The base returns false;
  // every registered codec overrides it.
  virtual bool Decode(CChunkStream& stream, CChunkObject* target, int argument);
  // Whether this is a working codec: false in the base, true in every registered codec.
  virtual bool IsAvailable() const { return false; }
  // Whether the codec can hold the given sound object; true in the base.
  virtual bool AcceptsSound(const CChunkObject* sound) const;
  // Writes 0 to out; kept for codecs that report more.
  virtual void QueryInfo(uint32_t* out) const;

  // Null (nullopt) for none.
  void SetShortName(const char* text);
  void SetLongName(const char* text);
  const std::optional<std::string>& GetShortName() const { return short_name_; }
  const std::optional<std::string>& GetLongName() const { return long_name_; }

  uint32_t GetId() const { return id_; }
  void SetId(uint32_t id) { id_ = id; }
  uint8_t GetCategory() const { return category_; }
  void SetCategory(uint8_t category) { category_ = category; }
  // Two option bytes and up to two parameters that the table sets and nothing reads.
  uint8_t GetOption(int i) const { return options_.at(i); }
  void SetOptions(uint8_t first, uint8_t second) { options_ = {first, second}; }
  std::span<const int32_t> GetParameters() const { return {parameters_.data(), parameter_count_}; }
  void SetParameters(std::span<const int32_t> parameters);

 private:
  std::optional<std::string> short_name_;
  std::optional<std::string> long_name_;
  uint32_t id_ = 0;
  uint8_t category_ = 0;
  std::array<uint8_t, 2> options_{1, 0};
  std::array<int32_t, 2> parameters_{};
  size_t parameter_count_ = 0;
};

// One row of the descriptor table.
struct CodecDescriptor {
  uint32_t id;
  uint8_t category;
  const char* short_name;
  const char* long_name;
  uint8_t option1;
  uint8_t option2;
  uint8_t parameter_count;
  std::array<int32_t, 2> parameters;
};

// The twenty descriptors in search order.
std::span<const CodecDescriptor> CodecDescriptors();

class CCodecList : public CObjectList {
 public:
  // Offers a chunk tag: when a descriptor has the id, takes the tag from parent, opens
  // the chunk, lets the descriptor decode it into target, closes the chunk (skipping what
  // the decoder left) and returns true, whatever the decoder reported; the caller looks
  // at parent's status. Otherwise returns false and parent is as it was.
  bool HandleChunk(uint32_t tag, CChunkStream& parent, CChunkObject* target, int argument);
  // The first descriptor with the id, or null.
  CCodecEntry* FindCodec(uint32_t id) const;
};

// Makes the decoder object for a descriptor id (one class may serve several ids); null
// when memory runs out.
using CodecFactory = std::unique_ptr<CCodecEntry> (*)(uint32_t id);

// The factories that the layers register, one per descriptor id. Any thread.
class CCodecFactories {
 public:
  // The process's table, made on first use.
  static CCodecFactories& Instance();

  // False for an id that has no descriptor.
  bool Register(uint32_t id, CodecFactory factory);
  CodecFactory Find(uint32_t id) const;

 private:
  mutable std::mutex mutex_;
  std::array<CodecFactory, 20> factories_{};
};

// Creates the descriptors that have factories, in table order, fills each from its row
// and appends it to list. Returns the number appended.
int RegisterCodecs(CCodecList& list,
                   const CCodecFactories& factories = CCodecFactories::Instance());

}  // namespace plenar
