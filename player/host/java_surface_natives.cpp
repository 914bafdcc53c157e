/*
 * Carries drawing calls from Java to the engine's off-screen surfaces. A call enters through a
 * glue function near the end, which settles the player number, turns Java arrays and strings into
 * C++ forms and hands the operation's result to Finish. The operation turns integer handles into
 * objects through WithSurface or WithContext and uses them only inside that callback, so no raw
 * pointer is kept between calls. A surface must exist before a context can be had from it, and a
 * context before anything is drawn; the two texture copies need no context. The tables at the end
 * tie Java method names to the glue.
 */
#include "player/host/java_surface_natives.h"

#include <algorithm>
#include <cstdint>
#include <new>
#include <vector>

#include "player/host/java_native_frame.h"
#include "player/host/java_natives.h"
#include "player/render/surface_gfx.h"
#include "player/scene/texture_bitmap.h"

namespace plenar {
namespace {

namespace pj = platform::java;
using namespace java_native;
using pj::JArray;
using pj::JBoolean;
using pj::JByte;
using pj::JClass;
using pj::JEnv;
using pj::JInt;
using pj::JString;

// Runs f with the surface behind the handle, inside WithPlayer's callback. The pointer holds good
// only during f: keep the handle, not the pointer, for later calls. A handle that does not resolve
// as a surface gives IllegalArgument, and f does not run.
template <typename T, typename F>
JavaResult<T> WithSurface(int32_t player, int32_t handle, F&& f) {
  return WithPlayer<T>(player, [&](const CPlayerScope& scope, CEngine& engine) {
    auto* surface = scope.Resolve<CSurfaceGfx>(handle, JavaHandleKind::kSurface);
    if (!surface) return Fail<T>(JavaError::kIllegalArgument);
    return f(scope, engine, surface);
  });
}

// f draws with the context; it returns false for an argument it refuses (IllegalArgument).
template <typename F>
JavaResult<bool> WithContext(int32_t player, int32_t handle, F&& f) {
  // A handle that does not resolve and an f that returns false end in the same IllegalArgument, so
  // the caller cannot tell them apart. The || keeps f from running with a null context.
  return WithPlayer<bool>(player, [&](const CPlayerScope& scope, CEngine&) {
    auto* context = scope.Resolve<CSurfaceGfxContext>(handle, JavaHandleKind::kSurfaceContext);
    if (!context || !f(scope, context)) return Fail<bool>(JavaError::kIllegalArgument);
    return Ok(true);
  });
}

// Widened to size_t before the product. AddSurface admits sides up to kMaxSide only, so a 3 x 2
// surface counts 6 and the largest, 4096 x 4096, counts 16777216.
size_t PixelCount(const CSurfaceGfx* s) {
  return static_cast<size_t>(s->GetWidth()) * static_cast<size_t>(s->GetHeight());
}

bool SideFits(int32_t side) { return side >= 1 && side <= CSurfaceGfxList::kMaxSide; }

// A corner from Java's position and size, saturated: both come from page code.
int32_t Plus(int32_t a, int32_t b) {
  // The sum is made in 64 bits because overflow of a signed 32-bit sum is undefined. INT32_MAX + 1
  // comes back as INT32_MAX, INT32_MIN + -1 as INT32_MIN, and 10 + 5 stays 15.
  const int64_t sum = int64_t{a} + b;
  return static_cast<int32_t>(std::clamp<int64_t>(sum, INT32_MIN, INT32_MAX));
}

// Keeps the low eight bits and does not clamp: 255 stays 255, 256 becomes 0 and -1 becomes 255.
uint8_t Component(int32_t value) { return static_cast<uint8_t>(value); }

}  // namespace

// --- Surfaces -----------------------------------------------------------------------------------

JavaResult<int32_t> JavaAddSurface(int32_t player, int32_t width, int32_t height) {
  return WithPlayer<int32_t>(player, [&](const CPlayerScope& scope, CEngine& engine) {
    // Checked before the list is asked, so a refused size creates nothing.
    if (!SideFits(width) || !SideFits(height)) return Fail<int32_t>(JavaError::kIllegalArgument);
    CSurfaceGfxList* list = engine.GetSurfaceList();
    CSurfaceGfx* surface = list ? list->AddSurface(width, height) : nullptr;
    // A missing list or surface is a success with value 0, not an error. Callers must test for 0
    // before they use the number as a handle.
    return Ok(surface ? scope.Issue(surface, JavaHandleKind::kSurface) : 0);
  });
}

JavaResult<bool> JavaDelSurface(int32_t player, int32_t surface) {
  return WithSurface<bool>(player, surface, [](const CPlayerScope&, CEngine&, CSurfaceGfx* s) {
    // s must not be touched after this call, which ends it along with its contexts.
    s->GetOwner()->DelSurface(s);
    return Ok(true);
  });
}

JavaResult<bool> JavaSetSurfaceContent(int32_t player, int32_t surface, const JavaInts& pixels) {
  return WithSurface<bool>(player, surface, [&](const CPlayerScope&, CEngine&, CSurfaceGfx* s) {
    // The size is compared before anything is allocated or read, so a short array costs no copy
    // and leaves the surface as it was.
    if (pixels.size() < PixelCount(s)) return Fail<bool>(JavaError::kIllegalArgument);
    std::vector<int32_t> values(PixelCount(s));
    // The values go into a buffer of our own first, so a read that fails halfway cannot leave the
    // surface half written. That case is reported as false without an error.
    if (!pixels.Read(0, values.size(), values.data())) return Ok(false);
    s->SetContent(reinterpret_cast<const uint32_t*>(values.data()), values.size());
    return Ok(true);
  });
}

JavaResult<std::vector<int32_t>> JavaGetSurfaceContent(int32_t player, int32_t surface) {
  using Pixels = std::vector<int32_t>;
  return WithSurface<Pixels>(player, surface, [](const CPlayerScope&, CEngine&, CSurfaceGfx* s) {
    Pixels pixels(PixelCount(s));
    // int32_t and uint32_t may alias each other, so the cast only changes how the same bits are
    // typed: 0xFF000000 reaches Java as a negative int. The vector already has its full size, as
    // GetContent writes into it.
    s->GetContent(reinterpret_cast<uint32_t*>(pixels.data()), pixels.size());
    return Ok(std::move(pixels));
  });
}

// --- Contexts -----------------------------------------------------------------------------------

JavaResult<int32_t> JavaGetSurfaceGraphics(int32_t player, int32_t surface) {
  return WithSurface<int32_t>(player, surface, [](const CPlayerScope& scope, CEngine&,
                                                  CSurfaceGfx* s) {
    CSurfaceGfxContext* context = s->GetGraphics();
    // Two calls for one surface give two contexts with separate handles, each deleted on its own
    // or together with the surface. 0 means that no context was made.
    return Ok(context ? scope.Issue(context, JavaHandleKind::kSurfaceContext) : 0);
  });
}

JavaResult<int32_t> JavaDelSurfaceGraphics(int32_t player, int32_t context) {
  // A context whose surface ended has ended with it: its handle no longer resolves.
  const JavaResult<bool> done = WithContext(player, context, [](const CPlayerScope&,
                                                                CSurfaceGfxContext* c) {
    // The context is removed through its surface, so c is not to be used after this line.
    c->GetSurface()->DelGraphics(c);
    return true;
  });
  // WithContext yields a bool, while Java's delGraphics returns an int, so success becomes 1 and
  // an error is carried over to the int result.
  return done.ok() ? Ok(1) : Fail<int32_t>(done.error);
}

JavaResult<bool> JavaSetSurfaceColor(int32_t player, int32_t context, int32_t red, int32_t green,
                                     int32_t blue) {
  return WithContext(player, context, [&](const CPlayerScope&, CSurfaceGfxContext* c) {
    c->SetColor(Component(red), Component(green), Component(blue));
    return true;
  });
}

JavaResult<bool> JavaSetSurfaceFont(int32_t player, int32_t context,
                                    const std::optional<std::string>& face, int32_t style,
                                    int32_t size) {
  return WithContext(player, context, [&](const CPlayerScope&, CSurfaceGfxContext* c) {
    // A missing face is refused here, before c_str() would need a string to point into.
    if (!face) return false;
    c->SetFont(face->c_str(), style, size);
    return true;
  });
}

JavaResult<bool> JavaDrawSurfaceLine(int32_t player, int32_t context, int32_t x1, int32_t y1,
                                     int32_t x2, int32_t y2) {
  return WithContext(player, context, [&](const CPlayerScope&, CSurfaceGfxContext* c) {
    c->DrawLine(x1, y1, x2, y2);
    return true;
  });
}

JavaResult<bool> JavaDrawSurfacePolyline(int32_t player, int32_t context, const JavaInts& xs,
                                         const JavaInts& ys, int32_t count) {
  // count <= 0 is tested first because a negative count cast to size_t would be huge and look too
  // long for the arrays. Only the sizes are asked here; no element is read. The refusal itself
  // waits until the context has resolved, so a bad player is still reported as such.
  const bool fits = count <= 0 || (static_cast<size_t>(count) <= xs.size() &&
                                   static_cast<size_t>(count) <= ys.size());
  return WithContext(player, context, [&](const CPlayerScope&, CSurfaceGfxContext* c) {
    if (!fits) return false;
    // Blocks that share their first point with the previous block's last.
    constexpr size_t kBlock = 4096;
    // Fixed buffers of 32 KiB together, so the memory used does not grow with count.
    int32_t x[kBlock], y[kBlock];
    const size_t points = count > 0 ? static_cast<size_t>(count) : 0;
    // The step is one less than the block, or the line joining two blocks would be lost. With 5000
    // points the blocks start at 0 and 4095, the second holding the 905 points 4095 to 4999. With
    // 4096 points the loop ends after one block, since a lone last point makes no line.
    for (size_t first = 0; first + 1 < points; first += kBlock - 1) {
      const size_t n = std::min(kBlock, points - first);
      // A failed read ends the drawing but not with an error, and lines from earlier blocks stay
      // on the surface.
      if (!xs.Read(first, n, x) || !ys.Read(first, n, y)) return true;
      for (size_t i = 0; i + 1 < n; ++i) c->DrawLine(x[i], y[i], x[i + 1], y[i + 1]);
    }
    return true;
  });
}

JavaResult<bool> JavaDrawSurfaceRect(int32_t player, int32_t context, int32_t x, int32_t y,
                                     int32_t width, int32_t height) {
  return WithContext(player, context, [&](const CPlayerScope&, CSurfaceGfxContext* c) {
    // The far corner is x + width, not x + width - 1: x = 10 and width = 5 put the vertical sides
    // at 10 and 15. The four lines then go round the outline, each starting where the one before
    // ended.
    const int32_t right = Plus(x, width), bottom = Plus(y, height);
    c->DrawLine(x, y, right, y);
    c->DrawLine(right, y, right, bottom);
    c->DrawLine(right, bottom, x, bottom);
    c->DrawLine(x, bottom, x, y);
    return true;
  });
}

JavaResult<bool> JavaFillSurfaceRect(int32_t player, int32_t context, int32_t x, int32_t y,
                                     int32_t width, int32_t height) {
  return WithContext(player, context, [&](const CPlayerScope&, CSurfaceGfxContext* c) {
    // Page code may pass a rectangle billions of pixels across, which the fill would walk
    // row by row: only the surface and the 1-pixel pen's width around it can show.
    const CSurfaceGfx* surface = c->GetSurface();
    // Without a surface both sides count as 0, which keeps the clamp below valid with the range -2
    // to 2.
    const int32_t w = surface ? surface->GetWidth() : 0, h = surface ? surface->GetHeight() : 0;
    // Moves a far-off coordinate to 2 pixels outside the nearer edge, which changes nothing that
    // can show. On a surface 8 wide, x = -1000000 becomes -2, x = 5 stays 5 and x = 1000000
    // becomes 10.
    const auto fit = [](int32_t v, int32_t side) { return std::clamp(v, -2, side + 2); };
    // FillRect takes two corners, not a size. The far corner is added up from the unclamped x and
    // width: clamping x first would shift the right edge of a rectangle that begins far to the
    // left.
    c->FillRect(fit(x, w), fit(y, h), fit(Plus(x, width), w), fit(Plus(y, height), h));
    return true;
  });
}

JavaResult<bool> JavaDrawSurfaceString(int32_t player, int32_t context,
                                       const std::optional<std::string>& text, int32_t x,
                                       int32_t y) {
  return WithContext(player, context, [&](const CPlayerScope&, CSurfaceGfxContext* c) {
    if (!text) return false;
    c->DrawString(x, y, *text);
    return true;
  });
}

JavaResult<bool> JavaDrawSurfaceImage(int32_t player, int32_t context, int32_t surface,
                                      int32_t x, int32_t y) {
  return WithContext(player, context, [&](const CPlayerScope& scope, CSurfaceGfxContext* c) {
    // The source is resolved in the same scope as the context, so both belong to this player and
    // both are live while the image is drawn. A context's handle given as the source fails on its
    // kind.
    auto* source = scope.Resolve<CSurfaceGfx>(surface, JavaHandleKind::kSurface);
    if (!source) return false;
    c->DrawImage(x, y, source);
    return true;
  });
}

JavaResult<bool> JavaClipSurfaceRect(int32_t player, int32_t context, int32_t x, int32_t y,
                                     int32_t width, int32_t height) {
  return WithContext(player, context, [&](const CPlayerScope&, CSurfaceGfxContext* c) {
    // Position and size go on as Java gave them; no corner is computed here, unlike in the
    // rectangle operations above.
    c->ClipRect(x, y, width, height);
    return true;
  });
}

JavaResult<bool> JavaSetSurfaceClip(int32_t player, int32_t context, int32_t x, int32_t y,
                                    int32_t width, int32_t height) {
  return WithContext(player, context, [&](const CPlayerScope&, CSurfaceGfxContext* c) {
    c->SetClip(x, y, width, height);
    return true;
  });
}

// --- Between surfaces and textures --------------------------------------------------------------

JavaResult<bool> JavaSetTextureSurface(int32_t player, int32_t texture, int32_t surface,
                                       int8_t refresh) {
  return WithSurface<bool>(player, surface, [&](const CPlayerScope& scope, CEngine& engine,
                                                CSurfaceGfx* s) {
    // The surface has resolved by now, and the texture must resolve as well before any pixel
    // moves.
    auto* t = scope.Resolve<CTextureBitmap>(texture, JavaHandleKind::kTexture);
    if (!t) return Fail<bool>(JavaError::kIllegalArgument);
    uint32_t* pixels = t->GetPixels();
    // A texture without pixels gives false and asks for no redraw.
    if (!pixels) return Ok(false);
    s->CopyToTexture(pixels, t->GetWidth(), t->GetHeight());
    t->MarkChanged();
    engine.SetTexturesChanged(true);
    // Only bit 0 of refresh counts: 1 and 3 pass true, 0 and 2 pass false. The request comes after
    // the pixels are copied and the texture is marked, so the redraw it asks for has the new
    // content to show.
    engine.Invalidate((refresh & 1) != 0);
    return Ok(true);
  });
}

JavaResult<bool> JavaSetSurfaceTexture(int32_t player, int32_t surface, int32_t texture,
                                       int32_t x, int32_t y) {
  return WithSurface<bool>(player, surface, [&](const CPlayerScope& scope, CEngine&,
                                                CSurfaceGfx* s) {
    auto* t = scope.Resolve<CTextureBitmap>(texture, JavaHandleKind::kTexture);
    if (!t) return Fail<bool>(JavaError::kIllegalArgument);
    // x and y place the texture on the surface and may put part of it outside; only the overlap is
    // written.
    s->CopyFromTexture(t, x, y);
    t->MarkChanged();
    return Ok(true);
  });
}

// --- Glue ---------------------------------------------------------------------------------------

namespace {

extern "C" JInt SurfaceGfxAddSurface(JEnv* env, JClass caller, JInt player, JInt width,
                                     JInt height) {
  // From here on the player is the number JavaCallerPlayer returns, not the one Java passed. Each
  // glue function begins this way, and a new one has to as well.
  player = JavaCallerPlayer(env, caller, player);
  return Finish(env, JavaAddSurface(player, width, height));
}

extern "C" void SurfaceGfxDelSurface(JEnv* env, JClass caller, JInt player, JInt surface) {
  player = JavaCallerPlayer(env, caller, player);
  Finish(env, JavaDelSurface(player, surface));
}

// The two unnamed ints are part of the Java signature but are not used: the surface's own width
// and height decide how many pixels are needed.
extern "C" JBoolean SurfaceGfxSetContent(JEnv* env, JClass caller, JInt player, JInt surface, JInt,
                                         JInt, JArray pixels) {
  player = JavaCallerPlayer(env, caller, player);
  // The comma supplies the 0 this function must return once RaiseMissing has run. A null array
  // thus never reaches JavaIntsOf.
  if (!pixels) return RaiseMissing(env, player), 0;
  // A C++ exception must not unwind into the virtual machine's frames. The pixel buffer of a 4096
  // x 4096 surface takes 64 MiB, so running short of memory is a real case and becomes a Java
  // error.
  try {
    return Finish(env, JavaSetSurfaceContent(player, surface, JavaIntsOf(env, pixels))) ? 1 : 0;
  } catch (const std::bad_alloc&) {
    pj::Throw(env, "java/lang/OutOfMemoryError");
    return 0;
  }
}

extern "C" JArray SurfaceGfxGetContent(JEnv* env, JClass caller, JInt player, JInt surface) {
  player = JavaCallerPlayer(env, caller, player);
  const JavaResult<std::vector<int32_t>> pixels = JavaGetSurfaceContent(player, surface);
  // The error is moved into a result of the array type so that Finish can give back a JArray.
  if (!pixels.ok()) return Finish(env, JavaResult<JArray>::Fail(pixels.error));
  return pj::NewIntArray(env, pixels.value);
}

extern "C" JInt SurfaceGfxGetGraphics(JEnv* env, JClass caller, JInt player, JInt surface) {
  player = JavaCallerPlayer(env, caller, player);
  return Finish(env, JavaGetSurfaceGraphics(player, surface));
}

extern "C" JInt SurfaceGfxDelGraphics(JEnv* env, JClass caller, JInt player, JInt context) {
  player = JavaCallerPlayer(env, caller, player);
  return Finish(env, JavaDelSurfaceGraphics(player, context));
}

extern "C" void SurfaceGfxSetColor(JEnv* env, JClass caller, JInt player, JInt context, JInt red,
                                   JInt green, JInt blue) {
  player = JavaCallerPlayer(env, caller, player);
  Finish(env, JavaSetSurfaceColor(player, context, red, green, blue));
}

extern "C" void SurfaceGfxSetFont(JEnv* env, JClass caller, JInt player, JInt context, JString face,
                                  JInt style, JInt size) {
  player = JavaCallerPlayer(env, caller, player);
  bool refused = false;
  const std::optional<std::string> text = ReadText(env, face, &refused);
  // If ReadText sets refused, the operation is skipped and Finish is not called. Text that is
  // absent without a refusal goes on and ends as IllegalArgument.
  if (!refused) Finish(env, JavaSetSurfaceFont(player, context, text, style, size));
}

extern "C" void SurfaceGfxDrawLine(JEnv* env, JClass caller, JInt player, JInt context, JInt x1,
                                   JInt y1, JInt x2, JInt y2) {
  player = JavaCallerPlayer(env, caller, player);
  Finish(env, JavaDrawSurfaceLine(player, context, x1, y1, x2, y2));
}

extern "C" void SurfaceGfxDrawPolyline(JEnv* env, JClass caller, JInt player, JInt context,
                                       JArray xs, JArray ys, JInt count) {
  player = JavaCallerPlayer(env, caller, player);
  // Both arrays are checked before either is wrapped for reading.
  if (!xs || !ys) return RaiseMissing(env, player);
  Finish(env,
         JavaDrawSurfacePolyline(player, context, JavaIntsOf(env, xs), JavaIntsOf(env, ys), count));
}

extern "C" void SurfaceGfxDrawRect(JEnv* env, JClass caller, JInt player, JInt context, JInt x,
                                   JInt y, JInt width, JInt height) {
  player = JavaCallerPlayer(env, caller, player);
  Finish(env, JavaDrawSurfaceRect(player, context, x, y, width, height));
}

extern "C" void SurfaceGfxFillRect(JEnv* env, JClass caller, JInt player, JInt context, JInt x,
                                   JInt y, JInt width, JInt height) {
  player = JavaCallerPlayer(env, caller, player);
  Finish(env, JavaFillSurfaceRect(player, context, x, y, width, height));
}

extern "C" void SurfaceGfxDrawString(JEnv* env, JClass caller, JInt player, JInt context,
                                     JString text, JInt x, JInt y) {
  player = JavaCallerPlayer(env, caller, player);
  bool refused = false;
  const std::optional<std::string> value = ReadText(env, text, &refused);
  if (!refused) Finish(env, JavaDrawSurfaceString(player, context, value, x, y));
}

extern "C" JBoolean SurfaceGfxDrawImage(JEnv* env, JClass caller, JInt player, JInt context,
                                        JInt surface, JInt x, JInt y) {
  player = JavaCallerPlayer(env, caller, player);
  return Finish(env, JavaDrawSurfaceImage(player, context, surface, x, y)) ? 1 : 0;
}

extern "C" void SurfaceGfxClipRect(JEnv* env, JClass caller, JInt player, JInt context, JInt x,
                                   JInt y, JInt width, JInt height) {
  player = JavaCallerPlayer(env, caller, player);
  Finish(env, JavaClipSurfaceRect(player, context, x, y, width, height));
}

extern "C" void SurfaceGfxSetClip(JEnv* env, JClass caller, JInt player, JInt context, JInt x,
                                  JInt y, JInt width, JInt height) {
  player = JavaCallerPlayer(env, caller, player);
  Finish(env, JavaSetSurfaceClip(player, context, x, y, width, height));
}

// The four unnamed ints and two booleans keep the parameter list in step with the signature in the
// table below; no part of the copy depends on them.
extern "C" void KorvUtilSetTextureSurface(JEnv* env, JClass caller, JInt player, JInt texture,
                                          JInt surface, JInt, JInt, JInt, JInt, JBoolean, JBoolean,
                                          JByte refresh) {
  player = JavaCallerPlayer(env, caller, player);
  Finish(env, JavaSetTextureSurface(player, texture, surface, refresh));
}

// Surface comes before texture here and after it in the function above. Both are plain ints, so a
// swap would compile and show only when the handle kinds are checked.
extern "C" void KorvUtilSetSurfaceTexture(JEnv* env, JClass caller, JInt player, JInt surface,
                                          JInt texture, JInt x, JInt y, JInt, JInt, JBoolean,
                                          JBoolean) {
  player = JavaCallerPlayer(env, caller, player);
  Finish(env, JavaSetSurfaceTexture(player, surface, texture, x, y));
}

// Each signature must match its function's parameters after env and class, and the compiler cannot
// check a string. For setContent, (IIII[I)Z means four ints, an int array and a boolean result.
const pj::NativeMethod kSurfaceGfx[] = {
    {"addSurface", "(III)I", Fn(&SurfaceGfxAddSurface)},
    {"delSurface", "(II)V", Fn(&SurfaceGfxDelSurface)},
    {"setContent", "(IIII[I)Z", Fn(&SurfaceGfxSetContent)},
    {"getContent", "(II)[I", Fn(&SurfaceGfxGetContent)},
    {"getGraphics", "(II)I", Fn(&SurfaceGfxGetGraphics)},
    {"delGraphics", "(II)I", Fn(&SurfaceGfxDelGraphics)},
    {"setColor", "(IIIII)V", Fn(&SurfaceGfxSetColor)},
    {"setFont", "(IILjava/lang/String;II)V", Fn(&SurfaceGfxSetFont)},
    {"drawLine", "(IIIIII)V", Fn(&SurfaceGfxDrawLine)},
    {"drawPolyline", "(II[I[II)V", Fn(&SurfaceGfxDrawPolyline)},
    {"drawRect", "(IIIIII)V", Fn(&SurfaceGfxDrawRect)},
    {"fillRect", "(IIIIII)V", Fn(&SurfaceGfxFillRect)},
    {"drawString", "(IILjava/lang/String;II)V", Fn(&SurfaceGfxDrawString)},
    {"drawImage", "(IIIII)Z", Fn(&SurfaceGfxDrawImage)},
    {"clipRect", "(IIIIII)V", Fn(&SurfaceGfxClipRect)},
    {"setClip", "(IIIIII)V", Fn(&SurfaceGfxSetClip)},
};

const pj::NativeMethod kKorvUtilSurface[] = {
    {"setTextureSurface", "(IIIIIIIZZB)V", Fn(&KorvUtilSetTextureSurface)},
    {"setSurfaceTexture", "(IIIIIIIZZ)V", Fn(&KorvUtilSetSurfaceTexture)},
};

}  // namespace

// The spans point at static tables, so they stay valid for as long as the program runs.
std::span<const pj::NativeMethod> JavaNativesOfSurfaceGfx() { return kSurfaceGfx; }
std::span<const pj::NativeMethod> JavaSurfaceNativesOfKorvUtil() { return kKorvUtilSurface; }

}  // namespace plenar
