#include "platform/plenar_host/host.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/net/testing/loopback_server.h"
#include "platform/plenar_host/host_test_fixture.h"
#include "platform/plenar_host/options.h"

namespace platform::plenar_host {
namespace {

TEST_F(HostTest, DefaultRunLoadsSnapshotsAndCloses) {
  const Result r = Run({"--snapshot", "shot.png", "objects/scene.kvx"});
  EXPECT_EQ(r.status, kExitOk) << Dump(r);
  const std::string url = "file://" + fs::canonical(dir_).string() + "/objects/scene.kvx";
  const std::vector<std::string> expected = {
      "status plenar \"loading " + url + "\"",
      "event plenar OnSceneLoaded",
      "event plenar OnLoadFinished",
      "snapshot plenar shot.png 64",
      "closed plenar",
  };
  EXPECT_EQ(r.lines, expected) << Dump(r);
  EXPECT_EQ(Read("shot.png").substr(1, 3), "PNG");

  // A missing object aborts, and a run without a script says so in its status.
  const Result missing = Run({"objects/none.kvx"});
  EXPECT_EQ(missing.status, kExitBadInput) << Dump(missing);
  EXPECT_TRUE(missing.Has("event plenar OnLoadAborted")) << Dump(missing);
}

// The snapshot asked on the command line is taken even when the script ends the run
// itself, before the `end` (nothing after it runs); a snapshot that cannot be taken then
// fails the run.
TEST_F(HostTest, AskedSnapshotIsTakenBeforeTheScriptsEnd) {
  const Result r =
      Run({"--snapshot", "shot.png", "objects/scene.kvx"}, "wait-loaded\nend\nget SPEED\n");
  EXPECT_EQ(r.status, kExitOk) << Dump(r);
  EXPECT_TRUE(r.Has("snapshot plenar shot.png 64")) << Dump(r);
  EXPECT_FALSE(r.Has("get plenar SPEED = 0.1")) << Dump(r);
  EXPECT_EQ(Read("shot.png").substr(1, 3), "PNG");

  const Result closed =
      Run({"--snapshot", "late.png", "objects/scene.kvx"}, "wait-loaded\nclose\nend\n");
  EXPECT_NE(closed.status, kExitOk) << Dump(closed);
  ASSERT_FALSE(closed.errors.empty()) << Dump(closed);
  EXPECT_NE(closed.errors.back().find(":3: snapshot: the control plenar has closed"),
            std::string::npos)
      << Dump(closed);
  EXPECT_FALSE(fs::exists(Path("late.png")));
}

TEST_F(HostTest, ExitStatusesForBadInputAndMissingPieces) {
  Write("empty.html", "<html><body><object type=text/plain></object></body></html>");
  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::string script;
    bool library;
    int status;
  };
  const std::vector<Case> kCases = {
      {"unknown option", {"--fly"}, "", true, kExitBadInput},
      {"two targets", {"a.kvx", "b.kvx"}, "", true, kExitBadInput},
      {"unreadable page", {"nowhere.html"}, "", true, kExitBadInput},
      {"unreadable script", {"--script", "nowhere.txt"}, "", true, kExitBadInput},
      // A script error stops everything before the library would be looked for.
      {"script error",
       {"--library", "/nonexistent/lib.so"},
       "wait-loaded\nbogus 1\n",
       false,
       kExitBadInput},
      {"no library", {"--library", "/nonexistent/lib.so"}, "", false, kExitNoControl},
      {"no control in the page", {"empty.html"}, "", true, kExitNoControl},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    const Result r = Run(c.args, c.script, true, c.library);
    EXPECT_EQ(r.status, c.status) << Dump(r);
    EXPECT_TRUE(r.lines.empty()) << Dump(r);
    EXPECT_FALSE(r.errors.empty());
  }
  const Result script_error = Run({}, "pause 1\nselect nobody\n");
  ASSERT_EQ(script_error.errors.size(), 1u);
  EXPECT_NE(script_error.errors[0].find("script.txt:2: no control \"nobody\""), std::string::npos);
  // Without --headless a window is needed, and this run has no display.
  const char* display = std::getenv("DISPLAY");
  const std::string saved = display ? display : "";
  unsetenv("DISPLAY");
  EXPECT_EQ(Run({}, "", false).status, kExitNoControl);
  if (display) setenv("DISPLAY", saved.c_str(), 1);
}

TEST_F(HostTest, PageControlsGetTheirParamsEventsAndInput) {
  Write("page.html",
        "<html><body>"
        "<object id=first classid=\"clsid:EB4C1A34-9488-42EC-8ED4-A74F221762D1\" width=40 "
        "height=30><param name=SRC value=objects/scene.kvx><param name=BGCOLOR value=FF0000>"
        "</object>"
        "<object type=application/x-korvex-object><param name=SRC value=missing.kvx></object>"
        "</body></html>");
  const Result r = Run({"page.html"},
                       "wait-loaded\n"
                       "select object2\nwait-event OnLoadAborted\nrects\n"
                       "select first\n"
                       "mouse-down left 10 20 shift+ctrl\nmouse-up left 10 20\n"
                       "drag right 0 0 30 20 4\n"
                       "key-down LEFT\nkey-down a\nkey-up a\n"
                       "window-png first.png\nrects\n"
                       "resize 1000000 1000000\nresize 50 20\nwindow-png small.png\n");
  EXPECT_EQ(r.status, kExitOk) << Dump(r);
  ExpectLines(r, {
                     "event first OnLoadFinished",
                     "event object2 OnLoadAborted",
                     "rects object2 0,0,320,240 0,0,320,240",
                     "event first OnSendMessage \"ldown 10,20 mk=13\"",
                     "event first OnSendMessage \"lup 10,20 mk=0\"",
                     "event first OnSendMessage \"rdown 0,0 mk=2\"",
                     "event first OnSendMessage \"moves 5\"",
                     "menu first 40014+,40005,40020- -> none",
                     "event first OnSendMessage \"accel 37\"",
                     "event first OnSendMessage \"key 65\"",
                     "window-png first first.png 40x30",
                     "rects first 0,0,40,30 0,0,40,30",
                     "rects first 0,0,1000000,1000000 0,0,1000000,1000000",
                     "rects first 0,0,50,20 0,0,50,20",
                     // The picture is of the page's area, which took the new size.
                     "window-png first small.png 50x20",
                     "closed first",
                     "closed object2",
                 });
  // The arrow went to the control's pre-translation only.
  EXPECT_FALSE(r.Has("event first OnSendMessage \"key 37\"")) << Dump(r);
  EXPECT_LT(r.At("event first OnSendMessage \"ldown 10,20 mk=13\""),
            r.At("event first OnSendMessage \"lup 10,20 mk=0\""));
  const std::string png = Read("first.png");
  ASSERT_GT(png.size(), 8u);
  EXPECT_EQ(png.substr(1, 3), "PNG");
}

TEST_F(HostTest, MembersByNameWithConvertedTexts) {
  const Result r = Run({"objects/scene.kvx"},
                       "get speed\nset SPEED 2.5\nget SPEED\nset SPEED fast\n"
                       "call TriggerEvent \"a \\\"b\\\"\"\ncall Fail\nget Nope\n"
                       "set SRC null\nget SRC\ncall Navigate http://example.invalid/x _blank\n");
  EXPECT_EQ(r.status, kExitOk) << Dump(r);
  const std::vector<std::string> expected = {
      "get plenar speed = 0.1",
      "set plenar SPEED ok",
      "get plenar SPEED = 2.5",
      "set plenar SPEED error 0x80020005",
      "event plenar OnSendMessage \"trigger a \\\"b\\\"\"",
      "call plenar TriggerEvent = true",
      "call plenar Fail error 0x80070057",
      "get plenar Nope error 0x80020006",
      "set plenar SRC ok",
      "get plenar SRC = \"(null)\"",
      "navigate plenar \"http://example.invalid/x\" \"_blank\"",
  };
  size_t from = 0;
  for (const std::string& line : expected) {
    const size_t at = std::find(r.lines.begin() + from, r.lines.end(), line) - r.lines.begin();
    EXPECT_LT(at, r.lines.size()) << line << "\n" << Dump(r);
    if (at < r.lines.size()) from = at;
  }
}

TEST_F(HostTest, WaitsCountFiringsAndTimeOut) {
  // wait-loaded waits for the load begun last, however long ago it ended; each firing of
  // an event satisfies one wait-event, and the second runs out at its line.
  const Result r = Run({"objects/scene.kvx"},
                       "wait-event OnSceneLoaded\nwait-loaded\nwait-loaded 20\n"
                       "wait-event OnLoadFinished\nwait-event OnLoadFinished 20\nget SPEED\n");
  EXPECT_EQ(r.status, kExitTimeout) << Dump(r);
  EXPECT_TRUE(r.Has("timeout 5")) << Dump(r);
  EXPECT_FALSE(r.Has("get plenar SPEED = 0.1")) << Dump(r);
  EXPECT_TRUE(r.Has("closed plenar")) << Dump(r);

  // A load that aborts fails its wait-loaded; the script goes on, and the run ends with
  // the status of an object that did not load.
  const Result aborted = Run({"objects/none.kvx"}, "wait-loaded\nget SPEED\n");
  EXPECT_EQ(aborted.status, kExitBadInput) << Dump(aborted);
  EXPECT_TRUE(aborted.Has("get plenar SPEED = 0.1")) << Dump(aborted);
  ASSERT_FALSE(aborted.errors.empty()) << Dump(aborted);
  EXPECT_NE(aborted.errors.back().find(":1: wait-loaded: plenar: the object did not load"),
            std::string::npos)
      << Dump(aborted);

  const Result overall = Run({"--timeout", "1", "objects/scene.kvx"}, "wait-event Never 5000\n");
  EXPECT_EQ(overall.status, kExitTimeout) << Dump(overall);
  EXPECT_TRUE(overall.Has("timeout 1")) << Dump(overall);
}

TEST_F(HostTest, DialogsMenusUserModeAndPersistence) {
  Write("embed.bin", std::string(1234, 'e'));
  const Result r = Run({"--embed", "embed.bin", "objects/scene.kvx"},
                       "dialog 102\ncall Ask\ncall Ask\n"
                       "menu 40005\nmouse-down right 5 5\nmouse-up right 5 5\n"
                       "menu 40020\nmouse-down right 5 5\nmouse-up right 5 5\n"
                       "get Count\nuser-mode off\nsave-stream saved.bin\nversion\n");
  EXPECT_EQ(r.status, kExitOk) << Dump(r);
  ExpectLines(r, {
                     "dialog plenar 223 message=\"Pick one\" options=101,102 -> 102",
                     "call plenar Ask = 102",
                     "dialog plenar 223 message=\"Pick one\" options=101,102 -> 101",
                     "call plenar Ask = 101",
                     "menu plenar 40014+,40005,40020- -> 40005",
                     "event plenar OnSendMessage \"command 40005\"",
                     "menu plenar 40014+,40005,40020- -> 40020",
                     "get plenar Count = 1234",
                     "event plenar OnSendMessage \"user off\"",
                     "save-stream plenar saved.bin 25",
                     "version = failed",  // the stand-in library serves no version object
                 });
  // A grayed item is not chosen, whatever the answer.
  EXPECT_FALSE(r.Has("event plenar OnSendMessage \"command 40020\"")) << Dump(r);
  // The saved stream loads into the next control.
  const Result loaded = Run({"--stream", "saved.bin"}, "get SRC\n");
  EXPECT_TRUE(loaded.Has("get plenar SRC = \"objects/scene.kvx\"")) << Dump(loaded);
}

TEST_F(HostTest, ImagesThatCannotBeWrittenFailTheRun) {
  const Result r = Run({"objects/scene.kvx"},
                       "snapshot /nonexistent/dir/s.png\nwindow-png /nonexistent/dir/w.png\n"
                       "get SPEED\n");
  EXPECT_EQ(r.status, kExitImageFailed) << Dump(r);
  EXPECT_TRUE(r.Has("snapshot plenar /nonexistent/dir/s.png failed")) << Dump(r);
  EXPECT_TRUE(r.Has("window-png plenar /nonexistent/dir/w.png failed")) << Dump(r);
  // A stream saved nowhere, or over a file of another kind, fails the run too; the file
  // stays as it was.
  Write("notes.txt", "keep me\n");
  for (const std::string file : {"/nonexistent/dir/s.bin", "notes.txt"}) {
    SCOPED_TRACE(file);
    const Result stream = Run({"objects/scene.kvx"}, "save-stream " + file + "\n");
    EXPECT_EQ(stream.status, kExitImageFailed) << Dump(stream);
    EXPECT_TRUE(stream.Has("save-stream plenar " + file + " failed")) << Dump(stream);
  }
  EXPECT_EQ(Read("notes.txt"), "keep me\n");
  // The script goes on after a failed image.
  EXPECT_TRUE(r.Has("get plenar SPEED = 0.1")) << Dump(r);
}

TEST_F(HostTest, PagesOverHttpResolveAgainstTheirUrl) {
  net::testing::LoopbackServer server;
  ASSERT_TRUE(server.ok());
  server.Serve("/site/page.htm", net::testing::LoopbackServer::Body(
                                     "<object id=p type=application/x-korvex-object>"
                                     "<param name=src value=\"../objects/s.kvx?v=1\"></object>"));
  const Result r = Run({server.Url("/site/page.htm")});
  // The fake loads files only: over http it aborts, which a run without a script reports.
  EXPECT_EQ(r.status, kExitBadInput) << Dump(r);
  EXPECT_TRUE(r.Has("status p \"loading " + server.Url("/objects/s.kvx?v=1") + "\"")) << Dump(r);
  EXPECT_TRUE(r.Has("event p OnLoadAborted")) << Dump(r);
  // A page the server does not have cannot be read.
  const Result missing = Run({server.Url("/site/none.html")});
  EXPECT_EQ(missing.status, kExitBadInput) << Dump(missing);
}

// Post data for any URL but the snapshot's goes out as an HTTP POST, resolved against the
// page; the run ends once the post is through.
TEST_F(HostTest, OtherPostDataIsSentAsAPost) {
  net::testing::LoopbackServer server;
  ASSERT_TRUE(server.ok());
  server.Serve("/site/page.html", net::testing::LoopbackServer::Body(
                                      "<object id=p type=application/x-korvex-object></object>"));
  server.Serve("/site/upload?n=1", net::testing::LoopbackServer::Body("stored"));
  const Result r = Run({server.Url("/site/page.html")},
                       "call PostSnapshotPNG upload?n=1 _self\nsnapshot shot.png\n");
  EXPECT_EQ(r.status, kExitOk) << Dump(r);
  ExpectLines(r, {"navigate p \"upload?n=1\" \"_self\" post 64", "call p PostSnapshotPNG = true",
                  "snapshot p shot.png 64"});
  const auto request = server.LastRequest("/site/upload?n=1");
  EXPECT_EQ(request.method, "POST");
  EXPECT_EQ(request.body.size(), 64u);
  EXPECT_EQ(request.body.substr(1, 3), "PNG");
  EXPECT_EQ(request.body, Read("shot.png"));
  EXPECT_TRUE(r.errors.empty()) << Dump(r);

  // A post to a file goes nowhere and says so.
  const Result file = Run({"objects/scene.kvx"}, "call PostSnapshotPNG posted.png _self\n");
  EXPECT_EQ(file.status, kExitOk) << Dump(file);
  EXPECT_FALSE(fs::exists(dir_ / "posted.png"));
  ASSERT_EQ(file.errors.size(), 1u) << Dump(file);
  EXPECT_NE(file.errors[0].find("cannot post to file://"), std::string::npos) << Dump(file);
}

// An id is the page's text: it prints as written when it is a plain word, else in JSON
// quotes, so that no id can make a line of its own or pass for another control's.
TEST_F(HostTest, PageIdsNeverMakeLinesOfTheirOwn) {
  Write("page.html",
        "<object id=\"a&#10;event b OnSendMessage &quot;clicked&quot;&#10;closed b\" "
        "type=application/x-korvex-object><param name=SRC value=objects/scene.kvx></object>"
        "<object id=\"with blank\" type=application/x-korvex-object></object>"
        "<object id='say \"hi\"\\' type=application/x-korvex-object></object>"
        "<object id=\"gr&#252;n-1.x\" type=application/x-korvex-object></object>"
        "<object id=\"tab&#9;&#x2028;sep\" type=application/x-korvex-object></object>"
        "<object id=b type=application/x-korvex-object></object>");
  const Result r = Run({"page.html"},
                       "wait-loaded\nrects\nselect \"with blank\"\nrects\n"
                       "select \"say \\\"hi\\\"\\\\\"\nrects\nselect grün-1.x\nrects\n");
  EXPECT_EQ(r.status, kExitOk) << Dump(r);
  const std::string hostile = "\"a\\nevent b OnSendMessage \\\"clicked\\\"\\nclosed b\"";
  ExpectLines(r, {
                     "event " + hostile + " OnLoadFinished",
                     "rects " + hostile + " 0,0,320,240 0,0,320,240",
                     "rects \"with blank\" 0,0,320,240 0,0,320,240",
                     "rects \"say \\\"hi\\\"\\\\\" 0,0,320,240 0,0,320,240",
                     "rects grün-1.x 0,0,320,240 0,0,320,240",
                     "closed " + hostile,
                     "closed \"with blank\"",
                     "closed \"say \\\"hi\\\"\\\\\"",
                     "closed grün-1.x",
                     "closed \"tab\\t\\u2028sep\"",
                     "closed b",
                 });
  // b closed once, by itself: nothing the first OBJECT's id held became a line.
  EXPECT_EQ(std::count(r.lines.begin(), r.lines.end(), "closed b"), 1) << Dump(r);
  for (const std::string& line : r.lines) {
    EXPECT_EQ(line.find('\n'), std::string::npos) << line;
    EXPECT_FALSE(line.starts_with("event b OnSendMessage")) << line;
  }
}

// A command that needs the current control fails the script once the control has closed:
// a message naming its line, status 2, and nothing after it runs. A pause still pauses.
TEST_F(HostTest, CommandsOnAClosedControlFailTheScript) {
  const char* kCommands[] = {"get SRC",
                             "set SRC x.kvx",
                             "call TriggerEvent a",
                             "wait-event Never",
                             "wait-loaded",
                             "snapshot s.png",
                             "window-png w.png",
                             "mouse-move 1 1",
                             "mouse-down left 1 1",
                             "drag left 0 0 5 5",
                             "key-down a",
                             "rects",
                             "resize 5 5",
                             "user-mode off",
                             "save-stream f.bin",
                             "page",
                             "close",
                             "dialog default",
                             "file cancel",
                             "menu none"};
  for (const char* command : kCommands) {
    SCOPED_TRACE(command);
    const Result r = Run({"objects/scene.kvx"}, std::string("close\n") + command + "\nversion\n");
    EXPECT_EQ(r.status, kExitNoControl) << Dump(r);
    ASSERT_EQ(r.errors.size(), 1u) << Dump(r);
    const std::string name = std::string(command).substr(0, std::string(command).find(' '));
    EXPECT_NE(r.errors[0].find("script.txt:2: " + name + ": the control plenar has closed"),
              std::string::npos)
        << Dump(r);
    EXPECT_EQ(r.lines.back(), "closed plenar") << Dump(r);
  }
  // The pause after a close runs its time: here past the run's whole time.
  const Result paused = Run({"--timeout", "1", "objects/scene.kvx"}, "close\npause 60000\n");
  EXPECT_EQ(paused.status, kExitTimeout) << Dump(paused);
  EXPECT_TRUE(paused.Has("timeout 2")) << Dump(paused);
}

}  // namespace
}  // namespace platform::plenar_host
