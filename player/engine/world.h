// A loadable world of a scene: its name, the URL of its object file, a limit on how often
// it may be loaded, and one instance record (CWorldNameLists) per load.
//
// "WRL1" chunk (inside the interactivity container's "WRLD"), read by CWorld::Read:
//
//   string name, string URL, string third, i32 stored, u8 instance-limit flag,
//   i32 maximum instance count
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "player/engine/world_name_lists.h"
#include "player/format/numbered_name.h"
#include "player/format/object_list.h"
#include "player/format/tag.h"

namespace plenar {

class CChunkStream;

inline constexpr uint32_t kTagWorld = MakeTag("WRLD");
inline constexpr uint32_t kTagWorldRecord = MakeTag("WRL1");

class CWorld : public CListNode {
 public:
  static constexpr int kHeaderStrings = 5;

  CWorld() = default;
  // Deletes the instance records; the engine's objects stay. Reports its end to the Java
  // handle tables.
  ~CWorld() override;

  // Reads chunks until "END ", every "WRL1" in order, skipping others. False only when a
  // chunk cannot be opened.
  bool Read(CChunkStream& stream);

  const char* GetName() const { return Text(name_); }
  void SetName(const char* name);
  // From now on the world's name counts among these numbers (null: none), until it goes.
  // The numbers must outlive the world or be detached first.
  void SetNameNumbers(CNameNumbers* numbers);
  const char* GetUrl() const { return Text(url_); }
  void SetUrl(const char* url) { Store(&url_, url); }
  const char* GetThird() const { return Text(third_); }
  void SetThird(const char* third) { Store(&third_, third); }
  int32_t GetStored() const { return stored_; }
  bool HasInstanceLimit() const { return instance_limit_; }
  void SetInstanceLimit(bool on, int32_t max) {
    instance_limit_ = on;
    max_instances_ = max;
  }
  int32_t GetMaxInstances() const { return max_instances_; }
  int32_t GetInstanceCount() const { return instance_count_; }
  void SetInstanceCount(int32_t count) { instance_count_ = count; }
  // Whether the limit refuses another load.
  bool IsFull() const { return instance_limit_ && instance_count_ >= max_instances_; }

  // The finished loads, oldest first.
  CObjectList& GetInstances() { return instances_; }
  const CObjectList& GetInstances() const { return instances_; }
  // The record a build in progress fills, or null. Not owned: the load request owns it
  // until the build appends it to the instances.
  CWorldNameLists* GetCurrentInstance() const { return current_; }
  void SetCurrentInstance(CWorldNameLists* lists) { current_ = lists; }

  // With all, every record is hidden (shown); otherwise the first record counted from the
  // head or the tail that is not hidden (is hidden), and only that one.
  void HideInstances(bool all, bool from_tail);
  void ShowInstances(bool all, bool from_tail);
  // A world counts as visible when its first record is not hidden.
  bool IsVisible() const;

  // The strings of the header of the file last built into the world.
  const std::string& GetHeaderString(int i) const { return header_.at(i); }
  void SetHeaderString(int i, std::string text) { header_.at(i) = std::move(text); }

 private:
  static const char* Text(const std::optional<std::string>& s) { return s ? s->c_str() : nullptr; }
  static void Store(std::optional<std::string>* slot, const char* text) {
    if (text)
      *slot = text;
    else
      slot->reset();
  }

  std::optional<std::string> name_;
  CNameNumbers* numbers_ = nullptr;
  std::optional<std::string> url_;
  std::optional<std::string> third_;
  int32_t stored_ = 0;
  int32_t instance_count_ = 0;
  CObjectList instances_;
  CWorldNameLists* current_ = nullptr;
  bool instance_limit_ = false;
  int32_t max_instances_ = 1;
  std::array<std::string, kHeaderStrings> header_;
};

}  // namespace plenar
