// libnetpane.so in `xtra-host --window` on a display, with WebKit: the page drawn in the
// sprite's place, page script reaching the host's external object, and a pop-up refused
// while new windows are off.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <unistd.h>

#include <gtest/gtest.h>

#include "platform/base/temp_file.h"
#include "platform/net/testing/loopback_server.h"
#include "platform/xtra_host/test_png.h"
#include "xtras/common/xtra_host_runner.h"

namespace netpane {
namespace {

using platform::net::testing::LoopbackServer;
using xtras::testing::Has;
using xtras::testing::RunResult;
using xtras::testing::RunScript;

TEST(NetpaneXtraHostWindowTest, PageIsDrawnInTheSpriteReadsExternalAndPopUpIsRefused) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no display";
  LoopbackServer server;
  ASSERT_TRUE(server.ok());
  // A page of one colour, so that the stage's picture shows where it was drawn.
  server.Serve("/a.html", LoopbackServer::Body("<html><head><title>a</title></head>"
                                               "<body style=\"background:#00ff00\"></body>"
                                               "</html>"));
  // WebKit's cache and data folders are the test's own: two WebKit programs sharing them
  // can hold each other up past the first load's wait.
  const std::string dir = platform::base::TempDirectory() + "/netpane_window." +
                          std::to_string(getpid());
  setenv("XDG_CACHE_HOME", (dir + "/cache").c_str(), 1);
  setenv("XDG_DATA_HOME", (dir + "/data").c_str(), 1);
  // A fresh WebKit can present its first frames late, so the stage is taken a few times
  // and the page must show in one of them.
  const std::vector<std::string> pngs = {dir + "-1.png", dir + "-2.png", dir + "-3.png",
                                         dir + "-4.png"};
  const RunResult run = RunScript("load libnetpane.so\n"
                                  "member m mvnetpane\n"
                                  "set m startURL \"" + server.Url("/a.html") +
                                      "\"\n"
                                      "set m loadURL 1\n"
                                      "set m opennewwindow 0\n"
                                      "sprite s m 0 0 320 240\n"
                                      "play\n"
                                      "wait s lastevent \"DocumentComplete\" 40000\n"
                                      "get s lasttitle\n"
                                      "run 200\n"
                                      "png " + pngs[0] + "\n"
                                      "run 500\n"
                                      "png " + pngs[1] + "\n"
                                      "run 1500\n"
                                      "png " + pngs[2] + "\n"
                                      "run 3000\n"
                                      "png " + pngs[3] + "\n"
                                      "call s Navigate "
                                      "\"javascript:document.title=window.external.qukgby\"\n"
                                      "wait s lasttitle \"Zvekfk\"\n"
                                      "call s Navigate \"javascript:window.open('a.html')\"\n"
                                      "wait s lastevent \"NewWindow\"\n",
                                  {"--window", "--timeout", "90"});
  unsetenv("XDG_CACHE_HOME");
  unsetenv("XDG_DATA_HOME");
  std::filesystem::remove_all(dir);
  ASSERT_EQ(run.status, 0) << run.text;
  EXPECT_TRUE(Has(run, "get s lasttitle = \"a\"")) << run.text;
  EXPECT_TRUE(Has(run, "wait s lasttitle = \"Zvekfk\"")) << run.text;
  EXPECT_EQ(run.out.back(), "unload libnetpane.so ok") << run.text;

  // The page covers the sprite (0, 0, 320, 240) of the 640x480 stage, which stays white
  // around it.
  struct Point {
    uint32_t x, y, rgb;
  };
  const Point points[] = {{0, 0, 0x00FF00},     {160, 120, 0x00FF00}, {319, 239, 0x00FF00},
                          {320, 120, 0xFFFFFF}, {160, 240, 0xFFFFFF}, {600, 400, 0xFFFFFF}};
  std::string seen;
  bool drawn = false;
  for (const std::string& png : pngs) {
    plenar::tools::PngImage image;
    std::string error;
    const bool read = plenar::tools::ReadPng(png, &image, &error);
    std::remove(png.c_str());
    if (!read) {
      seen += png + ": " + error + "\n";
      continue;
    }
    if (drawn) continue;
    ASSERT_EQ(image.width, 640u);
    ASSERT_EQ(image.height, 480u);
    drawn = true;
    for (const Point& p : points) {
      const uint32_t rgb = platform::xtra_host::PngPixel(image, p.x, p.y);
      if (rgb != p.rgb) {
        drawn = false;
        seen += png + " " + std::to_string(p.x) + "," + std::to_string(p.y) + " = " +
                std::to_string(rgb) + "\n";
      }
    }
  }
  EXPECT_TRUE(drawn) << seen;
}

// The URLs WebKit itself would read as the loopback host, through the filter: each is
// blocked before WebKit asks the server for anything; the page in between proves the
// browser still loads what the lists allow.
TEST(NetpaneXtraHostWindowTest, RespeltUrlsReachNothingTheListsForbidUnderWebKit) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no display";
  LoopbackServer server;
  ASSERT_TRUE(server.ok());
  server.Serve("/a.html", LoopbackServer::Body("<html><head><title>a</title></head></html>"));
  server.Serve("/ads.html", LoopbackServer::Body("<html><head><title>ads</title></head></html>"));
  const std::string dir = platform::base::TempDirectory() + "/netpane_respelt." +
                          std::to_string(getpid());
  setenv("XDG_CACHE_HOME", (dir + "/cache").c_str(), 1);
  setenv("XDG_DATA_HOME", (dir + "/data").c_str(), 1);
  const std::string a = server.Url("/a.html");
  const std::string port = a.substr(a.rfind(':') + 1, a.rfind('/') - a.rfind(':') - 1);
  const std::string start = "http://localhost:" + port + "/a.html";
  struct Case {
    const char* settings;
    std::vector<std::string> urls;
  };
  const Case kCases[] = {
      {"set m allowenabled 1\ncall m addallowedentry \"localhost\"\n",
       {"http://localhost%2f@127.0.0.1:" + port + "/ads.html",
        "http://localhost%23@127.0.0.1:" + port + "/ads.html",
        "http://localhost%5c@127.0.0.1:" + port + "/ads.html"}},
      {"set m blockenabled 1\ncall m addblockedentry \"127.0.0.1\"\n",
       {"http://[::ffff:7f00:1]:" + port + "/ads.html", "http://2130706433:" + port + "/ads.html",
        "http://127.1:" + port + "/ads.html", "http://0x7f.0.0.1:" + port + "/ads.html"}},
  };
  for (const Case& c : kCases) {
    std::string script = "load libnetpane.so\nmember m mvnetpane\nset m startURL \"" + start +
                         "\"\nset m loadURL 1\n" + c.settings +
                         "sprite s m 0 0 320 240\nplay\n"
                         "wait s lastevent \"DocumentComplete\" 40000\n";
    for (const std::string& url : c.urls) {
      script += "call s Navigate \"" + url + "\"\nwait s lastevent \"NavigationBlocked\"\n" +
                "call s Navigate \"" + start + "\"\nwait s lastevent \"DocumentComplete\"\n";
    }
    const RunResult run = RunScript(script, {"--window", "--timeout", "90"});
    ASSERT_EQ(run.status, 0) << run.text;
    EXPECT_EQ(server.Requests("/ads.html"), 0u) << run.text;
  }
  unsetenv("XDG_CACHE_HOME");
  unsetenv("XDG_DATA_HOME");
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace netpane
