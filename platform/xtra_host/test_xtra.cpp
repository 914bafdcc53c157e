// A small plug-in for xtra-host's tests: a registration class, one asset type ("TestAsset")
// with a colour it streams as an 8-byte block, and a sprite actor that paints its
// rectangle in that colour. Its methods call back into the host so that scripts see
// every kind of host call. It carries its own copy of the window layer, as the real ones
// do: a sprite can open a window in the stage's native parent and a member a dialog.
#include <cstring>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "platform/moa/moa_entries.h"
#include "platform/window/backend.h"
#include "platform/window/dialogs.h"
#include "platform/window/messages.h"
#include "platform/window/virtual_parent.h"
#include "platform/window/window_system.h"

// C linkage keeps the names unmangled, and default visibility keeps them exported even in a build
// that hides its symbols, so the host can look the entry points up by name.
#define XTRA_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

// The ids are compared by value in the entry points below, so the three have to stay distinct.
// Here they differ in the second field and the last byte.
constexpr MoaID kRegisterClass = {
    0x1F0E2D3C, 0x0001, 0x4000, {0x80, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01}};
constexpr MoaID kAssetClass = {
    0x1F0E2D3C, 0x0002, 0x4000, {0x80, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x02}};
constexpr MoaID kSpriteClass = {
    0x1F0E2D3C, 0x0003, 0x4000, {0x80, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x03}};
// Leads the property block in StreamOutProps and is checked in StreamInProps. The letters appear
// in this order in the stream on a little-endian machine.
constexpr uint32_t kMagic = 0x31415854;  // "TXA1"

// Live wrappers of all instances together: Build adds one, the last Release takes it away, and
// DllCanUnloadNow refuses while any is left.
int g_wrappers = 0;

// Instance memory of the asset class and also of the register class, which uses just the header.
// No constructor runs on it here, so the code counts on zeroed memory: a null callback or dict
// means none was set.
struct Asset {
  MoaInstanceHeader header;
  int32_t color;
  // Becomes 2 once the property editor has been allowed to open its dialog; FinishPropsEditor
  // looks for that value.
  int32_t props_dialog;
  IMoaMmAssetCallback* callback;
  IMoaDict* dict;
  IMoaMmUtils* utils;
};

struct Sprite {
  MoaInstanceHeader header;
  IMoaMmSpriteCallback* callback;
  // Points at the colour inside the Asset, handed over by NewXActor through Notify. A changed
  // colour therefore shows at the next draw without a message, but the asset has to outlive the
  // sprite's drawing.
  const int32_t* color;
  int32_t last_event;
  IMoaMmUtils* utils;
  // The bounds of the latest Image call. The "child" function places its window there, so the
  // sprite has to be drawn before that call.
  MoaRect last_rect;
  platform::window::WindowId window;
  int32_t last_ink;
  MoaMmColor last_back;
};

namespace pw = platform::window;

// The interface comes back with a reference that the caller has to release; null means the object
// does not offer it.
template <class T>
T* Query(IMoaUnknown* from, const MoaID& iid) {
  void* out = nullptr;
  return from->QueryInterface(&iid, &out) == kMoaErr_NoErr ? static_cast<T*>(out) : nullptr;
}

// Symbols are compared by their text throughout, so no symbol numbers need to be kept. The buffer
// starts zeroed, so a conversion that writes nothing gives an empty name, which matches no
// property or function.
std::string SymbolName(IMoaMmUtils* utils, MoaMmSymbol symbol) {
  char name[64] = {};
  utils->SymbolToString(symbol, name, sizeof name);
  return name;
}

// The wrapper scheme: each interface a small object holding its instance alive.
template <class I, class Instance>
struct Wrapper : I {
  Instance* self = nullptr;
  // Counts this wrapper's own references, starting with the one Build hands out. The instance's
  // owner is counted alongside and holds one more than refs for each wrapper.
  MoaUlong refs = 1;
  IMoaUnknown* owner() { return self->header.unknown; }
  // The owner answers for the whole instance, so each of its wrappers gives the same result
  // whichever interface is asked.
  MoaError QueryInterface(const MoaID* iid, void** out) override {
    return owner()->QueryInterface(iid, out);
  }
  MoaUlong AddRef() override {
    owner()->AddRef();
    return ++refs;
  }
  // Gives back one owner reference per call, and a second one when the wrapper goes. After Build
  // (+2) and one AddRef (+1), the first Release takes 1 and the last takes 2, which leaves the
  // owner where it started.
  MoaUlong Release() override {
    IMoaUnknown* o = owner();
    const MoaUlong left = --refs;
    if (left == 0) {
      // Read before NRFree, as self is a member of the memory being freed; o and left are locals
      // for the same reason.
      IMoaCalloc* calloc = self->header.calloc;
      Destroyed();
      calloc->NRFree(this);
      --g_wrappers;
      o->Release();
    }
    o->Release();
    return left;
  }
  // Runs while the wrapper still holds its owner references, so an override may use self. NRFree
  // runs no destructor, so anything to let go of has to be released here.
  virtual void Destroyed() {}
};

