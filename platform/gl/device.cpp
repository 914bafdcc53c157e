// The device: buffers and textures kept in memory and uploaded when drawn with, states
// applied at each draw, stage states turned into generated GLSL (cached per program
// text), frames drawn into a framebuffer object and read back once per frame.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <functional>
#include <map>
#include <new>
#include <string>

#include "platform/gl/gl_internal.h"

namespace platform::gl::internal {

namespace {

using platform::window::Rect;

constexpr uint32_t kStages = 8;

// A result of 0 marks a format this device can't hold. CreateTexture refuses a texture on that
// answer before TransferOf is consulted, so a format added here also needs its entry there.
uint32_t BytesPerPixel(Format format) {
  switch (format) {
    case kFormatA8R8G8B8:
    case kFormatX8R8G8B8:
      return 4;
    case kFormatR5G6B5:
    case kFormatX1R5G5B5:
    case kFormatA1R5G5B5:
    case kFormatA4R4G4B4:
      return 2;
    default:
      return 0;
  }
}

// The three values go together into glTexImage2D, glTexSubImage2D and glReadPixels, so the bytes
// that clients lock are handed to GL as they are, with no conversion on the processor.
struct Transfer {
  GLenum internal = 0;
  GLenum format = 0;
  GLenum type = 0;
  bool opaque = false;  // the format has no alpha: it reads as 1
};

// GL_BGRA with a _REV type reads each pixel as one packed word with alpha in the top bits, which
// is how 0xAARRGGBB lies in a 32-bit value. The X formats share the storage of their A twins and
// differ only in the opaque flag, which CreateTexture turns into a swizzle.
Transfer TransferOf(Format format) {
  switch (format) {
    case kFormatA8R8G8B8:
      return {GL_RGBA8, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV, false};
    case kFormatX8R8G8B8:
      return {GL_RGBA8, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV, true};
    case kFormatR5G6B5:
      return {GL_RGB565, GL_RGB, GL_UNSIGNED_SHORT_5_6_5, true};
    case kFormatA1R5G5B5:
      return {GL_RGB5_A1, GL_BGRA, GL_UNSIGNED_SHORT_1_5_5_5_REV, false};
    case kFormatX1R5G5B5:
      return {GL_RGB5_A1, GL_BGRA, GL_UNSIGNED_SHORT_1_5_5_5_REV, true};
    case kFormatA4R4G4B4:
      return {GL_RGBA4, GL_BGRA, GL_UNSIGNED_SHORT_4_4_4_4_REV, false};
    default:
      return {};
  }
}

// Memory that locks at any time (also on a lost device); the GL copy is refreshed from
// the written ranges when a draw uses it.
class BufferStore {
 public:
  BufferStore(std::shared_ptr<Core> core, uint32_t length)
      : core_(std::move(core)), bytes_(length) {}
  // The last reference may go on a thread or at a time where no context is current, so the name is
  // only queued here. Enter deletes queued names once it has a context.
  ~BufferStore() { core_->Trash(core_->dead_buffers, name_); }

  // A size of 0 means the rest of the buffer. The size is compared with length - offset rather
  // than adding it to offset, so a huge size can't wrap round: with 100 bytes, offset 90 and size
  // 0 gives 10 bytes, while size 20 is refused.
  HResult Lock(uint32_t offset, uint32_t size, uint8_t** data) {
    if (!data) return kInvalidCall;
    *data = nullptr;
    const uint32_t length = static_cast<uint32_t>(bytes_.size());
    if (offset > length) return kInvalidCall;
    if (size == 0) size = length - offset;
    if (size > length - offset) return kInvalidCall;
    std::lock_guard<std::mutex> hold(lock_);
    *data = bytes_.data() + offset;
    // The two bounds keep one range that covers all locks since the last upload, not a list of
    // them. Locking 0..16 and then 100..120 leaves 0..120 to be sent, untouched middle included.
    dirty_begin_ = std::min(dirty_begin_, offset);
    dirty_end_ = std::max(dirty_end_, offset + size);
    // Locks are counted rather than flagged, so several may be held at once, and each needs its
    // own Unlock.
    ++locks_;
    return kOk;
  }
  HResult Unlock() {
    std::lock_guard<std::mutex> hold(lock_);
    if (locks_ == 0) return kInvalidCall;
    --locks_;
    return kOk;
  }
  uint32_t Length() const { return static_cast<uint32_t>(bytes_.size()); }
  const uint8_t* Bytes() const { return bytes_.data(); }

  // With a context of the share group current.
  GLuint Upload() {
    // The first upload creates the GL buffer with the whole content, whatever the dirty range
    // says. Later ones send just the dirty bytes, or nothing if no lock came in between.
    Gl& gl = core_->gl;
    std::lock_guard<std::mutex> hold(lock_);
    if (!name_) {
      gl.GenBuffers(1, &name_);
      // GL_COPY_WRITE_BUFFER is a neutral binding point: filling a buffer through it leaves the
      // bound vertex array and its index buffer binding as they are, so Upload may run in the
      // middle of a draw's setup.
      gl.BindBuffer(GL_COPY_WRITE_BUFFER, name_);
      gl.BufferData(GL_COPY_WRITE_BUFFER, static_cast<GLsizeiptr>(bytes_.size()), bytes_.data(),
                    GL_DYNAMIC_DRAW);
    } else if (dirty_begin_ < dirty_end_) {
      gl.BindBuffer(GL_COPY_WRITE_BUFFER, name_);
      gl.BufferSubData(GL_COPY_WRITE_BUFFER, dirty_begin_, dirty_end_ - dirty_begin_,
                       bytes_.data() + dirty_begin_);
    }
    // An empty range is written as begin = UINT32_MAX and end = 0, so that the min and max in Lock
    // take the next lock's bounds without a special case.
    dirty_begin_ = UINT32_MAX;
    dirty_end_ = 0;
    return name_;
  }

 private:
  std::shared_ptr<Core> core_;
  std::vector<uint8_t> bytes_;
  std::mutex lock_;
  GLuint name_ = 0;
  uint32_t locks_ = 0;
  uint32_t dirty_begin_ = UINT32_MAX;
  uint32_t dirty_end_ = 0;
};

// The lock flags are ignored. The store is public because Draw checks its length and BindVertices
// uploads it.
class VertexBufferImpl final : public Counted<VertexBuffer> {
 public:
  VertexBufferImpl(std::shared_ptr<Core> core, uint32_t length, uint32_t fvf)
      : store(std::move(core), length), fvf_(fvf) {}
  HResult Lock(uint32_t offset, uint32_t size, uint8_t** data, uint32_t) override {
    return store.Lock(offset, size, data);
  }
  HResult Unlock() override { return store.Unlock(); }
  uint32_t GetLength() const override { return store.Length(); }
  uint32_t GetFvf() const override { return fvf_; }
  BufferStore store;

 private:
  uint32_t fvf_;
};

class IndexBufferImpl final : public Counted<IndexBuffer> {
 public:
  IndexBufferImpl(std::shared_ptr<Core> core, uint32_t length) : store(std::move(core), length) {}
  HResult Lock(uint32_t offset, uint32_t size, uint8_t** data, uint32_t) override {
    return store.Lock(offset, size, data);
  }
  HResult Unlock() override { return store.Unlock(); }
  uint32_t GetLength() const override { return store.Length(); }
  BufferStore store;
};

class TextureImpl final : public Counted<Texture> {
 public:
  struct Level {
    uint32_t width = 0;
    uint32_t height = 0;
    std::vector<uint8_t> bytes;  // system memory only
    bool locked = false;
  };

  // Each level halves the one before, with neither side going below 1: 8x2 is followed by 4x1, 2x1
  // and 1x1. Only a system memory texture gets bytes. A default pool texture has just the sizes
  // here and its content in GL.
  TextureImpl(std::shared_ptr<Core> core, uint32_t width, uint32_t height, uint32_t levels,
              Format format, Pool pool)
      : format(format), pool(pool), core_(std::move(core)) {
    for (uint32_t i = 0; i < levels; ++i) {
      Level level;
      level.width = width;
      level.height = height;
      if (pool == kPoolSystemMem) {
        level.bytes.resize(size_t{width} * height * BytesPerPixel(format));
      }
      this->levels.push_back(std::move(level));
      width = std::max(width / 2, 1u);
      height = std::max(height / 2, 1u);
    }
  }
  ~TextureImpl() override { core_->Trash(core_->dead_textures, name); }

  uint32_t GetLevelCount() const override { return static_cast<uint32_t>(levels.size()); }

  HResult GetLevelDesc(uint32_t level, SurfaceDesc* desc) override {
    if (level >= levels.size() || !desc) return kInvalidCall;
    *desc = SurfaceDesc{};
    desc->format = format;
    desc->pool = pool;
    desc->width = levels[level].width;
    desc->height = levels[level].height;
    return kOk;
  }

  // Only system memory textures lock, one lock per level at a time. Default pool textures get
  // their pixels through UpdateTexture.
  HResult LockRect(uint32_t index, LockedRect* locked, const Rect* rect, uint32_t) override {
    if (index >= levels.size() || !locked || pool != kPoolSystemMem) return kInvalidCall;
    Level& level = levels[index];
    Rect area{0, 0, static_cast<int32_t>(level.width), static_cast<int32_t>(level.height)};
    if (rect) {
      if (rect->left < 0 || rect->top < 0 || rect->left >= rect->right ||
          rect->top >= rect->bottom || rect->right > area.right || rect->bottom > area.bottom) {
        return kInvalidCall;
      }
      area = *rect;
    }
    if (level.locked) return kInvalidCall;
    level.locked = true;
    const uint32_t bpp = BytesPerPixel(format);
    // The pitch is that of the full level even when a part is locked, so stepping by it moves one
    // row down in the level. In a 64 pixel wide 5-6-5 level the pitch is 128, and an area at left
    // 8, top 2 starts at byte 2 * 128 + 8 * 2 = 272.
    locked->pitch = static_cast<int32_t>(level.width * bpp);
    locked->bits = level.bytes.data() + size_t(area.top) * locked->pitch + size_t(area.left) * bpp;
    return kOk;
  }

