// Shared by this folder's sources only: the EGL and GL entry points (loaded at run
// time), the runtime's state that every object keeps alive, and reference counting.
#pragma once

#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <GL/glcorearb.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/base/library.h"
#include "platform/gl/direct3d.h"

namespace platform::gl::internal {

// Gathers what the sources of this folder share. Two macro lists of entry points are expanded here
// to declare null pointers in Egl and Gl, and again by the loader to fill them, so a function is
// listed in one place. Core joins those tables with the display, the share group's root context
// and the limits read from it, and is held by shared_ptr. Released GL names go through Trash into
// its lists and wait there until EmptyTrash deletes them with a context current. Counted and Ref
// supply the reference counting for objects and for recorded state.
#define KVX_EGL_FUNCTIONS(X)                              \
  X(PFNEGLGETERRORPROC, GetError)                         \
  X(PFNEGLQUERYSTRINGPROC, QueryString)                   \
  X(PFNEGLGETDISPLAYPROC, GetDisplay)                     \
  X(PFNEGLINITIALIZEPROC, Initialize)                     \
  X(PFNEGLBINDAPIPROC, BindAPI)                           \
  X(PFNEGLCHOOSECONFIGPROC, ChooseConfig)                 \
  X(PFNEGLCREATECONTEXTPROC, CreateContext)               \
  X(PFNEGLDESTROYCONTEXTPROC, DestroyContext)             \
  X(PFNEGLCREATEPBUFFERSURFACEPROC, CreatePbufferSurface) \
  X(PFNEGLDESTROYSURFACEPROC, DestroySurface)             \
  X(PFNEGLMAKECURRENTPROC, MakeCurrent)                   \
  X(PFNEGLGETCURRENTCONTEXTPROC, GetCurrentContext)

// The second part of an entry is appended to "gl" to form the symbol that is looked up, so it must
// match GL's spelling exactly. An entry the driver cannot resolve makes Runtime::Open fail; a
// function that may be missing belongs in Gl as a separate member, like GetGraphicsResetStatus.
#define KVX_GL_FUNCTIONS(X)                                                  \
  X(PFNGLGETERRORPROC, GetError)                                             \
  X(PFNGLGETSTRINGPROC, GetString)                                           \
  X(PFNGLGETINTEGERVPROC, GetIntegerv)                                       \
  X(PFNGLENABLEPROC, Enable)                                                 \
  X(PFNGLDISABLEPROC, Disable)                                               \
  X(PFNGLVIEWPORTPROC, Viewport)                                             \
  X(PFNGLSCISSORPROC, Scissor)                                               \
  X(PFNGLCLEARPROC, Clear)                                                   \
  X(PFNGLCLEARCOLORPROC, ClearColor)                                         \
  X(PFNGLCLEARDEPTHPROC, ClearDepth)                                         \
  X(PFNGLCOLORMASKPROC, ColorMask)                                           \
  X(PFNGLDEPTHMASKPROC, DepthMask)                                           \
  X(PFNGLDEPTHFUNCPROC, DepthFunc)                                           \
  X(PFNGLBLENDFUNCPROC, BlendFunc)                                           \
  X(PFNGLCULLFACEPROC, CullFace)                                             \
  X(PFNGLPOLYGONMODEPROC, PolygonMode)                                       \
  X(PFNGLPROVOKINGVERTEXPROC, ProvokingVertex)                               \
  X(PFNGLPIXELSTOREIPROC, PixelStorei)                                       \
  X(PFNGLREADPIXELSPROC, ReadPixels)                                         \
  X(PFNGLFINISHPROC, Finish)                                                 \
  X(PFNGLGENTEXTURESPROC, GenTextures)                                       \
  X(PFNGLDELETETEXTURESPROC, DeleteTextures)                                 \
  X(PFNGLBINDTEXTUREPROC, BindTexture)                                       \
  X(PFNGLACTIVETEXTUREPROC, ActiveTexture)                                   \
  X(PFNGLTEXIMAGE2DPROC, TexImage2D)                                         \
  X(PFNGLTEXSUBIMAGE2DPROC, TexSubImage2D)                                   \
  X(PFNGLTEXPARAMETERIPROC, TexParameteri)                                   \
  X(PFNGLGENSAMPLERSPROC, GenSamplers)                                       \
  X(PFNGLDELETESAMPLERSPROC, DeleteSamplers)                                 \
  X(PFNGLBINDSAMPLERPROC, BindSampler)                                       \
  X(PFNGLSAMPLERPARAMETERIPROC, SamplerParameteri)                           \
  X(PFNGLGENBUFFERSPROC, GenBuffers)                                         \
  X(PFNGLDELETEBUFFERSPROC, DeleteBuffers)                                   \
  X(PFNGLBINDBUFFERPROC, BindBuffer)                                         \
  X(PFNGLBUFFERDATAPROC, BufferData)                                         \
  X(PFNGLBUFFERSUBDATAPROC, BufferSubData)                                   \
  X(PFNGLGENVERTEXARRAYSPROC, GenVertexArrays)                               \
  X(PFNGLDELETEVERTEXARRAYSPROC, DeleteVertexArrays)                         \
  X(PFNGLBINDVERTEXARRAYPROC, BindVertexArray)                               \
  X(PFNGLVERTEXATTRIBPOINTERPROC, VertexAttribPointer)                       \
  X(PFNGLENABLEVERTEXATTRIBARRAYPROC, EnableVertexAttribArray)               \
  X(PFNGLDISABLEVERTEXATTRIBARRAYPROC, DisableVertexAttribArray)             \
  X(PFNGLVERTEXATTRIB4FPROC, VertexAttrib4f)                                 \
  X(PFNGLDRAWARRAYSPROC, DrawArrays)                                         \
  X(PFNGLDRAWELEMENTSBASEVERTEXPROC, DrawElementsBaseVertex)                 \
  X(PFNGLGENFRAMEBUFFERSPROC, GenFramebuffers)                               \
  X(PFNGLDELETEFRAMEBUFFERSPROC, DeleteFramebuffers)                         \
  X(PFNGLBINDFRAMEBUFFERPROC, BindFramebuffer)                               \
  X(PFNGLFRAMEBUFFERTEXTURE2DPROC, FramebufferTexture2D)                     \
  X(PFNGLFRAMEBUFFERRENDERBUFFERPROC, FramebufferRenderbuffer)               \
  X(PFNGLCHECKFRAMEBUFFERSTATUSPROC, CheckFramebufferStatus)                 \
  X(PFNGLGENRENDERBUFFERSPROC, GenRenderbuffers)                             \
  X(PFNGLDELETERENDERBUFFERSPROC, DeleteRenderbuffers)                       \
  X(PFNGLBINDRENDERBUFFERPROC, BindRenderbuffer)                             \
  X(PFNGLRENDERBUFFERSTORAGEMULTISAMPLEPROC, RenderbufferStorageMultisample) \
  X(PFNGLCREATESHADERPROC, CreateShader)                                     \
  X(PFNGLDELETESHADERPROC, DeleteShader)                                     \
  X(PFNGLSHADERSOURCEPROC, ShaderSource)                                     \
  X(PFNGLCOMPILESHADERPROC, CompileShader)                                   \
  X(PFNGLGETSHADERIVPROC, GetShaderiv)                                       \
  X(PFNGLGETSHADERINFOLOGPROC, GetShaderInfoLog)                             \
  X(PFNGLCREATEPROGRAMPROC, CreateProgram)                                   \
  X(PFNGLDELETEPROGRAMPROC, DeleteProgram)                                   \
  X(PFNGLATTACHSHADERPROC, AttachShader)                                     \
  X(PFNGLLINKPROGRAMPROC, LinkProgram)                                       \
  X(PFNGLGETPROGRAMIVPROC, GetProgramiv)                                     \
  X(PFNGLUSEPROGRAMPROC, UseProgram)                                         \
  X(PFNGLGETUNIFORMLOCATIONPROC, GetUniformLocation)                         \
  X(PFNGLUNIFORM1IPROC, Uniform1i)                                           \
  X(PFNGLUNIFORM1FPROC, Uniform1f)                                           \
  X(PFNGLUNIFORM2FPROC, Uniform2f)                                           \
  X(PFNGLUNIFORM4FPROC, Uniform4f)                                           \
  X(PFNGLUNIFORMMATRIX4FVPROC, UniformMatrix4fv)

// Once LoadEgl has returned true, the listed entries and GetProcAddress are non-null and are
// called unchecked. The two extension pointers may still be null, so OpenDisplay tests them first.
struct Egl {
#define KVX_DECLARE(type, name) type name = nullptr;
  KVX_EGL_FUNCTIONS(KVX_DECLARE)
#undef KVX_DECLARE
  PFNEGLGETPROCADDRESSPROC GetProcAddress = nullptr;
  PFNEGLGETPLATFORMDISPLAYEXTPROC GetPlatformDisplay = nullptr;
  PFNEGLQUERYDEVICESEXTPROC QueryDevices = nullptr;
};

// Filled by Runtime::Open while the root context is current. A runtime is handed out only if the
// whole list resolved, so just the last member needs a null test before a call.
struct Gl {
#define KVX_DECLARE(type, name) type name = nullptr;
  KVX_GL_FUNCTIONS(KVX_DECLARE)
#undef KVX_DECLARE
  PFNGLGETGRAPHICSRESETSTATUSPROC GetGraphicsResetStatus = nullptr;  // may be missing
};

// What every object of one runtime shares; kept alive by each of them.
struct Core {
  // Not owned: it points into the map kept by LoadOnce, so the function pointers below stay valid
  // for as long as a Core exists.
  const platform::base::Library* library = nullptr;  // loaded for the rest of the process
  Egl egl;
  Gl gl;
  RuntimeOptions options;
  EGLDisplay display = EGL_NO_DISPLAY;
  // Chosen once by OpenDisplay and used for each context and pbuffer made by NewContext, which
  // keeps them compatible when they are made current together.
  EGLConfig config = nullptr;
  // NewContext passes this as the context to share with. While it is EGL_NO_CONTEXT, the context
  // being made starts the group.
  EGLContext root = EGL_NO_CONTEXT;  // the share group's first context
  EGLSurface root_surface = EGL_NO_SURFACE;
  bool surfaceless = true;         // contexts bind without a surface; else each has a 1 x 1 pbuffer
  // Can turn false only while the root is being created; contexts made afterwards follow that
  // outcome.
  bool reset_notification = true;  // contexts learn of GPU resets (one strategy per group)
  std::string renderer;
  bool software = false;
  uint32_t max_texture_size = 0;
  uint32_t max_samples = 0;
  // At most 8: the driver's texture image units, lowered further by the option of the same name
  // when that is not zero.
  uint32_t simultaneous_textures = 0;

