// libnetpane.so in xtra-host, headless on the simulated browser, against a loopback server:
// the classes it lists and registers, and scripts of a member and its sprite browsing.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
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
using xtras::testing::RunArgs;
using xtras::testing::RunResult;
using xtras::testing::RunScript;

std::string Page(const std::string& title) {
  return "<html><head><title>" + title + "</title></head><body>" + title + "</body></html>";
}

constexpr const char* kAdsSpellings[] = {"//ads.html", "/.//ads.html", "/%2fads.html",
                                         "/;x/ads.html"};

class NetpaneXtraHostTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(server_.ok());
    setenv("KVX_BROWSER", "sim", 1);
    for (const char* name : {"a", "b", "Ads", "ads"}) {
      server_.Serve(std::string("/") + name + ".html", LoopbackServer::Body(Page(name)));
    }
    server_.Serve("/clean.html", LoopbackServer::Redirect("/ads.html"));
    // Spellings of the ads page that a server folding empty segments serves as that page,
    // and a redirect to one of them.
    for (const char* path : kAdsSpellings) server_.Serve(path, LoopbackServer::Body(Page("Ads")));
    server_.Serve("/fold.html", LoopbackServer::Redirect("/.//ads.html"));
    const std::string url = server_.Url("/");
    const size_t colon = url.rfind(':');
    setenv("PORT", url.substr(colon + 1, url.find('/', colon) - colon - 1).c_str(), 1);
  }
  void TearDown() override {
    unsetenv("KVX_BROWSER");
    unsetenv("PORT");
  }

  // Runs the script after a member m browsing `start` in sprite s (settings before the
  // sprite); the run ends as xtra-host ends every run.
  RunResult Browse(const std::string& settings, const std::string& script,
                   const std::string& start = "http://127.0.0.1:${PORT}/a.html") {
    const std::string path = platform::base::CreateTempFile("npx");
    std::ofstream(path) << "load libnetpane.so\n"
                           "member m mvnetpane\n"
                           "set m startURL \""
                        << start
                        << "\"\n"
                           "set m loadURL 1\n"
                        << settings
                        << "sprite s m\n"
                           "play\n"
                           "wait s lastevent \"DocumentComplete\"\n"
                        << script;
    RunResult run = RunArgs({path});
    std::remove(path.c_str());
    return run;
  }

  LoopbackServer server_;
};

TEST_F(NetpaneXtraHostTest, ListsAndRegistersByName) {
  const RunResult list = RunArgs({"list", "libnetpane.so"});
  ASSERT_EQ(list.status, 0) << list.text;
  ASSERT_EQ(list.out.size(), 9u) << list.text;
  EXPECT_EQ(list.out.back(), "terminator");

  const RunResult reg = RunArgs({"register", "libnetpane.so"});
  ASSERT_EQ(reg.status, 0) << reg.text;
  std::vector<std::string> keys;
  for (size_t i = 1; i + 1 < reg.out.size(); ++i) {
    keys.push_back(reg.out[i].substr(0, reg.out[i].find(' ')));
  }
  EXPECT_EQ(keys, (std::vector<std::string>{"symbolString", "displayNameString",
                                             "displayCategoryString", "actorType", "assetCaps",
                                             "msgTable"}))
      << reg.text;
  // The method table is one JSON text of 14 lines.
  const std::string& table = reg.out[reg.out.size() - 2];
  size_t lines = 0;
  for (size_t at = table.find("\\n"); at != std::string::npos; at = table.find("\\n", at + 2)) {
    ++lines;
  }
  EXPECT_EQ(lines, 14u) << table;
  EXPECT_EQ(reg.out.back(), "unload ok");
}

TEST_F(NetpaneXtraHostTest, LoadsTheStartPageAndGoesBack) {
  const RunResult run = Browse("",
                               "get s lasttitle\n"
                               "call s GoBack\n"
                               "call s Navigate \"http://127.0.0.1:${PORT}/b.html\"\n"
                               "wait s lasttitle \"b\"\n"
                               "wait s lastevent \"DocumentComplete\"\n"
                               "call s GoBack\n"
                               "wait s lasttitle \"a\"\n");
  ASSERT_EQ(run.status, 0) << run.text;
  EXPECT_TRUE(Has(run, "get s lasttitle = \"a\"")) << run.text;
  EXPECT_TRUE(Has(run, "call s GoBack = \"disabled\"")) << run.text;
  EXPECT_EQ(run.out[run.out.size() - 2], "alive 0") << run.text;
  EXPECT_EQ(run.out.back(), "unload libnetpane.so ok") << run.text;
}