// Makes one wrapper of type W for an instance. W's Instance type has to be the struct the class's
// size was taken from, because the cast below is unchecked.
template <class W>
MoaError Build(void* instance, void** out) {
  auto* header = static_cast<MoaInstanceHeader*>(instance);
  void* memory = header->calloc->NRAlloc(sizeof(W));
  if (!memory) {
    *out = nullptr;
    return kMoaErr_OutOfMem;
  }
  // Built in place in the host's memory: the constructor is needed for the virtual table and the
  // starting count.
  W* w = new (memory) W;
  w->self = static_cast<decltype(w->self)>(instance);
  // One reference for the wrapper's existence and one for the caller's first reference; Release
  // returns both at the end.
  header->unknown->AddRef();
  header->unknown->AddRef();
  ++g_wrappers;
  *out = static_cast<IMoaUnknown*>(w);
  return kMoaErr_NoErr;
}

struct RegisterWrapper final : Wrapper<IMoaRegister, Asset> {
  MoaError Register(IMoaCache* cache, IMoaDict* xtra_dict) override {
    IMoaDict* dict = nullptr;
    // Only the asset class is registered. The sprite class is reached through NewXActor, by its
    // id.
    MoaError error = cache->AddRegistryEntry(xtra_dict, &kAssetClass, &IID_IMoaMmXAsset, &dict);
    if (error != kMoaErr_NoErr) return error;
    const int32_t actor_type = 1;
    const uint8_t caps[4] = {0x1a, 0, 0, 0};
    // Each Put runs only if the one before it succeeded, so the first error is the one returned;
    // the dictionary is released either way.
    if (error == kMoaErr_NoErr) error = dict->Put(kMoaDictType_String, "TestAsset", 0, "symbolString");
    if (error == kMoaErr_NoErr) error = dict->Put(kMoaDictType_Long, &actor_type, 0, "actorType");
    if (error == kMoaErr_NoErr) error = dict->Put(kMoaDictType_Bytes, caps, 4, "assetCaps");
    dict->Release();
    return error;
  }
};

struct InitWrapper final : Wrapper<IMoaInitFromDict, Asset> {
  MoaError InitFromDict(IMoaDict* dict) override {
    // Taken before the old one is released, so passing the same dictionary again cannot drop its
    // last reference in between.
    dict->AddRef();
    if (self->dict) self->dict->Release();
    self->dict = dict;
    return kMoaErr_NoErr;
  }
};

