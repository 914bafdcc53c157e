// The browser control on the simulated browser, driven as a container drives it, against
// the loopback server. Loads run on the download layer's workers (hence the threads label).
#include "platform/web/browser_control.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "platform/com/bstr.h"
#include "platform/com/class_registry.h"
#include "platform/com/connection_point.h"
#include "platform/com/dispatch.h"
#include "platform/com/doc_host.h"
#include "platform/com/ole_bases.h"
#include "platform/net/testing/loopback_server.h"
#include "platform/net/testing/queue_pump.h"
#include "platform/net/url.h"
#include "platform/settings/registry.h"
#include "platform/web/browser_engine.h"
#include "platform/web/browser_test_support.h"
#include "platform/window/backend.h"
#include "platform/window/messages.h"
#include "platform/window/window_system.h"

namespace platform::web {
namespace {

using BrowserControlTest = testing::BrowserFixture;
using com::ComPtr;
using com::HRESULT;
using com::Variant;
using com::BOOL;
using com::DWORD;
using com::WORD;
using net::testing::LoopbackServer;
using net::testing::PumpUntil;
using testing::Site;
using testing::Sink;

// Each case gets a fresh control and sink, so every load is the first page of its own history.
// That is why both CommandStateChange events report false for all five URLs and why the whole
// event list can be compared exactly.
TEST_F(BrowserControlTest, OneNavigationInOrder) {
  ServeHtml("/a.html", "Page A");
  LoopbackServer::Response plain = LoopbackServer::Body("just text");
  plain.headers.push_back({"Content-Type", "text/plain"});
  server_.Serve("/notes", plain);
  server_.Serve("/untitled.html", LoopbackServer::Body("<p>no title</p>"));
  // The file does hold a title, but its case expects the URL as title: without an extension it
  // loads as application/octet-stream, and the title of such a page is not taken from its content.
  const std::string file = net::testing::WriteTempFile("<title>From a file</title>");
  ASSERT_FALSE(file.empty());
  const std::string file_url = net::FileUrlFromPath(file);

  struct Case {
    std::string url;
    std::string title;  // what TitleChange and LocationName give
    std::string type;
  };
  // The cases cover the title rule from both sides. A page with a title element reports it; plain
  // text, untitled HTML, a file of unknown type and about:blank all fall back to the full URL.
  const Case kCases[] = {
      {server_.Url("/a.html"), "Page A", "HTML Document"},
      {server_.Url("/notes"), server_.Url("/notes"), "text/plain"},
      {server_.Url("/untitled.html"), server_.Url("/untitled.html"), "HTML Document"},
      {file_url, file_url, "application/octet-stream"},  // a temporary file has no extension
      {"about:blank", "about:blank", "HTML Document"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.url);
    ComPtr<Sink> sink;
    ComPtr<com::IDispatch> browser = Make(&sink);
    ASSERT_TRUE(browser);
    ASSERT_EQ(Navigate(browser.Get(), c.url), com::S_OK);
    // Navigate returns while the load is still under way. Busy has to be read before Settle pumps
    // the queue, because by the end of the case it is false again.
    EXPECT_EQ(Text(browser.Get(), kDispidBusy), "true");
    ASSERT_TRUE(Settle(*sink.Get()));
    // The order is part of the contract. The sink is asked before the download begins, the title
    // and history flags follow NavigateComplete2, and DownloadComplete comes before
    // DocumentComplete.
    const std::vector<std::string> expected = {
        "BeforeNavigate2 " + c.url,  "DownloadBegin",
        "NavigateComplete2 " + c.url, "TitleChange " + c.title,
        "CommandStateChange 2 false", "CommandStateChange 1 false",
        "DownloadComplete",           "DocumentComplete " + c.url,
        "StatusTextChange Done"};
    EXPECT_EQ(sink->events, expected);
    EXPECT_EQ(Text(browser.Get(), kDispidLocationUrl), c.url);
    EXPECT_EQ(Text(browser.Get(), kDispidLocationName), c.title);
    EXPECT_EQ(Text(browser.Get(), kDispidType), c.type);
    EXPECT_EQ(Text(browser.Get(), kDispidBusy), "false");
  }
  std::remove(file.c_str());
}

// Every hop asks first; a refused hop is never requested and the page stays where it was.
TEST_F(BrowserControlTest, RedirectsAskAtEveryHop) {
  ServeHtml("/start.html", "Start");
  server_.Serve("/r1", LoopbackServer::Redirect("/r2"));
  server_.Serve("/r2", LoopbackServer::Redirect(server_.Url("/end.html")));
  ServeHtml("/end.html", "End");
  const std::string r1 = server_.Url("/r1"), r2 = server_.Url("/r2");
  const std::string end = server_.Url("/end.html");

  struct Case {
    const char* name;
    std::string refused;  // the URL the sink cancels ("" for none)
    // The URLs the sink is asked about, in order. A refused URL is still listed, since it is asked
    // about before it is dropped.
    std::vector<std::string> hops;
    std::string location;
  };
  const std::string start = server_.Url("/start.html");
  // The chain is r1 to r2 to end. Refusing r2 gives the hops r1, r2 and leaves the location at the
  // start page, although r1 itself was allowed and requested.
  const Case kCases[] = {
      {"all allowed", "", {r1, r2, end}, end},
      {"first refused", r1, {r1}, start},
      {"middle hop refused", r2, {r1, r2}, start},
      {"last hop refused", end, {r1, r2, end}, start},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    ComPtr<Sink> sink;
    ComPtr<com::IDispatch> browser = Make(&sink);
    ASSERT_TRUE(browser);
    ASSERT_EQ(Navigate(browser.Get(), start), com::S_OK);
    ASSERT_TRUE(Settle(*sink.Get()));
    // Drops the events of the start page, so that the later checks on count and last event see
    // only the redirected navigation.
    sink->Take();
    // The server and its request counts are shared by all cases, so each case compares against the
    // count taken before its own navigation.
    const size_t end_requests = server_.Requests("/end.html");
    const size_t r2_requests = server_.Requests("/r2");
    sink->cancel_navigation = [&](const std::string& url) { return url == c.refused; };
    ASSERT_EQ(Navigate(browser.Get(), r1), com::S_OK);
    // When the first URL is refused no load starts, so there is no completion to wait for.
    if (c.refused != r1) {
      ASSERT_TRUE(Settle(*sink.Get()));
    }
    std::vector<std::string> asked;
    for (const std::string& e : sink->events) {
      // A rfind from position 0 is a prefix test, and 16 is the length of "BeforeNavigate2 " with
      // its space, which leaves just the URL.
      if (e.rfind("BeforeNavigate2 ", 0) == 0) asked.push_back(e.substr(16));
    }
    EXPECT_EQ(asked, c.hops);
    EXPECT_EQ(Text(browser.Get(), kDispidLocationUrl), c.location);
    EXPECT_EQ(server_.Requests("/end.html") - end_requests, c.location == end ? 1u : 0u);
    // r2 is requested only if r1 was allowed and r2 itself was not refused. With the last hop
    // refused there are three hops and r2 is fetched once; with the middle hop refused there are
    // two hops and it is not fetched.
    EXPECT_EQ(server_.Requests("/r2") - r2_requests, c.hops.size() >= 2 && c.refused != r2);
    if (c.refused == r1) {
      EXPECT_EQ(sink->events.size(), 1u);  // nothing began
    } else if (!c.refused.empty()) {
      // By the time a later hop is refused DownloadBegin has already been sent, so
      // DownloadComplete must still close the pair, and it is the last event because no page
      // arrives.
      EXPECT_EQ(sink->events.back(), "DownloadComplete");
      EXPECT_FALSE(sink->Saw("NavigateComplete2 " + end));
    }
  }
}

// Back and forward availability travels only through CommandStateChange.
TEST_F(BrowserControlTest, HistoryMovesAndTheirFlags) {
  ServeHtml("/one.html", "One");
  ServeHtml("/two.html", "Two");
  ServeHtml("/three.html", "Three");
  ComPtr<Sink> sink;
  ComPtr<com::IDispatch> browser = Make(&sink);
  ASSERT_TRUE(browser);
  // Take hands over the recorded events and leaves the list empty, so one call covers one step.
  // The offset 19 skips "CommandStateChange " with its space: "CommandStateChange 2 true" becomes
  // "2 true;".
  auto flags = [&] {
    std::string text;
    for (const std::string& e : sink->Take()) {
      if (e.rfind("CommandStateChange", 0) == 0) text += e.substr(19) + ";";
    }
    return text;
  };
  // With no history a move back fails at once and raises no event, not even BeforeNavigate2.
  EXPECT_EQ(Call(browser.Get(), kDispidGoBack), com::E_FAIL);
  EXPECT_TRUE(sink->events.empty());

  struct Step {
    const char* name;
    std::function<HRESULT()> act;
    std::string flags;  // "command enable;" per CommandStateChange
    std::string location;
  };
  // The steps build on each other and cannot be reordered. The history grows to one, two; the
  // moves end back on one; opening three then replaces two, leaving one, three. Reloading three
  // changes neither the list nor the position, so back stays available and forward does not.
  const Step kSteps[] = {
      {"first page", [&] { return Navigate(browser.Get(), server_.Url("/one.html")); },
       "2 false;1 false;", "/one.html"},
      {"second page", [&] { return Navigate(browser.Get(), server_.Url("/two.html")); },
       "2 true;1 false;", "/two.html"},
      {"back", [&] { return Call(browser.Get(), kDispidGoBack); }, "2 false;1 true;",
       "/one.html"},
      {"forward", [&] { return Call(browser.Get(), kDispidGoForward); }, "2 true;1 false;",
       "/two.html"},
      {"back again", [&] { return Call(browser.Get(), kDispidGoBack); }, "2 false;1 true;",
       "/one.html"},
      {"new page drops forward", [&] { return Navigate(browser.Get(), server_.Url("/three.html")); },
       "2 true;1 false;", "/three.html"},
      {"reload keeps both", [&] { return Call(browser.Get(), kDispidRefresh); },
       "2 true;1 false;", "/three.html"},
  };
  for (const Step& s : kSteps) {
    SCOPED_TRACE(s.name);
    ASSERT_EQ(s.act(), com::S_OK);
    ASSERT_TRUE(Settle(*sink.Get()));
    // This must come before flags(), which empties the event list. It also shows that history
    // moves and reloads ask the sink first, just as a new URL does.
    EXPECT_EQ(sink->events.front().rfind("BeforeNavigate2 ", 0), 0u);
    EXPECT_EQ(flags(), s.flags);
    EXPECT_EQ(Text(browser.Get(), kDispidLocationUrl), server_.Url(s.location));
  }
  // Three is now the last entry, since the page ahead was dropped when it was opened, so moving
  // forward fails.
  EXPECT_EQ(Call(browser.Get(), kDispidGoForward), com::E_FAIL);
}

TEST_F(BrowserControlTest, ScriptUrlsRunOnlyWhenAllowedAndReadTheExternalObject) {
  ComPtr<Sink> sink;
  ComPtr<com::IDispatch> browser = MakeOnPage(&sink);
  ASSERT_TRUE(browser);

  const std::string refused = "javascript:location='/ads.html'";
  // The script names two members of the site's external object, one that the site answers and one
  // that it does not. The simulated browser runs nothing but still looks both up and records each
  // outcome.
  const std::string allowed =
      "javascript:document.title=window.external.qukgby+window.external.nosuch";
  sink->cancel_navigation = [&](const std::string& url) { return url == refused; };
  // A refusal by the sink is not an error to the caller: Navigate returns S_OK for the refused
  // script as well as for the allowed one.
  ASSERT_EQ(Navigate(browser.Get(), refused), com::S_OK);
  ASSERT_EQ(Navigate(browser.Get(), allowed), com::S_OK);
  // The events are compared without pumping the queue, so both questions must have been put to the
  // sink inside the Navigate calls themselves.
  const std::vector<std::string> asked = {"BeforeNavigate2 " + refused,
                                          "BeforeNavigate2 " + allowed};
  EXPECT_EQ(sink->events, asked);  // nothing is downloaded for script
  // The refused script leaves no line at all. The allowed one leaves its URL first, then one line
  // per external name in the order they stand in the script.
  const std::vector<std::string> record = {"script " + allowed, "external qukgby = Zvekfk",
                                           "external nosuch error 0x80020006"};
  EXPECT_EQ(SimulatedRecord(), record);
  EXPECT_EQ(Text(browser.Get(), kDispidLocationUrl), server_.Url("/a.html"));
}

TEST_F(BrowserControlTest, DocumentCommandsReachTheBrowser) {
  ComPtr<Sink> sink;
  ComPtr<com::IDispatch> browser = Make(&sink);
  ASSERT_TRUE(browser);
  ASSERT_EQ(Navigate(browser.Get(), "about:blank"), com::S_OK);
  ASSERT_TRUE(Settle(*sink.Get()));
  Variant document;
  ASSERT_EQ(com::DispatchGet(browser.Get(), kDispidDocument, &document), com::S_OK);
  ASSERT_EQ(document.vt, com::VT_DISPATCH);
  // Commands go through the document rather than the control: the Document property gives an
  // IDispatch, which is then queried for IOleCommandTarget.
  ComPtr<com::IOleCommandTarget> target =
      com::QueryAs<com::IOleCommandTarget>(document.pdispVal);
  ASSERT_TRUE(target);

  struct Case {
    DWORD command;
    DWORD option;
    bool with_input;
    HRESULT result;
    std::string line;
  };
  // Each line reads command, option, input. Zoom with input 5 gives "exec 19 2 5", and a call
  // without input ends in "-". Command 77 returns not supported yet is still recorded, so a line
  // in the record does not mean that the command succeeded.
  const Case kCases[] = {
      {com::OLECMDID_PRINT, com::OLECMDEXECOPT_DONTPROMPTUSER, false, com::S_OK, "exec 6 2 -"},
      {com::OLECMDID_ZOOM, com::OLECMDEXECOPT_DONTPROMPTUSER, true, com::S_OK, "exec 19 2 5"},
      {com::OLECMDID_SAVEAS, 0, false, com::S_OK, "exec 4 0 -"},
      {com::OLECMDID_CLEARSELECTION, 0, false, com::S_OK, "exec 18 0 -"},
      {77, 0, false, com::OLECMDERR_E_NOTSUPPORTED, "exec 77 0 -"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.line);
    // The record is process-wide and keeps growing, so it is cleared to let each case compare
    // against exactly one line.
    ClearSimulatedRecord();
    Variant input = Variant::Int(5);
    EXPECT_EQ(target->Exec(nullptr, c.command, c.option, c.with_input ? &input : nullptr, nullptr),
              c.result);
    EXPECT_EQ(SimulatedRecord(), std::vector<std::string>{c.line});
  }
  // The cases above pass a null command group. With a group the document does not know, even the
  // print command, accepted above, is turned down, and with a different error from that of an
  // unknown command.
  const com::GUID other{1, 2, 3, {4, 5, 6, 7, 8, 9, 10, 11}};
  EXPECT_EQ(target->Exec(&other, com::OLECMDID_PRINT, 0, nullptr, nullptr),
            com::OLECMDERR_E_UNKNOWNGROUP);
}

TEST_F(BrowserControlTest, HomeAndSearchPagesComeFromTheSettings) {
  ServeHtml("/home.html", "Home");
  ComPtr<Sink> sink;
  ComPtr<com::IDispatch> browser = Make(&sink);
  ASSERT_TRUE(browser);
  struct Case {
    const char* name;
    com::DISPID method;
    const char* value;  // null: not set
    std::string url;
  };
  // The order matters. The first two cases need the start page missing and the search page empty,
  // and the last two then write those same values, so they must come after.
  const Case kCases[] = {
      {"no home page", kDispidGoHome, nullptr, "about:blank"},
      {"empty search page", kDispidGoSearch, "", "about:blank"},
      {"home page", kDispidGoHome, kStartPageValue, server_.Url("/home.html")},
      {"search page", kDispidGoSearch, kSearchPageValue, server_.Url("/home.html")},
  };
  ASSERT_EQ(registry_.CreateKey(settings::Root::kCurrentUser, kSettingsKey), 0u);
  // An empty value is stored on purpose: it must lead to about:blank just as a missing one does.
  ASSERT_EQ(registry_.SetString(settings::Root::kCurrentUser, kSettingsKey, kSearchPageValue, ""),
            0u);
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    // Here value is the name of the registry value and url is the text written to it. Cases with a
    // null or empty name write nothing and rely on the state set up before the loop.
    if (c.value && *c.value) {
      ASSERT_EQ(registry_.SetString(settings::Root::kCurrentUser, kSettingsKey, c.value, c.url),
                0u);
    }
    // One control serves all the cases, so old events are dropped to make the front event the
    // question for this page.
    sink->Take();
    ASSERT_EQ(Call(browser.Get(), c.method), com::S_OK);
    ASSERT_TRUE(Settle(*sink.Get()));
    EXPECT_EQ(sink->events.front(), "BeforeNavigate2 " + c.url);
    EXPECT_EQ(Text(browser.Get(), kDispidLocationUrl), c.url);
  }
}

TEST_F(BrowserControlTest, StopEndsALoadInProgress) {
  // The slow response keeps the load unfinished, so that Stop meets it while it is still in
  // progress.
  server_.Serve("/slow.html", LoopbackServer::Slow(std::string(20000, 'x'), 100, 20));
  ComPtr<Sink> sink;
  ComPtr<com::IDispatch> browser = MakeOnPage(&sink);
  ASSERT_TRUE(browser);
  ASSERT_EQ(Navigate(browser.Get(), server_.Url("/slow.html")), com::S_OK);
  EXPECT_EQ(Text(browser.Get(), kDispidBusy), "true");
  // Stop ends the load before it returns: DownloadComplete is in the list and Busy is false
  // without the queue being pumped. There is no NavigateComplete2, and the location remains the
  // earlier page.
  ASSERT_EQ(Call(browser.Get(), kDispidStop), com::S_OK);
  const std::vector<std::string> expected = {"BeforeNavigate2 " + server_.Url("/slow.html"),
                                             "DownloadBegin", "DownloadComplete"};
  EXPECT_EQ(sink->events, expected);
  EXPECT_EQ(Text(browser.Get(), kDispidBusy), "false");
  EXPECT_EQ(Text(browser.Get(), kDispidLocationUrl), server_.Url("/a.html"));
  // Runs whatever the stopped load may have left in the window queue. A late message that still
  // reached the sink would make the second comparison fail.
  net::testing::PumpPending();
  EXPECT_EQ(sink->events, expected);  // nothing of the stopped load arrives later
}

TEST_F(BrowserControlTest, FailedLoadsKeepThePage) {
  ComPtr<Sink> sink;
  ComPtr<com::IDispatch> browser = MakeOnPage(&sink);
  ASSERT_TRUE(browser);
  // Three ways to fail: a path the server does not serve, a scheme the simulated browser does not
  // load, and a file that does not exist. Navigate returns S_OK for each, so a container learns of
  // the failure only from the events, where DownloadComplete comes without NavigateComplete2.
  for (const std::string& url : {server_.Url("/missing"), std::string("data:text/html,hi"),
                                 std::string("file:///no/such/file.html")}) {
    SCOPED_TRACE(url);
    sink->Take();
    ASSERT_EQ(Navigate(browser.Get(), url), com::S_OK);
    ASSERT_TRUE(Settle(*sink.Get()));
    EXPECT_FALSE(sink->Saw("NavigateComplete2 " + url));
    EXPECT_TRUE(sink->Saw("DownloadComplete"));
    EXPECT_EQ(Text(browser.Get(), kDispidLocationUrl), server_.Url("/a.html"));
  }
}

// A remote page never leads to a local file: a server's redirect to one fails the load
// (whatever the sink would allow) and a frame naming one is not loaded, so neither the
// file's title nor its address reaches the container.
TEST_F(BrowserControlTest, RemotePagesReachNoLocalFile) {
  const std::string file = net::testing::WriteTempFile("<title>Secret</title>");
  ASSERT_FALSE(file.empty());
  const std::string file_url = net::FileUrlFromPath(file);
  server_.Serve("/tofile", LoopbackServer::Redirect(file_url));
  // Reaches the file address one hop later than /tofile does, so the rule is also checked when the
  // first redirect stays on the server.
  server_.Serve("/hop", LoopbackServer::Redirect("/tofile"));
  // Frame f names the file directly, while frame g gets there through the server's redirect. Both
  // routes have to be closed.
  LoopbackServer::Response framed = LoopbackServer::Body(
      "<html><head><title>Framed</title></head><body><iframe name=f src=\"" + file_url +
      "\"></iframe><iframe name=g src=/tofile></iframe></body></html>");
  framed.headers.push_back({"Content-Type", "text/html"});
  server_.Serve("/framed.html", framed);
  ComPtr<Sink> sink;
  ComPtr<com::IDispatch> browser = MakeOnPage(&sink);
  ASSERT_TRUE(browser);
  for (const std::string& url : {server_.Url("/tofile"), server_.Url("/hop")}) {
    SCOPED_TRACE(url);
    sink->Take();
    ASSERT_EQ(Navigate(browser.Get(), url), com::S_OK);
    ASSERT_TRUE(Settle(*sink.Get()));
    // The sink is not even asked about the file URL. The load fails before that question, so a
    // sink that allows everything cannot let it through.
    EXPECT_FALSE(sink->Saw("BeforeNavigate2 " + file_url));
    EXPECT_FALSE(sink->Saw("TitleChange Secret"));
    EXPECT_TRUE(sink->Saw("DownloadComplete"));
    EXPECT_EQ(Text(browser.Get(), kDispidLocationUrl), server_.Url("/a.html"));
  }
  sink->Take();
  ASSERT_EQ(Navigate(browser.Get(), server_.Url("/framed.html")), com::S_OK);
  // Three requests for /tofile are expected in total: one from the direct navigation, one by way
  // of /hop and one from frame g. Waiting until no load is in flight as well makes sure that the
  // answer to the last one has been dealt with before the sink is checked.
  ASSERT_TRUE(
      PumpUntil([&] { return server_.Requests("/tofile") == 3 && SimulatedLoadsInFlight() == 0; }));
  EXPECT_FALSE(sink->Saw("BeforeNavigate2 " + file_url));
  EXPECT_EQ(Text(browser.Get(), kDispidLocationName), "Framed");

  // The container itself still opens local files.
  sink->Take();
  // The same address that was refused above loads here. What counts is who asks for it, a remote
  // page or the container, not the file scheme itself.
  ASSERT_EQ(Navigate(browser.Get(), file_url), com::S_OK);
  ASSERT_TRUE(Settle(*sink.Get()));
  EXPECT_TRUE(sink->Saw("NavigateComplete2 " + file_url));
  std::remove(file.c_str());
}

// A page's new window is a browser of its own whose navigations (only) reach the sink.
TEST_F(BrowserControlTest, NewWindows) {
  ServeHtml("/a.html", "A");
  ServeHtml("/popup.html", "Popup");
  // The refused round runs first and must request nothing. The server is shared by both rounds, so
  // the count of exactly one popup request in the second round depends on that.
  for (bool refuse : {true, false}) {
    SCOPED_TRACE(refuse ? "refused" : "allowed");
    ComPtr<Sink> sink;
    ComPtr<com::IDispatch> browser = Make(&sink);
    ASSERT_TRUE(browser);
    sink->cancel_new_window = refuse;
    // The arguments stand in declared order: URL, flags, target frame. The flags have to be given
    // here because the target comes after them.
    Variant args[] = {Variant::Text(server_.Url("/popup.html")), Variant::Int(0),
                      Variant::Text("_blank")};
    ASSERT_EQ(com::DispatchCall(browser.Get(), kDispidNavigate, args, 3, nullptr), com::S_OK);
    if (refuse) {
      // Refusing NewWindow2 ends the matter: no navigation is asked about, and the call still
      // returns S_OK.
      EXPECT_EQ(sink->events, std::vector<std::string>{"NewWindow2"});
    } else {
      ASSERT_EQ(sink->events.size(), 2u);
      EXPECT_EQ(sink->events[1], "BeforeNavigate2 " + server_.Url("/popup.html"));
      // The window passed with BeforeNavigate2 is the new browser, not the control that was
      // called, which is how a sink can tell the two apart.
      EXPECT_NE(sink->navigating_windows.back(), browser.Get());
      ASSERT_TRUE(PumpUntil([&] { return server_.Requests("/popup.html") == 1; }));
      net::testing::PumpPending();
      EXPECT_EQ(sink->events.size(), 2u);  // the new window's other events stay its own
    }
    // The control itself has not navigated in either round, so its location is still empty.
    EXPECT_EQ(Text(browser.Get(), kDispidLocationUrl), "");
  }
}

// Navigate takes its URL and up to four optional variants; the names and ids are the
// contract's.
TEST_F(BrowserControlTest, NavigateArgumentsAndNames) {
  ComPtr<Sink> sink;
  ComPtr<com::IDispatch> browser = Make(&sink);
  ASSERT_TRUE(browser);
  // An error variant holding DISP_E_PARAMNOTFOUND is the usual automation way to mark an optional
  // argument as left out while keeping its place in the list.
  Variant omitted = Variant::Error(com::DISP_E_PARAMNOTFOUND);
  struct Case {
    const char* name;
    std::vector<Variant> args;
    HRESULT result;
  };
  // One to five arguments are accepted, and other counts are rejected as a bad count. The URL is
  // the one argument that cannot be omitted: marking it so passes the count check but fails as a
  // type mismatch.
  const Case kCases[] = {
      {"URL only", {Variant::Text("about:blank")}, com::S_OK},
      {"all five", {Variant::Text("about:blank"), omitted, omitted, omitted, omitted}, com::S_OK},
      {"none", {}, com::DISP_E_BADPARAMCOUNT},
      {"six", {Variant::Text("about:blank"), omitted, omitted, omitted, omitted, omitted},
       com::DISP_E_BADPARAMCOUNT},
      {"URL omitted", {omitted}, com::DISP_E_TYPEMISMATCH},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    sink->Take();
    EXPECT_EQ(com::DispatchCall(browser.Get(), kDispidNavigate, c.args.data(),
                                static_cast<uint32_t>(c.args.size()), nullptr),
              c.result);
    if (c.result == com::S_OK) {
      ASSERT_TRUE(Settle(*sink.Get()));
      EXPECT_EQ(sink->events.front(), "BeforeNavigate2 about:blank");
    } else {
      // Rejected arguments are caught before the sink hears anything, so a failed call has no
      // events to undo.
      EXPECT_TRUE(sink->events.empty());
    }
  }
  struct Name {
    const char* name;
    com::DISPID id;
  };
  // The lower-case "navigate" is there to show that a name is found even when its case differs.
  const Name kNames[] = {{"GoBack", kDispidGoBack},     {"navigate", kDispidNavigate},
                         {"Refresh", kDispidRefresh},   {"Document", kDispidDocument},
                         {"LocationURL", kDispidLocationUrl}, {"Busy", kDispidBusy}};
  for (const Name& n : kNames) {
    com::DISPID id = 0;
    EXPECT_EQ(com::DispatchIdOf(browser.Get(), n.name, &id), com::S_OK) << n.name;
    EXPECT_EQ(id, n.id) << n.name;
  }
}

// A page's frames load after it, each asked first with its name, every redirect hop too;
// none of them moves the page.
TEST_F(BrowserControlTest, FramesAreAskedForEachHop) {
  // The frames use both relative and root-relative addresses. From /framed.html, "hop" becomes
  // /hop and "frame.html" becomes /frame.html.
  LoopbackServer::Response page = LoopbackServer::Body(
      "<html><head><title>Framed</title></head><body>"
      "<iframe name=one src=frame.html></iframe><iframe name=two src=/ads.html></iframe>"
      "<iframe name=three src=hop></iframe></body></html>");
  page.headers.push_back({"Content-Type", "text/html"});
  server_.Serve("/framed.html", page);
  ServeHtml("/frame.html", "Frame");
  ServeHtml("/ads.html", "Ads");
  server_.Serve("/hop", LoopbackServer::Redirect("/ads2.html"));
  ServeHtml("/ads2.html", "Ads too");
  ComPtr<Sink> sink;
  ComPtr<com::IDispatch> browser = Make(&sink);
  ASSERT_TRUE(browser);
  // Refuses any URL containing "ads", which catches /ads.html when its frame is first asked for
  // and /ads2.html only as the redirect target of /hop.
  sink->cancel_navigation = [](const std::string& url) {
    return url.find("ads") != std::string::npos;
  };
  const std::string framed = server_.Url("/framed.html");
  ASSERT_EQ(Navigate(browser.Get(), framed), com::S_OK);
  // The page is complete before its frames are, so the test waits for what the frames do: the
  // question about the redirect target and the request for the one frame that is allowed to load.
  ASSERT_TRUE(PumpUntil([&] {
    return sink->Saw("BeforeNavigate2 " + server_.Url("/ads2.html")) &&
           server_.Requests("/frame.html") == 1;
  }));
  std::vector<std::string> asked;
  for (const std::string& e : sink->events) {
    if (e.rfind("BeforeNavigate2 ", 0) == 0) asked.push_back(e.substr(16));
  }
  // The page comes first, then the three frames in document order. /ads2.html is last because it
  // becomes known only once the server has answered /hop.
  const std::vector<std::string> expected = {framed, server_.Url("/frame.html"),
                                             server_.Url("/ads.html"), server_.Url("/hop"),
                                             server_.Url("/ads2.html")};
  EXPECT_EQ(asked, expected);
  EXPECT_EQ(server_.Requests("/ads.html"), 0u);
  EXPECT_EQ(server_.Requests("/ads2.html"), 0u);
  // Neither the frame that loaded nor the refused ones change the location or title of the page
  // that holds them.
  EXPECT_EQ(Text(browser.Get(), kDispidLocationUrl), framed);
  EXPECT_EQ(Text(browser.Get(), kDispidLocationName), "Framed");
}

TEST_F(BrowserControlTest, NoBrowserMeansNoControl) {
  setenv("KVX_BROWSER", "none", 1);
  ComPtr<com::IUnknown> object;
  // With the browser turned off, creation itself fails and the out pointer stays null, so a
  // container finds out here and not at its first navigation.
  EXPECT_EQ(com::CoCreateInstance(kClsidWebBrowser, nullptr, com::IUnknown::kIid,
                                  object.PutVoid()),
            com::E_FAIL);
  EXPECT_FALSE(object);
}

TEST(NavigableUrlTest, SchemeRules) {
  const std::string existing = net::testing::WriteTempFile("x");
  ASSERT_FALSE(existing.empty());
  struct Case {
    std::string text;
    std::string url;
  };
  const Case kCases[] = {
      {existing, net::FileUrlFromPath(existing)},
      {"/no/such/file.html", "http:///no/such/file.html"},
      {"example.com/a", "http://example.com/a"},
      {"127.0.0.1:8080/a.html", "http://127.0.0.1:8080/a.html"},
      {"https://example.com/", "https://example.com/"},
      {"javascript:alert(1)", "javascript:alert(1)"},
      {"about:blank", "about:blank"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(NavigableUrl(c.text), c.url);
  }
  // The file has to exist until the loop is done, because the first case depends on NavigableUrl
  // finding it on disk.
  std::remove(existing.c_str());
}

}  // namespace
}  // namespace platform::web
