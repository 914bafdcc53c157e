// The interfaces between the authoring host and its plug-ins ("Xtras"). Each is an
// abstract class whose first three methods are QueryInterface, AddRef and Release; none
// has a virtual destructor, since objects end through Release on whichever side made
// them. Interfaces a plug-in implements keep the method order the host calls them in;
// the host's own interfaces are ours. Every method answers a MoaError unless it says
// otherwise; out pointers are written only on success unless a method says otherwise.
// Texts are UTF-8, zero-terminated; a buffer size counts the terminator.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/moa/moa_types.h"

// ---------------------------------------------------------------------------------------
// Identifiers.

// Implemented by plug-ins.
inline constexpr MoaID IID_IMoaRegister = {
    0xAC3E7803, 0x0002, 0x8FE5, {0x00, 0x00, 0x08, 0x00, 0x07, 0x16, 0x0D, 0xC3}};
inline constexpr MoaID IID_IMoaInitFromDict = {
    0xAC416431, 0x000D, 0x7D16, {0x00, 0x00, 0x08, 0x00, 0x07, 0x16, 0x0D, 0xC3}};
inline constexpr MoaID IID_IMoaMmXAsset = {
    0xAC401E5C, 0x0001, 0xA855, {0x00, 0x00, 0x08, 0x00, 0x07, 0x2C, 0x63, 0x26}};
inline constexpr MoaID IID_IMoaMmXSpriteActor = {
    0xAC401E76, 0x0001, 0xAEA7, {0x00, 0x00, 0x08, 0x00, 0x07, 0x2C, 0x63, 0x26}};
inline constexpr MoaID IID_IMoaNotificationClient = {
    0xE58EE2CC, 0x3D86, 0x11D0, {0x90, 0xAC, 0x00, 0x05, 0x9A, 0x80, 0xE8, 0x2F}};
inline constexpr MoaID IID_IMoaMmXImport = {
    0x234E2A70, 0x1AD7, 0x11D2, {0xA7, 0x18, 0x00, 0xA0, 0xC9, 0x8B, 0x9F, 0xF5}};
// The asset information interface.
inline constexpr MoaID IID_IMoaMmAssetInfo = {
    0x161D29AC, 0x438C, 0x11D0, {0x8A, 0x0E, 0x08, 0x00, 0x07, 0xF7, 0x8F, 0xBF}};

// Implemented by the host.
inline constexpr MoaID IID_IMoaUnknown = {
    0x53E35BDA, 0x821C, 0x44A0, {0xBA, 0x6D, 0x6F, 0x07, 0x00, 0x20, 0x6E, 0xA4}};
inline constexpr MoaID IID_IMoaCallback = {
    0xCABD31F9, 0xC1A0, 0x4182, {0x95, 0xF6, 0xB2, 0xFF, 0x8F, 0x86, 0xB3, 0x19}};
inline constexpr MoaID IID_IMoaCalloc = {
    0xBC05B4DC, 0x891D, 0x43CB, {0xA1, 0xAB, 0x48, 0xB5, 0x48, 0x61, 0x27, 0xB8}};
inline constexpr MoaID IID_IMoaCache = {
    0xA742106C, 0x726E, 0x4417, {0xAD, 0xAE, 0x40, 0x6E, 0xA8, 0x63, 0xFF, 0xD1}};
inline constexpr MoaID IID_IMoaDict = {
    0xE526153A, 0xAADA, 0x4168, {0xB4, 0x72, 0x61, 0x45, 0x0C, 0x29, 0x2F, 0x11}};
inline constexpr MoaID IID_IMoaMmUtils = {
    0xBA2624D5, 0xF6A5, 0x4A3F, {0x8A, 0x92, 0xEE, 0x19, 0xBD, 0x8D, 0xC9, 0x64}};
inline constexpr MoaID IID_IMoaMmList = {
    0x21AA778E, 0x2A0D, 0x4532, {0xAE, 0x77, 0xE9, 0x13, 0x58, 0xA8, 0x22, 0x10}};
inline constexpr MoaID IID_IMoaDrPlayer = {
    0x68490835, 0x03E7, 0x47AB, {0x94, 0x23, 0x21, 0x9B, 0xE5, 0xDE, 0x7B, 0x48}};
