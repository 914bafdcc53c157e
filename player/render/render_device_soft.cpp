/*
 * Carries each frame through targets in ordinary memory. SetSampling and SetSize fix the internal
 * size; after that a frame is Clear, then SelectEye, ComputeProjection, BeginFrame and
 * DrawCommandBuffer for each eye. The steps share current_: BeginFrame points it at the selected
 * eye's target, Draw writes through it, and a supersampled DrawCommandBuffer moves it on to the
 * output target. The stereo mode, the eye and the sampling factor are read again at each step, so
 * they must be set before the step that uses them.
 */
#include "player/render/render_device_soft.h"

#include <limits>
#include <new>

#include "player/scene/projection.h"
#include "player/device/polygon_clipper.h"
#include "player/device/render_state.h"
#include "player/render/raster_context.h"
#include "player/render/rasterizer_plain.h"

namespace plenar {

namespace {

// The near plane's z must stay below zero, or points at the eye would pass the clipper.
constexpr float kNearestLimit = -1e-10f;

// Turns a buffer object that exists but reports itself invalid into null, so callers of the create
// methods have a single failure value to test.
template <typename Buffer>
Buffer* KeepValid(Buffer* buffer) {
  if (buffer && !buffer->Valid()) {
    buffer->Release();
    return nullptr;
  }
  return buffer;
}

}  // namespace

// main_ is declared after current_ and is not constructed yet at this point. Taking its address is
// allowed; calling it here would not be.
CRenderDeviceSoft::CRenderDeviceSoft() : current_(&main_) {}

// Drops the device's own references only; a caller that got a scratch buffer through a Get method
// still holds its own. The body also has to stand where CRasterContext is a complete type, because
// the header only forward-declares it for the unique_ptr.
CRenderDeviceSoft::~CRenderDeviceSoft() {
  if (scratch_vertices_) scratch_vertices_->Release();
  if (scratch_indices_) scratch_indices_->Release();
}

bool CRenderDeviceSoft::Init() {
  context_.reset(new (std::nothrow) CRasterContext);
  if (!context_ || !context_->Init()) {
    context_.reset();
    return false;
  }
  std::unique_ptr<CPolygonClipper> clipper(new (std::nothrow) CPolygonClipper);
  if (!clipper) return false;
  SetClipper(std::move(clipper));
  return true;
}

uint32_t CRenderDeviceSoft::GetTypeId() const { return kDeviceTypeSoftware; }

bool CRenderDeviceSoft::SetSize(int width, int height) {
  const int factor = GetSampling();
  // Dividing the limits avoids the overflow that multiplying first would cause. With factor 2 the
  // largest width accepted is 1073741823. A refusal comes before anything is stored, so the
  // earlier sizes stay in force.
  if (width > std::numeric_limits<int>::max() / factor ||
      height > std::numeric_limits<int>::max() / factor ||
      width < std::numeric_limits<int>::min() / factor ||
      height < std::numeric_limits<int>::min() / factor) {
    return false;
  }
  SetOutputSize(width, height);
  internal_width_ = width * factor;
  internal_height_ = height * factor;
  return current_->Resize(internal_width_, internal_height_);
}

bool CRenderDeviceSoft::SetSampling(int x, int y) {
  // Checked before the base class is told, so a refused pair leaves the factor as it was.
  if (x != y || (x != 1 && x != 2)) return false;
  CRenderDevice::SetSampling(x, y);
  main_.SetSamplingFactor(x);
  second_eye_.SetSamplingFactor(x);
  return true;
}

void CRenderDeviceSoft::SetFrameWindow(int width, int height, int left, int top) {
  CRenderDevice::SetFrameWindow(width, height, left, top);
  for (CRasterTarget* target : {&main_, &second_eye_, &output_}) {
    target->SetFrame(width, height, left, top);
  }
}

bool CRenderDeviceSoft::Clear(uint32_t) {
  // In mode 2 both eyes are wiped together, so Clear belongs before the first eye. Called between
  // the eyes, it would erase eye 0's picture before the merge reads it.
  if (stereo_mode_ == 2) {
    second_eye_.Clear(true);
    main_.Clear(true);
  } else {
    main_.Clear(false);
  }
  return true;
}

bool CRenderDeviceSoft::FitToInternalSize(CRasterTarget& target) {
  // A matching size is not enough: a target without pixels is resized again, unless the internal
  // size is empty and there are no pixels to have.
  if (target.GetWidth() == internal_width_ && target.GetHeight() == internal_height_ &&
      (target.GetPixels() || internal_width_ <= 0 || internal_height_ <= 0)) {
    return true;
  }
  return target.Resize(internal_width_, internal_height_);
}

bool CRenderDeviceSoft::BeginFrame() {
  // Chosen anew for each frame, since the last DrawCommandBuffer may have left current_ on the
  // output target.
  current_ = stereo_mode_ == 2 && eye_ == 1 ? &second_eye_ : &main_;
  if (!FitToInternalSize(*current_)) return false;
  return CRenderDevice::BeginFrame();
}

bool CRenderDeviceSoft::DrawCommandBuffer() {
  // The world batch list is emptied too: nothing here draws it, and left alone it would
  // grow for as long as the device lives.
  CRenderDevice::DrawCommandBuffer();
  const int factor = GetSampling();
  // The merge needs both pictures finished, so it runs in eye 1's pass and after the base class
  // has drawn. It covers internal rows, 200 for an output height of 100 at factor 2, and must
  // precede the downsampling, which reads main_.
  if (stereo_mode_ == 2 && eye_ == 1) {
    for (int row = 0; row < factor * GetHeight(); ++row) {
      main_.MergeStereoRow(second_eye_, row, true);
    }
  }
  if (factor == 2) {
    if (output_.GetWidth() != GetWidth() || output_.GetHeight() != GetHeight() ||
        !output_.GetPixels()) {
      output_.Resize(GetWidth(), GetHeight());
    }
    for (int row = 0; row < GetHeight(); ++row) output_.Downsample2x2Row(main_, row);
    current_ = &output_;
  }
  return true;
}

bool CRenderDeviceSoft::Draw(CWorldBatch*, CScreenBatch* screen, CCommandBuffer* primitives) {
  if (!context_) return false;
  // Targets remake their buffers on resize, so the view is taken afresh for each draw.
  context_->SetTarget(current_->View());
  if (const CProjection* projection = GetProjection()) {
    context_->SetDepthRange(projection->GetNearPlane(), projection->GetFarPlane());
  }
  context_->Draw(screen, primitives ? primitives->First() : nullptr);
  return true;
}

CRasterizer* CRenderDeviceSoft::GetRasterizer(CRasterizer* current) {
  return ReplaceRasterizer(current);
}

bool CRenderDeviceSoft::SetStereoMode(int mode) {
  if (mode < 0 || mode > 2) return false;
  stereo_mode_ = mode;
  return true;
}

bool CRenderDeviceSoft::SelectEye(int eye) {
  if (eye != 0 && eye != 1) return false;
  eye_ = eye;
  // Switches at once, so the current target is right even before BeginFrame. The result of the
  // sizing is dropped here because BeginFrame fits the target again and reports a failure.
  if (stereo_mode_ == 2) {
    current_ = eye == 0 ? &main_ : &second_eye_;
    FitToInternalSize(*current_);
  }
  return true;
}

CMatrix4x4* CRenderDeviceSoft::ComputeProjection(CMatrix4x4* out) {
  const CProjection* projection = GetProjection();
  if (!projection || !out) return nullptr;
  const float n = projection->GetNearPlane();
  const float f = projection->GetFarPlane();
  // The whole picture's scale, moved so that the surfaces' part lands at their origin.
  const int factor = GetSampling();
  const float w = static_cast<float>(GetFrameWidth() * factor);
  const float h = static_cast<float>(GetFrameHeight() * factor);
  const float left = static_cast<float>(GetFrameLeft() * factor);
  const float top = static_cast<float>(GetFrameTop() * factor);

  CProjectionParams p;
  p.x_scale = -w / 2;
  p.x_offset = w / 2 - left;
  p.y_scale = h / 2;
  p.y_offset = h / 2 - top;
  // Scale times z plus offset gives 0 at z = -n / f and 1 at z = -1. For n = 1 and f = 5 the pair
  // is -1.25 and -0.25, and z = -0.2 gives 0.
  p.z_scale = -f / (f - n);
  p.z_offset = -n / (f - n);
  if (stereo_mode_ == 1 && internal_height_ > 0) {
    // Eye 0 takes the top half, which gets the odd row: each eye's rows are the part's
    // rows squeezed into its half.
    const int half = (internal_height_ + 1) >> 1;
    const float rows = static_cast<float>(internal_height_);
    const float count = static_cast<float>(eye_ == 0 ? half : internal_height_ - half);
    // With 101 rows and no frame offset, eye 0 gets 51 rows, so scale and offset are both 101 * 51
    // / 202 = 25.5. Eye 1 gets 50: scale 25, offset 25 + 51 = 76.
    p.y_scale = h * count / (2 * rows);
    p.y_offset = (h - 2 * top) * count / (2 * rows) + (eye_ == 0 ? 0.0f : static_cast<float>(half));
  }
  p.near_limit = -n / f;
  // Written as a negated comparison so that a NaN, as from 0 / 0, is replaced too.
  if (!(p.near_limit <= kNearestLimit)) p.near_limit = kNearestLimit;
  SetProjectionParams(p);

  ShiftedViewMatrix(*projection, w, h, GetPixelOffsetX(), GetPixelOffsetY(), out);
  return out;
}

void ShiftedViewMatrix(const CProjection& projection, float width, float height, float x,
                       float y, CMatrix4x4* out) {
  // The sub-pixel shift moves the window of a copy, so the view's own ranges stay exact.
  CProjection shifted = projection;
  float a, b, c, d;
  projection.GetHorizontalRange(&a, &b);
  projection.GetVerticalRange(&c, &d);
  // Without a size there are no pixels to shift by (and the division would give NaN).
  const float dx = width > 0 ? (b - a) / width * x : 0.0f;
  const float dy = height > 0 ? (d - c) / height * y : 0.0f;
  // Both ends move by the same amount, so the window keeps its extent. A range of -1 to 1 over 100
  // pixels shifted by 0.5 pixel moves by 2 / 100 * 0.5 = 0.01.
  shifted.SetHorizontalRange(a + dx, b + dx);
  shifted.SetVerticalRange(c + dy, d + dy);
  shifted.GetViewMatrix(out);
}

CVertexBuffer* CRenderDeviceSoft::CreateVertexBuffer(int stages, int count, bool) {
  if (stages < 0 || stages > kMaxTextureLayers || count <= 0) return nullptr;
  return KeepValid(new (std::nothrow) CSoftVertexBuffer(count, ScreenVertexStride(stages)));
}

CIndexBuffer* CRenderDeviceSoft::CreateIndexBuffer(int count, bool) {
  if (count <= 0) return nullptr;
  return KeepValid(new (std::nothrow) CSoftIndexBuffer(count));
}

CVertexBuffer* CRenderDeviceSoft::LendScratchVertexBuffer(int stages, int count) {
  // A replacement has exactly the requested stages and count, not the larger of old and new: after
  // (1, 500), a request for (2, 100) leaves room for 100 vertices. A lent pointer is good only
  // until a later request replaces the buffer. After a failed creation the sizes are 0 and the
  // next call tries again.
  if (!scratch_vertices_ || scratch_stages_ < stages || scratch_vertex_count_ < count) {
    if (scratch_vertices_) scratch_vertices_->Release();
    scratch_vertices_ = CreateVertexBuffer(stages, count, true);
    scratch_stages_ = scratch_vertices_ ? stages : 0;
    scratch_vertex_count_ = scratch_vertices_ ? count : 0;
  }
  return scratch_vertices_;
}

CVertexBuffer* CRenderDeviceSoft::GetScratchVertexBuffer(int stages, int count) {
  CVertexBuffer* buffer = LendScratchVertexBuffer(stages, count);
  if (buffer) buffer->AddRef();
  return buffer;
}

CVertexBuffer* CRenderDeviceSoft::GetScratchWorldVertexBuffer(int, int) { return nullptr; }

CIndexBuffer* CRenderDeviceSoft::LendScratchIndexBuffer(int count) {
  if (!scratch_indices_ || scratch_index_count_ < count) {
    if (scratch_indices_) scratch_indices_->Release();
    scratch_indices_ = CreateIndexBuffer(count, true);
    scratch_index_count_ = scratch_indices_ ? count : 0;
  }
  return scratch_indices_;
}

CIndexBuffer* CRenderDeviceSoft::GetScratchIndexBuffer(int count) {
  CIndexBuffer* buffer = LendScratchIndexBuffer(count);
  if (buffer) buffer->AddRef();
  return buffer;
}

bool CRenderDeviceSoft::InvalidateTargets(CRenderDeviceSoft* device) {
  if (!device) return false;
  device->main_.Invalidate();
  device->second_eye_.Invalidate();
  device->output_.Invalidate();
  return true;
}

void CRenderDeviceSoft::SetBackground(const CRasterBackground* background) {
  main_.SetBackground(background);
  second_eye_.SetBackground(background);
  output_.SetBackground(background);
}

}  // namespace plenar
