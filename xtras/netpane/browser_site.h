// The container side of the browser window: the web-browser control made by class id and
// activated in place in a browser window, with a control site answering from the browser
// settings and the external object; document commands go to the document's command target.
#pragma once

namespace netpane {

// Registers the control in this library's copy of the COM layer and hands the browser
// window its creator and document command (idempotent).
void InstallBrowserSite();

}  // namespace netpane