inline constexpr MoaID IID_IMoaMmAssetCallback = {
    0x0C937307, 0x2F9F, 0x48C7, {0x8F, 0x91, 0x41, 0x35, 0x8C, 0x93, 0x1A, 0xA6}};
inline constexpr MoaID IID_IMoaDrAssetCallback = {
    0x2FCFDFFE, 0x267E, 0x4EC3, {0xBE, 0xAB, 0x56, 0x53, 0xDE, 0xAC, 0x41, 0xA6}};
inline constexpr MoaID IID_IMoaMmSpriteCallback = {
    0xCFDD7D1D, 0x9CC4, 0x4D3E, {0xAD, 0xBE, 0x6F, 0x71, 0x68, 0x4A, 0x50, 0x75}};
inline constexpr MoaID IID_IMoaDrSpriteCallback = {
    0xE20354A5, 0x07BA, 0x4C2F, {0x98, 0xBF, 0xAA, 0xAF, 0x74, 0x5B, 0x66, 0xB7}};
// The sprite callback's companion that a browser sprite keeps.
inline constexpr MoaID IID_IMoaMmSpriteCompanion = {
    0x50A45060, 0x473C, 0x11D0, {0x81, 0x51, 0x00, 0xAA, 0x00, 0x5F, 0x3C, 0x08}};
inline constexpr MoaID IID_IMoaMmCuePointCallback = {
    0x23AC3549, 0x1735, 0x4DB0, {0x85, 0x11, 0xB3, 0xF0, 0xA3, 0x86, 0xE5, 0x55}};
// The script host, queried from the host callback: its first operation gives the
// object whose Lingo handlers a plug-in may call.
inline constexpr MoaID IID_IMoaDrScriptHost = {
    0x73D73CFA, 0x54E9, 0x11CF, {0x96, 0x7F, 0x08, 0x00, 0x07, 0xEF, 0x54, 0x49}};
inline constexpr MoaID IID_IMoaDrScriptObject = {
    0xEBEC408B, 0xC7F0, 0x4F1C, {0x88, 0x5D, 0x87, 0x00, 0x06, 0xD1, 0x43, 0x36}};
inline constexpr MoaID IID_IMoaMmGC = {
    0xA0D6E72D, 0x140B, 0x4B3F, {0xA3, 0xA3, 0x90, 0xEA, 0x5E, 0xAC, 0x53, 0xC8}};
inline constexpr MoaID IID_IMoaMmGC2 = {
    0x4A440078, 0x5DB2, 0x4AA5, {0xA4, 0x79, 0xE3, 0x1E, 0x99, 0x08, 0x8F, 0xEF}};
inline constexpr MoaID IID_IMoaMmChangeCollector = {
    0x71A6B9CC, 0x3E90, 0x4042, {0x93, 0x5F, 0xF2, 0x7A, 0x02, 0xAF, 0xA0, 0xA6}};
inline constexpr MoaID IID_IMoaStream = {
    0x4448D8D8, 0xED8D, 0x4F40, {0x8F, 0xCB, 0x90, 0x8D, 0xED, 0xE6, 0xA7, 0xB2}};
inline constexpr MoaID IID_IMoaHandle = {
    0xCB7EF3F0, 0xC29D, 0x4EFA, {0xAD, 0x1C, 0x53, 0x01, 0xB9, 0xE3, 0x89, 0x6F}};
inline constexpr MoaID IID_IMoaMmImage = {
    0xEDD0AC10, 0xA021, 0x424F, {0x8F, 0x08, 0x9B, 0xE7, 0x6A, 0x89, 0x67, 0x86}};
inline constexpr MoaID IID_IMoaPathName = {
    0x1DFA755B, 0xA47A, 0x4EFC, {0x8E, 0x31, 0x7F, 0xBC, 0x89, 0x56, 0x7E, 0xBE}};
inline constexpr MoaID IID_IMoaFile2 = {
    0xEFC3EB5F, 0xD435, 0x419D, {0x9D, 0x7A, 0xDE, 0x12, 0x37, 0xB9, 0x11, 0x6F}};
inline constexpr MoaID IID_IMoaMmFilePathServices = {
    0x997268F2, 0x7737, 0x421E, {0x8A, 0x6B, 0xA8, 0x53, 0x45, 0x03, 0x1D, 0xF2}};
