// The mouse cursors a player shows: eight standard ones (the system's arrow and hourglass,
// and six drawings of the player's own: link, pressed, move, two rotations and zoom) and
// the image cursors an object supplies under numeric ids. The player picks one by kind or
// by id; an image cursor, while chosen, wins over the standard kind.
//
// Used on the control's thread; the list of image cursors has its own lock because a scene
// reset on the engine thread adds to it.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <utility>
#include <vector>

#include "platform/window/cursors.h"

namespace plenar {

class CImageSet;

// The player's own cursor drawings, by resource id.
inline constexpr int kCursorResourceMove = 107;
inline constexpr int kCursorResourceRotateXY = 108;
inline constexpr int kCursorResourceZoom = 109;
inline constexpr int kCursorResourceRotateZ = 110;
inline constexpr int kCursorResourcePressed = 203;
inline constexpr int kCursorResourceLink = 204;
// A 32 x 32 ARGB drawing and its hotspot; empty pixels for an unknown id.
struct CursorDrawing {
  std::vector<uint32_t> pixels;
  int32_t hot_x = 0;
  int32_t hot_y = 0;
};
CursorDrawing ModuleCursor(int id);

class CCursorSet {
 public:
  virtual ~CCursorSet() = default;
  // Makes a cursor of the image set's entry closest to the cursor size and screen depth;
  // false when the id is taken, the set is empty or the cursor cannot be made.
  virtual bool AddImageCursor(CImageSet* image_set, int32_t id) = 0;
  // Chooses the image cursor (true); an unknown or zero id drops the image cursor (false),
  // and an unknown nonzero id also makes the arrow the standard kind.
  virtual bool SelectImageCursor(int32_t id, bool apply) = 0;
  // Chooses the standard cursor of the kind (1 to 8; anything else the arrow). True when no
  // image cursor hides it.
  virtual bool SelectCursor(int kind, bool apply) = 0;
  virtual void RemoveImageCursors() = 0;
  // Makes the chosen cursor current.
  virtual void ApplyCursor() = 0;
};

class CCursorSetWin : public CCursorSet {
 public:
  // The hourglass is chosen at first.
  CCursorSetWin();
  ~CCursorSetWin() override;

  bool AddImageCursor(CImageSet* image_set, int32_t id) override;
  bool SelectImageCursor(int32_t id, bool apply) override;
  bool SelectCursor(int kind, bool apply) override;
  void RemoveImageCursors() override;
  void ApplyCursor() override;

  platform::window::CursorHandle GetCurrent();
  platform::window::CursorHandle GetImageCursor();
  // The standard cursor of a kind.
  platform::window::CursorHandle StandardCursor(int kind) const;

 private:
  platform::window::CursorHandle Chosen() const { return image_ ? image_ : current_; }

  std::mutex lock_;
  platform::window::CursorHandle current_ = 0;
  platform::window::CursorHandle image_ = 0;
  std::vector<std::pair<int32_t, platform::window::CursorHandle>> images_;
  platform::window::CursorHandle arrow_ = 0;
  platform::window::CursorHandle wait_ = 0;
  platform::window::CursorHandle link_ = 0;
  platform::window::CursorHandle pressed_ = 0;
  platform::window::CursorHandle move_ = 0;
  platform::window::CursorHandle rotate_xy_ = 0;
  platform::window::CursorHandle rotate_z_ = 0;
  platform::window::CursorHandle zoom_ = 0;
};

// Image cursor data, as the engine server hands the control each image set its player
// takes: the 32-bit id, then the set as CImageSet::Write gives it. Empty when the set cannot
// be written.
std::vector<uint8_t> MakeImageCursorData(int32_t id, const CImageSet& set);
// Reads image cursor data from hostile bytes: the set, its id in *id; null when either
// cannot be read.
std::unique_ptr<CImageSet> ReadImageCursorData(std::span<const uint8_t> bytes, int32_t* id);

// The engine server's player's cursors: every image set it takes also goes to the control
// as image cursor data through `send`, written before the set is fitted to this process's
// cursor size, so that the control fits it to its own.
class CForwardingCursorSet : public CCursorSetWin {
 public:
  using Sender = std::function<void(std::vector<uint8_t> data)>;
  explicit CForwardingCursorSet(Sender send) : send_(std::move(send)) {}

  bool AddImageCursor(CImageSet* image_set, int32_t id) override;

 private:
  Sender send_;
};

}  // namespace plenar
