#include "xtras/netpane/browser_control_com.h"

#include "platform/com/bstr.h"
#include "platform/com/variant.h"

namespace netpane {

namespace com = platform::com;

namespace {

void NoDocumentCommand(com::IDispatch*, uint32_t, uint32_t, bool, int32_t) {}

DocumentCommandFn document_command = NoDocumentCommand;

}  // namespace

void SetDocumentCommand(DocumentCommandFn command) {
  document_command = command != nullptr ? command : NoDocumentCommand;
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
  self->hooks_ = std::move(hooks);
  com::ComPtr<com::IConnectionPointContainer> container;
  com::ComPtr<com::IEnumConnectionPoints> points;
  if (control->QueryInterface(com::IConnectionPointContainer::kIid, container.PutVoid()) ==
          com::S_OK &&
      container && container->EnumConnectionPoints(points.Put()) == com::S_OK && points) {
    com::ULONG fetched = 0;
    if (points->Next(1, self->point_.Put(), &fetched) == com::S_OK && fetched == 1 &&
        self->point_) {
      self->sink_ = com::MakeComObject<BrowserEventSink>(window);
      if (self->point_->Advise(self->sink_.Get(), &self->cookie_) != com::S_OK) {
        self->cookie_ = 0;
      }
    }
  }
  return self;
}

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

void ComBrowserControl::Exec(uint32_t command, uint32_t option, bool has_input, int32_t input) {
  com::VARIANT result;
  if (Invoke(kDispDocument, com::DISPATCH_PROPERTYGET, nullptr, 0, &result) == com::S_OK &&
      result.vt == com::VT_DISPATCH && result.pdispVal != nullptr) {
    document_command(result.pdispVal, command, option, has_input, input);
  }
  com::VariantClear(&result);
}

void ComBrowserControl::Move(int32_t x, int32_t y, int32_t width, int32_t height) {
  if (hooks_.move) hooks_.move(x, y, width, height);
}

void ComBrowserControl::Focus(bool parent) {
  if (hooks_.focus) hooks_.focus(parent);
}

}  // namespace netpane
