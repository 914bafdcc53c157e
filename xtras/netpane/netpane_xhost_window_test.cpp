// libnetpane.so in `xhost --window` on a display, with WebKit: the page drawn in the
// sprite's place, page script reaching the host's external object, and a pop-up refused
// while new windows are off.
#include <cstdio>
#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

#include "platform/base/temp_file.h"
#include "platform/net/testing/loopback_server.h"
#include "platform/xhost/test_png.h"
#include "xtras/common/xhost_runner.h"

namespace netpane {
namespace {

using platform::net::testing::LoopbackServer;
using xtras::testing::Has;
using xtras::testing::RunResult;
using xtras::testing::RunScript;

TEST(NetpaneXhostWindowTest, PageIsDrawnInTheSpriteReadsExternalAndPopUpIsRefused) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no display";
  LoopbackServer server;
  ASSERT_TRUE(server.ok());
  // A page of one colour, so that the stage's picture shows where it was drawn.
  server.Serve("/a.html", LoopbackServer::Body("<html><head><title>a</title></head>"
                                               "<body style=\"background:#00ff00\"></body>"
                                               "</html>"));
  const std::string png = platform::base::TempDirectory() + "/netpane_window.png";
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
                                      "run 200\n"
                                      "png " + png + "\n"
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

  // The page covers the sprite (0, 0, 320, 240) of the 640x480 stage, which stays white
  // around it.
  plenar::tools::PngImage image;
  std::string error;
  ASSERT_TRUE(plenar::tools::ReadPng(png, &image, &error)) << error;
  std::remove(png.c_str());
  ASSERT_EQ(image.width, 640u);
  ASSERT_EQ(image.height, 480u);
  struct Point {
    uint32_t x, y, rgb;
  };
  for (const Point& p : {Point{0, 0, 0x00FF00}, Point{160, 120, 0x00FF00},
                         Point{319, 239, 0x00FF00}, Point{320, 120, 0xFFFFFF},
                         Point{160, 240, 0xFFFFFF}, Point{600, 400, 0xFFFFFF}}) {
    EXPECT_EQ(platform::xhost::PngPixel(image, p.x, p.y), p.rgb) << p.x << "," << p.y;
  }
}

}  // namespace
}  // namespace netpane
