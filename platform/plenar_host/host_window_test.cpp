// plenar-host's window mode on a display: each control plugs into its socket in the page.
#include <gtest/gtest.h>

#include <gtk/gtk.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <sys/wait.h>

#include "platform/net/testing/loopback_server.h"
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
                     // In the page's view: the body's margin, b beside a on its baseline.
                     "rects a 8,8,64,48 8,8,64,48",
                     "rects b 72,32,32,24 72,32,32,24",
                     "get b SRC = \"objects/scene.kvx\"",
                     "closed a",
                     "closed b",
                 });
  // Input and pixel commands belong to headless runs: a script error before anything runs.
  const Result refused = Run({"page.html"}, "mouse-move 1 1\n", /*headless=*/false);
  EXPECT_EQ(refused.status, kExitBadInput) << Dump(refused);
  EXPECT_TRUE(refused.lines.empty()) << Dump(refused);
  // The page's ids are known once it shows: a select of none fails then.
  const Result unknown = Run({"page.html"}, "wait-loaded\nselect c\n", /*headless=*/false);
  EXPECT_EQ(unknown.status, kExitBadInput) << Dump(unknown);
  ASSERT_FALSE(unknown.errors.empty()) << Dump(unknown);
  EXPECT_NE(unknown.errors.front().find(":2: no control \"c\""), std::string::npos)
      << Dump(unknown);
}

// A page opened in a window stays after its script, until the user closes the window;
// `end` ends the run at once.
TEST_F(HostTest, WindowModeStaysAfterTheScriptUntilClosed) {
  const char* display = std::getenv("DISPLAY");
  if (!display || !*display) GTEST_SKIP() << "no display";
  Write("page.html",
        "<object id=a type=application/x-korvex-object width=64 height=48>"
        "<param name=SRC value=objects/scene.kvx></object>");
  end_window_scripts_ = false;
  // The user, once the script's last line has run (its file is there): closes every
  // window of the page.
  struct User {
    std::string done_file;
    bool closed_windows = false;
  } user{Path("saved.bin"), false};
  const guint source = g_timeout_add(
      50,
      [](gpointer data) -> gboolean {
        auto* u = static_cast<User*>(data);
        if (!std::filesystem::exists(u->done_file)) return G_SOURCE_CONTINUE;
        GList* windows = gtk_window_list_toplevels();
        for (GList* w = windows; w; w = w->next) {
          if (gtk_widget_get_visible(GTK_WIDGET(w->data))) {
            gtk_window_close(GTK_WINDOW(w->data));
            u->closed_windows = true;
          }
        }
        g_list_free(windows);
        return u->closed_windows ? G_SOURCE_REMOVE : G_SOURCE_CONTINUE;
      },
      &user);
  const Result stayed = Run({"page.html"}, "wait-loaded\nsave-stream saved.bin\n",
                            /*headless=*/false);
  if (!user.closed_windows) g_source_remove(source);
  EXPECT_EQ(stayed.status, kExitOk) << Dump(stayed);
  EXPECT_TRUE(user.closed_windows) << "the run ended before the user closed its window";
  ExpectLines(stayed, {"event a OnLoadFinished", "closed a"});

  const Result ended = Run({"page.html"}, "rects\nend\nrects\n", /*headless=*/false);
  EXPECT_EQ(ended.status, kExitOk) << Dump(ended);
  EXPECT_EQ(std::count(ended.lines.begin(), ended.lines.end(), "rects a 8,8,64,48 8,8,64,48"), 1)
      << Dump(ended);

  // The snapshot the command line asks for is taken before the script's `end`.
  const Result shot =
      Run({"--snapshot", "shot.png", "page.html"}, "wait-loaded\nend\n", /*headless=*/false);
  EXPECT_EQ(shot.status, kExitOk) << Dump(shot);
  EXPECT_TRUE(shot.Has("snapshot a shot.png 64")) << Dump(shot);
  EXPECT_EQ(Read("shot.png").substr(1, 3), "PNG");
}

TEST_F(HostTest, WindowModeEvaluatesInThePageAndFollowsItsScrolling) {
  const char* display = std::getenv("DISPLAY");
  if (!display || !*display) GTEST_SKIP() << "no display";
  // One control 10 pixels down a page taller than the window.
  Write("page.html",
        "<body style='margin:0'><div style='height:10px'></div>"
        "<object id=a classid=CLSID:eb4c1a34-9488-42ec-8ed4-a74f221762d1 width=64 height=48>"
        "</object><div style='height:3000px'></div></body>");
  const Result r = Run({"page.html"},
                       "rects\n"
                       "js document.getElementsByTagName('object')[0].offsetWidth\n"
                       "js \"console.log('from', 'page'), ({n: 1, t: 'x'})\"\n"
                       "js \"window.scrollTo(0, 30)\"\n"
                       "rects\n"
                       "js \"window.scrollTo(0, 1000)\"\n"
                       "rects\n"
                       "js nosuchname\n",
                       /*headless=*/false);
  EXPECT_EQ(r.status, kExitOk) << Dump(r);
  ExpectLines(r, {
                     "rects a 0,10,64,48 0,10,64,48",
                     "js = 64",  // sized to its WIDTH
                     "console \"from page\"",
                     "js = {\"n\":1,\"t\":\"x\"}",
                     "js = null",
                     // 20 pixels scrolled out at the top: the rest shows at the view's top.
                     "rects a 0,-20,64,48 0,0,64,28",
                     // Scrolled out entirely.
                     "rects a 0,-990,64,48 0,0,0,0",
                 });
  EXPECT_LT(r.At("console \"from page\""), r.At("js = {\"n\":1,\"t\":\"x\"}")) << Dump(r);
  bool error = false;
  for (const auto& line : r.lines) error |= line.rfind("js = error \"", 0) == 0;
  EXPECT_TRUE(error) << Dump(r);
}

// A script that takes the page away gives no value: the answer says the page navigated,
// and the run goes on instead of waiting for a page that is gone.
TEST_F(HostTest, WindowModeScriptThatNavigatesIsAnswered) {
  const char* display = std::getenv("DISPLAY");
  if (!display || !*display) GTEST_SKIP() << "no display";
  Write("page.html",
        "<body><object id=a classid=CLSID:eb4c1a34-9488-42ec-8ed4-a74f221762d1 "
        "width=64 height=48></object></body>");
  Write("other.html", "<body>other</body>");
  const Result r = Run({"page.html"},
                       "js \"location.href = 'other.html'; new Promise(function () {})\"\n"
                       "pause 10\n",
                       /*headless=*/false);
  EXPECT_EQ(r.status, kExitOk) << Dump(r);
  EXPECT_TRUE(r.Has("js navigated")) << Dump(r);
}

