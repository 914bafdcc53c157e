// A recording stand-in for platform/gl's objects, for tests of the accelerated device,
// its drawer and its presenter: every device call that changes something is appended to
// a log as one line ("SetRenderState 7 3"), buffers and textures live in memory, and the
// root's answers (capabilities, formats, multisampling, device creation) are set by the
// test.
#pragma once

#include <algorithm>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "platform/gl/direct3d.h"

namespace plenar::fake {

namespace gl = platform::gl;

// Reference counting for the fakes: an object starts with one reference that belongs to its
// creator, and the Release that brings the count to zero deletes it, so objects must come from
// new. A pointer got from a Create call or from GetBackBuffer needs one Release of its own.
template <typename Interface>
class Counted : public Interface {
 public:
  uint32_t AddRef() override { return ++refs_; }
  uint32_t Release() override {
    // Copied to a local because refs_ no longer exists once the object has deleted itself.
    const uint32_t left = --refs_;
    if (left == 0) delete this;
    return left;
  }
  uint32_t refs() const { return refs_; }

 private:
  uint32_t refs_ = 1;
};

// What every fake object of one root shares: the call log and live-object counts.
struct Journal {
  std::vector<std::string> calls;
  // Vertex and index buffers share this count: Bytes raises it when built and lowers it when
  // destroyed, so a value above zero at the end of a test means a buffer is still referenced.
  int live_buffers = 0;
  int live_textures = 0;
  // Device calls that fail from the Nth on (0: none); Present answers lost then.
  bool lost = false;
  // Texture creations in the default pool that fail while this is above zero.
  int failing_textures = 0;
  // The vertex bytes of every DrawPrimitive, in order.
  std::vector<std::vector<uint8_t>> drawn;
  void Add(const std::string& line) { calls.push_back(line); }
  // The lines that start with prefix.
  std::vector<std::string> With(const std::string& prefix) const {
    std::vector<std::string> out;
    for (const std::string& c : calls) {
      // A backward search from position 0 can match only at the start of the line. The prefix is
      // plain text, so "SetTexture" also picks up the SetTextureStageState lines, while
      // "SetTexture " with its space does not.
      if (c.rfind(prefix, 0) == 0) out.push_back(c);
    }
    return out;
  }
};

// Joins the name and the values with single spaces: Line("LockVertices", 64, 32, 0) gives
// "LockVertices 64 32 0". Each value goes through std::to_string, so callers turn enums into
// uint32_t first.
template <typename... T>
std::string Line(const char* name, T... values) {
  std::string line = name;
  ((line += " " + std::to_string(values)), ...);
  return line;
}

// The memory behind both kinds of buffer. Locks never resize it, so several locked pointers can be
// in use at once until the buffer is deleted. The journal has to outlive the buffer, because the
// destructor still writes to it.
class Bytes {
 public:
  Bytes(Journal* journal, uint32_t length) : journal_(journal), bytes_(length) {
    ++journal_->live_buffers;
  }
  ~Bytes() { --journal_->live_buffers; }
  gl::HResult DoLock(uint32_t offset, uint32_t size, uint8_t** data, uint32_t flags,
                     const char* kind) {
    // The offset is checked first so that the subtraction cannot wrap. Adding instead could:
    // offset 16 plus size 0xFFFFFFF8 comes to 8 in 32 bits and would pass. A refused lock is not
    // logged and leaves *data alone.
    if (offset > bytes_.size() || size > bytes_.size() - offset) return gl::kInvalidCall;
    // The flags are only logged; whatever they ask for, the earlier bytes stay in place.
    journal_->Add(Line(kind, offset, size, flags));
    *data = bytes_.data() + offset;
    return gl::kOk;
  }
  std::vector<uint8_t>& bytes() { return bytes_; }

