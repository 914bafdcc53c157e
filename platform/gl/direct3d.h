// The Direct3D 8 subset that the accelerated renderer draws with, carried out on OpenGL
// 3.3 core through EGL, headless: frames are drawn into framebuffer objects, read back
// and written into a window's picture through the window layer. The EGL library is
// loaded by name when the runtime opens, so programs start (and draw in software) where
// it is missing. No EGL or GL type appears here.
//
// Where the renderer depends on a number (formats, vertex format words, lock flags,
// capability bits, blend, compare, cull, fill, shade and filter values) it is the number
// used here; every other name has a value of our own.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/window/window_system.h"

namespace platform::gl {

// Results: negative values are failures.
using HResult = int32_t;
constexpr HResult kOk = 0;
constexpr HResult kFail = static_cast<int32_t>(0x80004005u);
constexpr HResult kOutOfMemory = static_cast<int32_t>(0x8007000Eu);
constexpr HResult kInvalidCall = static_cast<int32_t>(0x80A30001u);
constexpr HResult kNotAvailable = static_cast<int32_t>(0x80A30002u);
constexpr HResult kDeviceLost = static_cast<int32_t>(0x80A30003u);
constexpr HResult kOutOfVideoMemory = static_cast<int32_t>(0x80A30004u);
constexpr bool Succeeded(HResult result) { return result >= 0; }

// Surface, texture and buffer formats.
enum Format : uint32_t {
  kFormatUnknown = 0,
  kFormatR8G8B8 = 20,
  kFormatA8R8G8B8 = 21,
  kFormatX8R8G8B8 = 22,
  kFormatR5G6B5 = 23,
  kFormatX1R5G5B5 = 24,
  kFormatA1R5G5B5 = 25,
  kFormatA4R4G4B4 = 26,
  kFormatD24X8 = 77,
  kFormatD16 = 80,
  kFormatIndex16 = 0x10016,
  kFormatPalette8 = 0x10008,  // an 8-bit screen's mode: nothing accepts it
};

enum DeviceType : uint32_t { kDeviceHal = 1 };

// Vertex format words: a position kind, optional colours, then the number of texture
// coordinate sets (two floats each) in bits 8-11.
enum : uint32_t {
  kFvfXyz = 0x2,
  kFvfXyzRhw = 0x4,
  kFvfDiffuse = 0x40,
  kFvfSpecular = 0x80,
  kFvfTex1 = 0x100,
  kFvfTexCountMask = 0xF00,
  kFvfTexCountShift = 8,
};

enum : uint32_t {
  kUsageRenderTarget = 0x1,
  kUsageDepthStencil = 0x2,
  kUsageWriteOnly = 0x8,
  kUsageSoftwareProcessing = 0x10,
  kUsageDoNotClip = 0x20,
  kUsageDynamic = 0x200,
};

enum Pool : uint32_t { kPoolDefault = 0, kPoolManaged = 1, kPoolSystemMem = 2 };

enum : uint32_t {
  kLockReadOnly = 0x10,
  kLockNoSysLock = 0x800,
  kLockNoOverwrite = 0x1000,
  kLockDiscard = 0x2000,
};

enum : uint32_t { kClearTarget = 0x1, kClearZBuffer = 0x2, kClearStencil = 0x4 };

enum ResourceType : uint32_t { kResourceSurface = 1, kResourceTexture = 3 };

enum PrimitiveType : uint32_t {
  kPointList = 1,
  kLineList = 2,
  kLineStrip = 3,
  kTriangleList = 4,
  kTriangleStrip = 5,
  kTriangleFan = 6,
};

enum TransformKind : uint32_t {
  kTransformView = 2,
  kTransformProjection = 3,
  kTransformWorld = 256
};

enum RenderState : uint32_t {
  kRsZEnable = 1,
  kRsFillMode,
  kRsShadeMode,
  kRsZWriteEnable,
  kRsSrcBlend,
  kRsDestBlend,
  kRsCullMode,
  kRsZFunc,
  kRsDitherEnable,
  kRsAlphaBlendEnable,
  kRsSpecularEnable,
  kRsZVisible,
  kRsTextureFactor,
  kRsClipping,
  kRsLighting,
  kRsWrap0,  // kRsWrap0 + n for n in 0-7
  kRsCount = kRsWrap0 + 8,
};

enum TextureStageState : uint32_t {
  kTssColorOp = 1,
  kTssColorArg1,
  kTssColorArg2,
  kTssAlphaOp,
  kTssAlphaArg1,
  kTssAlphaArg2,
  kTssTexCoordIndex,
  kTssAddressU,
  kTssAddressV,
  kTssMagFilter,
  kTssMinFilter,
  kTssMipFilter,
  // Our own: non-zero makes the stage's texel a light spot computed per pixel from its
  // texture, which holds a w x w picture followed by a 512-byte intensity table (in the
  // rows after the picture). The spot is the picture's centre colour (column and row
  // w/2 - 1) scaled by the entry for the squared distance from texel 15.5, 15.5: with
  // coordinates c in texels less half a texel, dx and dy = c - 15 in 1/1024 texels
  // (rounded down), q = dx^2 + dy^2 + 2^20, entry q >> 19, nothing beyond q = 268402689
  // (a radius just under 16 texels); channel = colour * entry >> 8, alpha 0. Coordinates
  // outside [0, w - 1) texels, or a texture too small for the table, give transparent
  // black.
  kTssRadialSpot,
  kTssCount,
};

// Stage operations (the capability bit of operation n is 1 << (n - 1)).
enum TextureOp : uint32_t {
  kTopDisable = 1,
  kTopSelectArg1 = 2,
  kTopSelectArg2 = 3,
  kTopModulate = 4,
  kTopAdd = 7,
  kTopDotProduct3 = 24,
};

enum TextureArg : uint32_t {
  kTaDiffuse = 0,
  kTaCurrent = 1,
  kTaTexture = 2,
  kTaTFactor = 3,
  kTaSpecular = 4
};
enum TextureAddress : uint32_t { kAddressWrap = 1, kAddressClamp = 2 };
enum TextureFilter : uint32_t { kFilterNone = 0, kFilterPoint = 1, kFilterLinear = 2 };

// Comparisons (the capability bit of function n is 1 << (n - 1)).
enum CompareFunc : uint32_t {
  kCmpNever = 1,
  kCmpLess = 2,
  kCmpEqual = 3,
  kCmpLessEqual = 4,
  kCmpGreater = 5,
  kCmpNotEqual = 6,
  kCmpGreaterEqual = 7,
  kCmpAlways = 8,
};

enum Blend : uint32_t {
  kBlendZero = 1,
  kBlendOne = 2,
  kBlendSrcAlpha = 0x101,
  kBlendInvSrcAlpha = 0x102,
  kBlendSrcColor = 0x103,
  kBlendInvSrcColor = 0x104,
  kBlendDestColor = 0x105,
  kBlendInvDestColor = 0x106,
};

enum Cull : uint32_t { kCullNone = 1, kCullCw = 2, kCullCcw = 3 };
enum Fill : uint32_t { kFillPoint = 1, kFillWireframe = 2, kFillSolid = 3 };
enum Shade : uint32_t { kShadeFlat = 1, kShadeGouraud = 2 };
// kZbTrue tests z, which screen vertices carry as given and which is interpolated across
// the screen without perspective. kZbUseW tests w instead (1 / rhw for screen vertices),
// interpolated with perspective and divided by the far plane's w of the projection
// transform; screen vertices' z is then neither used nor clipped.
enum ZBuffer : uint32_t { kZbFalse = 0, kZbTrue = 1, kZbUseW = 2 };

enum : uint32_t { kSwapEffectDiscard = 1 };
enum : uint32_t { kPresentFlagLockableBackBuffer = 0x1 };
enum : uint32_t { kCreateSoftwareVertexProcessing = 0x20 };

// Capability bits the renderer checks.
enum : uint32_t {
  kCaps2CanRenderWindowed = 0x80000,
  kDevCapsHwRasterization = 0x80000,
  kRasterCapsWBuffer = 0x40000,
  kShadeCapsColorGouraudRgb = 0x8,
  kShadeCapsSpecularGouraudRgb = 0x200,
  kShadeCapsAlphaGouraudBlend = 0x4000,
  kShadeCapsFogGouraud = 0x80000,
  kTextureCapsPerspective = 0x1,
  kTextureCapsAlpha = 0x4,
  kTextureCapsSquareOnly = 0x20,
  kFilterCapsMinPoint = 0x100,
  kFilterCapsMinLinear = 0x200,
  kFilterCapsMagPoint = 0x1000000,
  kFilterCapsMagLinear = 0x2000000,
  kAddressCapsWrap = 0x1,
  kAddressCapsClamp = 0x4,
  kAddressCapsIndependentUv = 0x10,
};

struct Caps {
  DeviceType device_type = kDeviceHal;
  uint32_t adapter = 0;
  uint32_t caps2 = 0;
  uint32_t dev_caps = 0;
  uint32_t raster_caps = 0;
  uint32_t z_cmp_caps = 0;
  uint32_t shade_caps = 0;
  uint32_t texture_caps = 0;
  uint32_t texture_filter_caps = 0;
  uint32_t texture_address_caps = 0;
  uint32_t max_texture_width = 0;
  uint32_t max_texture_height = 0;
  uint32_t texture_op_caps = 0;
  uint32_t max_texture_blend_stages = 0;
  uint32_t max_simultaneous_textures = 0;
};

struct DisplayMode {
  uint32_t width = 0;
  uint32_t height = 0;
  uint32_t refresh_rate = 0;
  Format format = kFormatUnknown;
};

struct AdapterIdentifier {
  std::string driver;
  std::string description;  // the GL renderer string
  uint64_t driver_version = 0;
  uint32_t vendor_id = 0;
  uint32_t device_id = 0;
  bool software = false;  // a software rasteriser (llvmpipe, softpipe, swrast)
};

struct PresentParameters {
  uint32_t back_buffer_width = 0;
  uint32_t back_buffer_height = 0;
  Format back_buffer_format = kFormatUnknown;
  uint32_t back_buffer_count = 1;
  // The number of samples; 0 for none. n samples are drawn as an ordered grid of
  // ceil(sqrt(n)) x ceil(sqrt(n)) points in each pixel, each shaded (textures too), and
  // averaged when the frame is presented.
  uint32_t multisample_type = 0;
  uint32_t swap_effect = kSwapEffectDiscard;
  platform::window::WindowId device_window = 0;
  bool windowed = true;
  bool enable_auto_depth_stencil = true;
  Format auto_depth_stencil_format = kFormatD24X8;
  uint32_t flags = 0;
};

struct Viewport {
  uint32_t x = 0;
  uint32_t y = 0;
  uint32_t width = 0;
  uint32_t height = 0;
  float min_z = 0.0f;
  float max_z = 1.0f;
};

// Row-vector convention: a point p becomes p × M; m[row][column].
struct Matrix {
  float m[4][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}};
};