struct AssetWrapper final : Wrapper<IMoaMmXAsset, Asset> {
  // The instance may live on through another interface's wrapper and be given a new AssetWrapper
  // later. Clearing the pointers keeps that one from releasing the same objects a second time.
  void Destroyed() override {
    if (self->callback) self->callback->Release();
    if (self->dict) self->dict->Release();
    self->callback = nullptr;
    self->dict = nullptr;
  }
  MoaError GetProp(MoaMmSymbol symbol, MoaMmValue* value) override {
    const std::string name = SymbolName(self->utils, symbol);
    if (name == "color") return self->utils->IntegerToValue(self->color, value);
    if (name == "name") return self->utils->StringToValue("test", value);
    if (name == "stale") {
      // A value released before it is handed out.
      self->utils->IntegerToValue(1, value);
      self->utils->ValueRelease(*value);
      return kMoaErr_NoErr;
    }
    return kMoaErr_UnknownProp;
  }
  MoaError SetProp(MoaMmSymbol symbol, MoaMmValue value) override {
    if (SymbolName(self->utils, symbol) != "color") return kMoaErr_UnknownProp;
    MoaLong color = 0;
    self->utils->ValueToInteger(value, &color);
    self->color = color;
    // Sent after the colour is stored, so a host that reads or redraws at once gets the new one. A
    // member without a callback changes silently.
    if (self->callback) self->callback->NotifyChanged(2);
    return kMoaErr_NoErr;
  }
  // The script's own arguments start at args[1] and count includes args[0]: "say" with one text
  // arrives with count 2. With too few arguments "say" and "pair" fall through to
  // kMoaErr_UnknownMethod.
  MoaError CallFunction(MoaMmSymbol symbol, MoaLong count, const MoaMmValue* args,
                        MoaMmValue* result) override {
    const std::string name = SymbolName(self->utils, symbol);
    if (name == "broadcast") return self->callback->SendSpriteMessage(3, nullptr);
    if (name == "refresh") return self->callback->Refresh();
    if (name == "say" && count >= 2) {
      char text[256] = {};
      self->utils->ValueToString(args[1], text, sizeof text);
      return self->utils->PrintMessage(text);
    }
    if (name == "ask") {
      pw::DialogTemplate dialog;
      dialog.caption = "Pick";
      dialog.controls = {{pw::DialogControl::Kind::kRadio, 101, "First", true},
                         {pw::DialogControl::Kind::kRadio, 102, "Second", false},
                         {pw::DialogControl::Kind::kCheckBox, 103, "Third", true},
                         {pw::DialogControl::Kind::kEdit, 104, "text", false},
                         {pw::DialogControl::Kind::kButton, 1, "OK", false},
                         {pw::DialogControl::Kind::kButton, 2, "Cancel", false}};
      const pw::DialogResult answer = pw::RunModalDialog(0, dialog);
      auto* lists = Query<IMoaMmList>(self->header.callback, IID_IMoaMmList);
      // [button, checked radio, check box 103, edit 104's text]
      MoaMmValue items[4] = {};
      self->utils->IntegerToValue(answer.button, &items[0]);
      // Reduces the two radio buttons to one number, 0 if neither is checked. With Second picked
      // and Third cleared, the second and third items are 102 and 0.
      self->utils->IntegerToValue(answer.IsChecked(102) ? 102 : answer.IsChecked(101) ? 101 : 0,
                                  &items[1]);
      self->utils->IntegerToValue(answer.IsChecked(103) ? 1 : 0, &items[2]);
      self->utils->StringToValue(answer.Text(104, "text").c_str(), &items[3]);
      lists->NewListValue(result);
      for (const MoaMmValue item : items) {
        lists->AppendValueToList(*result, item);
        // The items were made here, so they are released here once appended. In "pair" the
        // appended values belong to the caller and are left alone.
        self->utils->ValueRelease(item);
      }
      lists->Release();
      return kMoaErr_NoErr;
    }
    if (name == "open") {
      // The window layer's own open-file dialog.
      pw::OpenFileRequest request;
      request.title = "Open Clip";
      request.filter_name = "Clips";
      request.filter_pattern = "*.avi";
      const std::optional<std::string> path = pw::RunOpenFileDialog(0, request);
      // A dialog that yields no path gives an empty string and no error.
      return self->utils->StringToValue(path ? path->c_str() : "", result);
    }
    // Unlike "open", this asks the host for its file dialog object, so the host's side of the call
    // is exercised. If no file is chosen, text stays empty and an empty string is returned.
    if (name == "pick") {
      void* out = nullptr;
      MoaError error =
          self->header.callback->MoaCreateInstance(&CLSID_CMuiFile, &IID_IMuiFile, &out);
      if (error != kMoaErr_NoErr) return error;
      auto* dialog = static_cast<IMuiFile*>(out);
      IMoaPathName* path = nullptr;
      char text[512] = {};
      if (dialog->FileOpenDialog("Select a Movie File:", &path) == kMoaErr_NoErr) {
        path->GetPath(text, sizeof text);
        path->Release();
      }
      dialog->Release();
      return self->utils->StringToValue(text, result);
    }
    if (name == "pair" && count >= 3) {
      auto* lists = Query<IMoaMmList>(self->header.callback, IID_IMoaMmList);
      lists->NewListValue(result);
      lists->AppendValueToList(*result, args[1]);
      lists->AppendValueToList(*result, args[2]);
      lists->Release();
      return kMoaErr_NoErr;
    }
    return kMoaErr_UnknownMethod;
  }
  // The callback must not be null. The new one is referenced before the old one is released, in
  // case both are the same object.
  MoaError SetCallback(IMoaMmAssetCallback* callback) override {
    callback->AddRef();
    if (self->callback) self->callback->Release();
    self->callback = callback;
    return kMoaErr_NoErr;
  }
  MoaError Notify(MoaLong, void*) override { return kMoaErr_NoErr; }
  MoaError GetDefaultRect(MoaRect* rect) override {
    *rect = {0, 0, 20, 40};
    return kMoaErr_NoErr;
  }
  MoaError PrepareNewContent(MoaLong mode) override {
    // A new member starts out red, whatever the mode.
    self->color = 0xFF0000;
    return kMoaErr_NoErr;
  }
  // The colour travels with the properties, so there is no media to stream, free or measure.
  MoaError StreamOutMedia(IMoaStream*) override { return kMoaErr_NoErr; }
  MoaError StreamInMedia(IMoaStream*) override { return kMoaErr_NoErr; }
  MoaError FreeMedia() override { return kMoaErr_NoErr; }
  MoaError GetInMemMediaSize(MoaUlong* size) override {
    *size = 0;
    return kMoaErr_NoErr;
  }
  MoaError GetStreamOutMediaSize(MoaUlong* size) override {
    *size = 0;
    return kMoaErr_NoErr;
  }
  // Opens the stream itself, so it has to arrive closed. Red on a little-endian machine is stored
  // as 54 58 41 31 00 00 FF 00.
  MoaError StreamOutProps(IMoaStream* stream) override {
    MoaError error = stream->Open(kMoaStreamOpen_Write);
    if (error != kMoaErr_NoErr) return error;
    const uint32_t block[2] = {kMagic, static_cast<uint32_t>(self->color)};
    error = stream->Write(block, sizeof block, nullptr);
    // Closed even after a failed write. Its own error matters too, since a file-backed stream
    // reaches the disk only at this point; an earlier write error takes precedence.
    const MoaError closed = stream->Close();
    return error != kMoaErr_NoErr ? error : closed;
  }
  MoaError StreamInProps(IMoaStream* stream) override {
    MoaError error = stream->Open(kMoaStreamOpen_Read);
    if (error != kMoaErr_NoErr) return error;
    uint32_t block[2] = {};
    // No count is asked for, because a short read already comes back as an error. A stream of 4
    // bytes ends here and the member keeps its old colour.
    error = stream->Read(block, sizeof block, nullptr);
    const MoaError closed = stream->Close();
    if (error != kMoaErr_NoErr) return error;
    if (block[0] != kMagic) return kMoaErr_Failed;
    self->color = static_cast<int32_t>(block[1]);
    return closed;
  }
  MoaError FreeProps() override { return kMoaErr_NoErr; }
  MoaError GetInMemPropsSize(MoaUlong* size) override {
    *size = 0;
    return kMoaErr_NoErr;
  }
  // Has to match the size of the block StreamOutProps writes: two 32-bit words.
  MoaError GetStreamOutPropsSize(MoaUlong* size) override {
    *size = 8;
    return kMoaErr_NoErr;
  }
  // Lets the host create the sprite, so that it gets an instance header of its own, then links it
  // to this member's colour. The reference from MoaCreateInstance passes on to the caller.
  MoaError NewXActor(IMoaUnknown** actor) override {
    void* out = nullptr;
    const MoaError error =
        self->header.callback->MoaCreateInstance(&kSpriteClass, &IID_IMoaMmXSpriteActor, &out);
    if (error != kMoaErr_NoErr) return error;
    auto* sprite = static_cast<IMoaMmXSpriteActor*>(out);
    sprite->Notify(2, &self->color);
    *actor = sprite;
    return kMoaErr_NoErr;
  }
  MoaError InvokeMediaEditor() override { return kMoaErr_NoErr; }
  MoaError InvokePropsEditor() override {
    void* token = nullptr;
    // If the host refuses the modal state, no dialog is shown and the call still succeeds. The
    // token has to go back to EndModalDialog once the dialog is done.
    if (self->utils->BeginModalDialog(&token) == kMoaErr_NoErr) {
      self->props_dialog = 2;
      // An owner-drawn dialog in the member's colour: a click on it accepts it, closing it
      // does not.
      pw::DialogTemplate dialog;
      dialog.caption = "Props";
      dialog.owner_drawn = true;
      dialog.width = 40;
      dialog.height = 20;
      const int32_t color = self->color;
      pw::DialogBox(0, dialog, [color](pw::Dialog& d, uint32_t message, uint64_t, int64_t) {
        if (message == pw::kWmPaint) {
          const int32_t w = d.PixelWidth(), h = d.PixelHeight();
          // Widened to size_t before multiplying, so the pixel count is not computed in 32 bits.
          const std::vector<uint32_t> bits(static_cast<size_t>(w) * h, static_cast<uint32_t>(color));
          const pw::DcHandle dc = pw::GetDC(d.Window());
          // The negative height marks the rows as running top-down, as in a Windows bitmap header.
          pw::SetDIBitsToDevice(dc, 0, 0, w, h, 0, 0, 0, static_cast<uint32_t>(h), bits.data(),
                                pw::BitmapHeader{w, -h, 32});
          pw::ReleaseDC(d.Window(), dc);
          return false;
        }
        if (message == pw::kWmLButtonUp || message == pw::kWmClose) {
          // The 1 or 0 is DialogBox's result, which is not used here; whether the edit counts is
          // decided by the commit flag of FinishPropsEditor.
          pw::EndDialog(d, message == pw::kWmLButtonUp ? 1 : 0);
          return true;
        }
        return false;
      });
      self->utils->EndModalDialog(token);
    }
    return kMoaErr_NoErr;
  }
  MoaError FinishPropsEditor(MoaBool commit, MoaLong* changed) override {
    // In the other cases *changed is not written, so the caller has to set it beforehand.
    if (self->props_dialog == 2 && commit) *changed = 2;
    return kMoaErr_NoErr;
  }
  // Paints a checkerboard: (0, 0) and (1, 1) get the colour, while (1, 0) keeps what was there.
  // The rectangle has to lie within the bitmap.
  MoaError ImageStaticThumb(IMoaMmGC* gc, const MoaRect* rect) override {
    MoaMmNativeGCInfo info{};
    gc->GetNativeGCInfo(&info);
    // The pixels are written as whole 32-bit words. Rows of that depth need no padding, so the
    // width alone serves as the step from row to row.
    if (info.type != kMoaMmNativeGC_Dib || info.header->biBitCount != 32) return kMoaErr_Failed;
    auto* bits = static_cast<uint32_t*>(info.bits);
    const int32_t width = info.header->biWidth;
    for (int32_t y = rect->top; y < rect->bottom; ++y) {
      for (int32_t x = rect->left; x < rect->right; ++x) {
        if ((x + y) % 2 == 0) bits[y * width + x] = static_cast<uint32_t>(self->color);
      }
    }
    return kMoaErr_NoErr;
  }
  MoaError BeginImageAnimThumb(IMoaMmGC*, const MoaRect*) override { return kMoaErr_NotSupported; }
  MoaError ServiceImageAnimThumb(IMoaMmGC*, const MoaRect*) override {
    return kMoaErr_NotSupported;
  }
  MoaError EndImageAnimThumb(IMoaMmGC*, const MoaRect*) override { return kMoaErr_NotSupported; }
};

