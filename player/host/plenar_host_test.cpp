// plenar-host with the control library, headless, downloading the played scene over
// loopback http: the page and the object itself load, play and give a snapshot of the
// scene; a missing object aborts. Waits end with their load; runs repeat exactly.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "platform/base/png_io.h"
#include "platform/net/testing/loopback_server.h"
#include "platform/plenar_host/host_test_fixture.h"
#include "platform/plenar_host/options.h"
#include "platform/base/png_io.h"
#include "player/host/shown_pixels.h"

namespace platform::plenar_host {
namespace {

using net::testing::LoopbackServer;

std::string FileBytesOf(const char* path) {
  std::ifstream file(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(file), {});
}

std::string SceneBytes() { return FileBytesOf(KVX_SCENE_OBJECT); }

TEST_F(HostTest, ScenePlaysOverLoopbackHttp) {
  const std::string scene = SceneBytes();
  ASSERT_GT(scene.size(), 512u);
  LoopbackServer server;
  ASSERT_TRUE(server.ok());
  server.Serve("/site/scene.kvx", LoopbackServer::Body(scene));
  server.Serve("/site/page.html",
               LoopbackServer::Body("<object id=plenar type=application/x-korvex-object "
                                    "width=160 height=120><param name=SRC value=scene.kvx>"
                                    "<param name=BGCOLOR value=203040></object>"));
  struct Case {
    const char* path;
    bool loads;
  };
  const Case kCases[] = {
      {"/site/page.html", true},
      {"/site/scene.kvx", true},
      {"/site/missing.kvx", false},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.path);
    const size_t requests = server.Requests("/site/scene.kvx");
    if (!c.loads) {
      // The load ends aborted, and the player with it: nothing is left to snapshot, and
      // the run's status is the load's.
      const Result r = Run({"--timeout", "60", "--snapshot", "shot.png", server.Url(c.path)});
      EXPECT_EQ(r.status, kExitBadInput) << Dump(r);
      ExpectLines(r, {"event plenar OnLoadAborted", "snapshot plenar shot.png failed"});
      EXPECT_FALSE(r.Has("event plenar OnLoadFinished")) << Dump(r);
      continue;
    }
    const Result r = Run({"--timeout", "60", "--snapshot", "shot.png", server.Url(c.path)});
    EXPECT_EQ(r.status, kExitOk) << Dump(r);
    EXPECT_EQ(server.Requests("/site/scene.kvx"), requests + 1);
    ExpectLines(r, {"event plenar OnSceneLoaded", "event plenar OnLoadFinished",
                    "snapshot plenar shot.png " + std::to_string(Read("shot.png").size()),
                    "closed plenar"});
    EXPECT_LT(r.At("event plenar OnSceneLoaded"), r.At("event plenar OnLoadFinished"));
    // The picture is the scene's: more than a background.
    platform::base::PngImage image;
    std::string error;
    ASSERT_TRUE(platform::base::ReadPng(Path("shot.png"), &image, &error)) << error;
    const bool page = std::string(c.path).ends_with(".html");
    EXPECT_EQ(image.width, page ? 160u : 320u);
    EXPECT_EQ(image.height, page ? 120u : 240u);
    std::set<uint32_t> colours;
    const uint32_t channels = image.Channels();
    for (size_t i = 0; i + channels <= image.samples.size(); i += channels) {
      colours.insert(image.samples[i] << 16 | image.samples[i + 1] << 8 |
                     image.samples[i + channels - 1]);
    }
    EXPECT_GT(colours.size(), 16u);
  }
}

// A server that keeps sending after the object's last byte, whether it announced the
// object's size or 8 GiB: the load finishes once the reader has the whole object, and the
// rest of the transfer is dropped rather than read to an end that never comes.
TEST_F(HostTest, ALoadFinishesAtTheObjectsEndWhileTheServerKeepsSending) {
  const std::string scene = SceneBytes();
  ASSERT_GT(scene.size(), 512u);
  LoopbackServer server;
  ASSERT_TRUE(server.ok());
  struct Case {
    const char* path;
    int64_t announced;
  };
  const Case kCases[] = {
      {"/zeros.kvx", -1},
      {"/huge.kvx", int64_t{8} << 30},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.path);
    server.Serve(c.path, LoopbackServer::EndlessZeros(scene, c.announced));
    const Result r = Run({"--timeout", "60", "--snapshot", "shot.png", server.Url(c.path)});
    EXPECT_EQ(r.status, kExitOk) << Dump(r);
    ExpectLines(r, {"event plenar OnLoadFinished", "closed plenar"});
    EXPECT_FALSE(r.Has("event plenar OnLoadAborted")) << Dump(r);
    // What the transfer held back (socket buffers, a few of the feed's blocks), not a run's
    // worth of zeros.
    EXPECT_LT(server.BytesSent(c.path), scene.size() + (uint64_t{64} << 20));
  }
}

