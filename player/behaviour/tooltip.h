// Tooltips: small pictures shown over the 3D view while the pointer rests on one of their
// target objects, at a fixed place or following the pointer, fading in and out. They are
// drawn as sprites of the engine's sprite layer; fading draws a copy of the picture (the
// "fader" image) whose alpha follows the fade level.
//
// Tooltip chunk body, sub-chunks until "END " (others skipped):
//
//   TTI1   string name, u8 track cursor, f32 fixed x, f32 fixed y, i32 width, i32 height,
//          f64 third time (kept, not used), f64 fade-in ms, f64 fade-out ms, i32 target
//          count, that many strings (target object names; bounded by the bytes left)
//   CI32   the picture, a 32-bit image chunk
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "player/format/clock.h"
#include "player/format/object_list.h"
#include "player/format/tag.h"
#include "player/scene/handle_table.h"

namespace plenar {

class CChunkStream;
class CImage32;
class CPropertyObject;
class CSpriteItem;
class CSpriteLayer;
class CTooltipList;

inline constexpr uint32_t kTagTooltipBody = MakeTag("TTI1");

// What the tooltips need of their engine.
class CTooltipHost {
 public:
  virtual ~CTooltipHost() = default;
  // The root of the property-object tree in which targets are found; null for none.
  virtual CPropertyObject* GetTooltipRoot() = 0;
  // The layer the sprites go to; null for none.
  virtual CSpriteLayer* GetTooltipSpriteLayer() = 0;
  // The current pointer position in view pixels.
  virtual void GetTooltipPointer(float* x, float* y) = 0;
};

// One target: the object's name from the file and the object found for it, held by handle:
// it resolves to nothing once the object has gone, never to whatever comes after it.
struct CTooltipTarget : public CListNode {
  std::optional<std::string> name;
  THandle<CPropertyObject> handle;
  CPropertyObject* GetObject() const { return handle.Get(); }
};

class CTooltip : public CListNode {
 public:
  // Hidden, fade level 0, tracking the pointer, no fades.
  CTooltip();
  // Removes the sprites from their layer, then frees the images.
  ~CTooltip() override;

  // Reads a tooltip chunk body; false when a sub-chunk cannot be opened.
  bool Read(CChunkStream& stream);

  const char* GetName() const { return name_ ? name_->c_str() : nullptr; }
  // A copy replaces the name; null changes nothing.
  void SetName(const char* name);
  virtual bool SetWidth(int32_t width) {
    width_ = width;
    return true;
  }
  virtual bool SetHeight(int32_t height) {
    height_ = height;
    return true;
  }
  int32_t GetWidth() const { return width_; }
  int32_t GetHeight() const { return height_; }
  void SetFixedPosition(float x, float y) {
    fixed_x_ = x;
    fixed_y_ = y;
  }
  void GetFixedPosition(float* x, float* y) const {
    *x = fixed_x_;
    *y = fixed_y_;
  }
  // Stores the position and moves the current sprite (the image sprite when none is
  // current yet) there.
  void SetPosition(float x, float y);
  void GetPosition(float* x, float* y) const {
    *x = x_;
    *y = y_;
  }
  void SetFadeTimes(double fade_in_ms, double fade_out_ms) {
    fade_in_ms_ = fade_in_ms;
    fade_out_ms_ = fade_out_ms;
  }
  double GetFadeInTime() const { return fade_in_ms_; }
  double GetFadeOutTime() const { return fade_out_ms_; }
  bool GetTrackCursor() const { return track_cursor_ != 0; }
  void SetTrackCursor(bool on) { track_cursor_ = on ? 1 : 0; }

  // Targets, compared by object. HasTarget is a look-up for an object, a walk for null.
  void AddTarget(CPropertyObject* object);
  void RemoveTarget(CPropertyObject* object);
  CTooltipTarget* FirstTarget() const { return static_cast<CTooltipTarget*>(targets_.GetHead()); }
  bool HasTarget(const CPropertyObject* object) const;
  const CObjectList& GetTargets() const { return targets_; }

  // Shows the tooltip: with a fade when not immediately and a fader exists.
  void Show(bool immediately);
  // Hides it: a fade-out when not immediately and one is set, else at once.
  void Hide(bool immediately);
  // The fader image's pixels become the image's with colour and alpha scaled by level.
  void SetFadeLevel(float level);
  float GetFadeLevel() const { return level_; }
  // One step of a running fade by the fade clock.
  void StepFade();
  bool IsShown() const { return shown_ != 0; }
  bool IsFading() const { return fading_ != 0; }
  bool IsFadingIn() const { return fading_in_ != 0; }

  CImage32* GetImage() const { return image_.get(); }
  void SetImage(std::unique_ptr<CImage32> image);
  CImage32* GetFaderImage() const { return fader_image_.get(); }
  CSpriteItem* GetImageSprite() const { return image_sprite_; }
  CSpriteItem* GetFaderSprite() const { return fader_sprite_; }
  CSpriteItem* GetCurrentSprite() const { return current_sprite_; }

 private:
  friend class CTooltipList;