// Cuts a text that does not fit and still reports success: "TestXtra" with size 5 becomes "Test".
// strncpy adds no terminator in that case, hence the zero set in the last byte.
MoaError CopyText(const char* text, char* buffer, MoaLong size) {
  if (size <= 0) return kMoaErr_BadParam;
  std::strncpy(buffer, text, static_cast<size_t>(size));
  buffer[size - 1] = 0;
  return kMoaErr_NoErr;
}

struct InfoWrapper final : Wrapper<IMoaMmAssetInfo, Asset> {
  MoaError GetEventsText(char* buffer, MoaLong size) override {
    return CopyText("No events\n", buffer, size);
  }
  MoaError GetEventsText2(char* buffer, MoaLong size) override {
    return CopyText("No events\n", buffer, size);
  }
  MoaError GetXtraName(char* buffer, MoaLong size) override {
    return CopyText("TestXtra", buffer, size);
  }
  // Calls the handler "gotReply" of the active script object with two integers, the value
  // converted and the number.
  MoaError SendGotReply(void*, MoaMmValue value, MoaLong number) override {
    auto* script = Query<IMoaDrScriptHost>(self->header.callback, IID_IMoaDrScriptHost);
    if (!script) return kMoaErr_NoInterface;
    IMoaDrScriptObject* object = nullptr;
    MoaError error = script->GetActiveObject(&object);
    script->Release();
    if (error != kMoaErr_NoErr) return error;
    MoaLong integer = 0;
    self->utils->ValueToInteger(value, &integer);
    MoaMmValue args[2] = {};
    // A fresh value is made instead of passing the caller's on, so both arguments can be released
    // the same way after the call.
    self->utils->IntegerToValue(integer, &args[0]);
    self->utils->IntegerToValue(number, &args[1]);
    MoaMmSymbol handler = 0;
    self->utils->StringToSymbol("gotReply", &handler);
    // The null result means that whatever the handler returns is dropped; only its error goes
    // back.
    error = object->CallHandler(handler, 2, args, nullptr);
    self->utils->ValueRelease(args[0]);
    self->utils->ValueRelease(args[1]);
    object->Release();
    return error;
  }
};

