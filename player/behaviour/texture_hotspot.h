// Texture hotspots: named rectangles on texture bitmaps. A click on a mesh whose texture
// coordinates fall inside one picks the hotspot; an action pastes its alternate picture
// (the alter ego) over the rectangle and takes it away again.
//
// "TXHS" body, sub-chunks until its end (others skipped):
//
//   TXHB   string texture name, string hotspot name, i32 id, f32 x, f32 y, f32 width,
//          f32 height (texture coordinates 0..1), i32 pixel width, i32 pixel height
//   CI24   the alter ego, a 24-bit image chunk
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "player/format/tag.h"
#include "player/scene/property_object.h"

namespace plenar {

class CChunkStream;
class CImage24;
class CTextureBitmap;

inline constexpr uint32_t kTagTextureHotspot = MakeTag("TXHS");
inline constexpr uint32_t kTagHotspotBody = MakeTag("TXHB");

class CTextureHotspot : public CPropertyObject {
 public:
  // Flags kObjectHotspot, rectangle (0, 0, 0.1, 0.1), nothing shown.
  explicit CTextureHotspot(CSceneEngine* engine);
  ~CTextureHotspot() override;

  // Reads a "TXHS" body; false when a sub-chunk cannot be opened, else true.
  bool Read(CChunkStream& stream);

  // The texture bitmap of the texture name, found anew through the engine on every call
  // (textures come and go with worlds); null when there is none.
  CTextureBitmap* GetTexture() const;
  // Whether (u, v) lies strictly inside the rectangle; a negative coordinate gets +1
  // once first.
  bool HitTest(float u, float v) const;
  // Pastes the alter ego over the rectangle (show) or puts the saved pixels back (hide).
  // Only the part that lies inside both the texture and the alter ego is copied, and
  // exactly that part is saved. True when pixels changed.
  bool ShowAlterEgo(bool show);
  bool IsShown() const { return shown_; }

  const char* GetTextureName() const { return texture_name_ ? texture_name_->c_str() : nullptr; }
  void SetTextureName(const char* name);
  void SetRect(float x, float y, float width, float height);
  void GetRect(float* x, float* y, float* width, float* height) const;
  void SetPixelSize(int32_t width, int32_t height);
  int32_t GetPixelWidth() const { return pixel_width_; }
  int32_t GetPixelHeight() const { return pixel_height_; }
  CImage24* GetAlterEgo() const { return alter_ego_.get(); }
  void SetAlterEgo(std::unique_ptr<CImage24> image);

 private:
  // The block that the last paste covered, in texture pixels.
  struct Block {
    int32_t x = 0, y = 0, width = 0, height = 0;
    int32_t texture_width = 0;
    std::vector<uint32_t> pixels;
  };

  std::optional<std::string> texture_name_;
  std::unique_ptr<CImage24> alter_ego_;
  Block saved_;
  bool shown_ = false;
  float x_ = 0, y_ = 0, width_ = 0.1f, height_ = 0.1f;
  int32_t pixel_width_ = 0, pixel_height_ = 0;
};

}  // namespace plenar