 protected:
  Journal* journal_;
  std::vector<uint8_t> bytes_;
};

class VertexBuffer : public Counted<gl::VertexBuffer>, public Bytes {
 public:
  VertexBuffer(Journal* journal, uint32_t length, uint32_t fvf, uint32_t usage)
      : Bytes(journal, length), fvf_(fvf), usage_(usage) {}
  gl::HResult Lock(uint32_t offset, uint32_t size, uint8_t** data, uint32_t flags) override {
    return DoLock(offset, size, data, flags, "LockVertices");
  }
  // Unlocks leave no line in the log, and nothing checks that they pair with locks.
  gl::HResult Unlock() override { return gl::kOk; }
  uint32_t GetLength() const override { return static_cast<uint32_t>(bytes_.size()); }
  uint32_t GetFvf() const override { return fvf_; }
  uint32_t usage() const { return usage_; }

 private:
  uint32_t fvf_, usage_;
};

// The device neither keeps an index buffer it is given nor reads indices from it, so a test sees
// what was written only through bytes().
class IndexBuffer : public Counted<gl::IndexBuffer>, public Bytes {
 public:
  IndexBuffer(Journal* journal, uint32_t length) : Bytes(journal, length) {}
  gl::HResult Lock(uint32_t offset, uint32_t size, uint8_t** data, uint32_t flags) override {
    return DoLock(offset, size, data, flags, "LockIndices");
  }
  gl::HResult Unlock() override { return gl::kOk; }
  uint32_t GetLength() const override { return static_cast<uint32_t>(bytes_.size()); }
};

// Levels as the runtime makes them: each side halved down to 1, as many as asked (0 or
// too many: the whole chain).
class Texture : public Counted<gl::Texture> {
 public:
  Texture(Journal* journal, uint32_t width, uint32_t height, uint32_t levels, gl::Format format,
          gl::Pool pool)
      : journal_(journal), width_(width), height_(height), format_(format), pool_(pool) {
    uint32_t chain = 1;
    // The longer side sets the length of the chain: 256 x 64 halves eight times to reach 1, which
    // gives 9 levels.
    for (uint32_t side = std::max(width, height); side > 1; side /= 2) ++chain;
    if (levels == 0 || levels > chain) levels = chain;
    for (uint32_t i = 0; i < levels; ++i) {
      // Every level starts with a marker value, so a texel that nobody wrote can be told from a
      // black one. Texels take 32 bits here whatever the format says.
      levels_.emplace_back(static_cast<size_t>(LevelWidth(i)) * LevelHeight(i), 0xDEADBEEFu);
    }
    ++journal_->live_textures;
  }
  ~Texture() override { --journal_->live_textures; }
  uint32_t GetLevelCount() const override { return static_cast<uint32_t>(levels_.size()); }
  gl::HResult GetLevelDesc(uint32_t level, gl::SurfaceDesc* desc) override {
    if (level >= levels_.size()) return gl::kInvalidCall;
    desc->format = format_;
    desc->pool = pool_;
    desc->width = LevelWidth(level);
    desc->height = LevelHeight(level);
    return gl::kOk;
  }
  gl::HResult LockRect(uint32_t level, gl::LockedRect* locked, const platform::window::Rect*,
                       uint32_t) override {
    // Only system memory textures can be locked, so a texture in the default pool has to get its
    // texels through UpdateTexture. The rectangle is ignored: bits always points at the first
    // texel of the level.
    if (level >= levels_.size() || pool_ != gl::kPoolSystemMem) return gl::kInvalidCall;
    locked->bits = levels_[level].data();
    locked->pitch = static_cast<int32_t>(4 * LevelWidth(level));
    return gl::kOk;
  }
  gl::HResult UnlockRect(uint32_t) override { return gl::kOk; }
  // The level is not checked here and must be below GetLevelCount().
  std::vector<uint32_t>& pixels(uint32_t level = 0) { return levels_[level]; }
  uint32_t width() const { return width_; }
  uint32_t height() const { return height_; }
  // The sides shrink separately and stop at 1: level 7 of a 256 x 64 texture is 2 x 1.
  uint32_t LevelWidth(uint32_t level) const { return std::max(1u, width_ >> level); }
  uint32_t LevelHeight(uint32_t level) const { return std::max(1u, height_ >> level); }

