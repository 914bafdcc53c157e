// The browser sprite: one sprite of a browser member on the stage. While the movie plays,
// its first image request makes the browser window over the sprite's rectangle (and loads
// the start URL when loadURL is 1); later requests only keep the window on the rectangle.
// While the movie is stopped it draws a placeholder picture instead.
#pragma once

#include <cstdint>

#include "platform/moa/moa_interfaces.h"
#include "xtras/netpane/browser_window.h"
#include "xtras/netpane/props_block.h"

namespace netpane {

inline constexpr int kSpriteNameCount = 41;

// Sprite states.
inline constexpr int32_t kSpriteNoControl = 0;
inline constexpr int32_t kSpriteControl = 1;
inline constexpr int32_t kSpriteCreateFailed = 2;

// The instance record after the host's header; every field starts zeroed.
struct CBrowserSprite {
  MoaInstanceHeader header;
  IMoaMmXAsset* asset;          // from Notify 1
  IMoaMmAssetInfo* asset_info;  // queried from it
  PropsBlock* block;            // from Notify 2
  IMoaMmSpriteCallback* sprite_callback;
  IMoaDrSpriteCallback* dr_sprite_callback;
  IMoaMmSpriteCompanion* companion;
  int32_t back_enabled;
  int32_t forward_enabled;
  int32_t state;
  alignas(CWebBrowser2) unsigned char window_storage[sizeof(CWebBrowser2)];
  MoaRect applied_rect;  // the rectangle the window was last put on
  MoaMmSymbol symbols[kSpriteNameCount];
  IMoaMmUtils* utils;
  char last_event[kEventTextSize];
  char last_title[kEventTextSize];
  char last_download_event[kEventTextSize];
  char last_status_text[kStatusTextSize];
  char status_text[kStatusTextSize];
};

// The browser window living in the record (made by the create callback).
CWebBrowser2& WindowOf(CBrowserSprite* sprite);

MoaError MoaCreate_CBrowserSprite(void* instance);
void MoaDestroy_CBrowserSprite(void* instance);
MoaError Build_CBrowserSprite_IMoaMmXSpriteActor(void* instance, void** wrapper);

// Shows the notice that no browser could be made, parented on the window.
void ShowBrowserNotFound(MoaNativeWindow parent);
// Asks for a URL; false when cancelled.
bool AskUrlToNavigate(MoaNativeWindow parent, std::string* url);
// Asks for a file to open; false when cancelled.
bool AskFileToNavigate(MoaNativeWindow parent, std::string* path);

// Draws bitmap resource id stretched over rect of the graphics context's pixels; false
// when the context has no pixels or the library holds no such bitmap.
bool DrawResourceBitmap(int id, const MoaMmNativeGCInfo& gc, const MoaRect& rect);
// The same for a packed bitmap (header and pixels, 24 or 32 bits, uncompressed) of size
// bytes; the context's pixels must be 24 or 32 bits, uncompressed, too.
bool DrawPackedBitmap(const uint8_t* dib, size_t size, const MoaMmNativeGCInfo& gc,
                      const MoaRect& rect);

}  // namespace netpane
