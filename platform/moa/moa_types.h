// The plain types of the authoring host's plug-in interface: identifiers, error codes,
// the class-information record, geometry and state records, values, symbols and the
// native graphics description. Host and plug-in are built apart and meet only through
// these types and the abstract interfaces of moa_interfaces.h; nothing here needs a
// system header.
#pragma once

#include <cstddef>
#include <cstdint>

using MoaError = int32_t;
using MoaLong = int32_t;
using MoaUlong = uint32_t;
using MoaBool = int32_t;
using MoaDouble = double;

// A Lingo value as the host keeps it: an opaque 64-bit handle into the host's value
// table. 0 is void. A handle the host no longer knows reads as void.
using MoaMmValue = uint64_t;
inline constexpr MoaMmValue kMoaMmVoid = 0;

// A host symbol: 32 bits, 0 for none. Two names that differ only in ASCII case give the
// same symbol, as Lingo's names do.
using MoaMmSymbol = uint32_t;

// A block of host memory reached through IMoaHandle; 0 for none.
using MoaHandle = uint64_t;

// A native window as the host hands it to plug-ins: an X11 id or a window-layer virtual
// parent (see platform/window); 0 for none.
using MoaNativeWindow = uint64_t;

// A colour as 0x00RRGGBB.
using MoaMmColor = uint32_t;

// 16-byte identifier in the standard GUID layout.
struct MoaID {
  uint32_t data1;
  uint16_t data2;
  uint16_t data3;
  uint8_t data4[8];
};
static_assert(sizeof(MoaID) == 16);

// 1 when the four 32-bit words of both identifiers are equal, else 0.
inline MoaBool MoaEqualID(const MoaID* a, const MoaID* b) {
  const uint8_t* pa = reinterpret_cast<const uint8_t*>(a);
  const uint8_t* pb = reinterpret_cast<const uint8_t*>(b);
  for (size_t i = 0; i < sizeof(MoaID); ++i) {
    if (pa[i] != pb[i]) return 0;
  }
  return 1;
}