TEST_F(NetpaneXtraHostTest, BlockedEntryStopsEveryWayToThePage) {
  const std::string settings =
      "set m blockenabled 1\n"
      "call m addblockedentry \"ADS\"\n";
  for (const std::string& url :
       {std::string("http://127.0.0.1:${PORT}/Ads.html"), std::string("http://127.0.0.1:${PORT}/%61ds.html"),
        std::string("http://127.0.0.1:${PORT}/clean.html"),
        std::string("javascript:location='/ads.html'")}) {
    SCOPED_TRACE(url);
    const RunResult run = Browse(settings, "call s Navigate \"" + url +
                                               "\"\n"
                                               "wait s lastevent \"NavigationBlocked\"\n"
                                               "call s GetLocationURL\n");
    ASSERT_EQ(run.status, 0) << run.text;
    EXPECT_TRUE(Has(run, "call s GetLocationURL = \"" + server_.Url("/a.html") + "\""))
        << run.text;
    EXPECT_EQ(run.out.back(), "unload libnetpane.so ok") << run.text;
  }
}

// A Unicode host is fetched by its ASCII name, as WebKit fetches it, with or without a
// list; every spelling of it meets the same entries. Names under "localhost" reach the
// loopback server without a resolver of our own.
TEST_F(NetpaneXtraHostTest, UnicodeHostsAreFetchedAndFilteredByTheirAsciiName) {
  server_.Serve("/b.html", LoopbackServer::Body(Page("b")));
  const std::string unicode =
      "http://b\xC3\xBC"
      "cher.localhost:${PORT}";
  for (const char* settings :
       {"", "set m allowenabled 1\ncall m addallowedentry \"xn--bcher-kva.localhost\"\n"}) {
    SCOPED_TRACE(settings);
    const size_t before = server_.Requests("/b.html");
    const RunResult run = Browse(settings, "call s Navigate \"" + unicode +
                                               "/b.html\"\n"
                                               "wait s lasttitle \"b\"\n");
    ASSERT_EQ(run.status, 0) << run.text;
    EXPECT_EQ(server_.Requests("/b.html"), before + 1) << run.text;
  }
  for (const std::string& url :
       {unicode + "/ads.html", std::string("http://XN--BCHER-KVA.localhost:${PORT}/ads.html"),
        std::string("http://B\xC3\x9C"
                    "CHER.localhost:${PORT}/ads.html"),
        std::string("http://bu\xCC\x88"
                    "cher.localhost:${PORT}/ads.html")}) {
    SCOPED_TRACE(url);
    const RunResult run = Browse(
        "set m blockenabled 1\ncall m addblockedentry \"b\xC3\xBC"
        "cher.localhost:${PORT}/ads\"\n",
        "call s Navigate \"" + url +
            "\"\n"
            "wait s lastevent \"NavigationBlocked\"\n");
    ASSERT_EQ(run.status, 0) << run.text;
    EXPECT_EQ(server_.Requests("/ads.html"), 0u) << run.text;
  }
}

