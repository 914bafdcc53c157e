// The plain types every COM interface of ours is written in: result codes, class and
// interface ids, UTF-16 characters, geometry and handles. Host and control each link
// their own copy of this layer; what crosses between them is only these types, abstract
// classes of them, and memory from the C allocator.
//
// Names and numeric values are those COM callers expect (S_OK is 0, E_NOTIMPL is
// 0x80004001, ...), kept as data here; no system header is involved.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace platform::com {

using HRESULT = int32_t;
using SCODE = int32_t;
using ULONG = uint32_t;
using LONG = int32_t;
using DWORD = uint32_t;
using WORD = uint16_t;
using BYTE = uint8_t;
using BOOL = int32_t;
using LCID = uint32_t;
using DISPID = int32_t;
using MEMBERID = DISPID;
using VARTYPE = uint16_t;
using VARIANT_BOOL = int16_t;
using DATE = double;
using OLECHAR = char16_t;  // UTF-16 code unit
using LPOLESTR = OLECHAR*;
using LPCOLESTR = const OLECHAR*;

// Window, device-context, menu and accelerator handles cross only as opaque numbers: a
// native window id (an X11 id, or a window-layer id) is the caller's business.
using HWND = uint64_t;
using HDC = uint64_t;
using HMENU = uint64_t;
using HACCEL = uint64_t;
using HRGN = uint64_t;
using HPALETTE = uint64_t;
using COLORREF = uint32_t;  // 0x00BBGGRR
using OLE_COLOR = uint32_t;
using WPARAM = uint64_t;
using LPARAM = int64_t;
using LRESULT = int64_t;

inline constexpr VARIANT_BOOL VARIANT_TRUE = -1;
inline constexpr VARIANT_BOOL VARIANT_FALSE = 0;

constexpr bool Succeeded(HRESULT hr) { return hr >= 0; }
constexpr bool Failed(HRESULT hr) { return hr < 0; }
// An HRESULT from its 32-bit pattern (the codes are written as unsigned hex).
constexpr HRESULT Hr(uint32_t bits) { return static_cast<HRESULT>(bits); }