struct SurfaceDesc {
  Format format = kFormatUnknown;
  uint32_t usage = 0;
  Pool pool = kPoolDefault;
  uint32_t width = 0;
  uint32_t height = 0;
  uint32_t multisample_type = 0;
};

struct LockedRect {
  int32_t pitch = 0;
  void* bits = nullptr;
};

// Reference counted as COM objects are: one reference from creation, Release at zero
// destroys.
class Unknown {
 public:
  virtual uint32_t AddRef() = 0;
  virtual uint32_t Release() = 0;

 protected:
  virtual ~Unknown() = default;
};

class VertexBuffer : public Unknown {
 public:
  // Bytes [offset, offset + size) of the buffer (size 0: to its end).
  virtual HResult Lock(uint32_t offset, uint32_t size, uint8_t** data, uint32_t flags) = 0;
  virtual HResult Unlock() = 0;
  virtual uint32_t GetLength() const = 0;
  virtual uint32_t GetFvf() const = 0;
};

class IndexBuffer : public Unknown {
 public:
  virtual HResult Lock(uint32_t offset, uint32_t size, uint8_t** data, uint32_t flags) = 0;
  virtual HResult Unlock() = 0;
  virtual uint32_t GetLength() const = 0;
};

class Surface : public Unknown {
 public:
  virtual HResult GetDesc(SurfaceDesc* desc) = 0;
  // rect null: the whole surface.
  virtual HResult LockRect(LockedRect* locked, const platform::window::Rect* rect,
                           uint32_t flags) = 0;
  virtual HResult UnlockRect() = 0;
};

