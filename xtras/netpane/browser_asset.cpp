/*
 * Serves a browser cast member to its host: Lingo properties and methods, stored settings,
 * thumbnail and sprites. Creation queries the host's services into one instance record, and the
 * interface wrappers work on that record, sharing its block, services and callback. A Lingo symbol
 * is looked up among the symbols made from the name table, and the index found picks a block field
 * or a list operation. Property sets write the block directly and notify the host, while list
 * edits and stream reads go through ChangeMemberBlock, which also messages the sprites.
 */
#include "xtras/netpane/browser_asset.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

#include "xtras/common/xtra_wrapper.h"
#include "xtras/netpane/browser_sprite.h"
#include "xtras/netpane/host_settings.h"
#include "xtras/netpane/netpane_classes.h"

namespace netpane {
namespace {

// The order must match AssetName, because a position in this table is used as that enum. Too few
// names would still compile and leave null pointers at the end for Construct to pass on.
constexpr std::array<const char*, kAssetNameCount> kAssetNames = {
    "loadURL",         "startURL",           "unloadMSHTMLnow",    "unloadMSHTML",
    "opennewwindow",   "blockenabled",       "allowenabled",       "addallowedentry",
    "addblockedentry", "removeallowedentry", "removeblockedentry", "showcontextmenu",
    "showscrollbars",  "blockedentries",     "allowedentries",
};

// The third and fourth numbers are bottom and right, so the default is 540 wide and 260 high.
constexpr MoaRect kDefaultRect = {0, 0, 260, 540};

using xtras::QueryInto;
using xtras::ReleaseAndClear;

// Gives the AssetName index of a symbol, or -1 for none. Symbol 0 is refused first because symbols
// that were never made stay 0, and it would then match loadURL at index 0.
int AssetNameOf(const CBrowserAsset* asset, MoaMmSymbol symbol) {
  if (symbol == 0) return -1;
  for (int i = 0; i < kAssetNameCount; ++i) {
    if (asset->symbols[i] == symbol) return i;
  }
  return -1;
}

// Finds the block field behind an integer property, so that GetProp and SetProp share one mapping.
// Null means the name is a text, a list, a method or unknown (-1), and the caller has to tell
// these apart. A new integer property needs a case here to be readable and settable.
int32_t* IntegerField(CBrowserAsset* asset, int name) {
  PropsBlock& b = asset->block;
  switch (name) {
    case kAssetLoadUrl:
      return &b.load_url;
    case kAssetAllowEnabled:
      return &b.allow_enabled;
    case kAssetBlockEnabled:
      return &b.block_enabled;
    case kAssetOpenNewWindow:
      return &b.open_new_window;
    case kAssetUnloadMshtml:
      return &b.unload_mshtml;
    case kAssetShowContextMenu:
      return &b.show_context_menu;
    case kAssetShowScrollBars:
      return &b.show_scrollbars;
    default:
      return nullptr;
  }
}

// The Lingo text of a value in a 255-byte buffer; void and other types give "".
std::string_view ValueText(IMoaMmUtils* utils, MoaMmValue value, char (&buffer)[kUrlEntrySize]) {
  // Zeroed first, so that a conversion that writes nothing reads as empty text.
  std::memset(buffer, 0, sizeof(buffer));
  utils->ValueToString(value, buffer, kUrlEntrySize);
  // Forces an end inside the buffer, so at most 254 characters come through. The view returned
  // points into the caller's buffer and must not outlive it.
  buffer[kUrlEntrySize - 1] = '\0';
  return SlotText(buffer);
}

// Builds a new Lingo list holding one text per entry in use. On an error `out` is left untouched,
// and a member without the list service answers NotSupported.
MoaError EntryListValue(CBrowserAsset* asset, const UrlEntryTexts& list, int32_t count,
                        MoaMmValue* out) {
  if (asset->list == nullptr) return kMoaErr_NotSupported;
  MoaMmValue result = kMoaMmVoid;
  MoaError err = asset->list->NewListValue(&result);
  if (err != kMoaErr_NoErr) return err;
  // The count limits an index into a fixed array, so it is clamped: -1 gives an empty list, and a
  // count above kMaxUrlEntries stops there.
  const int32_t n = std::clamp<int32_t>(count, 0, kMaxUrlEntries);
  for (int32_t i = 0; i < n; ++i) {
    MoaMmValue text = kMoaMmVoid;
    const std::string entry(SlotText(list[i]));
    asset->utils->StringToValue(entry.c_str(), &text);
    asset->list->AppendValueToList(result, text);
    // Each text is released in the pass that made it; otherwise every read of the property would
    // leave one value behind per entry.
    asset->utils->ValueRelease(text);
  }
  *out = result;
  return kMoaErr_NoErr;
}

class CBrowserAsset_IMoaInitFromDict
    : public xtras::XtraWrapper<CBrowserAsset_IMoaInitFromDict, IMoaInitFromDict, CBrowserAsset> {
 public:
  MoaError InitFromDict(IMoaDict* dict) override {
    // The new dictionary is referenced before the old one is released, so passing the one already
    // held cannot drop its last reference. A null simply clears the field.
    if (dict != nullptr) dict->AddRef();
    ReleaseAndClear(&owner()->dict);
    owner()->dict = dict;
    return kMoaErr_NoErr;
  }
};

class CBrowserAsset_IMoaMmXAsset
    : public xtras::XtraWrapper<CBrowserAsset_IMoaMmXAsset, IMoaMmXAsset, CBrowserAsset> {
 public:
  // Needs the utils queried by MoaCreate_CBrowserAsset. Without them it still succeeds, but the
  // symbols stay 0 and no name will match afterwards.
  MoaError Construct() {
    CBrowserAsset* asset = owner();
    if (asset->utils == nullptr) return kMoaErr_NoErr;
    for (int i = 0; i < kAssetNameCount; ++i) {
      asset->utils->StringToSymbol(kAssetNames[i], &asset->symbols[i]);
    }
    return kMoaErr_NoErr;
  }

  // Lets go of what the host handed in through SetCallback and InitFromDict. The queried services
  // stay until MoaDestroy_CBrowserAsset, since the record can outlive this wrapper.
  void Destruct() {
    ReleaseAndClear(&owner()->asset_callback);
    ReleaseAndClear(&owner()->dict);
  }

  // Tries the integer fields first, then the start URL and the two lists. A method name such as
  // addblockedentry has an index too, but falls to the default and is answered as an unknown
  // property.
  MoaError GetProp(MoaMmSymbol symbol, MoaMmValue* value) override {
    CBrowserAsset* asset = owner();
    const int name = AssetNameOf(asset, symbol);
    if (value == nullptr || asset->utils == nullptr) return kMoaErr_BadParam;
    if (int32_t* field = IntegerField(asset, name)) {
      return asset->utils->IntegerToValue(*field, value);
    }
    switch (name) {
      case kAssetStartUrl: {
        const std::string text(SlotText(asset->block.start_url));
        return asset->utils->StringToValue(text.c_str(), value);
      }
      case kAssetBlockedEntries:
        return EntryListValue(asset, asset->block.blocked, asset->block.blocked_count, value);
      case kAssetAllowedEntries:
        return EntryListValue(asset, asset->block.allowed, asset->block.allowed_count, value);
      default:
        return kMoaErr_UnknownProp;
    }
  }

  // Converts the value into the block and then notifies the host, even when the new value equals
  // the old. The entry lists can be read but not set: they have no integer field and are not
  // startURL, so they are refused before any notice goes out.
  MoaError SetProp(MoaMmSymbol symbol, MoaMmValue value) override {
    CBrowserAsset* asset = owner();
    if (asset->player == nullptr || asset->utils == nullptr) return kMoaErr_UnknownProp;
    const int name = AssetNameOf(asset, symbol);
    if (int32_t* field = IntegerField(asset, name)) {
      MoaLong number = 0;
      asset->utils->ValueToInteger(value, &number);
      *field = number;
      // These two settings also live outside the block, in state shared by the members, so the new
      // value is passed on at once as well as stored.
      if (name == kAssetShowContextMenu) SetContextMenuFlag(number);
      if (name == kAssetShowScrollBars) SetShowScrollBars(number);
    } else if (name == kAssetStartUrl) {
      char buffer[kUrlEntrySize];
      CopyEntryText(ValueText(asset->utils, value, buffer), asset->block.start_url);
    } else {
      return kMoaErr_UnknownProp;
    }
    if (asset->asset_callback != nullptr) asset->asset_callback->NotifyChanged(kChangedProps);
    return kMoaErr_NoErr;
  }

  // Runs the Lingo methods on the member. The result of a list operation is dropped, so a full
  // list or a position outside it still returns no error; a script can only see the difference by
  // reading the list.
  MoaError CallFunction(MoaMmSymbol symbol, MoaLong count, const MoaMmValue* args,
                        MoaMmValue*) override {
    CBrowserAsset* asset = owner();
    const int name = AssetNameOf(asset, symbol);
    // The first argument is the member itself.
    const MoaMmValue arg = count >= 2 && args != nullptr ? args[1] : kMoaMmVoid;
    char buffer[kUrlEntrySize];
    MoaLong position = 0;
    switch (name) {
      case kAssetAddBlockedEntry:
        AddBlockedEntry(asset, ValueText(asset->utils, arg, buffer));
        return kMoaErr_NoErr;
      case kAssetAddAllowedEntry:
        AddAllowedEntry(asset, ValueText(asset->utils, arg, buffer));
        return kMoaErr_NoErr;
      case kAssetRemoveBlockedEntry:
        // The position is 1-based and starts as 0 here, which lies outside every list, so a
        // conversion that writes nothing removes nothing.
        asset->utils->ValueToInteger(arg, &position);
        RemoveBlockedEntry(asset, position);
        return kMoaErr_NoErr;
      case kAssetRemoveAllowedEntry:
        asset->utils->ValueToInteger(arg, &position);
        RemoveAllowedEntry(asset, position);
        return kMoaErr_NoErr;
      case kAssetUnloadMshtmlNow:
        return kMoaErr_NoErr;
      default:
        return kMoaErr_UnknownMethod;
    }
  }

  // Takes its own reference before releasing the old callback, so setting the same one twice is
  // harmless. Null detaches the member, after which changes are made without notices.
  MoaError SetCallback(IMoaMmAssetCallback* callback) override {
    if (callback != nullptr) callback->AddRef();
    ReleaseAndClear(&owner()->asset_callback);
    owner()->asset_callback = callback;
    return kMoaErr_NoErr;
  }

  // Message 1 puts this member's two browser settings in force again, replacing what another
  // member may have set. Other messages are ignored.
  MoaError Notify(MoaLong msg, void*) override {
    if (msg == 1) {
      SetContextMenuFlag(owner()->block.show_context_menu);
      SetShowScrollBars(owner()->block.show_scrollbars);
    }
    return kMoaErr_NoErr;
  }

  MoaError GetDefaultRect(MoaRect* rect) override {
    if (rect == nullptr) return kMoaErr_BadParam;
    *rect = kDefaultRect;
    return kMoaErr_NoErr;
  }

  // The defaults go in before the dialog opens, so in mode 3 the user edits a filled block and not
  // a zeroed one.
  MoaError PrepareNewContent(MoaLong mode) override {
    SetNewMemberValues(&owner()->block);
    if (mode == 3) InvokePropsEditor();
    return kMoaErr_NoErr;
  }

  // The member has no media of its own. Everything it keeps is in the properties block, so the
  // media streams do nothing and both media sizes are zero.
  MoaError StreamOutMedia(IMoaStream*) override { return kMoaErr_NoErr; }
  MoaError StreamInMedia(IMoaStream*) override { return kMoaErr_NoErr; }
  MoaError FreeMedia() override { return kMoaErr_NoErr; }
  MoaError GetInMemMediaSize(MoaUlong* size) override { return Zero(size); }
  MoaError GetStreamOutMediaSize(MoaUlong* size) override { return Zero(size); }

  // Writes the block as one piece of kPropsBlockSize bytes. After a failed write the stream is
  // still closed and the write's error is returned; otherwise the result is that of the close.
  MoaError StreamOutProps(IMoaStream* stream) override {
    if (stream == nullptr) return kMoaErr_BadParam;
    MoaError err = stream->Open(kMoaStreamOpen_Write);
    if (err != kMoaErr_NoErr) return err;
    std::vector<uint8_t> bytes(kPropsBlockSize);
    WritePropsBlock(owner()->block,
                    std::span<uint8_t, kPropsBlockSize>(bytes.data(), kPropsBlockSize));
    err = stream->Write(bytes.data(), kPropsBlockSize, nullptr);
    if (err != kMoaErr_NoErr) {
      stream->Close();
      return err;
    }
    return stream->Close();
  }

  // The block is read aside and taken only whole: a failed read leaves the member as it
  // was, rather than half one member and half another.
  MoaError StreamInProps(IMoaStream* stream) override {
    if (stream == nullptr) return kMoaErr_BadParam;
    MoaError err = stream->Open(kMoaStreamOpen_Read);
    if (err != kMoaErr_NoErr) return err;
    std::vector<uint8_t> bytes(kPropsBlockSize);
    MoaUlong actual = 0;
    err = stream->Read(bytes.data(), kPropsBlockSize, &actual);
    // A read may succeed and still bring fewer bytes. Such a short block is turned into an error
    // here, before any of it reaches the member.
    if (err == kMoaErr_NoErr && actual != kPropsBlockSize) err = kMoaErr_StreamEnd;
    if (err != kMoaErr_NoErr) {
      stream->Close();
      return err;
    }
    const MoaError closed = stream->Close();
    // The stored block itself has not changed: only the sprites are told.
    ChangeMemberBlock(owner(), TellHost::kNothing,
                      [&](PropsBlock& block) { return ReadPropsBlock(bytes, &block); });
    return closed;
  }

  MoaError FreeProps() override { return kMoaErr_NoErr; }
  MoaError GetInMemPropsSize(MoaUlong* size) override { return Zero(size); }
  // Must stay equal to what StreamOutProps writes, and the block is always written at full size
  // however few entries are in use.
  MoaError GetStreamOutPropsSize(MoaUlong* size) override {
    if (size == nullptr) return kMoaErr_BadParam;
    *size = kPropsBlockSize;
    return kMoaErr_NoErr;
  }

  // Makes a sprite and hands its reference to the caller. The result is nulled first, so a failed
  // creation leaves null and not a stale pointer.
  MoaError NewXActor(IMoaUnknown** actor) override {
    if (actor == nullptr) return kMoaErr_BadParam;
    *actor = nullptr;
    void* made = nullptr;
    const MoaError err = owner()->header.callback->MoaCreateInstance(
        &CLSID_CBrowserSprite, &IID_IMoaMmXSpriteActor, &made);
    if (err != kMoaErr_NoErr) return err;
    auto* sprite = static_cast<IMoaMmXSpriteActor*>(made);
    sprite->Notify(kSpriteMsgAsset, static_cast<IMoaMmXAsset*>(this));
    // The sprite gets the address of the live block, not a copy, so later edits to the member show
    // through the same pointer.
    sprite->Notify(kSpriteMsgBlock, &owner()->block);
    *actor = sprite;
    return kMoaErr_NoErr;
  }

  MoaError InvokeMediaEditor() override { return kMoaErr_NoErr; }

  // Opens the resources, then the modal state, then runs the dialog, and undoes them in reverse
  // order. The dialog's own result is not used here: the host learns of a change through
  // FinishPropsEditor.
  MoaError InvokePropsEditor() override {
    CBrowserAsset* asset = owner();
    IMoaCallback* callback = asset->header.callback;
    void* module = nullptr;
    callback->BeginUsingResources(xtras::gXtraFileRef, &module);
    void* token = nullptr;
    // If the modal state cannot be entered the dialog is skipped, but the resources are still
    // given back below.
    if (asset->utils != nullptr && asset->utils->BeginModalDialog(&token) == kMoaErr_NoErr) {
      MoaLong reserved = 0;
      MoaNativeWindow parent = 0;
      asset->utils->GetDialogParent(&reserved, &parent);
      RunPropsDialog(asset, parent);
      asset->utils->EndModalDialog(token);
    }
    callback->EndUsingResources(xtras::gXtraFileRef, module);
    return kMoaErr_NoErr;
  }

  // Reports a change only when the dialog was closed with OK and the host commits: mark 2 with
  // commit 1 gives 2, while mark 2 with commit 0 gives 0.
  MoaError FinishPropsEditor(MoaBool commit, MoaLong* changed) override {
    if (changed == nullptr) return kMoaErr_BadParam;
    *changed = owner()->props_dialog_mark == 2 && commit != 0 ? kChangedProps : 0;
    return kMoaErr_NoErr;
  }

  MoaError ImageStaticThumb(IMoaMmGC* gc, const MoaRect* rect) override;
  MoaError BeginImageAnimThumb(IMoaMmGC*, const MoaRect*) override { return kMoaErr_NotSupported; }
  MoaError ServiceImageAnimThumb(IMoaMmGC*, const MoaRect*) override {
    return kMoaErr_NotSupported;
  }
  MoaError EndImageAnimThumb(IMoaMmGC*, const MoaRect*) override { return kMoaErr_NotSupported; }

 private:
  static MoaError Zero(MoaUlong* size) {
    if (size == nullptr) return kMoaErr_BadParam;
    *size = 0;
    return kMoaErr_NoErr;
  }
};

// Draws the still thumbnail from a bitmap resource. A missing argument, a failed query or a
// context type outside 1 to 3 draws nothing and still reports no error.
MoaError CBrowserAsset_IMoaMmXAsset::ImageStaticThumb(IMoaMmGC* gc, const MoaRect* rect) {
  if (gc == nullptr || rect == nullptr) return kMoaErr_NoErr;
  MoaMmNativeGCInfo info{};
  if (gc->GetNativeGCInfo(&info) != kMoaErr_NoErr) return kMoaErr_NoErr;
  if (info.type >= 1 && info.type <= 3) DrawResourceBitmap(147, info, *rect);
  return kMoaErr_NoErr;
}

class CBrowserAsset_ExtraInterface
    : public xtras::XtraWrapper<CBrowserAsset_ExtraInterface, IMoaMmAssetInfo, CBrowserAsset> {
 public:
  MoaError GetEventsText(char* buffer, MoaLong size) override {
    return Copy("No specific events\n", buffer, size);
  }
  MoaError GetEventsText2(char* buffer, MoaLong size) override {
    return Copy("No specific events\n", buffer, size);
  }
  MoaError GetXtraName(char* buffer, MoaLong size) override {
    return Copy("Netpane", buffer, size);
  }

  // Calls the gotReply handler of the active script object with two integers, the converted value
  // and the number, and returns the handler's error. A missing script host gives NoInterface, a
  // missing object Failed.
  MoaError SendGotReply(void*, MoaMmValue value, MoaLong number) override {
    CBrowserAsset* asset = owner();
    if (asset->utils == nullptr) return kMoaErr_NoInterface;
    IMoaDrScriptHost* host = nullptr;
    QueryInto(asset->header.callback, IID_IMoaDrScriptHost, &host);
    if (host == nullptr) return kMoaErr_NoInterface;
    IMoaDrScriptObject* object = nullptr;
    MoaError err = host->GetActiveObject(&object);
    // Released before the error check, so that every path below has already given the script host
    // back.
    host->Release();
    if (err != kMoaErr_NoErr) return err;
    if (object == nullptr) return kMoaErr_Failed;
    MoaMmSymbol handler = 0;
    asset->utils->StringToSymbol("gotReply", &handler);
    MoaLong reply = 0;
    asset->utils->ValueToInteger(value, &reply);
    MoaMmValue args[2] = {kMoaMmVoid, kMoaMmVoid};
    asset->utils->IntegerToValue(reply, &args[0]);
    asset->utils->IntegerToValue(number, &args[1]);
    err = object->CallHandler(handler, 2, args, nullptr);
    // The arguments are released only after the call, which still reads them.
    asset->utils->ValueRelease(args[0]);
    asset->utils->ValueRelease(args[1]);
    object->Release();
    return err;
  }

 private:
  // Copies up to the buffer's size, with a terminating zero when room is left.
  static MoaError Copy(std::string_view text, char* buffer, MoaLong size) {
    if (buffer == nullptr || size <= 0) return kMoaErr_NoErr;
    const size_t room = static_cast<size_t>(size);
    // With a buffer of 4, "No specific events" is cut to "No s" and gets no zero; "Netpane" in a
    // buffer of 8 takes 7 bytes and the zero fills the last.
    const size_t n = std::min(text.size(), room);
    std::memcpy(buffer, text.data(), n);
    if (n < room) buffer[n] = '\0';
    return kMoaErr_NoErr;
  }
};

}  // namespace

// Queries the services the member uses. Creation succeeds even when one is not offered: its
// pointer stays null, and what depends on it is refused later, as SetProp does without a player.
MoaError MoaCreate_CBrowserAsset(void* instance) {
  auto* asset = static_cast<CBrowserAsset*>(instance);
  IMoaCallback* callback = asset->header.callback;
  QueryInto(callback, IID_IMoaMmUtils, &asset->utils);
  QueryInto(callback, IID_IMoaDrPlayer, &asset->player);
  QueryInto(callback, IID_IMoaMmList, &asset->list);
  return kMoaErr_NoErr;
}

// Gives back the queried services. The callback and dictionary are normally gone by now through
// Destruct, which cleared the fields, so releasing them again does nothing.
void MoaDestroy_CBrowserAsset(void* instance) {
  auto* asset = static_cast<CBrowserAsset*>(instance);
  ReleaseAndClear(&asset->utils);
  ReleaseAndClear(&asset->player);
  ReleaseAndClear(&asset->list);
  // Left by a host that dropped the instance without its asset wrapper.
  ReleaseAndClear(&asset->asset_callback);
  ReleaseAndClear(&asset->dict);
}

// The three builders wrap the same instance record, so a change made through one interface is seen
// through the others.
MoaError Build_CBrowserAsset_IMoaInitFromDict(void* instance, void** wrapper) {
  return CBrowserAsset_IMoaInitFromDict::Build(instance, wrapper);
}
MoaError Build_CBrowserAsset_IMoaMmXAsset(void* instance, void** wrapper) {
  return CBrowserAsset_IMoaMmXAsset::Build(instance, wrapper);
}
MoaError Build_CBrowserAsset_ExtraInterface(void* instance, void** wrapper) {
  return CBrowserAsset_ExtraInterface::Build(instance, wrapper);
}

bool ChangeMemberBlock(CBrowserAsset* asset, TellHost tell,
                       const std::function<bool(PropsBlock& block)>& edit) {
  // An edit that reports no change ends here, so neither the host nor the sprites are disturbed.
  if (!edit(asset->block)) return false;
  // Without a callback there is nobody to tell, but the block has changed, so the answer is still
  // true.
  if (asset->asset_callback == nullptr) return true;
  if (tell == TellHost::kChanged) asset->asset_callback->NotifyChanged(kChangedProps);
  asset->asset_callback->SendSpriteMessage(kSpriteMsgUrlLists, nullptr);
  return true;
}

// The four list operations differ only in the list and its count, which must be passed as a pair.
// The bool from ChangeMemberBlock becomes the 1 or 0 that is returned.
int AddBlockedEntry(CBrowserAsset* asset, std::string_view text) {
  return ChangeMemberBlock(asset, TellHost::kChanged, [&](PropsBlock& b) {
    return AddEntry(b.blocked, &b.blocked_count, text);
  });
}
int AddAllowedEntry(CBrowserAsset* asset, std::string_view text) {
  return ChangeMemberBlock(asset, TellHost::kChanged, [&](PropsBlock& b) {
    return AddEntry(b.allowed, &b.allowed_count, text);
  });
}
int RemoveBlockedEntry(CBrowserAsset* asset, int32_t position) {
  return ChangeMemberBlock(asset, TellHost::kChanged, [&](PropsBlock& b) {
    return RemoveEntry(b.blocked, &b.blocked_count, position);
  });
}
int RemoveAllowedEntry(CBrowserAsset* asset, int32_t position) {
  return ChangeMemberBlock(asset, TellHost::kChanged, [&](PropsBlock& b) {
    return RemoveEntry(b.allowed, &b.allowed_count, position);
  });
}

}  // namespace netpane