// Success codes.
inline constexpr HRESULT S_OK = 0;
inline constexpr HRESULT S_FALSE = 1;
// General failures.
inline constexpr HRESULT E_NOTIMPL = Hr(0x80004001);
inline constexpr HRESULT E_NOINTERFACE = Hr(0x80004002);
inline constexpr HRESULT E_POINTER = Hr(0x80004003);
inline constexpr HRESULT E_ABORT = Hr(0x80004004);
inline constexpr HRESULT E_FAIL = Hr(0x80004005);
inline constexpr HRESULT E_UNEXPECTED = Hr(0x8000FFFF);
inline constexpr HRESULT E_ACCESSDENIED = Hr(0x80070005);
inline constexpr HRESULT E_HANDLE = Hr(0x80070006);
inline constexpr HRESULT E_OUTOFMEMORY = Hr(0x8007000E);
inline constexpr HRESULT E_INVALIDARG = Hr(0x80070057);
inline constexpr HRESULT E_PENDING = Hr(0x8000000A);
// Class objects and aggregation.
inline constexpr HRESULT CLASS_E_NOAGGREGATION = Hr(0x80040110);
inline constexpr HRESULT CLASS_E_CLASSNOTAVAILABLE = Hr(0x80040111);
inline constexpr HRESULT REGDB_E_CLASSNOTREG = Hr(0x80040154);
// OLE objects and views.
inline constexpr HRESULT OLE_E_ADVISENOTSUPPORTED = Hr(0x80040003);
inline constexpr HRESULT OLE_E_NOCONNECTION = Hr(0x80040004);
inline constexpr HRESULT OLE_E_NOTRUNNING = Hr(0x80040005);
inline constexpr HRESULT OLE_E_INVALIDRECT = Hr(0x8004000D);
inline constexpr HRESULT OLE_E_BLANK = Hr(0x80040007);
inline constexpr HRESULT OLEOBJ_E_NOVERBS = Hr(0x80040180);
inline constexpr HRESULT OLEOBJ_E_INVALIDVERB = Hr(0x80040181);
inline constexpr HRESULT OLE_S_USEREG = Hr(0x00040000);
inline constexpr HRESULT DV_E_FORMATETC = Hr(0x80040064);
inline constexpr HRESULT DV_E_LINDEX = Hr(0x80040068);
inline constexpr HRESULT DV_E_DVASPECT = Hr(0x8004006B);
inline constexpr HRESULT VIEW_E_DRAW = Hr(0x80040140);
inline constexpr HRESULT CTL_E_ILLEGALFUNCTIONCALL = Hr(0x800A0005);
// Connection points.
inline constexpr HRESULT CONNECT_E_NOCONNECTION = Hr(0x80040200);
inline constexpr HRESULT CONNECT_E_ADVISELIMIT = Hr(0x80040201);
inline constexpr HRESULT CONNECT_E_CANNOTCONNECT = Hr(0x80040202);
// Automation.
inline constexpr HRESULT DISP_E_UNKNOWNINTERFACE = Hr(0x80020001);
inline constexpr HRESULT DISP_E_MEMBERNOTFOUND = Hr(0x80020003);
inline constexpr HRESULT DISP_E_PARAMNOTFOUND = Hr(0x80020004);
inline constexpr HRESULT DISP_E_TYPEMISMATCH = Hr(0x80020005);
inline constexpr HRESULT DISP_E_UNKNOWNNAME = Hr(0x80020006);
inline constexpr HRESULT DISP_E_NONAMEDARGS = Hr(0x80020007);
inline constexpr HRESULT DISP_E_BADVARTYPE = Hr(0x80020008);
inline constexpr HRESULT DISP_E_EXCEPTION = Hr(0x80020009);
inline constexpr HRESULT DISP_E_OVERFLOW = Hr(0x8002000A);
inline constexpr HRESULT DISP_E_BADINDEX = Hr(0x8002000B);
inline constexpr HRESULT DISP_E_UNKNOWNLCID = Hr(0x8002000C);
inline constexpr HRESULT DISP_E_ARRAYISLOCKED = Hr(0x8002000D);
inline constexpr HRESULT DISP_E_BADPARAMCOUNT = Hr(0x8002000E);
inline constexpr HRESULT DISP_E_PARAMNOTOPTIONAL = Hr(0x8002000F);
inline constexpr HRESULT TYPE_E_ELEMENTNOTFOUND = Hr(0x8002802B);
// Storage and streams.
inline constexpr HRESULT STG_E_INVALIDFUNCTION = Hr(0x80030001);
inline constexpr HRESULT STG_E_FILENOTFOUND = Hr(0x80030002);
inline constexpr HRESULT STG_E_ACCESSDENIED = Hr(0x80030005);
inline constexpr HRESULT STG_E_INSUFFICIENTMEMORY = Hr(0x80030008);
inline constexpr HRESULT STG_E_INVALIDPOINTER = Hr(0x80030009);
inline constexpr HRESULT STG_E_WRITEFAULT = Hr(0x8003001D);
inline constexpr HRESULT STG_E_READFAULT = Hr(0x8003001E);
inline constexpr HRESULT STG_E_MEDIUMFULL = Hr(0x80030070);
inline constexpr HRESULT STG_E_INVALIDPARAMETER = Hr(0x80030057);
inline constexpr HRESULT STG_E_INVALIDHEADER = Hr(0x800300FB);
inline constexpr HRESULT STG_E_INVALIDNAME = Hr(0x800300FC);
inline constexpr HRESULT STG_E_UNIMPLEMENTEDFUNCTION = Hr(0x800300FE);
inline constexpr HRESULT STG_E_CANTSAVE = Hr(0x80030103);
// Downloads (URL monikers).
inline constexpr HRESULT MK_E_SYNTAX = Hr(0x800401E4);
inline constexpr HRESULT MK_S_ASYNCHRONOUS = Hr(0x000401E8);
inline constexpr HRESULT INET_E_INVALID_URL = Hr(0x800C0002);
inline constexpr HRESULT INET_E_NO_SESSION = Hr(0x800C0003);
inline constexpr HRESULT INET_E_CANNOT_CONNECT = Hr(0x800C0004);
inline constexpr HRESULT INET_E_RESOURCE_NOT_FOUND = Hr(0x800C0005);
inline constexpr HRESULT INET_E_OBJECT_NOT_FOUND = Hr(0x800C0006);
inline constexpr HRESULT INET_E_DATA_NOT_AVAILABLE = Hr(0x800C0007);
inline constexpr HRESULT INET_E_DOWNLOAD_FAILURE = Hr(0x800C0008);
inline constexpr HRESULT INET_E_CONNECTION_TIMEOUT = Hr(0x800C000B);
inline constexpr HRESULT INET_E_INVALID_REQUEST = Hr(0x800C000C);
inline constexpr HRESULT INET_E_UNKNOWN_PROTOCOL = Hr(0x800C000D);
inline constexpr HRESULT INET_E_SECURITY_PROBLEM = Hr(0x800C000E);
inline constexpr HRESULT INET_E_REDIRECT_FAILED = Hr(0x800C0014);
inline constexpr HRESULT INET_E_DEFAULT_ACTION = Hr(0x800C0011);

