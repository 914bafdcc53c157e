/*
 * Keeps a list of keys, each a frame number with a transform, and answers which key applies at a
 * frame. Adding or renumbering keys ends in AfterKeysChanged, which derives the frame count and
 * duration from the tail key and then stretches motion 0 over them. Lookups either count list
 * positions or walk on from the key cached in lookup_, so code that deletes keys or changes their
 * frames has to drop that cache.
 */
#include "player/scene/node_animation.h"

#include <cstring>
#include <memory>
#include <new>

namespace plenar {

void CNamedMotion::SetName(const char* name) {
  if (name)
    name_ = name;
  else
    name_.reset();
}

// Every animation starts with one motion, "Default motion" with id 0, that spans it.
CNodeAnimation::CNodeAnimation() : name_(kDefaultMotionName) {
  default_transform_.SetIdentity();
  AddNamedMotion(this, 0);
}

void CNodeAnimation::SetName(const char* name) {
  if (name) name_ = name;
}

void CNodeAnimation::SetNodeName(const char* name) {
  if (name) node_name_ = name;
}

bool CNodeAnimation::AddKey(uint32_t frame, const CMatrix4x4& transform, bool append) {
  auto* key = new (std::nothrow) CAnimationKey();
  if (!key) return false;
  key->frame = frame;
  key->transform = transform;
  auto* last = static_cast<CAnimationKey*>(keys_.GetTail());
  auto* first = static_cast<CAnimationKey*>(keys_.GetHead());
  bool kept = true;
  if (!last) {
    keys_.Append(key);
  } else if (append) {
    // Equal frames pass: 7 after 7 is kept, while 5 after 7 is deleted before it is linked.
    if (frame >= last->frame) {
      keys_.Append(key);
    } else {
      delete key;
      kept = false;
    }
  } else if (frame < first->frame) {
    keys_.InsertBefore(key, first);
  } else {
    // Walk back from the end: decoders mostly add near the end.
    CAnimationKey* after = last;
    // Frames below the first key were handled above, so the walk stops at the first key at the
    // latest and never runs off the list. With 3, 3, 9 in the list, frame 6 steps once, from 9 to
    // the second 3, and goes after it.
    while (after->frame > frame) {
      after = static_cast<CAnimationKey*>(after->GetPrev());
      ++keys_walked_;
    }
    keys_.InsertAfter(key, after);
  }
  AfterKeysChanged();
  return kept;
}

void CNodeAnimation::AfterKeysChanged() {
  UpdateTrackDuration();
  if (CNamedMotion* motion = FindNamedMotion(this, 0))
    motion->SetValues(motion->GetFirst(), static_cast<int32_t>(frame_count_));
}

void CNodeAnimation::ClearKeys() {
  keys_.DeleteAll();
  // The cached key has just been deleted; a sequential lookup would otherwise start from freed
  // memory.
  lookup_ = nullptr;
  frame_count_ = 0;
  duration_ = 0.0;
}

void CNodeAnimation::UpdateTrackDuration() {
  auto* last = static_cast<CAnimationKey*>(keys_.GetTail());
  frame_count_ = last ? last->frame + 1 : 0;
  duration_ = static_cast<double>(frame_count_) * kFrameMs;
}

void CNodeAnimation::RenumberKeys(std::span<const int32_t> frames) {
  size_t i = 0;
  for (CAnimationKey* key : keys_.Items<CAnimationKey>()) {
    if (i >= frames.size()) break;
    key->frame = static_cast<uint32_t>(frames[i++]);
  }
  // The search direction comes from comparing with the cached key's frame, which may just have
  // changed, so the next lookup starts at the head.
  lookup_ = nullptr;
  AfterKeysChanged();
}

CAnimationKey* CNodeAnimation::KeyAt(uint32_t index) const {
  CListNode* node = keys_.GetHead();
  if (!node) return nullptr;
  // Ends early at the tail: position 7 among three keys takes two steps.
  for (uint32_t i = 0; i < index && node->GetNext(); ++i) node = node->GetNext();
  return static_cast<CAnimationKey*>(node);
}

CAnimationKey* CNodeAnimation::FindKeyForFrame(uint32_t frame, bool sequential) {
  if (!sequential) return KeyAt(frame);
  CAnimationKey* key = lookup_ ? lookup_ : static_cast<CAnimationKey*>(keys_.GetHead());
  if (!key) return nullptr;
  // With keys 0, 10 and 20, frame 15 gives 10 when coming from 0, but 20 when coming from 20. An
  // equal frame counts as forward, so among duplicates the last one is found.
  if (frame >= key->frame) {
    for (auto* next = static_cast<CAnimationKey*>(key->GetNext()); next && next->frame <= frame;
         next = static_cast<CAnimationKey*>(next->GetNext()))
      key = next;
  } else {
    for (auto* previous = static_cast<CAnimationKey*>(key->GetPrev());
         previous && frame <= previous->frame;
         previous = static_cast<CAnimationKey*>(previous->GetPrev()))
      key = previous;
  }
  lookup_ = key;
  return key;
}

// The reference points into the key or into this object, so it must not be kept past ClearKeys.
const CMatrix4x4& CNodeAnimation::GetKeyTransform(uint32_t frame, int mode) {
  CAnimationKey* key = mode == 1 ? FindKeyForFrame(frame, true) : KeyAt(frame);
  return key ? key->transform : default_transform_;
}

CNamedMotion* AddNamedMotion(CNodeAnimation* holder, int32_t id) {
  if (!holder) return nullptr;
  // Held until it joins: naming it allocates.
  std::unique_ptr<CNamedMotion> motion{new (std::nothrow) CNamedMotion(holder)};
  if (!motion) return nullptr;
  motion->SetName(CNodeAnimation::kDefaultMotionName);
  motion->SetId(id);
  return holder->GetMotions().Append(std::move(motion));
}

CNamedMotion* FindNamedMotion(const CNodeAnimation* holder, int32_t id) {
  if (!holder) return nullptr;
  for (CNamedMotion* motion : holder->GetMotions().Items<CNamedMotion>())
    if (motion->GetId() == id) return motion;
  return nullptr;
}

CNodeAnimation* FindAnimationByName(const CObjectList& animations, const char* name) {
  if (!name) return nullptr;
  for (CNodeAnimation* animation : animations.Items<CNodeAnimation>())
    if (animation->GetName() && std::strcmp(animation->GetName(), name) == 0) return animation;
  return nullptr;
}

}  // namespace plenar