 private:
  Journal* journal_;
  uint32_t width_, height_;
  gl::Format format_;
  gl::Pool pool_;
  std::vector<std::vector<uint32_t>> levels_;
};

// The back buffer: pixels of the device's format, 4 or 2 bytes each.
class Surface : public Counted<gl::Surface> {
 public:
  // The pixels are borrowed from the device that made the surface, so it must not be locked or
  // read after that device is deleted.
  Surface(std::vector<uint8_t>* bytes, gl::Format format, uint32_t width, uint32_t height)
      : bytes_(bytes), format_(format), width_(width), height_(height) {}
  gl::HResult GetDesc(gl::SurfaceDesc* desc) override {
    desc->format = format_;
    desc->width = width_;
    desc->height = height_;
    return gl::kOk;
  }
  gl::HResult LockRect(gl::LockedRect* locked, const platform::window::Rect*, uint32_t) override {
    locked->bits = bytes_->data();
    // The pitch comes from the size of the whole buffer: 640 x 480 at 2 bytes is 614400 bytes, and
    // divided by 480 rows that gives 1280. A height of zero divides by 1 instead.
    locked->pitch = static_cast<int32_t>(bytes_->size() / (height_ ? height_ : 1));
    return gl::kOk;
  }
  gl::HResult UnlockRect() override { return gl::kOk; }

