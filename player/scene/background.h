// The scene's background. A file's background slot ("BGND") wraps the texture bitmap
// that loads under it in a background image ("BGDI"): a colour, a picture and a placement
// mode, with a change counter that views compare to redraw the background only when it
// changed. The engine makes background images directly when a script or the viewer sets
// a background.
//
// BGND body: nothing from "0200" on; before, a child list.
// BGDI body: i32 mode, u32 colour 0x00RRGGBB. The picture is a child object (a texture
// bitmap) of the background image, not part of the body.
#pragma once

#include <cstdint>

#include "player/format/chunk_object.h"
#include "player/scene/texture_bitmap.h"

namespace plenar {

inline constexpr uint32_t kTagBackground = MakeTag("BGND");
inline constexpr uint32_t kTagBackgroundImage = MakeTag("BGDI");

class CBackground : public CChunkObject {
 public:
  // Priority 400, chunk flag 1.
  CBackground();
  // Subscribes to its child bitmaps that finish loading; reads the child list before "0200". True
  // when the stream is ok.
  bool Read(CChunkStream& stream) override;
  // Writes nothing; true.
  bool Write(CChunkStream& stream) override;
  // On 1000 (a bitmap loaded), when the first child is a texture bitmap: the bitmap moves
  // into a new background image (mode 0, colour 0), which becomes a child. Returns 0.
  int HandleMessage(int id, MessageArg a, MessageArg b, CChunkObject* sender) override;
};

class CBackgroundImage : public CChunkObject {
 public:
  // Colour 0, mode 0, no picture; changed, change counter 1.
  CBackgroundImage();
  explicit CBackgroundImage(uint32_t colour);
  // The picture (may be null) becomes a child of the image.
  CBackgroundImage(CTextureBitmap* picture, int32_t mode);

  bool Read(CChunkStream& stream) override;
  bool Write(CChunkStream& stream) override;
  // On 1006 about itself, subscribes to its child texture bitmaps; when a bitmap below the image
  // loads, attaches or changes, it becomes the picture if there is none, and the image
  // counts a change. A picture that goes away (1007) is dropped. Returns 0.
  int HandleMessage(int id, MessageArg a, MessageArg b, CChunkObject* sender) override;

  uint32_t GetColour() const { return colour_; }
  void SetColour(uint32_t colour) { colour_ = colour; }
  int32_t GetMode() const { return mode_; }
  // Counts a change when the mode differs.
  void SetMode(int32_t mode);
  CTextureBitmap* GetPicture() const { return picture_.Get(); }
  // Always counts a change. The picture is not owned by this field.
  void SetPicture(CTextureBitmap* picture);

  bool IsChanged() const { return changed_; }
  // Changed, and one more change counted.
  void MarkChanged() { CountChange(); }
  void ClearChanged() { changed_ = false; }
  int32_t GetChangeCount() const { return change_count_; }
  // For views: true when the counter differs from *seen, which then takes its value.
  bool TakeChange(int32_t* seen) const;

 private:
  void CountChange();

  uint32_t colour_ = 0;
  int32_t mode_ = 0;
  CTextureRef picture_;  // reads null once the bitmap goes
  bool changed_ = true;
  int32_t change_count_ = 1;
};

}  // namespace plenar