struct SpriteWrapper final : Wrapper<IMoaMmXSpriteActor, Sprite> {
  void Destroyed() override {
    if (self->callback) self->callback->Release();
    self->callback = nullptr;
  }
  // Reports what the latest Event and Image calls were given, so a script can check what the host
  // passed to the sprite.
  MoaError GetProp(MoaMmSymbol symbol, MoaMmValue* value) override {
    const std::string name = SymbolName(self->utils, symbol);
    if (name == "lastevent") return self->utils->IntegerToValue(self->last_event, value);
    if (name == "ink") return self->utils->IntegerToValue(self->last_ink, value);
    if (name == "back")
      return self->utils->IntegerToValue(static_cast<MoaLong>(self->last_back), value);
    if (name == "image") {
      // 2 x 2, bottom-up: the bottom row red, green; the top row blue, white.
      auto* images = Query<IMoaMmImage>(self->header.callback, IID_IMoaMmImage);
      if (!images) return kMoaErr_NoInterface;
      MoaError error = images->NewImage(2, 2, 32, 0, 0, value);
      void* pixels = nullptr;
      if (error == kMoaErr_NoErr) error = images->LockPixels(*value, &pixels);
      if (error == kMoaErr_NoErr) {
        // Each pixel is blue, green, red and an unused byte, so 0, 0, 255, 0 is red. The first 8
        // bytes are the bottom row.
        const uint8_t rows[16] = {0, 0, 255, 0, 0, 255, 0, 0, 255, 0, 0, 0, 255, 255, 255, 0};
        std::memcpy(pixels, rows, sizeof rows);
        images->UnlockPixels(*value);
      }
      images->Release();
      return error;
    }
    return kMoaErr_UnknownProp;
  }
  MoaError SetProp(MoaMmSymbol, MoaMmValue) override { return kMoaErr_UnknownProp; }
  MoaError CallFunction(MoaMmSymbol symbol, MoaLong count, const MoaMmValue* args,
                        MoaMmValue* result) override {
    const std::string name = SymbolName(self->utils, symbol);
    if (name == "redraw") return self->callback->InvalidateSprite();
    if (name == "cue") {
      // Asked of the sprite's own callback, not of the host callback in the header as the other
      // queries are.
      auto* cues = Query<IMoaMmCuePointCallback>(self->callback, IID_IMoaMmCuePointCallback);
      if (!cues) return kMoaErr_NoInterface;
      const MoaMmCuePoint cue{1500, "half way"};
      const MoaError error = cues->CuePointPassed(&cue, 3);
      cues->Release();
      return error;
    }
    if (name == "locate" && count == 2) {
      // Finds a file as a member finds its linked media: the host asks the user when
      // it cannot.
      char text[256] = {};
      self->utils->ValueToString(args[1], text, sizeof text);
      auto* services =
          Query<IMoaMmFilePathServices>(self->header.callback, IID_IMoaMmFilePathServices);
      void* out = nullptr;
      MoaError error = self->header.callback->MoaCreateInstance(&CLSID_CMoaPath,
                                                                &IID_IMoaPathName, &out);
      if (!services || error != kMoaErr_NoErr) return kMoaErr_NoInterface;
      auto* path = static_cast<IMoaPathName*>(out);
      path->InitFromString(text, -1, 0, 0);
      // The same object carries the name to look for and receives the answer, so the path read
      // below is the located one.
      error = services->LocateFile(path, 1, path);
      services->Release();
      char found[256] = {};
      MoaLong size = 0;
      path->GetPathSize(&size);
      if (error == kMoaErr_NoErr && size > 0 && size <= MoaLong{sizeof found}) {
        path->GetPath(found, size);
        error = self->utils->StringToValue(found, result);
      }
      path->Release();
      return error;
    }
    if (name == "child") {
      // A green window over the sprite, in the native window dialogs are parented on.
      MoaLong reserved = 0;
      MoaNativeWindow parent = 0;
      self->utils->GetDialogParent(&reserved, &parent);
      const MoaRect& r = self->last_rect;
      const int32_t w = r.right - r.left, h = r.bottom - r.top;
      // Kept in the instance so that DestroySprite can close it; 0 stands for no window.
      self->window = pw::CreateWindowInParent(parent, r.left, r.top, w, h);
      if (self->window == 0) return kMoaErr_Failed;
      std::vector<uint32_t> bits(static_cast<size_t>(w) * h, 0x00FF00);
      const pw::DcHandle dc = pw::GetDC(self->window);
      pw::SetDIBitsToDevice(dc, 0, 0, w, h, 0, 0, 0, static_cast<uint32_t>(h), bits.data(),
                            pw::BitmapHeader{w, -h, 32});
      pw::ReleaseDC(self->window, dc);
      return kMoaErr_NoErr;
    }
    return kMoaErr_UnknownMethod;
  }
  MoaError SetCallback(IMoaMmSpriteCallback* callback) override {
    callback->AddRef();
    if (self->callback) self->callback->Release();
    self->callback = callback;
    return kMoaErr_NoErr;
  }
  MoaError Notify(MoaLong msg, void* data) override {
    if (msg == 2) {
      // Keeps the pointer, not the colour behind it. It has to arrive before the first Image call,
      // which reads through it.
      self->color = static_cast<const int32_t*>(data);
      return kMoaErr_NoErr;
    }
    return kMoaErr_MessageNotHandled;
  }
  MoaError GetCaps(MoaMmSpriteCaps* caps) override {
    *caps = {{240, 2, 2, 2}};
    return kMoaErr_NoErr;
  }
  MoaError CollectChanges(const MoaMmSpriteInfo* info, IMoaMmChangeCollector* c) override {
    // Reports the whole bounds each time without comparing with the last state.
    return c->AddChangeRect(&info->bounds);
  }
  MoaError ContainsPoint(const MoaMmSpriteInfo*, const MoaPoint*, MoaBool* result) override {
    *result = 1;
    return kMoaErr_NoErr;
  }
  MoaError Image(const MoaMmSpriteInfo* info, const MoaMmPlayerState*, IMoaMmGC* gc) override {
    // Recorded before the depth check, so "ink", "back" and "child" work even where nothing is
    // painted.
    self->last_rect = info->bounds;
    self->last_ink = info->ink;
    self->last_back = info->backColor;
    MoaMmNativeGCInfo native{};
    gc->GetNativeGCInfo(&native);
    if (native.header->biBitCount != 32) return kMoaErr_NoErr;
    auto* bits = static_cast<uint32_t*>(native.bits);
    const int32_t width = native.header->biWidth;
    // The height may be negative for a top-down bitmap; clipping needs its size alone.
    const int32_t height = native.header->biHeight < 0 ? -native.header->biHeight
                                                       : native.header->biHeight;
    for (int32_t y = info->bounds.top; y < info->bounds.bottom; ++y) {
      for (int32_t x = info->bounds.left; x < info->bounds.right; ++x) {
        // The bounds may reach outside the stage. With left -5 and right 10, only columns 0 to 9
        // are painted.
        if (x >= 0 && y >= 0 && x < width && y < height)
          bits[y * width + x] = static_cast<uint32_t>(*self->color);
      }
    }
    return kMoaErr_NoErr;
  }
  MoaError Event(const MoaMmEventInfo* event, const MoaMmPlayerState*, MoaBool* handled) override {
    self->last_event = event->code;
    *handled = event->code == kMoaMmEvent_MouseDown ? 1 : 0;
    // Calls back into the host from within its own event, so the callback has to be set before the
    // first frame.
    if (event->code == kMoaMmEvent_FirstFrame) self->callback->SpriteOperation(1, nullptr);
    return kMoaErr_NoErr;
  }
};

