// The stored animation of a speech script ("LPSH"): shape tracks, each a run of weights
// sampled at a fixed rate and identified by the number of the mouth, eye-brow, blink or
// head shape it drives. The speech-script controller reads a shape's weight at the
// current frame; the set keeps its tracks while its world lives and can write itself back.
//
// Body: chunks until "END "; each "LPSH" sub-chunk holds (little-endian)
//
//   3 strings   the set's name (what a speech action finds it by), the name of the mesh
//               object it animates, and a third text kept as it is
//   i32 rate    frames a second; written back, the controller samples at 30
//   i32 shapes  then per shape: i32 value count, i32 id, value count x f32
//
// A later "LPSH" sub-chunk replaces what an earlier one gave.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "player/format/chunk_object.h"
#include "player/format/tag.h"
#include "player/scene/handle_table.h"

namespace plenar {

inline constexpr uint32_t kTagSpeechShapeSet = MakeTag("LPSH");

class CSpeechShape {
 public:
  CSpeechShape() = default;
  virtual ~CSpeechShape() = default;

  // The value at the index; 0 for an index outside the values.
  float GetValue(int32_t index) const;
  int32_t GetValueCount() const { return static_cast<int32_t>(values_.size()); }
  int32_t GetId() const { return id_; }
  void SetId(int32_t id) { id_ = id; }
  std::vector<float>& Values() { return values_; }
  const std::vector<float>& Values() const { return values_; }

 private:
  std::vector<float> values_;
  int32_t id_ = 0;
};

class CSpeechShapeSet : public CChunkObject {
 public:
  static constexpr int kPriority = 250;
  static constexpr int32_t kDefaultRate = 30;

  // No shapes, no texts, rate 30.
  CSpeechShapeSet();
  ~CSpeechShapeSet() override;

  // True when the stream's status is fine at the end. Counts are bounded by the bytes the
  // sub-chunk has left: a sub-chunk whose counts cannot be held leaves the set as it was.
  bool Read(CChunkStream& stream) override;
  // Writes one "LPSH" sub-chunk; true when the stream's status is fine.
  bool Write(CChunkStream& stream) override;

  // The shape at the index; null outside the shapes.
  CSpeechShape* GetShape(int32_t index) const;
  int32_t GetShapeCount() const { return static_cast<int32_t>(shapes_.size()); }
  // Takes the shape; appended.
  void AddShape(std::unique_ptr<CSpeechShape> shape);

  // The first text: the name the speech action finds the set by.
  const char* GetName() const { return Text(0); }
  // The second text: the name of the mesh object the set animates.
  const char* GetTargetName() const { return Text(1); }
  // Text i (0 to 2), null for none.
  const char* Text(int i) const;
  void SetText(int i, const char* text);
  int32_t GetRate() const { return rate_; }
  void SetRate(int32_t rate) { rate_ = rate; }

  // A handle to the set (resolved empty once it is deleted): what a speech that plays it
  // holds.
  THandle<CSpeechShapeSet> GetHandle() const {
    return handle_slot_.HandleOf(const_cast<CSpeechShapeSet*>(this), nullptr);
  }

 private:
  bool ReadPayload(CChunkStream& chunk);

  std::vector<std::unique_ptr<CSpeechShape>> shapes_;
  std::optional<std::string> texts_[3];
  int32_t rate_ = kDefaultRate;
  // Last: the first member to go, so handles read empty before the shapes are freed.
  mutable CHandleSlot handle_slot_;
};

// Registers the class for "LPSH".
bool RegisterSpeechShapeSetClass(CClassRegistry& registry);

}  // namespace plenar
