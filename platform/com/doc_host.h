// What a web-browser control asks of the site that hosts it beyond the OLE control
// interfaces (how to present itself, its context menu, the object page script reaches as
// window.external), and the command target through which a host sends commands to the
// control's document.
#pragma once

#include "platform/com/dispatch.h"
#include "platform/com/ole.h"
#include "platform/com/unknown.h"

namespace platform::com {

class IOleCommandTarget;

// Host-information flags of GetHostInfo.
inline constexpr DWORD DOCHOSTUIFLAG_NO3DBORDER = 0x4;
inline constexpr DWORD DOCHOSTUIFLAG_SCROLL_NO = 0x8;

struct DOCHOSTUIINFO {
  ULONG cbSize = sizeof(DOCHOSTUIINFO);
  DWORD dwFlags = 0;
  DWORD dwDoubleClick = 0;
  OLECHAR* pchHostCss = nullptr;  // task memory the control frees; may stay null
  OLECHAR* pchHostNS = nullptr;
};

// Context-menu kinds of ShowContextMenu.
inline constexpr DWORD CONTEXT_MENU_DEFAULT = 0;
inline constexpr DWORD CONTEXT_MENU_TEXTSELECT = 4;
inline constexpr DWORD CONTEXT_MENU_ANCHOR = 5;

class IDocHostUIHandler : public IUnknown {
 public:
  using Base = IUnknown;
  static constexpr IID kIid{
      0xBD3F23C0, 0xD43E, 0x11CF, {0x89, 0x3B, 0x00, 0xAA, 0x00, 0xBD, 0xCE, 0x1A}};
  // S_OK: the host handled the right click and the control shows no menu of its own.
  virtual HRESULT ShowContextMenu(DWORD kind, POINT* at, IUnknown* command_target,
                                  IDispatch* object) = 0;
  virtual HRESULT GetHostInfo(DOCHOSTUIINFO* info) = 0;
  virtual HRESULT ShowUI(DWORD kind, IOleInPlaceActiveObject* active,
                         IOleCommandTarget* command_target, IOleInPlaceFrame* frame,
                         IOleInPlaceUIWindow* document) = 0;
  virtual HRESULT HideUI() = 0;
  virtual HRESULT UpdateUI() = 0;
  virtual HRESULT EnableModeless(BOOL enable) = 0;
  virtual HRESULT OnDocWindowActivate(BOOL activate) = 0;
  virtual HRESULT OnFrameWindowActivate(BOOL activate) = 0;
  virtual HRESULT ResizeBorder(const RECT* border, IOleInPlaceUIWindow* window,
                               BOOL frame_window) = 0;
  // S_OK when the host used the key; S_FALSE lets the control handle it.
  virtual HRESULT TranslateAccelerator(MSG* msg, const GUID* group, DWORD command) = 0;
  virtual HRESULT GetOptionKeyPath(OLECHAR** key, DWORD reserved) = 0;
  virtual HRESULT GetDropTarget(IDropTarget* control_target, IDropTarget** host_target) = 0;
  // The object page script reaches as window.external, with a reference.
  virtual HRESULT GetExternal(IDispatch** external) = 0;
  virtual HRESULT TranslateUrl(DWORD translate, OLECHAR* url, OLECHAR** translated) = 0;
  virtual HRESULT FilterDataObject(IDataObject* data, IDataObject** filtered) = 0;
};

// Command options of Exec.
inline constexpr DWORD OLECMDEXECOPT_DODEFAULT = 0;
inline constexpr DWORD OLECMDEXECOPT_PROMPTUSER = 1;
inline constexpr DWORD OLECMDEXECOPT_DONTPROMPTUSER = 2;
// Command numbers of the document.
inline constexpr DWORD OLECMDID_SAVEAS = 4;
inline constexpr DWORD OLECMDID_PRINT = 6;
inline constexpr DWORD OLECMDID_PRINTPREVIEW = 7;
inline constexpr DWORD OLECMDID_PAGESETUP = 8;
inline constexpr DWORD OLECMDID_COPY = 12;
inline constexpr DWORD OLECMDID_PASTE = 13;
inline constexpr DWORD OLECMDID_UNDO = 15;
inline constexpr DWORD OLECMDID_REDO = 16;
inline constexpr DWORD OLECMDID_SELECTALL = 17;
inline constexpr DWORD OLECMDID_CLEARSELECTION = 18;
inline constexpr DWORD OLECMDID_ZOOM = 19;
// Status bits of QueryStatus.
inline constexpr DWORD OLECMDF_SUPPORTED = 0x1;
inline constexpr DWORD OLECMDF_ENABLED = 0x2;
// Failures of Exec and QueryStatus.
inline constexpr HRESULT OLECMDERR_E_NOTSUPPORTED = Hr(0x80040100);
inline constexpr HRESULT OLECMDERR_E_UNKNOWNGROUP = Hr(0x80040104);

struct OLECMD {
  ULONG cmdID = 0;
  DWORD cmdf = 0;
};

class IOleCommandTarget : public IUnknown {
 public:
  using Base = IUnknown;
  static constexpr IID kIid{
      0xB722BCCB, 0x4E68, 0x101B, {0xA2, 0xBC, 0x00, 0xAA, 0x00, 0x40, 0x47, 0x70}};
  // Fills each command's status bits; group null is the standard group.
  virtual HRESULT QueryStatus(const GUID* group, ULONG count, OLECMD* commands,
                              void* text) = 0;
  // Runs a command; in and out may be null.
  virtual HRESULT Exec(const GUID* group, DWORD command, DWORD option, VARIANT* in,
                       VARIANT* out) = 0;
};

}  // namespace platform::com
