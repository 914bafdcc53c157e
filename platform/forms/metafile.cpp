// Enhanced metafiles and their recording canvas, on the GDI layer's metafile contexts.
#include "platform/forms/metafile.h"

#include <cmath>
#include <utility>

#include "platform/forms/class_builder.h"

namespace platform::forms {

int32_t TMetafile::MMWidth() const {
  return static_cast<int32_t>(std::lround(width_ * gdi::kHundredthsMmPerPixel));
}

int32_t TMetafile::MMHeight() const {
  return static_cast<int32_t>(std::lround(height_ * gdi::kHundredthsMmPerPixel));
}

void TMetafile::Clear() {
  data_.clear();
  width_ = height_ = 0;
  if (OnChange) OnChange(this);
}

void TMetafile::Recorded(std::vector<uint8_t> data) {
  data_ = std::move(data);
  if (OnChange) OnChange(this);
}

void TMetafile::SaveToStream(TStream& stream) const {
  if (!data_.empty()) stream.WriteBuffer(data_.data(), static_cast<int64_t>(data_.size()));
}

void TMetafile::SaveToFile(const std::string& path) const {
  TFileStream out(path, fmCreate);
  SaveToStream(out);
}

const ClassInfo& TMetafile::StaticClass() {
  static const ClassInfo& info = ClassBuilder<TMetafile>("TMetafile").Build();
  return info;
}

TMetafileCanvas::TMetafileCanvas(TMetafile* metafile, gdi::Dc* reference)
    : TMetafileCanvas(metafile, reference, "", "") {}

TMetafileCanvas::TMetafileCanvas(TMetafile* metafile, gdi::Dc* reference, std::string_view creator,
                                 std::string_view description)
    : metafile_(metafile) {
  int32_t w = metafile ? metafile->Width() : 0, h = metafile ? metafile->Height() : 0;
  if (w == 0 && h == 0) {
    const gdi::DcRef display = reference ? nullptr : gdi::CreateDisplayDC();
    const gdi::Dc& ref = reference ? *reference : *display;
    w = ref.GetDeviceCaps(gdi::kHorzRes);
    h = ref.GetDeviceCaps(gdi::kVertRes);
  }
  const gdi::Rect frame{0, 0, static_cast<int32_t>(std::lround(w * gdi::kHundredthsMmPerPixel)),
                        static_cast<int32_t>(std::lround(h * gdi::kHundredthsMmPerPixel))};
  dc_ = gdi::CreateEnhMetaFile(reference, frame, creator, description);
  SetHandle(dc_.get());
}

TMetafileCanvas::~TMetafileCanvas() {
  SetHandle(nullptr);
  std::vector<uint8_t> data = gdi::CloseEnhMetaFile(*dc_);
  if (metafile_ != nullptr) metafile_->Recorded(std::move(data));
}

const ClassInfo& TMetafileCanvas::StaticClass() {
  static const ClassInfo& info = ClassBuilder<TMetafileCanvas>("TMetafileCanvas").Build();
  return info;
}

}  // namespace platform::forms