inline constexpr MoaID IID_IMuiFile = {
    0x9E70842C, 0x5299, 0x4008, {0x99, 0x23, 0xB0, 0x66, 0xCD, 0x71, 0x67, 0xD5}};

// Host classes a plug-in creates through IMoaCallback::MoaCreateInstance.
inline constexpr MoaID CLSID_CMoaPath = {
    0xE04099A1, 0x34E8, 0x4761, {0xAD, 0x2E, 0xB0, 0x12, 0xD1, 0x99, 0x9D, 0x18}};
inline constexpr MoaID CLSID_CMoaFile2 = {
    0x9DB01745, 0x834A, 0x40B0, {0xBA, 0x5B, 0x7A, 0xFF, 0xF0, 0x67, 0x9F, 0xC9}};
inline constexpr MoaID CLSID_CMuiFile = {
    0x3CF7F8F3, 0x0156, 0x40DF, {0xA4, 0x42, 0x9F, 0x52, 0xB3, 0x33, 0x7F, 0xF9}};

// ---------------------------------------------------------------------------------------
// The base.

class IMoaUnknown {
 public:
  // The interface iid of the same object, with a reference added; kMoaErr_NoInterface
  // and null otherwise.
  virtual MoaError QueryInterface(const MoaID* iid, void** out) = 0;
  virtual MoaUlong AddRef() = 0;
  // The count left; at 0 the object is gone.
  virtual MoaUlong Release() = 0;

 protected:
  ~IMoaUnknown() = default;
};

class IMoaCalloc;
class IMoaCallback;
class IMoaDict;
class IMoaStream;
class IMoaMmGC;
class IMoaMmChangeCollector;
class IMoaMmAssetCallback;
class IMoaMmSpriteCallback;
class IMoaPathName;

// The first 24 bytes of every plug-in class instance, filled by the host before the
// class's create callback runs. unknown is the instance's own unknown: its
// QueryInterface builds the class's interface wrappers, its last Release runs the
// destroy callback and frees the instance. The instance holds no reference on the
// callback or the allocator; both outlive it.
struct MoaInstanceHeader {
  IMoaUnknown* unknown;
  IMoaCallback* callback;
  IMoaCalloc* calloc;
};
static_assert(sizeof(MoaInstanceHeader) == 24);

// ---------------------------------------------------------------------------------------
// Host services.

// Memory for instances and plug-in objects. NRAlloc answers null when out of memory.
class IMoaCalloc : public IMoaUnknown {
 public:
  virtual void* NRAlloc(size_t size) = 0;
  virtual void NRFree(void* block) = 0;

 protected:
  ~IMoaCalloc() = default;
};

// The host callback every instance reaches through its header.
class IMoaCallback : public IMoaUnknown {
 public:
  // QueryInterface answers the host's services (IMoaMmUtils, IMoaMmList, IMoaDrPlayer,
  // IMoaHandle, IMoaMmImage, IMoaDrScriptHost, IMoaCache).
  // A new instance of a plug-in class or of a host class (CLSID_CMoaPath, ...), as iid.
  virtual MoaError MoaCreateInstance(const MoaID* classId, const MoaID* iid, void** out) = 0;
  // The resource bracket: between the two calls the plug-in whose file reference is
  // xtraFileRef reads its own resources; *module names them. Calls nest.
  virtual MoaError BeginUsingResources(void* xtraFileRef, void** module) = 0;
  virtual MoaError EndUsingResources(void* xtraFileRef, void* module) = 0;

 protected:
  ~IMoaCallback() = default;
};

// A dictionary of typed entries under text keys (kMoaDictType_*). Put copies the value:
// a text up to its terminator (size 0), a long (size 0, value points at an int32), bytes
// (size given). A key put again is replaced.
class IMoaDict : public IMoaUnknown {
 public:
  virtual MoaError Put(MoaLong type, const void* value, MoaLong size, const char* key) = 0;
  // Copies the entry into buffer (capacity bytes); *type and *size always tell what the
  // entry holds (a text's size counts its terminator). kMoaErr_NotFound without the key,
  // kMoaErr_BufferTooSmall when it does not fit.
  virtual MoaError Get(const char* key, MoaLong* type, void* buffer, MoaLong capacity,
                       MoaLong* size) = 0;
  virtual MoaError Count(MoaLong* count) = 0;

