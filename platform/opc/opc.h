// OPC Data Access as the desktop program talks to it: the server, group, item and
// callback interfaces in the shapes their callers use, the server list, the category ids
// of DA 1.0 and DA 2.0 servers, the result codes, the movable global memory block that
// carries a DA 1.0 data stream, and the time conversions of the time stamps.
//
// Only the calls the link makes do anything in our objects; the other members of these
// interfaces answer E_NOTIMPL. Array results are task memory (CoTaskMemFree).
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/com/connection_point.h"
#include "platform/com/data.h"
#include "platform/com/memory.h"
#include "platform/com/unknown.h"
#include "platform/com/variant.h"

namespace platform::opc {

using com::BOOL;
using com::DWORD;
using com::HRESULT;
using com::IID;
using com::IUnknown;
using com::LCID;
using com::LONG;
using com::LPCOLESTR;
using com::LPOLESTR;
using com::ULONG;
using com::VARIANT;
using com::VARTYPE;
using com::WORD;
using com::CLSID;
using com::GUID;
using com::REFIID;
using com::REFCLSID;

using OPCHANDLE = DWORD;

// 100-ns intervals since 1601-01-01 UTC, split into two 32-bit halves.
struct FILETIME {
  DWORD dwLowDateTime = 0;
  DWORD dwHighDateTime = 0;
};

inline constexpr HRESULT OPC_E_INVALIDHANDLE = com::Hr(0xC0040001);
inline constexpr HRESULT OPC_E_BADTYPE = com::Hr(0xC0040004);
inline constexpr HRESULT OPC_E_BADRIGHTS = com::Hr(0xC0040006);
inline constexpr HRESULT OPC_E_UNKNOWNITEMID = com::Hr(0xC0040007);
inline constexpr HRESULT OPC_E_INVALIDITEMID = com::Hr(0xC0040008);
inline constexpr HRESULT OPC_S_UNSUPPORTEDRATE = com::Hr(0x0004000D);
// Remote calls: a computer nobody answers for, a call without an answer in time, a peer
// that went away.
inline constexpr HRESULT RPC_S_SERVER_UNAVAILABLE = com::Hr(0x800706BA);
inline constexpr HRESULT RPC_E_TIMEOUT = com::Hr(0x8001011F);
inline constexpr HRESULT RPC_E_DISCONNECTED = com::Hr(0x80010108);
inline constexpr HRESULT CO_E_SERVER_EXEC_FAILURE = com::Hr(0x80080005);

// Quality words: the two top bits of the low byte say good (0xC0), uncertain (0x40) or
// bad (0x00); the rest is the reason.
inline constexpr WORD OPC_QUALITY_MASK = 0xC0;
inline constexpr WORD OPC_QUALITY_GOOD = 0xC0;
inline constexpr WORD OPC_QUALITY_UNCERTAIN = 0x40;
inline constexpr WORD OPC_QUALITY_BAD = 0x00;

inline constexpr DWORD OPC_READABLE = 1;
inline constexpr DWORD OPC_WRITEABLE = 2;

// The three clipboard formats of the DA 1.0 stream, registered by name.
inline constexpr char kFormatData[] = "OPCSTMFORMATDATA";
inline constexpr char kFormatDataTime[] = "OPCSTMFORMATDATATIME";
inline constexpr char kFormatWriteComplete[] = "OPCSTMFORMATWRITECOMPLETE";
// DAdvise's flag: send the current data at once.
inline constexpr DWORD ADVF_PRIMEFIRST = 2;

// Server categories.
inline constexpr GUID CATID_OPCDAServer10{
    0x63D5F430, 0xCFE4, 0x11D1, {0xB2, 0xC8, 0x00, 0x60, 0x08, 0x3B, 0xA1, 0xFB}};
inline constexpr GUID CATID_OPCDAServer20{
    0x63D5F432, 0xCFE4, 0x11D1, {0xB2, 0xC8, 0x00, 0x60, 0x08, 0x3B, 0xA1, 0xFB}};
// The server-list class ("OPCEnum").
inline constexpr CLSID CLSID_OpcServerList{
    0x13486D51, 0x4821, 0x11D2, {0xA4, 0x94, 0x3C, 0xB3, 0x06, 0xC1, 0x00, 0x00}};

struct OPCITEMDEF {
  LPOLESTR szAccessPath = nullptr;
  LPOLESTR szItemID = nullptr;
  BOOL bActive = 1;
  OPCHANDLE hClient = 0;
  DWORD dwBlobSize = 0;
  uint8_t* pBlob = nullptr;
  VARTYPE vtRequestedDataType = com::VT_EMPTY;
  WORD wReserved = 0;
};

struct OPCITEMRESULT {
  OPCHANDLE hServer = 0;
  VARTYPE vtCanonicalDataType = com::VT_EMPTY;
  WORD wReserved = 0;
  DWORD dwAccessRights = 0;
  DWORD dwBlobSize = 0;
  uint8_t* pBlob = nullptr;
};

class IOPCServer : public IUnknown {
 public:
  using Base = IUnknown;
  static constexpr IID kIid{
      0x39C13A4D, 0x011E, 0x11D0, {0x96, 0x75, 0x00, 0x20, 0xAF, 0xD8, 0xAD, 0xB3}};
  // A new group answering riid in *unknown; its handle and the rate the server grants.
  virtual HRESULT AddGroup(LPCOLESTR name, BOOL active, DWORD requested_rate_ms,
                           OPCHANDLE client_group, const LONG* time_bias,
                           const float* percent_deadband, LCID locale, OPCHANDLE* server_group,
                           DWORD* revised_rate_ms, REFIID riid, IUnknown** unknown) = 0;
  virtual HRESULT GetErrorString(HRESULT error, LCID locale, LPOLESTR* text) = 0;
  virtual HRESULT GetGroupByName(LPCOLESTR name, REFIID riid, IUnknown** unknown) = 0;
  virtual HRESULT GetStatus(void** status) = 0;
  // OPC_E_INVALIDHANDLE for an unknown group.
  virtual HRESULT RemoveGroup(OPCHANDLE server_group, BOOL force) = 0;
  virtual HRESULT CreateGroupEnumerator(DWORD scope, REFIID riid, IUnknown** unknown) = 0;
};

class IOPCItemMgt : public IUnknown {
 public:
  using Base = IUnknown;
  static constexpr IID kIid{
      0x39C13A54, 0x011E, 0x11D0, {0x96, 0x75, 0x00, 0x20, 0xAF, 0xD8, 0xAD, 0xB3}};
  // One result and one error per item (task memory); S_FALSE when some item failed.
  virtual HRESULT AddItems(DWORD count, OPCITEMDEF* items, OPCITEMRESULT** results,
                           HRESULT** errors) = 0;
  virtual HRESULT ValidateItems(DWORD count, OPCITEMDEF* items, BOOL blob_update,
                                OPCITEMRESULT** results, HRESULT** errors) = 0;
  virtual HRESULT RemoveItems(DWORD count, OPCHANDLE* server_items, HRESULT** errors) = 0;
  virtual HRESULT SetActiveState(DWORD count, OPCHANDLE* server_items, BOOL active,
                                 HRESULT** errors) = 0;
  virtual HRESULT SetClientHandles(DWORD count, OPCHANDLE* server_items,
                                   OPCHANDLE* client_items, HRESULT** errors) = 0;
  virtual HRESULT SetDatatypes(DWORD count, OPCHANDLE* server_items, VARTYPE* requested,
                               HRESULT** errors) = 0;
  virtual HRESULT CreateEnumerator(REFIID riid, IUnknown** unknown) = 0;
};

class IOPCSyncIO : public IUnknown {
 public:
  using Base = IUnknown;
  static constexpr IID kIid{
      0x39C13A52, 0x011E, 0x11D0, {0x96, 0x75, 0x00, 0x20, 0xAF, 0xD8, 0xAD, 0xB3}};
  virtual HRESULT Read(DWORD source, DWORD count, OPCHANDLE* server_items, void** values,
                       HRESULT** errors) = 0;
  // One error per item (task memory); S_FALSE when some write failed.
  virtual HRESULT Write(DWORD count, OPCHANDLE* server_items, VARIANT* values,
                        HRESULT** errors) = 0;
};

class IOPCDataCallback : public IUnknown {
 public:
  using Base = IUnknown;
  static constexpr IID kIid{
      0x39C13A70, 0x011E, 0x11D0, {0x96, 0x75, 0x00, 0x20, 0xAF, 0xD8, 0xAD, 0xB3}};
  virtual HRESULT OnDataChange(DWORD transaction, OPCHANDLE group, HRESULT master_quality,
                               HRESULT master_error, DWORD count, OPCHANDLE* client_items,
                               VARIANT* values, WORD* qualities, FILETIME* time_stamps,
                               HRESULT* errors) = 0;
  virtual HRESULT OnReadComplete(DWORD transaction, OPCHANDLE group, HRESULT master_quality,
                                 HRESULT master_error, DWORD count, OPCHANDLE* client_items,
                                 VARIANT* values, WORD* qualities, FILETIME* time_stamps,
                                 HRESULT* errors) = 0;
  virtual HRESULT OnWriteComplete(DWORD transaction, OPCHANDLE group, HRESULT master_error,
                                  DWORD count, OPCHANDLE* client_items, HRESULT* errors) = 0;
  virtual HRESULT OnCancelComplete(DWORD transaction, OPCHANDLE group) = 0;
};

class IOPCShutdown : public IUnknown {
 public:
  using Base = IUnknown;
  static constexpr IID kIid{
      0xF31DFDE1, 0x07B6, 0x11D2, {0xB2, 0xD8, 0x00, 0x60, 0x08, 0x3B, 0xA1, 0xFB}};
  virtual HRESULT ShutdownRequest(LPCOLESTR reason) = 0;
};

class IEnumGUID : public IUnknown {
 public:
  using Base = IUnknown;
  static constexpr IID kIid{
      0x0002E000, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
  // Up to count ids; S_FALSE when fewer remained.
  virtual HRESULT Next(ULONG count, GUID* out, ULONG* fetched) = 0;
  virtual HRESULT Skip(ULONG count) = 0;
  virtual HRESULT Reset() = 0;
  virtual HRESULT Clone(IEnumGUID** out) = 0;
};

class IOPCServerList : public IUnknown {
 public:
  using Base = IUnknown;
  static constexpr IID kIid{
      0x13486D50, 0x4821, 0x11D2, {0xA4, 0x94, 0x3C, 0xB3, 0x06, 0xC1, 0x00, 0x00}};
  // The classes that implement every id of `implemented` (none: all) and require none
  // outside `required`.
  virtual HRESULT EnumClassesOfCategories(ULONG implemented_count, const GUID* implemented,
                                          ULONG required_count, const GUID* required,
                                          IEnumGUID** out) = 0;
  // The class's ProgID and user-readable name (task memory); REGDB_E_CLASSNOTREG.
  virtual HRESULT GetClassDetails(REFCLSID clsid, LPOLESTR* prog_id, LPOLESTR* user_type) = 0;
  virtual HRESULT CLSIDFromProgID(LPCOLESTR prog_id, CLSID* clsid) = 0;
};

// An enumerator over a fixed list of ids (one reference).
com::ComPtr<IEnumGUID> MakeGuidEnum(const GUID* ids, size_t count);

// A movable global memory block as DA 1.0 hands data over in a STGMEDIUM's hGlobal:
// allocated zero-filled, locked for access, freed by the receiver (ReleaseStgMedium frees
// it with free(), so the block is the C allocator's). GlobalLock gives null for null.
using HGLOBAL = void*;
HGLOBAL GlobalAlloc(size_t size);
void* GlobalLock(HGLOBAL block);
bool GlobalUnlock(HGLOBAL block);
size_t GlobalSize(HGLOBAL block);
HGLOBAL GlobalFree(HGLOBAL block);

// The process's security set-up: nothing to do here (the transport is local sockets);
// always S_OK.
HRESULT CoInitializeSecurity();

// FILETIME <-> 64-bit count.
uint64_t FileTimeToU64(const FILETIME& time);
FILETIME U64ToFileTime(uint64_t value);
// The current time as a FILETIME (UTC).
FILETIME FileTimeNow();
// A UTC file time as local date-time (days since 1899-12-30, the time as the fraction);
// false for a zero time or one outside the years 1601..9999.
bool FileTimeToLocalDateTime(const FILETIME& time, double* date_time);

}  // namespace platform::opc
