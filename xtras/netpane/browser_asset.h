// The browser cast member: its settings block, the Lingo properties and methods on the
// member, the streams that keep the block in the movie, and the sprites it makes.
#pragma once

#include <cstdint>
#include <functional>
#include <string_view>

#include "platform/moa/moa_interfaces.h"
#include "xtras/netpane/props_block.h"

namespace netpane {

// The member's Lingo names, in the order their symbols are made.
enum AssetName : int {
  kAssetLoadUrl,
  kAssetStartUrl,
  kAssetUnloadMshtmlNow,
  kAssetUnloadMshtml,
  kAssetOpenNewWindow,
  kAssetBlockEnabled,
  kAssetAllowEnabled,
  kAssetAddAllowedEntry,
  kAssetAddBlockedEntry,
  kAssetRemoveAllowedEntry,
  kAssetRemoveBlockedEntry,
  kAssetShowContextMenu,
  kAssetShowScrollBars,
  kAssetBlockedEntries,
  kAssetAllowedEntries,
  kAssetNameCount,
};

// The instance record after the host's header. Every field starts zeroed; the create
// callback queries the services, the asset wrapper makes the symbols.
struct CBrowserAsset {
  MoaInstanceHeader header;
  PropsBlock block;
  int32_t props_dialog_mark;  // 2 once the properties dialog was closed with OK
  IMoaMmAssetCallback* asset_callback;
  IMoaDrPlayer* player;
  IMoaMmUtils* utils;
  IMoaMmList* list;
  IMoaDict* dict;
  MoaMmSymbol symbols[kAssetNameCount];
};

MoaError MoaCreate_CBrowserAsset(void* instance);
void MoaDestroy_CBrowserAsset(void* instance);

// The builders of the asset's three interfaces.
MoaError Build_CBrowserAsset_IMoaInitFromDict(void* instance, void** wrapper);
MoaError Build_CBrowserAsset_IMoaMmXAsset(void* instance, void** wrapper);
MoaError Build_CBrowserAsset_ExtraInterface(void* instance, void** wrapper);

// Who is told of a change to the member's block besides its sprites.
enum class TellHost {
  kChanged,  // the change notice (value 2): the stored block changed
  kNothing,  // the host knows already (it read the block, or hears through FinishPropsEditor)
};

// The one way the member's block changes outside a property set: `edit` changes the block
// and says whether it did. After a change every sprite of the member takes the lists again
// (message 3), so that a live sprite's filter goes by what a new sprite's would.
bool ChangeMemberBlock(CBrowserAsset* asset, TellHost tell,
                       const std::function<bool(PropsBlock& block)>& edit);

// The list operations behind the Lingo methods: 1 when the list changed, 0 when it was full
// or the 1-based position was outside it. A change notifies the host (value 2) and sends
// message 3 to the member's sprites.
int AddBlockedEntry(CBrowserAsset* asset, std::string_view text);
int AddAllowedEntry(CBrowserAsset* asset, std::string_view text);
int RemoveBlockedEntry(CBrowserAsset* asset, int32_t position);
int RemoveAllowedEntry(CBrowserAsset* asset, int32_t position);

// Sprite messages a member sends.
inline constexpr MoaLong kSpriteMsgAsset = 1;     // data: the member's IMoaMmXAsset
inline constexpr MoaLong kSpriteMsgBlock = 2;     // data: the member's PropsBlock
inline constexpr MoaLong kSpriteMsgUrlLists = 3;  // the URL lists changed
// The host's change notice for the member's properties.
inline constexpr MoaLong kChangedProps = 2;

// Runs the member's properties dialog parented on the window; true when it was closed
// with OK and the working copies went back into the block. Supplied by the dialogs.
bool RunPropsDialog(CBrowserAsset* asset, MoaNativeWindow parent);

}  // namespace netpane