TEST_F(HostTest, WindowModePageScriptUsesMembersAndReceivesEvents) {
  const char* display = std::getenv("DISPLAY");
  if (!display || !*display) GTEST_SKIP() << "no display";
  Write("page.html", R"html(<script>var log = [], inCall = false;
function a_OnSendMessage(t) { log.push('fn:' + t + ':' + inCall); }</script>
<object id=a type=application/x-korvex-object width=64 height=48></object>
<script for=a event="OnSendMessage(text)">log.push('for:' + text + ':' + inCall)</script>
<script>document.getElementById('a').addEventListener('OnSendMessage',
  (e) => log.push('dom:' + e.detail[0] + ':' + inCall));</script>)html");
  const auto js = [](const std::string& expr) {
    return "js \"var o = document.getElementById('a'); " + expr + "\"\n";
  };
  const auto caught = [&](const std::string& expr) {
    return js("try { " + expr + " } catch (e) { e.message }");
  };
  const Result r = Run({"page.html"},
                       js("o.SRC = 'x.kvx'; [o.SRC, o.Count, typeof o.TriggerEvent]") +
                           js("inCall = true; var t = o.TriggerEvent('hi'); inCall = false; t") +
                           "js log\n" +          //
                           caught("o.Fail()") +  // a failed HRESULT
                           caught("o.TriggerEvent()") + caught("o.TriggerEvent(1, 2)") +
                           caught("o.Count = 3") + "get SRC\n" +
                           // Navigations reach the page through window.open, script URLs not.
                           "call Navigate \"javascript:document.title='bad'\" _self\n"
                           "call Navigate #moved _self\n"
                           "call Navigate other.html _blank\n"
                           "js \"[location.hash, document.title]\"\n",
                       /*headless=*/false);
  EXPECT_EQ(r.status, kExitOk) << Dump(r);
  ExpectLines(r, {
                     "js = [\"x.kvx\",0,\"function\"]",
                     "js = true",
                     "event a OnSendMessage \"trigger hi\"",
                     // In order, and only once the call that fired the event had returned.
                     "js = [\"for:trigger hi:false\",\"fn:trigger hi:false\","
                     "\"dom:trigger hi:false\"]",
                     "js = \"0x80070057\"",
                     "js = \"0x8002000E\"",  // argument counts checked against the type
                     "js = \"Count is read-only\"",
                     "get a SRC = \"x.kvx\"",
                     "navigate a \"#moved\" \"_self\"",
                     "js = [\"#moved\",\"\"]",
                 });
}

// The page's controls answer the page's own document only. A window the page opens gets no
// bridge and no layout script (its OBJECT moves nothing); a frame of another origin reaches
// neither its own bridge nor the page's; once the page navigates, its controls close, the
// page it went to gets no bridge, and the page's own function, kept by a window of the
// same site, is refused: the host no longer answers that document's token.
TEST_F(HostTest, WindowModeAnswersOnlyThePagesOwnDocument) {
  const char* display = std::getenv("DISPLAY");
  if (!display || !*display) GTEST_SKIP() << "no display";
  net::testing::LoopbackServer server;
  ASSERT_TRUE(server.ok());
  const auto serve = [&](const std::string& path, const std::string& html) {
    net::testing::LoopbackServer::Response r = net::testing::LoopbackServer::Body(html);
    r.headers.push_back({"Content-Type", "text/html"});
    server.Serve(path, r);
  };
  server.Serve("/objects/scene.kvx", net::testing::LoopbackServer::Body("scene bytes"));
  // What a document reaches of the bridge: its own.
  const std::string probe =
      "const tryIt = (f) => { try { return f(); } catch (e) { return e.name; } };"
      "const own = tryIt(() => __kvxMember(1, 0, 'SRC', []));";
  serve("/page.html",
        "<body style='margin:0'>"
        "<object id=a type=application/x-korvex-object width=64 height=48>"
        "<param name=SRC value=objects/scene.kvx></object>"
        "<iframe sandbox=allow-scripts srcdoc=\"<script>" +
            probe +
            "parent.postMessage(['frame', own, tryIt(() => parent.__kvxMember(1, 0, 'SRC', []))],"
            " '*');</script>\"></iframe>"
            "<script>window.heard = [];"
            "addEventListener('message', (e) => window.heard.push(e.data));"
            "window.next = (n) => new Promise((done) => { const look = () =>"
            "  window.heard.length >= n ? done(window.heard[n - 1]) : setTimeout(look, 5);"
            "  look(); });</script></body>");
  // Keeps the opener's function, taken while it is the controls' page.
  serve("/spy.html",
        "<body style='margin:0'><div style='height:100px'></div>"
        "<object type=application/x-korvex-object width=20 height=10></object><script>" +
            probe +
            "window.stolen = opener.__kvxMember;"
            "addEventListener('load', () => requestAnimationFrame(() => requestAnimationFrame("
            "() => opener.postMessage(['popup', own, typeof stolen], '*'))));</script></body>");
  serve("/second.html",
        "<body style='margin:0'><script>" + probe +
            "const stolen = window.open('', 'spy').stolen;"
            "window.result = ['second', own, typeof stolen,"
            " stolen(3, 0, 'LoadKorvex', ['file:///etc/passwd']), stolen(1, 0, 'SRC', [])];"
            "</script></body>");
  const Result r = Run({server.Url("/page.html")},
                       "js \"__kvxMember(1, 0, 'SRC', [])\"\n"
                       "js \"next(1)\"\n"
                       "js \"window.open('spy.html', 'spy'), next(2)\"\n"
                       "rects\n"
                       "js \"location.href = 'second.html'; new Promise(function () {})\"\n"
                       "js window.result\n",
                       /*headless=*/false);
  EXPECT_EQ(r.status, kExitOk) << Dump(r);
  ExpectLines(r, {
                     "js = \"v\\\"objects/scene.kvx\\\"\"",
                     "js = [\"frame\",\"ReferenceError\",\"SecurityError\"]",
                     "js = [\"popup\",\"ReferenceError\",\"function\"]",
                     // The window's OBJECT did not move the control (beside the frame, on
                     // its baseline).
                     "rects a 0,106,64,48 0,106,64,48",
                     "js navigated",
                     "js = [\"second\",\"ReferenceError\",\"function\",\"e0x80070005\","
                     "\"e0x80070005\"]",
                 });
  // The controls closed with their page, before the page it went to ran.
  EXPECT_LT(r.At("closed a"), r.At("js navigated")) << Dump(r);
}