  HResult UnlockRect(uint32_t index) override {
    if (index >= levels.size() || !levels[index].locked) return kInvalidCall;
    levels[index].locked = false;
    return kOk;
  }

  const Format format;
  const Pool pool;
  std::vector<Level> levels;
  // Stays 0 for system memory textures and for those created on a lost device. HasTexture reads 0
  // as no texture at all.
  GLuint name = 0;  // default pool

 private:
  std::shared_ptr<Core> core_;
};

// The state's values run from 1 to 8 in the order of the table. Anything else falls back to
// less-or-equal, which is also the default that SetDefaults gives the depth function.
GLenum CompareOf(uint32_t value) {
  static const GLenum kFunctions[] = {GL_NEVER,   GL_LESS,     GL_EQUAL,  GL_LEQUAL,
                                      GL_GREATER, GL_NOTEQUAL, GL_GEQUAL, GL_ALWAYS};
  return value >= 1 && value <= 8 ? kFunctions[value - 1] : GL_LEQUAL;
}

GLenum BlendOf(uint32_t value) {
  switch (value) {
    case kBlendZero:
      return GL_ZERO;
    case kBlendOne:
      return GL_ONE;
    case kBlendSrcAlpha:
      return GL_SRC_ALPHA;
    case kBlendInvSrcAlpha:
      return GL_ONE_MINUS_SRC_ALPHA;
    case kBlendSrcColor:
      return GL_SRC_COLOR;
    case kBlendInvSrcColor:
      return GL_ONE_MINUS_SRC_COLOR;
    case kBlendDestColor:
      return GL_DST_COLOR;
    case kBlendInvDestColor:
      return GL_ONE_MINUS_DST_COLOR;
    default:
      return GL_ONE;
  }
}

// Gives the name of a GLSL variable in the generated main: d and s are the interpolated colours,
// cur the result of the stage before, and texture the name of this stage's sample. An unknown
// argument reads as cur.
std::string Argument(uint32_t arg, const std::string& texture) {
  switch (arg) {
    case kTaDiffuse:
      return "d";
    case kTaTexture:
      return texture;
    case kTaTFactor:
      return "factor";
    case kTaSpecular:
      return "s";
    default:
      return "cur";
  }
}

// One channel group's operation ("rgb" or "a").
std::string Operation(uint32_t op, const std::string& a, const std::string& b,
                      const std::string& swizzle) {
  // The operands are swizzled first so one function serves both groups: kTopModulate with x0, cur
  // and rgb gives "clamp(x0.rgb * cur.rgb, 0.0, 1.0)". An operation not handled below, a disabled
  // alpha operation included, passes cur through unchanged.
  const std::string x = a + "." + swizzle;
  const std::string y = b + "." + swizzle;
  switch (op) {
    case kTopSelectArg1:
      return x;
    case kTopSelectArg2:
      return y;
    case kTopModulate:
      return "clamp(" + x + " * " + y + ", 0.0, 1.0)";
    case kTopAdd:
      return "clamp(" + x + " + " + y + ", 0.0, 1.0)";
    default:
      return "cur." + swizzle;
  }
}

constexpr const char* kVertexShader = R"(
layout(location = 0) in vec4 position;
layout(location = 1) in vec4 diffuse;
layout(location = 2) in vec4 specular;
layout(location = 3) in vec2 set0;
layout(location = 4) in vec2 set1;
layout(location = 5) in vec2 set2;
layout(location = 6) in vec2 set3;
layout(location = 7) in vec2 set4;
layout(location = 8) in vec2 set5;
layout(location = 9) in vec2 set6;
layout(location = 10) in vec2 set7;
uniform int pretransformed;
uniform mat4 wvp;
uniform vec4 viewport;  // x, y, width, height in pixels
uniform vec2 depth;     // min z, max z
uniform vec2 target;    // the frame's width and height
uniform int wbuffer;    // the depth test compares w: screen vertices' z is not clipped
SHADE out vec4 d;
SHADE out vec4 s;
out vec2 c[8];
void main() {
  // h: the screen position (pixels, y down, centres at integers) times w.
  vec4 h;
  if (pretransformed != 0) {
    float w = position.w != 0.0 ? 1.0 / position.w : 1.0;
    h = vec4(position.xyz * w, w);
  } else {
    vec4 p = wvp * vec4(position.xyz, 1.0);
    h = vec4(viewport.x * p.w + (p.x + p.w) * 0.5 * viewport.z,
             viewport.y * p.w + (p.w - p.y) * 0.5 * viewport.w,
             depth.x * p.w + p.z * (depth.y - depth.x), p.w);
  }
  // Screen row y is GL's row y: frames lie upside down in GL, which keeps D3D's
  // top-left fill rule and reads back without flipping.
  gl_Position = vec4((h.x + 0.5 * h.w) * 2.0 / target.x - h.w,
                     (h.y + 0.5 * h.w) * 2.0 / target.y - h.w,
                     pretransformed != 0 && wbuffer != 0 ? 0.0 : 2.0 * h.z - h.w, h.w);
  d = diffuse;
  s = specular;
  c[0] = set0; c[1] = set1; c[2] = set2; c[3] = set3;
  c[4] = set4; c[5] = set5; c[6] = set6; c[7] = set7;
}
)";

// The level a stage with a mip filter samples: from the texels a pixel covers, |det J| of
// the texel coordinates' derivatives, ceil(log2 |det J|) / 2 rounded down (0 up to 2), the
// rule of the software rasteriser, whose pictures the card's own rule would not match on
// surfaces seen at a slant. A level past the texture's last samples its last.
constexpr const char* kLevelFunction = R"(
float level(sampler2D map, vec2 coordinates) {
  vec2 texels = coordinates * vec2(textureSize(map, 0));
  vec2 dx = dFdx(texels), dy = dFdy(texels);
  float covered = abs(dx.x * dy.y - dx.y * dy.x);
  return covered > 2.0 ? floor(ceil(log2(covered)) * 0.5) : 0.0;
}
)";

// The light spot of a stage with kTssRadialSpot, in whole numbers where the rule is
// stated in them, so that it comes out as the software rasteriser's to the step.
constexpr const char* kSpotFunction = R"(
vec4 spot(sampler2D map, vec2 coordinates) {
  ivec2 size = textureSize(map, 0);
  int w = size.x;
  if (w < 2 || size.y - w < (128 + w - 1) / w) return vec4(0.0);
  vec2 texel = coordinates * float(w) - 0.5;
  if (any(lessThan(texel, vec2(0.0))) || any(greaterThanEqual(texel, vec2(float(w - 1)))))
    return vec4(0.0);
  ivec2 off = ivec2(floor((texel - 15.0) * 1024.0));
  // Past 16 texels on either axis the spot is dark, and the squares stay in range.
  if (any(greaterThan(abs(off), ivec2(16384)))) return vec4(0.0);
  int q = off.x * off.x + off.y * off.y + 1048576;
  if (q > 268402689) return vec4(0.0);
  int entry = q >> 19;
  int word = w * w + (entry >> 2);
  // The table's bytes lie in the words' memory order: blue, green, red, alpha.
  vec4 bytes = texelFetch(map, ivec2(word % w, word / w), 0).bgra;
  float k = floor(bytes[entry & 3] * 255.0 + 0.5);
  vec3 centre = floor(texelFetch(map, ivec2(w / 2 - 1), 0).rgb * 255.0 + 0.5);
  return vec4(floor(centre * k / 256.0) / 255.0, 0.0);
}
)";

// The uniform locations are looked up once after linking. A uniform the linker dropped, such as
// factor when no stage reads it, has location -1, which GL ignores in glUniform calls, so Draw
// sets them all without asking which exist.
struct Program {
  GLuint name = 0;
  GLint pretransformed = -1;
  GLint wvp = -1;
  GLint viewport = -1;
  GLint depth = -1;
  GLint target = -1;
  GLint factor = -1;
  GLint wbuffer = -1;
  GLint w_scale = -1;
};

// The w at which a projection's z / w reaches 1 (points lie at (0, 0, z)); 1 where the
// matrix has no such plane.
float FarW(const Matrix& p) {
  // For the row vector (0, 0, z, 1) the depth is z * m22 + m32 and w is z * m23 + m33, and the two
  // are set equal and solved for z. With near 1 and far 100, m22 = 100/99, m32 = -100/99, m23 = 1
  // and m33 = 0, which gives z = 100 and w = 100. An orthographic matrix has m23 = 0 and m33 = 1,
  // so w is 1.
  const float denominator = p.m[2][2] - p.m[2][3];
  const float z = denominator != 0.0f ? (p.m[3][3] - p.m[3][2]) / denominator : 0.0f;
  const float w = z * p.m[2][3] + p.m[3][3];
  return std::isfinite(w) && w > 0.0f ? w : 1.0f;
}

// Vectors are rows here, so the product applies a first and b second. Draw relies on this when it
// multiplies world, view and projection in that order.
Matrix Multiply(const Matrix& a, const Matrix& b) {
  Matrix r;
  for (int i = 0; i < 4; ++i) {
    for (int j = 0; j < 4; ++j) {
      float sum = 0.0f;
      for (int k = 0; k < 4; ++k) sum += a.m[i][k] * b.m[k][j];
      r.m[i][j] = sum;
    }
  }
  return r;
}

class DeviceImpl;

// A lock works on a copy in memory: LockRect reads the area back from GL, and UnlockRect writes it
// into the frame again unless the lock was read-only. The object holds a reference to the device,
// which therefore outlives it.
class BackBufferImpl final : public Counted<Surface> {
 public:
  explicit BackBufferImpl(DeviceImpl* device);
  ~BackBufferImpl() override;
  HResult GetDesc(SurfaceDesc* desc) override;
  HResult LockRect(LockedRect* locked, const Rect* rect, uint32_t flags) override;
  HResult UnlockRect() override;

 private:
  DeviceImpl* device_;
  std::vector<uint8_t> copy_;
  Rect area_{};
  bool locked_ = false;
  bool read_only_ = false;
};

using Recorded = std::vector<std::function<void(Device&)>>;