// Hosts and words of every script, symbols and emoji, and this machine's other addresses,
// browsed through a loopback proxy that answers for any host (no resolver needed, every
// fetch counted): what a blocked entry names is never fetched, whichever way it is spelt,
// and a page the lists allow still is.
TEST_F(NetpaneXtraHostTest, EveryScriptAndAddressIsFilteredAsItIsFetched) {
  LoopbackServer proxy;
  ASSERT_TRUE(proxy.ok());
  std::vector<testing::ProxiedSpelling> cases =
      testing::ProxiedSpellings(std::getenv("PORT"), testing::Fetcher::kCurl);
  // The punycode spellings typed as such.
  cases.push_back({"\xE2\x99\xA5.example", "http://xn--g6h.example/ads.html",
                   "http://xn--g6h.example/ads.html"});
  cases.push_back(
      {"b\xC3\xBC"
       "cher",
       "http://xn--online-bcher-klb.example/a.html", "http://xn--online-bcher-klb.example/a.html"});
  const std::string start = "http://start.example/a.html";
  proxy.Serve(start, LoopbackServer::Body(Page("a")));
  proxy.Serve("http://start.example/b.html", LoopbackServer::Body(Page("b")));
  for (const auto& c : cases) proxy.Serve(c.fetched, LoopbackServer::Body(Page("Ads")));
  setenv("http_proxy", proxy.Url("").c_str(), 1);
  unsetenv("no_proxy");
  unsetenv("NO_PROXY");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    const size_t before = proxy.Requests("http://start.example/b.html");
    const RunResult run =
        Browse("set m blockenabled 1\ncall m addblockedentry \"" + c.entry + "\"\n",
               "call s Navigate \"" + c.url +
                   "\"\n"
                   "wait s lastevent \"NavigationBlocked\"\n"
                   "call s Navigate \"http://start.example/b.html\"\n"
                   "wait s lasttitle \"b\"\n",
               start);
    ASSERT_EQ(run.status, 0) << run.text;
    EXPECT_EQ(proxy.Requests(c.fetched), 0u) << run.text;
    EXPECT_EQ(proxy.Requests("http://start.example/b.html"), before + 1) << run.text;
  }
  unsetenv("http_proxy");
}

// A member read again from its stored properties hands its lists to the sprites it has:
// their filters go by what the member reads, as a new sprite's would.
TEST_F(NetpaneXtraHostTest, ReloadedListsReachTheSprites) {
  const std::string stored = platform::base::CreateTempFile("npx");
  const RunResult run = Browse("",
                               "set m blockenabled 1\n"
                               "call m addblockedentry \"ads\"\n"
                               "save m " +
                                   stored +
                                   "\n"
                                   "call m removeblockedentry 1\n"
                                   "call m addblockedentry \"news\"\n"
                                   "reload m " +
                                   stored +
                                   "\n"
                                   "get m blockedentries\n"
                                   "call s Navigate \"http://127.0.0.1:${PORT}/ads.html\"\n"
                                   "wait s lastevent \"NavigationBlocked\"\n");
  std::remove(stored.c_str());
  ASSERT_EQ(run.status, 0) << run.text;
  EXPECT_TRUE(Has(run, "get m blockedentries = [\"ads\"]")) << run.text;
  EXPECT_EQ(server_.Requests("/ads.html"), 0u) << run.text;
}

