// The runtime: EGL loaded by name, a headless display, the share group's root context,
// and the root object's adapter queries.
#include <algorithm>
#include <cstring>
#include <iterator>
#include <map>

#include "platform/gl/extensions.h"
#include "platform/gl/gl_internal.h"

namespace platform::gl {

namespace internal {

namespace {

// Brings up a headless OpenGL 3.3 core runtime and answers adapter queries from what it found.
// Runtime::Open works in a fixed order: LoadEgl resolves the EGL functions, OpenDisplay picks a
// display and config, NewContext makes the root context, and with that current the GL functions
// and limits are read into Core. A failure on the way returns null with a reason and leaves the
// cleanup to Core's destructor. RuntimeImpl and the Direct3DImpl objects it creates share the
// Core, so they may be released in either order.
bool IsSoftwareRenderer(const std::string& renderer) {
  for (const char* name : {"llvmpipe", "softpipe", "swrast"}) {
    if (renderer.find(name) != std::string::npos) return true;
  }
  return false;
}

// EGL drivers start threads and register exit handlers, so a library once loaded stays
// loaded; every runtime of the same name shares it.
const platform::base::Library* LoadOnce(const std::string& name, std::string* error) {
  // Held while the library is opened too, so two threads asking for the same name cannot both load
  // it.
  static std::mutex lock;
  // Allocated and never freed, because a static map would be destroyed at exit and its libraries
  // with it.
  static auto* loaded = new std::map<std::string, std::unique_ptr<platform::base::Library>>;
  std::lock_guard<std::mutex> hold(lock);
  auto found = loaded->find(name);
  if (found != loaded->end()) return found->second.get();
  auto library = platform::base::Library::Open(name, error);
  // A failure is not remembered, so a later call with the same name tries again.
  if (!library) return nullptr;
  return loaded->emplace(name, std::move(library)).first->second.get();
}

bool LoadEgl(Core& core, std::string* reason) {
  std::string error;
  core.library = LoadOnce(core.options.library, &error);
  if (!core.library) {
    *reason = "cannot load " + core.options.library + (error.empty() ? "" : ": " + error);
    return false;
  }
  Egl& egl = core.egl;
  egl.GetProcAddress = core.library->GetFunction<std::remove_pointer_t<PFNEGLGETPROCADDRESSPROC>>(
      "eglGetProcAddress");
  if (!egl.GetProcAddress) {
    *reason = core.options.library + " has no eglGetProcAddress";
    return false;
  }
  // Tries the library's own symbols first, since eglGetProcAddress need not return core EGL
  // functions before EGL 1.5. Extension functions may be reachable only by the second way.
  auto find = [&](const char* name) -> void* {
    void* symbol = core.library->Symbol(name);
    return symbol ? symbol : reinterpret_cast<void*>(egl.GetProcAddress(name));
  };
#define KVX_LOAD(type, name)                              \
  egl.name = reinterpret_cast<type>(find("egl" #name));   \
  if (!egl.name) {                                        \
    *reason = core.options.library + " has no egl" #name; \
    return false;                                         \
  }
  KVX_EGL_FUNCTIONS(KVX_LOAD)
#undef KVX_LOAD
  egl.GetPlatformDisplay =
      reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(find("eglGetPlatformDisplayEXT"));
  egl.QueryDevices = reinterpret_cast<PFNEGLQUERYDEVICESEXTPROC>(find("eglQueryDevicesEXT"));
  return true;
}

// Surfaceless, else the first EGL device, else the default display with pbuffers.
bool OpenDisplay(Core& core, std::string* reason) {
  Egl& egl = core.egl;
  // With EGL_NO_DISPLAY this asks for client extensions, and gives null where EGL does not support
  // that query. HasExtension reads null as an empty list.
  const char* client = egl.QueryString(EGL_NO_DISPLAY, EGL_EXTENSIONS);
  // The pointer alone proves nothing, as eglGetProcAddress may return non-null for a function that
  // is not supported; the extension string has to agree.
  if (egl.GetPlatformDisplay && HasExtension(client, "EGL_MESA_platform_surfaceless")) {
    core.display =
        egl.GetPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
  }
  if (core.display == EGL_NO_DISPLAY && egl.GetPlatformDisplay && egl.QueryDevices &&
      HasExtension(client, "EGL_EXT_platform_device")) {
    EGLDeviceEXT device = nullptr;
    EGLint count = 0;
    // There is room for one device, so count comes back as 0 or 1. The call can succeed with no
    // device at all, hence the second test.
    if (egl.QueryDevices(1, &device, &count) && count > 0) {
      core.display = egl.GetPlatformDisplay(EGL_PLATFORM_DEVICE_EXT, device, nullptr);
    }
  }
  EGLint major = 0, minor = 0;
  // A display that does not initialise is reset to none, which sends control on to the default
  // display below.
  if (core.display != EGL_NO_DISPLAY && !egl.Initialize(core.display, &major, &minor)) {
    core.display = EGL_NO_DISPLAY;
  }
  if (core.display == EGL_NO_DISPLAY) {
    core.display = egl.GetDisplay(EGL_DEFAULT_DISPLAY);
    if (core.display == EGL_NO_DISPLAY || !egl.Initialize(core.display, &major, &minor)) {
      core.display = EGL_NO_DISPLAY;
      *reason = "no EGL display";
      return false;
    }
  }
  // Contexts are created for the bound API, which is OpenGL ES by default, so desktop OpenGL is
  // bound first.
  if (!egl.BindAPI(EGL_OPENGL_API)) {
    *reason = "EGL offers no OpenGL";
    return false;
  }
  // Settled before the config is chosen, because the config must support pbuffers if the contexts
  // will need them.
  core.surfaceless =
      HasExtension(egl.QueryString(core.display, EGL_EXTENSIONS), "EGL_KHR_surfaceless_context");
  // The surface type is given even when it is 0: left out, it would default to window support,
  // which a headless display may not offer.
  const EGLint attributes[] = {EGL_RENDERABLE_TYPE, EGL_OPENGL_BIT, EGL_SURFACE_TYPE,
                               core.surfaceless ? 0 : EGL_PBUFFER_BIT, EGL_NONE};
  EGLint configs = 0;
  // eglChooseConfig also succeeds when nothing matches, so the count is tested as well.
  if (!egl.ChooseConfig(core.display, attributes, &core.config, 1, &configs) || configs < 1) {
    *reason = "no EGL config for OpenGL";
    return false;
  }
  return true;
}

}  // namespace

// On success the caller owns both results, and the context is not yet current. On failure both are
// left empty, with nothing to free.
bool Core::NewContext(EGLContext* context, EGLSurface* surface) {
  const EGLint attributes[] = {EGL_CONTEXT_MAJOR_VERSION,
                               3,
                               EGL_CONTEXT_MINOR_VERSION,
                               3,
                               EGL_CONTEXT_OPENGL_PROFILE_MASK,
                               EGL_CONTEXT_OPENGL_CORE_PROFILE_BIT,
                               EGL_CONTEXT_OPENGL_RESET_NOTIFICATION_STRATEGY,
                               EGL_LOSE_CONTEXT_ON_RESET,
                               EGL_NONE};
  // Without reset notification where the driver refuses it; the whole group then goes
  // without, as contexts sharing objects must agree on it.
  EGLint without[std::size(attributes)];
  std::copy(std::begin(attributes), std::end(attributes), without);
  // Three key and value pairs fill indexes 0 to 5, so index 6 is the reset strategy key. Ending
  // the list there drops that pair alone and still asks for a 3.3 core context.
  without[6] = EGL_NONE;
  *surface = EGL_NO_SURFACE;
  egl.BindAPI(EGL_OPENGL_API);  // the API is bound per thread
  *context = egl.CreateContext(display, config, root, reset_notification ? attributes : without);
  // Only the root is retried; for a later context a refusal is a failure, as the group's choice is
  // already made. For the root, context points at the member root itself, which is still empty
  // after a failed creation.
  if (*context == EGL_NO_CONTEXT && root == EGL_NO_CONTEXT && reset_notification) {
    reset_notification = false;
    *context = egl.CreateContext(display, config, root, without);
  }
  if (*context == EGL_NO_CONTEXT) return false;
  if (!surfaceless) {
    const EGLint size[] = {EGL_WIDTH, 1, EGL_HEIGHT, 1, EGL_NONE};
    *surface = egl.CreatePbufferSurface(display, config, size);
    if (*surface == EGL_NO_SURFACE) {
      // For the root, clearing the context here also makes ~Core skip its GL cleanup.
      egl.DestroyContext(display, *context);
      *context = EGL_NO_CONTEXT;
      return false;
    }
  }
  return true;
}

// Swaps the lists out under the lock and deletes after releasing it, so a thread in Trash does not
// wait for the driver. Names added meanwhile stay for the next call.
void Core::EmptyTrash() {
  std::vector<GLuint> textures, buffers;
  {
    std::lock_guard<std::mutex> hold(trash_lock);
    textures.swap(dead_textures);
    buffers.swap(dead_buffers);
  }
  if (!textures.empty()) gl.DeleteTextures(static_cast<GLsizei>(textures.size()), textures.data());
  if (!buffers.empty()) gl.DeleteBuffers(static_cast<GLsizei>(buffers.size()), buffers.data());
}

// Runs on whichever thread drops the last reference, so the API is bound there again. If the root
// cannot be made current, the queued names go when the share group's last context is destroyed.
// After an Open that made no root there is nothing to do.
Core::~Core() {
  if (root != EGL_NO_CONTEXT) {
    egl.BindAPI(EGL_OPENGL_API);
    if (egl.MakeCurrent(display, root_surface, root_surface, root)) {
      // When Open failed on a missing function, the GL pointers may be null; the lists are empty
      // then, so neither is called.
      EmptyTrash();
      // A context that is current is only marked by eglDestroyContext and lives on, so it is
      // released first.
      egl.MakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    }
    egl.DestroyContext(display, root);
    if (root_surface != EGL_NO_SURFACE) egl.DestroySurface(display, root_surface);
  }
  // The display is left initialised: platform displays are shared by every runtime of
  // the process, and terminating one would pull the contexts from under the others.
}

void FillCaps(const Core& core, Caps* caps) {
  *caps = Caps{};
  caps->caps2 = kCaps2CanRenderWindowed;
  caps->raster_caps = kRasterCapsWBuffer;
  // A software renderer is reported without hardware rasterization unless the options allow it;
  // with llvmpipe and allow_software off, dev_caps keeps its default.
  if (!core.software || core.options.allow_software) caps->dev_caps = kDevCapsHwRasterization;
  caps->z_cmp_caps = 0xFF;
  caps->shade_caps = kShadeCapsColorGouraudRgb | kShadeCapsSpecularGouraudRgb |
                     kShadeCapsAlphaGouraudBlend | kShadeCapsFogGouraud;
  caps->texture_caps = kTextureCapsPerspective | kTextureCapsAlpha;
  caps->texture_filter_caps =
      kFilterCapsMinPoint | kFilterCapsMinLinear | kFilterCapsMagPoint | kFilterCapsMagLinear;
  caps->texture_address_caps = kAddressCapsWrap | kAddressCapsClamp | kAddressCapsIndependentUv;
  caps->max_texture_width = core.max_texture_size;
  caps->max_texture_height = core.max_texture_size;
  for (uint32_t op :
       {kTopDisable, kTopSelectArg1, kTopSelectArg2, kTopModulate, kTopAdd, kTopDotProduct3}) {
    // Operation n is reported as bit n - 1, so value 1 sets bit 0. A value of 0 must not be
    // listed, as the shift would be out of range.
    caps->texture_op_caps |= 1u << (op - 1);
  }
  caps->max_texture_blend_stages = 8;
  // May be lower than the eight stages above, which are reported whatever the driver offers.
  caps->max_simultaneous_textures = core.simultaneous_textures;
}

namespace {

bool IsTextureFormat(Format format) {
  switch (format) {
    case kFormatA8R8G8B8:
    case kFormatX8R8G8B8:
    case kFormatR5G6B5:
    case kFormatX1R5G5B5:
    case kFormatA1R5G5B5:
    case kFormatA4R4G4B4:
      return true;
    default:
      return false;
  }
}

// Serves for adapter modes and render targets alike, so a format added here is accepted as both.
bool IsDisplayFormat(Format format) { return format == kFormatX8R8G8B8 || format == kFormatR5G6B5; }

bool IsDepthFormat(Format format) { return format == kFormatD24X8 || format == kFormatD16; }

// Knows one adapter, number 0, and one device type, kDeviceHal; other values give kInvalidCall,
// whereas a format or sample count that is not offered gives kNotAvailable.
class Direct3DImpl final : public Counted<Direct3D> {
 public:
  explicit Direct3DImpl(std::shared_ptr<Core> core) : core_(std::move(core)) {}

  uint32_t GetAdapterCount() override { return 1; }

  HResult GetAdapterIdentifier(uint32_t adapter, uint32_t, AdapterIdentifier* out) override {
    if (adapter != 0 || !out) return kInvalidCall;
    *out = AdapterIdentifier{};
    out->driver = core_->options.library;
    out->description = core_->renderer;
    out->software = core_->software;
    return kOk;
  }

  HResult GetAdapterDisplayMode(uint32_t adapter, DisplayMode* mode) override {
    if (adapter != 0 || !mode) return kInvalidCall;
    const int depth = platform::window::GetDisplayDepth();
    mode->width = 1024;
    mode->height = 768;
    mode->refresh_rate = 60;
    // Size and rate are fixed; only the format follows the display. Depths 24 and 32 give
    // X8R8G8B8, 15 and 16 give R5G6B5, and 8 gives the palette format, which IsDisplayFormat
    // refuses in later checks.
    mode->format = depth >= 24 ? kFormatX8R8G8B8 : depth >= 15 ? kFormatR5G6B5 : kFormatPalette8;
    return kOk;
  }

  HResult GetDeviceCaps(uint32_t adapter, DeviceType type, Caps* caps) override {
    if (adapter != 0 || type != kDeviceHal || !caps) return kInvalidCall;
    FillCaps(*core_, caps);
    return kOk;
  }

  HResult CheckDeviceFormat(uint32_t adapter, DeviceType type, Format adapter_format,
                            uint32_t usage, ResourceType resource, Format format) override {
    if (adapter != 0 || type != kDeviceHal) return kInvalidCall;
    if (!IsDisplayFormat(adapter_format)) return kNotAvailable;
    // A texture must come with usage 0, while a surface needs its depth or target bit and may
    // carry others. D16 thus passes as a depth surface but not as a texture.
    if (resource == kResourceTexture && usage == 0 && IsTextureFormat(format)) return kOk;
    if (resource == kResourceSurface && (usage & kUsageDepthStencil) && IsDepthFormat(format)) {
      return kOk;
    }
    if (resource == kResourceSurface && (usage & kUsageRenderTarget) && IsDisplayFormat(format)) {
      return kOk;
    }
    return kNotAvailable;
  }

  HResult CheckDepthStencilMatch(uint32_t adapter, DeviceType type, Format adapter_format,
                                 Format render_target, Format depth) override {
    if (adapter != 0 || type != kDeviceHal) return kInvalidCall;
    return IsDisplayFormat(adapter_format) && IsDisplayFormat(render_target) && IsDepthFormat(depth)
               ? kOk
               : kNotAvailable;
  }

  HResult CheckDeviceMultiSampleType(uint32_t adapter, DeviceType type, Format format, bool,
                                     uint32_t samples) override {
    if (adapter != 0 || type != kDeviceHal) return kInvalidCall;
    if (!IsDisplayFormat(format) && !IsDepthFormat(format)) return kNotAvailable;
    if (samples == 0) return kOk;
    // With a driver limit of 8, counts from 2 to 8 pass, 3 included, while 1 and 16 are refused.
    return samples >= 2 && samples <= 16 && samples <= core_->max_samples ? kOk : kNotAvailable;
  }

  HResult CreateDevice(uint32_t adapter, DeviceType type, platform::window::WindowId focus,
                       uint32_t, PresentParameters* parameters, Device** out) override {
    // Checked and cleared before the other arguments, so after a later refusal the caller finds
    // null and not a stale pointer.
    if (!out) return kInvalidCall;
    *out = nullptr;
    if (adapter != 0 || type != kDeviceHal || !parameters) return kInvalidCall;
    if (core_->options.fail_device_creation) return kNotAvailable;
    return MakeDevice(core_, focus, *parameters, out);
  }

 private:
  std::shared_ptr<Core> core_;
};

class RuntimeImpl final : public Runtime {
 public:
  explicit RuntimeImpl(std::shared_ptr<Core> core) : core_(std::move(core)) {}
  // The caller owns the one reference the new object starts with.
  Direct3D* CreateDirect3D(uint32_t sdk_version) override {
    if (sdk_version != kSdkVersion) return nullptr;
    return new Direct3DImpl(core_);
  }
  std::string Renderer() const override { return core_->renderer; }

 private:
  std::shared_ptr<Core> core_;
};

}  // namespace

}  // namespace internal

std::unique_ptr<Runtime> Runtime::Open(const RuntimeOptions& options, std::string* reason) {
  using namespace internal;
  std::string ignored;
  if (!reason) reason = &ignored;
  auto core = std::make_shared<Core>();
  core->options = options;
  if (!LoadEgl(*core, reason) || !OpenDisplay(*core, reason)) return nullptr;
  Egl& egl = core->egl;
  if (!core->NewContext(&core->root, &core->root_surface)) {
    *reason = "no OpenGL 3.3 core context";
    return nullptr;
  }
  if (!egl.MakeCurrent(core->display, core->root_surface, core->root_surface, core->root)) {
    *reason = "the OpenGL context cannot be made current";
    return nullptr;
  }
  Gl& gl = core->gl;
  bool complete = true;
// Does not return at the first gap as the EGL loader does, because the context is current and must
// be released below. The flag also keeps the first missing name in the reason.
#define KVX_LOAD(type, name)                                        \
  gl.name = reinterpret_cast<type>(egl.GetProcAddress("gl" #name)); \
  if (!gl.name && complete) {                                       \
    complete = false;                                               \
    *reason = "OpenGL has no gl" #name;                             \
  }
  KVX_GL_FUNCTIONS(KVX_LOAD)
#undef KVX_LOAD
  gl.GetGraphicsResetStatus = reinterpret_cast<PFNGLGETGRAPHICSRESETSTATUSPROC>(
      egl.GetProcAddress("glGetGraphicsResetStatus"));
  // The plain name is core only from OpenGL 4.5, so a 3.3 context may offer just the ARB one. Null
  // after both is accepted.
  if (!gl.GetGraphicsResetStatus) {
    gl.GetGraphicsResetStatus = reinterpret_cast<PFNGLGETGRAPHICSRESETSTATUSPROC>(
        egl.GetProcAddress("glGetGraphicsResetStatusARB"));
  }
  if (complete) {
    const auto* renderer = reinterpret_cast<const char*>(gl.GetString(GL_RENDERER));
    core->renderer = renderer ? renderer : "";
    core->software = IsSoftwareRenderer(core->renderer);
    // Zeroed before each query, because a failing glGetIntegerv leaves it untouched and the
    // previous limit would carry over.
    GLint value = 0;
    gl.GetIntegerv(GL_MAX_TEXTURE_SIZE, &value);
    core->max_texture_size = static_cast<uint32_t>(std::max(value, 0));
    value = 0;
    gl.GetIntegerv(GL_MAX_SAMPLES, &value);
    core->max_samples = static_cast<uint32_t>(std::max(value, 0));
    value = 0;
    gl.GetIntegerv(GL_MAX_TEXTURE_IMAGE_UNITS, &value);
    // A driver with 32 units gives 8; an option of 2 lowers that to 2, one of 20 leaves 8, and 0
    // sets no limit.
    uint32_t units = std::min<uint32_t>(static_cast<uint32_t>(std::max(value, 0)), 8);
    if (options.simultaneous_textures != 0) {
      units = std::min(units, std::min<uint32_t>(options.simultaneous_textures, 8));
    }
    core->simultaneous_textures = units;
  }
  // Done on failure too: a context can be current on one thread at a time, and the root may next
  // be needed on another.
  egl.MakeCurrent(core->display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
  if (!complete) return nullptr;
  return std::make_unique<RuntimeImpl>(std::move(core));
}

// A hit counts only between spaces or the ends of the list: looking for "a_b" in "a_bc a_b", the
// first hit is followed by "c" and passed over. Skipping a whole hit loses nothing, as names hold
// no spaces. The name must not be empty, since the search advances by its length.
bool HasExtension(const char* list, const char* name) {
  if (!list) return false;
  const size_t length = std::strlen(name);
  for (const char* p = std::strstr(list, name); p; p = std::strstr(p + length, name)) {
    if ((p == list || p[-1] == ' ') && (p[length] == ' ' || p[length] == '\0')) return true;
  }
  return false;
}

// Gives the bytes per vertex, or 0 for another position kind or more than 8 texture sets. A
// kFvfXyzRhw position with diffuse colour and two sets takes 16 + 4 + 2 * 8 = 36.
uint32_t FvfSize(uint32_t fvf) {
  uint32_t size = 0;
  if ((fvf & 0xE) == kFvfXyz) {
    size = 12;
  } else if ((fvf & 0xE) == kFvfXyzRhw) {
    size = 16;
  } else {
    return 0;
  }
  if (fvf & kFvfDiffuse) size += 4;
  if (fvf & kFvfSpecular) size += 4;
  const uint32_t sets = (fvf & kFvfTexCountMask) >> kFvfTexCountShift;
  if (sets > 8) return 0;
  return size + 8 * sets;
}

}  // namespace platform::gl
