#include "player/scene/node_animation.h"

#include <cstring>
#include <new>

namespace plenar {

void CNamedMotion::SetName(const char* name) {
  if (name)
    name_ = name;
  else
    name_.reset();
}

// Every animation starts with one motion, "Default motion" with id 0, that spans it.
CNodeAnimation::CNodeAnimation() : name_(kDefaultMotionName) { AddNamedMotion(this, 0); }

void CNodeAnimation::SetName(const char* name) {
  if (name) name_ = name;
}

void CNodeAnimation::SetNodeName(const char* name) {
  if (name) node_name_ = name;
}

CNamedMotion* AddNamedMotion(CNodeAnimation* holder, int32_t id) {
  if (!holder) return nullptr;
  auto* motion = new (std::nothrow) CNamedMotion(holder);
  if (!motion) return nullptr;
  motion->SetName(CNodeAnimation::kDefaultMotionName);
  motion->SetId(id);
  holder->GetMotions().Append(motion);
  return motion;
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
