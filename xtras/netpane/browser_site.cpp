/*
 * Hosts the web-browser control as an OLE container. InstallBrowserSite registers the control and
 * hands over two functions: one creates the control by class id, gives it a BrowserSite and
 * activates it in place, the other sends commands to the loaded document. Once attached, the
 * control calls back into the site for its window, its host settings and the object that page
 * script sees as external.
 */
#include "xtras/netpane/browser_site.h"

#include "platform/com/class_registry.h"
#include "platform/com/doc_host.h"
#include "platform/com/ole_bases.h"
#include "platform/com/variant.h"
#include "platform/web/browser_control.h"
#include "platform/window/window_system.h"
#include "xtras/netpane/browser_control_com.h"
#include "xtras/netpane/external_dispatch.h"
#include "xtras/netpane/host_settings.h"

namespace netpane {

namespace com = platform::com;

namespace {

// One site per control. It holds no reference to the control, so closing the control ends
// both.
class BrowserSite final
    : public com::ComObject<BrowserSite, com::IOleClientSiteBase, com::IOleInPlaceSiteBase,
                            com::IDocHostUIHandler> {
 public:
  explicit BrowserSite(uint32_t window) : window_(window) {}

  HRESULT GetWindow(com::HWND* window) override {
    if (window == nullptr) return com::E_POINTER;
    *window = window_;
    return com::S_OK;
  }
  HRESULT CanInPlaceActivate() override { return com::S_OK; }
  HRESULT OnInPlaceActivate() override { return com::S_OK; }
  HRESULT OnUIActivate() override { return com::S_OK; }
  HRESULT OnUIDeactivate(com::BOOL) override { return com::S_OK; }
  HRESULT OnInPlaceDeactivate() override { return com::S_OK; }
  HRESULT ShowObject() override { return com::S_OK; }

  HRESULT ShowContextMenu(com::DWORD, com::POINT*, IUnknown*, com::IDispatch*) override {
    return static_cast<HRESULT>(ShowContextMenuAnswer());
  }
  HRESULT GetHostInfo(com::DOCHOSTUIINFO* info) override {
    if (info == nullptr) return com::E_POINTER;
    const HostInfoAnswer answer = GetHostInfoAnswer();
    info->dwFlags = answer.flags;
    info->dwDoubleClick = answer.double_click;
    return com::S_OK;
  }
  // S_OK tells the control that the host has taken care of menus and toolbars, so it adds none of
  // its own.
  HRESULT ShowUI(com::DWORD, com::IOleInPlaceActiveObject*, com::IOleCommandTarget*,
                 com::IOleInPlaceFrame*, com::IOleInPlaceUIWindow*) override {
    return com::S_OK;
  }
  HRESULT HideUI() override { return com::S_OK; }
  HRESULT UpdateUI() override { return com::S_OK; }
  HRESULT EnableModeless(com::BOOL) override { return com::E_NOTIMPL; }
  HRESULT OnDocWindowActivate(com::BOOL) override { return com::E_NOTIMPL; }
  HRESULT OnFrameWindowActivate(com::BOOL) override { return com::E_NOTIMPL; }
  HRESULT ResizeBorder(const com::RECT*, com::IOleInPlaceUIWindow*, com::BOOL) override {
    return com::E_NOTIMPL;
  }
  // S_FALSE means the key was not handled here, so the control goes on to process it itself.
  HRESULT TranslateAccelerator(com::MSG*, const com::GUID*, com::DWORD) override {
    return com::S_FALSE;
  }
  HRESULT GetOptionKeyPath(com::OLECHAR**, com::DWORD) override { return com::E_NOTIMPL; }
  HRESULT GetDropTarget(com::IDropTarget*, com::IDropTarget**) override {
    return com::E_NOTIMPL;
  }
  HRESULT GetExternal(com::IDispatch** external) override {
    if (external == nullptr) return com::E_POINTER;
    CExternalDispatch& object = CExternalDispatch::Get();
    // The caller releases the pointer it receives, so the shared object needs a reference added
    // for it first.
    object.AddRef();
    *external = &object;
    return com::S_OK;
  }
  HRESULT TranslateUrl(com::DWORD, com::OLECHAR*, com::OLECHAR**) override {
    return com::E_NOTIMPL;
  }
  HRESULT FilterDataObject(com::IDataObject*, com::IDataObject**) override {
    return com::E_NOTIMPL;
  }

 private:
  uint32_t window_;
};

// Returns S_OK with one reference in control for the caller to release. The output is cleared
// first, so the failure paths before the final query leave it null.
HRESULT CreateBrowserObject(const com::CLSID& clsid, uint32_t window, com::IUnknown** control) {
  if (control == nullptr) return com::E_POINTER;
  *control = nullptr;
  com::ComPtr<com::IOleObject> object;
  HRESULT hr = com::CoCreateInstance(clsid, nullptr, com::IOleObject::kIid, object.PutVoid());
  // A creation that reports S_OK but yields no object is turned into E_FAIL, so the caller does
  // not take it for success.
  if (hr != com::S_OK || !object) return hr != com::S_OK ? hr : com::E_FAIL;
  com::ComPtr<BrowserSite> site = com::MakeComObject<BrowserSite>(window);
  platform::window::Rect client;
  platform::window::GetClientRect(window, &client);
  // The control is placed relative to its parent's client area, so the rectangle starts at 0, 0
  // and carries just the width and height.
  com::RECT rect{0, 0, client.right - client.left, client.bottom - client.top};
  // The site has to be set before the activation verb, because in-place activation asks the site
  // for the parent window.
  hr = object->SetClientSite(site.Get());
  if (hr == com::S_OK) {
    hr = object->DoVerb(com::OLEIVERB_INPLACEACTIVATE, nullptr, site.Get(), 0, window, &rect);
  }
  if (hr != com::S_OK) {
    object->Close(com::OLECLOSE_NOSAVE);
    return hr;
  }
  return object->QueryInterface(com::IUnknown::kIid, reinterpret_cast<void**>(control));
}

// The document must not be null. One that offers no command target is skipped silently, and the
// result of Exec is dropped, so callers cannot tell whether a command ran. With has_input false
// the input number is ignored; ChangeFontSize, for example, arrives with option 2 and input 5 and
// passes a VT_I4 of 5.
void DocumentExec(com::IDispatch* document, uint32_t command, uint32_t option, bool has_input,
                  int32_t input) {
  com::ComPtr<com::IOleCommandTarget> target;
  if (document->QueryInterface(com::IOleCommandTarget::kIid, target.PutVoid()) != com::S_OK ||
      !target) {
    return;
  }
  com::VARIANT in;
  in.vt = com::VT_I4;
  in.lVal = input;
  target->Exec(nullptr, command, option, has_input ? &in : nullptr, nullptr);
}

}  // namespace

void InstallBrowserSite() {
  // CreateBrowserObject finds the control by class id, so the class is registered before the
  // creator is handed out.
  platform::web::RegisterBrowserControl();
  SetBrowserObjectCreator(CreateBrowserObject);
  SetDocumentCommand(DocumentExec);
}

}  // namespace netpane
