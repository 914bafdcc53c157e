/*
 * Runs one browser sprite on the stage, from Lingo calls to the window that shows the page.
 * Construct turns the method and property names into host symbols; GetProp and CallFunction map a
 * symbol back to its index and act on it. Image drives the life of the window through the sprite's
 * state: it creates the window, moves it, or draws a placeholder, and the stop events end it
 * again. The window writes its event texts and back/forward flags straight into buffers in the
 * instance record, where GetProp and the getter methods read them.
 */
#include "xtras/netpane/browser_sprite.h"

#include <array>
#include <cstring>
#include <new>
#include <string>

#include "xtras/common/xtra_wrapper.h"
#include "xtras/netpane/browser_asset.h"

namespace netpane {
namespace {

// The values index both kSpriteNames and the symbols array in the record, so the enum and the name
// table must keep the same order. IsProperty also relies on kLastEvent to kLastTitle staying next
// to each other.
enum SpriteName : int {
  kGoBack,
  kGoHome,
  kGoForward,
  kGoSearch,
  kNavigate,
  kRefresh,
  kRefresh2,
  kStop,
  kGetLocationName,
  kGetLocationUrl,
  kGetBusy,
  kGoStartUrl,
  kGetType,
  kGetFileToNavigate,
  kGetUrlToNavigate,
  kBrowserPrint,
  kBrowserPrintNoPrompt,
  kChangeFontSize,
  kBrowserSaveAs,
  kBrowserPrintPreview,
  kBrowserPageSetup,
  kBrowserCopy,
  kBrowserPaste,
  kBrowserUndo,
  kBrowserRedo,
  kBrowserSelectAll,
  kBrowserClearSelection,
  kLastEvent,
  kLastDownloadEvent,
  kLastStatusText,
  kStatusText,
  kLastTitle,
  kGetLastEvent,
  kGetLastDownloadEvent,
  kGetLastStatusText,
  kGetStatusText,
  kGetLastTitle,
  kSetFocusOnStage,
  kSetFocusOnBrowser,
  kGoBackEnabled,
  kGoForwardEnabled,
};

// The array length is fixed by kSpriteNameCount. A name too many fails to compile, but one too few
// leaves a null pointer at the end, which Construct would pass to StringToSymbol.
constexpr std::array<const char*, kSpriteNameCount> kSpriteNames = {
    "GoBack",
    "GoHome",
    "GoForward",
    "GoSearch",
    "Navigate",
    "Refresh",
    "Refresh2",
    "Stop",
    "GetLocationName",
    "GetLocationURL",
    "GetBusy",
    "GoStartURL",
    "GetType",
    "GetFileToNavigate",
    "GetURLToNavigate",
    "BrowserPrint",
    "BrowserPrintNoPrompt",
    "ChangeFontSize",
    "BrowserSaveAs",
    "BrowserPrintPreview",
    "BrowserPageSetup",
    "BrowserCopy",
    "BrowserPaste",
    "BrowserUndo",
    "BrowserRedo",
    "BrowserSelectAll",
    "BrowserClearSelection",
    "lastevent",
    "lastdownloadevent",
    "laststatustext",
    "statustext",
    "lasttitle",
    "getlastevent",
    "getlastdownloadevent",
    "getlaststatustext",
    "getstatustext",
    "getlasttitle",
    "setfocusonstage",
    "setfocusonbrowser",
    "gobackenabled",
    "goforwardenabled",
};

// The methods that send one document command: command, option and input. ChangeFontSize
// asks for the largest zoom whatever Lingo passes.
struct DocumentCommand {
  int name;
  uint32_t command;
  uint32_t option;
  bool has_input;
  // Passed on only when has_input is true; the rows without input hold 0 as filler.
  int32_t input;
};
// BrowserPrint and BrowserPrintNoPrompt share a command and differ only in the option, 0 against
// 2. BrowserSelectAll has no row because it must move the focus first, which CallFunction does in
// its switch.
constexpr DocumentCommand kDocumentCommands[] = {
    {kBrowserPrint, kCmdPrint, 0, false, 0},
    {kBrowserPrintNoPrompt, kCmdPrint, 2, false, 0},
    {kBrowserSaveAs, kCmdSaveAs, 0, false, 0},
    {kBrowserPrintPreview, kCmdPrintPreview, 0, false, 0},
    {kBrowserPageSetup, kCmdPageSetup, 0, false, 0},
    {kBrowserCopy, kCmdCopy, 0, false, 0},
    {kBrowserPaste, kCmdPaste, 0, false, 0},
    {kBrowserUndo, kCmdUndo, 0, false, 0},
    {kBrowserRedo, kCmdRedo, 0, false, 0},
    {kBrowserClearSelection, kCmdClearSelection, 0, false, 0},
    {kChangeFontSize, kCmdZoom, 2, true, 5},
};

// The capabilities a browser sprite reports.
constexpr MoaMmSpriteCaps kSpriteCaps = {{240, 2, 2, 2}};

using xtras::QueryInto;
using xtras::ReleaseAndClear;

// Returns the index of the symbol in the name table, or -1. Symbol 0 is refused up front because
// the record starts zeroed: without utils the slots all stay 0, and symbol 0 would otherwise match
// index 0, GoBack.
int SpriteNameOf(const CBrowserSprite* sprite, MoaMmSymbol symbol) {
  if (symbol == 0) return -1;
  for (int i = 0; i < kSpriteNameCount; ++i) {
    if (sprite->symbols[i] == symbol) return i;
  }
  return -1;
}

// Separates readable properties from callable methods, so that GetProp and CallFunction each
// refuse the other's names. The getter twins such as getlastevent count as methods. The -1 of an
// unknown name lies below the range and gives false.
bool IsProperty(int name) {
  return (name >= kLastEvent && name <= kLastTitle) || name == kGoBackEnabled ||
         name == kGoForwardEnabled;
}

// A property and its getter method share one buffer, so both read the same text. The pointer leads
// into the record and its content changes as the window reports events. Names without a buffer
// give null, so callers must pass text names only.
const char* BufferOf(CBrowserSprite* sprite, int name) {
  switch (name) {
    case kLastEvent:
    case kGetLastEvent:
      return sprite->last_event;
    case kLastDownloadEvent:
    case kGetLastDownloadEvent:
      return sprite->last_download_event;
    case kLastStatusText:
    case kGetLastStatusText:
      return sprite->last_status_text;
    case kStatusText:
    case kGetStatusText:
      return sprite->status_text;
    case kLastTitle:
    case kGetLastTitle:
      return sprite->last_title;
    default:
      return nullptr;
  }
}

// A null out means the caller wants no result, which counts as success. The utils pointer must not
// be null.
MoaError TextValue(IMoaMmUtils* utils, const std::string& text, MoaMmValue* out) {
  if (out == nullptr) return kMoaErr_NoErr;
  return utils->StringToValue(text.c_str(), out);
}

// Gives the window pointers into this record, so the record has to outlive the window's use of
// them. The block is passed as it stands now: a block that arrives later through Notify reaches a
// running window only at the next call of this function.
void ApplyOutputs(CBrowserSprite* sprite) {
  CWebBrowser2& window = WindowOf(sprite);
  window.SetOutputs(BrowserOutputs{&sprite->back_enabled, &sprite->forward_enabled,
                                   sprite->last_event, sprite->last_download_event,
                                   sprite->last_status_text, sprite->status_text,
                                   sprite->last_title});
  window.SetBlock(sprite->block);
}

void EndControl(CBrowserSprite* sprite) {
  CWebBrowser2& window = WindowOf(sprite);
  // A load in progress is stopped before the window is destroyed. The sprite's state is left alone
  // here; Event resets it after the call.
  if (window.exists() && window.control()->Busy()) window.control()->Call(kDispStop);
  window.DestroyWindow();
}

MoaNativeWindow DialogParent(CBrowserSprite* sprite) {
  MoaLong reserved = 0;
  MoaNativeWindow parent = 0;
  if (sprite->utils != nullptr) sprite->utils->GetDialogParent(&reserved, &parent);
  return parent;
}

class CBrowserSprite_IMoaMmXSpriteActor
    : public xtras::XtraWrapper<CBrowserSprite_IMoaMmXSpriteActor, IMoaMmXSpriteActor,
                                CBrowserSprite> {
 public:
  // Without utils the symbols stay 0, so SpriteNameOf finds nothing and names are answered as
  // unknown.
  MoaError Construct() {
    CBrowserSprite* sprite = owner();
    if (sprite->utils == nullptr) return kMoaErr_NoErr;
    for (int i = 0; i < kSpriteNameCount; ++i) {
      sprite->utils->StringToSymbol(kSpriteNames[i], &sprite->symbols[i]);
    }
    return kMoaErr_NoErr;
  }

  MoaError GetProp(MoaMmSymbol symbol, MoaMmValue* value) override {
    CBrowserSprite* sprite = owner();
    const int name = SpriteNameOf(sprite, symbol);
    // The name is checked before the pointers, so an unknown property gives UnknownProp even when
    // value is null.
    if (!IsProperty(name)) return kMoaErr_UnknownProp;
    if (value == nullptr || sprite->utils == nullptr) return kMoaErr_BadParam;
    if (name == kGoBackEnabled) return sprite->utils->IntegerToValue(sprite->back_enabled, value);
    if (name == kGoForwardEnabled) {
      return sprite->utils->IntegerToValue(sprite->forward_enabled, value);
    }
    return sprite->utils->StringToValue(BufferOf(sprite, name), value);
  }

  MoaError SetProp(MoaMmSymbol, MoaMmValue) override { return kMoaErr_UnknownProp; }

  MoaError CallFunction(MoaMmSymbol symbol, MoaLong count, const MoaMmValue* args,
                        MoaMmValue* result) override;

  MoaError SetCallback(IMoaMmSpriteCallback* callback) override {
    CBrowserSprite* sprite = owner();
    // The new callback is referenced before the old one is released, so setting the same callback
    // again cannot destroy it in between. A null callback drops the old references and leaves
    // sprite_callback null, which Event checks for.
    if (callback != nullptr) callback->AddRef();
    ReleaseAndClear(&sprite->companion);
    ReleaseAndClear(&sprite->dr_sprite_callback);
    ReleaseAndClear(&sprite->sprite_callback);
    sprite->sprite_callback = callback;
    QueryInto(callback, IID_IMoaDrSpriteCallback, &sprite->dr_sprite_callback);
    QueryInto(callback, IID_IMoaMmSpriteCompanion, &sprite->companion);
    return kMoaErr_NoErr;
  }

  MoaError Notify(MoaLong msg, void* data) override {
    CBrowserSprite* sprite = owner();
    switch (msg) {
      case kSpriteMsgAsset: {
        auto* asset = static_cast<IMoaMmXAsset*>(data);
        // Same order as in SetCallback: reference the new asset first, in case it is the one
        // already held.
        if (asset != nullptr) asset->AddRef();
        ReleaseAndClear(&sprite->asset_info);
        ReleaseAndClear(&sprite->asset);
        sprite->asset = asset;
        QueryInto(asset, IID_IMoaMmAssetInfo, &sprite->asset_info);
        return kMoaErr_NoErr;
      }
      case kSpriteMsgBlock:
        // The block is borrowed, not owned: no reference is taken, so it must stay valid for as
        // long as the sprite or its window uses it.
        sprite->block = static_cast<PropsBlock*>(data);
        return kMoaErr_NoErr;
      case kSpriteMsgUrlLists:
        // Without a live window there is nothing to refresh, and nothing is lost, since Image
        // loads the lists when it creates one. The message is reported as not handled even after
        // the refresh, and the tests rely on that.
        if (sprite->state == kSpriteControl) {
          ApplyOutputs(sprite);
          WindowOf(sprite).UpdateUrlLists();
        }
        return kMoaErr_MessageNotHandled;
      default:
        return kMoaErr_MessageNotHandled;
    }
  }

  MoaError GetCaps(MoaMmSpriteCaps* caps) override {
    if (caps == nullptr) return kMoaErr_BadParam;
    *caps = kSpriteCaps;
    return kMoaErr_NoErr;
  }

  // Reports the sprite's whole rectangle on each call, without comparing it with an earlier one.
  MoaError CollectChanges(const MoaMmSpriteInfo* info, IMoaMmChangeCollector* collector) override {
    if (info != nullptr && collector != nullptr) collector->AddChangeRect(&info->bounds);
    return kMoaErr_NoErr;
  }

  MoaError ContainsPoint(const MoaMmSpriteInfo*, const MoaPoint*, MoaBool* result) override {
    if (result != nullptr) *result = 1;
    return kMoaErr_NoErr;
  }

  MoaError Image(const MoaMmSpriteInfo* info, const MoaMmPlayerState* state, IMoaMmGC* gc) override;

  MoaError Event(const MoaMmEventInfo* event, const MoaMmPlayerState*, MoaBool* handled) override {
    CBrowserSprite* sprite = owner();
    MoaBool done = 0;
    switch (event != nullptr ? event->code : 0) {
      case kMoaMmEvent_Removed:
      case kMoaMmEvent_Stop:
      case kMoaMmEvent_EndOfScript:
        // Going back to kSpriteNoControl lets the next image request during playback create a new
        // window. A sprite in kSpriteCreateFailed keeps that state through these events, so
        // creation is not tried again for it.
        if (sprite->state == kSpriteControl) {
          EndControl(sprite);
          sprite->state = kSpriteNoControl;
        }
        done = 1;
        break;
      case kMoaMmEvent_Exposed:
        if (sprite->sprite_callback != nullptr) sprite->sprite_callback->InvalidateSprite();
        done = 1;
        break;
      case kMoaMmEvent_FirstFrame:
        // The callback is asked for operation 1, yet the event stays unhandled, unlike the
        // removal, stop and exposure events.
        if (sprite->sprite_callback != nullptr) {
          sprite->sprite_callback->SpriteOperation(1, nullptr);
        }
        break;
      default:
        break;
    }
    if (handled != nullptr) *handled = done;
    return kMoaErr_NoErr;
  }
};

MoaError CBrowserSprite_IMoaMmXSpriteActor::CallFunction(MoaMmSymbol symbol, MoaLong count,
                                                         const MoaMmValue* args,
                                                         MoaMmValue* result) {
  CBrowserSprite* sprite = owner();
  const int name = SpriteNameOf(sprite, symbol);
  // The checks run in a fixed order: unknown names and properties give UnknownMethod, then missing
  // utils gives NotSupported, and only then is the window looked at. A call without a live window
  // prints a message and returns success with the result untouched, so a script goes on running.
  if (name < 0 || IsProperty(name)) return kMoaErr_UnknownMethod;
  IMoaMmUtils* utils = sprite->utils;
  if (utils == nullptr) return kMoaErr_NotSupported;
  CWebBrowser2& window = WindowOf(sprite);
  if (sprite->state != kSpriteControl || !window.exists()) {
    utils->PrintMessage("browser not loaded");
    return kMoaErr_NoErr;
  }
  BrowserControl* control = window.control();
  switch (name) {
    case kGoBack:
    case kGoForward: {
      // The flags come from the window's command-state events, not from a query to the control.
      // When the direction is unavailable, Lingo gets the text "disabled" instead of an error.
      const int32_t flag = name == kGoBack ? sprite->back_enabled : sprite->forward_enabled;
      if (flag == 1) {
        control->Call(name == kGoBack ? kDispGoBack : kDispGoForward);
        return kMoaErr_NoErr;
      }
      return TextValue(utils, "disabled", result);
    }
    case kGoHome:
      control->Call(kDispGoHome);
      return kMoaErr_NoErr;
    case kGoSearch:
      control->Call(kDispGoSearch);
      return kMoaErr_NoErr;
    case kRefresh:
      control->Call(kDispRefresh);
      return kMoaErr_NoErr;
    case kStop:
      control->Call(kDispStop);
      return kMoaErr_NoErr;
    case kRefresh2:
      control->Refresh2(2);
      return kMoaErr_NoErr;
    case kNavigate: {
      char buffer[kUrlEntrySize] = {};
      // The first argument is the instance itself, so the URL is args[1] and count must be at
      // least 2. The buffer starts zeroed, so a missing argument navigates to an empty string, and
      // a long URL is cut to fit: the tests pass 300 characters and see 254 arrive.
      if (count >= 2 && args != nullptr) utils->ValueToString(args[1], buffer, kUrlEntrySize);
      buffer[kUrlEntrySize - 1] = '\0';
      control->Navigate(buffer);
      return kMoaErr_NoErr;
    }
    case kGoStartUrl:
      // With no block the call does nothing and still succeeds.
      if (sprite->block != nullptr) control->Navigate(SlotText(sprite->block->start_url));
      return kMoaErr_NoErr;
    case kGetLocationName:
      return TextValue(utils, control->GetText(kDispLocationName), result);
    case kGetLocationUrl:
      return TextValue(utils, control->GetText(kDispLocationUrl), result);
    case kGetType:
      return TextValue(utils, control->GetText(kDispType), result);
    case kGetBusy:
      return result != nullptr ? utils->IntegerToValue(control->Busy() ? 1 : 0, result)
                               : kMoaErr_NoErr;
    case kGetFileToNavigate: {
      std::string path;
      // Cancelling gives Lingo an empty string here, whereas a cancelled GetURLToNavigate leaves
      // the result untouched.
      if (!AskFileToNavigate(DialogParent(sprite), &path)) path.clear();
      return TextValue(utils, path, result);
    }
    case kGetUrlToNavigate: {
      std::string url;
      if (AskUrlToNavigate(DialogParent(sprite), &url)) return TextValue(utils, url, result);
      return kMoaErr_NoErr;
    }
    case kGetLastEvent:
    case kGetLastDownloadEvent:
    case kGetLastStatusText:
    case kGetStatusText:
    case kGetLastTitle:
      return TextValue(utils, BufferOf(sprite, name), result);
    case kSetFocusOnStage:
      control->Focus(true);
      return kMoaErr_NoErr;
    case kSetFocusOnBrowser:
      control->Focus(false);
      return kMoaErr_NoErr;
    case kBrowserSelectAll:
      // The browser takes the focus before the command is sent; the tests check this order.
      control->Focus(false);
      control->Exec(kCmdSelectAll, 0, false, 0);
      return kMoaErr_NoErr;
    default:
      break;
  }
  // Names without a case of their own are looked up here. A new name needs either a case or a row,
  // or it ends as UnknownMethod.
  for (const DocumentCommand& c : kDocumentCommands) {
    if (c.name == name) {
      control->Exec(c.command, c.option, c.has_input, c.input);
      return kMoaErr_NoErr;
    }
  }
  return kMoaErr_UnknownMethod;
}

MoaError CBrowserSprite_IMoaMmXSpriteActor::Image(const MoaMmSpriteInfo* info,
                                                  const MoaMmPlayerState* state, IMoaMmGC* gc) {
  CBrowserSprite* sprite = owner();
  if (info == nullptr || state == nullptr || gc == nullptr) return kMoaErr_NoErr;
  IMoaCallback* callback = sprite->header.callback;
  void* module = nullptr;
  // Paired with EndUsingResources at the end, so nothing between the two may return early. The
  // null checks above come before the pair opens.
  callback->BeginUsingResources(xtras::gXtraFileRef, &module);
  MoaMmNativeGCInfo native{};
  gc->GetNativeGCInfo(&native);
  const MoaRect& r = info->bounds;
  if (state->playing == 1 && native.type == kMoaMmNativeGC_Window) {
    CWebBrowser2& window = WindowOf(sprite);
    if (sprite->state == kSpriteNoControl) {
      if (!window.Create(native.window, r)) {
        // The state changes before the notice opens, so an image request that comes in meanwhile
        // or later neither retries nor shows a second notice.
        sprite->state = kSpriteCreateFailed;
        ShowBrowserNotFound(DialogParent(sprite));
      } else {
        // Buffers, block and URL lists are in place before the first navigation, so its events
        // have somewhere to write and the block lists already apply.
        ApplyOutputs(sprite);
        window.UpdateUrlLists();
        if (sprite->block != nullptr && sprite->block->load_url == 1) {
          window.control()->Navigate(SlotText(sprite->block->start_url));
        }
        sprite->state = kSpriteControl;
        sprite->applied_rect = r;
      }
    } else if (sprite->state == kSpriteControl) {
      const MoaRect& a = sprite->applied_rect;
      // The window is moved only when an edge has changed. Move takes a position and a size: top
      // 11, left 20, bottom 111, right 220 becomes x 20, y 11, width 200, height 100.
      if (a.top != r.top || a.left != r.left || a.bottom != r.bottom || a.right != r.right) {
        window.control()->Move(r.left, r.top, r.right - r.left, r.bottom - r.top);
        sprite->applied_rect = r;
      }
    }
  } else if (state->playing == 0 && native.type >= 1 && native.type <= 3 &&
             sprite->state == kSpriteNoControl) {
    DrawResourceBitmap(146, native, r);
  }
  callback->EndUsingResources(xtras::gXtraFileRef, module);
  return kMoaErr_NoErr;
}

}  // namespace

// The window is built by placement new in raw bytes, and launder gives a valid pointer to it. The
// reference holds only between MoaCreate_CBrowserSprite and MoaDestroy_CBrowserSprite.
CWebBrowser2& WindowOf(CBrowserSprite* sprite) {
  return *std::launder(reinterpret_cast<CWebBrowser2*>(sprite->window_storage));
}

// Constructs the window inside the record, which is why the destroy function must run its
// destructor by hand. Fields not set here rely on the record starting zeroed.
MoaError MoaCreate_CBrowserSprite(void* instance) {
  auto* sprite = static_cast<CBrowserSprite*>(instance);
  sprite->asset = nullptr;
  sprite->asset_info = nullptr;
  sprite->block = nullptr;
  sprite->back_enabled = 0;
  sprite->forward_enabled = 0;
  sprite->state = kSpriteNoControl;
  QueryInto(sprite->header.callback, IID_IMoaMmUtils, &sprite->utils);
  new (sprite->window_storage) CWebBrowser2();
  return kMoaErr_NoErr;
}

void MoaDestroy_CBrowserSprite(void* instance) {
  auto* sprite = static_cast<CBrowserSprite*>(instance);
  // The window goes first, since it still holds the block and pointers into this record. The
  // interfaces are released after it, those queried from an object before the object itself.
  if (sprite->state == kSpriteControl) EndControl(sprite);
  WindowOf(sprite).~CWebBrowser2();
  ReleaseAndClear(&sprite->companion);
  ReleaseAndClear(&sprite->dr_sprite_callback);
  ReleaseAndClear(&sprite->sprite_callback);
  ReleaseAndClear(&sprite->asset_info);
  ReleaseAndClear(&sprite->asset);
  ReleaseAndClear(&sprite->utils);
}

MoaError Build_CBrowserSprite_IMoaMmXSpriteActor(void* instance, void** wrapper) {
  return CBrowserSprite_IMoaMmXSpriteActor::Build(instance, wrapper);
}

}  // namespace netpane