// Setters only store state, and Draw turns all of it into GL calls. A method that needs GL calls
// Enter, and after a success must reach Leave on each way out, since Leave frees the context for
// other threads. While a state block is being recorded, setters queue themselves instead of
// changing state.
class DeviceImpl final : public Counted<Device> {
 public:
  // The reference gl_ is taken from the member core_, not from the parameter, which has been moved
  // from by then. This relies on core_ being declared before gl_.
  DeviceImpl(std::shared_ptr<Core> core, platform::window::WindowId focus,
             const PresentParameters& parameters)
      : core_(std::move(core)), gl_(core_->gl), focus_(focus), parameters_(parameters) {}

  ~DeviceImpl() override {
    Egl& egl = core_->egl;
    egl.BindAPI(EGL_OPENGL_API);
    if (context_ != EGL_NO_CONTEXT) {
      // Buffers, textures and state blocks are let go first, since the last reference puts their
      // GL names in the trash, and EmptyTrash below can then delete them while this context is
      // current. The blocks count too, because their recorded calls hold references to textures
      // and buffers.
      stream_ = {};
      indices_ = {};
      for (auto& texture : textures_) texture = {};
      blocks_.clear();
      recording_.reset();
      // If the context can't be made current, as may happen on a lost device, the GL deletions are
      // skipped and the context is still destroyed.
      if (egl.MakeCurrent(core_->display, surface_, surface_, context_)) {
        core_->EmptyTrash();
        for (auto& entry : programs_) gl_.DeleteProgram(entry.second.name);
        gl_.DeleteSamplers(kStages, samplers_);
        gl_.DeleteVertexArrays(1, &vertex_array_);
        gl_.DeleteFramebuffers(1, &framebuffer_);
        // One of these may be 0 if the device has no samples buffer or no depth buffer, and GL
        // ignores a 0 in a delete call.
        GLuint renderbuffers[] = {colour_samples_, depth_};
        gl_.DeleteRenderbuffers(2, renderbuffers);
        gl_.DeleteTextures(1, &colour_);
        egl.MakeCurrent(core_->display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
      }
      egl.DestroyContext(core_->display, context_);
      if (surface_ != EGL_NO_SURFACE) egl.DestroySurface(core_->display, surface_);
    }
  }

  HResult Initialise() {
    const PresentParameters& p = parameters_;
    width_ = p.back_buffer_width;
    height_ = p.back_buffer_height;
    if (width_ == 0 || height_ == 0 || width_ > core_->max_texture_size ||
        height_ > core_->max_texture_size) {
      return kInvalidCall;
    }
    if (p.back_buffer_format != kFormatX8R8G8B8 && p.back_buffer_format != kFormatR5G6B5) {
      return kInvalidCall;
    }
    if (p.enable_auto_depth_stencil && p.auto_depth_stencil_format != kFormatD24X8 &&
        p.auto_depth_stencil_format != kFormatD16) {
      return kInvalidCall;
    }
    // The value is the number of samples, with 0 for none, so 1 is refused as a request for
    // neither.
    if (p.multisample_type == 1 || p.multisample_type > core_->max_samples) return kInvalidCall;
    // Locking works pixel for pixel on colour_, and with several samples the frame is drawn to a
    // larger renderbuffer instead. Refusing the combination here lets ReadBack and WriteBack use
    // unscaled coordinates.
    if (p.multisample_type != 0 && (p.flags & kPresentFlagLockableBackBuffer)) {
      return kInvalidCall;
    }
    // n samples: an ordered grid of side ceil(sqrt(n)) in each pixel, each shaded.
    while (scale_ * scale_ < p.multisample_type) ++scale_;
    // The size is checked again after scaling, since the attachments have the scaled size: a width
    // of 3000 with 4 samples needs 6000.
    if (width_ * scale_ > core_->max_texture_size || height_ * scale_ > core_->max_texture_size) {
      return kInvalidCall;
    }
    if (!core_->NewContext(&context_, &surface_)) return kNotAvailable;
    if (!Enter()) return kNotAvailable;
    const Transfer colour = TransferOf(p.back_buffer_format);
    // Rows are handed over without padding. GL's default alignment of 4 would step 8 bytes for a
    // row of three 16-bit pixels, which here takes 6, and skew the picture. This is context state,
    // so setting it once covers all later transfers.
    gl_.PixelStorei(GL_PACK_ALIGNMENT, 1);
    gl_.PixelStorei(GL_UNPACK_ALIGNMENT, 1);
    gl_.GenTextures(1, &colour_);
    gl_.BindTexture(GL_TEXTURE_2D, colour_);
    gl_.TexImage2D(GL_TEXTURE_2D, 0, colour.internal, width_, height_, 0, colour.format,
                   colour.type, nullptr);
    // The texture has level 0 alone. Without this limit GL would expect a full mip chain and treat
    // the texture as incomplete.
    gl_.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
    gl_.GenFramebuffers(1, &framebuffer_);
    gl_.BindFramebuffer(GL_FRAMEBUFFER, framebuffer_);
    if (scale_ > 1) {
      // Every sample is drawn as a pixel of its own; ReadFrame averages them.
      gl_.GenRenderbuffers(1, &colour_samples_);
      gl_.BindRenderbuffer(GL_RENDERBUFFER, colour_samples_);
      // A sample count of 0 gives plain storage. The samples come from the larger size, so each is
      // shaded separately.
      gl_.RenderbufferStorageMultisample(GL_RENDERBUFFER, 0, colour.internal, width_ * scale_,
                                         height_ * scale_);
      gl_.FramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER,
                                  colour_samples_);
    } else {
      gl_.FramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, colour_, 0);
    }
    if (p.enable_auto_depth_stencil) {
      gl_.GenRenderbuffers(1, &depth_);
      gl_.BindRenderbuffer(GL_RENDERBUFFER, depth_);
      gl_.RenderbufferStorageMultisample(
          GL_RENDERBUFFER, 0,
          p.auto_depth_stencil_format == kFormatD16 ? GL_DEPTH_COMPONENT16 : GL_DEPTH_COMPONENT24,
          width_ * scale_, height_ * scale_);
      gl_.FramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, depth_);
    }
    const bool complete = gl_.CheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
    gl_.GenVertexArrays(1, &vertex_array_);
    gl_.GenSamplers(kStages, samplers_);
    gl_.BindFramebuffer(GL_FRAMEBUFFER, framebuffer_);
    // glClear obeys the scissor and the write masks, so both are opened before the first clear.
    // The frame then starts black, with depth at the far end.
    gl_.Disable(GL_SCISSOR_TEST);
    gl_.ColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    gl_.DepthMask(GL_TRUE);
    gl_.ClearColor(0, 0, 0, 0);
    gl_.ClearDepth(1.0);
    gl_.Clear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    // One GetError after all the calls is enough, because GL keeps an error flag until it is read.
    // Failed storage and an incomplete framebuffer end in the same result.
    const bool ok = complete && gl_.GetError() == GL_NO_ERROR;
    Leave();
    if (!ok) return kOutOfVideoMemory;
    SetDefaults();
    // Enter above counted a call of its own. Starting again at 0 makes the numbering of
    // lose_device_at_call begin with the caller's first call.
    calls_ = 0;
    return kOk;
  }

  HResult TestCooperativeLevel() override {
    Tick();
    return lost_ ? kDeviceLost : kOk;
  }

  HResult GetDeviceCaps(Caps* caps) override {
    Tick();
    if (!caps) return kInvalidCall;
    FillCaps(*core_, caps);
    return kOk;
  }

  // Usage and pool are ignored: the content lives in memory and the GL buffer is made by the first
  // Upload. Creation therefore needs no context and succeeds on a lost device too.
  HResult CreateVertexBuffer(uint32_t length, uint32_t, uint32_t fvf, Pool,
                             VertexBuffer** out) override {
    Tick();
    if (!out) return kInvalidCall;
    *out = nullptr;
    if (length == 0 || length > kMaxBufferBytes) return kInvalidCall;
    try {
      *out = new VertexBufferImpl(core_, length, fvf);
    } catch (const std::bad_alloc&) {
      return kOutOfMemory;
    }
    return kOk;
  }

  HResult CreateIndexBuffer(uint32_t length, uint32_t, Format format, Pool,
                            IndexBuffer** out) override {
    Tick();
    if (!out) return kInvalidCall;
    *out = nullptr;
    if (length == 0 || length > kMaxBufferBytes || format != kFormatIndex16) return kInvalidCall;
    try {
      *out = new IndexBufferImpl(core_, length);
    } catch (const std::bad_alloc&) {
      return kOutOfMemory;
    }
    return kOk;
  }

  HResult CreateTexture(uint32_t width, uint32_t height, uint32_t levels, uint32_t usage,
                        Format format, Pool pool, Texture** out) override {
    if (!out) return kInvalidCall;
    *out = nullptr;
    if (width == 0 || height == 0 || width > core_->max_texture_size ||
        height > core_->max_texture_size || BytesPerPixel(format) == 0 || usage != 0 ||
        (pool != kPoolDefault && pool != kPoolSystemMem)) {
      Tick();
      return kInvalidCall;
    }
    // The chain counts halvings of the longer side down to 1: 256x64 gives 256, 128 and so on to
    // 1, nine levels. A request for 0 levels means the full chain, and a larger request is cut to
    // it.
    uint32_t chain = 1;
    for (uint32_t size = std::max(width, height); size > 1; size /= 2) ++chain;
    if (levels == 0 || levels > chain) levels = chain;
    TextureImpl* texture = nullptr;
    try {
      texture = new TextureImpl(core_, width, height, levels, format, pool);
    } catch (const std::bad_alloc&) {
      return kOutOfMemory;
    }
    // On a lost device Enter fails and the texture is still handed out, with name 0. The caller
    // sees success, as with the other calls on a lost device, and the stage later reads as
    // untextured.
    if (pool == kPoolDefault && Enter()) {
      const Transfer t = TransferOf(format);
      gl_.GenTextures(1, &texture->name);
      gl_.BindTexture(GL_TEXTURE_2D, texture->name);
      for (uint32_t i = 0; i < levels; ++i) {
        // A null pointer reserves storage without content. UpdateTexture fills it.
        gl_.TexImage2D(GL_TEXTURE_2D, static_cast<GLint>(i), t.internal, texture->levels[i].width,
                       texture->levels[i].height, 0, t.format, t.type, nullptr);
      }
      // A chain may stop before 1x1, and GL accepts it as complete only if it is told which level
      // is the last.
      gl_.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, static_cast<GLint>(levels - 1));
      // The X formats are stored with an alpha channel whose bits mean nothing. The swizzle makes
      // the shader read 1 there without touching the pixels.
      if (t.opaque) gl_.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_SWIZZLE_A, GL_ONE);
      const bool ok = gl_.GetError() == GL_NO_ERROR;
      Leave();
      if (!ok) {
        texture->Release();
        return kOutOfVideoMemory;
      }
    }
    *out = texture;
    return kOk;
  }

  HResult UpdateTexture(Texture* source, Texture* destination) override {
    auto* from = static_cast<TextureImpl*>(source);
    auto* to = static_cast<TextureImpl*>(destination);
    // Comparing level 0 is enough, as both chains come from the same halving and equal top levels
    // mean equal lower ones. The source may have more levels than the destination, and the extra
    // ones are not copied.
    if (!from || !to || from->pool != kPoolSystemMem || to->pool != kPoolDefault ||
        from->format != to->format || from->levels.size() < to->levels.size() ||
        from->levels[0].width != to->levels[0].width ||
        from->levels[0].height != to->levels[0].height) {
      Tick();
      return kInvalidCall;
    }
    // Lost devices answer kOk here as in Clear and Draw. The caller learns of the loss from
    // TestCooperativeLevel or Present.
    if (!Enter()) return kOk;
    const Transfer t = TransferOf(to->format);
    gl_.BindTexture(GL_TEXTURE_2D, to->name);
    for (size_t i = 0; i < to->levels.size(); ++i) {
      gl_.TexSubImage2D(GL_TEXTURE_2D, static_cast<GLint>(i), 0, 0, to->levels[i].width,
                        to->levels[i].height, t.format, t.type, from->levels[i].bytes.data());
    }
    Leave();
    return kOk;
  }

  HResult GetBackBuffer(uint32_t index, BackBufferType type, Surface** out) override {
    Tick();
    if (!out) return kInvalidCall;
    *out = nullptr;
    if (index != 0 || type != kBackBufferMono) return kInvalidCall;
    *out = new BackBufferImpl(this);
    return kOk;
  }

  HResult SetViewport(const Viewport& viewport) override {
    Tick();
    // The sums are made in 64 bits, as x = 0xFFFFFFFF with width 2 would wrap to 1 in 32 and pass.
    // The depth tests are written as negations so that a NaN, for which every comparison is false,
    // is refused.
    if (uint64_t{viewport.x} + viewport.width > width_ ||
        uint64_t{viewport.y} + viewport.height > height_ || viewport.width == 0 ||
        viewport.height == 0 || !(viewport.min_z >= 0.0f) || !(viewport.max_z <= 1.0f) ||
        viewport.min_z > viewport.max_z) {
      return kInvalidCall;
    }
    // Arguments are checked before recording, so a block holds only calls that were valid. A
    // recorded call leaves the current state as it was and takes effect in ApplyStateBlock. The
    // other setters follow the same pattern.
    if (Record([viewport](Device& d) { d.SetViewport(viewport); })) return kOk;
    viewport_ = viewport;
    return kOk;
  }

  HResult GetViewport(Viewport* viewport) override {
    Tick();
    if (!viewport) return kInvalidCall;
    *viewport = viewport_;
    return kOk;
  }

  HResult SetTransform(TransformKind kind, const Matrix& matrix) override {
    Tick();
    Matrix* slot = TransformSlot(kind);
    if (!slot) return kInvalidCall;
    if (Record([kind, matrix](Device& d) { d.SetTransform(kind, matrix); })) return kOk;
    *slot = matrix;
    return kOk;
  }

  HResult GetTransform(TransformKind kind, Matrix* matrix) override {
    Tick();
    Matrix* slot = TransformSlot(kind);
    if (!slot || !matrix) return kInvalidCall;
    *matrix = *slot;
    return kOk;
  }

  HResult SetRenderState(RenderState state, uint32_t value) override {
    Tick();
    // The state is used as an array index below, and value 0 is not a state, so the accepted range
    // is 1 up to kRsCount - 1.
    if (state < 1 || state >= kRsCount) return kInvalidCall;
    if (Record([state, value](Device& d) { d.SetRenderState(state, value); })) return kOk;
    render_states_[state] = value;
    return kOk;
  }

  HResult GetRenderState(RenderState state, uint32_t* value) override {
    Tick();
    if (state < 1 || state >= kRsCount || !value) return kInvalidCall;
    *value = render_states_[state];
    return kOk;
  }

  HResult SetTextureStageState(uint32_t stage, TextureStageState state, uint32_t value) override {
    Tick();
    if (stage >= kStages || state < 1 || state >= kTssCount) return kInvalidCall;
    if (Record([stage, state, value](Device& d) { d.SetTextureStageState(stage, state, value); })) {
      return kOk;
    }
    stage_states_[stage][state] = value;
    return kOk;
  }

  HResult GetTextureStageState(uint32_t stage, TextureStageState state, uint32_t* value) override {
    Tick();
    if (stage >= kStages || state < 1 || state >= kTssCount || !value) return kInvalidCall;
    *value = stage_states_[stage][state];
    return kOk;
  }

  HResult SetTexture(uint32_t stage, Texture* texture) override {
    Tick();
    if (stage >= kStages) return kInvalidCall;
    // The recorded call captures this Ref rather than the raw pointer, so a texture named in a
    // state block lives at least as long as the block, even if the client lets go of it.
    Ref<TextureImpl> held(static_cast<TextureImpl*>(texture));
    if (Record([stage, held](Device& d) { d.SetTexture(stage, held.get()); })) return kOk;
    textures_[stage] = held;
    return kOk;
  }

  HResult SetStreamSource(uint32_t stream, VertexBuffer* buffer, uint32_t stride) override {
    Tick();
    // A null buffer unbinds the stream and may come with any stride. Whether the stride is large
    // enough for the vertex format is left to Draw, because the format can change after this call.
    if (stream != 0 || (buffer && (stride == 0 || stride > kMaxStride))) return kInvalidCall;
    Ref<VertexBufferImpl> held(static_cast<VertexBufferImpl*>(buffer));
    if (Record([held, stride](Device& d) { d.SetStreamSource(0, held.get(), stride); })) {
      return kOk;
    }
    stream_ = held;
    stride_ = stride;
    return kOk;
  }

  HResult SetIndices(IndexBuffer* buffer, uint32_t base_vertex_index) override {
    Tick();
    Ref<IndexBufferImpl> held(static_cast<IndexBufferImpl*>(buffer));
    if (Record([held, base_vertex_index](Device& d) {
          d.SetIndices(held.get(), base_vertex_index);
        })) {
      return kOk;
    }
    indices_ = held;
    base_vertex_ = base_vertex_index;
    return kOk;
  }

  HResult SetVertexShader(uint32_t fvf) override {
    Tick();
    // FvfSize gives 0 for a format it can't lay out, and such a format is refused before it
    // reaches Draw and BindVertices, which compute offsets from it.
    if (FvfSize(fvf) == 0) return kInvalidCall;
    if (Record([fvf](Device& d) { d.SetVertexShader(fvf); })) return kOk;
    fvf_ = fvf;
    return kOk;
  }

  HResult BeginStateBlock() override {
    Tick();
    if (recording_) return kInvalidCall;
    recording_ = std::make_unique<Recorded>();
    return kOk;
  }

  HResult EndStateBlock(uint32_t* token) override {
    Tick();
    // If token is null the recording goes on and can still be ended by a later call.
    if (!recording_ || !token) return kInvalidCall;
    *token = next_token_++;
    blocks_[*token] = std::move(*recording_);
    recording_.reset();
    return kOk;
  }

  HResult ApplyStateBlock(uint32_t token) override {
    Tick();
    auto found = blocks_.find(token);
    // A block can't be replayed during a recording, because its steps go through the public
    // setters, which would then record them into the new block instead of applying them.
    if (found == blocks_.end() || recording_) return kInvalidCall;
    // Each setter counts a call of its own, so applying a block of ten states moves the call count
    // on by eleven.
    for (auto& step : found->second) step(*this);
    return kOk;
  }

  HResult DeleteStateBlock(uint32_t token) override {
    Tick();
    return blocks_.erase(token) ? kOk : kInvalidCall;
  }

  HResult BeginScene() override {
    if (in_scene_) {
      Tick();
      return kInvalidCall;
    }
    // The context stays current until EndScene.
    if (Enter()) in_scene_ = true;
    return kOk;
  }

  HResult EndScene() override {
    Tick();
    if (!in_scene_) return lost_ ? kOk : kInvalidCall;
    // The flag has to go down before Leave, which keeps the context current as long as a scene is
    // open.
    in_scene_ = false;
    Leave();
    return kOk;
  }

  HResult Clear(uint32_t count, const Rect* rects, uint32_t flags, uint32_t colour, float z,
                uint32_t) override {
    // At least one of target and depth must be asked for, and depth only when the device has a
    // depth buffer. A count without rectangles is refused as well.
    if ((count > 0 && !rects) || (flags & (kClearTarget | kClearZBuffer)) == 0 ||
        ((flags & kClearZBuffer) && !depth_)) {
      Tick();
      return kInvalidCall;
    }
    if (!Enter()) return kOk;
    gl_.BindFramebuffer(GL_FRAMEBUFFER, framebuffer_);
    gl_.ClearColor(((colour >> 16) & 0xFF) / 255.0f, ((colour >> 8) & 0xFF) / 255.0f,
                   (colour & 0xFF) / 255.0f, (colour >> 24) / 255.0f);
    gl_.ClearDepth(std::clamp(z, 0.0f, 1.0f));
    // glClear obeys the write masks, and an earlier draw may have switched depth writes off. The
    // next draw sets the masks again in ApplyRenderStates.
    gl_.ColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    gl_.DepthMask(GL_TRUE);
    gl_.Enable(GL_SCISSOR_TEST);
    const GLbitfield mask = ((flags & kClearTarget) ? GL_COLOR_BUFFER_BIT : 0) |
                            ((flags & kClearZBuffer) ? GL_DEPTH_BUFFER_BIT : 0);
    const Rect whole{static_cast<int32_t>(viewport_.x), static_cast<int32_t>(viewport_.y),
                     static_cast<int32_t>(viewport_.x + viewport_.width),
                     static_cast<int32_t>(viewport_.y + viewport_.height)};
    // A count of 0 runs the loop once with the whole viewport. Given rectangles are cut to the
    // viewport first: with a viewport 640 wide, one from 600 to 700 clears 600 to 640, and one
    // that lies outside is skipped.
    for (uint32_t i = 0; i < std::max(count, 1u); ++i) {
      Rect r = whole;
      if (count > 0) {
        r.left = std::max(r.left, rects[i].left);
        r.top = std::max(r.top, rects[i].top);
        r.right = std::min(r.right, rects[i].right);
        r.bottom = std::min(r.bottom, rects[i].bottom);
      }
      if (r.left >= r.right || r.top >= r.bottom) continue;
      Scissor(r);
      gl_.Clear(mask);
    }
    frame_valid_ = false;
    Leave();
    return kOk;
  }

  HResult DrawPrimitive(PrimitiveType type, uint32_t start_vertex,
                        uint32_t primitive_count) override {
    return Draw(type, start_vertex, primitive_count, false);
  }

  HResult DrawIndexedPrimitive(PrimitiveType type, uint32_t, uint32_t, uint32_t start_index,
                               uint32_t primitive_count) override {
    return Draw(type, start_index, primitive_count, true);
  }

  HResult Present(const Rect* source, const Rect* destination,
                  platform::window::WindowId window) override {
    // Reading the frame back and copying the rows both allocate, and this wrapper turns a failed
    // allocation into a result code so that no exception crosses the interface.
    try {
      return PresentFrame(source, destination, window);
    } catch (const std::bad_alloc&) {
      return kOutOfMemory;
    }
  }

  HResult PresentFrame(const Rect* source, const Rect* destination,
                       platform::window::WindowId window) {
    Tick();
    if (lost_) return kDeviceLost;
    Rect from{0, 0, static_cast<int32_t>(width_), static_cast<int32_t>(height_)};
    if (source) {
      if (source->left < 0 || source->top < 0 || source->left >= source->right ||
          source->top >= source->bottom || source->right > from.right ||
          source->bottom > from.bottom) {
        return kInvalidCall;
      }
      from = *source;
    }
    const int32_t w = from.right - from.left;
    const int32_t h = from.bottom - from.top;
    int32_t x = 0, y = 0;
    // Only the position of the destination is used. Its size must equal the source's, as nothing
    // here stretches the picture.
    if (destination) {
      if (destination->right - destination->left != w ||
          destination->bottom - destination->top != h) {
        return kInvalidCall;
      }
      x = destination->left;
      y = destination->top;
    }
    // The window is chosen in order: the one passed in, the one from the present parameters, then
    // the focus window.
    if (!window) window = parameters_.device_window ? parameters_.device_window : focus_;
    if (!platform::window::IsWindow(window)) return kInvalidCall;
    // The frame is read from GL only if something was drawn, cleared or written since the last
    // read. Presenting again, or presenting another part of the same frame, uses the copy in
    // frame_.
    if (!frame_valid_) {
      if (!Enter()) return kDeviceLost;
      ReadFrame();
      Leave();
    }
    std::vector<uint32_t> rows(size_t(w) * h);
    for (int32_t row = 0; row < h; ++row) {
      // The source rows are width_ pixels apart and the copied ones w apart. With a 640 wide frame
      // and a source at left 10, top 20, the first row starts at pixel 20 * 640 + 10 = 12810.
      std::memcpy(&rows[size_t(row) * w], &frame_[size_t(from.top + row) * width_ + from.left],
                  size_t(w) * 4);
    }
    const platform::window::DcHandle dc = platform::window::GetDC(window);
    platform::window::BitmapHeader header;
    header.width = w;
    // A negative height says that the rows run from the top down, as they do in frame_. A positive
    // one would show the picture upside down.
    header.height = -h;
    header.bits = 32;
    const int lines = platform::window::SetDIBitsToDevice(
        dc, x, y, w, h, 0, 0, 0, static_cast<uint32_t>(h), rows.data(), header);
    platform::window::ReleaseDC(window, dc);
    return lines > 0 ? kOk : kFail;
  }

  // The back buffer's pixels in its own format, top-down rows of width × bytes per pixel.
  HResult ReadBack(const Rect& area, std::vector<uint8_t>* out) {
    const uint32_t bpp = BytesPerPixel(parameters_.back_buffer_format);
    const size_t w = area.right - area.left, h = area.bottom - area.top;
    // The buffer is sized and zeroed before Enter, so a lock on a lost device still has memory of
    // the right size to hand out, filled with zeros.
    out->assign(w * h * bpp, 0);
    if (!Enter()) return kOk;  // a lost device still locks, to memory
    const Transfer t = TransferOf(parameters_.back_buffer_format);
    gl_.BindFramebuffer(GL_READ_FRAMEBUFFER, framebuffer_);
    gl_.ReadPixels(area.left, area.top, static_cast<GLsizei>(w), static_cast<GLsizei>(h), t.format,
                   t.type, out->data());
    Leave();
    return kOk;
  }

  void WriteBack(const Rect& area, const std::vector<uint8_t>& pixels) {
    if (!Enter()) return;
    const size_t w = area.right - area.left, h = area.bottom - area.top;
    const Transfer t = TransferOf(parameters_.back_buffer_format);
    // colour_ is the framebuffer's own attachment here, since locking is refused together with
    // several samples, so writing the texture changes the frame itself. On a lost device the
    // pixels are dropped.
    gl_.BindTexture(GL_TEXTURE_2D, colour_);
    gl_.TexSubImage2D(GL_TEXTURE_2D, 0, area.left, area.top, static_cast<GLsizei>(w),
                      static_cast<GLsizei>(h), t.format, t.type, pixels.data());
    frame_valid_ = false;
    Leave();
  }

  const PresentParameters& parameters() const { return parameters_; }
  uint32_t width() const { return width_; }
  uint32_t height() const { return height_; }

 private:
  static constexpr uint32_t kMaxBufferBytes = 256u << 20;
  static constexpr uint32_t kMaxStride = 2048;  // what every GL driver takes

  // Counts the call; the injected fault loses the device at its Nth call.
  void Tick() {
    ++calls_;
    const uint32_t at = core_->options.lose_device_at_call;
    // No method clears lost_ again, so a device stays lost until it is released and a new one is
    // made.
    if (at != 0 && calls_ >= at) lost_ = true;
  }

  // Counts the call and makes the context current; false when the device is lost.
  bool Enter() {
    Tick();
    if (lost_) return false;
    Egl& egl = core_->egl;
    egl.BindAPI(EGL_OPENGL_API);  // per thread: the current context is the bound API's
    // Within a scene the context is already current, and asking first spares a MakeCurrent on each
    // draw.
    if (egl.GetCurrentContext() != context_ &&
        !egl.MakeCurrent(core_->display, surface_, surface_, context_)) {
      lost_ = true;  // EGL_CONTEXT_LOST and every other failure to bind
      return false;
    }
    // The query exists only where the context was made with reset notification, so both the flag
    // and the function pointer are tested before the call.
    if (core_->reset_notification && gl_.GetGraphicsResetStatus &&
        gl_.GetGraphicsResetStatus() != GL_NO_ERROR) {
      lost_ = true;
      Leave();
      return false;
    }
    // Objects may have been destroyed while no context was current. This is where their GL names
    // are deleted, now that one is.
    core_->EmptyTrash();
    return true;
  }

  void Leave() {
    // In a scene the context stays bound for the calls to come. Outside one it is let go, because
    // an EGL context can be current in only one thread at a time.
    if (in_scene_) return;
    core_->egl.BindAPI(EGL_OPENGL_API);
    core_->egl.MakeCurrent(core_->display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
  }

  // True means the call was taken into the block, and the setter must then return without touching
  // the current state.
  bool Record(std::function<void(Device&)> step) {
    if (!recording_) return false;
    recording_->push_back(std::move(step));
    return true;
  }

  Matrix* TransformSlot(TransformKind kind) {
    switch (kind) {
      case kTransformWorld:
        return &world_;
      case kTransformView:
        return &view_;
      case kTransformProjection:
        return &projection_;
      default:
        return nullptr;
    }
  }

  void SetDefaults() {
    render_states_.fill(0);
    render_states_[kRsZEnable] = parameters_.enable_auto_depth_stencil ? kZbTrue : kZbFalse;
    render_states_[kRsFillMode] = kFillSolid;
    render_states_[kRsShadeMode] = kShadeGouraud;
    render_states_[kRsZWriteEnable] = 1;
    render_states_[kRsSrcBlend] = kBlendOne;
    render_states_[kRsDestBlend] = kBlendZero;
    render_states_[kRsCullMode] = kCullCcw;
    render_states_[kRsZFunc] = kCmpLessEqual;
    render_states_[kRsZVisible] = 0;
    render_states_[kRsTextureFactor] = 0xFFFFFFFF;
    render_states_[kRsClipping] = 1;
    render_states_[kRsLighting] = 1;
    for (uint32_t s = 0; s < kStages; ++s) {
      auto& t = stage_states_[s];
      t.fill(0);
      // Stage 0 starts as texture times current, and in stage 0 current is the diffuse colour. Its
      // alpha is the texture's alone, and the later stages start disabled.
      t[kTssColorOp] = s == 0 ? kTopModulate : kTopDisable;
      t[kTssAlphaOp] = s == 0 ? kTopSelectArg1 : kTopDisable;
      t[kTssColorArg1] = t[kTssAlphaArg1] = kTaTexture;
      t[kTssColorArg2] = t[kTssAlphaArg2] = kTaCurrent;
      t[kTssTexCoordIndex] = s;
      t[kTssAddressU] = t[kTssAddressV] = kAddressWrap;
      t[kTssMagFilter] = t[kTssMinFilter] = kFilterPoint;
      t[kTssMipFilter] = kFilterNone;
    }
    viewport_ = Viewport{0, 0, width_, height_, 0.0f, 1.0f};
  }

  // A rectangle of the frame, in the drawn samples.
  void Scissor(const Rect& r) {
    // Coordinates scale with the grid: with side 2 a rectangle from 10 to 20 becomes x = 20, width
    // 20. The rows need no flipping, as the frame lies upside down in GL.
    const GLint k = static_cast<GLint>(scale_);
    gl_.Scissor(r.left * k, r.top * k, (r.right - r.left) * k, (r.bottom - r.top) * k);
  }

  // The stages that run: up to the first disabled one, within the simultaneous textures.
  uint32_t ActiveStages() const {
    uint32_t n = 0;
    // A disabled stage ends the chain, so if stage 1 is off, stage 2 doesn't run whatever its
    // states say.
    while (n < kStages && n < core_->simultaneous_textures &&
           stage_states_[n][kTssColorOp] != kTopDisable) {
      ++n;
    }
    return n;
  }

  bool HasTexture(uint32_t stage) const {
    const TextureImpl* t = textures_[stage].get();
    return t && t->name != 0;
  }

  bool IsSpot(uint32_t stage) const {
    return HasTexture(stage) && stage_states_[stage][kTssRadialSpot] != 0;
  }

  // Whether a stage samples the level its pixels choose (kLevelFunction).
  bool Leveled(uint32_t stage) const {
    // A spot reads exact texels by itself, so the mip filter has no part in it.
    return HasTexture(stage) && !IsSpot(stage) &&
           stage_states_[stage][kTssMipFilter] != kFilterNone;
  }

  // W-buffering: the depth test compares w (the distance along the view), interpolated
  // with perspective as the texture coordinates are, scaled by the far plane's w.
  bool WBuffer() const { return depth_ && render_states_[kRsZEnable] == kZbUseW; }

  // With the default states and a texture in stage 0, the body is "vec4 x0 = texture(t[0], c[0]);"
  // and then "cur = vec4(clamp(x0.rgb * cur.rgb, 0.0, 1.0), x0.a);". A state read here must also
  // go into the key in UseProgram, or a draw would get a program made for other states.
  std::string FragmentShader(uint32_t stages) const {
    std::string text =
        "uniform sampler2D t[8];\nuniform vec4 factor;\nuniform float w_scale;\n"
        "SHADE in vec4 d;\nSHADE in vec4 s;\nin vec2 c[8];\nout vec4 colour;\n";
    bool spot = false, levels = false;
    for (uint32_t i = 0; i < stages; ++i) {
      spot = spot || IsSpot(i);
      levels = levels || Leveled(i);
    }
    // GLSL wants a function declared before its use, so the helpers come before main, and only
    // when some stage calls them.
    if (spot) text += kSpotFunction;
    if (levels) text += kLevelFunction;
    text += "void main() {\n  vec4 cur = d;\n";
    for (uint32_t i = 0; i < stages; ++i) {
      const auto& st = stage_states_[i];
      const std::string n = std::to_string(i);
      const std::string tex = "x" + n;
      const std::string set = "c[" + std::to_string(st[kTssTexCoordIndex] & 7) + "]";
      // A stage without a texture reads opaque black. IsSpot is asked before Leveled, and a plain
      // stage leaves the choice of level to GL.
      text +=
          "  vec4 " + tex + " = " +
          (!HasTexture(i) ? std::string("vec4(0.0, 0.0, 0.0, 1.0)")
           : IsSpot(i)    ? "spot(t[" + n + "], " + set + ")"
           : Leveled(i) ? "textureLod(t[" + n + "], " + set + ", level(t[" + n + "], " + set + "))"
                        : "texture(t[" + n + "], " + set + ")") +
          ";\n";
      // The arguments hold vectors packed into 0..1, with 0.5 standing for zero. For (0.5, 0.5, 1)
      // with itself the result is 4 * 0.25 = 1, and vectors facing apart give a negative product
      // that clamps to 0.
      if (st[kTssColorOp] == kTopDotProduct3) {
        // Written to all four channels, alpha included, whatever the alpha operation.
        text += "  cur = vec4(clamp(4.0 * dot(" + Argument(st[kTssColorArg1], tex) +
                ".rgb - 0.5, " + Argument(st[kTssColorArg2], tex) + ".rgb - 0.5), 0.0, 1.0));\n";
        continue;
      }
      text += "  cur = vec4(" +
              Operation(st[kTssColorOp], Argument(st[kTssColorArg1], tex),
                        Argument(st[kTssColorArg2], tex), "rgb") +
              ", " +
              Operation(st[kTssAlphaOp], Argument(st[kTssAlphaArg1], tex),
                        Argument(st[kTssAlphaArg2], tex), "a") +
              ");\n";
    }
    // The specular colour is added after the last stage and leaves alpha alone.
    if (render_states_[kRsSpecularEnable])
      text += "  cur.rgb = clamp(cur.rgb + s.rgb, 0.0, 1.0);\n";
    text += "  colour = cur;\n";
    // gl_FragCoord.w holds 1/w, so the quotient is w divided by the far plane's w. With a far w of
    // 100, w_scale is 0.01, and a point at w = 25 has gl_FragCoord.w = 0.04 and gets depth 0.25.
    if (WBuffer()) text += "  gl_FragDepth = clamp(w_scale / gl_FragCoord.w, 0.0, 1.0);\n";
    text += "}\n";
    return text;
  }

  // The #version line has to come first in the source, so it is put in front here together with
  // the define. Both shaders must be compiled with the same flat value, since SHADE marks the
  // colours on both sides. A failed compile gives 0.
  GLuint Compile(GLenum kind, const std::string& body, bool flat) {
    const std::string text =
        std::string("#version 330 core\n#define SHADE ") + (flat ? "flat" : "") + "\n" + body;
    const GLuint shader = gl_.CreateShader(kind);
    const char* source = text.c_str();
    gl_.ShaderSource(shader, 1, &source, nullptr);
    gl_.CompileShader(shader);
    GLint ok = 0;
    gl_.GetShaderiv(shader, GL_COMPILE_STATUS, &ok);
    if (!ok) {
      gl_.DeleteShader(shader);
      return 0;
    }
    return shader;
  }

  const Program* UseProgram(uint32_t stages) {
    const bool flat = render_states_[kRsShadeMode] == kShadeFlat;
    // Everything the generated text depends on, so that a cached draw builds no text.
    std::string key;
    // The values are appended as raw bytes, zeros included, which std::string keeps. There are
    // four values in front and ten per stage, so one stage makes a key of 14 * 4 = 56 bytes, and
    // with the stage count among the first four, keys of different lengths can't be confused.
    auto add = [&key](uint32_t value) { key.append(reinterpret_cast<const char*>(&value), 4); };
    add(flat);
    add(render_states_[kRsSpecularEnable] != 0);
    add(stages);
    add(WBuffer());
    for (uint32_t i = 0; i < stages; ++i) {
      for (uint32_t state :
           {kTssColorOp, kTssColorArg1, kTssColorArg2, kTssAlphaOp, kTssAlphaArg1, kTssAlphaArg2}) {
        add(stage_states_[i][state]);
      }
      add(stage_states_[i][kTssTexCoordIndex] & 7);
      add(HasTexture(i));
      add(IsSpot(i));
      add(Leveled(i));
    }
    auto found = programs_.find(key);
    if (found == programs_.end()) {
      const std::string fragment = FragmentShader(stages);
      Program program;
      const GLuint vs = Compile(GL_VERTEX_SHADER, kVertexShader, flat);
      const GLuint fs = Compile(GL_FRAGMENT_SHADER, fragment, flat);
      if (vs && fs) {
        program.name = gl_.CreateProgram();
        gl_.AttachShader(program.name, vs);
        gl_.AttachShader(program.name, fs);
        gl_.LinkProgram(program.name);
        GLint linked = 0;
        gl_.GetProgramiv(program.name, GL_LINK_STATUS, &linked);
        if (!linked) {
          gl_.DeleteProgram(program.name);
          program.name = 0;
        }
      }
      // Once attached, a shader marked for deletion lives on until its program goes, so nothing
      // has to remember the two names.
      if (vs) gl_.DeleteShader(vs);
      if (fs) gl_.DeleteShader(fs);
      if (program.name) {
        // Sampler uniforms belong to the program and keep their values, so tying t[i] to texture
        // unit i once is enough. glUniform acts on the program in use, hence the UseProgram first.
        // Elements the shader doesn't use have location -1 and are ignored.
        gl_.UseProgram(program.name);
        for (int i = 0; i < 8; ++i) {
          const std::string name = "t[" + std::to_string(i) + "]";
          gl_.Uniform1i(gl_.GetUniformLocation(program.name, name.c_str()), i);
        }
        program.pretransformed = gl_.GetUniformLocation(program.name, "pretransformed");
        program.wvp = gl_.GetUniformLocation(program.name, "wvp");
        program.viewport = gl_.GetUniformLocation(program.name, "viewport");
        program.depth = gl_.GetUniformLocation(program.name, "depth");
        program.target = gl_.GetUniformLocation(program.name, "target");
        program.factor = gl_.GetUniformLocation(program.name, "factor");
        program.wbuffer = gl_.GetUniformLocation(program.name, "wbuffer");
        program.w_scale = gl_.GetUniformLocation(program.name, "w_scale");
      }
      // A program that failed to build is stored too, with name 0. Later draws with the same
      // states then fail at once instead of compiling again.
      found = programs_.emplace(key, program).first;
    }
    if (!found->second.name) return nullptr;
    gl_.UseProgram(found->second.name);
    // The pointer stays good while other programs are added, because std::map doesn't move its
    // entries.
    return &found->second;
  }

  static uint32_t VerticesFor(PrimitiveType type, uint32_t primitives) {
    // The count is made in 64 bits, where 3 * n can't wrap, and anything above UINT32_MAX / 64 =
    // 67108863 is answered with 0, which Draw refuses. This also keeps the later casts to GLsizei
    // in range.
    const uint64_t n = primitives;
    uint64_t count = 0;
    switch (type) {
      case kPointList:
        count = n;
        break;
      case kLineList:
        count = 2 * n;
        break;
      case kLineStrip:
        count = n + 1;
        break;
      case kTriangleList:
        count = 3 * n;
        break;
      case kTriangleStrip:
      case kTriangleFan:
        count = n + 2;
        break;
      default:
        return 0;
    }
    return count > UINT32_MAX / 64 ? 0 : static_cast<uint32_t>(count);
  }

  static GLenum ModeOf(PrimitiveType type) {
    switch (type) {
      case kPointList:
        return GL_POINTS;
      case kLineList:
        return GL_LINES;
      case kLineStrip:
        return GL_LINE_STRIP;
      case kTriangleStrip:
        return GL_TRIANGLE_STRIP;
      case kTriangleFan:
        return GL_TRIANGLE_FAN;
      // Only triangle lists get here from Draw, as VerticesFor has already turned unknown types
      // into a count of 0.
      default:
        return GL_TRIANGLES;
    }
  }

  // Every count checked against the buffers before GL sees it.
  HResult Draw(PrimitiveType type, uint32_t start, uint32_t primitives, bool indexed) {
    const uint32_t count = VerticesFor(type, primitives);
    VertexBufferImpl* vb = stream_.get();
    IndexBufferImpl* ib = indices_.get();
    const uint32_t size = FvfSize(fvf_);
    if (count == 0 || !vb || size == 0 || stride_ < size || in_scene_ == false) {
      Tick();
      return lost_ ? kOk : kInvalidCall;
    }
    // The last vertex needs only its own size, not a full stride. With 100 bytes, size 20 and
    // stride 32 there are 80 / 32 + 1 = 3 vertices, the last filling bytes 64 to 84. A buffer
    // shorter than one vertex holds none, and the test keeps the subtraction from wrapping.
    const uint64_t vertices =
        vb->store.Length() >= size ? (vb->store.Length() - size) / stride_ + 1 : 0;
    if (indexed) {
      if (!ib || uint64_t{start} + count > ib->store.Length() / 2) {
        Tick();
        return kInvalidCall;
      }
      // The indices are read from the copy in memory, so the check needs no GL and runs before the
      // context is entered. It visits each index on each draw, and its cost grows with the count.
      const uint8_t* bytes = ib->store.Bytes() + size_t{start} * 2;
      for (uint32_t i = 0; i < count; ++i) {
        const uint32_t index = bytes[2 * i] | (bytes[2 * i + 1] << 8);
        if (uint64_t{base_vertex_} + index >= vertices) {
          Tick();
          return kInvalidCall;
        }
      }
    } else if (uint64_t{start} + count > vertices) {
      Tick();
      return kInvalidCall;
    }
    if (!Enter()) return kOk;
    const uint32_t stages = ActiveStages();
    const Program* program = UseProgram(stages);
    if (!program) {
      Leave();
      return kFail;
    }
    gl_.BindFramebuffer(GL_FRAMEBUFFER, framebuffer_);
    // The GL viewport covers the whole target. The device's viewport is applied by the vertex
    // shader to untransformed vertices and by the scissor to all, so pretransformed ones are cut
    // by it but not moved.
    gl_.Viewport(0, 0, static_cast<GLsizei>(width_ * scale_),
                 static_cast<GLsizei>(height_ * scale_));
    gl_.Enable(GL_SCISSOR_TEST);
    Scissor(Rect{static_cast<int32_t>(viewport_.x), static_cast<int32_t>(viewport_.y),
                 static_cast<int32_t>(viewport_.x + viewport_.width),
                 static_cast<int32_t>(viewport_.y + viewport_.height)});
    ApplyRenderStates();
    const bool pretransformed = (fvf_ & 0xE) == kFvfXyzRhw;
    gl_.Uniform1i(program->pretransformed, pretransformed ? 1 : 0);
    const Matrix wvp = Multiply(Multiply(world_, view_), projection_);
    // The matrix is stored by rows and GL reads it by columns without transposing, so the shader
    // sees it transposed. There wvp * position then equals the row vector times the matrix, as the
    // device's convention demands.
    gl_.UniformMatrix4fv(program->wvp, 1, GL_FALSE, &wvp.m[0][0]);
    gl_.Uniform4f(program->viewport, static_cast<float>(viewport_.x),
                  static_cast<float>(viewport_.y), static_cast<float>(viewport_.width),
                  static_cast<float>(viewport_.height));
    gl_.Uniform2f(program->depth, viewport_.min_z, viewport_.max_z);
    gl_.Uniform2f(program->target, static_cast<float>(width_), static_cast<float>(height_));
    gl_.Uniform1i(program->wbuffer, WBuffer() ? 1 : 0);
    gl_.Uniform1f(program->w_scale, 1.0f / FarW(projection_));
    const uint32_t f = render_states_[kRsTextureFactor];
    gl_.Uniform4f(program->factor, ((f >> 16) & 0xFF) / 255.0f, ((f >> 8) & 0xFF) / 255.0f,
                  (f & 0xFF) / 255.0f, (f >> 24) / 255.0f);
    BindTextures(stages);
    // This has to come before the index buffer is bound, because the element array binding belongs
    // to the bound vertex array object.
    BindVertices(vb);
    if (indexed) {
      gl_.BindBuffer(GL_ELEMENT_ARRAY_BUFFER, ib->store.Upload());
      // With an index buffer bound, the pointer argument is a byte offset, so the start index is
      // doubled for 16-bit indices. GL adds base_vertex_ to each index, as the check above did.
      gl_.DrawElementsBaseVertex(ModeOf(type), static_cast<GLsizei>(count), GL_UNSIGNED_SHORT,
                                 reinterpret_cast<const void*>(uintptr_t{start} * 2),
                                 static_cast<GLint>(base_vertex_));
    } else {
      gl_.DrawArrays(ModeOf(type), static_cast<GLint>(start), static_cast<GLsizei>(count));
    }
    // Unbinding keeps later buffer bindings from changing this vertex array's state.
    gl_.BindVertexArray(0);
    frame_valid_ = false;
    Leave();
    return kOk;
  }

  // All of the states are set on each draw rather than just the changed ones, since Clear and the
  // draw before may have left others behind.
  void ApplyRenderStates() {
    const auto& rs = render_states_;
    if (rs[kRsZEnable] != kZbFalse && depth_) {
      gl_.Enable(GL_DEPTH_TEST);
      gl_.DepthFunc(CompareOf(rs[kRsZFunc]));
      gl_.DepthMask(rs[kRsZWriteEnable] ? GL_TRUE : GL_FALSE);
    } else {
      // GL writes no depth while the test is off, so the depth mask needs no attention here.
      gl_.Disable(GL_DEPTH_TEST);
    }
    if (rs[kRsAlphaBlendEnable]) {
      gl_.Enable(GL_BLEND);
      gl_.BlendFunc(BlendOf(rs[kRsSrcBlend]), BlendOf(rs[kRsDestBlend]));
    } else {
      gl_.Disable(GL_BLEND);
    }
    // Frames lie upside down in GL, so a triangle turning counter-clockwise on screen
    // turns clockwise to GL: its back.
    if (rs[kRsCullMode] == kCullCcw || rs[kRsCullMode] == kCullCw) {
      gl_.Enable(GL_CULL_FACE);
      gl_.CullFace(rs[kRsCullMode] == kCullCcw ? GL_BACK : GL_FRONT);
    } else {
      gl_.Disable(GL_CULL_FACE);
    }
    gl_.PolygonMode(GL_FRONT_AND_BACK, rs[kRsFillMode] == kFillWireframe ? GL_LINE
                                       : rs[kRsFillMode] == kFillPoint   ? GL_POINT
                                                                         : GL_FILL);
    // Flat shading takes the colour from a triangle's first vertex in D3D, while GL's default is
    // the last.
    gl_.ProvokingVertex(GL_FIRST_VERTEX_CONVENTION);
    gl_.ColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
  }

  void BindTextures(uint32_t stages) {
    for (uint32_t s = 0; s < stages; ++s) {
      const auto& st = stage_states_[s];
      gl_.ActiveTexture(GL_TEXTURE0 + s);
      gl_.BindTexture(GL_TEXTURE_2D, HasTexture(s) ? textures_[s].get()->name : 0);
      // Filters and addressing go into a sampler object per stage, not into the texture, so two
      // stages can use the same texture with different settings.
      const GLuint sampler = samplers_[s];
      auto address = [](uint32_t a) { return a == kAddressClamp ? GL_CLAMP_TO_EDGE : GL_REPEAT; };
      gl_.SamplerParameteri(sampler, GL_TEXTURE_WRAP_S, address(st[kTssAddressU]));
      gl_.SamplerParameteri(sampler, GL_TEXTURE_WRAP_T, address(st[kTssAddressV]));
      const bool linear_min = st[kTssMinFilter] == kFilterLinear;
      // Without a mip filter the minification filter reads level 0 alone. With one, the level
      // function passes a whole number, so the linear mip variants have no fraction to blend by
      // and show a single level.
      GLenum min = linear_min ? GL_LINEAR : GL_NEAREST;
      if (st[kTssMipFilter] == kFilterPoint) {
        min = linear_min ? GL_LINEAR_MIPMAP_NEAREST : GL_NEAREST_MIPMAP_NEAREST;
      } else if (st[kTssMipFilter] == kFilterLinear) {
        min = linear_min ? GL_LINEAR_MIPMAP_LINEAR : GL_NEAREST_MIPMAP_LINEAR;
      }
      gl_.SamplerParameteri(sampler, GL_TEXTURE_MIN_FILTER, static_cast<GLint>(min));
      gl_.SamplerParameteri(sampler, GL_TEXTURE_MAG_FILTER,
                            st[kTssMagFilter] == kFilterLinear ? GL_LINEAR : GL_NEAREST);
      gl_.BindSampler(s, sampler);
    }
    gl_.ActiveTexture(GL_TEXTURE0);
  }

  void BindVertices(VertexBufferImpl* vb) {
    gl_.BindVertexArray(vertex_array_);
    // glVertexAttribPointer remembers the buffer bound at the time of the call, so the vertex
    // buffer must be bound before the pointers are set.
    gl_.BindBuffer(GL_ARRAY_BUFFER, vb->store.Upload());
    const GLsizei stride = static_cast<GLsizei>(stride_);
    uintptr_t offset = 0;
    const bool rhw = (fvf_ & 0xE) == kFvfXyzRhw;
    gl_.EnableVertexAttribArray(0);
    gl_.VertexAttribPointer(0, rhw ? 4 : 3, GL_FLOAT, GL_FALSE, stride,
                            reinterpret_cast<const void*>(offset));
    // The offset walks the fields in the order position, diffuse, specular, coordinate sets, and
    // skips absent ones. A pretransformed vertex with diffuse and one set has its position at 0,
    // diffuse at 16 and coordinates at 20, 28 bytes in all.
    offset += rhw ? 16 : 12;
    // Missing colours read as D3D's defaults: white diffuse, black specular.
    const float defaults[2][4] = {{1, 1, 1, 1}, {0, 0, 0, 0}};
    const uint32_t colour_bits[2] = {kFvfDiffuse, kFvfSpecular};
    for (GLuint i = 0; i < 2; ++i) {
      if (fvf_ & colour_bits[i]) {
        gl_.EnableVertexAttribArray(1 + i);
        // GL_BGRA as the component count reads the bytes blue, green, red, alpha, which is how
        // 0xAARRGGBB lies in little-endian memory, and GL_TRUE scales them to 0..1.
        gl_.VertexAttribPointer(1 + i, GL_BGRA, GL_UNSIGNED_BYTE, GL_TRUE, stride,
                                reinterpret_cast<const void*>(offset));
        offset += 4;
      } else {
        gl_.DisableVertexAttribArray(1 + i);
        gl_.VertexAttrib4f(1 + i, defaults[i][0], defaults[i][1], defaults[i][2], defaults[i][3]);
      }
    }
    const uint32_t sets = (fvf_ & kFvfTexCountMask) >> kFvfTexCountShift;
    for (GLuint i = 0; i < 8; ++i) {
      if (i < sets) {
        gl_.EnableVertexAttribArray(3 + i);
        gl_.VertexAttribPointer(3 + i, 2, GL_FLOAT, GL_FALSE, stride,
                                reinterpret_cast<const void*>(offset));
        offset += 8;
      } else {
        gl_.DisableVertexAttribArray(3 + i);
        gl_.VertexAttrib4f(3 + i, 0, 0, 0, 1);
      }
    }
  }

  // The frame as 0x00RRGGBB rows, top-down; a 5-6-5 frame is widened, and each pixel's
  // samples are averaged (truncating, as the software device does).
  void ReadFrame() {
    gl_.BindFramebuffer(GL_READ_FRAMEBUFFER, framebuffer_);
    const size_t w = size_t{width_} * scale_, h = size_t{height_} * scale_;
    std::vector<uint32_t> samples(w * h);
    if (parameters_.back_buffer_format == kFormatR5G6B5) {
      std::vector<uint16_t> pixels(w * h);
      gl_.ReadPixels(0, 0, static_cast<GLsizei>(w), static_cast<GLsizei>(h), GL_RGB,
                     GL_UNSIGNED_SHORT_5_6_5, pixels.data());
      for (size_t i = 0; i < w * h; ++i) {
        const uint32_t p = pixels[i];
        const uint32_t r = p >> 11, g = (p >> 5) & 63, b = p & 31;
        // The top bits are repeated in the low ones, so full intensity stays full: a red of 31
        // becomes 248 | 7 = 255, and 16 becomes 128 | 4 = 132. A plain shift would stop at 248.
        samples[i] = ((r << 3 | r >> 2) << 16) | ((g << 2 | g >> 4) << 8) | (b << 3 | b >> 2);
      }
    } else {
      gl_.ReadPixels(0, 0, static_cast<GLsizei>(w), static_cast<GLsizei>(h), GL_BGRA,
                     GL_UNSIGNED_INT_8_8_8_8_REV, samples.data());
    }
    frame_.assign(size_t{width_} * height_, 0);
    const uint32_t k = scale_, count = k * k;
    for (size_t y = 0; y < height_; ++y) {
      for (size_t x = 0; x < width_; ++x) {
        uint32_t sums[3] = {};
        for (uint32_t j = 0; j < k; ++j) {
          // A pixel's samples form a k by k block. With k = 2 and a width of 640 the rows are 1280
          // long, and pixel (3, 5) takes columns 6 and 7 of rows 10 and 11. Three samples of 255
          // and one of 0 give 765 / 4 = 191.
          const uint32_t* row = &samples[(y * k + j) * w + x * k];
          for (uint32_t i = 0; i < k; ++i) {
            for (int c = 0; c < 3; ++c) sums[c] += (row[i] >> (8 * c)) & 0xFF;
          }
        }
        frame_[y * width_ + x] =
            (sums[2] / count) << 16 | (sums[1] / count) << 8 | (sums[0] / count);
      }
    }
    gl_.BindFramebuffer(GL_FRAMEBUFFER, framebuffer_);
    frame_valid_ = true;
  }

  std::shared_ptr<Core> core_;
  Gl& gl_;
  platform::window::WindowId focus_;
  PresentParameters parameters_;
  uint32_t width_ = 0;
  uint32_t height_ = 0;
  EGLContext context_ = EGL_NO_CONTEXT;
  EGLSurface surface_ = EGL_NO_SURFACE;
  GLuint framebuffer_ = 0;
  uint32_t scale_ = 1;  // samples drawn per pixel along each axis
  GLuint colour_ = 0;
  GLuint colour_samples_ = 0;
  // 0 means the device has no depth buffer: Clear then refuses a depth clear, and depth testing
  // and W-buffering stay off whatever the states say.
  GLuint depth_ = 0;
  GLuint vertex_array_ = 0;
  GLuint samplers_[kStages] = {};
  std::map<std::string, Program> programs_;

  uint32_t calls_ = 0;
  bool lost_ = false;
  bool in_scene_ = false;
  std::array<uint32_t, kRsCount> render_states_{};
  std::array<std::array<uint32_t, kTssCount>, kStages> stage_states_{};
  Ref<TextureImpl> textures_[kStages];
  Ref<VertexBufferImpl> stream_;
  uint32_t stride_ = 0;
  Ref<IndexBufferImpl> indices_;
  uint32_t base_vertex_ = 0;
  uint32_t fvf_ = kFvfXyzRhw;
  Matrix world_, view_, projection_;
  Viewport viewport_;
  // Set between BeginStateBlock and EndStateBlock. Its presence is what tells the setters to
  // record.
  std::unique_ptr<Recorded> recording_;
  std::map<uint32_t, Recorded> blocks_;
  uint32_t next_token_ = 1;
  std::vector<uint32_t> frame_;
  // Draw, Clear and WriteBack drop this, and ReadFrame sets it. Any new code that changes the
  // frame must drop it too, or Present would show the old picture.
  bool frame_valid_ = false;
};

