// The render device that draws with the graphics card through the accelerated runtime
// (platform/gl). It is accepted only when the adapter offers every capability the
// drawing needs and rasterises in hardware (a software rasteriser counts only where the
// runtime allows it); otherwise Init fails and the renderer keeps the software pair.
//
// The geometry stage is the software device's; this device hands its primitives and
// batches to a CD3D8Drawer, keeps card copies of the bitmaps it draws (CDeviceTextureD3D8,
// listed by its texture manager) and reuses its scratch buffers in rings of three. The
// card device exists between a SetSize with a non-zero size and the next SetSize, which
// recreates it; textures and scratch buffers go with it.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "platform/gl/direct3d.h"
#include "player/device/device_texture.h"
#include "player/device/render_device.h"

namespace plenar {

class CD3D8Drawer;
class CRenderDeviceD3D8;
class CTextureBitmap;

// A device that draws with a graphics card; it adds nothing to CRenderDevice.
class CRenderDeviceHw : public CRenderDevice {};

// A bitmap's copy on the card: a 32-bit texture of power-of-two size. A picture ("whole")
// fills it, resampled where its sides are not powers of two, with every halved level the
// software device samples (CTextureLevels); a bitmap read as a block (a light map) stands
// in its top-left corner with transparent black around it, one level.
class CDeviceTextureD3D8 : public CDeviceTexture {
 public:
  // Binds itself to the bitmap; no card texture yet.
  CDeviceTextureD3D8(CTextureBitmap* bitmap, CRenderDeviceD3D8* device, bool whole = true);
  ~CDeviceTextureD3D8() override;

  // Copies the bitmap, and the bytes it declares after its pixels in the rows that
  // follow, through a staging texture into the card texture (made when missing); a
  // picture, with no such bytes, is copied as its levels (CTextureLevels). False, not
  // loaded, when the device is missing or a step fails.
  bool Upload() override;
  // Not loaded; the card texture is released.
  void ReleaseTexture() override;

  platform::gl::Texture* GetTexture() const { return texture_; }
  CRenderDeviceD3D8* GetDevice() const { return device_; }
  uint32_t GetLastUse() const { return last_use_; }
  void SetLastUse(uint32_t frame) { last_use_ = frame; }
  platform::gl::Format GetFormat() const { return format_; }
  // Whether the bitmap is sampled as a picture or read as a block; a change drops the card
  // copy, which the next upload makes anew.
  void SetWhole(bool whole);

 protected:
  int32_t SourceChange() const override;

 private:
  CRenderDeviceD3D8* device_;
  platform::gl::Format format_;
  platform::gl::Texture* texture_ = nullptr;
  uint32_t last_use_ = 0;
  bool picture_ = false;  // uploads the bitmap's levels, not its block

  // Sets the size, the levels and picture_ for the bitmap as it is now.
  void Measure(bool whole);
};

// The device's list of card textures, in creation order; the list holds one reference on
// each.
class CTextureManagerD3D8 : public CDeviceTextureManager {
 public:
  explicit CTextureManagerD3D8(CRenderDeviceD3D8* device) : device_(device) {}
  ~CTextureManagerD3D8();

  // A new texture for the bitmap, bound to it and listed; null when memory runs out.
  CDeviceTextureD3D8* CreateTexture(CTextureBitmap* bitmap, bool whole = true);
  // The bitmap's device texture (made when it has none), marked used this frame and
  // brought up to date, as a picture or (whole false) as a block; null when it cannot be
  // uploaded.
  CDeviceTexture* Lookup(CTextureBitmap* bitmap, bool whole = true);
  // Every texture unlisted, its card copy released, the object released.
  void ReleaseAll();
  // The texture used longest ago (the earliest among equals) other than keep goes.
  void EvictOldest(const CDeviceTexture* keep) override;
  // Every texture unused for more than 1000 frames goes.
  void DropUnused();
  size_t GetCount() const { return textures_.size(); }
  const std::vector<CDeviceTextureD3D8*>& GetTextures() const { return textures_; }

 private:
  void Drop(size_t index);

  CRenderDeviceD3D8* device_;
  std::vector<CDeviceTextureD3D8*> textures_;
};

// The device's vertex and index buffers: the card's buffer, its stride and lock count.
class CVertexBufferD3D8 : public CVertexBuffer {
 public:
  CVertexBufferD3D8(platform::gl::VertexBuffer* buffer, int stride, int count, uint32_t fvf)
      : buffer_(buffer), stride_(stride), count_(count), fvf_(fvf) {}
  ~CVertexBufferD3D8() override;
  // Elements [first, first + count); kLockDiscard and kLockNoOverwrite map to the card's
  // lock flags. Null out of range or when the lock fails.
  void* Lock(int first, int count, uint32_t flags) override;
  void Unlock() override;
  platform::gl::VertexBuffer* GetBuffer() const { return buffer_; }
  int GetStride() const { return stride_; }
  int GetCount() const { return count_; }
  uint32_t GetFvf() const { return fvf_; }
  int GetLockCount() const { return locks_; }

 private:
  platform::gl::VertexBuffer* buffer_;
  int stride_;
  int count_;
  uint32_t fvf_;
  int locks_ = 0;
};

class CIndexBufferD3D8 : public CIndexBuffer {
 public:
  CIndexBufferD3D8(platform::gl::IndexBuffer* buffer, int count) : buffer_(buffer), count_(count) {}
  ~CIndexBufferD3D8() override;
  void* Lock(int first, int count, uint32_t flags) override;
  void Unlock() override;
  platform::gl::IndexBuffer* GetBuffer() const { return buffer_; }
  int GetCount() const { return count_; }

