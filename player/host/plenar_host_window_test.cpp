// plenar-host with the control library in a window: the page's script uses the control's
// members and records its events, and scrolling the page moves the control.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

#include "platform/plenar_host/host_test_fixture.h"
#include "platform/plenar_host/options.h"

namespace platform::plenar_host {
namespace {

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
                     "rects p 0,0,160,120 0,0,160,120",
                     // 20 pixels scrolled out at the top: the socket covers the rest.
                     "rects p 0,-20,160,120 0,0,160,100",
                     "rects p 0,-1990,160,120 0,0,0,0",
                     "closed p",
                 });
}

}  // namespace
}  // namespace platform::plenar_host
