// Enhanced metafiles and their recording canvas, on the GDI layer's metafile contexts.
#include "platform/forms/metafile.h"

#include <cmath>
#include <utility>

#include "platform/base/byte_order.h"
#include "platform/forms/class_builder.h"
#include "platform/forms/exceptions.h"

namespace platform::forms {

// Despite the name, the unit is 0.01 mm: at 96 dpi, 96 pixels are one inch and give 2540.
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

// Takes over the bytes of a finished recording from ~TMetafileCanvas. The width and height stay as
// they were set, and OnChange comes last so a handler sees the new content.
void TMetafile::Recorded(std::vector<uint8_t> data) {
  data_ = std::move(data);
  if (OnChange) OnChange(this);
}

void TMetafile::Assign(const TPersistent* source) {
  // The cast also gives null for a null source; both cases are left to the base class.
  const auto* other = dynamic_cast<const TMetafile*>(source);
  if (other == nullptr) {
    TPersistent::Assign(source);
    return;
  }
  width_ = other->width_;
  height_ = other->height_;
  data_ = other->data_;
  if (OnChange) OnChange(this);
}

namespace {

// The EMF header's fields we read, by byte offset: the record type and length, the frame
// (left, top, right, bottom in 0.01 mm), the signature and the file's length.
constexpr size_t kTypeAt = 0, kRecordSizeAt = 4, kFrameAt = 24, kSignatureAt = 40;
constexpr size_t kFileSizeAt = 48;
// The fields read here end at byte 52, so one check against this length covers them all.
constexpr size_t kSmallestHeader = 88;
constexpr uint32_t kHeaderRecord = 1;
constexpr uint32_t kSignature = 0x464D4520;  // " EMF"

// A frame edge pair in 0.01 mm as pixels at 96 dpi; 0 for an inverted or absurd frame.
int32_t FramePixels(uint32_t low, uint32_t high) {
  // Subtracted as doubles because the distance between two 32-bit edges can exceed 32 bits. Edges
  // of 0 and 2540 give 96 pixels.
  const double extent = static_cast<double>(static_cast<int32_t>(high)) -
                        static_cast<double>(static_cast<int32_t>(low));
  if (!(extent > 0)) return 0;
  return static_cast<int32_t>(std::lround(extent / gdi::kHundredthsMmPerPixel));
}

}  // namespace

// Consumes all that is left of the stream. The members are assigned only after the checks have
// passed, so a refused file leaves the present picture as it was.
void TMetafile::LoadFromStream(TStream& stream) {
  const int64_t remaining = stream.Remaining();
  if (remaining < static_cast<int64_t>(kSmallestHeader)) throw EInvalidGraphic("Invalid metafile");
  // A metafile bigger than 32-bit lengths can say is no EMF file.
  if (remaining > int64_t{0xFFFFFFFF}) throw EInvalidGraphic("Invalid metafile");
  std::vector<uint8_t> bytes(static_cast<size_t>(remaining));
  stream.ReadBuffer(bytes.data(), remaining);
  const uint32_t record_size = base::LoadLE32(bytes.data() + kRecordSizeAt);
  const uint32_t file_size = base::LoadLE32(bytes.data() + kFileSizeAt);
  if (base::LoadLE32(bytes.data() + kTypeAt) != kHeaderRecord ||
      base::LoadLE32(bytes.data() + kSignatureAt) != kSignature || record_size < kSmallestHeader ||
      file_size < record_size || file_size > bytes.size())
    throw EInvalidGraphic("Invalid metafile");
  // Drops whatever followed the metafile in the stream; the check above ensures that this never
  // grows the buffer.
  bytes.resize(file_size);
  // Left pairs with right and top with bottom, and the partners lie 8 bytes apart.
  width_ = FramePixels(base::LoadLE32(bytes.data() + kFrameAt),
                       base::LoadLE32(bytes.data() + kFrameAt + 8));
  height_ = FramePixels(base::LoadLE32(bytes.data() + kFrameAt + 4),
                        base::LoadLE32(bytes.data() + kFrameAt + 12));
  data_ = std::move(bytes);
  if (OnChange) OnChange(this);
}

void TMetafile::SaveToStream(TStream& stream) const {
  // An empty metafile writes nothing, so SaveToFile then leaves an empty file.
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
  // Only when both sizes are 0 does the picture take the size of the reference device, or of the
  // display without one.
  if (w == 0 && h == 0) {
    const gdi::DcRef display = reference ? nullptr : gdi::CreateDisplayDC();
    const gdi::Dc& ref = reference ? *reference : *display;
    w = ref.GetDeviceCaps(gdi::kHorzRes);
    h = ref.GetDeviceCaps(gdi::kVertRes);
  }
  // The frame is in 0.01 mm: a width of 200 pixels becomes 5292, which FramePixels turns back into
  // 200 on loading.
  const gdi::Rect frame{0, 0, static_cast<int32_t>(std::lround(w * gdi::kHundredthsMmPerPixel)),
                        static_cast<int32_t>(std::lround(h * gdi::kHundredthsMmPerPixel))};
  dc_ = gdi::CreateEnhMetaFile(reference, frame, creator, description);
  SetHandle(dc_.get());
}

// The recording reaches the metafile only here, so the canvas must be destroyed before the picture
// is used, and the metafile must outlive the canvas.
TMetafileCanvas::~TMetafileCanvas() {
  // Detaches the canvas from the context before that context is closed.
  SetHandle(nullptr);
  std::vector<uint8_t> data = gdi::CloseEnhMetaFile(*dc_);
  // Without a metafile the recording is still closed, and its bytes are dropped.
  if (metafile_ != nullptr) metafile_->Recorded(std::move(data));
}

const ClassInfo& TMetafileCanvas::StaticClass() {
  static const ClassInfo& info = ClassBuilder<TMetafileCanvas>("TMetafileCanvas").Build();
  return info;
}

}  // namespace platform::forms