 private:
  platform::gl::IndexBuffer* buffer_;
  int count_;
  int locks_ = 0;
};

class CRenderDeviceD3D8 : public CRenderDeviceHw {
 public:
  // The root object maker: the render system's CreateDirect3D(120) (tests hand in fakes).
  // It answers an object with one reference for the device, or null.
  using RootSource = std::function<platform::gl::Direct3D*()>;
  // The number of stage counts the scratch rings serve (0 to 8 coordinate sets).
  static constexpr int kRingStages = 9;
  static constexpr int kRingSize = 3;
  // Frames a texture may stay unused before DropUnused frees it.
  static constexpr uint32_t kUnusedFrames = 1000;

  explicit CRenderDeviceD3D8(RootSource root_source);
  ~CRenderDeviceD3D8() override;

  // Makes the root object, checks its capabilities, makes the clipper and the texture
  // format list. False on any missing capability (logged once per process and check).
  bool Init() override;
  // "D3D8".
  uint32_t GetTypeId() const override;
  // Recreates the card device for the size (0 detaches); see the source for the steps.
  bool SetSize(int width, int height) override;
  // Clears target and depth to the colour; true.
  bool Clear(uint32_t colour) override;
  // Counts the frame, sets the eye's viewport in stereo mode 1, begins the scene, resets
  // the scratch rings and drops textures long unused. False without a device or when
  // the scene cannot begin.
  bool BeginFrame() override;
  // Draws the frame's buffers, ends the scene and restores the full viewport; scratch
  // buffers are released when any of them went unused this frame.
  bool DrawCommandBuffer() override;
  bool Draw(CWorldBatch* world, CScreenBatch* screen, CCommandBuffer* primitives) override;
  bool SupportsDot3() const override { return dot3_; }
  CRasterizer* GetRasterizer(CRasterizer* current) override;
  // 0 mono or 1 stacked eyes; anything else stores 0 and answers false.
  bool SetStereoMode(int mode) override;
  bool SelectEye(int eye) override;
  // The software device's projection with offsets half a pixel lower (pixel centres lie
  // on integer coordinates here); the card's projection transform follows it.
  CMatrix4x4* ComputeProjection(CMatrix4x4* out) override;
  CVertexBuffer* CreateVertexBuffer(int stages, int count, bool dynamic) override;
  CIndexBuffer* CreateIndexBuffer(int count, bool dynamic) override;
  CVertexBuffer* GetScratchVertexBuffer(int stages, int count) override;
  CVertexBuffer* GetScratchWorldVertexBuffer(int stages, int count) override;
  CIndexBuffer* GetScratchIndexBuffer(int count) override;

  // Clears the depth buffer only; true.
  bool ClearDepth();
  // The window frames are presented into; answers whether it is non-zero.
  bool SetWindow(uint32_t window);
  // The card device with one reference added, or null.
  platform::gl::Device* GetDirect3DDevice();
  // The first usable texture format with exactly these bit counts, or 0.
  platform::gl::Format FindTextureFormat(int red, int green, int blue, int alpha) const;
  CTextureManagerD3D8& GetTextureManager() { return textures_; }
  CD3D8Drawer* GetDrawer() const { return drawer_.get(); }
  const platform::gl::Caps& GetCaps() const { return caps_; }
  const platform::gl::PresentParameters& GetPresentParameters() const { return parameters_; }
  int GetSimultaneousTextures() const { return static_cast<int>(simultaneous_textures_); }
  int GetStereoMode() const { return stereo_mode_; }
  int GetEye() const { return eye_; }
  bool IsInitialised() const { return initialised_; }
  // The wait before an old card device is released (tests shorten it).
  void SetReleaseDelayMs(int milliseconds) { release_delay_ms_ = milliseconds; }
  // The scratch buffers the rings hold now.
  int CountScratchBuffers() const;

 private:
  struct RingEntry {
    CDeviceBuffer* buffer = nullptr;
    int capacity = 0;
    bool used = false;
    int largest = 0;
  };
  struct Ring {
    RingEntry entries[kRingSize];
    int next = 0;
  };
  struct TextureFormat {
    platform::gl::Format format;
    int red, green, blue, alpha;
  };

  // The next entry of the ring with at least count elements; make(count) makes a buffer.
  CDeviceBuffer* TakeFromRing(Ring& ring, int count, int extra,
                              const std::function<CDeviceBuffer*(int)>& make);
  CVertexBuffer* MakeVertexBuffer(int stride, int count, uint32_t fvf, uint32_t usage);
  void ReleaseScratch();
  bool SetViewportRows(uint32_t y, uint32_t height);
  void ReleaseDevice();

  RootSource root_source_;
  CTextureManagerD3D8 textures_;
  bool initialised_ = false;
  uint32_t window_ = 0;
  platform::gl::Direct3D* root_ = nullptr;
  platform::gl::Device* device_ = nullptr;
  platform::gl::Viewport viewport_;
  platform::gl::Caps caps_;
  platform::gl::PresentParameters parameters_;
  uint32_t simultaneous_textures_ = 0;
  std::unique_ptr<CD3D8Drawer> drawer_;
  uint32_t depth_kind_ = platform::gl::kZbTrue;
  int stereo_mode_ = 0;
  int eye_ = 0;
  std::vector<TextureFormat> formats_;
  bool dot3_ = false;
  Ring screen_rings_[kRingStages];
  Ring world_rings_[kRingStages];
  Ring index_ring_;
  platform::gl::Format display_format_ = platform::gl::kFormatUnknown;
  int release_delay_ms_ = 100;
};

}  // namespace plenar