// A page served over http names local files as its object: an object, a file that is no
// object, and a missing file. None loads, and the page sees the same for each.
TEST_F(HostTest, RemotePageReachesNoLocalObject) {
  const std::string scene = SceneBytes();
  ASSERT_GT(scene.size(), 512u);
  std::ofstream(Path("local.kvx"), std::ios::binary) << scene;
  std::ofstream(Path("notes.txt")) << "not an object";
  LoopbackServer server;
  ASSERT_TRUE(server.ok());
  std::vector<std::vector<std::string>> seen;
  for (const std::string name : {"local.kvx", "notes.txt", "missing.kvx"}) {
    SCOPED_TRACE(name);
    server.Serve("/page.html",
                 LoopbackServer::Body("<object id=plenar type=application/x-korvex-object "
                                      "width=160 height=120><param name=SRC value=\"file://" +
                                      Path(name) + "\"></object>"));
    const Result r = Run({"--timeout", "30", server.Url("/page.html")});
    EXPECT_FALSE(r.Has("event plenar OnSceneLoaded")) << Dump(r);
    EXPECT_FALSE(r.Has("event plenar OnLoadFinished")) << Dump(r);
    seen.push_back(r.lines);
    seen.back().push_back("status " + std::to_string(r.status));
  }
  EXPECT_EQ(seen[0], seen[1]);
  EXPECT_EQ(seen[0], seen[2]);
}

// wait-loaded waits for the load begun last and tells how it ended: an aborted load (a
// missing file, a cut one, a LoadKorvex that cannot load) fails the run once the script
// has gone on to its end; a LoadKorvex is waited for, not the load before it; a load slower
// than the limit runs out.
TEST_F(HostTest, WaitLoadedEndsWithTheLoadBegunLast) {
  const std::string scene = SceneBytes();
  ASSERT_GT(scene.size(), 512u);
  Write("scene.kvx", scene);
  Write("cut.kvx", scene.substr(0, scene.size() / 2));
  LoopbackServer server;
  ASSERT_TRUE(server.ok());
  server.Serve("/slow.kvx", LoopbackServer::Slow(scene, 64, 200));
  const std::string good = Path("scene.kvx"), missing = Path("missing.kvx");
  struct Case {
    const char* name;
    std::string object;
    std::string script;
    int status;
    std::vector<std::string> lines;  // the starts of lines, in this order
    std::string error;               // the end of the last error line, if any
  };
  const Case kCases[] = {
      {"missing file",
       "missing.kvx",
       "wait-loaded 3000\nget Frame\n",
       kExitBadInput,
       {"event plenar OnLoadAborted", "get plenar Frame = 0"},
       "script.txt:1: wait-loaded: plenar: the object did not load (OnLoadAborted)"},
      {"cut file",
       "cut.kvx",
       "wait-loaded 3000\nget Frame\n",
       kExitBadInput,
       {"event plenar OnLoadAborted", "get plenar Frame = "},
       "script.txt:1: wait-loaded: plenar: the object did not load (OnLoadAborted)"},
      {"LoadKorvex of an object after a missing one",
       "missing.kvx",
       "pause 1500\ncall LoadKorvex \"" + good + "\"\nwait-loaded 5000\nget SRC\n",
       kExitOk,
       {"event plenar OnLoadAborted", "call plenar LoadKorvex ok", "event plenar OnLoadFinished",
        "get plenar SRC = \"file://"},
       ""},
      {"LoadKorvex of a missing file after an object",
       "scene.kvx",
       "wait-loaded\ncall LoadKorvex \"" + missing + "\"\nwait-loaded\nget SRC\n",
       kExitBadInput,
       {"event plenar OnLoadFinished", "call plenar LoadKorvex ok", "event plenar OnLoadAborted",
        "get plenar SRC = \"file://"},
       "script.txt:3: wait-loaded: plenar: the object did not load (OnLoadAborted)"},
      {"a load slower than the limit",
       server.Url("/slow.kvx"),
       "wait-loaded 500\nget SRC\n",
       kExitTimeout,
       {"timeout 1"},
       ""},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    const Result r = Run({"--timeout", "60", c.object}, c.script);
    EXPECT_EQ(r.status, c.status) << Dump(r);
    size_t at = 0;
    for (const std::string& start : c.lines) {
      const size_t found =
          std::find_if(r.lines.begin() + at, r.lines.end(),
                       [&](const std::string& line) { return line.rfind(start, 0) == 0; }) -
          r.lines.begin();
      EXPECT_LT(found, r.lines.size()) << start << "\n" << Dump(r);
      at = std::min(found, r.lines.size());
    }
    if (c.error.empty()) continue;
    ASSERT_FALSE(r.errors.empty()) << Dump(r);
    EXPECT_TRUE(r.errors.back().ends_with(c.error)) << Dump(r);
  }
}