// Takes the utilities once for the instance's life. DestroyAsset releases them without a check, so
// it may follow only a successful create; the sprite's pair works the same way.
MoaError CreateAsset(void* instance) {
  auto* asset = static_cast<Asset*>(instance);
  asset->utils = Query<IMoaMmUtils>(asset->header.callback, IID_IMoaMmUtils);
  return asset->utils ? kMoaErr_NoErr : kMoaErr_NoInterface;
}
void DestroyAsset(void* instance) { static_cast<Asset*>(instance)->utils->Release(); }
MoaError CreateSprite(void* instance) {
  auto* sprite = static_cast<Sprite*>(instance);
  sprite->utils = Query<IMoaMmUtils>(sprite->header.callback, IID_IMoaMmUtils);
  return sprite->utils ? kMoaErr_NoErr : kMoaErr_NoInterface;
}
void DestroySprite(void* instance) {
  auto* sprite = static_cast<Sprite*>(instance);
  // Done here and not in the wrapper's Destroyed, so the window lasts as long as the instance.
  if (sprite->window) pw::DestroyWindow(sprite->window);
  sprite->utils->Release();
}
// The register class works just with what Register is given, so it takes nothing at creation and
// has nothing to release.
MoaError CreateNothing(void*) { return kMoaErr_NoErr; }
void DestroyNothing(void*) {}

