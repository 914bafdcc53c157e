/*
 * Implements the video member around one CAsset record: thin interface wrappers fetch the record
 * and pass it to the Asset functions, which do the work. A Lingo name becomes an index through
 * PropSym, and that index picks an integer field of the settings, the linked path or the cue
 * points. Changes travel two ways, to the sprites as messages through the asset callback and to
 * the host as change notices or refreshes. Sprites made here are handed the addresses of the
 * member's own settings, cues and paths, so edits are written into those objects instead of
 * replacing them. The create function has to run first, since the others use the cue and path
 * objects it makes without testing them.
 */
#include "xtras/vidarro/video_asset.h"

#include <cstring>
#include <memory>
#include <string>

#include "xtras/common/xtra_wrapper.h"
#include "xtras/vidarro/dshow_video.h"
#include "xtras/vidarro/prop_sym.h"
#include "xtras/vidarro/props_dialog.h"
#include "xtras/vidarro/video_classes.h"
#include "xtras/vidarro/video_sprite.h"

namespace vidarro {
namespace {

using xtras::QueryInto;
using xtras::ReleaseAndClear;

// The record's integer fields Lingo reads and writes as they stand.
int32_t* IntegerField(VideoProperties& p, int index) {
  // A null result sends AssetGetProp and AssetSetProp on to their special cases. An index added
  // here becomes both readable and writable, with no range check unless AssetSetProp adds one.
  switch (index) {
    case kPropDuration: return &p.duration;
    case kPropStarttime: return &p.starttime;
    case kPropEndtime: return &p.endtime;
    case kPropVolume: return &p.volume;
    case kPropBalance: return &p.balance;
    case kPropCpuboost: return &p.cpuboost;
    case kPropPlaysegment: return &p.playsegment;
    case kPropVideowidth: return &p.videowidth;
    case kPropVideoheight: return &p.videoheight;
    case kPropPausedatstart: return &p.pausedatstart;
    case kPropLoop: return &p.loop;
    case kPropToolbar: return &p.toolbar;
    case kPropDTS: return &p.DTS;
    default: return nullptr;
  }
}

// Does nothing while no callback is set. The message carries no data, so a sprite has to look up
// what changed for itself.
void TellSprites(CAsset* asset, MoaLong message) {
  if (asset->asset_callback) asset->asset_callback->SendSpriteMessage(message, nullptr);
}

// Takes over a string allocated with new[] and frees it, so the caller must own it and must not
// use it afterwards. Null becomes an empty text.
std::string Text(char* owned) {
  std::string text = owned ? owned : "";
  delete[] owned;
  return text;
}

// Each text or integer made into a host value, appended and let go.
template <class Each>
MoaError NewList(CAsset* asset, int32_t count, Each each, MoaMmValue* out) {
  // On either early return *out is left untouched; it is written only once the list is filled.
  if (!asset->list) return kMoaErr_NotSupported;
  MoaMmValue list = kMoaMmVoid;
  const MoaError err = asset->list->NewListValue(&list);
  if (err != kMoaErr_NoErr) return err;
  for (int32_t i = 0; i < count; ++i) {
    // The loop lets go of its element right after the append, so `each` has to leave a value that
    // belongs to this loop, not one borrowed from elsewhere.
    MoaMmValue element = kMoaMmVoid;
    each(i, &element);
    asset->list->AppendValueToList(list, element);
    asset->utils->ValueRelease(element);
  }
  *out = list;
  return kMoaErr_NoErr;
}

// Resolves the link; asks the user only when allowed and the quiet try failed.
void ResolveLink(CAsset* asset, bool may_ask) {
  // A member without a link has nothing to look for, so the user is not asked either.
  if (Text(asset->paths->GetString()).empty()) return;
  if (asset->paths->ResolvePath(asset->asset_callback, 0) != kMoaErr_NoErr && may_ask)
    asset->paths->ResolvePath(asset->asset_callback, 1);
}

// Hands the host's calls on with the record from owner(). The member has no media of its own to
// stream: the media calls succeed without work and report size 0, and what the movie keeps goes
// through the props calls.
class CAsset_IMoaMmXAsset
    : public xtras::XtraWrapper<CAsset_IMoaMmXAsset, IMoaMmXAsset, CAsset> {
 public:
  MoaError GetProp(MoaMmSymbol symbol, MoaMmValue* value) override {
    return AssetGetProp(owner(), symbol, value);
  }
  MoaError SetProp(MoaMmSymbol symbol, MoaMmValue value) override {
    return AssetSetProp(owner(), symbol, value);
  }
  MoaError CallFunction(MoaMmSymbol symbol, MoaLong count, const MoaMmValue* args,
                        MoaMmValue* result) override {
    return AssetCallFunction(owner(), symbol, count, args, result);
  }
  MoaError SetCallback(IMoaMmAssetCallback* callback) override {
    CAsset* asset = owner();
    // The new callback is retained before the old one is released, so setting the same callback
    // again cannot drop its last reference in between.
    if (callback) callback->AddRef();
    ReleaseAndClear(&asset->asset_callback);
    ReleaseAndClear(&asset->dr_asset_callback);
    asset->asset_callback = callback;
    // Asked of the new callback after the old pointer was cleared, so the two callback fields do
    // not end up belonging to different host objects.
    QueryInto(callback, IID_IMoaDrAssetCallback, &asset->dr_asset_callback);
    return kMoaErr_NoErr;
  }
  MoaError Notify(MoaLong, void*) override { return kMoaErr_NoErr; }
  MoaError GetDefaultRect(MoaRect* rect) override {
    if (rect) *rect = DefaultRect(owner()->props);
    return kMoaErr_NoErr;
  }
  MoaError PrepareNewContent(MoaLong mode) override {
    return AssetPrepareNewContent(owner(), mode);
  }
  MoaError StreamOutMedia(IMoaStream*) override { return kMoaErr_NoErr; }
  MoaError StreamInMedia(IMoaStream*) override { return kMoaErr_NoErr; }
  MoaError FreeMedia() override { return kMoaErr_NoErr; }
  MoaError GetInMemMediaSize(MoaUlong* size) override { return Zero(size); }
  MoaError GetStreamOutMediaSize(MoaUlong* size) override { return Zero(size); }
  MoaError StreamOutProps(IMoaStream* stream) override {
    // The namespace is spelled out because this method has the same name as the free function and
    // would hide it.
    return vidarro::StreamOutProps(stream, &owner()->props, *owner()->paths, *owner()->cues);
  }
  MoaError StreamInProps(IMoaStream* stream) override {
    return vidarro::StreamInProps(stream, &owner()->props, owner()->paths, owner()->cues);
  }
  MoaError FreeProps() override { return kMoaErr_NoErr; }
  MoaError GetInMemPropsSize(MoaUlong* size) override { return PropsSizeInto(size); }
  MoaError GetStreamOutPropsSize(MoaUlong* size) override { return PropsSizeInto(size); }
  MoaError NewXActor(IMoaUnknown** actor) override {
    CAsset* asset = owner();
    void* made = nullptr;
    const MoaError err = asset->header.callback->MoaCreateInstance(
        &CLSID_CSprite, &IID_IMoaMmXSpriteActor, &made);
    if (err != kMoaErr_NoErr) return err;
    auto* sprite = static_cast<IMoaMmXSpriteActor*>(made);
    // The host creates the sprite from its class alone, so these messages connect it to this
    // member. They pass the addresses of the member's own settings, cues and paths, not copies.
    // The cast matters because the argument travels as an untyped pointer and must be the
    // interface's address.
    sprite->Notify(kSpriteMsgAsset, static_cast<IMoaMmXAsset*>(this));
    sprite->Notify(kSpriteMsgAssetCallback, asset->asset_callback);
    sprite->Notify(kSpriteMsgProps, &asset->props);
    sprite->Notify(kSpriteMsgCues, asset->cues);
    sprite->Notify(kSpriteMsgPaths, asset->paths);
    // The reference gained by the creation passes to the caller, who releases it.
    if (actor) *actor = sprite;
    return kMoaErr_NoErr;
  }
  MoaError InvokeMediaEditor() override { return kMoaErr_NoErr; }
  MoaError InvokePropsEditor() override { return AssetInvokePropsEditor(owner()); }
  MoaError FinishPropsEditor(MoaBool, MoaLong*) override {
    // The edited values are already in the record when this runs; here the host redraws the member
    // and the sprites are told to take up the settings.
    if (owner()->asset_callback) owner()->asset_callback->Refresh();
    TellSprites(owner(), kSpriteMsgSettingsChanged);
    return kMoaErr_NoErr;
  }
  MoaError ImageStaticThumb(IMoaMmGC*, const MoaRect*) override { return kMoaErr_NotSupported; }
  MoaError BeginImageAnimThumb(IMoaMmGC*, const MoaRect*) override {
    return kMoaErr_NotSupported;
  }
  MoaError ServiceImageAnimThumb(IMoaMmGC*, const MoaRect*) override {
    return kMoaErr_NotSupported;
  }
  MoaError EndImageAnimThumb(IMoaMmGC*, const MoaRect*) override {
    return kMoaErr_NotSupported;
  }

 private:
  static MoaError Zero(MoaUlong* size) {
    if (size) *size = 0;
    return kMoaErr_NoErr;
  }
  // One figure serves for both the memory and the stream size. It depends on the paths and cue
  // points, so it has to be asked again after they change.
  MoaError PropsSizeInto(MoaUlong* size) {
    if (size) *size = static_cast<MoaUlong>(PropsSize(*owner()->paths, *owner()->cues));
    return kMoaErr_NoErr;
  }
};

class CAsset_IMoaNotificationClient
    : public xtras::XtraWrapper<CAsset_IMoaNotificationClient, IMoaNotificationClient, CAsset> {
 public:
  MoaError Notify(const MoaID*, void*, void*) override { return kMoaErr_NoErr; }
};

class CAsset_IMoaMmXImport
    : public xtras::XtraWrapper<CAsset_IMoaMmXImport, IMoaMmXImport, CAsset> {
 public:
  MoaError ReadFromStream(IMoaStream*, IMoaDict*, IMoaDict**) override { return kMoaErr_NoErr; }
  // A file is imported as a link: only its path and the scanned figures are kept. The stream form
  // above accepts the call and imports nothing.
  MoaError ReadFromFile(IMoaPathName* path, IMoaDict*, IMoaDict**) override {
    return AssetReadFromFile(owner(), path);
  }
};

}  // namespace

MoaError MoaCreate_CAsset(void* instance) {
  auto* asset = static_cast<CAsset*>(instance);
  IMoaCallback* callback = asset->header.callback;
  // A failed query does not fail the creation. Later, property and method calls without utils
  // answer BadParam, and list properties without the list interface answer NotSupported.
  QueryInto(callback, IID_IMoaMmUtils, &asset->utils);
  QueryInto(callback, IID_IMoaDrPlayer, &asset->player);
  QueryInto(callback, IID_IMoaMmList, &asset->list);
  asset->cues = new CuePointList;
  asset->paths = new MVLinkedPathInfo(callback);
  // Has to follow the queries above, because the symbols are set up through utils.
  PropSym::Init(gpStrList, asset->utils);
  return kMoaErr_NoErr;
}

// Undoes MoaCreate_CAsset and SetCallback. The cue and path addresses given to sprites in
// NewXActor must not be used after this.
void MoaDestroy_CAsset(void* instance) {
  auto* asset = static_cast<CAsset*>(instance);
  delete asset->cues;
  asset->cues = nullptr;
  delete asset->paths;
  asset->paths = nullptr;
  ReleaseAndClear(&asset->utils);
  ReleaseAndClear(&asset->player);
  ReleaseAndClear(&asset->dr_asset_callback);
  ReleaseAndClear(&asset->list);
  // Kept with the instance, not with one of the interfaces a host may take and drop.
  ReleaseAndClear(&asset->asset_callback);
}

MoaError Build_CAsset_IMoaMmXAsset(void* instance, void** wrapper) {
  return CAsset_IMoaMmXAsset::Build(instance, wrapper);
}
MoaError Build_CAsset_IMoaNotificationClient(void* instance, void** wrapper) {
  return CAsset_IMoaNotificationClient::Build(instance, wrapper);
}
MoaError Build_CAsset_IMoaMmXImport(void* instance, void** wrapper) {
  return CAsset_IMoaMmXImport::Build(instance, wrapper);
}

MoaError AssetGetProp(CAsset* asset, MoaMmSymbol symbol, MoaMmValue* value) {
  IMoaMmUtils* utils = asset->utils;
  if (!utils || !value) return kMoaErr_BadParam;
  const int index = PropSym::SymbolToIndex(symbol);
  if (int32_t* field = IntegerField(asset->props, index))
    return utils->IntegerToValue(*field, value);
  switch (index) {
    case kPropFilename:
      return utils->StringToValue(Text(asset->paths->GetString()).c_str(), value);
    case kPropRate:
      // The record keeps the rate in whole hundredths: 0.999 is stored as 99 and reads back as
      // 0.99.
      return utils->FloatToValue(RateToLingo(asset->props.rate), value);
    case kPropCuepointtimes:
      return NewList(
          asset, asset->cues->count(),
          [&](int32_t i, MoaMmValue* v) { utils->IntegerToValue(asset->cues->getMilliseconds(i), v); },
          value);
    case kPropCuepointnames:
      return NewList(
          asset, asset->cues->count(),
          [&](int32_t i, MoaMmValue* v) { utils->StringToValue(asset->cues->getName(i), v); },
          value);
    // Three texts in a fixed order: full path, relative path, display name, for example
    // "/movies/clip.mp4", "@/clip.mp4", "clip.mp4". A missing one becomes an empty text, so
    // positions do not shift.
    case kPropLinkedpathinfo: {
      const std::string texts[] = {Text(asset->paths->GetString()),
                                   Text(asset->paths->GetRelativePathString()),
                                   Text(asset->paths->GetDisplayFilenameString())};
      return NewList(
          asset, 3, [&](int32_t i, MoaMmValue* v) { utils->StringToValue(texts[i].c_str(), v); },
          value);
    }
    default:
      return kMoaErr_UnknownProp;
  }
}

MoaError AssetSetProp(CAsset* asset, MoaMmSymbol symbol, MoaMmValue value) {
  IMoaMmUtils* utils = asset->utils;
  if (!utils) return kMoaErr_BadParam;
  const int index = PropSym::SymbolToIndex(symbol);
  if (int32_t* field = IntegerField(asset->props, index)) {
    // Starts from the present value, so a conversion that writes nothing keeps the setting. Only
    // cpuboost is limited afterwards: 3000 becomes 95 and -7 becomes 0.
    MoaLong n = *field;
    utils->ValueToInteger(value, &n);
    *field = index == kPropCpuboost ? ClampCpuboost(n) : n;
    // Of the integer settings only toolbar and DTS are announced to the sprites; toolbar also has
    // the host refresh the member.
    if (index == kPropToolbar) {
      TellSprites(asset, kSpriteMsgSettingsChanged);
      if (asset->asset_callback) asset->asset_callback->Refresh();
    } else if (index == kPropDTS) {
      TellSprites(asset, kSpriteMsgSettingsChanged);
    }
  } else if (index == kPropFilename) {
    // The buffer is one byte longer than the length passed on, and that last byte is set to zero,
    // so a text of full length still ends.
    char text[kMaxPathText + 1] = {};
    utils->ValueToString(value, text, kMaxPathText);
    text[kMaxPathText] = '\0';
    asset->paths->SetInitialPath(text, -1);
    TellSprites(asset, kSpriteMsgSettingsChanged);
  } else if (index == kPropRate) {
    MoaDouble rate = 0;
    utils->ValueToFloat(value, &rate);
    asset->props.rate = RateFromLingo(rate);
  } else {
    return kMoaErr_UnknownProp;
  }
  // Reached for every accepted property, even if the value is the same as before; an unknown one
  // has already returned without a notice.
  if (asset->asset_callback) asset->asset_callback->NotifyChanged(kAssetChanged);
  return kMoaErr_NoErr;
}

bool AssetScanFile(CAsset* asset) {
  DShowVideo video;
  const std::string full = Text(asset->paths->GetString());
  // A file that does not open overwrites the old figures with 0, so the size and duration of an
  // earlier file do not linger. Neither the sprites nor the host are told here; that is left to
  // the caller.
  const bool opened = video.OnOpenToScan(full.c_str());
  asset->props.duration = opened ? video.GetDuration() : 0;
  asset->props.videowidth = opened ? video.GetVideoWidth() : 0;
  asset->props.videoheight = opened ? video.GetVideoHeight() : 0;
  return opened;
}

MoaError AssetCallFunction(CAsset* asset, MoaMmSymbol symbol, MoaLong count,
                           const MoaMmValue* args, MoaMmValue* result) {
  IMoaMmUtils* utils = asset->utils;
  if (!utils) return kMoaErr_BadParam;
  // The first argument is the member itself.
  auto integer = [&](MoaLong i) -> MoaLong {
    // A missing argument counts as 0. Since args[0] is the member, the script's first own argument
    // is integer(1).
    MoaLong n = 0;
    if (args && i < count) utils->ValueToInteger(args[i], &n);
    return n;
  };
  switch (PropSym::SymbolToIndex(symbol)) {
    case kPropAddcuepoint: {
      // Read longer than the stored name: the cue list cuts it at a whole character.
      char name[256] = {};
      if (args && count > 2) utils->ValueToString(args[2], name, sizeof(name));
      name[sizeof(name) - 1] = '\0';
      const MoaLong time = integer(1);
      // Sent before the list is touched, so sprites hear of the change while the old cue points
      // are still in place. It goes out even if the list then stays as it was, as with a time
      // already in use.
      TellSprites(asset, kSpriteMsgCuesChanging);
      asset->cues->AddCuePoint(static_cast<int32_t>(time), name);
      return kMoaErr_NoErr;
    }
    case kPropRemovecuepoint: {
      // Positions count from 1: removecuepoint 1 drops the earliest cue point.
      const MoaLong position = integer(1);
      TellSprites(asset, kSpriteMsgCuesChanging);
      asset->cues->RemoveCuePoint(static_cast<int32_t>(position));
      return kMoaErr_NoErr;
    }
    case kPropScanfile:
      ResolveLink(asset, true);
      // The script gets no error when the file does not open; it sees duration and size at 0.
      AssetScanFile(asset);
      return kMoaErr_NoErr;
    case kPropCanPlayVideo: {
      ResolveLink(asset, true);
      DShowVideo video;
      // Opens the file in a temporary video and leaves the stored duration and size alone, unlike
      // scanfile.
      const bool opens = video.OnOpenToScan(Text(asset->paths->GetString()).c_str());
      return result ? utils->IntegerToValue(opens ? 1 : 0, result) : kMoaErr_NoErr;
    }
    case kPropCanImageOffScreen: {
      DShowVideo video;
      return result ? utils->IntegerToValue(video.SystemCanImageOffScreen() ? 1 : 0, result)
                    : kMoaErr_NoErr;
    }
    case kPropQuicktimeversion:
      return result ? utils->IntegerToValue(0, result) : kMoaErr_NoErr;
    case kPropResolvepath:
      // Only an argument of exactly 1 lets the user be asked; with none given the search stays
      // quiet.
      ResolveLink(asset, integer(1) == 1);
      return kMoaErr_NoErr;
    default:
      return kMoaErr_UnknownMethod;
  }
}

MoaError AssetPrepareNewContent(CAsset* asset, MoaLong mode) {
  // Resets the settings but not the link or the cue points. It comes before the dialog, so in mode
  // 3 the dialog starts from the defaults, and cancelling it keeps them.
  asset->props = NewMemberProperties();
  if (mode == 3) AssetInvokePropsEditor(asset);
  return kMoaErr_NoErr;
}

MoaError AssetInvokePropsEditor(CAsset* asset) {
  const std::string full = Text(asset->paths->GetString());
  const std::string relative = Text(asset->paths->GetRelativePathString());
  const std::string display = Text(asset->paths->GetDisplayFilenameString());
  MVLinkedPathInfo paths(display.c_str(), relative.c_str(), full.c_str(), -1,
                         asset->header.callback);
  VideoProperties props = asset->props;
  CuePointList cues(*asset->cues);
  // 0 means accepted; any other result drops the copies. The accepted values are written into the
  // existing objects, which keeps the addresses held by sprites good. Only the host is notified
  // here, as the sprites are told in FinishPropsEditor.
  if (PropDialog(asset->header.unknown, asset->header.callback, &paths, &props, &cues).Invoke() ==
      0) {
    asset->paths->SetInitialPath(Text(paths.GetString()).c_str(), -1);
    asset->props = props;
    asset->cues->Clone(cues);
    if (asset->asset_callback) asset->asset_callback->NotifyChanged(kAssetChanged);
  }
  return kMoaErr_NoErr;
}

MoaError AssetReadFromFile(CAsset* asset, IMoaPathName* path) {
  if (!path) return kMoaErr_NoErr;
  char text[kMaxPathText + 1] = {};
  path->GetPath(text, kMaxPathText);
  text[kMaxPathText] = '\0';
  asset->paths->SetInitialPath(text, -1);
  // The scan comes before the message, so sprites that react to it find the new file's duration
  // and size.
  AssetScanFile(asset);
  TellSprites(asset, kSpriteMsgSettingsChanged);
  return kMoaErr_NoErr;
}

}  // namespace vidarro