// A window reads the page once, as the browser shows it: its controls are the OBJECTs of
// that document, including one the page's own script made while it loaded.
TEST_F(HostTest, WindowModeFetchesThePageOnceAndReadsTheDocumentShown) {
  const char* display = std::getenv("DISPLAY");
  if (!display || !*display) GTEST_SKIP() << "no display";
  net::testing::LoopbackServer server;
  ASSERT_TRUE(server.ok());
  net::testing::LoopbackServer::Response page = net::testing::LoopbackServer::Body(
      "<body style='margin:0'>"
      "<object id=a type=application/x-korvex-object width=64 height=48>"
      "<param name=SRC value=objects/scene.kvx></object>"
      "<script>const made = document.createElement('object');"
      "made.id = 'made'; made.type = 'application/x-korvex-object';"
      "made.width = '32'; made.height = '24';"
      "const p = document.createElement('param'); p.name = 'SRC'; p.value = 'objects/made.kvx';"
      "made.appendChild(p); document.body.appendChild(made);</script></body>");
  page.headers.push_back({"Content-Type", "text/html"});
  server.Serve("/site/page.html", page);
  server.Serve("/site/objects/scene.kvx", net::testing::LoopbackServer::Body("scene bytes"));
  server.Serve("/site/objects/made.kvx", net::testing::LoopbackServer::Body("scene bytes"));
  const Result r = Run({server.Url("/site/page.html")},
                       "wait-event OnLoadAborted\nselect made\nget SRC\nrects\n"
                       "js \"document.getElementById('made').SRC\"\n",
                       /*headless=*/false);
  EXPECT_EQ(r.status, kExitOk) << Dump(r);
  ExpectLines(r, {
                     "get made SRC = \"objects/made.kvx\"",
                     "rects made 64,24,32,24 64,24,32,24",
                     "js = \"objects/made.kvx\"",
                 });
  EXPECT_EQ(server.Requests("/site/page.html"), 1u);
}

// The keyboard follows clicks as in a browser: keys go to the page until the control is
// clicked, then to the control, and to the page again once it is clicked.
TEST_F(HostTest, WindowModeKeysGoWhereTheUserClicked) {
  const char* display = std::getenv("DISPLAY");
  if (!display || !*display) GTEST_SKIP() << "no display";
  Write("page.html",
        "<body style='margin:0'><script>var keys = [];"
        "addEventListener('keydown', (e) => keys.push(e.key));</script>"
        "<object id=a type=application/x-korvex-object width=64 height=48></object>"
        "<div style='height:100px'>page</div></body>");
  const Result r = Run({"page.html"},
                       "pause 100\nscreen-key X\nscreen-click left 10 10\nscreen-key Y\n"
                       "screen-click left 10 80\nscreen-key Z\npause 100\njs keys\n",
                       /*headless=*/false);
  EXPECT_EQ(r.status, kExitOk) << Dump(r);
  ExpectLines(r, {"event a OnSendMessage \"ldown 10,10 mk=1\"", "event a OnSendMessage \"key 89\"",
                  "js = [\"x\",\"z\"]"});
  EXPECT_FALSE(r.Has("event a OnSendMessage \"key 88\"")) << Dump(r);
  EXPECT_FALSE(r.Has("event a OnSendMessage \"key 90\"")) << Dump(r);
}

// Real clicks through the display land on the control at the point clicked, whatever the
// layout around its OBJECT; a positioned element over it keeps its own clicks.
TEST_F(HostTest, WindowModeRealClicksLandWhereClicked) {
  const char* display = std::getenv("DISPLAY");
  if (!display || !*display) GTEST_SKIP() << "no display";
  const std::string object =
      "<object id=a type=application/x-korvex-object width=64 height=48></object>";
  struct Case {
    const char* name;
    std::string body;
    const char* before;  // script run before the click
    int x, y;            // in the OBJECT's box, in the view's pixels
    const char* heard;   // the control's line, or none
  };
  const Case kCases[] = {
      {"nested, margined, positioned",
       "<body style='margin:20px'><div style='margin:30px;padding:10px;border:3px solid'>"
       "<div style='position:relative;left:15px;top:5px'>" +
           object + "</div></div></body>",
       "", 10, 12, "event a OnSendMessage \"ldown 10,12 mk=1\""},
      {"scrolled half out",
       "<body style='margin:0'><div style='height:40px'></div>" + object +
           "<div style='height:3000px'></div></body>",
       "js \"window.scrollTo(0, 60); 1\"\n", 30, 40, "event a OnSendMessage \"ldown 30,40 mk=1\""},
      {"zoomed",
       "<body style='margin:0'><div style='zoom:2;margin:5px'>" + object + "</div></body>", "", 100,
       80, "event a OnSendMessage \"ldown 100,80 mk=1\""},
      {"covered",
       "<body style='margin:0'><div style='position:relative'>" + object +
           "<div onclick=\"document.title='cover'\" style='position:absolute;left:0;top:0;"
           "width:30px;height:30px;background:#fff'></div></div></body>",
       "", 10, 10, nullptr},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    Write("page.html", c.body);
    const Result r =
        Run({"page.html"},
            std::string(c.before) + "pause 100\nscreen-click left " + std::to_string(c.x) + " " +
                std::to_string(c.y) + "\npause 200\njs document.title\n",
            /*headless=*/false);
    EXPECT_EQ(r.status, kExitOk) << Dump(r);
    EXPECT_TRUE(r.Has("screen-click a ok")) << Dump(r);
    bool down = false;
    for (const auto& line : r.lines) down |= line.find("\"ldown ") != std::string::npos;
    if (c.heard) {
      EXPECT_TRUE(r.Has(c.heard)) << Dump(r);
    } else {
      EXPECT_FALSE(down) << Dump(r);
      EXPECT_TRUE(r.Has("js = \"cover\"")) << Dump(r);
    }
  }
}

// A control OBJECT that paints its colour: the fake control fills its window with BGCOLOR
// once it has a SRC.
std::string Painted(const std::string& id, const std::string& colour, const std::string& more) {
  return "<object id=" + id + " type=application/x-korvex-object width=64 height=48 " + more +
         "><param name=SRC value=objects/scene.kvx><param name=BGCOLOR value=" + colour +
         "></object>";
}

// A page whose body is white and that notes a press in its title.
std::string Body(const std::string& inside, const std::string& colour = "#ffffff") {
  return "<body style='margin:0;background:" + colour +
         "' onmousedown=\"document.title='pressed'\">" + inside + "</body>";
}

// The command that waits for the display to show a colour at a point of the view, and the
// line it answers with once it does.
std::string Shows(int x, int y, const std::string& colour) {
  return "screen-pixel " + std::to_string(x) + " " + std::to_string(y) + " " + colour;
}

// Waits for each point, then lists the lines that tell it was seen.
std::string ShowsAll(const std::vector<std::string>& points) {
  std::string script;
  for (const std::string& p : points) script += p + "\n";
  return script;
}