// Every way the member's lists change reaches the sprite already browsing, as it would a
// new one: after "ads" gave way to "casino" (by Lingo, by the properties dialog, by reading
// a stored block again), casino.html is blocked and ads.html loads.
TEST_F(NetpaneXtraHostTest, EveryChangeToTheListsReachesTheLiveSprite) {
  server_.Serve("/casino.html", LoopbackServer::Body(Page("casino")));
  const std::string stored = platform::base::CreateTempFile("npx");
  const struct {
    const char* name;
    std::string change;
  } kCases[] = {
      {"Lingo", "call m removeblockedentry 1\ncall m addblockedentry \"casino\"\n"},
      {"dialog", "dialog dblclick:1008=0 ok\ndialog text:1013=casino ok\nprops m\n"},
      {"reload", "call m removeblockedentry 1\ncall m addblockedentry \"casino\"\nsave m " +
                     stored +
                     "\ncall m removeblockedentry 1\ncall m addblockedentry \"ads\"\nreload m " +
                     stored + "\n"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    const size_t ads_before = server_.Requests("/ads.html");
    const RunResult run = Browse("set m blockenabled 1\ncall m addblockedentry \"ads\"\n",
                                 c.change +
                                     "get m blockedentries\n"
                                     "call s Navigate \"http://127.0.0.1:${PORT}/casino.html\"\n"
                                     "wait s lastevent \"NavigationBlocked\"\n"
                                     "call s Navigate \"http://127.0.0.1:${PORT}/ads.html\"\n"
                                     "wait s lasttitle \"ads\"\n");
    ASSERT_EQ(run.status, 0) << run.text;
    EXPECT_TRUE(Has(run, "get m blockedentries = [\"casino\"]")) << run.text;
    EXPECT_EQ(server_.Requests("/casino.html"), 0u) << run.text;
    EXPECT_EQ(server_.Requests("/ads.html"), ads_before + 1) << run.text;
  }
  std::remove(stored.c_str());
}

// Texts longer than their fields (a blocked entry, the start URL) are cut at a whole
// character wherever they pass a fixed buffer, the host's own included.
TEST_F(NetpaneXtraHostTest, LongTextsAreCutAtAWholeCharacter) {
  std::string euros;
  for (int i = 0; i < 100; ++i) euros += "\xE2\x82\xAC";  // 300 bytes of 3-byte characters
  const RunResult run = RunScript(
      "load libnetpane.so\n"
      "member m mvnetpane\n"
      "call m addblockedentry \"" +
      euros +
      "\"\n"
      "call m addallowedentry \"x" +
      euros +
      "\"\n"
      "set m startURL \"xx" +
      euros +
      "\"\n"
      "get m blockedentries\n"
      "get m allowedentries\n"
      "get m startURL\n");
  ASSERT_EQ(run.status, 0) << run.text;
  // 254 bytes hold 84 of them, after one or two letters 84 and 84.
  const std::string kept = euros.substr(0, 84 * 3);
  EXPECT_TRUE(Has(run, "get m blockedentries = [\"" + kept + "\"]")) << run.text;
  EXPECT_TRUE(Has(run, "get m allowedentries = [\"x" + kept + "\"]")) << run.text;
  EXPECT_TRUE(Has(run, "get m startURL = \"xx" + kept + "\"")) << run.text;
}

// The properties dialog edits the member through its controls and entry dialogs, each
// answered by a script line: OK writes back, Cancel leaves the member as it was (also the
// switch an add set at once), a double-click modifies an entry, a delete that empties a
// list switches it off.
TEST_F(NetpaneXtraHostTest, PropertiesAndQuestionDialogsAreAnswered) {
  const RunResult props = RunScript(
      "load libnetpane.so\n"
      "member m mvnetpane\n"
      "dialog click:1013 text:1003=http://localhost/start.html check:1005 ok\n"
      "dialog text:1013=ads ok\n"
      "props m\n"
      "get m blockedentries\n"
      "get m blockenabled\n"
      "get m startURL\n"
      "get m loadURL\n"
      "dialog click:1011 cancel\n"
      "dialog cancel\n"
      "props m\n"
      "get m allowedentries\n"
      "get m allowenabled\n"
      "dialog dblclick:1008=0 ok\n"
      "dialog text:1013=track ok\n"
      "props m\n"
      "get m blockedentries\n"
      "dialog select:1008=0 click:1014 ok\n"
      "props m\n"
      "get m blockedentries\n"
      "get m blockenabled\n");
  ASSERT_EQ(props.status, 0) << props.text;
  for (const char* line :
       {"dialog \"Add Entry\" -> 1", "props m changed=2", "get m blockedentries = [\"ads\"]",
        "get m blockenabled = 1", "get m startURL = \"http://localhost/start.html\"",
        "get m loadURL = 1", "dialog \"Add Entry\" -> 2", "get m allowedentries = []",
        "get m allowenabled = 0", "dialog \"Modify Entry\" -> 1",
        "get m blockedentries = [\"track\"]", "get m blockedentries = []",
        "get m blockenabled = 0"}) {
    EXPECT_TRUE(Has(props, line)) << line << "\n" << props.text;
  }

  // GetURLToNavigate asks in its dialog; GetFileToNavigate in the file dialog.
  const RunResult ask = Browse("",
                               "dialog text:1003=http://typed.example/ ok\n"
                               "call s GetURLToNavigate\n"
                               "dialog cancel\n"
                               "call s GetURLToNavigate\n"
                               "file /tmp/chosen.html\n"
                               "call s GetFileToNavigate\n");
  ASSERT_EQ(ask.status, 0) << ask.text;
  EXPECT_TRUE(Has(ask, "call s GetURLToNavigate = \"http://typed.example/\"")) << ask.text;
  EXPECT_TRUE(Has(ask, "call s GetFileToNavigate = \"/tmp/chosen.html\"")) << ask.text;
}

TEST_F(NetpaneXtraHostTest, AllowedEntryMatchesTheHostOnly) {
  const std::string settings =
      "set m allowenabled 1\n"
      "call m addallowedentry \"127.0.0.1\"\n";
  for (const std::string& url : {std::string("http://example.invalid:${PORT}/?127.0.0.1"),
                                 std::string("data:text/html,<title>x</title>")}) {
    SCOPED_TRACE(url);
    const RunResult run = Browse(settings, "call s Navigate \"" + url +
                                               "\"\n"
                                               "wait s lastevent \"NavigationBlocked\"\n"
                                               "call s GetLocationURL\n");
    ASSERT_EQ(run.status, 0) << run.text;
    EXPECT_TRUE(Has(run, "call s GetLocationURL = \"" + server_.Url("/a.html") + "\""))
        << run.text;
  }
}

// URLs that spell the loopback host so that a filter reading the text naively takes it for
// another (user information escaped to end the host early, numeric spellings of the
// address, dot segments and backslashes before a blocked path): none reaches the server.
TEST_F(NetpaneXtraHostTest, RespeltUrlsReachNothingTheListsForbid) {
  struct Case {
    const char* settings;
    const char* url;
  };
  const Case kCases[] = {
      {"set m allowenabled 1\ncall m addallowedentry \"localhost\"\n",
       "http://localhost%2f@127.0.0.1:${PORT}/ads.html"},
      {"set m allowenabled 1\ncall m addallowedentry \"localhost\"\n",
       "http://localhost%252f@127.0.0.1:${PORT}/ads.html"},
      {"set m allowenabled 1\ncall m addallowedentry \"localhost\"\n",
       "http://localhost%23@127.0.0.1:${PORT}/ads.html"},
      {"set m allowenabled 1\ncall m addallowedentry \"localhost\"\n",
       "http://localhost%3f@127.0.0.1:${PORT}/ads.html"},
      {"set m blockenabled 1\ncall m addblockedentry \"127.0.0.1:${PORT}/ads\"\n",
       "http://2130706433:${PORT}/ads.html"},
      {"set m blockenabled 1\ncall m addblockedentry \"127.0.0.1:${PORT}/ads\"\n",
       "http://127.1:${PORT}/ads.html"},
      {"set m blockenabled 1\ncall m addblockedentry \"127.0.0.1:${PORT}/ads\"\n",
       "http://0x7f.0.0.1:${PORT}/ads.html"},
      {"set m blockenabled 1\ncall m addblockedentry \"127.0.0.1:${PORT}/ads\"\n",
       "http://0177.0.0.1:${PORT}/ads.html"},
      {"set m blockenabled 1\ncall m addblockedentry \"localhost:${PORT}/ads\"\n",
       "http://localhost:${PORT}/x/../ads.html"},
      {"set m blockenabled 1\ncall m addblockedentry \"localhost:${PORT}/ads\"\n",
       "http://localhost:${PORT}/x/%2e%2e/ads.html"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.url);
    const std::string path = platform::base::CreateTempFile("npx");
    std::ofstream(path) << "load libnetpane.so\n"
                           "member m mvnetpane\n"
                           "set m startURL \"http://localhost:${PORT}/a.html\"\n"
                           "set m loadURL 1\n"
                        << c.settings
                        << "sprite s m\n"
                           "play\n"
                           "wait s lastevent \"DocumentComplete\"\n"
                           "call s Navigate \""
                        << c.url
                        << "\"\n"
                           "wait s lastevent \"NavigationBlocked\"\n";
    const RunResult run = RunArgs({path});
    std::remove(path.c_str());
    ASSERT_EQ(run.status, 0) << run.text;
    EXPECT_EQ(server_.Requests("/ads.html"), 0u) << run.text;
  }
}

// A blocked entry with a path blocks the spellings a server folds into that path (empty
// segments, escaped slashes, ";parameters"), typed or reached through a redirect hop; an
// allowed entry with a path admits only that path and what lies below it, by segments.
TEST_F(NetpaneXtraHostTest, PathEntriesHoldForEverySpellingAServerFolds) {
  struct Case {
    const char* start;
    const char* settings;
    const char* url;
  };
  const Case kCases[] = {
      {"/a.html", "set m blockenabled 1\ncall m addblockedentry \"localhost:${PORT}/ads\"\n",
       "http://localhost:${PORT}//ads.html"},
      {"/a.html", "set m blockenabled 1\ncall m addblockedentry \"localhost:${PORT}/ads\"\n",
       "http://localhost:${PORT}/.//ads.html"},
      {"/a.html", "set m blockenabled 1\ncall m addblockedentry \"localhost:${PORT}/ads\"\n",
       "http://localhost:${PORT}/%2fads.html"},
      {"/a.html", "set m blockenabled 1\ncall m addblockedentry \"localhost:${PORT}/ads\"\n",
       "http://localhost:${PORT}/;x/ads.html"},
      {"/a.html", "set m blockenabled 1\ncall m addblockedentry \"localhost:${PORT}/ads\"\n",
       "http://localhost:${PORT}/fold.html"},
      {"/pub/a.html", "set m allowenabled 1\ncall m addallowedentry \"localhost:${PORT}/pub\"\n",
       "http://localhost:${PORT}/publicity.html"},
      {"/pub/a.html", "set m allowenabled 1\ncall m addallowedentry \"localhost:${PORT}/pub\"\n",
       "http://localhost:${PORT}/pub-admin/a.html"},
      // Allowed paths keep case: another folder to a case-blind server.
      {"/pub/a.html", "set m allowenabled 1\ncall m addallowedentry \"localhost:${PORT}/pub\"\n",
       "http://localhost:${PORT}/Pub/a.html"},
      // This host under its other names.
      {"/a.html", "set m blockenabled 1\ncall m addblockedentry \"127.0.0.1:${PORT}/ads\"\n",
       "http://localhost:${PORT}/ads.html"},
      {"/a.html", "set m blockenabled 1\ncall m addblockedentry \"127.0.0.1:${PORT}/ads\"\n",
       "http://0:${PORT}/ads.html"},
      {"/a.html", "set m blockenabled 1\ncall m addblockedentry \"127.0.0.1:${PORT}/ads\"\n",
       "http://0.0.0.0:${PORT}/ads.html"},
      {"/a.html", "set m blockenabled 1\ncall m addblockedentry \"127.0.0.1:${PORT}/ads\"\n",
       "http://0x0:${PORT}/ads.html"},
      {"/a.html", "set m blockenabled 1\ncall m addblockedentry \"127.0.0.1:${PORT}/ads\"\n",
       "http://LOCALHOST:${PORT}/ads.html"},
      {"/a.html", "set m blockenabled 1\ncall m addblockedentry \"127.0.0.1:${PORT}/ads\"\n",
       "http://a.localhost:${PORT}/ads.html"},
      {"/a.html", "set m blockenabled 1\ncall m addblockedentry \"[::1]:${PORT}/ads\"\n",
       "http://127.0.0.1:${PORT}/ads.html"},
  };
  server_.Serve("/pub/a.html", LoopbackServer::Body(Page("pub")));
  server_.Serve("/Pub/a.html", LoopbackServer::Body(Page("Ads")));
  server_.Serve("/publicity.html", LoopbackServer::Body(Page("Ads")));
  server_.Serve("/pub-admin/a.html", LoopbackServer::Body(Page("Ads")));
  const auto fetched = [&] {
    size_t count = server_.Requests("/ads.html") + server_.Requests("/publicity.html") +
                   server_.Requests("/pub-admin/a.html") + server_.Requests("/Pub/a.html");
    for (const char* path : kAdsSpellings) count += server_.Requests(path);
    return count;
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.url);
    const std::string path = platform::base::CreateTempFile("npx");
    std::ofstream(path) << "load libnetpane.so\n"
                           "member m mvnetpane\n"
                           "set m startURL \"http://localhost:${PORT}"
                        << c.start
                        << "\"\n"
                           "set m loadURL 1\n"
                        << c.settings
                        << "sprite s m\n"
                           "play\n"
                           "wait s lastevent \"DocumentComplete\"\n"
                           "call s Navigate \""
                        << c.url
                        << "\"\n"
                           "wait s lastevent \"NavigationBlocked\"\n"
                           "call s GetLocationURL\n";
    const RunResult run = RunArgs({path});
    std::remove(path.c_str());
    ASSERT_EQ(run.status, 0) << run.text;
    EXPECT_TRUE(Has(run, "call s GetLocationURL = \"http://localhost:" +
                             std::string(std::getenv("PORT")) + c.start + "\""))
        << run.text;
    EXPECT_EQ(fetched(), 0u) << run.text;
  }
  // The allowed entry still admits its own path and what lies below it.
  const std::string path = platform::base::CreateTempFile("npx");
  std::ofstream(path) << "load libnetpane.so\n"
                         "member m mvnetpane\n"
                         "set m startURL \"http://localhost:${PORT}/pub/a.html\"\n"
                         "set m loadURL 1\n"
                         "set m allowenabled 1\n"
                         "call m addallowedentry \"localhost:${PORT}/pub\"\n"
                         "sprite s m\n"
                         "play\n"
                         "wait s lastevent \"DocumentComplete\"\n"
                         "get s lasttitle\n";
  const RunResult run = RunArgs({path});
  std::remove(path.c_str());
  ASSERT_EQ(run.status, 0) << run.text;
  EXPECT_TRUE(Has(run, "get s lasttitle = \"pub\"")) << run.text;
}

