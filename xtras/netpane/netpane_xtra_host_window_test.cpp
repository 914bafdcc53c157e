// libnetpane.so in `xtra-host --window` on a display, with WebKit: the page drawn in the
// sprite's place, page script reaching the host's external object, and a pop-up refused
// while new windows are off.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/base/temp_file.h"
#include "platform/net/testing/loopback_server.h"
#include "platform/xtra_host/test_png.h"
#include "xtras/common/xtra_host_runner.h"
#include "xtras/netpane/proxied_spellings_test.h"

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
  // Pages of one colour each, so that the stage's picture shows where and which was drawn.
  server.Serve("/a.html", LoopbackServer::Body("<html><head><title>a</title></head>"
                                               "<body style=\"background:#00ff00\"></body>"
                                               "</html>"));
  server.Serve("/b.html", LoopbackServer::Body("<html><head><title>b</title></head>"
                                               "<body style=\"background:#0000ff\"></body>"
                                               "</html>"));
  // WebKit's cache and data folders are the test's own, and fresh: a fresh WebKit presents
  // its first frame well after the page's title is known, which the stage must wait for.
  const std::string dir = platform::base::TempDirectory() + "/netpane_window." +
                          std::to_string(getpid());
  setenv("XDG_CACHE_HOME", (dir + "/cache").c_str(), 1);
  setenv("XDG_DATA_HOME", (dir + "/data").c_str(), 1);
  // The stage is taken as soon as each page's title is seen.
  const std::string first_png = dir + "-a.png", second_png = dir + "-b.png";
  const std::vector<std::string> lines = {
      "load libnetpane.so",
      "member m mvnetpane",
      "set m startURL \"" + server.Url("/a.html") + "\"",
      "set m loadURL 1",
      "set m opennewwindow 0",
      "sprite s m 0 0 320 240",
      "play",
      "wait s lasttitle \"a\" 40000",
      "png " + first_png,
      "call s Navigate \"" + server.Url("/b.html") + "\"",
      "wait s lasttitle \"b\"",
      "png " + second_png,
      "call s Navigate \"javascript:document.title=window.external.qukgby\"",
      "wait s lasttitle \"Zvekfk\"",
      "call s Navigate \"javascript:window.open('a.html')\"",
      "wait s lastevent \"NewWindow\"",
  };
  std::string script;
  for (const std::string& line : lines) script += line + "\n";
  const RunResult run = RunScript(script, {"--window", "--timeout", "90"});
  unsetenv("XDG_CACHE_HOME");
  unsetenv("XDG_DATA_HOME");
  std::filesystem::remove_all(dir);
  EXPECT_EQ(run.status, 0) << run.text;
  EXPECT_TRUE(Has(run, "wait s lasttitle = \"Zvekfk\"")) << run.text;
  EXPECT_EQ(run.out.back(), "unload libnetpane.so ok") << run.text;

  // Each page covers the sprite (0, 0, 320, 240) of the 640x480 stage, which stays white
  // around it.
  struct Point {
    uint32_t x, y;
    bool in_sprite;
  };
  const Point points[] = {{0, 0, true},      {160, 120, true},  {319, 239, true},
                          {320, 120, false}, {160, 240, false}, {600, 400, false}};
  const struct {
    const std::string& png;
    uint32_t page_rgb;
  } shots[] = {{first_png, 0x00FF00}, {second_png, 0x0000FF}};
  for (const auto& shot : shots) {
    SCOPED_TRACE(shot.png);
    platform::base::PngImage image;
    std::string error;
    const bool read = platform::base::ReadPng(shot.png, &image, &error);
    std::remove(shot.png.c_str());
    ASSERT_TRUE(read) << error;
    ASSERT_EQ(image.width, 640u);
    ASSERT_EQ(image.height, 480u);
    for (const Point& p : points) {
      EXPECT_EQ(platform::xtra_host::PngPixel(image, p.x, p.y),
                p.in_sprite ? shot.page_rgb : 0xFFFFFFu)
          << "at " << p.x << "," << p.y;
    }
  }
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
    std::string settings;
    std::vector<std::string> urls;
  };
  const Case kCases[] = {
      {"set m allowenabled 1\ncall m addallowedentry \"localhost\"\n",
       {"http://localhost%2f@127.0.0.1:" + port + "/ads.html",
        "http://localhost%23@127.0.0.1:" + port + "/ads.html",
        "http://localhost%5c@127.0.0.1:" + port + "/ads.html"}},
      {"set m blockenabled 1\ncall m addblockedentry \"127.0.0.1:" + port + "/ads\"\n",
       {"http://[::ffff:7f00:1]:" + port + "/ads.html", "http://2130706433:" + port + "/ads.html",
        "http://127.1:" + port + "/ads.html", "http://0x7f.0.0.1:" + port + "/ads.html",
        // This host under its other names.
        "http://localhost:" + port + "/ads.html", "http://0:" + port + "/ads.html",
        "http://0.0.0.0:" + port + "/ads.html", "http://a.localhost:" + port + "/ads.html"}},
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

// Hosts and words of every script, symbols and emoji, and this machine's other addresses,
// under WebKit through a loopback proxy that answers for any host: what a blocked entry
// names is never fetched, and the pages the lists allow are fetched through the proxy.
TEST(NetpaneXtraHostWindowTest, EveryScriptAndAddressIsFilteredAsWebKitFetchesIt) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no display";
  LoopbackServer proxy;
  ASSERT_TRUE(proxy.ok());
  const std::string dir = platform::base::TempDirectory() + "/netpane_proxy." +
                          std::to_string(getpid());
  setenv("XDG_CACHE_HOME", (dir + "/cache").c_str(), 1);
  setenv("XDG_DATA_HOME", (dir + "/data").c_str(), 1);
  setenv("http_proxy", proxy.Url("").c_str(), 1);
  unsetenv("no_proxy");
  unsetenv("NO_PROXY");
  const std::string start = "http://start.example/a.html";
  proxy.Serve(start, LoopbackServer::Body("<html><head><title>a</title></head></html>"));
  const std::vector<testing::ProxiedSpelling> kCases =
      testing::ProxiedSpellings("8123", testing::Fetcher::kWebKit);
  for (const auto& c : kCases) proxy.Serve(c.fetched, LoopbackServer::Body("<title>Ads</title>"));
  std::string script = "load libnetpane.so\nmember m mvnetpane\nset m startURL \"" + start +
                       "\"\nset m loadURL 1\nset m blockenabled 1\n";
  for (const auto& c : kCases) script += "call m addblockedentry \"" + c.entry + "\"\n";
  script += "sprite s m 0 0 320 240\nplay\nwait s lastevent \"DocumentComplete\" 40000\n";
  for (const auto& c : kCases) {
    script += "call s Navigate \"" + c.url + "\"\nwait s lastevent \"NavigationBlocked\"\n" +
              "call s Navigate \"" + start + "\"\nwait s lastevent \"DocumentComplete\"\n";
  }
  const RunResult run = RunScript(script, {"--window", "--timeout", "90"});
  unsetenv("http_proxy");
  unsetenv("XDG_CACHE_HOME");
  unsetenv("XDG_DATA_HOME");
  std::filesystem::remove_all(dir);
  ASSERT_EQ(run.status, 0) << run.text;
  // The start page came through the proxy: the counts below are WebKit's fetches.
  EXPECT_GE(proxy.Requests(start), 1u + kCases.size()) << run.text;
  for (const auto& c : kCases) EXPECT_EQ(proxy.Requests(c.fetched), 0u) << c.url;
}

}  // namespace
}  // namespace netpane
