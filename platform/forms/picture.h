// Pictures: a holder of one graphic (a bitmap, a metafile or a JPEG image), and the
// clipboard formats graphics travel in. A graphic class goes on the clipboard in the
// format it is registered for: TBitmap as CF_BITMAP, TMetafile as CF_ENHMETAFILE and
// TJPEGImage as CF_JPEG from the start (registering them again changes nothing).
#pragma once

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "platform/forms/graphics.h"
#include "platform/forms/jpeg_image.h"
#include "platform/forms/metafile.h"
#include "platform/window/messages.h"

namespace platform::forms {

inline constexpr uint32_t CF_BITMAP = window::kCfBitmap;
inline constexpr uint32_t CF_ENHMETAFILE = window::kCfEnhMetafile;
// JPEG's number is fixed, not one handed out for a name.
inline constexpr uint32_t CF_JPEG = window::kCfJpeg;

class TPicture : public TPersistent {
 public:
  KVX_FORMS_CLASS(TPicture, TPersistent)
  TPicture();
  ~TPicture() override;

  // The graphic held, owned by the picture; null when the picture is empty.
  TPersistent* Graphic() const { return graphic_.get(); }
  // Holds a copy of graphic (null empties the picture). Throws EInvalidGraphic for an
  // object that is no graphic.
  void SetGraphic(const TPersistent* graphic);
  // The graphic as a bitmap, a metafile or a JPEG image: one of another class (or none) is
  // replaced by an empty graphic of this class first.
  TBitmap* Bitmap();
  TMetafile* Metafile();
  TJPEGImage* JPEG();
  // The graphic's size in pixels (0 when empty).
  int32_t Width() const;
  int32_t Height() const;

  // Takes a picture's graphic or a graphic itself; null empties the picture. Other
  // sources assign themselves (the clipboard gives its picture).
  void Assign(const TPersistent* source) override;

  // Puts graphic_class's graphics on the clipboard in this format and reads the format
  // back into one; a later registration of the format or the class replaces the earlier.
  // Throws EInvalidGraphic for a class that is no graphic.
  static void RegisterClipboardFormat(uint32_t format, const ClassInfo& graphic_class);
  static bool SupportsClipboardFormat(uint32_t format);
  // The registered formats, earliest first.
  static std::vector<uint32_t> ClipboardFormats();
  // The format graphics of this class (or its nearest registered ancestor) go in; 0 for
  // none.
  static uint32_t ClipboardFormatOf(const ClassInfo& graphic_class);
  // The graphic in its class's format, as bytes: a bitmap file, an EMF file, a JPEG file.
  // Throws EInvalidGraphic when the picture is empty or its class has no format.
  std::pair<uint32_t, std::vector<uint8_t>> SaveToClipboardFormat() const;
  // Replaces the graphic by one of the format's class read from the bytes. Throws
  // EInvalidGraphic, keeping the graphic, for a format not registered or bytes that do
  // not read.
  void LoadFromClipboardFormat(uint32_t format, const std::vector<uint8_t>& bytes);

  TNotifyEvent OnChange;

 protected:
  // A graphic of the held graphic's class (or one that takes it) gets a copy.
  void AssignTo(TPersistent* dest) const override;

 private:
  template <class G>
  G* As();
  void Changed();
  std::unique_ptr<TPersistent> graphic_;
};

}  // namespace platform::forms
