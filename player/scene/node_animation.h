// The keyframe animation of one object and the named motions it carries. A property
// object of a transform keeps a list of node animations; the node readers make one per
// node, named after the node, and a file's motion bank adds named frame ranges (motions)
// to the first one. The keyframe decoders fill the keys, a frame number and a full
// transform each, kept in frame order; the animation controllers read transforms from them.
//
// Frames last kFrameMs (30 frames a second). The animation does not lock: whoever adds,
// clears, renumbers or reads keys holds the engine's controller lock, because a loader
// thread decodes keys while the engine thread plays them.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "player/codecs/keyframe/keyframe_track_index.h"
#include "player/format/object_list.h"
#include "player/scene/handle_table.h"
#include "player/scene/matrix4x4.h"

namespace plenar {

// A named frame range of a node animation: first value the start frame, second value the
// end frame.
class CNamedMotion : public CListNode {
 public:
  explicit CNamedMotion(CListNode* owner) : owner_(owner) {}
  ~CNamedMotion() override = default;

  const char* GetName() const { return name_ ? name_->c_str() : nullptr; }
  // A copy; null clears the name.
  void SetName(const char* name);
  int32_t GetFirst() const { return first_; }
  int32_t GetSecond() const { return second_; }
  void SetValues(int32_t first, int32_t second) {
    first_ = first;
    second_ = second;
  }
  int32_t GetId() const { return id_; }
  void SetId(int32_t id) { id_ = id; }
  CListNode* GetOwner() const { return owner_; }

 private:
  std::optional<std::string> name_;
  int32_t first_ = 0;
  int32_t second_ = 0;
  CListNode* owner_;
  int32_t id_ = 0;
};

// One key: a frame number and the transform at that frame.
class CAnimationKey : public CListNode {
 public:
  CAnimationKey() { transform.SetIdentity(); }
  CMatrix4x4 transform;
  uint32_t frame = 0;
};

class CNodeAnimation : public CListNode, public CRenumberableKeys {
 public:
  static constexpr const char* kDefaultMotionName = "Default motion";
  // Milliseconds per frame.
  static constexpr double kFrameMs = 33.33333333333;

  // Named "Default motion", with one motion of that name, id 0 and values 0; no keys.
  CNodeAnimation();
  ~CNodeAnimation() override = default;

  const char* GetName() const { return name_ ? name_->c_str() : nullptr; }
  const char* GetNodeName() const { return node_name_ ? node_name_->c_str() : nullptr; }
  // Copies; null changes nothing.
  void SetName(const char* name);
  void SetNodeName(const char* name);

  // The named motions, in the order they were added.
  CObjectList& GetMotions() { return motions_; }
  const CObjectList& GetMotions() const { return motions_; }

  // --- Keys -----------------------------------------------------------------------------------

  // Adds a key for the frame with a copy of the transform. With append, the key goes last
  // when its frame is not below the last key's and is dropped otherwise (false); without,
  // it goes after the last key whose frame is not above it (before the first key when all
  // are). Then the frame count, the duration and the id-0 motion's end follow the last key.
  // False also when memory runs out.
  bool AddKey(uint32_t frame, const CMatrix4x4& transform, bool append);
  // The keys AddKey has walked past to place keys that came out of order: the work such
  // insertions cost, for tests that bound it.
  uint64_t GetKeysWalked() const { return keys_walked_; }
  // Deletes every key: frame count and duration 0, no cached lookup.
  void ClearKeys();
  // Frame count = the last key's frame + 1 (0 without keys); duration = count x kFrameMs.
  void UpdateTrackDuration();
  // Key i (in list order) takes frames[i], for as many keys and entries as both have; then
  // the frame count, the duration and the id-0 motion's end follow the last key. The cached
  // lookup is dropped.
  size_t GetRenumberableKeyCount() const override { return static_cast<size_t>(GetKeyCount()); }
  void RenumberKeys(std::span<const int32_t> frames) override;

  int32_t GetKeyCount() const { return keys_.GetCount(); }
  const CObjectList& GetKeys() const { return keys_; }
  uint32_t GetFrameCount() const { return frame_count_; }
  // Milliseconds.
  double GetDuration() const { return duration_; }

  // The key at the list position; the last key when the position is past the list; null
  // without keys.
  CAnimationKey* KeyAt(uint32_t index) const;
  // sequential false: KeyAt(frame). sequential true: from the key the previous lookup found
  // (the first key at first), the last key whose frame is at or before the frame when
  // moving forward or standing still, the first key at or after it when moving backward;
  // the result is remembered for the next lookup. Null without keys.
  CAnimationKey* FindKeyForFrame(uint32_t frame, bool sequential);
  // Mode 1: FindKeyForFrame(frame, true); any other mode: KeyAt(frame). The key's
  // transform, or the identity when there is no key.
  const CMatrix4x4& GetKeyTransform(uint32_t frame, int mode);

  // A handle to the animation (resolved empty once it is deleted): what a controller or a
  // block that plays or fills it holds.
  THandle<CNodeAnimation> GetHandle() const {
    return handle_slot_.HandleOf(const_cast<CNodeAnimation*>(this), nullptr);
  }

 private:
  void AfterKeysChanged();

  std::optional<std::string> name_;
  double duration_ = 0.0;
  uint32_t frame_count_ = 0;
  std::optional<std::string> node_name_;
  CAnimationKey* lookup_ = nullptr;
  CMatrix4x4 default_transform_;
  CObjectList motions_;
  CObjectList keys_;
  uint64_t keys_walked_ = 0;
  // Last: the first member to go, so handles read empty before the keys are freed.
  mutable CHandleSlot handle_slot_;
};

// A new motion of the animation, named "Default motion", values 0, with the id; appended.
// Null when memory runs out.
CNamedMotion* AddNamedMotion(CNodeAnimation* holder, int32_t id);
// The first motion with the id, or null.
CNamedMotion* FindNamedMotion(const CNodeAnimation* holder, int32_t id);
// The first animation of the list whose name equals the text exactly; null for none or a
// null text.
CNodeAnimation* FindAnimationByName(const CObjectList& animations, const char* name);

}  // namespace plenar
