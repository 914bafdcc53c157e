/*
 * Collects the proxies of closing controls while a depth counter is above zero, so that one
 * AwaitEnds call can wait for the whole list when the outermost bracket ends.
 */
#include "player/host/closing_together.h"

#include <vector>

#include "player/host/browser_proxy_out_of_proc.h"

namespace plenar {
namespace {

struct ClosingTogether {
  int depth = 0;
  std::vector<std::unique_ptr<CP3DBrowserProxyWinIEOutOfProc>> ending;
};

ClosingTogether& Together() {
  static ClosingTogether* together = new ClosingTogether;
  return *together;
}

}  // namespace

void BeginClosingTogether() { ++Together().depth; }

void EndClosingTogether() {
  ClosingTogether& t = Together();
  if (t.depth == 0 || --t.depth > 0) return;
  // The list is moved out before the wait, so the shared one is already empty while AwaitEnds
  // runs; the local owners keep the raw pointers valid until it returns.
  std::vector<std::unique_ptr<CP3DBrowserProxyWinIEOutOfProc>> ending = std::move(t.ending);
  t.ending.clear();
  std::vector<CP3DBrowserProxyWinIEOutOfProc*> proxies;
  for (const auto& proxy : ending) proxies.push_back(proxy.get());
  CP3DBrowserProxyWinIEOutOfProc::AwaitEnds(proxies);
}

std::unique_ptr<CP3DBrowserProxyWinIEOutOfProc> KeepUntilClosedTogether(
    std::unique_ptr<CP3DBrowserProxyWinIEOutOfProc> proxy) {
  ClosingTogether& t = Together();
  if (t.depth == 0 || !proxy) return proxy;
  t.ending.push_back(std::move(proxy));
  return nullptr;
}

}  // namespace plenar