class Texture : public Unknown {
 public:
  virtual uint32_t GetLevelCount() const = 0;
  virtual HResult GetLevelDesc(uint32_t level, SurfaceDesc* desc) = 0;
  // Only textures in system memory lock.
  virtual HResult LockRect(uint32_t level, LockedRect* locked, const platform::window::Rect* rect,
                           uint32_t flags) = 0;
  virtual HResult UnlockRect(uint32_t level) = 0;
};

enum BackBufferType : uint32_t { kBackBufferMono = 0 };

class Device : public Unknown {
 public:
  virtual HResult TestCooperativeLevel() = 0;
  virtual HResult GetDeviceCaps(Caps* caps) = 0;

  virtual HResult CreateVertexBuffer(uint32_t length, uint32_t usage, uint32_t fvf, Pool pool,
                                     VertexBuffer** out) = 0;
  virtual HResult CreateIndexBuffer(uint32_t length, uint32_t usage, Format format, Pool pool,
                                    IndexBuffer** out) = 0;
  // levels 0: the whole chain down to 1 × 1.
  virtual HResult CreateTexture(uint32_t width, uint32_t height, uint32_t levels, uint32_t usage,
                                Format format, Pool pool, Texture** out) = 0;
  // Copies a system-memory texture into a default-pool one of the same size and format.
  virtual HResult UpdateTexture(Texture* source, Texture* destination) = 0;
  virtual HResult GetBackBuffer(uint32_t index, BackBufferType type, Surface** out) = 0;

