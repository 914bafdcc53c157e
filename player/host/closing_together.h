// Players that close together end together. While a browser closes several controls at once
// (a page's end, a navigation), it brackets the closes with BeginClosingTogether and
// EndClosingTogether: each control's engine server is asked to end its player as the control
// closes, and the bracket's end waits for all of them at once, for one bound in all, then
// kills what is left. Outside a bracket each close waits for its own server.
#pragma once

#include <memory>

namespace plenar {

class CP3DBrowserProxyWinIEOutOfProc;

// Brackets nest; the outermost end does the waiting. UI thread only, like the closes.
void BeginClosingTogether();
void EndClosingTogether();

// Takes a proxy that was asked to end (AskToEnd) when a bracket is open; otherwise hands it
// back, for the caller to wait for.
std::unique_ptr<CP3DBrowserProxyWinIEOutOfProc> KeepUntilClosedTogether(
    std::unique_ptr<CP3DBrowserProxyWinIEOutOfProc> proxy);

}  // namespace plenar