inline constexpr MoaID kMoaNullID = {0, 0, 0, {0, 0, 0, 0, 0, 0, 0, 0}};
// The class-factory identifier written into each class's own class-information record.
inline constexpr MoaID kMoaClassFactoryID = {0x00000001, 0x0000, 0x0000,
                                             {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};

// Error codes. Plug-ins return these as they stand; the host adds its own below 0x80040100.
inline constexpr MoaError kMoaErr_NoErr = 0;
inline constexpr MoaError kMoaErr_BadParam = static_cast<MoaError>(0x80040001u);
inline constexpr MoaError kMoaErr_OutOfMem = static_cast<MoaError>(0x80040002u);
inline constexpr MoaError kMoaErr_CannotUnload = static_cast<MoaError>(0x80040003u);
inline constexpr MoaError kMoaErr_NoInterface = static_cast<MoaError>(0x80040004u);
inline constexpr MoaError kMoaErr_NoClass = static_cast<MoaError>(0x80040005u);
inline constexpr MoaError kMoaErr_Failed = static_cast<MoaError>(0x80040006u);
inline constexpr MoaError kMoaErr_NotSupported = static_cast<MoaError>(0x800407d0u);
inline constexpr MoaError kMoaErr_UnknownProp = static_cast<MoaError>(0x800407d5u);
inline constexpr MoaError kMoaErr_UnknownMethod = static_cast<MoaError>(0x800407dfu);
inline constexpr MoaError kMoaErr_MessageNotHandled = static_cast<MoaError>(0x800407eeu);
// Host codes.
inline constexpr MoaError kMoaErr_BadValue = static_cast<MoaError>(0x80040101u);
inline constexpr MoaError kMoaErr_NotFound = static_cast<MoaError>(0x80040102u);
inline constexpr MoaError kMoaErr_StreamFailed = static_cast<MoaError>(0x80040103u);
inline constexpr MoaError kMoaErr_StreamEnd = static_cast<MoaError>(0x80040104u);
inline constexpr MoaError kMoaErr_StreamNotOpen = static_cast<MoaError>(0x80040105u);
inline constexpr MoaError kMoaErr_BufferTooSmall = static_cast<MoaError>(0x80040106u);

// The class-information record, 40 bytes little-endian: an array of these, ended by one
// whose two identifiers are null, is what a plug-in reports of its classes.
struct MoaClassInfo {
  MoaID classID;
  int32_t classVersion;
  MoaID interfaceID;
  int32_t interfaceVersion;
};
static_assert(sizeof(MoaClassInfo) == 40);
static_assert(offsetof(MoaClassInfo, classVersion) == 16);
static_assert(offsetof(MoaClassInfo, interfaceID) == 20);
static_assert(offsetof(MoaClassInfo, interfaceVersion) == 36);

// Host rectangle: top, left, bottom, right. Host point: vertical, then horizontal.
struct MoaRect {
  int32_t top;
  int32_t left;
  int32_t bottom;
  int32_t right;
};
struct MoaPoint {
  int32_t v;
  int32_t h;
};

// What the host tells a sprite actor about its sprite at each call.
struct MoaMmSpriteInfo {
  MoaRect bounds;  // on the stage
  int32_t ink;
  MoaMmColor foreColor;
  MoaMmColor backColor;
};

// The player's state at an image or event call: playing is 1 while the movie plays.
struct MoaMmPlayerState {
  int32_t playing;
};

// An event handed to a sprite actor: the code (kMoaMmEvent_*), modifier bits and the
// point on the stage.
struct MoaMmEventInfo {
  int32_t code;
  int32_t modifiers;
  int32_t v;
  int32_t h;
};

// Event codes the host sends.
inline constexpr int32_t kMoaMmEvent_MouseDown = 1;
inline constexpr int32_t kMoaMmEvent_MouseDoubleDown = 2;
inline constexpr int32_t kMoaMmEvent_MouseUp = 3;
inline constexpr int32_t kMoaMmEvent_MouseUpOutside = 4;
inline constexpr int32_t kMoaMmEvent_FirstFrame = 14;
inline constexpr int32_t kMoaMmEvent_Removed = 15;
inline constexpr int32_t kMoaMmEvent_Play = 16;
inline constexpr int32_t kMoaMmEvent_Stop = 17;
inline constexpr int32_t kMoaMmEvent_EndOfScript = 19;
inline constexpr int32_t kMoaMmEvent_Exposed = 22;
inline constexpr int32_t kMoaMmEvent_MouseMove = 25;

// A sprite actor's capabilities: four fields the host reports as they stand.
struct MoaMmSpriteCaps {
  int32_t fields[4];
};

// The 40-byte header of a device-independent bitmap, as the system lays it out. A
// negative height is a top-down bitmap.
struct MoaBitmapInfoHeader {
  uint32_t biSize;
  int32_t biWidth;
  int32_t biHeight;
  uint16_t biPlanes;
  uint16_t biBitCount;
  uint32_t biCompression;
  uint32_t biSizeImage;
  int32_t biXPelsPerMeter;
  int32_t biYPelsPerMeter;
  uint32_t biClrUsed;
  uint32_t biClrImportant;
};
static_assert(sizeof(MoaBitmapInfoHeader) == 40);

// Kinds of native graphics description.
inline constexpr int32_t kMoaMmNativeGC_Window = 1;  // the stage: its pixels and its window
inline constexpr int32_t kMoaMmNativeGC_Dib = 2;     // a bitmap in memory

// What a graphics context is underneath. Kind 1: the stage's pixels as a top-down 32-bit
// bitmap (0x00RRGGBB) with the stage's native window, into which plug-ins place child
// windows. Kind 2: a bitmap's header and pixels, window 0. The header and pixels belong
// to the context's owner and stay valid while the context lives.
struct MoaMmNativeGCInfo {
  int32_t type;      // kMoaMmNativeGC_*
  int32_t reserved;  // 0
  MoaNativeWindow window;
  MoaBitmapInfoHeader* header;
  void* bits;
};

// A cue point as the host receives it: time in milliseconds and a zero-terminated name.
struct MoaMmCuePoint {
  int32_t time;
  char name[32];
};
static_assert(sizeof(MoaMmCuePoint) == 36);

// Dictionary entry types.
inline constexpr MoaLong kMoaDictType_Long = 3;
inline constexpr MoaLong kMoaDictType_Bytes = 8;
inline constexpr MoaLong kMoaDictType_String = 9;

// Stream open modes.
inline constexpr MoaLong kMoaStreamOpen_Read = 0;
inline constexpr MoaLong kMoaStreamOpen_Write = 2;

// Value types IMoaMmUtils::ValueType reports.
inline constexpr MoaLong kMoaMmValueType_Void = 0;
inline constexpr MoaLong kMoaMmValueType_Integer = 1;
inline constexpr MoaLong kMoaMmValueType_Float = 2;
inline constexpr MoaLong kMoaMmValueType_String = 3;
inline constexpr MoaLong kMoaMmValueType_Symbol = 4;
inline constexpr MoaLong kMoaMmValueType_List = 5;
inline constexpr MoaLong kMoaMmValueType_Image = 6;
