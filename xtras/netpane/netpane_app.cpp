#include "xtras/netpane/netpane_app.h"

#include "xtras/netpane/browser_control_com.h"
#include "xtras/netpane/browser_site.h"
#include "xtras/netpane/browser_window.h"
#include "xtras/netpane/external_dispatch.h"

namespace netpane {

CBrowserXtraApp::CBrowserXtraApp() { started_ = InitInstance(); }

// The page scripts' external object lives from here to the end of the process, and
// browser windows host the control through its COM interfaces. The browser's host settings
// are process-wide already (host_settings.h), and each browser window makes its own control
// site.
bool CBrowserXtraApp::InitInstance() {
  CExternalDispatch::Get();
  InstallBrowserSite();
  SetBrowserControlFactory(MakeComBrowserControl);
  return true;
}

CBrowserXtraApp& CBrowserXtraApp::Get() {
  // Never destroyed: browser windows may still call into it while the process exits.
  static CBrowserXtraApp& app = *new CBrowserXtraApp();
  return app;
}

void StartApp() { CBrowserXtraApp::Get(); }

}  // namespace netpane
