// libnetpane.so in `xhost --window` on a display, with WebKit: page script reaching the
// host's external object, and a pop-up refused while new windows are off.
#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

#include "platform/net/testing/loopback_server.h"
#include "xtras/netpane/xhost_runner.h"

namespace netpane {
namespace {

using platform::net::testing::LoopbackServer;
using testing::Has;
using testing::RunResult;
using testing::RunScript;

TEST(NetpaneXhostWindowTest, PageScriptReadsExternalAndPopUpIsRefused) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no display";
  LoopbackServer server;
  ASSERT_TRUE(server.ok());
  server.Serve("/a.html", LoopbackServer::Body(
                              "<html><head><title>a</title></head><body>a</body></html>"));
  const RunResult run = RunScript("load libnetpane.so\n"
                                  "member m mvnetpane\n"
                                  "set m startURL \"" + server.Url("/a.html") +
                                      "\"\n"
                                      "set m loadURL 1\n"
                                      "set m opennewwindow 0\n"
                                      "sprite s m 0 0 320 240\n"
                                      "play\n"
                                      "wait s lastevent \"DocumentComplete\"\n"
                                      "get s lasttitle\n"
                                      "call s Navigate "
                                      "\"javascript:document.title=window.external.qukgby\"\n"
                                      "wait s lasttitle \"Zvekfk\"\n"
                                      "call s Navigate \"javascript:window.open('a.html')\"\n"
                                      "wait s lastevent \"NewWindow\"\n",
                                  {"--window", "--timeout", "60"});
  ASSERT_EQ(run.status, 0) << run.text;
  EXPECT_TRUE(Has(run, "get s lasttitle = \"a\"")) << run.text;
  EXPECT_TRUE(Has(run, "wait s lasttitle = \"Zvekfk\"")) << run.text;
  EXPECT_EQ(run.out.back(), "unload libnetpane.so ok") << run.text;
}

}  // namespace
}  // namespace netpane
