/*
 * Picks and builds the proxy through which a control drives its player. Failed allocations come
 * back as null rather than exceptions, so the chooser can try the engine server and then fall
 * through to a player in process. The snapshot functions, timer and hooks reach only the
 * in-process proxy; the other is made without them.
 */
#include "player/host/browser_proxy_factory.h"

#include <new>

#include "player/host/browser_proxy_out_of_proc.h"
#include "player/host/java_vm.h"

namespace plenar {

std::unique_ptr<CP3DBrowserProxy> CreateBrowserProxy(bool force_out_of_process,
                                                     CSnapshotRequestFactory snapshots,
                                                     CFrameTimer* timer,
                                                     CWindowHookRegistry* hooks) {
  // The bind stands left of ||, so it is attempted even when the force flag alone would decide.
  if (!BindMicrosoftVM() || force_out_of_process) {
    if (std::unique_ptr<CP3DBrowserProxy> remote = CreateOutOfProcessBrowserProxy()) return remote;
  }
  return CreateInProcessBrowserProxy(JavaPlace::kEngineServer, std::move(snapshots), timer, hooks);
}

std::unique_ptr<CP3DBrowserProxy> CreateInProcessBrowserProxy(JavaPlace java,
                                                              CSnapshotRequestFactory snapshots,
                                                              CFrameTimer* timer,
                                                              CWindowHookRegistry* hooks) {
  std::unique_ptr<CP3DBrowserProxyWinIEInProc> local(
      new (std::nothrow) CP3DBrowserProxyWinIEInProc(std::move(snapshots), timer, hooks));
  // After a failed player allocation the proxy exists without a player, and is still returned.
  if (local && local->GetPlayer()) local->GetPlayer()->SetJavaPlace(java);
  return local;
}

std::unique_ptr<CP3DBrowserProxy> CreateOutOfProcessBrowserProxy() {
  std::unique_ptr<CP3DBrowserProxyWinIEOutOfProc> remote(new (std::nothrow)
                                                             CP3DBrowserProxyWinIEOutOfProc());
  if (remote && remote->IsStarted()) return remote;
  return nullptr;
}

}  // namespace plenar
