// The keyframe animation of one object and the named motions it carries. A property
// object of a transform keeps a list of node animations; the node readers make one per
// node, named after the node, and a file's motion bank adds named frame ranges (motions)
// to the first one. Keys and lookups are added by the animation layer.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "player/format/object_list.h"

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

class CNodeAnimation : public CListNode {
 public:
  static constexpr const char* kDefaultMotionName = "Default motion";

  // Named "Default motion", with one motion of that name, id 0 and values 0.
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

 private:
  std::optional<std::string> name_;
  std::optional<std::string> node_name_;
  CObjectList motions_;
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