// Headless, a run is a function of its page, its objects and its script: the same script
// run twice gives the same lines and the same pictures, byte for byte, with one control
// and with four, whose object turns, plays a sound, ticks a timer and answers an event.
TEST_F(HostTest, HeadlessRunsRepeatLineForLineAndPixelForPixel) {
  Write("bench.kvx", FileBytesOf(KVX_BENCH_OBJECT));
  const auto page = [&](const std::vector<std::string>& ids) {
    std::string html = "<html><body>";
    for (const std::string& id : ids) {
      html += "<object id=" + id +
              " type=application/x-korvex-object width=160 height=120>"
              "<param name=SRC value=bench.kvx></object>";
    }
    Write("page.html", html + "</body></html>");
  };
  struct Case {
    const char* name;
    std::vector<std::string> ids;
  };
  const Case kCases[] = {{"one control", {"a"}}, {"four controls", {"a", "b", "c", "d"}}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    page(c.ids);
    std::string script;
    for (const std::string& id : c.ids) script += "select " + id + "\nwait-loaded\n";
    script += "call TriggerEvent Wobble\npause 700\n";
    for (const std::string& id : c.ids) script += "select " + id + "\nsnapshot " + id + "1.png\n";
    script += "drag left 100 100 200 120 5\npause 300\n";
    for (const std::string& id : c.ids)
      script += "select " + id + "\nget Frame\nsnapshot " + id + "2.png\n";
    std::vector<std::string> lines[2];
    std::vector<std::string> pictures[2];
    for (int run = 0; run < 2; ++run) {
      const Result r = Run({"--timeout", "120", "page.html"}, script);
      EXPECT_EQ(r.status, kExitOk) << Dump(r);
      lines[run] = r.lines;
      for (const std::string& id : c.ids) {
        pictures[run].push_back(Read(id + "1.png"));
        pictures[run].push_back(Read(id + "2.png"));
      }
    }
    EXPECT_EQ(lines[0], lines[1]);
    ASSERT_EQ(pictures[0].size(), pictures[1].size());
    for (size_t i = 0; i < pictures[0].size(); ++i) {
      SCOPED_TRACE(i);
      EXPECT_GT(pictures[0][i].size(), 8u);
      EXPECT_TRUE(pictures[0][i] == pictures[1][i]);
    }
    // Time moved: the cube turned between the two pictures, and the timer ticked.
    EXPECT_NE(pictures[0][0], pictures[0][1]);
    for (const std::string& id : c.ids)
      EXPECT_NE(
          std::find(lines[0].begin(), lines[0].end(), "event " + id + " OnSendMessage \"tick\""),
          lines[0].end())
          << id;
  }
}

// A page of huge OBJECTs costs plenar-host the bound on the pixels all controls show, not
// what the boxes ask for: two boxes of 8000 x 8000 (64 million pixels each) take no more
// memory above a page of one ordinary box than the bound's pixels held a few times over
// (the window's picture, the renderer's colour and depth, its presentation).
TEST_F(HostTest, APageOfHugeObjectsCostsTheBoundOnShownPixels) {
  std::ofstream(Path("scene.kvx"), std::ios::binary) << SceneBytes();
  const auto page = [&](const std::string& name, int count, int side) {
    std::string html;
    for (int i = 0; i < count; ++i) {
      html += "<object id=p" + std::to_string(i) +
              " type=application/x-korvex-object width=" + std::to_string(side) +
              " height=" + std::to_string(side) + "><param name=SRC value=scene.kvx></object>";
    }
    Write(name, html);
  };
  page("ordinary.html", 1, 480);
  page("huge.html", 2, 8000);
  // The run in a process of its own, whose peak resident memory is the page's.
  const auto peak_kb = [&](const std::string& name, int count) -> long {
    std::string script;
    for (int i = 0; i < count; ++i) script += "select p" + std::to_string(i) + "\nwait-loaded\n";
    const pid_t child = fork();
    if (child == 0) {
      const Result r = Run({"--timeout", "60", Path(name)}, script + "pause 300\n");
      _exit(r.status == 0 && r.Has("event p0 OnLoadFinished") ? 0 : 1);
    }
    int status = 0;
    rusage usage{};
    if (child < 0 || wait4(child, &status, 0, &usage) != child || !WIFEXITED(status) ||
        WEXITSTATUS(status) != 0)
      return -1;
    return usage.ru_maxrss;
  };
  const long ordinary = peak_kb("ordinary.html", 1);
  const long huge = peak_kb("huge.html", 2);
  ASSERT_GT(ordinary, 0);
  ASSERT_GT(huge, 0);
  constexpr long kBytesAShownPixel = 24;
  EXPECT_LT(huge - ordinary, plenar::kShownPixels * kBytesAShownPixel / 1024)
      << huge << " KB against " << ordinary << " KB";
}

}  // namespace
}  // namespace platform::plenar_host