// The stage's picture shows the browser's window as it is, black title text included: the
// window covers the stage by its area, whatever its pixels' values.
TEST_F(NetpaneXtraHostTest, StagePictureKeepsThePagesBlackText) {
  const std::string png = platform::base::CreateTempFile("npx") + ".png";
  const RunResult run = Browse("", "png " + png + "\n");
  ASSERT_EQ(run.status, 0) << run.text;
  platform::base::PngImage image;
  std::string error;
  ASSERT_TRUE(platform::base::ReadPng(png, &image, &error)) << error;
  std::remove(png.c_str());
  size_t black = 0;
  for (uint32_t y = 0; y < image.height; ++y) {
    for (uint32_t x = 0; x < image.width; ++x) black += platform::xtra_host::PngPixel(image, x, y) == 0;
  }
  EXPECT_GT(black, 0u);
}

// The member's saved block, byte for byte against one built by hand from the stored layout:
// the settings the blocked-entry runs use.
TEST_F(NetpaneXtraHostTest, SavesTheSettingsAsTheStoredBlock) {
  const std::string block = platform::base::CreateTempFile("npb");
  const RunResult run = RunScript("load libnetpane.so\n"
                                  "member m mvnetpane\n"
                                  "set m startURL \"http://127.0.0.1:8000/a.html\"\n"
                                  "set m blockenabled 1\n"
                                  "call m addblockedentry \"ADS\"\n"
                                  "save m " + block + "\n");
  ASSERT_EQ(run.status, 0) << run.text;
  EXPECT_TRUE(Has(run, "save m 25292 = 0x00000000")) << run.text;
  std::ifstream in(block, std::ios::binary);
  const std::string saved((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::remove(block.c_str());

  std::string golden(25292, '\0');
  auto i32 = [&](size_t offset, int32_t value) {
    for (int i = 0; i < 4; ++i) golden[offset + i] = static_cast<char>(value >> (8 * i));
  };
  i32(0, 1);      // loadURL
  i32(8, 1);      // one blocked entry
  i32(16, 1);     // blockenabled
  i32(20, 1);     // opennewwindow
  i32(32, 3000);  // version
  i32(40, 1);     // showscrollbars
  golden.replace(44, 28, "http://127.0.0.1:8000/a.html");
  golden.replace(809, 3, "ADS");
  EXPECT_TRUE(saved == golden);
  EXPECT_EQ(run.out.back(), "unload libnetpane.so ok") << run.text;
}

TEST_F(NetpaneXtraHostTest, WithoutABrowserTheSpriteSaysSo) {
  const std::string path = platform::base::CreateTempFile("npx");
  std::ofstream(path) << "load libnetpane.so\n"
                         "member m mvnetpane\n"
                         "sprite s m\n"
                         "play\n"
                         "frame\n"
                         "call s GoHome\n";
  const RunResult run = RunArgs({"--no-browser", path});
  std::remove(path.c_str());
  ASSERT_EQ(run.status, 0) << run.text;
  EXPECT_TRUE(Has(run, "dialog \"Browser not found!\" -> 1")) << run.text;
  EXPECT_TRUE(Has(run, "message \"browser not loaded\"")) << run.text;
}

}  // namespace
}  // namespace netpane