 protected:
  ~IMoaDict() = default;
};

// The host's registry of plug-in classes.
class IMoaCache : public IMoaUnknown {
 public:
  // Adds an entry for the class and interface under the plug-in's dictionary; the
  // entry's dictionary, with a reference, into *registryDict.
  virtual MoaError AddRegistryEntry(IMoaDict* xtraDict, const MoaID* classId,
                                    const MoaID* iid, IMoaDict** registryDict) = 0;

 protected:
  ~IMoaCache() = default;
};

// Symbols, value conversions, messages and dialogs.
class IMoaMmUtils : public IMoaUnknown {
 public:
  virtual MoaError StringToSymbol(const char* text, MoaMmSymbol* symbol) = 0;
  virtual MoaError SymbolToString(MoaMmSymbol symbol, char* buffer, MoaLong size) = 0;
  // A conversion from a value of the wrong type or a stale handle answers kMoaErr_BadValue
  // and writes 0 or the empty text.
  virtual MoaError ValueType(MoaMmValue value, MoaLong* type) = 0;  // kMoaMmValueType_*
  virtual MoaError ValueToInteger(MoaMmValue value, MoaLong* out) = 0;
  virtual MoaError ValueToFloat(MoaMmValue value, MoaDouble* out) = 0;
  virtual MoaError ValueToString(MoaMmValue value, char* buffer, MoaLong size) = 0;
  virtual MoaError ValueToSymbol(MoaMmValue value, MoaMmSymbol* out) = 0;
  // New values, each with one reference the caller owns.
  virtual MoaError IntegerToValue(MoaLong number, MoaMmValue* out) = 0;
  virtual MoaError FloatToValue(MoaDouble number, MoaMmValue* out) = 0;
  virtual MoaError StringToValue(const char* text, MoaMmValue* out) = 0;
  virtual MoaError SymbolToValue(MoaMmSymbol symbol, MoaMmValue* out) = 0;
  virtual MoaError ValueAddRef(MoaMmValue value) = 0;
  virtual MoaError ValueRelease(MoaMmValue value) = 0;
  // Writes the text to the host's message window.
  virtual MoaError PrintMessage(const char* text) = 0;
  // The window dialogs are parented on: *reserved is 0, *parent the native window.
  virtual MoaError GetDialogParent(MoaLong* reserved, MoaNativeWindow* parent) = 0;
  // The modal bracket around a plug-in's own dialog; the token ends it.
  virtual MoaError BeginModalDialog(void** token) = 0;
  virtual MoaError EndModalDialog(void* token) = 0;
  // A graphics context over memory the caller owns (kind 2); released by the caller.
  virtual MoaError NewGCFromNative(const MoaMmNativeGCInfo* info, IMoaMmGC** gc) = 0;

 protected:
  ~IMoaMmUtils() = default;
};

// Lingo lists. Indexes count from 1.
class IMoaMmList : public IMoaUnknown {
 public:
  virtual MoaError NewListValue(MoaMmValue* list) = 0;
  // Appends the value; the list adds its own reference.
  virtual MoaError AppendValueToList(MoaMmValue list, MoaMmValue value) = 0;
  virtual MoaError CountElements(MoaMmValue list, MoaLong* count) = 0;
  // The element with a new reference.
  virtual MoaError GetValueByIndex(MoaMmValue list, MoaLong index, MoaMmValue* value) = 0;

 protected:
  ~IMoaMmList() = default;
};

class IMoaDrPlayer : public IMoaUnknown {
 public:
  virtual MoaError GetPlaying(MoaBool* playing) = 0;
  virtual MoaError GetCurrentFrame(MoaLong* frame) = 0;

 protected:
  ~IMoaDrPlayer() = default;
};

// A member's line back to the host.
class IMoaMmAssetCallback : public IMoaUnknown {
 public:
  // The member's settings changed (value 2: its properties).
  virtual MoaError NotifyChanged(MoaLong value) = 0;
  // Hands msg and data to Notify of every sprite actor of the member.
  virtual MoaError SendSpriteMessage(MoaLong msg, void* data) = 0;
  // Asks the host to draw the member's sprites again.
  virtual MoaError Refresh() = 0;

 protected:
  ~IMoaMmAssetCallback() = default;
};

