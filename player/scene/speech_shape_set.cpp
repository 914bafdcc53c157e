/*
 * Reads, holds and writes the weight tracks of one speech animation. Read hands each matching
 * sub-chunk to ReadPayload, which parses into locals and moves them into the members only once the
 * whole payload has arrived, so the last complete sub-chunk wins. Write puts out the fields in the
 * order ReadPayload takes them, so the two must change together. A request outside the stored
 * range gets 0 or null.
 */
#include "player/scene/speech_shape_set.h"

#include <new>

#include "player/format/chunk_loop.h"
#include "player/format/chunk_stream.h"
#include "player/format/chunk_values.h"
#include "player/format/class_registry.h"
#include "player/format/sub_chunk_writer.h"

namespace plenar {

float CSpeechShape::GetValue(int32_t index) const {
  if (index < 0 || static_cast<size_t>(index) >= values_.size()) return 0.0f;
  return values_[index];
}

CSpeechShapeSet::CSpeechShapeSet() {
  SetTag(kTagSpeechShapeSet);
  SetPriority(kPriority);
  SetFlag(0);
}

CSpeechShapeSet::~CSpeechShapeSet() = default;

const char* CSpeechShapeSet::Text(int i) const {
  if (i < 0 || i > 2 || !texts_[i]) return nullptr;
  return texts_[i]->c_str();
}

void CSpeechShapeSet::SetText(int i, const char* text) {
  if (i < 0 || i > 2) return;
  if (text)
    texts_[i] = text;
  else
    texts_[i].reset();
}

CSpeechShape* CSpeechShapeSet::GetShape(int32_t index) const {
  if (index < 0 || static_cast<size_t>(index) >= shapes_.size()) return nullptr;
  return shapes_[index].get();
}

void CSpeechShapeSet::AddShape(std::unique_ptr<CSpeechShape> shape) {
  if (shape) shapes_.push_back(std::move(shape));
}

bool CSpeechShapeSet::Read(CChunkStream& stream) {
  // ReadPayload's verdict is dropped here, and Read's own result comes from the status of the
  // outer stream.
  ReadChunksOfTag(stream, kTagSpeechShapeSet, [this](CChunkStream& chunk) {
    ReadPayload(chunk);
    return true;
  });
  return stream.status() == StreamStatus::kOk;
}

// Everything is read into new storage first, so that a cut or oversized sub-chunk leaves
// the set as an earlier one made it.
bool CSpeechShapeSet::ReadPayload(CChunkStream& chunk) {
  std::optional<std::string> texts[3];
  for (auto& text : texts) {
    std::string value;
    // A text that yields nothing stays unset, so Text gives null for it.
    if (chunk.ReadString(&value) > 0) text = std::move(value);
  }
  const int32_t rate = ReadI32(chunk);
  const int32_t count = ReadI32(chunk);
  // A negative count has to be refused here: the loop would run zero times and the set would be
  // replaced by an empty one.
  if (chunk.status() != StreamStatus::kOk || count < 0) return false;
  // The counts are claims: shapes and their values grow with what arrives.
  std::vector<std::unique_ptr<CSpeechShape>> shapes;
  for (int32_t i = 0; i < count; ++i) {
    auto shape = std::make_unique<CSpeechShape>();
    const int32_t values = ReadI32(chunk);
    shape->SetId(ReadI32(chunk));
    // The sign is tested before the cast, which would turn -5 into a huge size_t.
    if (chunk.status() != StreamStatus::kOk || values < 0 ||
        !chunk.ReadFloatVector(static_cast<size_t>(values), &shape->Values()))
      return false;
    shapes.push_back(std::move(shape));
  }
  // Nothing from here on returns early, so texts, rate and shapes change together.
  for (int i = 0; i < 3; ++i) texts_[i] = std::move(texts[i]);
  rate_ = rate;
  shapes_ = std::move(shapes);
  return true;
}

bool CSpeechShapeSet::Write(CChunkStream& stream) {
  WriteSubChunk(stream, kTagSpeechShapeSet, false, [this](CChunkStream& out) {
    for (int i = 0; i < 3; ++i) out.WriteString(Text(i));
    out.WriteInt(rate_);
    out.WriteInt(static_cast<int32_t>(shapes_.size()));
    for (const auto& shape : shapes_) {
      out.WriteInt(shape->GetValueCount());
      out.WriteInt(shape->GetId());
      for (float value : shape->Values()) out.WriteFloat(value);
    }
  });
  return stream.status() == StreamStatus::kOk;
}

bool RegisterSpeechShapeSetClass(CClassRegistry& registry) {
  return registry.Register(kTagSpeechShapeSet, MakeChunkObject<CSpeechShapeSet>);
}

}  // namespace plenar