BackBufferImpl::BackBufferImpl(DeviceImpl* device) : device_(device) { device_->AddRef(); }

BackBufferImpl::~BackBufferImpl() { device_->Release(); }

HResult BackBufferImpl::GetDesc(SurfaceDesc* desc) {
  if (!desc) return kInvalidCall;
  *desc = SurfaceDesc{};
  desc->format = device_->parameters().back_buffer_format;
  desc->usage = kUsageRenderTarget;
  desc->width = device_->width();
  desc->height = device_->height();
  desc->multisample_type = device_->parameters().multisample_type;
  return kOk;
}

HResult BackBufferImpl::LockRect(LockedRect* locked, const Rect* rect, uint32_t flags) {
  // A second lock is refused while one is held, because both would share copy_ and the first
  // caller's pointer would be lost.
  if (!locked || locked_ || !(device_->parameters().flags & kPresentFlagLockableBackBuffer)) {
    return kInvalidCall;
  }
  Rect area{0, 0, static_cast<int32_t>(device_->width()), static_cast<int32_t>(device_->height())};
  if (rect) {
    if (rect->left < 0 || rect->top < 0 || rect->left >= rect->right || rect->top >= rect->bottom ||
        rect->right > area.right || rect->bottom > area.bottom) {
      return kInvalidCall;
    }
    area = *rect;
  }
  HResult result = kOutOfMemory;
  try {
    result = device_->ReadBack(area, &copy_);
  } catch (const std::bad_alloc&) {
  }
  // The lock is recorded only after the read succeeded, so a failed allocation leaves the surface
  // unlocked and ready for another try.
  if (!Succeeded(result)) return result;
  area_ = area;
  locked_ = true;
  read_only_ = (flags & kLockReadOnly) != 0;
  // The copy holds just the locked area, so the pitch is the area's width in bytes and bits points
  // at the area's own corner. For 10x4 pixels of 2 bytes that is 80 / 4 = 20.
  locked->pitch = static_cast<int32_t>(copy_.size() / (area.bottom - area.top));
  locked->bits = copy_.data();
  return kOk;
}

HResult BackBufferImpl::UnlockRect() {
  if (!locked_) return kInvalidCall;
  locked_ = false;
  // Exactly the locked area is written back, changed or not. A read-only lock skips this, so the
  // frame stays valid for the next Present.
  if (!read_only_) device_->WriteBack(area_, copy_);
  return kOk;
}

}  // namespace

HResult MakeDevice(std::shared_ptr<Core> core, platform::window::WindowId focus,
                   const PresentParameters& parameters, Device** out) {
  auto* device = new DeviceImpl(std::move(core), focus, parameters);
  const HResult result = device->Initialise();
  if (!Succeeded(result)) {
    // The destructor copes with a device that stopped halfway, since it tests for the context and
    // the surface before using them. The caller's pointer is written only on success.
    device->Release();
    return result;
  }
  *out = device;
  return kOk;
}

}  // namespace platform::gl::internal
