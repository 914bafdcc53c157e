/*
 * Draws a prepared triangle list through OpenGL on Mesa's llvmpipe, off screen, so that its frame
 * times can stand beside another renderer's. Create builds a surfaceless EGL context and a
 * framebuffer object; Prepare turns a PeerState into a program, textures, vertex layout and masks;
 * DrawFrame then repeats only the depth clear and the draw. The state set by one step stays bound
 * in the context for the next, so a successful Prepare must come before DrawFrame. The context is
 * made current once, in Create, and later calls rely on it still being current on the calling
 * thread.
 */
#include "bench/render_raster_gl_peer.h"

#include <cstdlib>
#include <cstring>
#include <utility>
#include <vector>

#define EGL_EGLEXT_PROTOTYPES
#include <EGL/egl.h>
#include <EGL/eglext.h>
#define GL_GLEXT_PROTOTYPES
#include <GL/gl.h>
#include <GL/glext.h>

#include "platform/gl/extensions.h"

namespace rasterbench {

namespace {

using platform::gl::HasExtension;

// Maps pixels to clip space and turns y over: in a 1024 x 768 frame, (0, 0) becomes (-1, 1) and
// (1024, 768) becomes (1, -1). The output w is fixed at 1 and position.w is not read, so colours
// and coordinates interpolate linearly across the screen, without perspective.
constexpr const char* kVertexShader = R"(#version 330 core
layout(location = 0) in vec4 position;  // x, y in pixels (y down), z, 1/w
layout(location = 1) in vec4 diffuse;
layout(location = 2) in vec4 specular;
layout(location = 3) in vec2 set0;
layout(location = 4) in vec2 set1;
uniform vec2 screen;
out vec4 d;
out vec4 s;
out vec2 c0;
out vec2 c1;
void main() {
  gl_Position = vec4(position.x * 2.0 / screen.x - 1.0, 1.0 - position.y * 2.0 / screen.y,
                     position.z, 1.0);
  d = diffuse;
  s = specular;
  c0 = set0;
  c1 = set1;
}
)";

// Returns 0 on failure, with the compiler's log, cut to fit the buffer, in *error. On success the
// caller owns the shader and must delete it.
GLuint CompileShader(GLenum kind, const std::string& source, std::string* error) {
  const GLuint shader = glCreateShader(kind);
  const char* text = source.c_str();
  glShaderSource(shader, 1, &text, nullptr);
  glCompileShader(shader);
  GLint ok = 0;
  glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
  if (!ok) {
    char log[1024] = {};
    glGetShaderInfoLog(shader, sizeof(log), nullptr, log);
    *error = std::string("shader: ") + log;
    glDeleteShader(shader);
    return 0;
  }
  return shader;
}

// Writes the program around the state's expression, which may name d, s, k0 to k2 and t0 to t3.
// One layer on coordinate set 1 with "t0.rgb * d.rgb + s.rgb" gives "vec4 t0 = texture(layer[0],
// c1);", then that sum clamped to [0, 1].
std::string FragmentShader(const PeerState& state) {
  std::string text =
      "#version 330 core\n"
      "in vec4 d;\nin vec4 s;\nin vec2 c0;\nin vec2 c1;\n"
      "uniform sampler2D layer[4];\nuniform vec4 k0;\nuniform vec4 k1;\nuniform vec4 k2;\n"
      "out vec4 colour;\n"
      "void main() {\n";
  // Layers past layer_count still get a zero variable, so an expression that names one compiles.
  // The sampler array's size is spelt out as 4 above and must cover kPeerLayers.
  for (int i = 0; i < kPeerLayers; ++i) {
    const std::string n = std::to_string(i);
    if (i < state.layer_count) {
      text += "  vec4 t" + n + " = texture(layer[" + n + "], c" +
              std::to_string(state.coordinate_sets[i] & 1) + ");\n";
    } else {
      text += "  vec4 t" + n + " = vec4(0.0);\n";
    }
  }
  text += "  vec3 result = clamp(" + state.expression + ", 0.0, 1.0);\n";
  text += "  colour = vec4(result, " +
          (state.blend_alpha.empty() ? std::string("1.0") : state.blend_alpha) + ");\n}\n";
  return text;
}

}  // namespace

// Owns the display, the context and the GL objects. The null defaults tell the destructor how far
// Create got, so it can clean up after a failure at any step.
struct GlPeer::Impl {
  EGLDisplay display = EGL_NO_DISPLAY;
  EGLContext context = EGL_NO_CONTEXT;
  int width = 0;
  int height = 0;
  GLuint framebuffer = 0;
  GLuint renderbuffers[2] = {};
  GLuint vertex_array = 0;
  GLuint buffer = 0;
  GLuint program = 0;
  GLuint textures[kPeerLayers] = {};
  int vertex_count = 0;
  bool depth_write = true;

