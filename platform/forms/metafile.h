// Enhanced metafiles: a picture recorded as drawing records rather than pixels. A metafile
// canvas records what is drawn on it into its metafile; the metafile saves the recording
// as an EMF file. Sizes are pixels at 96 dpi; the file's frame is in 0.01 mm.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/forms/graphics.h"
#include "platform/forms/stream.h"

namespace platform::forms {

class TMetafile : public TPersistent {
 public:
  KVX_FORMS_CLASS(TMetafile, TPersistent)
  TMetafile() = default;

  // The picture's size in pixels (0 until set or recorded).
  int32_t Width() const { return width_; }
  int32_t Height() const { return height_; }
  void SetWidth(int32_t w) { width_ = std::max(w, 0); }
  void SetHeight(int32_t h) { height_ = std::max(h, 0); }
  // The same in 0.01 mm, rounded.
  int32_t MMWidth() const;
  int32_t MMHeight() const;
  // Always an enhanced metafile here.
  bool Enhanced() const { return true; }
  // True until a canvas has recorded into it.
  bool Empty() const { return data_.empty(); }
  // The EMF file as recorded (empty when Empty).
  const std::vector<uint8_t>& Data() const { return data_; }
  void Clear();

  // Takes another metafile's recording and size; other sources go to the base.
  void Assign(const TPersistent* source) override;

  // Writes the EMF file; an empty metafile writes nothing. SaveToFile throws EFCreateError
  // when the file cannot be made.
  void SaveToStream(TStream& stream) const;
  void SaveToFile(const std::string& path) const;
  // Reads an EMF file from the stream's position to its end: the recording is kept as it
  // stands (up to the length its header gives) and the size comes from the header's frame.
  // Throws EInvalidGraphic, keeping what the metafile held, when the bytes do not open
  // with an EMF header or the header's length passes their end.
  void LoadFromStream(TStream& stream);

  TNotifyEvent OnChange;

 private:
  friend class TMetafileCanvas;
  void Recorded(std::vector<uint8_t> data);
  int32_t width_ = 0;
  int32_t height_ = 0;
  std::vector<uint8_t> data_;
};

// A canvas that records into a metafile. Its frame is the metafile's size (the reference
// device's size when that is 0 x 0); reference null means the display. Destroying the
// canvas ends the recording and hands it to the metafile, replacing what it held.
class TMetafileCanvas : public TCanvas {
 public:
  KVX_FORMS_CLASS(TMetafileCanvas, TCanvas)
  TMetafileCanvas(TMetafile* metafile, gdi::Dc* reference);
  // With the description "creator NUL description NUL NUL" in the file.
  TMetafileCanvas(TMetafile* metafile, gdi::Dc* reference, std::string_view creator,
                  std::string_view description);
  ~TMetafileCanvas() override;

 private:
  TMetafile* metafile_;
  gdi::DcRef dc_;
};

}  // namespace platform::forms