  // GL names of released objects, deleted by the next device call (any context of the
  // share group may delete them).
  std::mutex trash_lock;
  // Both lists are guarded by trash_lock. A name stays allocated in GL while it waits here, so the
  // driver cannot hand it out again.
  std::vector<GLuint> dead_textures;
  std::vector<GLuint> dead_buffers;

  // The list must be one of this Core's two, as the lock protects only those. Zero, GL's name for
  // no object, is dropped. No GL call is made, so an object can be released with no context
  // current.
  void Trash(std::vector<GLuint>& list, GLuint name) {
    if (!name) return;
    std::lock_guard<std::mutex> hold(trash_lock);
    list.push_back(name);
  }
  // With some context of the share group current.
  void EmptyTrash();

  // A new context of the share group (and its pbuffer when contexts need one).
  bool NewContext(EGLContext* context, EGLSurface* surface);

  ~Core();
};

// COM-style counting for the objects handed out.
template <typename Interface>
class Counted : public Interface {
 public:
  uint32_t AddRef() override { return ++references_; }
  // Tests the value the decrement returned instead of reading the counter again, so of several
  // threads releasing at once only one sees zero and deletes. The object must come from new, and
  // Interface needs a virtual destructor for the derived part to be destroyed. The result is a
  // local because the counter is gone after the delete.
  uint32_t Release() override {
    const uint32_t left = --references_;
    if (left == 0) delete this;
    return left;
  }