 private:
  std::vector<uint8_t>* bytes_;
  gl::Format format_;
  uint32_t width_, height_;
};

// Nothing is rasterised: draws and clears go to the journal and leave the back buffer as it was.
// Bound textures and the vertex stream are kept as plain pointers without a reference, so they
// must be unbound or replaced before their last Release if they are to be used again.
class Device : public Counted<gl::Device> {
 public:
  Device(Journal* journal, const gl::PresentParameters& parameters, uint32_t simultaneous)
      : journal_(journal), parameters_(parameters), simultaneous_(simultaneous) {
    // Every format other than 5-6-5 is given 4 bytes a pixel. The buffer starts out all zero and
    // changes only when someone writes through a surface or back_buffer().
    const uint32_t bytes_per_pixel = parameters.back_buffer_format == gl::kFormatR5G6B5 ? 2 : 4;
    back_buffer_.assign(static_cast<size_t>(parameters.back_buffer_width) *
                            parameters.back_buffer_height * bytes_per_pixel,
                        0);
  }
  // Reads the same switch as Present and is not logged, so polling for a lost device does not
  // disturb comparisons of the log.
  gl::HResult TestCooperativeLevel() override { return journal_->lost ? gl::kDeviceLost : gl::kOk; }
  gl::HResult GetDeviceCaps(gl::Caps* caps) override {
    // Only this field is written. The number was taken when the device was created, so later
    // changes to the root's caps do not reach it.
    caps->max_simultaneous_textures = simultaneous_;
    return gl::kOk;
  }
  gl::HResult CreateVertexBuffer(uint32_t length, uint32_t usage, uint32_t fvf, gl::Pool,
                                 gl::VertexBuffer** out) override {
    journal_->Add(Line("CreateVertexBuffer", length, usage, fvf));
    *out = new VertexBuffer(journal_, length, fvf, usage);
    return gl::kOk;
  }
  gl::HResult CreateIndexBuffer(uint32_t length, uint32_t usage, gl::Format, gl::Pool,
                                gl::IndexBuffer** out) override {
    journal_->Add(Line("CreateIndexBuffer", length, usage));
    *out = new IndexBuffer(journal_, length);
    return gl::kOk;
  }
  gl::HResult CreateTexture(uint32_t width, uint32_t height, uint32_t levels, uint32_t,
                            gl::Format format, gl::Pool pool, gl::Texture** out) override {
    // Logged before the failure checks, so refused attempts show up in the journal too.
    journal_->Add(Line("CreateTexture", width, height, static_cast<uint32_t>(pool)));
    // Counts down once per refusal: with 2, the first two default pool textures fail and the third
    // succeeds. Textures for other pools use up none of it.
    if (pool == gl::kPoolDefault && journal_->failing_textures > 0) {
      --journal_->failing_textures;
      *out = nullptr;
      return gl::kOutOfVideoMemory;
    }
    if (format == gl::kFormatUnknown) return gl::kInvalidCall;
    *out = new Texture(journal_, width, height, levels, format, pool);
    return gl::kOk;
  }
  gl::HResult UpdateTexture(gl::Texture* source, gl::Texture* destination) override {
    journal_->Add("UpdateTexture");
    auto* from = static_cast<Texture*>(source);
    auto* to = static_cast<Texture*>(destination);
    // Copies the levels both textures have. Each level is replaced as a whole, so both need the
    // same dimensions for the destination's size to stay true to its description.
    for (uint32_t i = 0; i < to->GetLevelCount() && i < from->GetLevelCount(); ++i) {
      to->pixels(i) = from->pixels(i);
    }
    return gl::kOk;
  }
  // Each call makes a new surface with its own reference, but all of them show the same pixels.
  // The call is not logged.
  gl::HResult GetBackBuffer(uint32_t, gl::BackBufferType, gl::Surface** out) override {
    *out = new Surface(&back_buffer_, parameters_.back_buffer_format,
                       parameters_.back_buffer_width, parameters_.back_buffer_height);
    return gl::kOk;
  }
  gl::HResult SetViewport(const gl::Viewport& v) override {
    journal_->Add(Line("SetViewport", v.x, v.y, v.width, v.height));
    viewport_ = v;
    return gl::kOk;
  }
  gl::HResult GetViewport(gl::Viewport* v) override {
    *v = viewport_;
    return gl::kOk;
  }
  gl::HResult SetTransform(gl::TransformKind kind, const gl::Matrix& m) override {
    std::string line = Line("SetTransform", static_cast<uint32_t>(kind));
    for (const auto& row : m.m) {
      // Floats are written with six decimals, so 1 appears as "1.000000", and the values follow
      // row by row.
      for (float f : row) line += " " + std::to_string(f);
    }
    journal_->Add(line);
    return gl::kOk;
  }
  // Reports success without writing the matrix, so the caller keeps whatever was in it. The
  // getters for render states and texture stage states do the same.
  gl::HResult GetTransform(gl::TransformKind, gl::Matrix*) override { return gl::kOk; }
  gl::HResult SetRenderState(gl::RenderState state, uint32_t value) override {
    journal_->Add(Line("SetRenderState", static_cast<uint32_t>(state), value));
    return gl::kOk;
  }
  gl::HResult GetRenderState(gl::RenderState, uint32_t*) override { return gl::kOk; }
  gl::HResult SetTextureStageState(uint32_t stage, gl::TextureStageState state,
                                   uint32_t value) override {
    journal_->Add(Line("SetTextureStageState", stage, static_cast<uint32_t>(state), value));
    return gl::kOk;
  }
  gl::HResult GetTextureStageState(uint32_t, gl::TextureStageState, uint32_t*) override {
    return gl::kOk;
  }
  gl::HResult SetTexture(uint32_t stage, gl::Texture* texture) override {
    journal_->Add(Line("SetTexture", stage) + (texture ? " texture" : " none"));
    // The mask keeps the index inside the eight slots, so stage 8 shares slot 0. bound() masks the
    // same way.
    bound_[stage & 7] = static_cast<Texture*>(texture);
    return gl::kOk;
  }
  gl::HResult SetStreamSource(uint32_t, gl::VertexBuffer* buffer, uint32_t stride) override {
    journal_->Add(Line("SetStreamSource", stride) + (buffer ? "" : " none"));
    stream_ = static_cast<VertexBuffer*>(buffer);
    stride_ = stride;
    return gl::kOk;
  }
  gl::HResult SetIndices(gl::IndexBuffer* buffer, uint32_t) override {
    journal_->Add(std::string("SetIndices") + (buffer ? "" : " none"));
    return gl::kOk;
  }
  gl::HResult SetVertexShader(uint32_t fvf) override {
    journal_->Add(Line("SetVertexShader", fvf));
    return gl::kOk;
  }
  gl::HResult BeginStateBlock() override {
    journal_->Add("BeginStateBlock");
    return gl::kOk;
  }
  // Tokens count up from 1, so 0 is never handed out. State calls made while a block is being
  // recorded are logged like any others, and ApplyStateBlock logs its token without repeating
  // them.
  gl::HResult EndStateBlock(uint32_t* token) override {
    *token = ++blocks_;
    journal_->Add(Line("EndStateBlock", *token));
    return gl::kOk;
  }
  gl::HResult ApplyStateBlock(uint32_t token) override {
    journal_->Add(Line("ApplyStateBlock", token));
    return gl::kOk;
  }
  gl::HResult DeleteStateBlock(uint32_t token) override {
    journal_->Add(Line("DeleteStateBlock", token));
    return gl::kOk;
  }
  gl::HResult BeginScene() override {
    journal_->Add("BeginScene");
    return gl::kOk;
  }
  gl::HResult EndScene() override {
    journal_->Add("EndScene");
    return gl::kOk;
  }
  gl::HResult Clear(uint32_t, const platform::window::Rect*, uint32_t flags, uint32_t colour,
                    float, uint32_t) override {
    journal_->Add(Line("Clear", flags, colour));
    return gl::kOk;
  }
  gl::HResult DrawPrimitive(gl::PrimitiveType type, uint32_t start, uint32_t count) override {
    journal_->Add(Line("DrawPrimitive", static_cast<uint32_t>(type), start, count));
    if (stream_) {
      const size_t from = static_cast<size_t>(start) * stride_;
      // Takes three vertices per primitive, as in a triangle list, whatever the type. With start
      // 6, count 2 and stride 32, the bytes copied run from 192 to 384.
      const size_t to = from + static_cast<size_t>(3 * count) * stride_;
      const std::vector<uint8_t>& bytes = stream_->bytes();
      // A range past the end of the buffer is not copied and the draw still succeeds, so drawn can
      // hold fewer entries than the log has DrawPrimitive lines.
      if (to <= bytes.size()) journal_->drawn.emplace_back(bytes.begin() + from, bytes.begin() + to);
    }
    return gl::kOk;
  }
  gl::HResult DrawIndexedPrimitive(gl::PrimitiveType type, uint32_t min_index,
                                   uint32_t vertex_count, uint32_t start_index,
                                   uint32_t count) override {
    journal_->Add(Line("DrawIndexedPrimitive", static_cast<uint32_t>(type), min_index,
                       vertex_count, start_index, count));
    return gl::kOk;
  }
  gl::HResult Present(const platform::window::Rect* source, const platform::window::Rect* dest,
                      platform::window::WindowId) override {
    // With both rectangles the line carries only their top edges, as in "Present 0 32"; if either
    // is null, it is the bare name. A present on a lost device is logged as well.
    if (source && dest) {
      journal_->Add(Line("Present", source->top, dest->top));
    } else {
      journal_->Add("Present");
    }
    return journal_->lost ? gl::kDeviceLost : gl::kOk;
  }

