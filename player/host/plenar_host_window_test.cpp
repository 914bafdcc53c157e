// plenar-host with the control library in a window: the page's script uses the control's
// members and records its events, and scrolling the page moves the control.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

#include "platform/base/png_io.h"
#include "platform/net/testing/loopback_server.h"
#include "platform/plenar_host/host_test_fixture.h"
#include "platform/plenar_host/options.h"

namespace platform::plenar_host {
namespace {

std::string FileBytes(const char* path) {
  std::ifstream file(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(file), {});
}

// What a picture of the control's area taken from the display shows: the share of its
// pixels in the scene's background colour (BGCOLOR 203040), of the scene's warm cube
// colours, and of the page's white.
struct Shown {
  double background = 0, cube = 0, page = 0;
};

Shown Look(const std::string& path) {
  platform::base::PngImage image;
  std::string error;
  Shown shown;
  if (!platform::base::ReadPng(path, &image, &error) || image.Channels() != 3) return shown;
  const size_t n = static_cast<size_t>(image.width) * image.height;
  for (size_t i = 0; i < n; ++i) {
    const int r = image.samples[i * 3], g = image.samples[i * 3 + 1], b = image.samples[i * 3 + 2];
    if (std::abs(r - 0x20) < 8 && std::abs(g - 0x30) < 8 && std::abs(b - 0x40) < 8)
      shown.background += 1;
    else if (r > 0x50 && r > b + 0x30 && g > b)
      shown.cube += 1;
    else if (r > 0xF0 && g > 0xF0 && b > 0xF0)
      shown.page += 1;
  }
  shown.background /= n;
  shown.cube /= n;
  shown.page /= n;
  return shown;
}

bool HasDisplay() {
  const char* display = std::getenv("DISPLAY");
  return display && *display;
}

TEST_F(HostTest, PageScriptDrivesTheControl) {
  const char* display = std::getenv("DISPLAY");
  if (!display || !*display) GTEST_SKIP() << "no display";
  {
    std::ifstream scene(KVX_SCENE_OBJECT, std::ios::binary);
    Write("objects/scene.kvx", std::string(std::istreambuf_iterator<char>(scene), {}));
  }
  Write("page.html", R"html(<body style='margin:0'><script>var log = [];
function p_OnSceneLoaded() { log.push('scene'); }</script>
<div style='height:10px'></div>
<object id=p classid=clsid:EB4C1A34-9488-42EC-8ED4-A74F221762D1 width=160 height=120>
<param name=SRC value=objects/scene.kvx><param name=SPEED value=30></object>
<script for=p event="OnLoadFinished()">log.push('finished')</script>
<script for=p event="OnLoadAborted()">log.push('aborted')</script>
<script>document.getElementById('p').addEventListener('OnSendMessage',
  (e) => log.push('message:' + e.detail[0]));</script>
<div style='height:3000px'></div></body>)html");
  const auto js = [](const std::string& expr) {
    return "js \"var o = document.getElementById('p'); " + expr + "\"\n";
  };
  const Result r = Run({"--timeout", "60", "page.html"},
                       "wait-loaded\n" + js("log") +
                           js("[o.SRC, o.SPEED, typeof o.Version, o.TriggerEvent('Spin')]") +
                           js("o.BGCOLOR = '102030'; o.BGCOLOR") +
                           js("try { o.TriggerEvent() } catch (e) { e.message }") +
                           js("try { o.Frame = 1 } catch (e) { e.message }") +
                           "rects\n"
                           "js \"window.scrollTo(0, 30)\"\n"
                           "rects\n"
                           "js \"window.scrollTo(0, 2000)\"\n"
                           "rects\n",
                       /*headless=*/false);
  EXPECT_EQ(r.status, kExitOk) << Dump(r);
  ExpectLines(r, {
                     "event p OnSceneLoaded",
                     "event p OnLoadFinished",
                     // The page's handlers saw the load in order.
                     "js = [\"scene\",\"finished\"]",
                     "js = [\"objects/scene.kvx\",30,\"string\",true]",
                     "js = \"102030\"",
                     "js = \"0x8002000E\"",  // the argument count is checked against the type
                     "js = \"Frame is read-only\"",
                     "rects p 0,10,160,120 0,10,160,120",
                     // 20 pixels scrolled out at the top: the rest shows.
                     "rects p 0,-20,160,120 0,0,160,100",
                     "rects p 0,-1990,160,120 0,0,0,0",
                     "closed p",
                 });
}

// The control stays drawn: after the window is resized and after page script resizes the
// OBJECT, the display shows the scene over the control's whole area, as it did at first.
TEST_F(HostTest, ControlStaysDrawnThroughResizes) {
  if (!HasDisplay()) GTEST_SKIP() << "no display";
  Write("scene.kvx", FileBytes(KVX_SCENE_OBJECT));
  Write("page.html", R"html(<title>Resized page</title><body style='margin:12px'>
<object id=p type=application/x-korvex-object width=200 height=150>
<param name=SRC value=scene.kvx><param name=BGCOLOR value=203040></object>
<p>text below</p></body>)html");
  const Result r =
      Run({"--timeout", "60", "page.html"},
          "wait-event OnSceneLoaded 30000\npause 300\nscreen-png first.png\n"
          "window-size 420 300\npause 300\nscreen-png window.png\n"
          "js \"var o = document.getElementById('p'); o.width = 280; o.height = 180; 1\"\n"
          "pause 300\nrects\nscreen-png object.png\n"
          "js document.title\n",
          /*headless=*/false);
  EXPECT_EQ(r.status, kExitOk) << Dump(r);
  ExpectLines(r, {"screen-png p first.png 200x150", "window-size 420x300",
                  "screen-png p window.png 200x150", "rects p 12,12,280,180 12,12,280,180",
                  "screen-png p object.png 280x180", "js = \"Resized page\""});
  for (const char* name : {"first.png", "window.png", "object.png"}) {
    const Shown shown = Look(Path(name));
    EXPECT_GT(shown.background, 0.3) << name;
    EXPECT_GT(shown.cube, 0.1) << name;
    EXPECT_LT(shown.page, 0.01) << name;
  }
  // What the display shows is what the same object draws headless at that size (edges
  // may differ where smoothing set in at another time).
  const Result headless = Run({"--timeout", "60", "--size", "280x180", "--param",
                               "BGCOLOR=203040", "scene.kvx"},
                              "wait-event OnSceneLoaded 30000\npause 300\n"
                              "window-png headless.png\n");
  ASSERT_EQ(headless.status, kExitOk) << Dump(headless);
  platform::base::PngImage shown, drawn;
  std::string error;
  ASSERT_TRUE(platform::base::ReadPng(Path("object.png"), &shown, &error)) << error;
  ASSERT_TRUE(platform::base::ReadPng(Path("headless.png"), &drawn, &error)) << error;
  ASSERT_EQ(shown.samples.size(), drawn.samples.size());
  size_t differing = 0;
  for (size_t i = 0; i < shown.samples.size(); i += 3) {
    for (size_t k = 0; k < 3; ++k) {
      if (std::abs(shown.samples[i + k] - drawn.samples[i + k]) > 24) {
        ++differing;
        break;
      }
    }
  }
  EXPECT_LT(differing, shown.samples.size() / 3 / 20);
}

// A resized percent-sized control shows the scene over all its new area at each display
// scale: the window's paint fills it with BGCOLOR, and the player, which draws only what
// changes, draws its next frame whole. Smoothing, which would draw whole frames later, is
// held off.
TEST_F(HostTest, ResizedControlShowsTheSceneNotItsBackgroundAtEachDisplayScale) {
  if (!HasDisplay()) GTEST_SKIP() << "no display";
  Write("scene.kvx", FileBytes(KVX_SCENE_OBJECT));
  Write("page.html",
        "<html style='height:100%'><body style='margin:0;height:100%;background:#ffffff'>"
        "<object id=p type=application/x-korvex-object width=100% height=100% "
        "style='display:block'><param name=SRC value=scene.kvx><param name=BGCOLOR "
        "value=ff0000><param name=AntiAliasingDelay value=1000000></object></body></html>");
  // The scene's own background at the corners of the new box.
  const std::vector<std::string> shown = {"screen-pixel 2 2 203040", "screen-pixel 397 297 203040",
                                          "screen-pixel 397 2 203040", "screen-pixel 2 297 203040"};
  // Within a test display's 1024x768 at scale 2.
  std::string script = "wait-event OnSceneLoaded 30000\npause 300\nwindow-size 400 300\n";
  for (const std::string& line : shown) script += line + "\n";
  for (const int scale : {1, 2}) {
    SCOPED_TRACE(scale);
    const Result r =
        RunAtDisplayScale(scale, {"--timeout", "60", "--size", "300x200", "page.html"}, script);
    EXPECT_EQ(r.status, kExitOk) << Dump(r);
    ExpectLines(r, shown);
    ExpectLines(r, {"window-size 400x300"});
  }
}

// Input over the control on a nested, margined, positioned layout: a drag turns the scene;
// a positioned element above the control keeps its own clicks, and the control does not
// show through it.
TEST_F(HostTest, RealInputReachesTheControlOnANestedLayout) {
  if (!HasDisplay()) GTEST_SKIP() << "no display";
  // The classic object turns under a drag.
  Write("scene.kvx", FileBytes(KVX_CLASSIC_OBJECT));
  Write("page.html", R"html(<body style='margin:20px'><script>var log = [];</script>
<div style='margin:30px; padding:10px; border:3px solid red'>
<div style='position:relative; left:15px; top:5px'>
<object id=p type=application/x-korvex-object width=200 height=150>
<param name=SRC value=scene.kvx><param name=BGCOLOR value=203040></object>
<div id=cover onclick="log.push('cover')"
     style='position:absolute; left:0; top:0; width:50px; height:50px; background:#fff'></div>
</div></div></body>)html");
  const Result r = Run({"--timeout", "60", "page.html"},
                       "wait-event OnSceneLoaded 30000\npause 300\nrects\n"
                       // The control may show before the browser's first frame of the
                       // page: the picture waits for the page to show the cover (88,58 of
                       // the view).
                       "screen-pixel 88 58 ffffff\n"
                       "screen-png before.png\n"
                       "screen-click left 20 20\n"
                       "screen-drag left 100 75 170 100\npause 300\n"
                       "screen-png after.png\njs log\n",
                       /*headless=*/false);
  EXPECT_EQ(r.status, kExitOk) << Dump(r);
  ExpectLines(r, {"rects p 78,48,200,150 78,48,200,150", "screen-pixel 88 58 ffffff",
                  "screen-click p ok", "screen-drag p ok", "js = [\"cover\"]"});
  platform::base::PngImage before, after;
  std::string error;
  ASSERT_TRUE(platform::base::ReadPng(Path("before.png"), &before, &error)) << error;
  ASSERT_TRUE(platform::base::ReadPng(Path("after.png"), &after, &error)) << error;
  // The cover is white over the control's corner, in both pictures.
  for (const auto* image : {&before, &after}) {
    const uint8_t* corner = &image->samples[(10 * image->width + 10) * 3];
    EXPECT_EQ(corner[0] + corner[1] + corner[2], 3 * 255);
  }
  // The drag turned the scene.
  size_t changed = 0;
  for (size_t i = 0; i < before.samples.size(); ++i)
    changed += before.samples[i] != after.samples[i];
  EXPECT_GT(changed, before.samples.size() / 20);
}

// Under CSS zoom the control covers its OBJECT's zoomed box and takes input all over it:
// a drag in the part beyond the unzoomed size turns the scene.
TEST_F(HostTest, ZoomedObjectCoversItsZoomedBox) {
  if (!HasDisplay()) GTEST_SKIP() << "no display";
  Write("scene.kvx", FileBytes(KVX_CLASSIC_OBJECT));
  Write("page.html", R"html(<body style='margin:0'><div style='zoom:2; margin:10px'>
<object id=p type=application/x-korvex-object width=100 height=75>
<param name=SRC value=scene.kvx><param name=BGCOLOR value=203040></object></div>
<div style='height:100px'>below</div></body>)html");
  const Result r = Run({"--timeout", "60", "page.html"},
                       "wait-event OnSceneLoaded 30000\npause 300\nrects\n"
                       "screen-png before.png\n"
                       "screen-drag left 120 100 190 140\npause 300\nscreen-png after.png\n",
                       /*headless=*/false);
  EXPECT_EQ(r.status, kExitOk) << Dump(r);
  ExpectLines(r, {"rects p 20,20,200,150 20,20,200,150", "screen-png p before.png 200x150",
                  "screen-drag p ok", "screen-png p after.png 200x150"});
  const Shown before = Look(Path("before.png"));
  EXPECT_GT(before.background, 0.3);
  EXPECT_LT(before.page, 0.01);
  EXPECT_NE(Read("before.png"), Read("after.png"));
}

// Scrolling: the control moves with its OBJECT and is clipped to what the page shows; it
// is gone when scrolled out and back when scrolled in; an ancestor clipping its overflow
// clips it too.
TEST_F(HostTest, ControlScrollsAndClipsWithThePage) {
  if (!HasDisplay()) GTEST_SKIP() << "no display";
  Write("scene.kvx", FileBytes(KVX_SCENE_OBJECT));
  Write("page.html", R"html(<body style='margin:0'><div style='height:100px'></div>
<object id=p type=application/x-korvex-object width=200 height=150 style='display:block'>
<param name=SRC value=scene.kvx><param name=BGCOLOR value=203040></object>
<div style='height:60px'></div>
<div style='width:100px; height:60px; overflow:hidden'>
<object id=q type=application/x-korvex-object width=200 height=150 style='display:block'>
<param name=SRC value=scene.kvx><param name=BGCOLOR value=203040></object></div>
<div style='height:3000px'></div></body>)html");
  const Result r =
      Run({"--timeout", "60", "--size", "400x500", "page.html"},
          "select q\nwait-event OnSceneLoaded 30000\nrects\n"
          "select p\nwait-event OnSceneLoaded 30000\n"
          "js \"window.scrollTo(0, 175); 1\"\npause 300\nrects\nscreen-png half.png\n"
          "js \"window.scrollTo(0, 400); 1\"\npause 300\nrects\nscreen-png out.png\n"
          "js \"window.scrollTo(0, 0); 1\"\npause 300\nrects\nscreen-png back.png\n",
          /*headless=*/false);
  EXPECT_EQ(r.status, kExitOk) << Dump(r);
  // In the page's view: the box, and the part of it the page shows.
  ExpectLines(r, {"rects q 0,310,200,150 0,310,100,60", "rects p 0,-75,200,150 0,0,200,75",
                  "screen-png p half.png 200x150", "rects p 0,-300,200,150 0,0,0,0",
                  "screen-png p out.png 200x150", "rects p 0,100,200,150 0,100,200,150",
                  "screen-png p back.png 200x150"});
  // Half out: the upper half of the box is off the view; wholly out, nothing of the scene
  // shows; back, all of it.
  const Shown half = Look(Path("half.png")), out = Look(Path("out.png")),
              back = Look(Path("back.png"));
  EXPECT_GT(half.background + half.cube, 0.3);
  EXPECT_LT(half.background + half.cube, 0.55);
  EXPECT_LT(out.background + out.cube, 0.01);
  EXPECT_GT(back.background + back.cube, 0.9);
}

// A page over http: its relative SRC and a relative LoadKorvex from its script resolve
// against the page's URL.
TEST_F(HostTest, PageOverHttpResolvesRelativeNames) {
  if (!HasDisplay()) GTEST_SKIP() << "no display";
  using net::testing::LoopbackServer;
  LoopbackServer server;
  ASSERT_TRUE(server.ok());
  const std::string scene = FileBytes(KVX_SCENE_OBJECT);
  server.Serve("/site/scene.kvx", LoopbackServer::Body(scene));
  server.Serve("/site/models/other.kvx", LoopbackServer::Body(scene));
  auto page = LoopbackServer::Body("<object id=p type=application/x-korvex-object width=160 "
                                   "height=120><param name=SRC value=scene.kvx></object>");
  page.headers.emplace_back("Content-Type", "text/html");
  server.Serve("/site/page.html", page);
  const Result r = Run({"--timeout", "60", server.Url("/site/page.html")},
                       "wait-event OnLoadFinished 30000\n"
                       "js \"document.getElementById('p').LoadKorvex('models/other.kvx')\"\n"
                       "wait-event OnLoadFinished 30000\nget SRC\n",
                       /*headless=*/false);
  EXPECT_EQ(r.status, kExitOk) << Dump(r);
  ExpectLines(r, {"js = null", "get p SRC = \"" + server.Url("/site/models/other.kvx") + "\""});
  EXPECT_EQ(server.Requests("/site/scene.kvx"), 1u);
  EXPECT_EQ(server.Requests("/site/models/other.kvx"), 1u);
}

}  // namespace
}  // namespace platform::plenar_host
