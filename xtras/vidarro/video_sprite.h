// The video sprite: one sprite of a video member on the stage. Its first image request
// opens the member's file, in a window on the stage (direct to stage) or off screen with
// the frames drawn into the host's context; later requests follow the sprite's rectangle,
// service the movie, fire the member's cue points and draw the frame and the control
// strip. Message 4 and the stop events close the video; the next image opens it again. A
// video that failed to open stays failed for the sprite's life.
#pragma once

#include <cstdint>

#include "platform/moa/moa_interfaces.h"
#include "xtras/vidarro/cue_point_list.h"
#include "xtras/vidarro/media_path.h"
#include "xtras/vidarro/toolbar.h"
#include "xtras/vidarro/video_object.h"
#include "xtras/vidarro/video_props.h"

namespace vidarro {

// Messages a member sends its sprites (the data each carries in brackets).
inline constexpr MoaLong kSpriteMsgAsset = 1;          // the member's IMoaMmXAsset
inline constexpr MoaLong kSpriteMsgProps = 2;          // the VideoProperties record
inline constexpr MoaLong kSpriteMsgSettingsChanged = 4;
inline constexpr MoaLong kSpriteMsgCues = 5;           // the CuePointList
inline constexpr MoaLong kSpriteMsgPaths = 6;          // the MVLinkedPathInfo
inline constexpr MoaLong kSpriteMsgAssetCallback = 9;  // the IMoaMmAssetCallback
inline constexpr MoaLong kSpriteMsgCuesChanging = 10;

// The instance record after the host's header; every field starts zeroed.
struct CSprite {
  MoaInstanceHeader header;
  IMoaMmXAsset* asset;
  VideoProperties* settings;  // the member's, not owned; its duration is written here
  IMoaMmSpriteCallback* sprite_callback;
  IMoaDrSpriteCallback* dr_sprite_callback;
  IMoaMmCuePointCallback* cue_callback;  // may stay null
  IMoaMmAssetCallback* asset_callback;
  IMoaMmImage* images;
  int32_t visible;
  int32_t DTS;  // the effective direct-to-stage mode
  VideoObject* video;  // owned
  CuePointList* cues;         // the member's
  MVLinkedPathInfo* paths;    // the member's
  Toolbar* toolbar;           // owned; null without a strip
  MoaRect last_rect;
  IMoaMmUtils* utils;
};

MoaError MoaCreate_CSprite(void* instance);
void MoaDestroy_CSprite(void* instance);
MoaError Build_CSprite_IMoaMmXSpriteActor(void* instance, void** wrapper);

// The actor's operations on the record, as its interface hands them on.
MoaError SpriteGetProp(CSprite* sprite, MoaMmSymbol symbol, MoaMmValue* value);
MoaError SpriteSetProp(CSprite* sprite, MoaMmSymbol symbol, MoaMmValue value);
MoaError SpriteCallFunction(CSprite* sprite, MoaMmSymbol symbol, MoaLong count,
                            const MoaMmValue* args, MoaMmValue* result);
MoaError SpriteSetCallback(CSprite* sprite, IMoaMmSpriteCallback* callback);
MoaError SpriteNotify(CSprite* sprite, MoaLong message, void* data);
MoaError SpriteGetCaps(CSprite* sprite, MoaMmSpriteCaps* caps);
MoaError SpriteImage(CSprite* sprite, const MoaMmSpriteInfo* info,
                     const MoaMmPlayerState* state, IMoaMmGC* gc);
MoaError SpriteEvent(CSprite* sprite, const MoaMmEventInfo* event,
                     const MoaMmPlayerState* state, MoaBool* handled);
// Reports the cue points passed since the last check (only the last of them).
void SpriteCheckCuePoints(CSprite* sprite);
// Deletes the strip and closes the video; the record keeps its host interfaces.
void SpriteCloseVideo(CSprite* sprite);

}  // namespace vidarro