 private:
  // Starts at one, the creator's own reference, so whoever receives a new object releases it
  // without calling AddRef first.
  std::atomic<uint32_t> references_{1};
};

// A reference held by a recorded state block.
template <typename T>
class Ref {
 public:
  Ref() = default;
  // Takes a reference of its own; the caller keeps the one it had and must still release it. Null
  // is allowed and counts nothing.
  explicit Ref(T* p) : p_(p) {
    if (p_) p_->AddRef();
  }
  Ref(const Ref& other) : Ref(other.p_) {}
  // The new reference is taken before the old one is dropped, which happens when the local copy
  // goes out of scope. Assigning a Ref to itself with a count of 1 therefore goes to 2 and back to
  // 1, never through zero.
  Ref& operator=(const Ref& other) {
    Ref copy(other);
    std::swap(p_, copy.p_);
    return *this;
  }
  ~Ref() {
    if (p_) p_->Release();
  }
  // Borrowed: no reference is added, so the pointer must not be used once this Ref and the other
  // holders have let go.
  T* get() const { return p_; }

 private:
  T* p_ = nullptr;
};

// The adapter's capabilities.
void FillCaps(const Core& core, Caps* caps);

// A device drawing into framebuffer objects of the parameters' size.
HResult MakeDevice(std::shared_ptr<Core> core, platform::window::WindowId focus,
                   const PresentParameters& parameters, Device** out);

}  // namespace platform::gl::internal