  virtual HResult SetViewport(const Viewport& viewport) = 0;
  virtual HResult GetViewport(Viewport* viewport) = 0;
  virtual HResult SetTransform(TransformKind kind, const Matrix& matrix) = 0;
  virtual HResult GetTransform(TransformKind kind, Matrix* matrix) = 0;
  virtual HResult SetRenderState(RenderState state, uint32_t value) = 0;
  virtual HResult GetRenderState(RenderState state, uint32_t* value) = 0;
  virtual HResult SetTextureStageState(uint32_t stage, TextureStageState state, uint32_t value) = 0;
  virtual HResult GetTextureStageState(uint32_t stage, TextureStageState state,
                                       uint32_t* value) = 0;
  virtual HResult SetTexture(uint32_t stage, Texture* texture) = 0;
  virtual HResult SetStreamSource(uint32_t stream, VertexBuffer* buffer, uint32_t stride) = 0;
  virtual HResult SetIndices(IndexBuffer* buffer, uint32_t base_vertex_index) = 0;
  // A vertex format word (no programmable shaders are offered).
  virtual HResult SetVertexShader(uint32_t fvf) = 0;

  virtual HResult BeginStateBlock() = 0;
  virtual HResult EndStateBlock(uint32_t* token) = 0;
  virtual HResult ApplyStateBlock(uint32_t token) = 0;
  virtual HResult DeleteStateBlock(uint32_t token) = 0;

  virtual HResult BeginScene() = 0;
  virtual HResult EndScene() = 0;
  // rects null: the whole viewport.
  virtual HResult Clear(uint32_t count, const platform::window::Rect* rects, uint32_t flags,
                        uint32_t colour, float z, uint32_t stencil) = 0;
  virtual HResult DrawPrimitive(PrimitiveType type, uint32_t start_vertex,
                                uint32_t primitive_count) = 0;
  virtual HResult DrawIndexedPrimitive(PrimitiveType type, uint32_t min_index,
                                       uint32_t vertex_count, uint32_t start_index,
                                       uint32_t primitive_count) = 0;
  // Writes the frame (or the source rectangle) into the window (0: the focus window) at
  // the destination rectangle's corner, as 0x00RRGGBB rows. Rectangles of different
  // sizes are refused.
  virtual HResult Present(const platform::window::Rect* source,
                          const platform::window::Rect* destination,
                          platform::window::WindowId window) = 0;
};

// The root object: adapter 0 only, HAL only.
class Direct3D : public Unknown {
 public:
  virtual uint32_t GetAdapterCount() = 0;
  virtual HResult GetAdapterIdentifier(uint32_t adapter, uint32_t flags,
                                       AdapterIdentifier* out) = 0;
  virtual HResult GetAdapterDisplayMode(uint32_t adapter, DisplayMode* mode) = 0;
  virtual HResult GetDeviceCaps(uint32_t adapter, DeviceType type, Caps* caps) = 0;
  virtual HResult CheckDeviceFormat(uint32_t adapter, DeviceType type, Format adapter_format,
                                    uint32_t usage, ResourceType resource, Format format) = 0;
  virtual HResult CheckDepthStencilMatch(uint32_t adapter, DeviceType type, Format adapter_format,
                                         Format render_target, Format depth) = 0;
  virtual HResult CheckDeviceMultiSampleType(uint32_t adapter, DeviceType type, Format format,
                                             bool windowed, uint32_t multisample_type) = 0;
  virtual HResult CreateDevice(uint32_t adapter, DeviceType type,
                               platform::window::WindowId focus_window, uint32_t behaviour,
                               PresentParameters* parameters, Device** out) = 0;
};

struct RuntimeOptions {
  std::string library = "libEGL.so.1";
  bool allow_software = false;         // software renderers count as hardware rasterisation
  uint32_t simultaneous_textures = 0;  // 0: the driver's, at most 8
  bool fail_device_creation = false;   // test fault
  uint32_t lose_device_at_call = 0;    // test fault: a device is lost at its Nth call (0: never)
};

class Runtime {
 public:
  // The runtime, or null with a one-line reason.
  static std::unique_ptr<Runtime> Open(const RuntimeOptions& options, std::string* reason);
  virtual ~Runtime() = default;
  // The root object for SDK version 120, with one reference; null for other versions.
  virtual Direct3D* CreateDirect3D(uint32_t sdk_version) = 0;
  virtual std::string Renderer() const = 0;
};

constexpr uint32_t kSdkVersion = 120;

// The size of a vertex of the format in bytes, 0 for a format without a position.
uint32_t FvfSize(uint32_t fvf);

}  // namespace platform::gl