  // Drops what belongs to one prepared state; the vertex buffer and vertex array are kept for the
  // next. GL ignores texture name 0, so clearing the names makes a repeated call harmless. Needs
  // the context to be current.
  void Release() {
    if (program) glDeleteProgram(program);
    program = 0;
    glDeleteTextures(kPeerLayers, textures);
    std::memset(textures, 0, sizeof(textures));
  }

  ~Impl() {
    // GL objects go first, while the context is still current; then the context is released and
    // destroyed, and the display is terminated last.
    if (context != EGL_NO_CONTEXT) {
      Release();
      if (buffer) glDeleteBuffers(1, &buffer);
      if (vertex_array) glDeleteVertexArrays(1, &vertex_array);
      if (framebuffer) glDeleteFramebuffers(1, &framebuffer);
      glDeleteRenderbuffers(2, renderbuffers);
      eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
      eglDestroyContext(display, context);
    }
    if (display != EGL_NO_DISPLAY) eglTerminate(display);
  }
};

GlPeer::GlPeer(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

GlPeer::~GlPeer() = default;

std::unique_ptr<GlPeer> GlPeer::Create(int width, int height, std::string* error) {
  // The driver reads these when the display is first made: llvmpipe, one thread.
  setenv("LP_NUM_THREADS", "1", 1);
  setenv("GALLIUM_DRIVER", "llvmpipe", 1);
  setenv("LIBGL_ALWAYS_SOFTWARE", "1", 1);

  auto impl = std::make_unique<Impl>();
  impl->width = width;
  impl->height = height;
  // Client extensions are asked for with EGL_NO_DISPLAY, because this must be known before a
  // display is made.
  if (!HasExtension(eglQueryString(EGL_NO_DISPLAY, EGL_EXTENSIONS),
                    "EGL_MESA_platform_surfaceless")) {
    *error = "EGL has no surfaceless platform";
    return nullptr;
  }
  impl->display =
      eglGetPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
  EGLint major = 0, minor = 0;
  if (impl->display == EGL_NO_DISPLAY || !eglInitialize(impl->display, &major, &minor)) {
    // Forgets a display that did not initialise, so that the destructor does not terminate it.
    impl->display = EGL_NO_DISPLAY;
    *error = "no surfaceless EGL display";
    return nullptr;
  }
  // EGL's default API is OpenGL ES; without this call eglCreateContext would not make a desktop
  // OpenGL context.
  if (!eglBindAPI(EGL_OPENGL_API)) {
    *error = "EGL offers no OpenGL";
    return nullptr;
  }
  const char* extensions = eglQueryString(impl->display, EGL_EXTENSIONS);
  if (!HasExtension(extensions, "EGL_KHR_surfaceless_context")) {
    *error = "EGL has no surfaceless contexts";
    return nullptr;
  }
  EGLConfig config = EGL_NO_CONFIG_KHR;
  const EGLint config_attributes[] = {EGL_RENDERABLE_TYPE, EGL_OPENGL_BIT, EGL_NONE};
  EGLint configs = 0;
  // The call can succeed with no match, hence the count check as well. No config is needed for a
  // surface here, so a context without one will do where EGL allows it.
  if (!eglChooseConfig(impl->display, config_attributes, &config, 1, &configs) || configs < 1) {
    if (!HasExtension(extensions, "EGL_KHR_no_config_context")) {
      *error = "no EGL config for OpenGL";
      return nullptr;
    }
    config = EGL_NO_CONFIG_KHR;
  }
  const EGLint context_attributes[] = {EGL_CONTEXT_MAJOR_VERSION,
                                       3,
                                       EGL_CONTEXT_MINOR_VERSION,
                                       3,
                                       EGL_CONTEXT_OPENGL_PROFILE_MASK,
                                       EGL_CONTEXT_OPENGL_CORE_PROFILE_BIT,
                                       EGL_NONE};
  impl->context = eglCreateContext(impl->display, config, EGL_NO_CONTEXT, context_attributes);
  if (impl->context == EGL_NO_CONTEXT) {
    *error = "no OpenGL 3.3 core context";
    return nullptr;
  }
  if (!eglMakeCurrent(impl->display, EGL_NO_SURFACE, EGL_NO_SURFACE, impl->context)) {
    eglDestroyContext(impl->display, impl->context);
    // Without a current context the destructor must not reach its GL calls, so the context is
    // destroyed and cleared here.
    impl->context = EGL_NO_CONTEXT;
    *error = "the context cannot be made current";
    return nullptr;
  }
  // The environment variables only ask for llvmpipe. Checking the name keeps another driver's
  // times from being reported as its own.
  const auto* renderer = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
  if (!renderer || !std::strstr(renderer, "llvmpipe")) {
    *error = std::string("the renderer is not llvmpipe: ") + (renderer ? renderer : "none");
    return nullptr;
  }

  // A surfaceless context has no default framebuffer, so colour and depth live in renderbuffers.
  // The framebuffer stays bound for drawing and for ReadPixel.
  glGenRenderbuffers(2, impl->renderbuffers);
  glBindRenderbuffer(GL_RENDERBUFFER, impl->renderbuffers[0]);
  glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, width, height);
  glBindRenderbuffer(GL_RENDERBUFFER, impl->renderbuffers[1]);
  glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH_COMPONENT24, width, height);
  glGenFramebuffers(1, &impl->framebuffer);
  glBindFramebuffer(GL_FRAMEBUFFER, impl->framebuffer);
  glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER,
                            impl->renderbuffers[0]);
  glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER,
                            impl->renderbuffers[1]);
  if (glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE) {
    *error = "the framebuffer object is incomplete";
    return nullptr;
  }
  glViewport(0, 0, width, height);
  glClearColor(0, 0, 0, 0);
  glClearDepth(1.0);
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  glGenVertexArrays(1, &impl->vertex_array);
  // The core profile needs a bound vertex array for attribute setup and drawing; this one stays
  // bound.
  glBindVertexArray(impl->vertex_array);
  glGenBuffers(1, &impl->buffer);
  glDisable(GL_CULL_FACE);
  glEnable(GL_DEPTH_TEST);
  // Equal depth fails. A vertex z of 0 gives depth 0.5, which passes against the cleared 1.0 but
  // not against an earlier frame's 0.5, so with depth writes on each frame needs its own clear.
  glDepthFunc(GL_LESS);
  return std::unique_ptr<GlPeer>(new GlPeer(std::move(impl)));
}

