// Bases for implementations of the interfaces in data.h, persist.h, bind.h and ole.h:
// every operation answers E_NOTIMPL (or does nothing), so an implementation overrides
// only what its callers use. IUnknown stays for ComObject to implement.
#pragma once

#include "platform/com/bind.h"
#include "platform/com/data.h"
#include "platform/com/ole.h"
#include "platform/com/persist.h"

namespace platform::com {

// Advise notifications return void, so a sink built on this drops the ones it does not override
// without the sender learning of it.
class IAdviseSinkBase : public IAdviseSink {
 public:
  void OnDataChange(FORMATETC*, STGMEDIUM*) override {}
  void OnViewChange(DWORD, LONG) override {}
  void OnRename(IMoniker*) override {}
  void OnSave() override {}
  void OnClose() override {}
};

// Fails the requests and leaves the caller's structures as they were, so a caller must look at the
// result before it reads or releases a medium.
class IDataObjectBase : public IDataObject {
 public:
  HRESULT GetData(FORMATETC*, STGMEDIUM*) override { return E_NOTIMPL; }
  HRESULT GetDataHere(FORMATETC*, STGMEDIUM*) override { return E_NOTIMPL; }
  HRESULT QueryGetData(FORMATETC*) override { return E_NOTIMPL; }
  HRESULT GetCanonicalFormatEtc(FORMATETC*, FORMATETC*) override { return E_NOTIMPL; }
  HRESULT SetData(FORMATETC*, STGMEDIUM*, BOOL) override { return E_NOTIMPL; }
  HRESULT EnumFormatEtc(DWORD, IEnumFORMATETC**) override { return E_NOTIMPL; }
  HRESULT DAdvise(FORMATETC*, DWORD, IAdviseSink*, DWORD*) override { return E_NOTIMPL; }
  HRESULT DUnadvise(DWORD) override { return E_NOTIMPL; }
  HRESULT EnumDAdvise(IEnumSTATDATA**) override { return E_NOTIMPL; }
};

// The id is not written, so a container that stores the class beside the saved state needs an
// override here.
class IPersistBase : public IPersist {
 public:
  HRESULT GetClassID(CLSID*) override { return E_NOTIMPL; }
};

// Repeats GetClassID because it derives from the interface, not from IPersistBase. Deriving from
// both would give the object two IPersist parts and make the conversion to IPersist ambiguous.
class IPersistStreamBase : public IPersistStream {
 public:
  HRESULT GetClassID(CLSID*) override { return E_NOTIMPL; }
  // S_OK would mean changed and S_FALSE unchanged. E_NOTIMPL is neither: a test for S_OK reads it
  // as unchanged, a test against S_FALSE as changed.
  HRESULT IsDirty() override { return E_NOTIMPL; }
  HRESULT Load(IStream*) override { return E_NOTIMPL; }
  HRESULT Save(IStream*, BOOL) override { return E_NOTIMPL; }
  HRESULT GetSizeMax(uint64_t*) override { return E_NOTIMPL; }
};

// Adds InitNew to the stream operations: a new object gets InitNew, a saved one gets Load, not
// both. A class meant for either case must override the two of them.
class IPersistStreamInitBase : public IPersistStreamInit {
 public:
  HRESULT GetClassID(CLSID*) override { return E_NOTIMPL; }
  HRESULT IsDirty() override { return E_NOTIMPL; }
  HRESULT Load(IStream*) override { return E_NOTIMPL; }
  HRESULT Save(IStream*, BOOL) override { return E_NOTIMPL; }
  HRESULT GetSizeMax(uint64_t*) override { return E_NOTIMPL; }
  HRESULT InitNew() override { return E_NOTIMPL; }
};

// An implementation that just reads can override OpenStream and leave CreateStream refusing. The
// out stream pointer is not cleared on failure.
class IStorageBase : public IStorage {
 public:
  HRESULT CreateStream(const OLECHAR*, DWORD, DWORD, DWORD, IStream**) override {
    return E_NOTIMPL;
  }
  HRESULT OpenStream(const OLECHAR*, void*, DWORD, DWORD, IStream**) override { return E_NOTIMPL; }
};

// Storage persistence spans several calls: after Save the object must not write to the storage
// until SaveCompleted, and HandsOffStorage makes it let go of the storage altogether. A class that
// overrides Save and keeps a storage pointer therefore needs those two as well.
class IPersistStorageBase : public IPersistStorage {
 public:
  HRESULT GetClassID(CLSID*) override { return E_NOTIMPL; }
  HRESULT IsDirty() override { return E_NOTIMPL; }
  HRESULT InitNew(IStorage*) override { return E_NOTIMPL; }
  HRESULT Load(IStorage*) override { return E_NOTIMPL; }
  HRESULT Save(IStorage*, BOOL) override { return E_NOTIMPL; }
  HRESULT SaveCompleted(IStorage*) override { return E_NOTIMPL; }
  HRESULT HandsOffStorage() override { return E_NOTIMPL; }
};

// A reader that passes its messages to such a log gets a failure back, which need not stop the
// reading itself.
class IErrorLogBase : public IErrorLog {
 public:
  HRESULT AddError(const OLECHAR*, EXCEPINFO*) override { return E_NOTIMPL; }
};

// Read fails without touching the VARIANT, so a type or default that the caller put there
// survives.
class IPropertyBagBase : public IPropertyBag {
 public:
  HRESULT Read(const OLECHAR*, VARIANT*, IErrorLog*) override { return E_NOTIMPL; }
  HRESULT Write(const OLECHAR*, VARIANT*) override { return E_NOTIMPL; }
};

// Save takes two flags, first whether to clear the dirty state and then whether to write all
// properties. There is no IsDirty here, unlike in the stream bases.
class IPersistPropertyBagBase : public IPersistPropertyBag {
 public:
  HRESULT GetClassID(CLSID*) override { return E_NOTIMPL; }
  HRESULT InitNew() override { return E_NOTIMPL; }
  HRESULT Load(IPropertyBag*, IErrorLog*) override { return E_NOTIMPL; }
  HRESULT Save(IPropertyBag*, BOOL, BOOL) override { return E_NOTIMPL; }
};

// QueryService leaves the out pointer as it was. An override that knows some services should set
// it to null before failing for the others, as CoGetMalloc does.
class IServiceProviderBase : public IServiceProvider {
 public:
  HRESULT QueryService(REFGUID, REFIID, void**) override { return E_NOTIMPL; }
};

// A client that is handed such a binding cannot stop or pause the transfer until Abort and Suspend
// are overridden.
class IBindingBase : public IBinding {
 public:
  HRESULT Abort() override { return E_NOTIMPL; }
  HRESULT Suspend() override { return E_NOTIMPL; }
  HRESULT Resume() override { return E_NOTIMPL; }
  HRESULT SetPriority(LONG) override { return E_NOTIMPL; }
  HRESULT GetPriority(LONG*) override { return E_NOTIMPL; }
  HRESULT GetBindResult(CLSID*, DWORD*, OLECHAR**, DWORD*) override { return E_NOTIMPL; }
};

// The plain notifications fail here too, not just the queries. A binder that takes a failed
// callback as a wish to cancel could stop at OnStartBinding, so a class that takes part in a
// download overrides the callbacks on that path to return S_OK.
class IBindStatusCallbackBase : public IBindStatusCallback {
 public:
  HRESULT OnStartBinding(DWORD, IBinding*) override { return E_NOTIMPL; }
  HRESULT GetPriority(LONG*) override { return E_NOTIMPL; }
  HRESULT OnLowResource(DWORD) override { return E_NOTIMPL; }
  HRESULT OnProgress(ULONG, ULONG, ULONG, const OLECHAR*) override { return E_NOTIMPL; }
  HRESULT OnStopBinding(HRESULT, const OLECHAR*) override { return E_NOTIMPL; }
  HRESULT GetBindInfo(DWORD*, BINDINFO*) override { return E_NOTIMPL; }
  HRESULT OnDataAvailable(DWORD, DWORD, FORMATETC*, STGMEDIUM*) override { return E_NOTIMPL; }
  HRESULT OnObjectAvailable(REFIID, IUnknown*) override { return E_NOTIMPL; }
};

// A context that stores nothing: objects and parameters offered to it are refused, so it takes no
// reference and there is nothing to revoke.
class IBindCtxBase : public IBindCtx {
 public:
  HRESULT RegisterObjectBound(IUnknown*) override { return E_NOTIMPL; }
  HRESULT RevokeObjectBound(IUnknown*) override { return E_NOTIMPL; }
  HRESULT ReleaseBoundObjects() override { return E_NOTIMPL; }
  HRESULT SetBindOptions(BIND_OPTS*) override { return E_NOTIMPL; }
  HRESULT GetBindOptions(BIND_OPTS*) override { return E_NOTIMPL; }
  HRESULT GetRunningObjectTable(IRunningObjectTable**) override { return E_NOTIMPL; }
  HRESULT RegisterObjectParam(OLECHAR*, IUnknown*) override { return E_NOTIMPL; }
  HRESULT GetObjectParam(OLECHAR*, IUnknown**) override { return E_NOTIMPL; }
  HRESULT EnumObjectParam(void**) override { return E_NOTIMPL; }
  HRESULT RevokeObjectParam(OLECHAR*) override { return E_NOTIMPL; }
};

// Holds the persistence operations together with the moniker's own, for the same reason as
// IPersistStreamBase: it derives from the interface directly.
class IMonikerBase : public IMoniker {
 public:
  HRESULT GetClassID(CLSID*) override { return E_NOTIMPL; }
  HRESULT IsDirty() override { return E_NOTIMPL; }
  HRESULT Load(IStream*) override { return E_NOTIMPL; }
  HRESULT Save(IStream*, BOOL) override { return E_NOTIMPL; }
  HRESULT GetSizeMax(uint64_t*) override { return E_NOTIMPL; }
  HRESULT BindToObject(IBindCtx*, IMoniker*, REFIID, void**) override { return E_NOTIMPL; }
  HRESULT BindToStorage(IBindCtx*, IMoniker*, REFIID, void**) override { return E_NOTIMPL; }
  HRESULT Reduce(IBindCtx*, DWORD, IMoniker**, IMoniker**) override { return E_NOTIMPL; }
  HRESULT ComposeWith(IMoniker*, BOOL, IMoniker**) override { return E_NOTIMPL; }
  HRESULT Enum(BOOL, IEnumMoniker**) override { return E_NOTIMPL; }
  // Equal is S_OK and different is S_FALSE; with E_NOTIMPL a caller that compares with S_OK takes
  // the monikers as different, even a moniker and itself.
  HRESULT IsEqual(IMoniker*) override { return E_NOTIMPL; }
  HRESULT Hash(DWORD*) override { return E_NOTIMPL; }
  HRESULT IsRunning(IBindCtx*, IMoniker*, IMoniker*) override { return E_NOTIMPL; }
  HRESULT GetTimeOfLastChange(IBindCtx*, IMoniker*, int64_t*) override { return E_NOTIMPL; }
  HRESULT Inverse(IMoniker**) override { return E_NOTIMPL; }
  HRESULT CommonPrefixWith(IMoniker*, IMoniker**) override { return E_NOTIMPL; }
  HRESULT RelativePathTo(IMoniker*, IMoniker**) override { return E_NOTIMPL; }
  // No string is allocated on this path, so after the failure the caller has nothing to free.
  HRESULT GetDisplayName(IBindCtx*, IMoniker*, OLECHAR**) override { return E_NOTIMPL; }
  HRESULT ParseDisplayName(IBindCtx*, IMoniker*, OLECHAR*, ULONG*, IMoniker**) override {
    return E_NOTIMPL;
  }
  HRESULT IsSystemMoniker(DWORD*) override { return E_NOTIMPL; }
};

// This interface lets a container take over how a control's downloads are bound. With the three
// calls failing, the control has to give up or bind by itself.
class IBindHostBase : public IBindHost {
 public:
  HRESULT CreateMoniker(OLECHAR*, IBindCtx*, IMoniker**, DWORD) override { return E_NOTIMPL; }
  HRESULT MonikerBindToStorage(IMoniker*, IBindCtx*, IBindStatusCallback*, REFIID,
                               void**) override {
    return E_NOTIMPL;
  }
  HRESULT MonikerBindToObject(IMoniker*, IBindCtx*, IBindStatusCallback*, REFIID, void**) override {
    return E_NOTIMPL;
  }
};

// Its two bodies come back in the in-place bases below, because those extend the interfaces and
// not this class.
class IOleWindowBase : public IOleWindow {
 public:
  HRESULT GetWindow(HWND*) override { return E_NOTIMPL; }
  HRESULT ContextSensitiveHelp(BOOL) override { return E_NOTIMPL; }
};

// IOleWindow reaches this class once, through IOleInPlaceObject. If it also derived from
// IOleWindowBase it would hold a second IOleWindow, and a plain conversion to IOleWindow* would no
// longer compile.
class IOleInPlaceObjectBase : public IOleInPlaceObject {
 public:
  HRESULT GetWindow(HWND*) override { return E_NOTIMPL; }
  HRESULT ContextSensitiveHelp(BOOL) override { return E_NOTIMPL; }
  HRESULT InPlaceDeactivate() override { return E_NOTIMPL; }
  HRESULT UIDeactivate() override { return E_NOTIMPL; }
  HRESULT SetObjectRects(const RECT*, const RECT*) override { return E_NOTIMPL; }
  HRESULT ReactivateAndUndo() override { return E_NOTIMPL; }
};

// OnWindowMessage fails without setting the result, so the container has to supply its own return
// value. A control with a window of its own can override the inherited operations and leave the
// last two.
class IOleInPlaceObjectWindowlessBase : public IOleInPlaceObjectWindowless {
 public:
  HRESULT GetWindow(HWND*) override { return E_NOTIMPL; }
  HRESULT ContextSensitiveHelp(BOOL) override { return E_NOTIMPL; }
  HRESULT InPlaceDeactivate() override { return E_NOTIMPL; }
  HRESULT UIDeactivate() override { return E_NOTIMPL; }
  HRESULT SetObjectRects(const RECT*, const RECT*) override { return E_NOTIMPL; }
  HRESULT ReactivateAndUndo() override { return E_NOTIMPL; }
  HRESULT OnWindowMessage(uint32_t, WPARAM, LPARAM, LRESULT*) override { return E_NOTIMPL; }
  HRESULT GetDropTarget(IDropTarget**) override { return E_NOTIMPL; }
};

// A control may derive from this and from an in-place object base. Both have GetWindow(HWND*) and
// ContextSensitiveHelp(BOOL), so one override in the control serves both; with none, a call on the
// control class itself is ambiguous.
class IOleInPlaceActiveObjectBase : public IOleInPlaceActiveObject {
 public:
  HRESULT GetWindow(HWND*) override { return E_NOTIMPL; }
  HRESULT ContextSensitiveHelp(BOOL) override { return E_NOTIMPL; }
  HRESULT TranslateAccelerator(MSG*) override { return E_NOTIMPL; }
  HRESULT OnFrameWindowActivate(BOOL) override { return E_NOTIMPL; }
  HRESULT OnDocWindowActivate(BOOL) override { return E_NOTIMPL; }
  HRESULT ResizeBorder(const RECT*, IOleInPlaceUIWindow*, BOOL) override { return E_NOTIMPL; }
  HRESULT EnableModeless(BOOL) override { return E_NOTIMPL; }
};

// RequestBorderSpace fails, so a control that asks first learns that it must do without tool
// space.
class IOleInPlaceUIWindowBase : public IOleInPlaceUIWindow {
 public:
  HRESULT GetWindow(HWND*) override { return E_NOTIMPL; }
  HRESULT ContextSensitiveHelp(BOOL) override { return E_NOTIMPL; }
  HRESULT GetBorder(RECT*) override { return E_NOTIMPL; }
  HRESULT RequestBorderSpace(const BORDERWIDTHS*) override { return E_NOTIMPL; }
  HRESULT SetBorderSpace(const BORDERWIDTHS*) override { return E_NOTIMPL; }
  HRESULT SetActiveObject(IOleInPlaceActiveObject*, const OLECHAR*) override { return E_NOTIMPL; }
};

// For hosts with no real frame behind them. InsertMenus fails without writing the six widths, so
// the container's entries keep the zeros OLEMENUGROUPWIDTHS starts with.
class IOleInPlaceFrameBase : public IOleInPlaceFrame {
 public:
  HRESULT GetWindow(HWND*) override { return E_NOTIMPL; }
  HRESULT ContextSensitiveHelp(BOOL) override { return E_NOTIMPL; }
  HRESULT GetBorder(RECT*) override { return E_NOTIMPL; }
  HRESULT RequestBorderSpace(const BORDERWIDTHS*) override { return E_NOTIMPL; }
  HRESULT SetBorderSpace(const BORDERWIDTHS*) override { return E_NOTIMPL; }
  HRESULT SetActiveObject(IOleInPlaceActiveObject*, const OLECHAR*) override { return E_NOTIMPL; }
  HRESULT InsertMenus(HMENU, OLEMENUGROUPWIDTHS*) override { return E_NOTIMPL; }
  HRESULT SetMenu(HMENU, uint64_t, HWND) override { return E_NOTIMPL; }
  HRESULT RemoveMenus(HMENU) override { return E_NOTIMPL; }
  HRESULT SetStatusText(const OLECHAR*) override { return E_NOTIMPL; }
  HRESULT EnableModeless(BOOL) override { return E_NOTIMPL; }
  // The signature differs from those in IOleInPlaceActiveObject (MSG*) and IOleControlSite (MSG*,
  // DWORD). A class that implements several of them has to override each one.
  HRESULT TranslateAccelerator(MSG*, WORD) override { return E_NOTIMPL; }
};

// GetMoniker has the same signature here as in IOleObjectBase, so a class built on both bases
// would answer for both with one override.
class IOleClientSiteBase : public IOleClientSite {
 public:
  HRESULT SaveObject() override { return E_NOTIMPL; }
  HRESULT GetMoniker(DWORD, DWORD, IMoniker**) override { return E_NOTIMPL; }
  HRESULT GetContainer(IOleContainer**) override { return E_NOTIMPL; }
  HRESULT ShowObject() override { return E_NOTIMPL; }
  HRESULT OnShowWindow(BOOL) override { return E_NOTIMPL; }
  HRESULT RequestNewObjectLayout() override { return E_NOTIMPL; }
};

// CanInPlaceActivate fails by default, so a control that asks gets no leave to activate. A site
// meant to show controls overrides it together with GetWindow and GetWindowContext, which supply
// the parent window and the rectangles.
class IOleInPlaceSiteBase : public IOleInPlaceSite {
 public:
  HRESULT GetWindow(HWND*) override { return E_NOTIMPL; }
  HRESULT ContextSensitiveHelp(BOOL) override { return E_NOTIMPL; }
  HRESULT CanInPlaceActivate() override { return E_NOTIMPL; }
  HRESULT OnInPlaceActivate() override { return E_NOTIMPL; }
  HRESULT OnUIActivate() override { return E_NOTIMPL; }
  // None of the five outputs is written. An override that succeeds must fill them, with null for
  // the document when there is no separate document window.
  HRESULT GetWindowContext(IOleInPlaceFrame**, IOleInPlaceUIWindow**, RECT*, RECT*,
                           OLEINPLACEFRAMEINFO*) override {
    return E_NOTIMPL;
  }
  HRESULT Scroll(SIZE) override { return E_NOTIMPL; }
  HRESULT OnUIDeactivate(BOOL) override { return E_NOTIMPL; }
  HRESULT OnInPlaceDeactivate() override { return E_NOTIMPL; }
  HRESULT DiscardUndoState() override { return E_NOTIMPL; }
  HRESULT DeactivateAndUndo() override { return E_NOTIMPL; }
  HRESULT OnPosRectChange(const RECT*) override { return E_NOTIMPL; }
};

// Has activation in two forms. A control that finds the Ex interface uses OnInPlaceActivateEx in
// place of OnInPlaceActivate, so an override of the plain form alone would miss it; letting one
// call the other keeps the site's state in one place.
class IOleInPlaceSiteExBase : public IOleInPlaceSiteEx {
 public:
  HRESULT GetWindow(HWND*) override { return E_NOTIMPL; }
  HRESULT ContextSensitiveHelp(BOOL) override { return E_NOTIMPL; }
  HRESULT CanInPlaceActivate() override { return E_NOTIMPL; }
  HRESULT OnInPlaceActivate() override { return E_NOTIMPL; }
  HRESULT OnUIActivate() override { return E_NOTIMPL; }
  HRESULT GetWindowContext(IOleInPlaceFrame**, IOleInPlaceUIWindow**, RECT*, RECT*,
                           OLEINPLACEFRAMEINFO*) override {
    return E_NOTIMPL;
  }
  HRESULT Scroll(SIZE) override { return E_NOTIMPL; }
  HRESULT OnUIDeactivate(BOOL) override { return E_NOTIMPL; }
  HRESULT OnInPlaceDeactivate() override { return E_NOTIMPL; }
  HRESULT DiscardUndoState() override { return E_NOTIMPL; }
  HRESULT DeactivateAndUndo() override { return E_NOTIMPL; }
  HRESULT OnPosRectChange(const RECT*) override { return E_NOTIMPL; }
  HRESULT OnInPlaceActivateEx(BOOL*, DWORD) override { return E_NOTIMPL; }
  HRESULT OnInPlaceDeactivateEx(BOOL) override { return E_NOTIMPL; }
  HRESULT RequestUIActivate() override { return E_NOTIMPL; }
};

// CanWindowlessActivate fails by default, which sends a control back to creating a window, so the
// drawing, focus and capture bodies start to matter once it is overridden to return S_OK.
class IOleInPlaceSiteWindowlessBase : public IOleInPlaceSiteWindowless {
 public:
  HRESULT GetWindow(HWND*) override { return E_NOTIMPL; }
  HRESULT ContextSensitiveHelp(BOOL) override { return E_NOTIMPL; }
  HRESULT CanInPlaceActivate() override { return E_NOTIMPL; }
  HRESULT OnInPlaceActivate() override { return E_NOTIMPL; }
  HRESULT OnUIActivate() override { return E_NOTIMPL; }
  HRESULT GetWindowContext(IOleInPlaceFrame**, IOleInPlaceUIWindow**, RECT*, RECT*,
                           OLEINPLACEFRAMEINFO*) override {
    return E_NOTIMPL;
  }
  HRESULT Scroll(SIZE) override { return E_NOTIMPL; }
  HRESULT OnUIDeactivate(BOOL) override { return E_NOTIMPL; }
  HRESULT OnInPlaceDeactivate() override { return E_NOTIMPL; }
  HRESULT DiscardUndoState() override { return E_NOTIMPL; }
  HRESULT DeactivateAndUndo() override { return E_NOTIMPL; }
  HRESULT OnPosRectChange(const RECT*) override { return E_NOTIMPL; }
  HRESULT OnInPlaceActivateEx(BOOL*, DWORD) override { return E_NOTIMPL; }
  HRESULT OnInPlaceDeactivateEx(BOOL) override { return E_NOTIMPL; }
  HRESULT RequestUIActivate() override { return E_NOTIMPL; }
  HRESULT CanWindowlessActivate() override { return E_NOTIMPL; }
  HRESULT GetCapture() override { return E_NOTIMPL; }
  HRESULT SetCapture(BOOL) override { return E_NOTIMPL; }
  HRESULT GetFocus() override { return E_NOTIMPL; }
  HRESULT SetFocus(BOOL) override { return E_NOTIMPL; }
  HRESULT GetDC(const RECT*, DWORD, HDC*) override { return E_NOTIMPL; }
  HRESULT ReleaseDC(HDC) override { return E_NOTIMPL; }
  HRESULT InvalidateRect(const RECT*, BOOL) override { return E_NOTIMPL; }
  HRESULT InvalidateRgn(HRGN, BOOL) override { return E_NOTIMPL; }
  HRESULT ScrollRect(int32_t, int32_t, const RECT*, const RECT*) override { return E_NOTIMPL; }
  HRESULT AdjustRect(RECT*) override { return E_NOTIMPL; }
  HRESULT OnDefWindowMessage(uint32_t, WPARAM, LPARAM, LRESULT*) override { return E_NOTIMPL; }
};

// SetClientSite fails as well, so a control must override it, with GetClientSite, and manage the
// site's reference: add one for the new site before releasing the old, as the two may be the same
// object.
class IOleObjectBase : public IOleObject {
 public:
  HRESULT SetClientSite(IOleClientSite*) override { return E_NOTIMPL; }
  HRESULT GetClientSite(IOleClientSite**) override { return E_NOTIMPL; }
  HRESULT SetHostNames(const OLECHAR*, const OLECHAR*) override { return E_NOTIMPL; }
  HRESULT Close(DWORD) override { return E_NOTIMPL; }
  HRESULT SetMoniker(DWORD, IMoniker*) override { return E_NOTIMPL; }
  HRESULT GetMoniker(DWORD, DWORD, IMoniker**) override { return E_NOTIMPL; }
  HRESULT InitFromData(IDataObject*, BOOL, DWORD) override { return E_NOTIMPL; }
  HRESULT GetClipboardData(DWORD, IDataObject**) override { return E_NOTIMPL; }
  HRESULT DoVerb(LONG, MSG*, IOleClientSite*, LONG, HWND, const RECT*) override {
    return E_NOTIMPL;
  }
  HRESULT EnumVerbs(IEnumOLEVERB**) override { return E_NOTIMPL; }
  HRESULT Update() override { return E_NOTIMPL; }
  HRESULT IsUpToDate() override { return E_NOTIMPL; }
  HRESULT GetUserClassID(CLSID*) override { return E_NOTIMPL; }
  HRESULT GetUserType(DWORD, OLECHAR**) override { return E_NOTIMPL; }
  HRESULT SetExtent(DWORD, SIZEL*) override { return E_NOTIMPL; }
  HRESULT GetExtent(DWORD, SIZEL*) override { return E_NOTIMPL; }
  // The cookie is not written. If Advise is overridden Unadvise must be too, or the sink cannot be
  // disconnected through this interface.
  HRESULT Advise(IAdviseSink*, DWORD*) override { return E_NOTIMPL; }
  HRESULT Unadvise(DWORD) override { return E_NOTIMPL; }
  HRESULT EnumAdvise(IEnumSTATDATA**) override { return E_NOTIMPL; }
  HRESULT GetMiscStatus(DWORD, DWORD*) override { return E_NOTIMPL; }
  HRESULT SetColorScheme(LOGPALETTE*) override { return E_NOTIMPL; }
};

// Controls without accelerators or mnemonics can leave the first two. FreezeEvents is different:
// with this default the control does not know that its container wants events held back.
class IOleControlBase : public IOleControl {
 public:
  HRESULT GetControlInfo(CONTROLINFO*) override { return E_NOTIMPL; }
  HRESULT OnMnemonic(MSG*) override { return E_NOTIMPL; }
  HRESULT OnAmbientPropertyChange(DISPID) override { return E_NOTIMPL; }
  HRESULT FreezeEvents(BOOL) override { return E_NOTIMPL; }
};

// TransformCoords leaves both points as they are, so a control must check the result before using
// the one it asked for.
class IOleControlSiteBase : public IOleControlSite {
 public:
  HRESULT OnControlInfoChanged() override { return E_NOTIMPL; }
  HRESULT LockInPlaceActive(BOOL) override { return E_NOTIMPL; }
  HRESULT GetExtendedControl(IDispatch**) override { return E_NOTIMPL; }
  HRESULT TransformCoords(POINTL*, POINTF*, DWORD) override { return E_NOTIMPL; }
  HRESULT TranslateAccelerator(MSG*, DWORD) override { return E_NOTIMPL; }
  HRESULT OnFocus(BOOL) override { return E_NOTIMPL; }
  HRESULT ShowPropertyFrame() override { return E_NOTIMPL; }
};

// Draw fails without touching the device context or calling the DrawContinueFn. SetAdvise refuses
// the sink, so a class whose picture can change needs that override beside Draw, or the container
// is not told to redraw.
class IViewObjectBase : public IViewObject {
 public:
  HRESULT Draw(DWORD, LONG, void*, DVTARGETDEVICE*, HDC, HDC, const RECTL*, const RECTL*,
               DrawContinueFn, uint64_t) override {
    return E_NOTIMPL;
  }
  HRESULT GetColorSet(DWORD, LONG, void*, DVTARGETDEVICE*, HDC, LOGPALETTE**) override {
    return E_NOTIMPL;
  }
  HRESULT Freeze(DWORD, LONG, void*, DWORD*) override { return E_NOTIMPL; }
  HRESULT Unfreeze(DWORD) override { return E_NOTIMPL; }
  HRESULT SetAdvise(DWORD, DWORD, IAdviseSink*) override { return E_NOTIMPL; }
  HRESULT GetAdvise(DWORD*, DWORD*, IAdviseSink**) override { return E_NOTIMPL; }
};

// GetExtent takes four parameters here against two in IOleObjectBase, so a control with both bases
// needs two overrides, and they should agree on the size.
class IViewObject2Base : public IViewObject2 {
 public:
  HRESULT Draw(DWORD, LONG, void*, DVTARGETDEVICE*, HDC, HDC, const RECTL*, const RECTL*,
               DrawContinueFn, uint64_t) override {
    return E_NOTIMPL;
  }
  HRESULT GetColorSet(DWORD, LONG, void*, DVTARGETDEVICE*, HDC, LOGPALETTE**) override {
    return E_NOTIMPL;
  }
  HRESULT Freeze(DWORD, LONG, void*, DWORD*) override { return E_NOTIMPL; }
  HRESULT Unfreeze(DWORD) override { return E_NOTIMPL; }
  HRESULT SetAdvise(DWORD, DWORD, IAdviseSink*) override { return E_NOTIMPL; }
  HRESULT GetAdvise(DWORD*, DWORD*, IAdviseSink**) override { return E_NOTIMPL; }
  HRESULT GetExtent(DWORD, LONG, DVTARGETDEVICE*, SIZEL*) override { return E_NOTIMPL; }
};

class IViewObjectExBase : public IViewObjectEx {
 public:
  HRESULT Draw(DWORD, LONG, void*, DVTARGETDEVICE*, HDC, HDC, const RECTL*, const RECTL*,
               DrawContinueFn, uint64_t) override {
    return E_NOTIMPL;
  }
  HRESULT GetColorSet(DWORD, LONG, void*, DVTARGETDEVICE*, HDC, LOGPALETTE**) override {
    return E_NOTIMPL;
  }
  HRESULT Freeze(DWORD, LONG, void*, DWORD*) override { return E_NOTIMPL; }
  HRESULT Unfreeze(DWORD) override { return E_NOTIMPL; }
  HRESULT SetAdvise(DWORD, DWORD, IAdviseSink*) override { return E_NOTIMPL; }
  HRESULT GetAdvise(DWORD*, DWORD*, IAdviseSink**) override { return E_NOTIMPL; }
  HRESULT GetExtent(DWORD, LONG, DVTARGETDEVICE*, SIZEL*) override { return E_NOTIMPL; }
  HRESULT GetRect(DWORD, RECTL*) override { return E_NOTIMPL; }
  HRESULT GetViewStatus(DWORD*) override { return E_NOTIMPL; }
  // hit is not set, which is different from HITRESULT_OUTSIDE (0): the container gets no answer
  // and has to fall back on its own test of the bounds.
  HRESULT QueryHitPoint(DWORD, const RECT*, POINT, LONG, DWORD*) override { return E_NOTIMPL; }
  HRESULT QueryHitRect(DWORD, const RECT*, const RECT*, LONG, DWORD*) override { return E_NOTIMPL; }
  HRESULT GetNaturalExtent(DWORD, LONG, DVTARGETDEVICE*, HDC, DVEXTENTINFO*, SIZEL*) override {
    return E_NOTIMPL;
  }
};

// An override sets cElems and pElems together, the array coming from CoTaskMemAlloc because the
// caller frees it.
class ISpecifyPropertyPagesBase : public ISpecifyPropertyPages {
 public:
  HRESULT GetPages(CAUUID*) override { return E_NOTIMPL; }
};

// Neither option mask is written and no request is accepted. A container that insists on a safety
// option sees the failure and can refuse the control.
class IObjectSafetyBase : public IObjectSafety {
 public:
  HRESULT GetInterfaceSafetyOptions(REFIID, DWORD*, DWORD*) override { return E_NOTIMPL; }
  HRESULT SetInterfaceSafetyOptions(REFIID, DWORD, DWORD) override { return E_NOTIMPL; }
};

// A failed QuickActivate leaves QACONTROL at its initial values, and the container then has to
// take the separate route of SetClientSite, Advise and the rest. An override must not fail halfway
// with sinks connected, since the caller would have no cookies to undo them.
class IQuickActivateBase : public IQuickActivate {
 public:
  HRESULT QuickActivate(QACONTAINER*, QACONTROL*) override { return E_NOTIMPL; }
  HRESULT SetContentExtent(SIZEL*) override { return E_NOTIMPL; }
  HRESULT GetContentExtent(SIZEL*) override { return E_NOTIMPL; }
};

class IProvideClassInfoBase : public IProvideClassInfo {
 public:
  HRESULT GetClassInfo(ITypeInfo**) override { return E_NOTIMPL; }
};

// GetGUID can be useful without GetClassInfo: it names the default event interface directly, with
// no type information to walk.
class IProvideClassInfo2Base : public IProvideClassInfo2 {
 public:
  HRESULT GetClassInfo(ITypeInfo**) override { return E_NOTIMPL; }
  HRESULT GetGUID(DWORD, GUID*) override { return E_NOTIMPL; }
};

// Gives no bodies for IDispatch's own operations, so the implementing class has to provide them as
// well as IUnknown's.
class IWebBrowserAppBase : public IWebBrowserApp {
 public:
  HRESULT Navigate(BSTR, VARIANT*, VARIANT*, VARIANT*, VARIANT*) override { return E_NOTIMPL; }
  HRESULT get_StatusText(BSTR*) override { return E_NOTIMPL; }
  HRESULT put_StatusText(BSTR) override { return E_NOTIMPL; }
  HRESULT get_LocationURL(BSTR*) override { return E_NOTIMPL; }
};

// Navigate and Navigate2 are independent here: overriding one does not redirect the other, so a
// host that supports both should lead them to the same code.
class IWebBrowser2Base : public IWebBrowser2 {
 public:
  HRESULT Navigate(BSTR, VARIANT*, VARIANT*, VARIANT*, VARIANT*) override { return E_NOTIMPL; }
  HRESULT get_StatusText(BSTR*) override { return E_NOTIMPL; }
  HRESULT put_StatusText(BSTR) override { return E_NOTIMPL; }
  HRESULT get_LocationURL(BSTR*) override { return E_NOTIMPL; }
  HRESULT Navigate2(VARIANT*, VARIANT*, VARIANT*, VARIANT*, VARIANT*) override { return E_NOTIMPL; }
};

}  // namespace platform::com
