/*
 * Runs one video for each sprite instance on behalf of the host. The actor class forwards host
 * calls to the Sprite functions, which share the CSprite record. The host first supplies
 * callbacks, settings, paths and cue points through SpriteSetCallback and SpriteNotify; the first
 * SpriteImage then opens the file, and later ones move it, check cue points, service it and draw
 * the off-screen frame and the strip. Scripts reach the same video through properties and
 * functions. A file that fails to open leaves the state at kVideoFailed, which later image and
 * script calls test before anything else touches the video.
 */
#include "xtras/vidarro/video_sprite.h"

#include <cstring>

#include "xtras/common/xtra_wrapper.h"
#include "xtras/vidarro/dshow_video.h"
#include "xtras/vidarro/prop_sym.h"

namespace vidarro {
namespace {

using xtras::QueryInto;
using xtras::ReleaseAndClear;

// Depends on the strip object and not on the setting, so it is 0 until OpenVideo has created the
// strip and again after SpriteCloseVideo.
int32_t StripHeight(const CSprite* sprite) { return sprite->toolbar ? kToolbarHeight : 0; }

bool SameRect(const MoaRect& a, const MoaRect& b) {
  return a.top == b.top && a.left == b.left && a.bottom == b.bottom && a.right == b.right;
}

void Redraw(CSprite* sprite) {
  if (sprite->sprite_callback) sprite->sprite_callback->InvalidateSprite();
}

// The effective direct-to-stage mode: off screen only where frames can be grabbed.
void LoadDefaults(CSprite* sprite) {
  if (!sprite->settings) return;
  // The sprite keeps its own copy, so the fallback below changes the mode in use and leaves the
  // member's setting alone.
  sprite->DTS = sprite->settings->DTS;
  // Without a video object there is nothing to ask about grabbing, and the mode falls back to 1 as
  // well.
  if (sprite->DTS == 0 && !(sprite->video && sprite->video->SystemCanImageOffScreen()))
    sprite->DTS = 1;
}

// Starts from 0 and does not pass on a conversion error. The callers check utils for null first.
MoaLong ToInteger(CSprite* sprite, MoaMmValue value) {
  MoaLong n = 0;
  sprite->utils->ValueToInteger(value, &n);
  return n;
}

double ToFloat(CSprite* sprite, MoaMmValue value) {
  MoaDouble f = 0;
  sprite->utils->ValueToFloat(value, &f);
  return f;
}

bool Failed(const CSprite* sprite) {
  return sprite->video && sprite->video->state == kVideoFailed;
}

// Opens the member's file on the first image request; false when it failed.
void OpenVideo(CSprite* sprite, const MoaMmSpriteInfo* info, const MoaMmPlayerState* state,
               MoaNativeWindow parent) {
  VideoObject* video = sprite->video;
  const VideoProperties& props = *sprite->settings;
  const MoaRect& r = info->bounds;
  // The strip must exist before StripHeight is read below, or the video would be given the full
  // height and cover it.
  if (props.toolbar == 1) {
    sprite->toolbar = new Toolbar(video, sprite->header.callback);
    sprite->toolbar->Initialize(static_cast<int16_t>(r.right - r.left));
    if (sprite->visible == 1) sprite->toolbar->SetVisible(1);
  }
  const int32_t strip = StripHeight(sprite);
  video->loop = static_cast<int16_t>(props.loop);
  char* full = sprite->paths ? sprite->paths->GetString() : nullptr;
  // The text is needed here just to see whether there is a path to resolve; an empty one skips
  // ResolvePath and goes to the open call as it is.
  const bool linked = full && full[0] != '\0';
  delete[] full;
  if (linked && sprite->paths->ResolvePath(sprite->asset_callback, 0) != kMoaErr_NoErr) {
    video->state = kVideoFailed;
    return;
  }
  // Fetched again after ResolvePath, so that the open uses the path as it stands after resolving.
  full = sprite->paths ? sprite->paths->GetString() : nullptr;
  const bool opened = video->OnOpenDocument(
      full ? full : "", parent, nullptr, static_cast<int16_t>(r.left), static_cast<int16_t>(r.top),
      static_cast<int16_t>(r.right - r.left), static_cast<int16_t>(r.bottom - r.top - strip),
      static_cast<int16_t>(props.cpuboost), static_cast<uint8_t>(sprite->DTS),
      sprite->header.callback);
  delete[] full;
  if (!opened) {
    video->state = kVideoFailed;
    return;
  }
  // Remembered so that the next SpriteImage calls SetRect only if the bounds have changed.
  sprite->last_rect = r;
  // The opened file's length replaces the stored one in the shared record. It has to be set before
  // the segment below, which may run to it, and SpriteCheckCuePoints uses it as the end.
  sprite->settings->duration = video->GetDuration();
  if (props.playsegment == 1)
    video->SetActiveSegment(props.starttime, props.endtime);
  else
    video->SetActiveSegment(0, sprite->settings->duration);
  // Values equal to a new member's defaults are not sent. The stored rate is a percentage: 150
  // becomes 1.5.
  if (props.rate != 100) video->SetRate(static_cast<float>(props.rate) * 0.01f);
  if (props.volume != 255) video->SetVolume(static_cast<int16_t>(props.volume));
  if (props.balance != 0) video->SetBalance(static_cast<int16_t>(props.balance));
  // Playback starts only after segment, rate, volume and balance are set. It runs when the movie
  // is playing and pausedatstart is 0, and is paused otherwise. The window was opened hidden, so
  // it is shown last.
  if (state && state->playing == 1) {
    if (props.pausedatstart == 0)
      video->MediaPlay();
    else
      video->MediaPause();
    if (sprite->visible == 1 && sprite->DTS == 1) video->ShowWindow();
  } else {
    video->MediaPause();
    if (sprite->DTS == 1) video->ShowWindow();
  }
}

void ServiceIfOpen(CSprite* sprite) {
  if (sprite->video && sprite->video->IsOpen()) sprite->video->ServiceMovie();
}

class CSprite_IMoaMmXSpriteActor
    : public xtras::XtraWrapper<CSprite_IMoaMmXSpriteActor, IMoaMmXSpriteActor, CSprite> {
 public:
  // The host may take and drop several of these: the video lives with the instance.
  MoaError Construct() {
    if (!owner()->video) owner()->video = new DShowVideo;
    return kMoaErr_NoErr;
  }

  MoaError GetProp(MoaMmSymbol symbol, MoaMmValue* value) override {
    return SpriteGetProp(owner(), symbol, value);
  }
  MoaError SetProp(MoaMmSymbol symbol, MoaMmValue value) override {
    return SpriteSetProp(owner(), symbol, value);
  }
  MoaError CallFunction(MoaMmSymbol symbol, MoaLong count, const MoaMmValue* args,
                        MoaMmValue* result) override {
    return SpriteCallFunction(owner(), symbol, count, args, result);
  }
  MoaError SetCallback(IMoaMmSpriteCallback* callback) override {
    return SpriteSetCallback(owner(), callback);
  }
  MoaError Notify(MoaLong message, void* data) override {
    return SpriteNotify(owner(), message, data);
  }
  MoaError GetCaps(MoaMmSpriteCaps* caps) override { return SpriteGetCaps(owner(), caps); }
  MoaError CollectChanges(const MoaMmSpriteInfo* info,
                          IMoaMmChangeCollector* collector) override {
    // The whole sprite changes at every frame.
    if (info && collector) collector->AddChangeRect(&info->bounds);
    return kMoaErr_NoErr;
  }
  MoaError ContainsPoint(const MoaMmSpriteInfo*, const MoaPoint*, MoaBool* result) override {
    // The whole rectangle counts as a hit; the point is not looked at.
    if (result) *result = 1;
    return kMoaErr_NoErr;
  }
  MoaError Image(const MoaMmSpriteInfo* info, const MoaMmPlayerState* state,
                 IMoaMmGC* gc) override {
    return SpriteImage(owner(), info, state, gc);
  }
  MoaError Event(const MoaMmEventInfo* event, const MoaMmPlayerState* state,
                 MoaBool* handled) override {
    return SpriteEvent(owner(), event, state, handled);
  }
};

}  // namespace

MoaError MoaCreate_CSprite(void* instance) {
  auto* sprite = static_cast<CSprite*>(instance);
  // The header is saved across the clearing because it holds the host's callback. Zeroing the rest
  // makes the pointers null, which the later null tests and releases depend on.
  const MoaInstanceHeader header = sprite->header;
  std::memset(static_cast<void*>(sprite), 0, sizeof(CSprite));
  sprite->header = header;
  sprite->visible = 1;
  sprite->DTS = 1;
  QueryInto(header.callback, IID_IMoaMmUtils, &sprite->utils);
  QueryInto(header.callback, IID_IMoaMmImage, &sprite->images);
  return kMoaErr_NoErr;
}

void MoaDestroy_CSprite(void* instance) {
  auto* sprite = static_cast<CSprite*>(instance);
  // The strip was built with a pointer to the video, so it has to go before the video is deleted.
  SpriteCloseVideo(sprite);
  delete sprite->video;
  sprite->video = nullptr;
  // These are the references the sprite holds itself. The settings, paths and cues pointers are
  // borrowed from the sender of the messages and are not freed here.
  ReleaseAndClear(&sprite->cue_callback);
  ReleaseAndClear(&sprite->sprite_callback);
  ReleaseAndClear(&sprite->dr_sprite_callback);
  ReleaseAndClear(&sprite->asset_callback);
  ReleaseAndClear(&sprite->asset);
  ReleaseAndClear(&sprite->utils);
  ReleaseAndClear(&sprite->images);
}

MoaError Build_CSprite_IMoaMmXSpriteActor(void* instance, void** wrapper) {
  return CSprite_IMoaMmXSpriteActor::Build(instance, wrapper);
}

// Empties the video but keeps the object, so the same one can open the file again; the strip is
// deleted and OpenVideo builds a new one. Does nothing harmful when called twice, as the strip
// pointer is cleared.
void SpriteCloseVideo(CSprite* sprite) {
  if (sprite->video && sprite->video->IsOpen()) sprite->video->DeleteContents();
  delete sprite->toolbar;
  sprite->toolbar = nullptr;
}

MoaError SpriteSetCallback(CSprite* sprite, IMoaMmSpriteCallback* callback) {
  // The new reference is taken before the old one is dropped: if the host passes the same callback
  // again, releasing first could destroy it.
  if (callback) callback->AddRef();
  ReleaseAndClear(&sprite->sprite_callback);
  ReleaseAndClear(&sprite->dr_sprite_callback);
  ReleaseAndClear(&sprite->cue_callback);
  sprite->sprite_callback = callback;
  QueryInto(callback, IID_IMoaDrSpriteCallback, &sprite->dr_sprite_callback);
  QueryInto(callback, IID_IMoaMmCuePointCallback, &sprite->cue_callback);
  return kMoaErr_NoErr;
}

MoaError SpriteNotify(CSprite* sprite, MoaLong message, void* data) {
  switch (message) {
    case kSpriteMsgAsset: {
      auto* asset = static_cast<IMoaMmXAsset*>(data);
      if (asset) asset->AddRef();
      // Released after the AddRef above for the same reason as in SpriteSetCallback.
      ReleaseAndClear(&sprite->asset);
      sprite->asset = asset;
      return kMoaErr_NoErr;
    }
    case kSpriteMsgProps:
      // Kept without a copy, so the record must outlive its use here, and changes made to it by
      // the member are seen directly.
      sprite->settings = static_cast<VideoProperties*>(data);
      LoadDefaults(sprite);
      return kMoaErr_NoErr;
    case kSpriteMsgSettingsChanged:
      // The mode, the strip and the playback settings are applied when the file is opened, so new
      // settings take effect by closing now; the redraw asks for the image that can open it again.
      SpriteCloseVideo(sprite);
      LoadDefaults(sprite);
      Redraw(sprite);
      return kMoaErr_NoErr;
    case kSpriteMsgCues:
      sprite->cues = static_cast<CuePointList*>(data);
      return kMoaErr_NoErr;
    case kSpriteMsgPaths:
      sprite->paths = static_cast<MVLinkedPathInfo*>(data);
      return kMoaErr_NoErr;
    case kSpriteMsgAssetCallback: {
      auto* callback = static_cast<IMoaMmAssetCallback*>(data);
      if (callback) callback->AddRef();
      ReleaseAndClear(&sprite->asset_callback);
      sprite->asset_callback = callback;
      return kMoaErr_NoErr;
    }
    case kSpriteMsgCuesChanging:
      // next_cue is an index into the list, so it would point at the wrong entry once the list
      // changes.
      if (sprite->video) sprite->video->next_cue = 0;
      return kMoaErr_NoErr;
    default:
      return kMoaErr_MessageNotHandled;
  }
}

MoaError SpriteGetCaps(CSprite* sprite, MoaMmSpriteCaps* caps) {
  if (!caps) return kMoaErr_BadParam;
  // Follows the mode in use, not the stored setting; before the settings arrive this is the 1 set
  // at creation.
  if (sprite->DTS == 1)
    *caps = MoaMmSpriteCaps{{0xFA, 0, 2, 2}};
  else
    *caps = MoaMmSpriteCaps{{0xFA, 0xCC, 1, 1}};
  return kMoaErr_NoErr;
}

// Advances next_cue past the cue points that the current time has reached and reports the last of
// them. With cues at 1000, 2000 and 3000 and the time at 2500, next_cue goes from 0 to 2 and the
// host gets one call, for index 1.
void SpriteCheckCuePoints(CSprite* sprite) {
  VideoObject* video = sprite->video;
  if (!video || !sprite->settings) return;
  const bool open = video->IsOpen();
  const int32_t t = open ? video->GetCurrentStreamTime() : 0;
  // Reaching the duration marks the video stopped, so kPropMediabusy, which reads the state after
  // this check, answers 0.
  if (open && t == sprite->settings->duration) video->state = kVideoStopped;
  if (!sprite->cues) return;
  bool passed = false;
  while (video->next_cue < sprite->cues->count()) {
    // A cue point past the end fires when the end is reached. Times compare unsigned.
    uint32_t c = static_cast<uint32_t>(sprite->cues->getMilliseconds(video->next_cue));
    const uint32_t end = static_cast<uint32_t>(sprite->settings->duration);
    // With a duration of 5000, a cue at 9000 is treated as 5000. A negative time such as -1 is
    // 4294967295 when unsigned and is held to the end in the same way.
    if (end < c) c = end;
    if (static_cast<uint32_t>(t) < c) break;
    ++video->next_cue;
    passed = true;
  }
  if (passed && sprite->cue_callback) {
    // next_cue has already moved on, so the cue just passed is one below it.
    const MoaMmCuePoint point = sprite->cues->getCuePoint(video->next_cue - 1);
    sprite->cue_callback->CuePointPassed(&point, video->next_cue - 1);
  }
}

MoaError SpriteImage(CSprite* sprite, const MoaMmSpriteInfo* info,
                     const MoaMmPlayerState* state, IMoaMmGC* gc) {
  // Nothing to draw is not an error for the host: the early exits here all return kMoaErr_NoErr.
  if (!info || !gc || !sprite->video || !sprite->settings) return kMoaErr_NoErr;
  MoaMmNativeGCInfo native{};
  if (gc->GetNativeGCInfo(&native) != kMoaErr_NoErr) return kMoaErr_NoErr;
  // Stays 0 when the host draws into a bitmap, which has no window to be the parent; other kinds
  // of target are left undrawn.
  MoaNativeWindow parent = 0;
  if (native.type == kMoaMmNativeGC_Window)
    parent = native.window;
  else if (native.type != kMoaMmNativeGC_Dib)
    return kMoaErr_NoErr;
  VideoObject* video = sprite->video;
  // The call that opens the file draws nothing itself; frame and strip appear from the next image
  // on.
  if (video->state == kVideoClosed) {
    OpenVideo(sprite, info, state, parent);
    return kMoaErr_NoErr;
  }
  if (video->state == kVideoFailed) return kMoaErr_NoErr;
  const MoaRect& r = info->bounds;
  const int32_t strip = StripHeight(sprite);
  if (!SameRect(r, sprite->last_rect)) {
    video->SetRect(static_cast<int16_t>(r.left), static_cast<int16_t>(r.top),
                   static_cast<int16_t>(r.right - r.left),
                   static_cast<int16_t>(r.bottom - r.top - strip));
    if (sprite->toolbar) sprite->toolbar->Resize(static_cast<int16_t>(r.right - r.left));
  }
  // Checked before ServiceMovie, which may act on the end of the media and, with loop set, go back
  // to the segment start; the time read here is the one before that jump.
  SpriteCheckCuePoints(sprite);
  video->ServiceMovie();
  sprite->last_rect = r;
  // With DTS 1 the video shows in its own window, so there is no frame to copy.
  if (sprite->DTS != 1 && sprite->visible == 1) {
    ImageBuffer* buffer = video->image_buffer();
    if (!buffer || !buffer->image() || !buffer->header()) return kMoaErr_NoErr;
    const MoaBitmapInfoHeader* header = buffer->header();
    // A bitmap header has a negative height when its rows run from the top down, so -240 must be
    // taken as 240 rows.
    const MoaRect source{0, 0, header->biHeight < 0 ? -header->biHeight : header->biHeight,
                         header->biWidth};
    // The strip keeps the bottom of the bounds, and the frame is scaled into what lies above it.
    const MoaRect target{r.top, r.left, r.bottom - strip, r.right};
    IMoaMmGC2* gc2 = nullptr;
    QueryInto(gc, IID_IMoaMmGC2, &gc2);
    // The interface is queried for each image and released at once; without it the frame is
    // skipped and the strip is still drawn.
    if (gc2) {
      gc2->DrawImage(&target, buffer->image(), &source, info->ink, info->foreColor,
                     info->backColor);
      gc2->Release();
    }
  }
  if (sprite->toolbar && sprite->visible == 1) sprite->toolbar->Image(info, state, gc);
  return kMoaErr_NoErr;
}

MoaError SpriteEvent(CSprite* sprite, const MoaMmEventInfo* event,
                     const MoaMmPlayerState* state, MoaBool* handled) {
  if (!event || !handled) return kMoaErr_NoErr;
  *handled = 0;
  VideoObject* video = sprite->video;
  const bool open = video && video->IsOpen();
  switch (event->code) {
    case kMoaMmEvent_MouseDown:
    case kMoaMmEvent_MouseDoubleDown:
    case kMoaMmEvent_MouseUp:
    case kMoaMmEvent_MouseUpOutside:
    case kMoaMmEvent_MouseMove:
      // The strip decides whether a mouse event counts as handled; without a strip it stays 0.
      if (sprite->toolbar) sprite->toolbar->ProcessEvent(event, state, handled);
      break;
    case kMoaMmEvent_FirstFrame: {
      char* full = sprite->paths ? sprite->paths->GetString() : nullptr;
      // Tries the path before the first image needs it. The second attempt, with 1, is made only
      // when the one with 0 fails; OpenVideo later tries with 0 alone.
      if (full && full[0] != '\0' &&
          sprite->paths->ResolvePath(sprite->asset_callback, 0) != kMoaErr_NoErr)
        sprite->paths->ResolvePath(sprite->asset_callback, 1);
      delete[] full;
      break;
    }
    case kMoaMmEvent_Removed:
    case kMoaMmEvent_EndOfScript:
      SpriteCloseVideo(sprite);
      *handled = 1;
      break;
    case kMoaMmEvent_Play:
      // When the file is not open yet there is nothing to start; OpenVideo looks at the player
      // state and pausedatstart itself.
      if (open && sprite->settings && sprite->settings->pausedatstart == 0) video->MediaPlay();
      *handled = 1;
      break;
    case kMoaMmEvent_Stop:
      if (open) video->MediaPause();
      *handled = 1;
      break;
    default:
      break;
  }
  return kMoaErr_NoErr;
}

MoaError SpriteGetProp(CSprite* sprite, MoaMmSymbol symbol, MoaMmValue* value) {
  VideoObject* video = sprite->video;
  if (!video || !value || !sprite->utils) return kMoaErr_BadParam;
  // After a failed open, all properties answer with this error, even those kept in the sprite.
  if (Failed(sprite)) return kMoaErr_Failed;
  IMoaMmUtils* utils = sprite->utils;
  switch (PropSym::SymbolToIndex(symbol)) {
    case kPropDuration:
      return utils->IntegerToValue(video->GetDuration(), value);
    case kPropVolume:
      return utils->IntegerToValue(video->GetVolume(), value);
    case kPropBalance:
      return utils->IntegerToValue(video->GetBalance(), value);
    case kPropRate:
    case kPropMovierate:
      // A video that is not running reads as an integer 0, whatever rate has been set.
      if (video->state == kVideoRunning) return utils->FloatToValue(video->GetRate(), value);
      return utils->IntegerToValue(0, value);
    case kPropDTS:
      return utils->IntegerToValue(sprite->DTS, value);
    case kPropVisible:
      return utils->IntegerToValue(sprite->visible, value);
    case kPropImage:
      return video->GetImage(sprite->images, value);
    case kPropCurrenttime:
    case kPropMovietime:
      return utils->IntegerToValue(video->GetCurrentStreamTime(), value);
    case kPropMediabusy:
      // Reading this property also does the work of an image call, so a script that polls it keeps
      // the video, strip and cue points moving. The state is read last, after these steps may have
      // changed it.
      video->ServiceMovie();
      if (sprite->toolbar) sprite->toolbar->Image();
      SpriteCheckCuePoints(sprite);
      return utils->IntegerToValue(video->state == kVideoRunning ? 1 : 0, value);
    case kPropMostrecentcuepoint:
      // The count of cue points passed, which is the number of the latest one counted from 1; 0
      // means none.
      return utils->IntegerToValue(video->next_cue, value);
    default:
      return kMoaErr_UnknownProp;
  }
}

MoaError SpriteSetProp(CSprite* sprite, MoaMmSymbol symbol, MoaMmValue value) {
  VideoObject* video = sprite->video;
  if (!video || !sprite->utils) return kMoaErr_BadParam;
  if (Failed(sprite)) return kMoaErr_Failed;
  switch (PropSym::SymbolToIndex(symbol)) {
    case kPropVolume:
      video->SetVolume(static_cast<int16_t>(ToInteger(sprite, value)));
      return kMoaErr_NoErr;
    case kPropBalance:
      video->SetBalance(static_cast<int16_t>(ToInteger(sprite, value)));
      return kMoaErr_NoErr;
    case kPropRate:
    case kPropMovierate: {
      const double r = ToFloat(sprite, value);
      // The graph plays forwards only: a negative rate is refused, not silently dropped.
      if (!(r >= 0.0)) return kMoaErr_BadParam;
      video->SetRate(r);
      // Rate and playback go together: 0 pauses, and a positive rate starts a video that is not
      // running.
      if (r == 0.0)
        video->MediaPause();
      else if (r > 0.0 && video->state != kVideoRunning)
        video->MediaPlay();
      ServiceIfOpen(sprite);
      return kMoaErr_NoErr;
    }
    case kPropVisible:
      // Only 1 means visible; a value such as 2 hides the sprite.
      sprite->visible = ToInteger(sprite, value) == 1 ? 1 : 0;
      // Showing or hiding applies directly to the window mode. Off screen, SpriteImage tests the
      // visible flag, which is why a redraw is requested below.
      if (sprite->DTS == 1) {
        if (sprite->visible)
          video->ShowWindow();
        else
          video->HideWindow();
      }
      if (sprite->toolbar) sprite->toolbar->SetVisible(static_cast<uint8_t>(sprite->visible));
      Redraw(sprite);
      return kMoaErr_NoErr;
    case kPropCurrenttime:
    case kPropMovietime:
      video->SetCurrentStreamTime(ToInteger(sprite, value));
      ServiceIfOpen(sprite);
      // Play or pause is issued again after the move, so a running video goes on and others stay
      // paused at the new time.
      if (video->state == kVideoRunning)
        video->MediaPlay();
      else
        video->MediaPause();
      // Cue points are counted afresh from the new time. After a jump to 2500 with cues at 1000
      // and 2000, the next check passes both and reports index 1.
      video->next_cue = 0;
      return kMoaErr_NoErr;
    default:
      return kMoaErr_UnknownProp;
  }
}

MoaError SpriteCallFunction(CSprite* sprite, MoaMmSymbol symbol, MoaLong count,
                            const MoaMmValue* args, MoaMmValue* result) {
  VideoObject* video = sprite->video;
  if (!video || !sprite->utils) return kMoaErr_BadParam;
  if (Failed(sprite)) return kMoaErr_Failed;
  // The first argument is the sprite itself.
  auto arg = [&](MoaLong i) -> MoaLong {
    // A missing argument reads as 0, so playsegment with one number gets an end of 0.
    return i < count && args ? ToInteger(sprite, args[i]) : 0;
  };
  MoaError err = kMoaErr_NoErr;
  switch (PropSym::SymbolToIndex(symbol)) {
    case kPropPlay:
      video->MediaPlay();
      break;
    case kPropPause:
      video->MediaPause();
      break;
    case kPropSeek:
      video->SetCurrentStreamTime(arg(1));
      // Unlike setting the current time, a seek leaves the video paused even if it was running.
      video->MediaPause();
      video->next_cue = 0;
      break;
    case kPropStepforward:
      video->MediaStepFwd();
      break;
    case kPropStepback:
      video->MediaStepBack();
      break;
    case kPropPlaysegment:
      // The segment goes in first, as setting it moves an open video to the segment's start, from
      // where playback then runs.
      video->SetActiveSegment(arg(1), arg(2));
      video->MediaPlay();
      video->next_cue = 0;
      break;
    case kPropIspastcuepoint:
      // Cue points are numbered from 1 here: with two passed, 2 answers 1 and 3 answers 0. The
      // count is that of the last SpriteCheckCuePoints, which is not run again for the question.
      if (result) err = sprite->utils->IntegerToValue(arg(1) <= video->next_cue ? 1 : 0, result);
      break;
    default:
      err = kMoaErr_UnknownMethod;
      break;
  }
  // Lets an open video act on the command right away instead of waiting for the next image.
  ServiceIfOpen(sprite);
  return err;
}

}  // namespace vidarro