  // Tells the list that the shown or fading state may have changed.
  void NoteState();
  using ObjectHandle = THandle<CPropertyObject>;
  // One more (delta 1) or one fewer (-1) target with the object's handle (unset: nothing);
  // the list's targets index follows when the count passes zero.
  void CountTarget(const ObjectHandle& object, int delta);

  // The list that holds it, told of renames, of targets and of showing and fading.
  CTooltipList* list_ = nullptr;
  uint64_t order_ = 0;  // grows along the list
  std::unordered_map<ObjectHandle, int, ObjectHandle::Hasher> target_counts_;
  std::optional<std::string> name_;
  CMultimediaClock fade_clock_;
  uint8_t fading_ = 0;
  float level_ = 0.0f;
  uint8_t fading_in_ = 0;
  double fade_offset_ = 0.0;
  int32_t width_ = 0;
  int32_t height_ = 0;
  std::unique_ptr<CImage32> image_;
  CSpriteItem* image_sprite_ = nullptr;
  std::unique_ptr<CImage32> fader_image_;
  CSpriteItem* fader_sprite_ = nullptr;
  CSpriteItem* current_sprite_ = nullptr;
  float fixed_x_ = 0, fixed_y_ = 0;
  float x_ = 0, y_ = 0;
  CObjectList targets_;
  uint8_t shown_ = 0;
  double third_time_ = 0.0;
  double fade_in_ms_ = 0.0;
  double fade_out_ms_ = 0.0;
  uint8_t track_cursor_ = 1;
};

class CTooltipList {
 public:
  explicit CTooltipList(CTooltipHost* host) : host_(host) {}
  ~CTooltipList() = default;
  CTooltipList(const CTooltipList&) = delete;
  CTooltipList& operator=(const CTooltipList&) = delete;

  // Takes the tooltip, held by the caller until the list links it (naming it allocates);
  // an unnamed one is named "Tooltip<n>" with the smallest n from 1 that no tooltip of the
  // list carries. Returns it.
  CTooltip* Add(std::unique_ptr<CTooltip> tooltip);
  CTooltip* FindByName(const char* text) const;
  // Resolves the targets and makes the sprites (and the fader, when it fades in).
  void Prepare(CTooltip* tooltip);
  void PrepareAll();
  void HideAll(bool immediately);
  // Steps every fading tooltip (a tracking one fading out follows the pointer). True
  // when any was fading: the view must be drawn again.
  bool Update();
  // A copy of the tooltip in this list: settings, a copy of the image with its own
  // sprite, shown and placed as the source, the source's resolved targets. Null when
  // memory runs out.
  CTooltip* AddCopy(const CTooltip& tooltip);
  // Hides a tooltip of the list at once and deletes it; another one is left alone.
  void Delete(CTooltip* tooltip);
  // The same for every tooltip of the set, with one walk of the list; returns the
  // tooltips walked.
  size_t DeleteEach(const std::unordered_set<const CListNode*>& tooltips);
  // The hover step for the object under the pointer (null: none): tooltips that have it
  // show at their wanted place, the others hide with their fades. True when the view
  // must be drawn again.
  bool Hover(const CPropertyObject* object);

  const CObjectList& GetTooltips() const { return tooltips_; }
  CTooltipHost* GetHost() const { return host_; }

  // Names looked at to find unnamed tooltips' numbers.
  size_t GetNamesWalked() const { return names_walked_; }
  // Tooltips looked at by hover steps and updates so far.
  size_t GetHoverWalked() const { return hover_walked_; }

 private:
  friend class CTooltip;
  using TreeNames = std::unordered_map<std::string, CPropertyObject*>;
  // Prepare, with the tree's objects by name when they were gathered.
  void Prepare(CTooltip* tooltip, const TreeNames* names);
  // Appends a tooltip of this list, keeping the taken numbers.
  void Take(CTooltip* tooltip);
  // Marks the number the name carries, if any, as taken.
  void MarkTaken(const char* name);
  // The tooltip leaves the indexes below (it is being deleted).
  void Leave(CTooltip* tooltip);
  // The tooltips shown or fading, in list order.
  std::vector<CTooltip*> Active() const;

  CObjectList tooltips_;
  CTooltipHost* host_;
  // The numbers that "Tooltip<n>" names of the list carry, and the smallest free one;
  // made anew after a rename or a deletion, then kept up as tooltips come.
  bool numbers_current_ = false;
  std::unordered_set<size_t> numbers_;
  size_t first_free_ = 1;
  size_t names_walked_ = 0;
  // A hover step and an update look only at the tooltips that have the object as a target
  // and those shown or fading, never at all of them: both run every frame.
  uint64_t next_order_ = 0;
  std::map<uint64_t, CTooltip*> active_;  // by order
  // By the targets' handles: an object that takes a gone target's address is not its target.
  std::unordered_map<CTooltip::ObjectHandle, std::map<uint64_t, CTooltip*>,
                     CTooltip::ObjectHandle::Hasher>
      targeted_;
  size_t hover_walked_ = 0;
};

}  // namespace plenar
