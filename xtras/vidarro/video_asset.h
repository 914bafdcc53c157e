// The video member: its settings record, the link to its file and its cue points; the
// Lingo properties and methods on the member, the stream that keeps all three in the movie,
// the file scan, the import of a dropped file and the sprites it makes.
#pragma once

#include <cstdint>

#include "platform/moa/moa_interfaces.h"
#include "xtras/vidarro/cue_point_list.h"
#include "xtras/vidarro/media_path.h"
#include "xtras/vidarro/video_props.h"

namespace vidarro {

// The instance record after the host's header; every field starts zeroed.
struct CAsset {
  MoaInstanceHeader header;
  VideoProperties props;
  CuePointList* cues;       // owned
  MVLinkedPathInfo* paths;  // owned
  IMoaMmAssetCallback* asset_callback;
  IMoaDrAssetCallback* dr_asset_callback;
  IMoaMmUtils* utils;
  IMoaDrPlayer* player;
  IMoaMmList* list;
};

MoaError MoaCreate_CAsset(void* instance);
void MoaDestroy_CAsset(void* instance);
MoaError Build_CAsset_IMoaMmXAsset(void* instance, void** wrapper);
MoaError Build_CAsset_IMoaNotificationClient(void* instance, void** wrapper);
MoaError Build_CAsset_IMoaMmXImport(void* instance, void** wrapper);

// The member's operations on the record, as its interfaces hand them on.
MoaError AssetGetProp(CAsset* asset, MoaMmSymbol symbol, MoaMmValue* value);
MoaError AssetSetProp(CAsset* asset, MoaMmSymbol symbol, MoaMmValue value);
MoaError AssetCallFunction(CAsset* asset, MoaMmSymbol symbol, MoaLong count,
                           const MoaMmValue* args, MoaMmValue* result);
MoaError AssetPrepareNewContent(CAsset* asset, MoaLong mode);
// Runs the properties dialog on working copies of the settings, the paths and the cue
// points; the member takes them back when the dialog was accepted.
MoaError AssetInvokePropsEditor(CAsset* asset);
// Sets duration, videowidth and videoheight from the linked file (all 0 when it does not
// open); true when it opened.
bool AssetScanFile(CAsset* asset);
// Links the file the host's path names, scans it and tells the sprites.
MoaError AssetReadFromFile(CAsset* asset, IMoaPathName* path);

// The host's change notice for the member's properties.
inline constexpr MoaLong kAssetChanged = 2;
// Longest file name text a set or an import takes.
inline constexpr int32_t kMaxPathText = 1024;

}  // namespace vidarro
