/*
 * Hosts a web-browser control in a child window and drives it by dispatch id through IDispatch.
 * MakeComBrowserControl creates the window, has the registered creator make the object in it and
 * passes both to Attach, which takes the automation interface and connects an event sink to the
 * CWebBrowser2. Calls then go out through Invoke, while moving, focusing and closing go through
 * the window hooks. The creator is a global shared by all controls, and none can be made until it
 * is set.
 */
#include "xtras/netpane/browser_control_com.h"

#include "platform/com/bstr.h"
#include "platform/com/ole.h"
#include "platform/com/variant.h"
#include "platform/web/browser_control.h"
#include "platform/window/backend.h"
#include "platform/window/input.h"

namespace netpane {

namespace com = platform::com;

namespace {

void NoDocumentCommand(com::IDispatch*, uint32_t, uint32_t, bool, int32_t) {}

// Kept non-null by SetDocumentCommand, so Exec calls it without a check.
DocumentCommandFn document_command = NoDocumentCommand;

BrowserObjectCreator object_creator = nullptr;

}  // namespace

void SetDocumentCommand(DocumentCommandFn command) {
  document_command = command != nullptr ? command : NoDocumentCommand;
}

void SetBrowserObjectCreator(BrowserObjectCreator creator) { object_creator = creator; }

std::unique_ptr<BrowserControl> MakeComBrowserControl(MoaNativeWindow parent, const MoaRect& rect,
                                                      CWebBrowser2* window) {
  namespace win = platform::window;
  if (object_creator == nullptr) return nullptr;
  // MoaRect lists top, left, bottom, right: {10, 20, 110, 220} gives x 20, y 10, width 200 and
  // height 100.
  const win::WindowId child = win::CreateWindowInParent(
      parent, rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top);
  if (child == 0) return nullptr;
  com::ComPtr<com::IUnknown> object;
  std::unique_ptr<ComBrowserControl> control;
  if (object_creator(CLSID_WebBrowser, child, object.Put()) == com::S_OK && object) {
    control = ComBrowserControl::Attach(
        object.Get(), window,
        {[child](int32_t x, int32_t y, int32_t w, int32_t h) {
           win::PlaceInParent(child, x, y, w, h);
         },
         // The stage is the host's: leaving the browser hands the keys back to it.
         [child](bool parent) { win::SetFocus(parent ? 0 : child); },
         // Closing ends the in-place activation and lets the control drop its site.
         [child, object] {
           // The captured object is a reference of its own, so the control can still be asked to
           // close here. One without IOleObject skips the close and just loses its window.
           com::ComPtr<com::IOleObject> ole;
           if (object->QueryInterface(com::IOleObject::kIid, ole.PutVoid()) == com::S_OK && ole) {
             ole->Close(com::OLECLOSE_NOSAVE);
           }
           win::DestroyWindow(child);
         }});
  }
  // A failed Attach never runs the destroy hook, so the window is destroyed here.
  if (control == nullptr) win::DestroyWindow(child);
  return control;
}

std::unique_ptr<ComBrowserControl> ComBrowserControl::Attach(com::IUnknown* control,
                                                             CWebBrowser2* window,
                                                             WindowHooks hooks) {
  if (control == nullptr) return nullptr;
  std::unique_ptr<ComBrowserControl> self(new ComBrowserControl());
  if (control->QueryInterface(com::IDispatch::kIid, self->automation_.PutVoid()) != com::S_OK ||
      !self->automation_) {
    return nullptr;
  }
  // Taken only after IDispatch was found: an earlier return destroys self with empty hooks, which
  // leaves the window to the caller.
  self->hooks_ = std::move(hooks);
  com::ComPtr<com::IConnectionPointContainer> container;
  com::ComPtr<com::IEnumConnectionPoints> points;
  if (control->QueryInterface(com::IConnectionPointContainer::kIid, container.PutVoid()) ==
          com::S_OK &&
      container) {
    // The control's event interface; a control that names it otherwise gets its first
    // connection point.
    if (container->FindConnectionPoint(platform::web::kIidBrowserEvents, self->point_.Put()) !=
            com::S_OK ||
        !self->point_) {
      com::ULONG fetched = 0;
      if (container->EnumConnectionPoints(points.Put()) != com::S_OK || !points ||
          points->Next(1, self->point_.Put(), &fetched) != com::S_OK || fetched != 1) {
        // Without a point the control is still returned and can be driven; it just reports no
        // events.
        self->point_.Reset();
      }
    }
    if (self->point_) {
      self->sink_ = com::MakeComObject<BrowserEventSink>(window);
      if (self->point_->Advise(self->sink_.Get(), &self->cookie_) != com::S_OK) {
        // Zero marks no connection, so the destructor skips Unadvise.
        self->cookie_ = 0;
      }
    }
  }
  return self;
}

// The sink is cut off first, so events fired during Unadvise or while the control closes find no
// window, even if the control still holds the sink. The members are released after the destroy
// hook, so automation_ is still held while it runs.
ComBrowserControl::~ComBrowserControl() {
  if (sink_) sink_->Detach();
  if (point_ && cookie_ != 0) point_->Unadvise(cookie_);
  if (hooks_.destroy) hooks_.destroy();
}

com::HRESULT ComBrowserControl::Invoke(com::DISPID id, com::WORD flags, com::VARIANT* args,
                                       uint32_t count, com::VARIANT* result) {
  com::DISPPARAMS params;
  params.rgvarg = args;
  params.cArgs = count;
  return automation_->Invoke(id, com::IidOf<com::IUnknown>(), 0, flags, &params, result, nullptr,
                             nullptr);
}

void ComBrowserControl::Call(int32_t disp_id) {
  Invoke(disp_id, com::DISPATCH_METHOD, nullptr, 0, nullptr);
}

void ComBrowserControl::Navigate(std::string_view url) {
  // text owns the string and outlives the call; arg only borrows it and so is not cleared.
  com::Bstr text(url);
  com::VARIANT arg;
  arg.vt = com::VT_BSTR;
  arg.bstrVal = text.Get();
  Invoke(kDispNavigate, com::DISPATCH_METHOD, &arg, 1, nullptr);
}

void ComBrowserControl::Refresh2(int32_t level) {
  com::VARIANT arg;
  arg.vt = com::VT_I4;
  arg.lVal = level;
  Invoke(kDispRefresh2, com::DISPATCH_METHOD, &arg, 1, nullptr);
}

std::string ComBrowserControl::GetText(int32_t disp_id) {
  com::VARIANT result;
  std::string text;
  if (Invoke(disp_id, com::DISPATCH_PROPERTYGET, nullptr, 0, &result) == com::S_OK &&
      result.vt == com::VT_BSTR) {
    text = com::BstrToUtf8(result.bstrVal);
  }
  // Runs on failure and for other types too, since the variant may own something whatever came
  // back.
  com::VariantClear(&result);
  return text;
}

bool ComBrowserControl::Busy() {
  com::VARIANT result;
  bool busy = false;
  if (Invoke(kDispBusy, com::DISPATCH_PROPERTYGET, nullptr, 0, &result) == com::S_OK &&
      result.vt == com::VT_BOOL) {
    busy = result.boolVal != com::VARIANT_FALSE;
  }
  com::VariantClear(&result);
  return busy;
}

// Asks for the document afresh on each call; with none the command is dropped. VariantClear then
// gives back the document's reference, so document_command must take its own to keep the pointer.
void ComBrowserControl::Exec(uint32_t command, uint32_t option, bool has_input, int32_t input) {
  com::VARIANT result;
  if (Invoke(kDispDocument, com::DISPATCH_PROPERTYGET, nullptr, 0, &result) == com::S_OK &&
      result.vt == com::VT_DISPATCH && result.pdispVal != nullptr) {
    document_command(result.pdispVal, command, option, has_input, input);
  }
  com::VariantClear(&result);
}

void ComBrowserControl::Move(int32_t x, int32_t y, int32_t width, int32_t height) {
  // Hooks may be left empty, and calling an empty std::function would throw.
  if (hooks_.move) hooks_.move(x, y, width, height);
}

void ComBrowserControl::Focus(bool parent) {
  if (hooks_.focus) hooks_.focus(parent);
}

}  // namespace netpane