struct InterfaceEntry {
  const MoaID* iid;
  MoaError (*build)(void*, void**);
};
struct ClassEntry {
  const MoaID* id;
  MoaUlong size;
  MoaCreateProc create;
  MoaDestroyProc destroy;
  // Room for three interfaces; count says how many are filled. A class with a fourth needs a
  // larger array.
  InterfaceEntry interfaces[3];
  int count;
};

// One table feeds class lookup, interface lookup and the class list, so a new class or interface
// is added just here. Each size has to be that of the struct its wrappers use.
const ClassEntry kClasses[] = {
    {&kRegisterClass, sizeof(Asset), CreateNothing, DestroyNothing,
     {{&IID_IMoaRegister, Build<RegisterWrapper>}}, 1},
    {&kAssetClass, sizeof(Asset), CreateAsset, DestroyAsset,
     {{&IID_IMoaMmXAsset, Build<AssetWrapper>},
      {&IID_IMoaInitFromDict, Build<InitWrapper>},
      {&IID_IMoaMmAssetInfo, Build<InfoWrapper>}},
     3},
    {&kSpriteClass, sizeof(Sprite), CreateSprite, DestroySprite,
     {{&IID_IMoaMmXSpriteActor, Build<SpriteWrapper>}}, 1},
};

}  // namespace