class IMoaDrAssetCallback : public IMoaUnknown {
 public:
  // The member's position in the cast, from 1.
  virtual MoaError GetMemberNumber(MoaLong* number) = 0;

 protected:
  ~IMoaDrAssetCallback() = default;
};

// A sprite actor's line back to the host.
class IMoaMmSpriteCallback : public IMoaUnknown {
 public:
  // Asks the host to draw the sprite again.
  virtual MoaError InvalidateSprite() = 0;
  // A sprite operation the host defines: 1 with null marks the sprite active.
  virtual MoaError SpriteOperation(MoaLong operation, void* data) = 0;

 protected:
  ~IMoaMmSpriteCallback() = default;
};

class IMoaDrSpriteCallback : public IMoaUnknown {
 public:
  // The sprite's channel on the stage, from 1.
  virtual MoaError GetSpriteChannel(MoaLong* channel) = 0;

 protected:
  ~IMoaDrSpriteCallback() = default;
};

class IMoaMmSpriteCompanion : public IMoaUnknown {
 public:
  virtual MoaError GetSpriteRect(MoaRect* rect) = 0;

 protected:
  ~IMoaMmSpriteCompanion() = default;
};

class IMoaMmCuePointCallback : public IMoaUnknown {
 public:
  // A cue point was passed; index counts from 0.
  virtual MoaError CuePointPassed(const MoaMmCuePoint* cuePoint, MoaLong index) = 0;

 protected:
  ~IMoaMmCuePointCallback() = default;
};

// An object whose Lingo handlers can be called.
class IMoaDrScriptObject : public IMoaUnknown {
 public:
  // Calls the handler with the arguments (the object adds its own references);
  // *result, when given, receives the handler's value with a reference.
  virtual MoaError CallHandler(MoaMmSymbol handler, MoaLong argCount, const MoaMmValue* args,
                               MoaMmValue* result) = 0;

 protected:
  ~IMoaDrScriptObject() = default;
};

class IMoaDrScriptHost : public IMoaUnknown {
 public:
  // The object of the script now running, with a reference.
  virtual MoaError GetActiveObject(IMoaDrScriptObject** object) = 0;

 protected:
  ~IMoaDrScriptHost() = default;
};

// A drawing surface.
class IMoaMmGC : public IMoaUnknown {
 public:
  virtual MoaError GetNativeGCInfo(MoaMmNativeGCInfo* info) = 0;
  // Copies srcRect of source into dst of this context, scaled, without ink.
  virtual MoaError Blit(const MoaRect* dst, IMoaMmGC* source, const MoaRect* srcRect) = 0;

 protected:
  ~IMoaMmGC() = default;
};

class IMoaMmGC2 : public IMoaUnknown {
 public:
  // Draws srcRect of source into dst with the sprite's ink and colours.
  virtual MoaError DrawImage(const MoaRect* dst, IMoaMmGC* source, const MoaRect* srcRect,
                             MoaLong ink, MoaMmColor foreColor, MoaMmColor backColor) = 0;

 protected:
  ~IMoaMmGC2() = default;
};

// Gathers what changed on the stage in one frame.
class IMoaMmChangeCollector : public IMoaUnknown {
 public:
  virtual MoaError AddChangeRect(const MoaRect* rect) = 0;

 protected:
  ~IMoaMmChangeCollector() = default;
};

// A byte stream (file or memory) opened for reading (mode 0) or writing (mode 2).
class IMoaStream : public IMoaUnknown {
 public:
  virtual MoaError Open(MoaLong mode) = 0;
  virtual MoaError Close() = 0;
  // Reads exactly count bytes; kMoaErr_StreamEnd when fewer remain (*actual, when given,
  // tells how many were read all the same).
  virtual MoaError Read(void* buffer, MoaUlong count, MoaUlong* actual) = 0;
  virtual MoaError Write(const void* buffer, MoaUlong count, MoaUlong* actual) = 0;
  virtual MoaError GetPosition(MoaUlong* position) = 0;
  virtual MoaError SetPosition(MoaUlong position) = 0;
  virtual MoaError GetEnd(MoaUlong* end) = 0;

 protected:
  ~IMoaStream() = default;
};

