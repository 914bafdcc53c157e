// The natives of SurfaceGfx: off-screen drawing surfaces of the engine and their drawing
// contexts, for Java's texture images and graphics; and the two KorvUtil natives that copy
// pixels between a surface and a texture. Each operation resolves its handles under the
// player's lock and works there (the surface's own mutex is taken inside it), so a surface
// deleted by another thread is never drawn on.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/java/java_vm.h"
#include "player/host/java_handles.h"

namespace plenar {

// --- Surfaces -----------------------------------------------------------------------------------

// A new surface; a side outside 1 to 4096 is IllegalArgument. 0 when memory is short.
JavaResult<int32_t> JavaAddSurface(int32_t player, int32_t width, int32_t height);
// Deletes the surface and its contexts: their handles go stale.
JavaResult<bool> JavaDelSurface(int32_t player, int32_t surface);
// Width x height pixels 0xAARRGGBB, top row first; a shorter array is IllegalArgument and
// changes nothing, a longer one has its tail ignored.
JavaResult<bool> JavaSetSurfaceContent(int32_t player, int32_t surface, const JavaInts& pixels);
JavaResult<std::vector<int32_t>> JavaGetSurfaceContent(int32_t player, int32_t surface);

// --- Contexts -----------------------------------------------------------------------------------

JavaResult<int32_t> JavaGetSurfaceGraphics(int32_t player, int32_t surface);
// 1 when deleted.
JavaResult<int32_t> JavaDelSurfaceGraphics(int32_t player, int32_t context);
JavaResult<bool> JavaSetSurfaceColor(int32_t player, int32_t context, int32_t red, int32_t green,
                                     int32_t blue);
// A missing face is IllegalArgument.
JavaResult<bool> JavaSetSurfaceFont(int32_t player, int32_t context,
                                    const std::optional<std::string>& face, int32_t style,
                                    int32_t size);
JavaResult<bool> JavaDrawSurfaceLine(int32_t player, int32_t context, int32_t x1, int32_t y1,
                                     int32_t x2, int32_t y2);
// Lines from point i to i + 1 for the first count points; a count past either array is
// IllegalArgument and draws nothing, a count below 2 draws nothing. The points are read a
// block at a time.
JavaResult<bool> JavaDrawSurfacePolyline(int32_t player, int32_t context, const JavaInts& xs,
                                         const JavaInts& ys, int32_t count);
JavaResult<bool> JavaDrawSurfaceRect(int32_t player, int32_t context, int32_t x, int32_t y,
                                     int32_t width, int32_t height);
JavaResult<bool> JavaFillSurfaceRect(int32_t player, int32_t context, int32_t x, int32_t y,
                                     int32_t width, int32_t height);
JavaResult<bool> JavaDrawSurfaceString(int32_t player, int32_t context,
                                       const std::optional<std::string>& text, int32_t x,
                                       int32_t y);
// The other surface at (x, y), its transparent colour skipped.
JavaResult<bool> JavaDrawSurfaceImage(int32_t player, int32_t context, int32_t surface,
                                      int32_t x, int32_t y);
JavaResult<bool> JavaClipSurfaceRect(int32_t player, int32_t context, int32_t x, int32_t y,
                                     int32_t width, int32_t height);
JavaResult<bool> JavaSetSurfaceClip(int32_t player, int32_t context, int32_t x, int32_t y,
                                    int32_t width, int32_t height);

// --- Between surfaces and textures --------------------------------------------------------------

// KorvUtil.setTextureSurface: the surface's top-left pixels into the texture (clipped to
// both), then the scene redraws (one frame when refresh bit 0 is set).
JavaResult<bool> JavaSetTextureSurface(int32_t player, int32_t texture, int32_t surface,
                                       int8_t refresh);
// KorvUtil.setSurfaceTexture: the texture's pixels into the surface at (x, y).
JavaResult<bool> JavaSetSurfaceTexture(int32_t player, int32_t surface, int32_t texture,
                                       int32_t x, int32_t y);

// --- Binding ------------------------------------------------------------------------------------

std::span<const platform::java::NativeMethod> JavaNativesOfSurfaceGfx();
std::span<const platform::java::NativeMethod> JavaSurfaceNativesOfKorvUtil();

}  // namespace plenar