// "0x80004005": the form the host's script output and error texts use.
std::string FormatHresult(HRESULT hr);

// A class, interface or service id; laid out as COM lays it out in memory.
struct GUID {
  uint32_t Data1 = 0;
  uint16_t Data2 = 0;
  uint16_t Data3 = 0;
  uint8_t Data4[8] = {};

  friend constexpr bool operator==(const GUID& a, const GUID& b) {
    if (a.Data1 != b.Data1 || a.Data2 != b.Data2 || a.Data3 != b.Data3) return false;
    for (int i = 0; i < 8; ++i)
      if (a.Data4[i] != b.Data4[i]) return false;
    return true;
  }
  friend bool operator<(const GUID& a, const GUID& b);
};
using IID = GUID;
using CLSID = GUID;
using REFIID = const IID&;
using REFCLSID = const CLSID&;
using REFGUID = const GUID&;

inline constexpr GUID GUID_NULL{};
inline constexpr IID IID_NULL{};

// Parses "{EB4C1A34-9488-42EC-8ED4-A74F221762D1}" or the same without braces, hex digits
// in either case; anything else (a wrong length, a stray character) gives nothing.
std::optional<GUID> ParseGuid(std::string_view text);
// "{EB4C1A34-9488-42EC-8ED4-A74F221762D1}": braces, upper-case digits.
std::string FormatGuid(const GUID& guid);

struct RECT {
  int32_t left = 0;
  int32_t top = 0;
  int32_t right = 0;
  int32_t bottom = 0;
};
using LPCRECT = const RECT*;
struct RECTL {
  int32_t left = 0;
  int32_t top = 0;
  int32_t right = 0;
  int32_t bottom = 0;
};
struct POINT {
  int32_t x = 0;
  int32_t y = 0;
};
struct POINTL {
  int32_t x = 0;
  int32_t y = 0;
};
struct SIZE {
  int32_t cx = 0;
  int32_t cy = 0;
};
using SIZEL = SIZE;
struct POINTF {
  float x = 0;
  float y = 0;
};
// A window message as a message loop hands it to pre-translation.
struct MSG {
  HWND hwnd = 0;
  uint32_t message = 0;
  WPARAM wParam = 0;
  LPARAM lParam = 0;
  uint32_t time = 0;
  POINT pt;
};

// Locale ids the system passes around; conversions ignore them (always "C" rules).
inline constexpr LCID LOCALE_USER_DEFAULT = 0x0400;
inline constexpr LCID LOCALE_SYSTEM_DEFAULT = 0x0800;
inline constexpr LCID LOCALE_NEUTRAL = 0;

}  // namespace platform::com
