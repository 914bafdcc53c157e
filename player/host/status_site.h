// A client site whose browser keeps every status text the control shows: tests read what
// the page's status bar would have said.
#pragma once

#include <string>
#include <vector>

#include "platform/com/bstr.h"
#include "platform/com/ole.h"
#include "platform/com/ole_bases.h"

namespace plenar {

namespace com = platform::com;

// Records each text passed to put_StatusText, oldest first and repeats included. The IDispatch
// methods answer E_NOTIMPL, so a control has to set the text through the interface method and not
// by name or Invoke.
class StatusBrowser final : public com::ComObject<StatusBrowser, com::IWebBrowserAppBase> {
 public:
  std::vector<std::string> status;
  com::HRESULT GetTypeInfoCount(uint32_t*) override { return com::E_NOTIMPL; }
  com::HRESULT GetTypeInfo(uint32_t, com::LCID, com::ITypeInfo**) override {
    return com::E_NOTIMPL;
  }
  com::HRESULT GetIDsOfNames(com::REFIID, com::OLECHAR**, uint32_t, com::LCID,
                             com::DISPID*) override {
    return com::E_NOTIMPL;
  }
  com::HRESULT Invoke(com::DISPID, com::REFIID, com::LCID, com::WORD, com::DISPPARAMS*,
                      com::VARIANT*, com::EXCEPINFO*, uint32_t*) override {
    return com::E_NOTIMPL;
  }
  com::HRESULT put_StatusText(com::BSTR text) override {
    // Stored as UTF-8 so that tests can compare with plain string literals.
    status.push_back(com::BstrToUtf8(text));
    return com::S_OK;
  }
  // Looks for the whole text anywhere in the history: after "Loading" and "Done", "Loading" is
  // found but "Load" is not.
  bool Showed(const std::string& text) const {
    for (const std::string& s : status)
      if (s == text) return true;
    return false;
  }
};

class StatusSite final
    : public com::ComObject<StatusSite, com::IOleClientSiteBase, com::IServiceProviderBase> {
 public:
  // The site holds its own reference, so a test can still read the texts after the control has
  // released the browser.
  com::ComPtr<StatusBrowser> browser = com::MakeComObject<StatusBrowser>();
  com::HRESULT QueryService(com::REFGUID service, com::REFIID iid, void** out) override {
    *out = nullptr;
    // Other services get E_NOINTERFACE and a null `out`; for this one the browser's own
    // QueryInterface decides.
    if (service == com::SID_SWebBrowserApp) return browser->QueryInterface(iid, out);
    return com::E_NOINTERFACE;
  }
};

}  // namespace plenar