// Movable host memory.
class IMoaHandle : public IMoaUnknown {
 public:
  virtual MoaError Alloc(size_t size, MoaHandle* handle) = 0;
  virtual MoaError Free(MoaHandle handle) = 0;
  virtual void* Lock(MoaHandle handle) = 0;  // null for a stale handle
  virtual MoaError Unlock(MoaHandle handle) = 0;
  virtual size_t GetSize(MoaHandle handle) = 0;

 protected:
  ~IMoaHandle() = default;
};

// Lingo images.
class IMoaMmImage : public IMoaUnknown {
 public:
  // A new image value; the two options are 0.
  virtual MoaError NewImage(MoaLong width, MoaLong height, MoaLong depth, MoaLong option1,
                            MoaLong option2, MoaMmValue* image) = 0;
  // The pixels as a bottom-up DIB: the last row first, rows padded to 4 bytes.
  virtual MoaError LockPixels(MoaMmValue image, void** pixels) = 0;
  virtual MoaError UnlockPixels(MoaMmValue image) = 0;

 protected:
  ~IMoaMmImage() = default;
};

// A host path (class CLSID_CMoaPath).
class IMoaPathName : public IMoaUnknown {
 public:
  virtual MoaError InitFromString(const char* text, MoaLong length, MoaLong reserved1,
                                  MoaLong reserved2) = 0;
  // Against the host's search places (flags 0).
  virtual MoaError Resolve(MoaLong flags) = 0;
  virtual MoaError GetPathSize(MoaLong* size) = 0;  // with the terminating zero
  virtual MoaError GetPath(char* buffer, MoaLong size) = 0;
  virtual MoaError GetDisplayFileName(char* buffer, MoaLong size, MoaLong flags) = 0;
  virtual MoaBool IsRelative() = 0;
  virtual MoaBool NeedsNoCheck() = 0;
  // The current movie's folder as a new path object, or kMoaErr_NotFound.
  virtual MoaError GetMovieFolder(IMoaPathName** folder) = 0;

 protected:
  ~IMoaPathName() = default;
};

// A host file object (class CLSID_CMoaFile2).
class IMoaFile2 : public IMoaUnknown {
 public:
  virtual MoaError SetPathName(IMoaPathName* path) = 0;
  virtual MoaBool Exists() = 0;

 protected:
  ~IMoaFile2() = default;
};

class IMoaMmFilePathServices : public IMoaUnknown {
 public:
  // Finds the file, asking the user when flags hold 1; found then holds its path.
  virtual MoaError LocateFile(IMoaPathName* path, MoaLong flags, IMoaPathName* found) = 0;

 protected:
  ~IMoaMmFilePathServices() = default;
};

// The host's file dialog (class CLSID_CMuiFile).
class IMuiFile : public IMoaUnknown {
 public:
  // 0 and a new path object when the user chose a file.
  virtual MoaError FileOpenDialog(const char* prompt, IMoaPathName** path) = 0;

 protected:
  ~IMuiFile() = default;
};

// ---------------------------------------------------------------------------------------
// Implemented by plug-ins.

class IMoaRegister : public IMoaUnknown {
 public:
  virtual MoaError Register(IMoaCache* cache, IMoaDict* xtraDict) = 0;

 protected:
  ~IMoaRegister() = default;
};

class IMoaInitFromDict : public IMoaUnknown {
 public:
  virtual MoaError InitFromDict(IMoaDict* registryDict) = 0;

 protected:
  ~IMoaInitFromDict() = default;
};