// When its page navigates or the script closes it, a control leaves nothing over the page:
// the page shows where it was and takes the clicks there, and its socket is gone before
// the next page can draw.
TEST_F(HostTest, WindowModeClosedControlLeavesThePageShowing) {
  const char* display = std::getenv("DISPLAY");
  if (!display || !*display) GTEST_SKIP() << "no display";
  Write("next.html", Body("<div style='height:300px'>next</div>", "#00ff00"));
  struct Case {
    const char* name;
    const char* closing;  // script that ends the control
    const char* page;     // the colour the page shows where the control was
  };
  const Case kCases[] = {
      {"the page navigated", "js \"location.href = 'next.html'\"\n", "00ff00"},
      {"the script closed it", "close\n", "ffffff"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    Write("page.html", Body(Painted("a", "ff0000", "style='display:block'")));
    const Result r =
        Run({"page.html"},
            "wait-loaded\n" + Shows(20, 20, "ff0000") + "\n" + c.closing + Shows(20, 20, c.page) +
                "\nscreen-click left 20 20\npause 100\njs document.title\n",
            /*headless=*/false);
    EXPECT_EQ(r.status, kExitOk) << Dump(r);
    EXPECT_LT(r.At(Shows(20, 20, "ff0000")), r.At("closed a")) << Dump(r);
    ExpectLines(r, {Shows(20, 20, c.page), "js = \"pressed\""});
    // The socket went before the host's loop turned again: no page drawn in that turn is
    // left under it.
    ExpectLines(r, {"status a \"closed, its socket gone\""});
    EXPECT_FALSE(r.Has("status a \"closed, its socket still there\"")) << Dump(r);
  }
}

// Each control stays with its own OBJECT element whatever the page's script does to the
// document: moved, removed, or never an element at all (a NOSCRIPT fallback).
TEST_F(HostTest, WindowModeControlsFollowTheirOwnElements) {
  const char* display = std::getenv("DISPLAY");
  if (!display || !*display) GTEST_SKIP() << "no display";
  Write("objects/b.kvx", "scene bytes");
  const std::string block = "style='display:block'";
  const std::string b =
      "<object id=b type=application/x-korvex-object width=64 height=48 " + block +
      "><param name=SRC value=objects/b.kvx><param name=BGCOLOR value=0000ff></object>";
  const std::string two = Painted("a", "ff0000", block) + b;
  const std::string srcs =
      "js \"['a', 'b'].map((id) => document.getElementById(id))"
      ".map((o) => o && o.isConnected ? o.SRC : null)\"\n";
  struct Case {
    const char* name;
    std::string body;
    const char* change;  // page script
    std::vector<std::string> lines;
  };
  const Case kCases[] = {
      {"reordered",
       two,
       "document.body.insertBefore(document.getElementById('b'), document.getElementById('a'))",
       // b now first, a below it; each OBJECT still answers for its own control.
       {Shows(20, 20, "0000ff"), Shows(20, 68, "ff0000"),
        "js = [\"objects/scene.kvx\",\"objects/b.kvx\"]"}},
      {"first removed",
       two,
       "document.getElementById('a').remove()",
       // a goes with its element; b moves up into its place and nothing is left below.
       {"closed a", Shows(20, 20, "0000ff"), Shows(20, 68, "ffffff"),
        "js = [null,\"objects/b.kvx\"]"}},
      {"removed and put back",
       two,
       "const a = document.getElementById('a'); a.remove();"
       "new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(() => {"
       "document.body.appendChild(a); done(1); })))",
       // A removed OBJECT's control went; put back (after b) it is an OBJECT entering the
       // document and gets a new one, while b stays b.
       {"closed a", Shows(20, 20, "0000ff"), Shows(20, 68, "ff0000"),
        "js = [\"objects/scene.kvx\",\"objects/b.kvx\"]"}},
      {"a fallback for browsers without script",
       "<noscript><object id=a type=application/x-korvex-object width=64 height=48>"
       "<param name=SRC value=objects/none.kvx></object></noscript>" +
           b,
       "0",
       {Shows(20, 20, "0000ff"), Shows(20, 68, "ffffff"), "js = [null,\"objects/b.kvx\"]"}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    Write("page.html", Body(c.body));
    std::string waits;
    for (const std::string& line : c.lines) {
      if (line.rfind("screen-pixel", 0) == 0) waits += line + "\n";
    }
    const Result r =
        Run({"page.html"}, std::string("wait-loaded\njs \"") + c.change + "\"\n" + waits + srcs,
            /*headless=*/false);
    EXPECT_EQ(r.status, kExitOk) << Dump(r);
    ExpectLines(r, c.lines);
  }
}

// The control follows its box wherever the page puts it without an event of its own: a
// CSS transition, an animation, zoom with a scroll; and a percentage size stays one.
TEST_F(HostTest, WindowModeControlFollowsMovesWithoutEvents) {
  const char* display = std::getenv("DISPLAY");
  if (!display || !*display) GTEST_SKIP() << "no display";
  const std::string ended =
      "new Promise((done) => { const o = document.getElementById('a');"
      "o.addEventListener('transitionend', () => done(1));"
      "o.addEventListener('animationend', () => done(1));";
  struct Case {
    const char* name;
    std::string inside;
    std::string change;  // page script
    std::vector<std::string> shown;
  };
  const Case kCases[] = {
      {"transition",
       Painted("a", "ff0000", "style='display:block;transition:margin-left 0.2s linear'"),
       ended + "o.style.marginLeft = '200px'; })",
       {Shows(220, 20, "ff0000"), Shows(20, 20, "ffffff")}},
      {"animation",
       "<style>@keyframes away { to { margin-left: 200px } }"
       ".away { animation: away 0.2s linear forwards }</style>" +
           Painted("a", "ff0000", "style='display:block'"),
       ended + "o.className = 'away'; })",
       {Shows(220, 20, "ff0000"), Shows(20, 20, "ffffff")}},
      // 200 pixels zoomed to 300, less 100 scrolled.
      {"zoom with a scroll",
       "<div style='zoom:1.5'><div style='height:200px'></div>" +
           Painted("a", "ff0000", "style='display:block'") +
           "<div style='height:2000px'></div></div>",
       "window.scrollTo(0, 100); 1",
       {Shows(20, 202, "ff0000"), Shows(20, 245, "ff0000"), Shows(20, 197, "ffffff")}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    Write("page.html", Body(c.inside));
    const Result r =
        Run({"page.html"}, "wait-loaded\njs \"" + c.change + "\"\n" + ShowsAll(c.shown) + "rects\n",
            /*headless=*/false);
    EXPECT_EQ(r.status, kExitOk) << Dump(r);
    ExpectLines(r, c.shown);
  }
  // WIDTH and HEIGHT in percent size the OBJECT by its container, not in pixels.
  Write("page.html", Body("<object id=a type=application/x-korvex-object width='100%' height='50%' "
                          "style='display:block'></object>") +
                         "<style>html, body { height: 100% }</style>");
  const Result r = Run({"page.html"}, "window-size 400 300\npause 100\nrects\n",
                       /*headless=*/false);
  EXPECT_EQ(r.status, kExitOk) << Dump(r);
  ExpectLines(r, {"rects a 0,0,400,150 0,0,400,150"});
}

// What the page paints over the control shows, whatever keeps the hit tests from finding
// it: no pointer events, a bar narrower than any sampling, more elements than a report
// names one by one.
TEST_F(HostTest, WindowModeEveryElementOverTheControlShows) {
  const char* display = std::getenv("DISPLAY");
  if (!display || !*display) GTEST_SKIP() << "no display";
  const auto over = [](int x, int y, int w, int h, const char* more = "") {
    return "<div style='position:absolute;background:#00ff00;left:" + std::to_string(x) +
           "px;top:" + std::to_string(y) + "px;width:" + std::to_string(w) +
           "px;height:" + std::to_string(h) + "px;" + more + "'></div>";
  };
  std::string many;
  for (int i = 0; i < 70; ++i) many += over(i % 10 * 5, i / 10 * 5, 3, 3);
  struct Case {
    const char* name;
    std::string overlays;
    int covered_x, covered_y;
  };
  const Case kCases[] = {
      {"without pointer events", over(0, 0, 20, 20, "pointer-events:none"), 10, 10},
      {"a narrow bar", over(30, 0, 14, 48), 36, 24},
      {"seventy small squares", many, 9 * 5 + 1, 6 * 5 + 1},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    Write("page.html",
          Body("<div style='position:relative'>" + Painted("a", "ff0000", "style='display:block'") +
               c.overlays + "</div>"));
    const std::vector<std::string> shown = {Shows(c.covered_x, c.covered_y, "00ff00"),
                                            Shows(60, 44, "ff0000")};
    const Result r = Run({"page.html"}, "wait-loaded\n" + ShowsAll(shown), /*headless=*/false);
    EXPECT_EQ(r.status, kExitOk) << Dump(r);
    ExpectLines(r, shown);
  }
}

// On a scaled display the control's window still covers its whole box, and real clicks
// reach it where they are made. The scale is the display's for a whole process: each run is a process of
// its own.
TEST_F(HostTest, WindowModeControlCoversItsBoxAtEachDisplayScale) {
  const char* display = std::getenv("DISPLAY");
  if (!display || !*display) GTEST_SKIP() << "no display";
  Write("page.html", Body(Painted("a", "ff0000", "style='display:block'")));
  const std::vector<std::string> shown = {Shows(2, 2, "ff0000"), Shows(61, 45, "ff0000"),
                                          Shows(20, 50, "ffffff"), Shows(66, 20, "ffffff")};
  for (const int scale : {1, 2}) {
    SCOPED_TRACE(scale);
    const Result r = RunAtDisplayScale(
        scale, {"page.html"}, "wait-loaded\n" + ShowsAll(shown) + "rects\nscreen-click left 10 12");
    EXPECT_EQ(r.status, kExitOk) << Dump(r);
    ExpectLines(r, shown);
    // The control measures in the page's pixels, whatever the device's; a click lands
    // where it was made.
    ExpectLines(r, {"rects a 0,0,64,48 0,0,64,48", "event a OnSendMessage \"ldown 10,12 mk=1\""});
  }
}

// A percent-sized control follows each resize of the window at each display scale: one
// placing per resize (no report or placing loop), and its edges at the page's pixels, the
// control on one side and the page on the other.
TEST_F(HostTest, WindowModeResizedControlIsPlacedOnceAtEachDisplayScale) {
  const char* display = std::getenv("DISPLAY");
  if (!display || !*display) GTEST_SKIP() << "no display";
  Write("page.html",
        "<html style='height:100%'><body style='margin:0;height:100%;background:#ffffff'>"
        "<object id=a type=application/x-korvex-object width=50% height=50% "
        "style='display:block'><param name=SRC value=objects/scene.kvx>"
        "<param name=BGCOLOR value=ff0000></object></body></html>");
  // Each size: the window's, then points inside the control's new edges and beside them.
  struct Size {
    int width, height;
  };
  const Size kSizes[] = {{500, 400}, {300, 240}, {640, 300}};
  std::string script = "wait-loaded\nget Placed\n";
  std::vector<std::string> shown;
  for (const Size& s : kSizes) {
    const int w = s.width / 2, h = s.height / 2;
    const std::vector<std::string> points = {Shows(w - 3, h - 3, "ff0000"),
                                             Shows(w + 3, h / 2, "ffffff"),
                                             Shows(w / 2, h + 3, "ffffff"), Shows(1, 1, "ff0000")};
    script += "window-size " + std::to_string(s.width) + " " + std::to_string(s.height) +
              "\nget Placed\n" + ShowsAll(points);
    shown.insert(shown.end(), points.begin(), points.end());
  }
  for (const int scale : {1, 2}) {
    SCOPED_TRACE(scale);
    const Result r = RunAtDisplayScale(scale, {"--size", "400x300", "page.html"}, script);
    EXPECT_EQ(r.status, kExitOk) << Dump(r);
    ExpectLines(r, shown);
    std::vector<int> placed;
    for (const std::string& line : r.lines) {
      int n = 0;
      if (std::sscanf(line.c_str(), "get a Placed = %d", &n) == 1) placed.push_back(n);
    }
    ASSERT_EQ(placed.size(), std::size(kSizes) + 1) << Dump(r);
    for (size_t i = 1; i < placed.size(); ++i) EXPECT_EQ(placed[i] - placed[i - 1], 1) << i;
  }
}

// An OBJECT larger than a window may be still shows: the control's window covers the part
// of it that the page shows.
TEST_F(HostTest, WindowModeObjectLargerThanAWindowShowsItsVisiblePart) {
  const char* display = std::getenv("DISPLAY");
  if (!display || !*display) GTEST_SKIP() << "no display";
  Write("page.html", Body("<div style='height:30px'></div>"
                          "<object id=a type=application/x-korvex-object width=64 height=9000 "
                          "style='display:block'><param name=SRC value=objects/scene.kvx>"
                          "<param name=BGCOLOR value=ff0000></object>"));
  const std::vector<std::string> shown = {Shows(20, 40, "ff0000"), Shows(20, 20, "ffffff")};
  const Result r = Run({"page.html"}, "wait-loaded\nwindow-size 200 100\n" + ShowsAll(shown) +
                                          "rects\n",
                       /*headless=*/false);
  EXPECT_EQ(r.status, kExitOk) << Dump(r);
  ExpectLines(r, shown);
  // The whole box in the page, and the 70 pixels of it the window of 100 shows.
  ExpectLines(r, {"rects a 0,30,64,9000 0,30,64,70"});
}

// A page whose own script counts the layout's DOM calls: hit tests, style reads and box
// reads.
std::string Counting(const std::string& body) {
  return "<head><script>var hits = 0, styles = 0, boxes = 0;"
         "for (const name of ['elementFromPoint', 'elementsFromPoint']) {"
         "  const f = Document.prototype[name];"
         "  Document.prototype[name] = function (...a) { hits++; return f.apply(this, a); }; }"
         "const cs = window.getComputedStyle;"
         "window.getComputedStyle = function (...a) { styles++; return cs.apply(this, a); };"
         "const box = Element.prototype.getBoundingClientRect;"
         "Element.prototype.getBoundingClientRect = function () {"
         "  boxes++; return box.call(this); };"
         "</script></head>" +
         Body(body);
}

// The script that lets a counting page run, then counts over the next `frames` frames.
std::string CountFrames(int frames) {
  return "pause 100\njs \"hits = 0; styles = 0; boxes = 0; new Promise((done) => { let n = 0;"
         "const f = () => (++n < " +
         std::to_string(frames) +
         " ? requestAnimationFrame(f) : done([n, hits, styles, boxes]));"
         "requestAnimationFrame(f); })\"\n";
}

struct Counts {
  int frames = 0, hits = -1, styles = -1, boxes = -1;
};

Counts ReadCounts(const Result& r) {
  Counts c;
  for (const auto& line : r.lines)
    std::sscanf(line.c_str(), "js = [%d,%d,%d,%d]", &c.frames, &c.hits, &c.styles, &c.boxes);
  return c;
}

// A page that changes its DOM every few milliseconds, with many controls, costs the
// layout at most one report a frame, and no hit tests while nothing covers a control.
// The page counts the layout's work through the DOM calls it makes.
TEST_F(HostTest, WindowModeMutationStormCostsOneReportAFrame) {
  const char* display = std::getenv("DISPLAY");
  if (!display || !*display) GTEST_SKIP() << "no display";
  std::string objects;
  for (int i = 0; i < 40; ++i) {
    objects += "<object id=o" + std::to_string(i) +
               " type=application/x-korvex-object width=40 height=30></object>";
  }
  Write("page.html",
        Counting("<div id=clock></div>" + objects +
                 "<script>setInterval(() => { clock.textContent = Date.now(); }, 4);</script>"));
  const Result r = Run({"page.html"}, CountFrames(60), /*headless=*/false);
  EXPECT_EQ(r.status, kExitOk) << Dump(r);
  const Counts counts = ReadCounts(r);
  const int frames = counts.frames, hits = counts.hits, boxes = counts.boxes;
  EXPECT_EQ(frames, 60) << Dump(r);
  EXPECT_EQ(hits, 0) << Dump(r);
  // A report reads each OBJECT's box once; one more frame's report may fall inside.
  EXPECT_GT(boxes, 0) << Dump(r);
  EXPECT_LE(boxes, (frames + 1) * 40) << Dump(r);
}

// The control shows exactly where the engine shows its OBJECT: cut by clipping boxes
// through shadow roots and slots, hidden by visibility, cut by clip-path (inset exactly, a
// circle within its curve); an OBJECT moved into a frame leaves the page, and its control
// closes. Pixels and real clicks on both sides of each edge.
TEST_F(HostTest, WindowModeControlShowsWhereTheEngineShowsItsObject) {
  const char* display = std::getenv("DISPLAY");
  if (!display || !*display) GTEST_SKIP() << "no display";
  const std::string object =
      "<object id=a type=application/x-korvex-object width=200 height=100 "
      "style='display:block'><param name=SRC value=objects/scene.kvx>"
      "<param name=BGCOLOR value=ff0000></object>";
  struct Case {
    const char* name;
    std::string body;
    const char* change;              // page script, after the control shows
    std::vector<std::string> shown;  // Shows(...) of the page after the change
    std::vector<std::string> lines;  // further lines
    int click_x, click_y;            // a real click where the page shows, in the box
  };
  const Case kCases[] = {
      {"moved into a shadow root in a clipping box",
       object + "<div style='width:100px;height:60px;overflow:hidden'><div id=host></div></div>",
       "host.attachShadow({mode: 'open'}).appendChild(document.getElementById('a')); 1",
       {Shows(150, 80, "ffffff"), Shows(99, 59, "ff0000"), Shows(101, 30, "ffffff"),
        Shows(50, 61, "ffffff")},
       {},
       150,
       80},
      {"slotted into a shadow tree that clips it",
       "<div id=host>" + object + "</div>",
       "host.attachShadow({mode: 'open'}).innerHTML = "
       "'<div style=\\\"width:120px;height:80px;overflow:hidden\\\"><slot></slot></div>'; 1",
       {Shows(150, 90, "ffffff"), Shows(119, 79, "ff0000"), Shows(121, 40, "ffffff"),
        Shows(60, 81, "ffffff")},
       {},
       150,
       90},
      {"slotted into a closed shadow tree that clips it",
       "<div id=host>" + object + "</div>",
       "host.attachShadow({mode: 'closed'}).innerHTML = "
       "'<div style=\\\"width:120px;height:80px;overflow:hidden\\\"><slot></slot></div>'; 1",
       {Shows(150, 90, "ffffff"), Shows(119, 79, "ff0000"), Shows(121, 40, "ffffff"),
        Shows(60, 81, "ffffff")},
       {"rects a 0,0,200,100 0,0,120,80"},
       150,
       90},
      {"a tab hidden by visibility",
       "<div id=tab>" + object + "</div>",
       "tab.style.visibility = 'hidden'; 1",
       {Shows(100, 50, "ffffff"), Shows(2, 2, "ffffff")},
       {},
       100,
       50},
      {"clip-path inset",
       "<div id=clip style='width:200px'>" + object + "</div>",
       "clip.style.clipPath = 'inset(0 50% 0 0)'; 1",
       {Shows(105, 50, "ffffff"), Shows(95, 50, "ff0000"), Shows(150, 50, "ffffff")},
       {},
       150,
       50},
      {"clip-path circle",
       "<div id=clip style='width:200px'>" + object + "</div>",
       "clip.style.clipPath = 'circle(40px at 100px 50px)'; 1",
       {Shows(65, 15, "ffffff"), Shows(100, 50, "ff0000"), Shows(100, 20, "ff0000"),
        Shows(72, 50, "ff0000"), Shows(55, 50, "ffffff"), Shows(135, 85, "ffffff")},
       {},
       65,
       15},
      {"moved into a frame",
       object + "<iframe id=f srcdoc='<body style=margin:0>' style='border:0;width:300px;"
                "height:150px'></iframe>",
       "new Promise((done) => { const o = document.getElementById('a');"
       "f.contentDocument.body.appendChild(o);"
       "requestAnimationFrame(() => requestAnimationFrame(() => done(1))); })",
       {Shows(100, 50, "ffffff"), Shows(20, 20, "ffffff")},
       {"closed a"},
       -1,
       -1},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    Write("page.html", Body(c.body));
    std::string script = "wait-loaded\n" + Shows(20, 20, "ff0000") + "\njs \"" + c.change + "\"\n" +
                         ShowsAll(c.shown);
    if (c.click_x >= 0) {
      script += "rects\nscreen-click left " + std::to_string(c.click_x) + " " +
                std::to_string(c.click_y) + "\npause 100\njs document.title\n";
    }
    const Result r = Run({"page.html"}, script, /*headless=*/false);
    EXPECT_EQ(r.status, kExitOk) << Dump(r);
    ExpectLines(r, c.shown);
    ExpectLines(r, c.lines);
    if (c.click_x >= 0) {
      // Where the page shows, the page takes the click, never the control.
      EXPECT_TRUE(r.Has("js = \"pressed\"")) << Dump(r);
      for (const auto& line : r.lines)
        EXPECT_EQ(line.find("\"ldown "), std::string::npos) << Dump(r);
    }
  }
}

// `rects` and points are the page's: on a page with margins, the OBJECT in a scrolled box,
// `rects` gives the box and the part the box shows in the page's view, the display shows
// the control inside that part and the page outside it, and a click at a point of the box
// reaches the control there.
TEST_F(HostTest, WindowModeRectsAndPointsAreInThePagesPixels) {
  const char* display = std::getenv("DISPLAY");
  if (!display || !*display) GTEST_SKIP() << "no display";
  // The box's inside starts at (8 + 25 + 10, 8 + 15 + 10) = (43, 33) in the view and
  // shows 100 x 60; the OBJECT, 40 pixels down it and 30 in, scrolled 20 up: at (73, 53),
  // 70 x 40 of it shown.
  Write("page.html",
        "<body style='margin:8px;display:flow-root;background:#ffffff' "
        "onmousedown=\"document.title='pressed'\">"
        "<div style='margin:15px 0 0 25px;border:10px solid #ffffff;width:100px;height:60px;"
        "overflow:hidden' id=box><div style='height:40px'></div>"
        "<object id=a type=application/x-korvex-object width=300 height=200 "
        "style='display:block;margin-left:30px'><param name=SRC value=objects/scene.kvx>"
        "<param name=BGCOLOR value=ff0000></object></div>"
        "<script>box.scrollTop = 20;</script></body>");
  const std::vector<std::string> shown = {Shows(75, 55, "ff0000"), Shows(142, 92, "ff0000"),
                                          Shows(144, 60, "ffffff"), Shows(75, 51, "ffffff"),
                                          Shows(100, 94, "ffffff")};
  const Result r = Run({"page.html"},
                       "wait-loaded\n" + ShowsAll(shown) +
                           "rects\nscreen-click left 10 12\npause 100\njs document.title\n",
                       /*headless=*/false);
  EXPECT_EQ(r.status, kExitOk) << Dump(r);
  ExpectLines(r, shown);
  ExpectLines(r,
              {"rects a 73,53,300,200 73,53,70,40", "event a OnSendMessage \"ldown 10,12 mk=1\""});
  EXPECT_FALSE(r.Has("js = \"pressed\"")) << Dump(r);
}

// Every control OBJECT that enters the page's document gets a control, however it came:
// made with PARAMs, written as markup, cloned, put back. One of another type stays the
// page's.
TEST_F(HostTest, WindowModeObjectsAddedLaterGetControls) {
  const char* display = std::getenv("DISPLAY");
  if (!display || !*display) GTEST_SKIP() << "no display";
  Write("page.html", Body("<object id=a type=application/x-korvex-object width=64 height=48 "
                          "style='display:block'><param name=SRC value=objects/scene.kvx>"
                          "<param name=BGCOLOR value=ff0000></object><div id=more></div>"));
  const std::string painted = "<param name=SRC value=objects/scene.kvx><param name=BGCOLOR value=";
  const std::string add =
      "const made = document.createElement('object');"
      "made.id = 'made'; made.type = 'application/x-korvex-object';"
      "made.width = '64'; made.height = '48'; made.style.display = 'block';"
      "for (const [n, v] of [['SRC', 'objects/scene.kvx'], ['BGCOLOR', '00ff00']]) {"
      "  const p = document.createElement('param'); p.name = n; p.value = v;"
      "  made.appendChild(p); }"
      "more.appendChild(made);"
      "more.insertAdjacentHTML('beforeend', \\\"<object id=written "
      "type=application/x-korvex-object width=64 height=48 style='display:block'>" +
      painted +
      "0000ff></object><object id=other type=text/plain width=64 height=48 "
      "style='display:block'></object>\\\");"
      "more.appendChild(document.getElementById('a').cloneNode(true)).id = 'copy'; 1";
  const std::string kinds =
      "js \"['a', 'made', 'written', 'other', 'copy'].map((id) => "
      "typeof document.getElementById(id).TriggerEvent)\"\n";
  const std::vector<std::string> shown = {Shows(20, 20, "ff0000"), Shows(20, 68, "00ff00"),
                                          Shows(20, 116, "0000ff"), Shows(20, 212, "ff0000")};
  const Result r =
      Run({"page.html"},
          "wait-loaded\njs \"" + add + "\"\n" + ShowsAll(shown) + kinds +
              "js \"document.getElementById('written').TriggerEvent('hi')\"\n"
              // Removed and put back: a new control for the same element.
              "js \"const w = document.getElementById('written'); w.remove();"
              "new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(() => {"
              "more.appendChild(w); done(1); })))\"\n" +
              Shows(20, 212, "0000ff") + "\n" +
              "js \"document.getElementById('written').TriggerEvent('back')\"\n",
          /*headless=*/false);
  EXPECT_EQ(r.status, kExitOk) << Dump(r);
  ExpectLines(r, shown);
  ExpectLines(r, {"js = [\"function\",\"function\",\"function\",\"undefined\",\"function\"]",
                  "event written OnSendMessage \"trigger hi\"", "closed written",
                  Shows(20, 212, "0000ff"), "event written OnSendMessage \"trigger back\""});
  EXPECT_LT(r.At("closed written"), r.At("event written OnSendMessage \"trigger back\""))
      << Dump(r);
}

// OBJECTs added later count against the bound of 64 open controls like parsed ones: past
// it an OBJECT stays the page's until controls close and make room.
TEST_F(HostTest, WindowModeObjectsAddedLaterStayWithinTheBound) {
  const char* display = std::getenv("DISPLAY");
  if (!display || !*display) GTEST_SKIP() << "no display";
  Write("page.html", Body("<object id=a type=application/x-korvex-object width=8 height=8>"
                          "</object><div id=more></div>"));
  const std::string frames =
      "new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(() => done("
      "Array.from(document.getElementsByTagName('object')).filter((o) => "
      "typeof o.TriggerEvent === 'function').length))))";
  const auto add = [](int n) {
    return "for (let i = 0; i < " + std::to_string(n) +
           "; ++i) more.insertAdjacentHTML('beforeend', "
           "'<object type=application/x-korvex-object width=8 height=8></object>');";
  };
  const Result r = Run({"page.html"},
                       "js \"" + add(70) + frames + "\"\n" +
                           "js \"for (let i = 0; i < 10; ++i) more.firstElementChild.remove();" +
                           add(1) + frames + "\"\n",
                       /*headless=*/false);
  EXPECT_EQ(r.status, kExitOk) << Dump(r);
  // 64 of 71; then 10 gone and one more: the 7 refused get theirs now, and the new one.
  ExpectLines(r, {"js = 64", "js = 62"});
  // 72 controls made in all, each closed once.
  EXPECT_EQ(std::count_if(r.lines.begin(), r.lines.end(),
                          [](const std::string& l) { return l.starts_with("closed "); }),
            72)
      << Dump(r);
}

// Once the page removes the current OBJECT, a command that needs its control fails the
// script at its line; the page's ids print as one word there too.
TEST_F(HostTest, WindowModeCommandsAfterThePageRemovedTheControlFail) {
  const char* display = std::getenv("DISPLAY");
  if (!display || !*display) GTEST_SKIP() << "no display";
  Write("page.html",
        Body("<object id=\"a&#10;closed b\" type=application/x-korvex-object width=64 "
             "height=48></object><object id=b type=application/x-korvex-object width=64 "
             "height=48></object>"));
  const Result r = Run({"page.html"},
                       "rects\njs \"document.getElementsByTagName('object')[0].remove(); 1\"\n"
                       "pause 10\nscreen-pixel 1 1\nget SRC\nselect b\nrects\n",
                       /*headless=*/false);
  EXPECT_EQ(r.status, kExitNoControl) << Dump(r);
  ExpectLines(
      r, {"rects \"a\\nclosed b\" 0,0,64,48 0,0,64,48", "closed \"a\\nclosed b\"", "closed b"});
  EXPECT_EQ(std::count(r.lines.begin(), r.lines.end(), "closed b"), 1) << Dump(r);
  EXPECT_FALSE(r.Has("rects b 0,0,64,48 0,0,64,48")) << Dump(r);
  ASSERT_EQ(r.errors.size(), 1u) << Dump(r);
  EXPECT_NE(r.errors[0].find("script.txt:5: get: the control \"a\\nclosed b\" has closed"),
            std::string::npos)
      << Dump(r);
}

// The layout's work follows what changes, not the size of the page: a page of 300 or of
// 30 000 elements with a clock ticking costs the same DOM calls a report, counted by the
// page; the whole document is looked at once.
TEST_F(HostTest, WindowModeLayoutCostFollowsChangesNotThePage) {
  const char* display = std::getenv("DISPLAY");
  if (!display || !*display) GTEST_SKIP() << "no display";
  std::vector<int> calls;
  for (const int elements : {300, 30000}) {
    SCOPED_TRACE(elements);
    Write("page.html",
          Counting("<div id=clock></div><object id=a type=application/x-korvex-object "
                   "width=64 height=48 style='display:block'></object>"
                   "<div style='position:relative'><div id=filler></div></div>"
                   "<script>for (let i = 0; i < " +
                   std::to_string(elements) +
                   "; ++i) filler.appendChild(document.createElement('span'));"
                   "setInterval(() => { clock.textContent = Date.now(); }, 4);</script>"));
    const Result r = Run({"page.html"}, CountFrames(30), /*headless=*/false);
    EXPECT_EQ(r.status, kExitOk) << Dump(r);
    const Counts counts = ReadCounts(r);
    const int frames = counts.frames, styles = counts.styles;
    EXPECT_EQ(frames, 30) << Dump(r);
    EXPECT_EQ(counts.hits, 0) << Dump(r);
    EXPECT_GT(counts.boxes, 0) << Dump(r);
    // Per frame: a few style reads for the OBJECT, its ancestors and the one positioned box.
    EXPECT_LE(styles, (frames + 1) * 40) << Dump(r);
    calls.push_back(styles);
  }
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_LE(calls[1], calls[0] + 40) << calls[0] << " " << calls[1];
}

// While the page animates, the layout looks at its controls only when an animated box can
// move or cover one: an animation elsewhere costs no report, however long it runs; one of
// the control's ancestors, or a box moving over it, is followed frame by frame, and the control
// ends where the animation left its OBJECT. The page counts the reads of its OBJECT's box
// (one a report) over 30 frames; another change may cost the one report it asks for.
TEST_F(HostTest, WindowModeAnimationsCostReportsOnlyWhereTheyCanMoveAControl) {
  const char* display = std::getenv("DISPLAY");
  if (!display || !*display) GTEST_SKIP() << "no display";
  const std::string head =
      "<head><script>var placed = 0;"
      "const box = Element.prototype.getBoundingClientRect;"
      "HTMLObjectElement.prototype.getBoundingClientRect = function () {"
      "  placed++; return box.call(this); };</script>"
      "<style>@keyframes spin { to { transform: rotate(360deg) } }"
      "@keyframes slide { from { transform: translateX(0) } to { transform: translateX(200px) } }"
      "@keyframes cross { from { left: 0 } to { left: 40px } }</style></head>";
  const std::string object =
      "<object id=a type=application/x-korvex-object width=64 height=48 style='display:block'>"
      "<param name=SRC value=objects/scene.kvx><param name=BGCOLOR value=ff0000></object>";
  const std::string count =
      "pause 200\njs \"placed = 0; new Promise((done) => { let n = 0;"
      "const f = () => (++n < 30 ? requestAnimationFrame(f) : done([n, placed]));"
      "requestAnimationFrame(f); })\"\n";
  struct Case {
    const char* name;
    std::string body;
    bool follows;  // reports while it runs
  };
  const Case kCases[] = {
      {"a spinner elsewhere",
       object + "<div style='position:absolute;left:200px;top:150px;width:40px;height:40px;"
                "background:#00f;animation:spin 1s linear infinite'></div>",
       false},
      {"a ticker sliding below the control",
       object + "<div style='position:relative;margin-top:40px;width:60px;height:20px;"
                "background:#00f;animation:slide 1s linear infinite alternate'></div>",
       false},
      {"the control's parent sliding",
       "<div style='animation:slide 4s linear infinite alternate'>" + object + "</div>", true},
      {"a box moving over the control",
       object + "<div style='position:absolute;left:0;top:10px;width:20px;height:20px;"
                "background:#00f;animation:cross 1s linear infinite alternate'></div>",
       true},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    Write("page.html", head + Body(c.body));
    const Result r = Run({"page.html"}, "wait-loaded\n" + count, /*headless=*/false);
    EXPECT_EQ(r.status, kExitOk) << Dump(r);
    int frames = 0, placed = -1;
    for (const auto& line : r.lines) std::sscanf(line.c_str(), "js = [%d,%d]", &frames, &placed);
    EXPECT_EQ(frames, 30) << Dump(r);
    if (c.follows) {
      EXPECT_GE(placed, frames / 2) << Dump(r);
    } else {
      EXPECT_LE(placed, 1) << Dump(r);
    }
  }
  // An ancestor's animation that ends: the control ends where it left the OBJECT.
  Write("page.html", head + Body("<div id=wrap>" + object + "</div>"));
  const std::vector<std::string> shown = {Shows(230, 20, "ff0000"), Shows(20, 20, "ffffff")};
  const Result r =
      Run({"page.html"},
          "wait-loaded\njs \"wrap.style.animation = 'slide 200ms linear forwards'; 1\"\n" +
              ShowsAll(shown),
          /*headless=*/false);
  EXPECT_EQ(r.status, kExitOk) << Dump(r);
  ExpectLines(r, shown);
}

}  // namespace
}  // namespace platform::plenar_host