// Tells the host how much memory an instance needs and which functions set it up and tear it down.
// For an unknown class the outputs are left untouched.
XTRA_EXPORT MoaError DllGetClassForm(const MoaID* class_id, MoaUlong* size,
                                     MoaCreateProc* create, MoaDestroyProc* destroy) {
  for (const ClassEntry& c : kClasses) {
    if (!MoaEqualID(c.id, class_id)) continue;
    *size = c.size;
    *create = c.create;
    *destroy = c.destroy;
    return kMoaErr_NoErr;
  }
  return kMoaErr_NoClass;
}

XTRA_EXPORT MoaError DllGetInterface(void* instance, const MoaID* class_id, const MoaID* iid,
                                     void** out) {
  for (const ClassEntry& c : kClasses) {
    if (!MoaEqualID(c.id, class_id)) continue;
    for (int i = 0; i < c.count; ++i) {
      // Each successful call builds a new wrapper, even for an interface the instance has already
      // given out.
      if (MoaEqualID(c.interfaces[i].iid, iid)) return c.interfaces[i].build(instance, out);
    }
  }
  return kMoaErr_NoInterface;
}

XTRA_EXPORT MoaError DllGetClassInfo(IMoaCalloc* calloc, MoaClassInfo** records) {
  int count = 0;
  // One factory record per class plus one per interface: 2 + 4 + 2 = 8 here, and the allocation
  // adds a ninth to end the list.
  for (const ClassEntry& c : kClasses) count += 1 + c.count;
  auto* out = static_cast<MoaClassInfo*>(calloc->NRAlloc((count + 1) * sizeof(MoaClassInfo)));
  *records = out;
  if (!out) return kMoaErr_OutOfMem;
  // out moves along as the records are written, which is why the start was stored in *records
  // first.
  for (const ClassEntry& c : kClasses) {
    *out++ = {*c.id, 1, kMoaClassFactoryID, 1};
    for (int i = 0; i < c.count; ++i) *out++ = {*c.id, 1, *c.interfaces[i].iid, 1};
  }
  *out = {kMoaNullID, 0, kMoaNullID, 0};
  return kMoaErr_NoErr;
}

// No class objects are offered; instances are set up through DllGetClassForm and DllGetInterface
// instead.
XTRA_EXPORT MoaError DllGetClassObject(const MoaID*, const MoaID*, void**) {
  return kMoaErr_NoClass;
}

XTRA_EXPORT MoaError DllCanUnloadNow() {
  // Unloading while a wrapper is alive would leave its virtual table pointing at code that is
  // gone.
  return g_wrappers != 0 ? kMoaErr_CannotUnload : kMoaErr_NoErr;
}

// The window layer is linked into this library as a copy of its own, so the host reaches that
// copy's table through this export.
XTRA_EXPORT const KvxVirtualParent* KvxGetVirtualParent(uint32_t version) {
  return pw::GetVirtualParentTable(version);
}