// A cast member.
class IMoaMmXAsset : public IMoaUnknown {
 public:
  virtual MoaError GetProp(MoaMmSymbol symbol, MoaMmValue* value) = 0;
  virtual MoaError SetProp(MoaMmSymbol symbol, MoaMmValue value) = 0;
  // args[0] is the member itself.
  virtual MoaError CallFunction(MoaMmSymbol symbol, MoaLong argCount, const MoaMmValue* args,
                                MoaMmValue* result) = 0;
  virtual MoaError SetCallback(IMoaMmAssetCallback* callback) = 0;
  virtual MoaError Notify(MoaLong msg, void* data) = 0;
  virtual MoaError GetDefaultRect(MoaRect* rect) = 0;
  // mode 1: a member made by script; 3: a member the user just created.
  virtual MoaError PrepareNewContent(MoaLong mode) = 0;
  virtual MoaError StreamOutMedia(IMoaStream* stream) = 0;
  virtual MoaError StreamInMedia(IMoaStream* stream) = 0;
  virtual MoaError FreeMedia() = 0;
  virtual MoaError GetInMemMediaSize(MoaUlong* size) = 0;
  virtual MoaError GetStreamOutMediaSize(MoaUlong* size) = 0;
  virtual MoaError StreamOutProps(IMoaStream* stream) = 0;
  virtual MoaError StreamInProps(IMoaStream* stream) = 0;
  virtual MoaError FreeProps() = 0;
  virtual MoaError GetInMemPropsSize(MoaUlong* size) = 0;
  virtual MoaError GetStreamOutPropsSize(MoaUlong* size) = 0;
  // A new sprite actor (IMoaMmXSpriteActor) with a reference.
  virtual MoaError NewXActor(IMoaUnknown** actor) = 0;
  virtual MoaError InvokeMediaEditor() = 0;
  virtual MoaError InvokePropsEditor() = 0;
  virtual MoaError FinishPropsEditor(MoaBool commit, MoaLong* changed) = 0;
  virtual MoaError ImageStaticThumb(IMoaMmGC* gc, const MoaRect* rect) = 0;
  virtual MoaError BeginImageAnimThumb(IMoaMmGC* gc, const MoaRect* rect) = 0;
  virtual MoaError ServiceImageAnimThumb(IMoaMmGC* gc, const MoaRect* rect) = 0;
  virtual MoaError EndImageAnimThumb(IMoaMmGC* gc, const MoaRect* rect) = 0;

 protected:
  ~IMoaMmXAsset() = default;
};

// A sprite on the stage.
class IMoaMmXSpriteActor : public IMoaUnknown {
 public:
  virtual MoaError GetProp(MoaMmSymbol symbol, MoaMmValue* value) = 0;
  virtual MoaError SetProp(MoaMmSymbol symbol, MoaMmValue value) = 0;
  // args[0] is the sprite itself.
  virtual MoaError CallFunction(MoaMmSymbol symbol, MoaLong argCount, const MoaMmValue* args,
                                MoaMmValue* result) = 0;
  virtual MoaError SetCallback(IMoaMmSpriteCallback* callback) = 0;
  virtual MoaError Notify(MoaLong msg, void* data) = 0;
  virtual MoaError GetCaps(MoaMmSpriteCaps* caps) = 0;
  virtual MoaError CollectChanges(const MoaMmSpriteInfo* info,
                                  IMoaMmChangeCollector* collector) = 0;
  virtual MoaError ContainsPoint(const MoaMmSpriteInfo* info, const MoaPoint* point,
                                 MoaBool* result) = 0;
  virtual MoaError Image(const MoaMmSpriteInfo* info, const MoaMmPlayerState* state,
                         IMoaMmGC* gc) = 0;
  virtual MoaError Event(const MoaMmEventInfo* event, const MoaMmPlayerState* state,
                         MoaBool* handled) = 0;

 protected:
  ~IMoaMmXSpriteActor() = default;
};

// What a member can tell of itself beyond its properties.
class IMoaMmAssetInfo : public IMoaUnknown {
 public:
  virtual MoaError GetEventsText(char* buffer, MoaLong size) = 0;
  virtual MoaError GetEventsText2(char* buffer, MoaLong size) = 0;
  virtual MoaError GetXtraName(char* buffer, MoaLong size) = 0;
  // Calls "gotReply" on the running script's object with (value as integer, number).
  virtual MoaError SendGotReply(void* reserved, MoaMmValue value, MoaLong number) = 0;

 protected:
  ~IMoaMmAssetInfo() = default;
};

class IMoaNotificationClient : public IMoaUnknown {
 public:
  virtual MoaError Notify(const MoaID* notifyId, void* data, void* refCon) = 0;

 protected:
  ~IMoaNotificationClient() = default;
};

class IMoaMmXImport : public IMoaUnknown {
 public:
  virtual MoaError ReadFromStream(IMoaStream* stream, IMoaDict* dict, IMoaDict** outDict) = 0;
  virtual MoaError ReadFromFile(IMoaPathName* path, IMoaDict* dict, IMoaDict** outDict) = 0;

 protected:
  ~IMoaMmXImport() = default;
};
