// Services and URL monikers: how a control asks its container for a service (the
// hosting browser, the bind host) and downloads through a moniker. The download
// interfaces are declared here and implemented by platform/net.
#pragma once

#include "platform/com/data.h"
#include "platform/com/persist.h"
#include "platform/com/stream.h"
#include "platform/com/unknown.h"

namespace platform::com {

class IServiceProvider : public IUnknown {
 public:
  using Base = IUnknown;
  static constexpr IID kIid{
      0x6D5140C1, 0x7436, 0x11CE, {0x80, 0x34, 0x00, 0xAA, 0x00, 0x60, 0x09, 0xFA}};
  // The interface iid of the service; E_NOINTERFACE when the service is not offered.
  virtual HRESULT QueryService(REFGUID service, REFIID iid, void** object) = 0;
};

class IBinding;
class IBindCtx;
class IBindStatusCallback;
class IEnumMoniker;
class IRunningObjectTable;

// Binding flags and notifications.
inline constexpr DWORD BINDF_ASYNCHRONOUS = 0x00000001;
inline constexpr DWORD BINDF_ASYNCSTORAGE = 0x00000002;
inline constexpr DWORD BINDF_NOPROGRESSIVERENDERING = 0x00000004;
inline constexpr DWORD BINDF_OFFLINEOPERATION = 0x00000008;
inline constexpr DWORD BINDF_GETNEWESTVERSION = 0x00000010;
inline constexpr DWORD BINDF_NOWRITECACHE = 0x00000020;
inline constexpr DWORD BINDF_NEEDFILE = 0x00000040;
inline constexpr DWORD BINDF_PULLDATA = 0x00000080;
inline constexpr DWORD BINDF_IGNORESECURITYPROBLEM = 0x00000100;
inline constexpr DWORD BINDF_RESYNCHRONIZE = 0x00000200;
inline constexpr DWORD BINDF_GETFROMCACHE_IF_NET_FAIL = 0x00080000;
inline constexpr DWORD BSCF_FIRSTDATANOTIFICATION = 0x01;
inline constexpr DWORD BSCF_INTERMEDIATEDATANOTIFICATION = 0x02;
inline constexpr DWORD BSCF_LASTDATANOTIFICATION = 0x04;
inline constexpr DWORD BSCF_DATAFULLYAVAILABLE = 0x08;
inline constexpr DWORD BSCF_AVAILABLEDATASIZEUNKNOWN = 0x10;
inline constexpr DWORD BINDVERB_GET = 0;
inline constexpr DWORD BINDVERB_POST = 1;
// OnProgress status codes used by our bindings.
inline constexpr ULONG BINDSTATUS_FINDINGRESOURCE = 1;
inline constexpr ULONG BINDSTATUS_CONNECTING = 2;
inline constexpr ULONG BINDSTATUS_REDIRECTING = 3;
inline constexpr ULONG BINDSTATUS_BEGINDOWNLOADDATA = 4;
inline constexpr ULONG BINDSTATUS_DOWNLOADINGDATA = 5;
inline constexpr ULONG BINDSTATUS_ENDDOWNLOADDATA = 6;
// CoInternetParseUrl actions.
inline constexpr DWORD PARSE_CANONICALIZE = 1;
inline constexpr DWORD PARSE_URL_FROM_PATH = 19;
inline constexpr DWORD PARSE_PATH_FROM_URL = 18;

// What a binding should do; the caller sets cbSize. Strings and the medium are owned by
// the structure (task memory, released with ReleaseBindInfo).
struct BINDINFO {
  ULONG cbSize = 0;
  OLECHAR* szExtraInfo = nullptr;
  STGMEDIUM stgmedData;
  DWORD grfBindInfoF = 0;
  DWORD dwBindVerb = BINDVERB_GET;
  OLECHAR* szCustomVerb = nullptr;
  DWORD cbstgmedData = 0;
  DWORD dwOptions = 0;
  DWORD dwOptionsFlags = 0;
  DWORD dwCodePage = 0;
  DWORD dwReserved = 0;
};
// The size callers put into cbSize.
inline constexpr ULONG kBindInfoSize = sizeof(BINDINFO);
void ReleaseBindInfo(BINDINFO* info);

class IBinding : public IUnknown {
 public:
  using Base = IUnknown;
  static constexpr IID kIid{
      0x79EAC9C0, 0xBAF9, 0x11CE, {0x8C, 0x82, 0x00, 0xAA, 0x00, 0x4B, 0xA9, 0x0B}};
  virtual HRESULT Abort() = 0;
  virtual HRESULT Suspend() = 0;
  virtual HRESULT Resume() = 0;
  virtual HRESULT SetPriority(LONG priority) = 0;
  virtual HRESULT GetPriority(LONG* priority) = 0;
  virtual HRESULT GetBindResult(CLSID* protocol, DWORD* result, OLECHAR** text,
                                DWORD* reserved) = 0;
};

class IBindStatusCallback : public IUnknown {
 public:
  using Base = IUnknown;
  static constexpr IID kIid{
      0x79EAC9C1, 0xBAF9, 0x11CE, {0x8C, 0x82, 0x00, 0xAA, 0x00, 0x4B, 0xA9, 0x0B}};
  virtual HRESULT OnStartBinding(DWORD reserved, IBinding* binding) = 0;
  virtual HRESULT GetPriority(LONG* priority) = 0;
  virtual HRESULT OnLowResource(DWORD reserved) = 0;
  virtual HRESULT OnProgress(ULONG progress, ULONG progress_max, ULONG status,
                             const OLECHAR* text) = 0;
  virtual HRESULT OnStopBinding(HRESULT result, const OLECHAR* text) = 0;
  virtual HRESULT GetBindInfo(DWORD* flags, BINDINFO* info) = 0;
  virtual HRESULT OnDataAvailable(DWORD flags, DWORD size, FORMATETC* format,
                                  STGMEDIUM* medium) = 0;
  virtual HRESULT OnObjectAvailable(REFIID iid, IUnknown* object) = 0;
};

struct BIND_OPTS {
  DWORD cbStruct = sizeof(BIND_OPTS);
  DWORD grfFlags = 0;
  DWORD grfMode = 0;
  DWORD dwTickCountDeadline = 0;
};

class IBindCtx : public IUnknown {
 public:
  using Base = IUnknown;
  static constexpr IID kIid{0x0000000E, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
  virtual HRESULT RegisterObjectBound(IUnknown* object) = 0;
  virtual HRESULT RevokeObjectBound(IUnknown* object) = 0;
  virtual HRESULT ReleaseBoundObjects() = 0;
  virtual HRESULT SetBindOptions(BIND_OPTS* options) = 0;
  virtual HRESULT GetBindOptions(BIND_OPTS* options) = 0;
  virtual HRESULT GetRunningObjectTable(IRunningObjectTable** table) = 0;
  // Named objects; a bind status callback is registered under a name of the binder's.
  virtual HRESULT RegisterObjectParam(OLECHAR* key, IUnknown* object) = 0;
  virtual HRESULT GetObjectParam(OLECHAR* key, IUnknown** object) = 0;
  virtual HRESULT EnumObjectParam(void** enum_out) = 0;
  virtual HRESULT RevokeObjectParam(OLECHAR* key) = 0;
};

class IMoniker : public IPersistStream {
 public:
  using Base = IPersistStream;
  static constexpr IID kIid{0x0000000F, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
  virtual HRESULT BindToObject(IBindCtx* context, IMoniker* left, REFIID iid, void** out) = 0;
  // Starts the download; with an asynchronous binding the result comes through the bind
  // status callback registered on the context (and *out stays null, MK_S_ASYNCHRONOUS).
  virtual HRESULT BindToStorage(IBindCtx* context, IMoniker* left, REFIID iid, void** out) = 0;
  virtual HRESULT Reduce(IBindCtx* context, DWORD how_far, IMoniker** left_out,
                         IMoniker** reduced) = 0;
  virtual HRESULT ComposeWith(IMoniker* right, BOOL only_if_not_generic, IMoniker** out) = 0;
  virtual HRESULT Enum(BOOL forward, IEnumMoniker** out) = 0;
  virtual HRESULT IsEqual(IMoniker* other) = 0;
  virtual HRESULT Hash(DWORD* hash) = 0;
  virtual HRESULT IsRunning(IBindCtx* context, IMoniker* left, IMoniker* newly_running) = 0;
  virtual HRESULT GetTimeOfLastChange(IBindCtx* context, IMoniker* left, int64_t* time) = 0;
  virtual HRESULT Inverse(IMoniker** out) = 0;
  virtual HRESULT CommonPrefixWith(IMoniker* other, IMoniker** out) = 0;
  virtual HRESULT RelativePathTo(IMoniker* other, IMoniker** out) = 0;
  // The moniker's URL in task memory (CoTaskMemFree).
  virtual HRESULT GetDisplayName(IBindCtx* context, IMoniker* left, OLECHAR** name) = 0;
  virtual HRESULT ParseDisplayName(IBindCtx* context, IMoniker* left, OLECHAR* name, ULONG* eaten,
                                   IMoniker** out) = 0;
  virtual HRESULT IsSystemMoniker(DWORD* kind) = 0;
};

// The container's download service: monikers made relative to the page.
class IBindHost : public IUnknown {
 public:
  using Base = IUnknown;
  static constexpr IID kIid{
      0xFC4801A1, 0x2BA9, 0x11CF, {0xA2, 0x29, 0x00, 0xAA, 0x00, 0x3D, 0x73, 0x52}};
  virtual HRESULT CreateMoniker(OLECHAR* name, IBindCtx* context, IMoniker** out,
                                DWORD reserved) = 0;
  virtual HRESULT MonikerBindToStorage(IMoniker* moniker, IBindCtx* context,
                                       IBindStatusCallback* callback, REFIID iid, void** out) = 0;
  virtual HRESULT MonikerBindToObject(IMoniker* moniker, IBindCtx* context,
                                      IBindStatusCallback* callback, REFIID iid, void** out) = 0;
};
// IBindHost is also the id of the service that gives it.
inline constexpr GUID SID_IBindHost = IBindHost::kIid;

}  // namespace platform::com
