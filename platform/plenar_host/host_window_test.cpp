// plenar-host's window mode on a display: each control plugs into its socket in the page.
#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/plenar_host/host_test_fixture.h"
#include "platform/plenar_host/options.h"

namespace platform::plenar_host {
namespace {

TEST_F(HostTest, WindowModeRunsTheScriptOnSocketParents) {
  const char* display = std::getenv("DISPLAY");
  if (!display || !*display) GTEST_SKIP() << "no display";
  Write("page.html",
        "<object id=a type=application/x-korvex-object width=64 height=48>"
        "<param name=SRC value=objects/scene.kvx></object>"
        "<object id=b type=application/x-korvex-object width=32 height=24></object>");
  const Result r = Run({"page.html"},
                       "wait-loaded\nrects\nselect b\nrects\nset SRC objects/scene.kvx\n"
                       "get SRC\n",
                       /*headless=*/false);
  EXPECT_EQ(r.status, kExitOk) << Dump(r);
  ExpectLines(r, {
                     "event a OnLoadFinished",
                     "rects a 0,0,64,48 0,0,64,48",
                     "rects b 0,0,32,24 0,0,32,24",
                     "get b SRC = \"objects/scene.kvx\"",
                     "closed a",
                     "closed b",
                 });
  // Input and pixel commands belong to headless runs: a script error before anything runs.
  const Result refused = Run({"page.html"}, "mouse-move 1 1\n", /*headless=*/false);
  EXPECT_EQ(refused.status, kExitBadInput) << Dump(refused);
}

}  // namespace
}  // namespace platform::plenar_host
