// Where a control's player runs: behind the out-of-process proxy when the script side's
// virtual machine cannot be bound or the settings force it, kept only when its server
// started; otherwise (and whenever the server did not start) in process. A player in the
// browser's process never runs the page's Java: an object that needs it is played in an
// engine server instead (kMsgJavaElsewhere).
#pragma once

#include <memory>

#include "player/host/browser_proxy.h"
#include "player/host/browser_proxy_in_proc.h"

namespace plenar {

class CFrameTimer;
class CWindowHookRegistry;

// The proxy for a new player; null only when neither proxy can be made. force_out_of_process
// is the "ForceOoPEngine" setting being nonzero.
std::unique_ptr<CP3DBrowserProxy> CreateBrowserProxy(bool force_out_of_process,
                                                     CSnapshotRequestFactory snapshots,
                                                     CFrameTimer* timer = nullptr,
                                                     CWindowHookRegistry* hooks = nullptr);

// A player in process whose Java runs where `java` says; null when it cannot be made.
std::unique_ptr<CP3DBrowserProxy> CreateInProcessBrowserProxy(JavaPlace java,
                                                              CSnapshotRequestFactory snapshots,
                                                              CFrameTimer* timer = nullptr,
                                                              CWindowHookRegistry* hooks = nullptr);

// A player in a new engine server only (a failed server's restart); null when the server
// did not start.
std::unique_ptr<CP3DBrowserProxy> CreateOutOfProcessBrowserProxy();

}  // namespace plenar