  std::vector<uint8_t>& back_buffer() { return back_buffer_; }
  const gl::PresentParameters& parameters() const { return parameters_; }
  Texture* bound(uint32_t stage) const { return bound_[stage & 7]; }

 private:
  Journal* journal_;
  gl::PresentParameters parameters_;
  uint32_t simultaneous_;
  gl::Viewport viewport_;
  std::vector<uint8_t> back_buffer_;
  uint32_t blocks_ = 0;
  Texture* bound_[8] = {};
  VertexBuffer* stream_ = nullptr;  // not held: tests unbind before releasing
  uint32_t stride_ = 0;
};

// Capabilities that pass every check of the accelerated device.
inline gl::Caps GoodCaps(uint32_t simultaneous = 2) {
  gl::Caps c;
  c.caps2 = gl::kCaps2CanRenderWindowed;
  c.dev_caps = gl::kDevCapsHwRasterization;
  c.z_cmp_caps = 0xFF;
  c.shade_caps = 0x84208;
  c.texture_caps = 0x5;
  c.texture_filter_caps = 0x3000300;
  c.texture_address_caps = 0x15;
  c.max_texture_width = c.max_texture_height = 2048;
  c.texture_op_caps = 0x4B | 0x800000;
  c.max_texture_blend_stages = 8;
  c.max_simultaneous_textures = simultaneous;
  return c;
}

// The public fields are the test's controls. They are read afresh on each call, so a test can
// change an answer between two calls.
class Direct3D : public Counted<gl::Direct3D> {
 public:
  explicit Direct3D(Journal* journal) : journal_(journal) {}

