/*
 * Draws through a Direct3D 8 style device and supplies it with textures and with vertex and index
 * buffers. Init obtains the root object and checks the card; SetSize then drops everything tied to
 * the previous device and builds a new one with its fixed states and drawer. A frame runs from
 * BeginFrame, which opens the scene and rewinds the scratch rings, to DrawCommandBuffer, which
 * draws the collected primitives and closes the scene. Bitmaps become card textures through the
 * manager's Lookup, which records the frame of use so that idle textures can be dropped.
 */
#include "player/render/render_device_d3d8.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <limits>
#include <memory>
#include <mutex>
#include <new>
#include <set>
#include <string>

#include "platform/base/log.h"
#include "platform/base/thread.h"
#include "player/device/polygon_clipper.h"
#include "player/device/texture_levels.h"
#include "player/render/d3d8_drawer.h"
#include "player/render/rasterizer_plain.h"
#include "player/render/render_device_soft.h"
#include "player/scene/matrix4x4.h"
#include "player/scene/projection.h"
#include "player/scene/texture_bitmap.h"

namespace plenar {

namespace gl = platform::gl;

namespace {

// The near plane's z must stay below zero, as on the software device.
constexpr float kNearestLimit = -1e-10f;

// Each refused check is reported once per process, however many devices try.
void LogRefusal(const char* check) {
  // Both statics are shared by all devices in the process, so the lock covers the set as well as
  // the log call.
  static std::mutex mutex;
  static std::set<std::string> logged;
  std::lock_guard<std::mutex> lock(mutex);
  if (!logged.insert(check).second) return;
  platform::base::Log(platform::base::LogLevel::kInfo,
                      std::string("accelerated device refused: ") + check);
}

// True only when all the wanted bits are present, not just some: 0xC4 tested against 0xCC fails
// because bit 3 is clear.
bool Has(uint32_t bits, uint32_t wanted) { return (bits & wanted) == wanted; }

// 100 gives 128 and 128 stays 128. Zero and negative sizes give 1, so the result is usable as a
// texture side even without a bitmap.
uint32_t PowerOfTwoAtLeast(int32_t size) {
  if (size <= 1) return 1;
  return std::bit_ceil(static_cast<uint32_t>(size));
}

// The rows a bitmap's block fills: its own, then the bytes it declares past them (a light
// map's intensity table, which the card reads from the rows after the picture).
int32_t RowsHeld(const CTextureBitmap* bitmap) {
  // The arithmetic is 64-bit so that large bitmaps do not overflow before the final clamp.
  // Trailing bytes are rounded up to whole rows of 4 * w bytes: a 256 by 256 bitmap with 1024
  // trailing bytes holds 257 rows, and with 1025 it holds 258.
  const int64_t w = bitmap->GetWidth(), h = bitmap->GetHeight();
  if (w <= 0 || h < 0) return static_cast<int32_t>(h);
  const int64_t rows = h + (bitmap->GetTrailingBytes() + 4 * w - 1) / (4 * w);
  return static_cast<int32_t>(std::min<int64_t>(rows, std::numeric_limits<int32_t>::max() / 2));
}

// Translates the engine's lock flags into the graphics layer's own; other bits are dropped.
uint32_t LockFlags(uint32_t flags) {
  uint32_t out = 0;
  if (flags & kLockDiscard) out |= gl::kLockDiscard;
  if (flags & kLockNoOverwrite) out |= gl::kLockNoOverwrite;
  return out;
}

}  // namespace

// --- Device textures -------------------------------------------------------------------

CDeviceTextureD3D8::CDeviceTextureD3D8(CTextureBitmap* bitmap, CRenderDeviceD3D8* device,
                                       bool whole)
    : device_(device),
      format_(device ? device->FindTextureFormat(8, 8, 8, 8) : gl::kFormatUnknown) {
  // The source must be set before Measure, which reads it back through GetSource. The link set on
  // the bitmap afterwards is what Lookup finds on the next use.
  SetSource(bitmap);
  Measure(whole);
  if (bitmap) bitmap->SetDeviceTexture(this);
}

// Decides between the two upload paths and derives the texture's size and level count from the
// bitmap's present size. Upload relies on picture_ and on these sizes, so they must change
// together.
void CDeviceTextureD3D8::Measure(bool whole) {
  const CTextureBitmap* bitmap = GetSource();
  const int32_t w = bitmap ? bitmap->GetWidth() : 0;
  const int32_t h = bitmap ? RowsHeld(bitmap) : 0;
  // A picture is uploaded as the software device samples it: resampled whole where its
  // sides are not powers of two, with its halved levels. A light map, or any bitmap with
  // bytes after its pixels, is copied as it is, those bytes in the rows after.
  picture_ = whole && bitmap && bitmap->GetTrailingBytes() == 0 && w > 0 && h > 0;
  const uint32_t tw =
      picture_ ? static_cast<uint32_t>(CTextureLevels::SampledSide(w)) : PowerOfTwoAtLeast(w);
  const uint32_t th =
      picture_ ? static_cast<uint32_t>(CTextureLevels::SampledSide(h)) : PowerOfTwoAtLeast(h);
  // One level for each halving of the longer side down to 1: a 256 by 64 texture gets 9 levels. A
  // texture that is not a picture keeps a single level.
  int levels = 1;
  if (picture_) {
    for (uint32_t side = std::max(tw, th); side > 1; side /= 2) ++levels;
  }
  // The last argument is true only when neither side had to grow or be resampled. For a light map
  // h already includes the trailing rows.
  SetSize(static_cast<int>(tw), static_cast<int>(th), levels,
          w >= 0 && h >= 0 && static_cast<uint32_t>(w) == tw && static_cast<uint32_t>(h) == th);
}

// Measures again and keeps the card texture only if nothing changed. The picture flag is compared
// besides the size because the level count and the pixels depend on it even where both sides stay
// the same.
void CDeviceTextureD3D8::SetWhole(bool whole) {
  const bool was = picture_;
  const int width = GetWidth(), height = GetHeight();
  Measure(whole);
  if (picture_ == was && width == GetWidth() && height == GetHeight()) return;
  ReleaseTexture();  // made at the other size or from the other pixels
  SetUploadedChange(-1);
}

CDeviceTextureD3D8::~CDeviceTextureD3D8() { ReleaseTexture(); }

int32_t CDeviceTextureD3D8::SourceChange() const {
  return GetSource() ? GetSource()->GetChangeCount() : 0;
}

namespace {

// Copies `rows` of `bytes` each from `source` (pitch `source_pitch`, `held` bytes in all)
// into a locked level of `width` words a row, transparent black beyond what the source holds.
void CopyRows(const uint8_t* source, size_t source_pitch, size_t held, size_t bytes,
              const gl::LockedRect& locked, uint32_t width, uint32_t rows) {
  // Rows are placed by the locked pitch, which may exceed the row's own bytes. With a bitmap 100
  // pixels wide in a 128 wide texture, 400 bytes are copied and 112 cleared in each full row.
  auto* bits = static_cast<uint8_t*>(locked.bits);
  for (uint32_t y = 0; y < rows; ++y) {
    uint8_t* row = bits + static_cast<size_t>(y) * locked.pitch;
    const size_t start = y * source_pitch;
    // Limits the copy to what is left of the block, so a last row of trailing bytes may be
    // partial: with 300 bytes left of a 400-byte row, 300 are copied and the rest is cleared. A
    // null source clears every row.
    const size_t copied = source && start < held ? std::min<size_t>(bytes, held - start) : 0;
    if (copied) std::memcpy(row, source + start, copied);
    std::memset(row + copied, 0, 4 * size_t{width} - copied);
  }
}

}  // namespace

// Fills a staging texture in system memory and has the device copy it into the default-pool
// texture, which the processor cannot lock directly. The loaded flag is cleared first and set
// again only after every step has succeeded.
bool CDeviceTextureD3D8::Upload() {
  SetLoaded(false);
  gl::Device* device = device_ ? device_->GetDirect3DDevice() : nullptr;
  if (!device) return false;
  const uint32_t tw = static_cast<uint32_t>(GetWidth());
  const uint32_t th = static_cast<uint32_t>(GetHeight());
  const auto levels = static_cast<uint32_t>(GetLevels());
  gl::Texture* staging = nullptr;
  bool ok = true;
  // An existing card texture is reused, since SetWhole releases it whenever its size or kind
  // changes.
  if (!texture_) {
    ok = gl::Succeeded(
        device->CreateTexture(tw, th, levels, 0, format_, gl::kPoolDefault, &texture_));
    if (!ok) texture_ = nullptr;
  }
  ok = ok && gl::Succeeded(
                 device->CreateTexture(tw, th, levels, 0, format_, gl::kPoolSystemMem, &staging));
  // With no bitmap or no pixels the upload still goes on, and the texture becomes transparent
  // black.
  CTextureBitmap* bitmap = ok ? GetSource() : nullptr;
  const uint32_t* pixels = bitmap ? bitmap->GetPixels() : nullptr;
  if (ok && picture_) {
    std::shared_ptr<const CTextureLevels> made = pixels ? bitmap->GetSampledLevels() : nullptr;
    // A bitmap resized since the texture was made is left out until it is made again.
    const bool fits = made && static_cast<uint32_t>(made->Count()) == levels &&
                      static_cast<uint32_t>(made->Get(0).width) == tw &&
                      static_cast<uint32_t>(made->Get(0).height) == th;
    for (uint32_t i = 0; ok && i < levels; ++i) {
      gl::SurfaceDesc desc;
      gl::LockedRect locked;
      ok = gl::Succeeded(staging->GetLevelDesc(i, &desc)) &&
           gl::Succeeded(staging->LockRect(i, &locked, nullptr, 0)) && locked.bits &&
           locked.pitch >= static_cast<int32_t>(4 * desc.width);
      if (!ok) break;
      // A level is copied only when its size agrees with the card's level. Otherwise CopyRows gets
      // a null source and a zero pitch, and the level is cleared, so no row is read with the wrong
      // width.
      const CTextureLevels::Level* level = fits ? &made->Get(static_cast<int>(i)) : nullptr;
      const bool same = level && static_cast<uint32_t>(level->width) == desc.width &&
                        static_cast<uint32_t>(level->height) == desc.height;
      const size_t pitch = same ? 4 * static_cast<size_t>(level->width) : 0;
      CopyRows(same ? reinterpret_cast<const uint8_t*>(level->pixels) : nullptr, pitch,
               pitch * desc.height, pitch, locked, desc.width, desc.height);
      staging->UnlockRect(i);
    }
  } else if (ok) {
    gl::LockedRect locked;
    // The pitch is checked because CopyRows writes 4 * tw bytes in each row.
    ok = gl::Succeeded(staging->LockRect(0, &locked, nullptr, 0)) && locked.bits &&
         locked.pitch >= static_cast<int32_t>(4 * tw);
    if (ok) {
      const int32_t source_width = pixels ? bitmap->GetWidth() : 0;
      const int32_t source_height = pixels ? bitmap->GetHeight() : 0;
      const size_t trailing = pixels ? static_cast<size_t>(bitmap->GetTrailingBytes()) : 0;
      // The bitmap may have been resized since Measure, so the copied width is limited to the
      // texture's. The source pitch below still uses the bitmap's full width, which keeps the rows
      // aligned.
      const uint32_t w = pixels ? std::min<uint32_t>(static_cast<uint32_t>(source_width), tw) : 0;
      // Bytes of the block: the pixels and the bytes it declares after them.
      const size_t source_pitch = pixels ? 4 * static_cast<size_t>(source_width) : 0;
      const size_t held =
          pixels ? source_pitch * static_cast<size_t>(std::max(0, source_height)) + trailing : 0;
      // Transparent black beyond the bitmap, which texture coordinates may reach.
      CopyRows(reinterpret_cast<const uint8_t*>(pixels), source_pitch, held, 4 * size_t{w}, locked,
               tw, th);
      staging->UnlockRect(0);
    }
  }
  // UpdateTexture needs its source in system memory and its target in the default pool, with
  // matching format and levels, hence the two CreateTexture calls with the same arguments.
  ok = ok && gl::Succeeded(device->UpdateTexture(staging, texture_));
  if (staging) staging->Release();
  // Gives back the reference that GetDirect3DDevice added.
  device->Release();
  if (!ok) return false;
  SetLoaded(true);
  return true;
}

// Releases only the card's copy; the object stays linked to its bitmap and can be uploaded again.
void CDeviceTextureD3D8::ReleaseTexture() {
  SetLoaded(false);
  if (texture_) texture_->Release();
  texture_ = nullptr;
}

// --- Texture manager -----------------------------------------------------------------

CTextureManagerD3D8::~CTextureManagerD3D8() { ReleaseAll(); }

// The manager holds one reference to each texture in its list, taken here and given back in Drop.
CDeviceTextureD3D8* CTextureManagerD3D8::CreateTexture(CTextureBitmap* bitmap, bool whole) {
  try {
    // Room is reserved before the texture exists, so that push_back cannot throw later and leave a
    // texture linked to its bitmap but absent from the list.
    textures_.reserve(textures_.size() + 1);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
  auto* texture = new (std::nothrow) CDeviceTextureD3D8(bitmap, device_, whole);
  if (!texture) return nullptr;
  texture->AddRef();
  texture->SetManager(this);
  textures_.push_back(texture);
  return texture;
}

// Returns the bitmap's texture ready for drawing, creating it on first use. Null means there is no
// bitmap, no memory, or the upload did not succeed. The caller gets no reference of its own.
CDeviceTexture* CTextureManagerD3D8::Lookup(CTextureBitmap* bitmap, bool whole) {
  if (!bitmap) return nullptr;
  CDeviceTexture* texture = bitmap->GetDeviceTexture();
  if (!texture) texture = CreateTexture(bitmap, whole);
  if (!texture) return nullptr;
  // The bitmap may carry a texture made by another kind of device, which has neither SetWhole nor
  // a place in this list. SetWhole comes before EnsureUploaded so that a change of size or kind is
  // seen by the upload.
  if (auto* own = dynamic_cast<CDeviceTextureD3D8*>(texture)) {
    own->SetWhole(whole);
    own->SetLastUse(static_cast<uint32_t>(device_->GetFrameCount()));
  }
  return texture->EnsureUploaded() ? texture : nullptr;
}

// The entry leaves the list first, and the card texture is released explicitly, since others may
// still hold the object after the manager's reference is gone. Clearing the manager keeps such a
// survivor from pointing back here.
void CTextureManagerD3D8::Drop(size_t index) {
  CDeviceTextureD3D8* texture = textures_[index];
  textures_.erase(textures_.begin() + static_cast<std::ptrdiff_t>(index));
  texture->ReleaseTexture();
  texture->SetManager(nullptr);
  texture->Release();
}

void CTextureManagerD3D8::ReleaseAll() {
  while (!textures_.empty()) Drop(textures_.size() - 1);
}

// Drops the texture with the smallest last-use frame, sparing `keep`. With last uses 7, 3 and 5
// and the second one kept, the third goes. On a tie the lower index goes, and if only `keep` is
// listed nothing happens.
void CTextureManagerD3D8::EvictOldest(const CDeviceTexture* keep) {
  // The list's size serves as the mark for no candidate yet.
  size_t oldest = textures_.size();
  for (size_t i = 0; i < textures_.size(); ++i) {
    if (textures_[i] == keep) continue;
    if (oldest == textures_.size() ||
        textures_[i]->GetLastUse() < textures_[oldest]->GetLastUse()) {
      oldest = i;
    }
  }
  if (oldest < textures_.size()) Drop(oldest);
}

// Unsigned subtraction gives the right age even when the frame counter has wrapped: now 2 and last
// use 0xFFFFFFFF give 3 frames.
void CTextureManagerD3D8::DropUnused() {
  const uint32_t now = static_cast<uint32_t>(device_->GetFrameCount());
  // Walks backwards because Drop erases the entry, which shifts only the entries already visited.
  for (size_t i = textures_.size(); i-- > 0;) {
    if (now - textures_[i]->GetLastUse() > CRenderDeviceD3D8::kUnusedFrames) Drop(i);
  }
}

// --- Buffers ---------------------------------------------------------------------------

namespace {

// Elements [first, first + count) of a card buffer of `elements` elements of `stride`
// bytes, counted in *locks; null out of range or when the lock fails.
template <typename Buffer>
void* LockElements(Buffer* buffer, int elements, int stride, int first, int count,
                   uint32_t flags, int* locks) {
  // Comparing count with elements - first avoids the sum first + count, which could overflow. For
  // 100 elements, first 90 with count 10 passes and count 11 is refused.
  if (first < 0 || count < 0 || first > elements || count > elements - first) return nullptr;
  uint8_t* data = nullptr;
  const uint32_t offset = static_cast<uint32_t>(first) * static_cast<uint32_t>(stride);
  const uint32_t size = static_cast<uint32_t>(count) * static_cast<uint32_t>(stride);
  if (!gl::Succeeded(buffer->Lock(offset, size, &data, LockFlags(flags))) || !data) return nullptr;
  // Counted only after success, so that each count stands for a lock that has to be given back.
  ++*locks;
  return data;
}

template <typename Buffer>
void UnlockElements(Buffer* buffer, int* locks) {
  // An unlock without an open lock does nothing, which lets the destructors call this without
  // checking.
  if (*locks <= 0) return;
  --*locks;
  buffer->Unlock();
}

}  // namespace

// The wrapper owns the card buffer's reference, taken over in MakeVertexBuffer. An open lock is
// given back before the buffer is released.
CVertexBufferD3D8::~CVertexBufferD3D8() {
  UnlockElements(buffer_, &locks_);
  buffer_->Release();
}

void* CVertexBufferD3D8::Lock(int first, int count, uint32_t flags) {
  return LockElements(buffer_, count_, stride_, first, count, flags, &locks_);
}

void CVertexBufferD3D8::Unlock() { UnlockElements(buffer_, &locks_); }

CIndexBufferD3D8::~CIndexBufferD3D8() {
  UnlockElements(buffer_, &locks_);
  buffer_->Release();
}

void* CIndexBufferD3D8::Lock(int first, int count, uint32_t flags) {
  // The stride is 2 because indices are 16 bits: first 10 with count 6 locks 12 bytes from byte
  // 20.
  return LockElements(buffer_, count_, 2, first, count, flags, &locks_);
}

void CIndexBufferD3D8::Unlock() { UnlockElements(buffer_, &locks_); }

// --- The device ------------------------------------------------------------------------

CRenderDeviceD3D8::CRenderDeviceD3D8(RootSource root_source)
    : root_source_(std::move(root_source)), textures_(this) {
  parameters_.back_buffer_count = 1;
  parameters_.swap_effect = gl::kSwapEffectDiscard;
  parameters_.windowed = true;
  parameters_.enable_auto_depth_stencil = true;
}

// Objects made by the device go before the device, and the device before the root that created it.
CRenderDeviceD3D8::~CRenderDeviceD3D8() {
  drawer_.reset();
  textures_.ReleaseAll();
  ReleaseScratch();
  if (device_) device_->Release();
  if (root_) root_->Release();
}

uint32_t CRenderDeviceD3D8::GetTypeId() const { return kDeviceTypeAccelerated; }

// Runs the checks once; after success later calls return at once. It creates no Direct3D device,
// which is SetSize's work, and SetSize needs the root_ obtained here.
bool CRenderDeviceD3D8::Init() {
  if (initialised_) return true;
  // The root is kept when a later check fails, so another attempt does not ask the source again.
  if (!root_) root_ = root_source_ ? root_source_() : nullptr;
  if (!root_) return false;
  if (!gl::Succeeded(root_->GetDeviceCaps(0, gl::kDeviceHal, &caps_))) {
    LogRefusal("device capabilities");
    return false;
  }
  const struct {
    bool ok;
    const char* name;
  } checks[] = {
      {Has(caps_.caps2, gl::kCaps2CanRenderWindowed), "windowed rendering"},
      {Has(caps_.dev_caps, gl::kDevCapsHwRasterization), "hardware rasterisation"},
      {Has(caps_.z_cmp_caps, 0xCC), "depth comparisons"},
      {Has(caps_.shade_caps, 0x84208), "Gouraud shading"},
      {Has(caps_.texture_caps, 0x5) && !(caps_.texture_caps & gl::kTextureCapsSquareOnly),
       "texture perspective, alpha and non-square sizes"},
      {Has(caps_.texture_filter_caps, 0x3000300), "texture filters"},
      {Has(caps_.texture_address_caps, 0x15), "texture addressing"},
      {caps_.max_texture_width >= 2048 && caps_.max_texture_height >= 2048, "texture size 2048"},
      {Has(caps_.texture_op_caps, 0x4B), "texture operations"},
      {caps_.max_simultaneous_textures >= 2 && caps_.max_texture_blend_stages >= 2,
       "two texture stages"},
  };
  // Stops at the first failing check, so the log names one cause for each attempt.
  for (const auto& check : checks) {
    if (!check.ok) {
      LogRefusal(check.name);
      return false;
    }
  }
  // Chosen once here and applied as the depth state each time SetSize builds a device: a W buffer
  // where the card offers one, else a Z buffer.
  depth_kind_ = (caps_.raster_caps & gl::kRasterCapsWBuffer) ? gl::kZbUseW : gl::kZbTrue;
  dot3_ = (caps_.texture_op_caps & 0x800000u) != 0;
  simultaneous_textures_ = caps_.max_simultaneous_textures;

  std::unique_ptr<CPolygonClipper> clipper(new (std::nothrow) CPolygonClipper);
  if (!clipper) return false;
  SetClipper(std::move(clipper));

  gl::DisplayMode mode;
  if (!gl::Succeeded(root_->GetAdapterDisplayMode(0, &mode))) {
    LogRefusal("display mode");
    return false;
  }
  display_format_ = mode.format;
  // Each entry holds the format and its red, green, blue and alpha bits. Negative alpha marks
  // padding bits that carry no alpha, so a search for 8, 8, 8, 0 finds R8G8B8 and not X8R8G8B8,
  // which answers only to -8.
  static constexpr TextureFormat kFormats[] = {
      {gl::kFormatR8G8B8, 8, 8, 8, 0},   {gl::kFormatX8R8G8B8, 8, 8, 8, -8},
      {gl::kFormatA8R8G8B8, 8, 8, 8, 8}, {gl::kFormatR5G6B5, 5, 6, 5, 0},
      {gl::kFormatX1R5G5B5, 5, 5, 5, -1}, {gl::kFormatA1R5G5B5, 5, 5, 5, 1},
      {gl::kFormatA4R4G4B4, 4, 4, 4, 4},
  };
  // Only formats the card accepts as textures with the present display mode are kept, in table
  // order. Clearing first prevents duplicates.
  formats_.clear();
  for (const TextureFormat& format : kFormats) {
    if (gl::Succeeded(root_->CheckDeviceFormat(0, gl::kDeviceHal, mode.format, 0,
                                               gl::kResourceTexture, format.format))) {
      formats_.push_back(format);
    }
  }
  // The vendor and driver-build test of other runtimes means nothing on OpenGL: the
  // hardware-rasterisation check above decides instead.
  initialised_ = true;
  return true;
}

// All four counts must match exactly; there is no nearest choice. Device textures ask for 8, 8, 8,
// 8 and get kFormatUnknown if the card does not offer it.
gl::Format CRenderDeviceD3D8::FindTextureFormat(int red, int green, int blue, int alpha) const {
  for (const TextureFormat& f : formats_) {
    if (f.red == red && f.green == green && f.blue == blue && f.alpha == alpha) return f.format;
  }
  return gl::kFormatUnknown;
}

// Adds a reference that the caller must release. Returns null while no device exists, as before
// the first SetSize.
gl::Device* CRenderDeviceD3D8::GetDirect3DDevice() {
  if (device_) device_->AddRef();
  return device_;
}

// Only records the window; the present device keeps its own until SetSize builds the next one.
// Zero is stored too, but reported as false.
bool CRenderDeviceD3D8::SetWindow(uint32_t window) {
  window_ = window;
  return window != 0;
}

void CRenderDeviceD3D8::ReleaseDevice() {
  if (!device_) return;
  // Give the card time to finish with the old device's last frame.
  if (release_delay_ms_ > 0) platform::base::SleepMs(static_cast<uint32_t>(release_delay_ms_));
  device_->Release();
  device_ = nullptr;
}

// Rebuilds the whole device for the new size. Textures, scratch buffers and the drawer belong to
// the old device, so they are dropped before it is released, and bitmaps are uploaded again on
// their next use.
bool CRenderDeviceD3D8::SetSize(int width, int height) {
  SetOutputSize(width, height);
  textures_.ReleaseAll();
  ReleaseScratch();
  drawer_.reset();
  ReleaseDevice();
  // An empty size counts as success and leaves no device; Clear then does nothing and BeginFrame
  // returns false.
  if (width <= 0 || height <= 0) return true;
  if (!root_) return false;

  gl::DisplayMode mode;
  if (!gl::Succeeded(root_->GetAdapterDisplayMode(0, &mode))) return false;
  gl::Format depth = gl::kFormatUnknown;
  // Tries the 24-bit depth format first and falls back to 16 bits. A format must exist as a depth
  // surface and also work together with the display format as render target.
  for (gl::Format candidate : {gl::kFormatD24X8, gl::kFormatD16}) {
    if (gl::Succeeded(root_->CheckDeviceFormat(0, gl::kDeviceHal, mode.format,
                                               gl::kUsageDepthStencil, gl::kResourceSurface,
                                               candidate)) &&
        gl::Succeeded(
            root_->CheckDepthStencilMatch(0, gl::kDeviceHal, mode.format, mode.format, candidate))) {
      depth = candidate;
      break;
    }
  }
  if (depth == gl::kFormatUnknown) return false;
  // Indexed by the sampling factor, giving its square as the sample count from 2 upwards: 2 gives
  // 4 and 3 gives 16. Factors 0, 1 and those outside the table mean no multisampling.
  static constexpr uint32_t kSamplesByFactor[] = {0, 0, 4, 16};
  const int factor = GetSampling();
  const uint32_t samples = factor >= 0 && factor < 4 ? kSamplesByFactor[factor] : 0;
  // The colour and depth buffers must both support the count, since Direct3D requires them to
  // share one multisample type. There is no fallback to fewer samples.
  if (samples &&
      (!gl::Succeeded(root_->CheckDeviceMultiSampleType(0, gl::kDeviceHal, mode.format, true,
                                                         samples)) ||
       !gl::Succeeded(
           root_->CheckDeviceMultiSampleType(0, gl::kDeviceHal, depth, true, samples)))) {
    return false;
  }
  parameters_ = gl::PresentParameters{};
  parameters_.back_buffer_width = static_cast<uint32_t>(width);
  parameters_.back_buffer_height = static_cast<uint32_t>(height);
  parameters_.back_buffer_format = mode.format;
  parameters_.back_buffer_count = 1;
  parameters_.multisample_type = samples;
  parameters_.swap_effect = gl::kSwapEffectDiscard;
  parameters_.windowed = true;
  parameters_.enable_auto_depth_stencil = true;
  parameters_.auto_depth_stencil_format = depth;
  // The presenter locks the back buffer to refine still frames.
  parameters_.flags = factor == 1 ? uint32_t{gl::kPresentFlagLockableBackBuffer} : 0u;
  parameters_.device_window = window_;
  if (!gl::Succeeded(root_->CreateDevice(0, gl::kDeviceHal, window_,
                                         gl::kCreateSoftwareVertexProcessing, &parameters_,
                                         &device_))) {
    device_ = nullptr;
    return false;
  }
  // The viewport is kept as a member because SetViewportRows later replaces it for stereo halves.
  viewport_ = {0, 0, static_cast<uint32_t>(width), static_cast<uint32_t>(height), 0.0f, 1.0f};
  bool ok = gl::Succeeded(device_->SetViewport(viewport_)) && gl::Succeeded(device_->BeginScene());
  // Blending is on from the start, but source factor one with destination factor zero writes the
  // source unchanged. Lighting is off so that vertex colours are used as given, and clipping is
  // off so that Direct3D does no clipping of its own.
  const std::pair<gl::RenderState, uint32_t> states[] = {
      {gl::kRsDitherEnable, 1},
      {gl::kRsCullMode, gl::kCullCcw},
      {gl::kRsZEnable, depth_kind_},
      {gl::kRsZVisible, 1},
      {gl::kRsZWriteEnable, 1},
      {gl::kRsZFunc, gl::kCmpLessEqual},
      {gl::kRsSrcBlend, gl::kBlendOne},
      {gl::kRsDestBlend, gl::kBlendZero},
      {gl::kRsSpecularEnable, 1},
      {gl::kRsFillMode, gl::kFillSolid},
      {gl::kRsShadeMode, gl::kShadeGouraud},
      {gl::kRsAlphaBlendEnable, 1},
      {gl::kRsClipping, 0},
      {gl::kRsLighting, 0},
  };
  for (const auto& [state, value] : states) {
    ok = ok && gl::Succeeded(device_->SetRenderState(state, value));
  }
  for (uint32_t i = 0; i < 8; ++i) {
    ok = ok && gl::Succeeded(device_->SetRenderState(
                   static_cast<gl::RenderState>(gl::kRsWrap0 + i), 0));
    ok = ok && gl::Succeeded(device_->SetTextureStageState(i, gl::kTssMipFilter, gl::kFilterNone));
  }
  const gl::Matrix identity;
  ok = ok && gl::Succeeded(device_->SetTransform(gl::kTransformWorld, identity)) &&
       gl::Succeeded(device_->SetTransform(gl::kTransformView, identity));
  // EndScene stands left of && so that the scene is closed even when a state could not be set.
  ok = gl::Succeeded(device_->EndScene()) && ok;
  if (!ok) {
    device_->Release();
    device_ = nullptr;
    return false;
  }
  // The drawer attaches last, when the device exists and its states are set. If that fails,
  // drawer_ stays empty and Draw returns false.
  drawer_.reset(new (std::nothrow) CD3D8Drawer);
  if (!drawer_ || !drawer_->Attach(this)) {
    drawer_.reset();
    return false;
  }
  return true;
}

// Depth is cleared to 1, the farthest value, so that the less-or-equal test lets the first pixels
// through. Without rectangles Direct3D clears the current viewport. Having no device still counts
// as success.
bool CRenderDeviceD3D8::Clear(uint32_t colour) {
  if (device_) device_->Clear(0, nullptr, gl::kClearTarget | gl::kClearZBuffer, colour, 1.0f, 0);
  return true;
}

bool CRenderDeviceD3D8::ClearDepth() {
  if (device_) device_->Clear(0, nullptr, gl::kClearZBuffer, 0, 1.0f, 0);
  return true;
}

// Sets a full-width band of rows as the viewport. The callers have checked device_ beforehand, as
// this method uses it directly.
bool CRenderDeviceD3D8::SetViewportRows(uint32_t y, uint32_t height) {
  viewport_ = {0, y, static_cast<uint32_t>(GetWidth()), height, 0.0f, 1.0f};
  return gl::Succeeded(device_->SetViewport(viewport_));
}

bool CRenderDeviceD3D8::BeginFrame() {
  CRenderDevice::BeginFrame();
  if (!device_) return false;
  // In stereo mode 1 the eyes share the output, eye 0 above and eye 1 below. An odd row goes to
  // the upper half: 601 rows split into 301 and 300, the same split as in ComputeProjection.
  if (stereo_mode_ == 1) {
    const uint32_t h = static_cast<uint32_t>(GetHeight());
    const uint32_t half = (h + 1) / 2;
    if (!(eye_ == 0 ? SetViewportRows(0, half) : SetViewportRows(half, h - half))) return false;
  }
  if (!gl::Succeeded(device_->BeginScene())) return false;
  // Rewinding to slot 0 makes the first request of each frame reuse the first buffer, so slot
  // sizes settle when frames are alike. The cleared marks let DrawCommandBuffer see which buffers
  // went unused.
  for (Ring* ring : {&index_ring_}) {
    ring->next = 0;
    for (RingEntry& e : ring->entries) e.used = false;
  }
  for (int s = 0; s < kRingStages; ++s) {
    for (Ring* ring : {&screen_rings_[s], &world_rings_[s]}) {
      ring->next = 0;
      for (RingEntry& e : ring->entries) e.used = false;
    }
  }
  textures_.DropUnused();
  return true;
}

// Ends the frame that BeginFrame opened: pending primitives are drawn first, while the scene is
// still open, and then the batches and command buffers are released.
bool CRenderDeviceD3D8::DrawCommandBuffer() {
  if (!device_) return false;
  if (!GetCommandBuffers().IsEmpty()) {
    CCommandBuffer* merged = GetCommandBuffers().SortAndMerge();
    Draw(nullptr, nullptr, merged);
  }
  ReleaseBatches();
  GetCommandBuffers().ReleaseAll();
  bool ok = gl::Succeeded(device_->EndScene());
  // Restores the full viewport so that what follows is not confined to one eye's half.
  if (stereo_mode_ == 1 && !SetViewportRows(0, static_cast<uint32_t>(GetHeight()))) ok = false;
  // One idle buffer is enough to release all the rings. If a ring served three requests last frame
  // and two in this one, its third buffer is unmarked and everything goes.
  bool unused = false;
  auto check = [&unused](const Ring& ring) {
    for (const RingEntry& e : ring.entries) unused |= e.buffer && !e.used;
  };
  check(index_ring_);
  for (int s = 0; s < kRingStages; ++s) {
    check(screen_rings_[s]);
    check(world_rings_[s]);
  }
  // Buffers that sat idle this frame go; they are made again when needed.
  if (unused) ReleaseScratch();
  return ok;
}

bool CRenderDeviceD3D8::Draw(CWorldBatch* world, CScreenBatch* screen, CCommandBuffer* primitives) {
  if (!drawer_ || !device_) return false;
  drawer_->Draw(world, screen, primitives);
  return true;
}

CRasterizer* CRenderDeviceD3D8::GetRasterizer(CRasterizer* current) {
  return ReplaceRasterizer(current);
}

// Accepts 0 for a single view and 1 for the split output. An unknown mode switches stereo off and
// returns false.
bool CRenderDeviceD3D8::SetStereoMode(int mode) {
  if (mode == 0 || mode == 1) {
    stereo_mode_ = mode;
    return true;
  }
  stereo_mode_ = 0;
  return false;
}

// Outside stereo mode 1 the call succeeds but the choice is not stored. In that mode the eye must
// be chosen before BeginFrame and ComputeProjection, which both read eye_.
bool CRenderDeviceD3D8::SelectEye(int eye) {
  if (stereo_mode_ != 1) return true;
  if (eye != 0 && eye != 1) return false;
  eye_ = eye;
  return true;
}

// Sets the screen mapping for the software side, gives the device a matching depth matrix, and
// writes the view matrix to `out`. Returns null without a projection or target. The screen
// parameters are set even when no device exists.
CMatrix4x4* CRenderDeviceD3D8::ComputeProjection(CMatrix4x4* out) {
  const CProjection* projection = GetProjection();
  if (!projection || !out) return nullptr;
  const float n = projection->GetNearPlane();
  const float f = projection->GetFarPlane();
  const float w = static_cast<float>(GetWidth());
  const float h = static_cast<float>(GetHeight());

  // The offsets put pixel centres on whole numbers: a width of 800 gives scale -400 and offset
  // 399.5, so the image spans -0.5 to 799.5. The depth terms map z = -n/f to 0 and z = -1 to 1
  // after division by -z.
  CProjectionParams p;
  p.x_scale = -w / 2;
  p.x_offset = w / 2 - 0.5f;
  p.y_scale = h / 2;
  p.y_offset = h / 2 - 0.5f;
  p.z_scale = -f / (f - n);
  p.z_offset = -n / (f - n);
  // Each eye gets the scale and offset of its own band. For 601 rows eye 0 has scale 150.5 and
  // offset 150, covering -0.5 to 300.5; eye 1 has 150 and 450.5, covering 300.5 to 600.5.
  if (stereo_mode_ == 1) {
    const int height = GetHeight();
    const int half = (height + 1) >> 1;
    if (eye_ == 0) {
      p.y_scale = static_cast<float>(half) / 2;
      p.y_offset = p.y_scale - 0.5f;
    } else {
      p.y_scale = static_cast<float>(height - half) / 2;
      p.y_offset = static_cast<float>(half) + p.y_scale - 0.5f;
    }
  }
  p.near_limit = -n / f;
  // Written as a negated comparison so that a NaN, as from near and far planes both zero, is
  // replaced as well as a limit too close to zero.
  if (!(p.near_limit <= kNearestLimit)) p.near_limit = kNearestLimit;
  SetProjectionParams(p);
  if (device_) {
    gl::Matrix m;
    // Only the depth and w entries are set. The -1 makes w equal to -z, so points in front of the
    // viewer get a positive w.
    m.m[2][2] = p.z_scale;
    m.m[2][3] = -1.0f;
    m.m[3][2] = p.z_offset;
    m.m[3][3] = 0.0f;
    device_->SetTransform(gl::kTransformProjection, m);
  }

  ShiftedViewMatrix(*projection, w, h, GetPixelOffsetX(), GetPixelOffsetY(), out);
  return out;
}

// Shared by the screen and world vertex buffers, which differ in stride, vertex format and usage.
// Returns null on a failure of any kind.
CVertexBuffer* CRenderDeviceD3D8::MakeVertexBuffer(int stride, int count, uint32_t fvf,
                                                   uint32_t usage) {
  // The division keeps count * stride within an int: at stride 32 the largest count is 67108863.
  if (!device_ || count <= 0 || count > std::numeric_limits<int32_t>::max() / stride) {
    return nullptr;
  }
  gl::VertexBuffer* buffer = nullptr;
  if (!gl::Succeeded(device_->CreateVertexBuffer(static_cast<uint32_t>(count * stride), usage, fvf,
                                                 gl::kPoolDefault, &buffer)) ||
      !buffer) {
    return nullptr;
  }
  auto* wrapped = new (std::nothrow) CVertexBufferD3D8(buffer, stride, count, fvf);
  // The wrapper takes over the buffer's reference; if it could not be made, the buffer must be
  // released here.
  if (!wrapped) buffer->Release();
  return wrapped;
}

CVertexBuffer* CRenderDeviceD3D8::CreateVertexBuffer(int stages, int count, bool dynamic) {
  if (stages < 0 || stages > kMaxTextureLayers) return nullptr;
  // The stage count goes into the bits from 8 upwards, so 2 stages give 0x2C4. The stride passed
  // below must describe the same layout.
  const uint32_t fvf = static_cast<uint32_t>(stages) * 256u + 0xC4u;
  const uint32_t usage =
      gl::kUsageWriteOnly | gl::kUsageDoNotClip | (dynamic ? gl::kUsageDynamic : 0u);
  return MakeVertexBuffer(ScreenVertexStride(stages), count, fvf, usage);
}

CIndexBuffer* CRenderDeviceD3D8::CreateIndexBuffer(int count, bool dynamic) {
  // Indices take 2 bytes each, so the limit is half the largest int.
  if (!device_ || count <= 0 || count > std::numeric_limits<int32_t>::max() / 2) return nullptr;
  gl::IndexBuffer* buffer = nullptr;
  const uint32_t usage = gl::kUsageWriteOnly | (dynamic ? gl::kUsageDynamic : 0u);
  if (!gl::Succeeded(device_->CreateIndexBuffer(static_cast<uint32_t>(count * 2), usage,
                                                gl::kFormatIndex16, gl::kPoolDefault, &buffer)) ||
      !buffer) {
    return nullptr;
  }
  auto* wrapped = new (std::nothrow) CIndexBufferD3D8(buffer, count);
  if (!wrapped) buffer->Release();
  return wrapped;
}

// Gives up the rings' references only; a caller still holding a buffer keeps it alive. The
// `largest` field is left alone on purpose, so a slot filled again starts at the greatest size it
// has needed.
void CRenderDeviceD3D8::ReleaseScratch() {
  auto release = [](Ring& ring) {
    for (RingEntry& e : ring.entries) {
      if (e.buffer) e.buffer->Release();
      e.buffer = nullptr;
      e.capacity = 0;
      e.used = false;
    }
  };
  release(index_ring_);
  for (int s = 0; s < kRingStages; ++s) {
    release(screen_rings_[s]);
    release(world_rings_[s]);
  }
}

int CRenderDeviceD3D8::CountScratchBuffers() const {
  int count = 0;
  auto add = [&count](const Ring& ring) {
    for (const RingEntry& e : ring.entries) count += e.buffer != nullptr;
  };
  add(index_ring_);
  for (int s = 0; s < kRingStages; ++s) {
    add(screen_rings_[s]);
    add(world_rings_[s]);
  }
  return count;
}

// Hands out the ring's slots in turn, growing a slot when it is too small. The turn spreads
// requests over several buffers instead of refilling one the card may still be reading. `make`
// receives the number of elements to allocate.
CDeviceBuffer* CRenderDeviceD3D8::TakeFromRing(Ring& ring, int count, int extra,
                                               const std::function<CDeviceBuffer*(int)>& make) {
  // Guards the sum count + extra used below against overflow.
  if (count <= 0 || count > std::numeric_limits<int32_t>::max() - extra) return nullptr;
  RingEntry& entry = ring.entries[ring.next];
  ring.next = (ring.next + 1) % kRingSize;
  if (entry.capacity < count) {
    // A bigger buffer is wanted: everything goes so the card's memory is not held twice.
    if (entry.buffer) ReleaseScratch();
    // Sized by the greatest need so far plus spare room. An index request for 500 allocates 1524,
    // a later one for 1500 fits in that slot, and one for 2000 makes it grow to 3024.
    entry.largest = std::max(entry.largest, count + extra);
    entry.buffer = make(entry.largest);
    // On failure the capacity is zero, so the next request for this slot tries again.
    entry.capacity = entry.buffer ? entry.largest : 0;
    if (!entry.buffer) return nullptr;
  }
  entry.used = true;
  // The caller gets its own reference and must release it; the ring keeps the other one for reuse.
  entry.buffer->AddRef();
  return entry.buffer;
}

CVertexBuffer* CRenderDeviceD3D8::GetScratchVertexBuffer(int stages, int count) {
  // Each stage count has its own ring because the vertex stride and format depend on it, so stages
  // must also be a valid ring index.
  if (stages < 0 || stages >= kRingStages) return nullptr;
  return static_cast<CVertexBuffer*>(TakeFromRing(
      screen_rings_[stages], count, 0,
      [this, stages](int n) -> CDeviceBuffer* { return CreateVertexBuffer(stages, n, true); }));
}

CVertexBuffer* CRenderDeviceD3D8::GetScratchWorldVertexBuffer(int stages, int count) {
  if (stages < 0 || stages >= kRingStages) return nullptr;
  return static_cast<CVertexBuffer*>(
      TakeFromRing(world_rings_[stages], count, 0, [this, stages](int n) -> CDeviceBuffer* {
        // World vertices have their own stride and format base, and unlike screen buffers they are
        // created without the do-not-clip usage.
        return MakeVertexBuffer(WorldVertexStride(stages), n,
                                static_cast<uint32_t>(stages) * 256u + 0xC2u,
                                gl::kUsageWriteOnly | gl::kUsageDynamic);
      }));
}

CIndexBuffer* CRenderDeviceD3D8::GetScratchIndexBuffer(int count) {
  // The 1024 spare indices keep small increases in demand from forcing a new buffer, which would
  // release all the rings.
  return static_cast<CIndexBuffer*>(TakeFromRing(
      index_ring_, count, 1024,
      [this](int n) -> CDeviceBuffer* { return CreateIndexBuffer(n, true); }));
}

}  // namespace plenar
