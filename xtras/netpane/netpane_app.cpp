#include "xtras/netpane/netpane_app.h"

namespace netpane {

CBrowserXtraApp::CBrowserXtraApp() { started_ = InitInstance(); }

// The browser's host settings are process-wide (host_settings.h) and the control site is
// made with each browser window, so start-up has nothing more to prepare.
bool CBrowserXtraApp::InitInstance() { return true; }

CBrowserXtraApp& CBrowserXtraApp::Get() {
  // Never destroyed: browser windows may still call into it while the process exits.
  static CBrowserXtraApp& app = *new CBrowserXtraApp();
  return app;
}

void StartApp() { CBrowserXtraApp::Get(); }

}  // namespace netpane