  uint32_t GetAdapterCount() override { return 1; }
  gl::HResult GetAdapterIdentifier(uint32_t, uint32_t, gl::AdapterIdentifier*) override {
    return gl::kOk;
  }
  gl::HResult GetAdapterDisplayMode(uint32_t, gl::DisplayMode* mode) override {
    mode->format = display_format;
    return gl::kOk;
  }
  gl::HResult GetDeviceCaps(uint32_t, gl::DeviceType, gl::Caps* out) override {
    *out = caps;
    return gl::kOk;
  }
  gl::HResult CheckDeviceFormat(uint32_t, gl::DeviceType, gl::Format, uint32_t,
                                gl::ResourceType, gl::Format format) override {
    // Only the last format is looked up; the adapter format, usage and resource type make no
    // difference. CheckDepthStencilMatch uses the same set, so a refused depth format fails both
    // checks.
    return refused_formats.count(format) ? gl::kNotAvailable : gl::kOk;
  }
  gl::HResult CheckDepthStencilMatch(uint32_t, gl::DeviceType, gl::Format, gl::Format,
                                     gl::Format depth) override {
    return refused_formats.count(depth) ? gl::kNotAvailable : gl::kOk;
  }
  gl::HResult CheckDeviceMultiSampleType(uint32_t, gl::DeviceType, gl::Format, bool,
                                         uint32_t samples) override {
    // With the default limit of 4, requests for 2 or 4 samples pass and 8 is refused.
    return samples <= max_samples ? gl::kOk : gl::kNotAvailable;
  }
  gl::HResult CreateDevice(uint32_t, gl::DeviceType, platform::window::WindowId, uint32_t,
                           gl::PresentParameters* parameters, gl::Device** out) override {
    journal_->Add(Line("CreateDevice", parameters->back_buffer_width,
                       parameters->back_buffer_height,
                       static_cast<uint32_t>(parameters->auto_depth_stencil_format),
                       parameters->multisample_type, parameters->flags));
    // The attempt is already in the log here, so a series of retries can be followed. On failure
    // neither *out nor last_device changes.
    if (fail_devices) return gl::kNotAvailable;
    // Remembered without a reference of its own: the pointer is valid only until the caller's last
    // Release of the device.
    last_device = new Device(journal_, *parameters, caps.max_simultaneous_textures);
    *out = last_device;
    return gl::kOk;
  }

  gl::Caps caps = GoodCaps();
  gl::Format display_format = gl::kFormatX8R8G8B8;
  std::set<uint32_t> refused_formats;
  uint32_t max_samples = 4;
  bool fail_devices = false;
  Device* last_device = nullptr;  // not owned

 private:
  Journal* journal_;
};

}  // namespace plenar::fake
