// The OLE control interfaces: what a container asks of an embedded control (object,
// in-place object, view, control, safety, quick activation, class info) and what the
// control asks of its container (client site, in-place site, control site, frame). Only
// plain types cross. ole_bases.h gives each a base whose operations answer E_NOTIMPL.
#pragma once

#include "platform/com/bind.h"
#include "platform/com/data.h"
#include "platform/com/dispatch.h"
#include "platform/com/unknown.h"

namespace platform::com {

class IOleContainer;
class IOleClientSite;
class IOleInPlaceActiveObject;
class IOleInPlaceUIWindow;
class IDropTarget;
class IEnumOLEVERB;
class IEnumSTATDATA;
class IEnumUnknown;
struct LOGPALETTE;

// Verbs of DoVerb.
inline constexpr LONG OLEIVERB_PRIMARY = 0;
// The verbs OLE itself defines are negative; positive numbers are left to the object's own verbs,
// so the two ranges cannot collide.
inline constexpr LONG OLEIVERB_SHOW = -1;
inline constexpr LONG OLEIVERB_OPEN = -2;
inline constexpr LONG OLEIVERB_HIDE = -3;
inline constexpr LONG OLEIVERB_UIACTIVATE = -4;
inline constexpr LONG OLEIVERB_INPLACEACTIVATE = -5;
inline constexpr LONG OLEIVERB_DISCARDUNDOSTATE = -6;
inline constexpr LONG OLEIVERB_PROPERTIES = -7;
// Close options.
inline constexpr DWORD OLECLOSE_SAVEIFDIRTY = 0;
inline constexpr DWORD OLECLOSE_NOSAVE = 1;
inline constexpr DWORD OLECLOSE_PROMPTSAVE = 2;
// Which moniker.
inline constexpr DWORD OLEGETMONIKER_ONLYIFTHERE = 1;
// Plain numbers, not bits: OLEWHICHMK_OBJFULL is 3, yet it does not mean CONTAINER (1) and OBJREL
// (2) together. Compare with ==, not with &.
inline constexpr DWORD OLEWHICHMK_CONTAINER = 1;
inline constexpr DWORD OLEWHICHMK_OBJREL = 2;
inline constexpr DWORD OLEWHICHMK_OBJFULL = 3;
// User type forms.
inline constexpr DWORD USERCLASSTYPE_FULL = 1;
inline constexpr DWORD USERCLASSTYPE_SHORT = 2;
inline constexpr DWORD USERCLASSTYPE_APPNAME = 3;
// Misc status bits.
inline constexpr DWORD OLEMISC_RECOMPOSEONRESIZE = 0x1;
// These are bits to combine: a control that is inside-out and wants activation as soon as it is
// visible reports 0x80 | 0x100 = 0x180.
inline constexpr DWORD OLEMISC_CANTLINKINSIDE = 0x10;
inline constexpr DWORD OLEMISC_INSIDEOUT = 0x80;
inline constexpr DWORD OLEMISC_ACTIVATEWHENVISIBLE = 0x100;
// Asks the container to call SetClientSite before it loads the control's state, so ambient
// properties can be read during the load.
inline constexpr DWORD OLEMISC_SETCLIENTSITEFIRST = 0x20000;
// View status and hit results.
inline constexpr DWORD VIEWSTATUS_OPAQUE = 1;
inline constexpr DWORD VIEWSTATUS_SOLIDBKGND = 2;
inline constexpr DWORD HITRESULT_OUTSIDE = 0;
inline constexpr DWORD HITRESULT_TRANSPARENT = 1;
inline constexpr DWORD HITRESULT_CLOSE = 2;
inline constexpr DWORD HITRESULT_HIT = 3;
// In-place activation flags.
inline constexpr DWORD ACTIVATE_WINDOWLESS = 1;
// Safety options.
inline constexpr DWORD INTERFACESAFE_FOR_UNTRUSTED_CALLER = 1;
inline constexpr DWORD INTERFACESAFE_FOR_UNTRUSTED_DATA = 2;
// Class info kinds.
inline constexpr DWORD GUIDKIND_DEFAULT_SOURCE_DISP_IID = 1;
// Quick-activation ambient flags.
inline constexpr DWORD QACONTAINER_SHOWHATCHING = 0x1;
inline constexpr DWORD QACONTAINER_SHOWGRABHANDLES = 0x2;
inline constexpr DWORD QACONTAINER_USERMODE = 0x4;
inline constexpr DWORD QACONTAINER_DISPLAYASDEFAULT = 0x8;
inline constexpr DWORD QACONTAINER_UIDEAD = 0x10;
inline constexpr DWORD QACONTAINER_AUTOCLIP = 0x20;
inline constexpr DWORD QACONTAINER_MESSAGEREFLECT = 0x40;
inline constexpr DWORD QACONTAINER_SUPPORTSMNEMONICS = 0x80;

struct CONTROLINFO {
  ULONG cb = sizeof(CONTROLINFO);
  HACCEL hAccel = 0;
  uint16_t cAccel = 0;
  DWORD dwFlags = 0;
};

// cb is whatever the caller set (containers of 32-bit controls pass 20).
struct OLEINPLACEFRAMEINFO {
  // With 4-byte fields throughout, the five of them take 5 * 4 = 20 bytes, the 32-bit size; wider
  // handles make this struct larger. A check of cb against sizeof would then turn such callers
  // away.
  uint32_t cb = sizeof(OLEINPLACEFRAMEINFO);
  BOOL fMDIApp = 0;
  HWND hwndFrame = 0;
  HACCEL haccel = 0;
  uint32_t cAccelEntries = 0;
};

// Counts of popup menus in the six groups of a shared menu bar. The container fills entries 0, 2
// and 4 in InsertMenus and the control fills 1, 3 and 5, so neither touches the other's counts.
struct OLEMENUGROUPWIDTHS {
  LONG width[6] = {};
};
using BORDERWIDTHS = RECT;

// A counted array of GUIDs; pElems is task memory the caller frees.
struct CAUUID {
  // Number of GUIDs, not bytes: three entries need 3 * 16 = 48 bytes at pElems.
  ULONG cElems = 0;
  GUID* pElems = nullptr;
};

struct DVEXTENTINFO {
  ULONG cb = sizeof(DVEXTENTINFO);
  DWORD dwExtentMode = 0;
  SIZEL sizelProposed;
};

// Carries in one QuickActivate call what a container would otherwise hand over in separate steps:
// client site, sinks, ambient values. The pointers are plain and the struct neither adds nor
// releases references, so a control must AddRef what it keeps after the call.
struct QACONTAINER {
  ULONG cbSize = sizeof(QACONTAINER);
  IOleClientSite* pClientSite = nullptr;
  IAdviseSink* pAdviseSink = nullptr;
  IUnknown* pPropertyNotifySink = nullptr;
  IUnknown* pUnkEventSink = nullptr;  // advised on the control's default source
  DWORD dwAmbientFlags = 0;
  OLE_COLOR colorFore = 0;
  OLE_COLOR colorBack = 0;
  IUnknown* pFont = nullptr;
  IUnknown* pUndoMgr = nullptr;
  DWORD dwAppearance = 0;
  LONG lcid = 0;
  HPALETTE hpal = 0;
  IBindHost* pBindHost = nullptr;
  IUnknown* pOleControlSite = nullptr;
  IServiceProvider* pServiceProvider = nullptr;
};

// The control's answer to QuickActivate. Apart from cbSize it starts zeroed, so a cookie left at 0
// tells the container that no connection was made.
struct QACONTROL {
  ULONG cbSize = sizeof(QACONTROL);
  DWORD dwMiscStatus = 0;
  DWORD dwViewStatus = 0;
  DWORD dwEventCookie = 0;
  DWORD dwPropNotifyCookie = 0;
  DWORD dwPointerActivationPolicy = 0;
};

// Root of the in-place window interfaces on both sides. Each interface declares its own kIid:
// without one, a derived interface would inherit its parent's through name lookup and answer to
// the wrong id. The order of the virtual methods is the binary layout that separately built
// callers rely on, so methods must not be moved or inserted.
class IOleWindow : public IUnknown {
 public:
  using Base = IUnknown;
  static constexpr IID kIid{0x00000114, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
  virtual HRESULT GetWindow(HWND* window) = 0;
  virtual HRESULT ContextSensitiveHelp(BOOL enter) = 0;
};

class IOleInPlaceObject : public IOleWindow {
 public:
  using Base = IOleWindow;
  static constexpr IID kIid{0x00000113, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
  virtual HRESULT InPlaceDeactivate() = 0;
  // Takes away the control's menus and tools but leaves it active in place; InPlaceDeactivate goes
  // further and ends that state too.
  virtual HRESULT UIDeactivate() = 0;
  // The control's rectangle and the visible part of it, in the parent's coordinates.
  virtual HRESULT SetObjectRects(const RECT* position, const RECT* clip) = 0;
  virtual HRESULT ReactivateAndUndo() = 0;
};

class IOleInPlaceObjectWindowless : public IOleInPlaceObject {
 public:
  using Base = IOleInPlaceObject;
  static constexpr IID kIid{
      0x1C2056CC, 0x5EF4, 0x101B, {0x8B, 0xC8, 0x00, 0xAA, 0x00, 0x3E, 0x3B, 0x29}};
  // A windowless control has no window procedure, so the container passes messages in here.
  // S_FALSE means not handled, and the container then does its default work; result carries what a
  // window procedure would have returned.
  virtual HRESULT OnWindowMessage(uint32_t message, WPARAM wparam, LPARAM lparam,
                                  LRESULT* result) = 0;
  virtual HRESULT GetDropTarget(IDropTarget** target) = 0;
};

class IOleInPlaceActiveObject : public IOleWindow {
 public:
  using Base = IOleWindow;
  static constexpr IID kIid{0x00000117, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
  // S_OK when the control handled the keystroke, S_FALSE to let the container have it.
  virtual HRESULT TranslateAccelerator(MSG* msg) = 0;
  virtual HRESULT OnFrameWindowActivate(BOOL activate) = 0;
  virtual HRESULT OnDocWindowActivate(BOOL activate) = 0;
  virtual HRESULT ResizeBorder(const RECT* border, IOleInPlaceUIWindow* window,
                               BOOL frame_window) = 0;
  virtual HRESULT EnableModeless(BOOL enable) = 0;
};

// Border space is agreed in steps: GetBorder gives the available rectangle, RequestBorderSpace
// asks whether the widths would fit, SetBorderSpace takes them.
class IOleInPlaceUIWindow : public IOleWindow {
 public:
  using Base = IOleWindow;
  static constexpr IID kIid{0x00000115, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
  virtual HRESULT GetBorder(RECT* border) = 0;
  // BORDERWIDTHS is a RECT in type only: its members are four widths, not corners. {0, 30, 0, 0}
  // asks for a strip 30 pixels high along the top edge.
  virtual HRESULT RequestBorderSpace(const BORDERWIDTHS* widths) = 0;
  virtual HRESULT SetBorderSpace(const BORDERWIDTHS* widths) = 0;
  virtual HRESULT SetActiveObject(IOleInPlaceActiveObject* object, const OLECHAR* name) = 0;
};

class IOleInPlaceFrame : public IOleInPlaceUIWindow {
 public:
  using Base = IOleInPlaceUIWindow;
  static constexpr IID kIid{0x00000116, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
  // Menus are merged in order: the control makes an empty shared menu, InsertMenus adds the
  // container's groups, the control adds its own, then SetMenu shows the result. RemoveMenus takes
  // out the container's part before the control destroys the menu.
  virtual HRESULT InsertMenus(HMENU shared, OLEMENUGROUPWIDTHS* widths) = 0;
  virtual HRESULT SetMenu(HMENU shared, uint64_t ole_menu, HWND active_object) = 0;
  virtual HRESULT RemoveMenus(HMENU shared) = 0;
  virtual HRESULT SetStatusText(const OLECHAR* text) = 0;
  virtual HRESULT EnableModeless(BOOL enable) = 0;
  virtual HRESULT TranslateAccelerator(MSG* msg, WORD id) = 0;
};

class IOleClientSite : public IUnknown {
 public:
  using Base = IUnknown;
  static constexpr IID kIid{0x00000118, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
  virtual HRESULT SaveObject() = 0;
  virtual HRESULT GetMoniker(DWORD assign, DWORD which, IMoniker** moniker) = 0;
  virtual HRESULT GetContainer(IOleContainer** container) = 0;
  virtual HRESULT ShowObject() = 0;
  virtual HRESULT OnShowWindow(BOOL show) = 0;
  virtual HRESULT RequestNewObjectLayout() = 0;
};

// The notices pair up around the control's states: OnInPlaceActivate with OnInPlaceDeactivate, and
// inside them OnUIActivate with OnUIDeactivate. CanInPlaceActivate is asked first; its S_FALSE
// passes SUCCEEDED, so the result must be compared with S_OK.
class IOleInPlaceSite : public IOleWindow {
 public:
  using Base = IOleWindow;
  static constexpr IID kIid{0x00000119, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
  // S_OK when the control may activate in place, S_FALSE when not.
  virtual HRESULT CanInPlaceActivate() = 0;
  virtual HRESULT OnInPlaceActivate() = 0;
  virtual HRESULT OnUIActivate() = 0;
  // The frame and document windows (each with a reference, document may be null), the
  // control's position and clip rectangles, and the frame's information.
  virtual HRESULT GetWindowContext(IOleInPlaceFrame** frame, IOleInPlaceUIWindow** document,
                                   RECT* position, RECT* clip, OLEINPLACEFRAMEINFO* frame_info) = 0;
  virtual HRESULT Scroll(SIZE extent) = 0;
  virtual HRESULT OnUIDeactivate(BOOL undoable) = 0;
  virtual HRESULT OnInPlaceDeactivate() = 0;
  virtual HRESULT DiscardUndoState() = 0;
  virtual HRESULT DeactivateAndUndo() = 0;
  // The control asks for a new rectangle here and does not move by itself: the container decides
  // and answers with IOleInPlaceObject::SetObjectRects, possibly before this call returns.
  virtual HRESULT OnPosRectChange(const RECT* position) = 0;
};

class IOleInPlaceSiteEx : public IOleInPlaceSite {
 public:
  using Base = IOleInPlaceSite;
  static constexpr IID kIid{
      0x9C2CAD80, 0x3424, 0x11CF, {0xB6, 0x70, 0x00, 0xAA, 0x00, 0x4C, 0xD6, 0xD8}};
  // Takes the place of OnInPlaceActivate on sites that have it. flags can carry
  // ACTIVATE_WINDOWLESS; no_redraw is an output by which the container says that the control's
  // picture is still good and needs no repaint.
  virtual HRESULT OnInPlaceActivateEx(BOOL* no_redraw, DWORD flags) = 0;
  virtual HRESULT OnInPlaceDeactivateEx(BOOL no_redraw) = 0;
  virtual HRESULT RequestUIActivate() = 0;
};

class IOleInPlaceSiteWindowless : public IOleInPlaceSiteEx {
 public:
  using Base = IOleInPlaceSiteEx;
  static constexpr IID kIid{
      0x922EADA0, 0x3424, 0x11CF, {0xB6, 0x70, 0x00, 0xAA, 0x00, 0x4C, 0xD6, 0xD8}};
  // Asked before activation; without S_OK the control must not pass ACTIVATE_WINDOWLESS to
  // OnInPlaceActivateEx and has to create a window.
  virtual HRESULT CanWindowlessActivate() = 0;
  // Answers by code, not by value: S_OK when this control holds the capture, S_FALSE when it does
  // not. GetFocus works the same way.
  virtual HRESULT GetCapture() = 0;
  virtual HRESULT SetCapture(BOOL capture) = 0;
  virtual HRESULT GetFocus() = 0;
  virtual HRESULT SetFocus(BOOL focus) = 0;
  // A device context obtained here must go back through ReleaseDC. A null rect means the whole
  // control.
  virtual HRESULT GetDC(const RECT* rect, DWORD flags, HDC* dc) = 0;
  virtual HRESULT ReleaseDC(HDC dc) = 0;
  virtual HRESULT InvalidateRect(const RECT* rect, BOOL erase) = 0;
  virtual HRESULT InvalidateRgn(HRGN region, BOOL erase) = 0;
  virtual HRESULT ScrollRect(int32_t dx, int32_t dy, const RECT* scroll, const RECT* clip) = 0;
  virtual HRESULT AdjustRect(RECT* rect) = 0;
  virtual HRESULT OnDefWindowMessage(uint32_t message, WPARAM wparam, LPARAM lparam,
                                     LRESULT* result) = 0;
};

// The main interface of an embedded object. A container typically sets the client site, gives the
// extent and activates the object with DoVerb; at the end it calls Close and sets a null site,
// which breaks the reference cycle between the two.
class IOleObject : public IUnknown {
 public:
  using Base = IUnknown;
  static constexpr IID kIid{0x00000112, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
  virtual HRESULT SetClientSite(IOleClientSite* site) = 0;
  virtual HRESULT GetClientSite(IOleClientSite** site) = 0;
  virtual HRESULT SetHostNames(const OLECHAR* app, const OLECHAR* object) = 0;
  virtual HRESULT Close(DWORD save_option) = 0;
  virtual HRESULT SetMoniker(DWORD which, IMoniker* moniker) = 0;
  virtual HRESULT GetMoniker(DWORD assign, DWORD which, IMoniker** moniker) = 0;
  virtual HRESULT InitFromData(IDataObject* data, BOOL creation, DWORD reserved) = 0;
  virtual HRESULT GetClipboardData(DWORD reserved, IDataObject** data) = 0;
  // OLEIVERB_*: the in-place verbs activate the control in parent at position.
  virtual HRESULT DoVerb(LONG verb, MSG* msg, IOleClientSite* site, LONG index, HWND parent,
                         const RECT* position) = 0;
  virtual HRESULT EnumVerbs(IEnumOLEVERB** verbs) = 0;
  virtual HRESULT Update() = 0;
  virtual HRESULT IsUpToDate() = 0;
  virtual HRESULT GetUserClassID(CLSID* clsid) = 0;
  // form is one of USERCLASSTYPE_*. The string is task memory: allocated by the object, freed by
  // the caller with CoTaskMemFree.
  virtual HRESULT GetUserType(DWORD form, OLECHAR** type) = 0;
  // Extents in HIMETRIC (0.01 mm).
  virtual HRESULT SetExtent(DWORD aspect, SIZEL* size) = 0;
  // One inch is 2540 units, so at 96 pixels to the inch an extent of 5080 by 2540 is 192 by 96
  // pixels.
  virtual HRESULT GetExtent(DWORD aspect, SIZEL* size) = 0;
  // connection receives the number to hand to Unadvise; the object holds the sink until then.
  virtual HRESULT Advise(IAdviseSink* sink, DWORD* connection) = 0;
  virtual HRESULT Unadvise(DWORD connection) = 0;
  virtual HRESULT EnumAdvise(IEnumSTATDATA** advise) = 0;
  virtual HRESULT GetMiscStatus(DWORD aspect, DWORD* status) = 0;
  virtual HRESULT SetColorScheme(LOGPALETTE* palette) = 0;
};

class IOleControl : public IUnknown {
 public:
  using Base = IUnknown;
  static constexpr IID kIid{
      0xB196B288, 0xBAB4, 0x101A, {0xB6, 0x9C, 0x00, 0xAA, 0x00, 0x34, 0x1D, 0x07}};
  virtual HRESULT GetControlInfo(CONTROLINFO* info) = 0;
  virtual HRESULT OnMnemonic(MSG* msg) = 0;
  // The container changed an ambient property (DISPID_AMBIENT_*; DISPID_UNKNOWN: several).
  virtual HRESULT OnAmbientPropertyChange(DISPID id) = 0;
  // Freezes nest: two calls with true need two with false before events flow again.
  virtual HRESULT FreezeEvents(BOOL freeze) = 0;
};

class IOleControlSite : public IUnknown {
 public:
  using Base = IUnknown;
  static constexpr IID kIid{
      0xB196B289, 0xBAB4, 0x101A, {0xB6, 0x9C, 0x00, 0xAA, 0x00, 0x34, 0x1D, 0x07}};
  virtual HRESULT OnControlInfoChanged() = 0;
  // Locks are counted: a call with true needs its call with false, and meanwhile the container
  // keeps the control active in place.
  virtual HRESULT LockInPlaceActive(BOOL lock) = 0;
  virtual HRESULT GetExtendedControl(IDispatch** control) = 0;
  virtual HRESULT TransformCoords(POINTL* himetric, POINTF* container, DWORD flags) = 0;
  // S_OK when the container handled the keystroke.
  virtual HRESULT TranslateAccelerator(MSG* msg, DWORD modifiers) = 0;
  virtual HRESULT OnFocus(BOOL got_focus) = 0;
  virtual HRESULT ShowPropertyFrame() = 0;
};

// Callback of a long IViewObject::Draw; false stops drawing.
using DrawContinueFn = BOOL (*)(uint64_t context);

class IViewObject : public IUnknown {
 public:
  using Base = IUnknown;
  static constexpr IID kIid{0x0000010D, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
  // draw_dc receives the picture, while target_dc describes the device it is meant for and may be
  // null. wbounds matters for metafile contexts. keep_going, if given, is called with context
  // during long drawing.
  virtual HRESULT Draw(DWORD aspect, LONG index, void* aspect_info, DVTARGETDEVICE* device,
                       HDC target_dc, HDC draw_dc, const RECTL* bounds, const RECTL* wbounds,
                       DrawContinueFn keep_going, uint64_t context) = 0;
  virtual HRESULT GetColorSet(DWORD aspect, LONG index, void* aspect_info, DVTARGETDEVICE* device,
                              HDC target_dc, LOGPALETTE** colors) = 0;
  // freeze receives a key that Unfreeze takes back; until then Draw shows the picture as it was.
  virtual HRESULT Freeze(DWORD aspect, LONG index, void* aspect_info, DWORD* freeze) = 0;
  virtual HRESULT Unfreeze(DWORD freeze) = 0;
  // One sink at a time, unlike IOleObject::Advise: a new sink takes the place of the old and null
  // ends notification, so there is no cookie.
  virtual HRESULT SetAdvise(DWORD aspects, DWORD flags, IAdviseSink* sink) = 0;
  virtual HRESULT GetAdvise(DWORD* aspects, DWORD* flags, IAdviseSink** sink) = 0;
};

class IViewObject2 : public IViewObject {
 public:
  using Base = IViewObject;
  static constexpr IID kIid{0x00000127, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
  virtual HRESULT GetExtent(DWORD aspect, LONG index, DVTARGETDEVICE* device, SIZEL* size) = 0;
};

class IViewObjectEx : public IViewObject2 {
 public:
  using Base = IViewObject2;
  static constexpr IID kIid{
      0x3AF24292, 0x0C96, 0x11CE, {0xA0, 0xCF, 0x00, 0xAA, 0x00, 0x60, 0x0A, 0xB8}};
  virtual HRESULT GetRect(DWORD aspect, RECTL* rect) = 0;
  virtual HRESULT GetViewStatus(DWORD* status) = 0;
  // bounds and location use the same client coordinates; close_hint is the distance in HIMETRIC
  // that still counts as near. The answer goes to hit as one of HITRESULT_*, which are exclusive
  // values: HIT (3) is not TRANSPARENT | CLOSE.
  virtual HRESULT QueryHitPoint(DWORD aspect, const RECT* bounds, POINT location, LONG close_hint,
                                DWORD* hit) = 0;
  virtual HRESULT QueryHitRect(DWORD aspect, const RECT* bounds, const RECT* location,
                               LONG close_hint, DWORD* hit) = 0;
  virtual HRESULT GetNaturalExtent(DWORD aspect, LONG index, DVTARGETDEVICE* device, HDC target_dc,
                                   DVEXTENTINFO* info, SIZEL* size) = 0;
};

class ISpecifyPropertyPages : public IUnknown {
 public:
  using Base = IUnknown;
  static constexpr IID kIid{
      0xB196B28B, 0xBAB4, 0x101A, {0xB6, 0x9C, 0x00, 0xAA, 0x00, 0x34, 0x1D, 0x07}};
  // The control allocates pages->pElems with the task allocator and gives up ownership; the
  // entries are class ids of property pages to create.
  virtual HRESULT GetPages(CAUUID* pages) = 0;
};

// What a property page tells its frame about itself (the strings from the task allocator).
struct PROPPAGEINFO {
  // Starts at 0, unlike the cb of CONTROLINFO or OLEINPLACEFRAMEINFO, so code that reads it
  // depends on someone having set it.
  ULONG cb = 0;
  LPOLESTR pszTitle = nullptr;
  SIZE size;
  LPOLESTR pszDocString = nullptr;
  LPOLESTR pszHelpFile = nullptr;
  DWORD dwHelpContext = 0;
};

// IPropertyPageSite::OnStatusChange flags.
inline constexpr DWORD PROPPAGESTATUS_DIRTY = 0x01;
inline constexpr DWORD PROPPAGESTATUS_VALIDATE = 0x02;
inline constexpr DWORD PROPPAGESTATUS_CLEAN = 0x04;

// The frame side of a property page.
class IPropertyPageSite : public IUnknown {
 public:
  using Base = IUnknown;
  static constexpr IID kIid{
      0xB196B28C, 0xBAB4, 0x101A, {0xB6, 0x9C, 0x00, 0xAA, 0x00, 0x34, 0x1D, 0x07}};
  virtual HRESULT OnStatusChange(DWORD flags) = 0;
  virtual HRESULT GetLocaleID(LCID* locale) = 0;
  virtual HRESULT GetPageContainer(IUnknown** container) = 0;
  virtual HRESULT TranslateAccelerator(MSG* msg) = 0;
};

// The order of calls matters: SetPageSite and SetObjects come first, Activate creates the page's
// window, Show makes it visible. On the way out Deactivate destroys the window, then the objects
// and the site are let go by passing none.
class IPropertyPage : public IUnknown {
 public:
  using Base = IUnknown;
  static constexpr IID kIid{
      0xB196B28D, 0xBAB4, 0x101A, {0xB6, 0x9C, 0x00, 0xAA, 0x00, 0x34, 0x1D, 0x07}};
  virtual HRESULT SetPageSite(IPropertyPageSite* site) = 0;
  virtual HRESULT Activate(HWND parent, const RECT* rect, BOOL modal) = 0;
  virtual HRESULT Deactivate() = 0;
  virtual HRESULT GetPageInfo(PROPPAGEINFO* info) = 0;
  virtual HRESULT SetObjects(ULONG count, IUnknown** objects) = 0;
  virtual HRESULT Show(uint32_t command) = 0;
  virtual HRESULT Move(const RECT* rect) = 0;
  // S_OK means dirty and S_FALSE means unchanged; both pass SUCCEEDED.
  virtual HRESULT IsPageDirty() = 0;
  virtual HRESULT Apply() = 0;
  virtual HRESULT Help(LPCOLESTR help_dir) = 0;
  virtual HRESULT TranslateAccelerator(MSG* msg) = 0;
};

class IObjectSafety : public IUnknown {
 public:
  using Base = IUnknown;
  static constexpr IID kIid{
      0xCB5BDC81, 0x93C1, 0x11CF, {0x8F, 0x20, 0x00, 0x80, 0x5F, 0x2C, 0xD0, 0x64}};
  virtual HRESULT GetInterfaceSafetyOptions(REFIID iid, DWORD* supported, DWORD* enabled) = 0;
  // mask chooses the bits to change and enabled gives their new values. With mask 3 and enabled 1,
  // the caller option goes on and the data option goes off; with mask 2 the caller option is left
  // alone.
  virtual HRESULT SetInterfaceSafetyOptions(REFIID iid, DWORD mask, DWORD enabled) = 0;
};

class IQuickActivate : public IUnknown {
 public:
  using Base = IUnknown;
  static constexpr IID kIid{
      0xCF51ED10, 0x62FE, 0x11CF, {0xBF, 0x86, 0x00, 0xA0, 0xC9, 0x03, 0x48, 0x36}};
  virtual HRESULT QuickActivate(QACONTAINER* container, QACONTROL* control) = 0;
  virtual HRESULT SetContentExtent(SIZEL* size) = 0;
  virtual HRESULT GetContentExtent(SIZEL* size) = 0;
};

class IProvideClassInfo : public IUnknown {
 public:
  using Base = IUnknown;
  static constexpr IID kIid{
      0xB196B283, 0xBAB4, 0x101A, {0xB6, 0x9C, 0x00, 0xAA, 0x00, 0x34, 0x1D, 0x07}};
  virtual HRESULT GetClassInfo(ITypeInfo** info) = 0;
};

class IProvideClassInfo2 : public IProvideClassInfo {
 public:
  using Base = IProvideClassInfo;
  static constexpr IID kIid{
      0xA6BC3AC0, 0xDBAA, 0x11CE, {0x9D, 0xE3, 0x00, 0xAA, 0x00, 0x4B, 0xB8, 0x51}};
  // GUIDKIND_DEFAULT_SOURCE_DISP_IID: the id of the default event interface.
  virtual HRESULT GetGUID(DWORD kind, GUID* guid) = 0;
};

// The hosting browser, as far as a control uses it: navigation and the status bar.
class IWebBrowserApp : public IDispatch {
 public:
  using Base = IDispatch;
  static constexpr IID kIid{0x0002DF05, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
  // Opens url in the frame target (VT_BSTR; VT_EMPTY/VT_ERROR: this frame); post_data a
  // VT_ARRAY|VT_UI1 of bytes to send as a POST; headers a VT_BSTR. Any pointer may be null.
  virtual HRESULT Navigate(BSTR url, VARIANT* flags, VARIANT* target, VARIANT* post_data,
                           VARIANT* headers) = 0;
  // The returned BSTR belongs to the caller, who frees it as a BSTR and not with CoTaskMemFree.
  virtual HRESULT get_StatusText(BSTR* text) = 0;
  virtual HRESULT put_StatusText(BSTR text) = 0;
  virtual HRESULT get_LocationURL(BSTR* url) = 0;
};
// The browser service, asked for with its own id as the interface id.
inline constexpr GUID SID_SWebBrowserApp = IWebBrowserApp::kIid;

class IWebBrowser2 : public IWebBrowserApp {
 public:
  using Base = IWebBrowserApp;
  static constexpr IID kIid{
      0xD30C1661, 0xCDAF, 0x11D0, {0x8A, 0x3E, 0x00, 0xC0, 0x4F, 0xC9, 0xE2, 0x6E}};
  virtual HRESULT Navigate2(VARIANT* url, VARIANT* flags, VARIANT* target, VARIANT* post_data,
                            VARIANT* headers) = 0;
};

}  // namespace platform::com