// May be called again for another state, replacing the previous one. GL copies the vertices and
// texels, so the caller's arrays need not outlive the call. After a false return nothing should be
// drawn until a later call succeeds.
bool GlPeer::Prepare(const PeerState& state, const uint32_t* vertices, int vertex_count,
                     std::string* error) {
  Impl& g = *impl_;
  g.Release();
  const GLuint vertex = CompileShader(GL_VERTEX_SHADER, kVertexShader, error);
  if (!vertex) return false;
  const GLuint fragment = CompileShader(GL_FRAGMENT_SHADER, FragmentShader(state), error);
  if (!fragment) {
    glDeleteShader(vertex);
    return false;
  }
  g.program = glCreateProgram();
  glAttachShader(g.program, vertex);
  glAttachShader(g.program, fragment);
  glLinkProgram(g.program);
  // The shaders are only marked for deletion while attached, and go when the program does. A
  // program that fails to link stays in g.program for the next Release to delete.
  glDeleteShader(vertex);
  glDeleteShader(fragment);
  GLint linked = 0;
  glGetProgramiv(g.program, GL_LINK_STATUS, &linked);
  if (!linked) {
    *error = "the program does not link";
    return false;
  }
  glUseProgram(g.program);
  glUniform2f(glGetUniformLocation(g.program, "screen"), static_cast<float>(g.width),
              static_cast<float>(g.height));
  const char* constant_names[3] = {"k0", "k1", "k2"};
  for (int i = 0; i < 3; ++i) {
    // Constants are 0xAARRGGBB: 0x00C0C0C0 becomes 192 / 255, about 0.753, in each colour channel
    // and 0 in alpha. A constant the expression doesn't use has location -1, which glUniform4f
    // ignores.
    const uint32_t c = state.constants[i];
    glUniform4f(glGetUniformLocation(g.program, constant_names[i]), ((c >> 16) & 255) / 255.0f,
                ((c >> 8) & 255) / 255.0f, (c & 255) / 255.0f, (c >> 24) / 255.0f);
  }

  glGenTextures(kPeerLayers, g.textures);
  for (int i = 0; i < state.layer_count && i < kPeerLayers; ++i) {
    const PeerTexture* texture = state.textures[i];
    glActiveTexture(GL_TEXTURE0 + i);
    glBindTexture(GL_TEXTURE_2D, g.textures[i]);
    if (texture) {
      // This format and type pair reads each texel as one 0xAARRGGBB word.
      glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, texture->width, texture->height, 0, GL_BGRA,
                   GL_UNSIGNED_INT_8_8_8_8_REV, texture->pixels);
    }
    // Only level 0 is uploaded, so the minifying filter must be one without mipmaps; GL's default
    // would leave the texture incomplete.
    const GLint filter = state.bilinear[i] ? GL_LINEAR : GL_NEAREST;
    const GLint wrap = state.clamp[i] ? GL_CLAMP_TO_EDGE : GL_REPEAT;
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, filter);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, filter);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, wrap);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, wrap);
    const std::string name = "layer[" + std::to_string(i) + "]";
    glUniform1i(glGetUniformLocation(g.program, name.c_str()), i);
  }

  glBindBuffer(GL_ARRAY_BUFFER, g.buffer);
  glBufferData(GL_ARRAY_BUFFER,
               static_cast<GLsizeiptr>(vertex_count) * kVertexWords * sizeof(uint32_t), vertices,
               GL_STATIC_DRAW);
  g.vertex_count = vertex_count;
  const GLsizei stride = kVertexWords * sizeof(uint32_t);
  // With a buffer bound, the pointer argument is a byte offset into it: word 6, where set 0
  // starts, is byte 24. Vertices are 10 words, or 40 bytes, apart.
  const auto offset = [](int words) {
    return reinterpret_cast<const void*>(static_cast<uintptr_t>(words) * sizeof(uint32_t));
  };
  // Each attribute call records the buffer bound at that moment, so the bind above has to come
  // first.
  glVertexAttribPointer(0, 4, GL_FLOAT, GL_FALSE, stride, offset(0));
  // The colour words are 0xAARRGGBB: blue first in memory, which GL_BGRA reads as such.
  glVertexAttribPointer(1, GL_BGRA, GL_UNSIGNED_BYTE, GL_TRUE, stride, offset(4));
  glVertexAttribPointer(2, GL_BGRA, GL_UNSIGNED_BYTE, GL_TRUE, stride, offset(5));
  glVertexAttribPointer(3, 2, GL_FLOAT, GL_FALSE, stride, offset(6));
  glVertexAttribPointer(4, 2, GL_FLOAT, GL_FALSE, stride, offset(8));
  for (GLuint a = 0; a < 5; ++a) glEnableVertexAttribArray(a);

  // Masks also limit glClear: start every state from a cleared frame.
  glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
  glDepthMask(GL_TRUE);
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  const GLboolean colour = state.colour_write ? GL_TRUE : GL_FALSE;
  glColorMask(colour, colour, colour, colour);
  // Kept for DrawFrame, which has to open the depth mask for its clear and then restore it.
  g.depth_write = state.depth_write;
  glDepthMask(g.depth_write ? GL_TRUE : GL_FALSE);
  if (state.blend_alpha.empty()) {
    glDisable(GL_BLEND);
  } else {
    glEnable(GL_BLEND);
    // The source is added unscaled and the frame is kept by 1 - alpha: an alpha byte of 128 keeps
    // about 0.498 of what was there.
    glBlendFunc(GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
  }
  // GL errors are sticky, so this one check also catches a failure in the calls further up.
  if (glGetError() != GL_NO_ERROR) {
    *error = "OpenGL reported an error while preparing";
    return false;
  }
  return true;
}

// Colour is not cleared, so blended states build on the previous frame's pixels.
void GlPeer::DrawFrame() {
  // Every frame starts from a cleared depth buffer, as the software side's does.
  if (!impl_->depth_write) glDepthMask(GL_TRUE);
  glClear(GL_DEPTH_BUFFER_BIT);
  if (!impl_->depth_write) glDepthMask(GL_FALSE);
  glDrawArrays(GL_TRIANGLES, 0, impl_->vertex_count);
  // Waits for the rasterising to end; otherwise the caller would time little more than handing
  // over the commands.
  glFinish();
}

// Takes y downwards from the top, as the vertices do, while GL counts rows from the bottom: in 768
// rows, y = 384 reads row 383. The result is 0xAARRGGBB, and 0 where nothing was drawn since
// Prepare's clear.
uint32_t GlPeer::ReadPixel(int x, int y) {
  uint32_t pixel = 0;
  glReadPixels(x, impl_->height - 1 - y, 1, 1, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV, &pixel);
  return pixel;
}

// Gives an empty string when GL has no name to report.
std::string GlPeer::Renderer() const {
  const auto* renderer = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
  return renderer ? renderer : "";
}

}  // namespace rasterbench
