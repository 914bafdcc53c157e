// The browser control on WebKitGTK in a window on a display (skipped without one): the
// events of navigations, refused redirects and window.external.
#include <gtest/gtest.h>

#include <algorithm>

#include <chrono>
#include <string>
#include <vector>

#include "platform/base/thread.h"
#include "platform/com/class_registry.h"
#include "platform/com/connection_point.h"
#include "platform/net/testing/loopback_server.h"
#include "platform/web/browser_control.h"
#include "platform/web/browser_test_support.h"
#include "platform/window/backend.h"
#include "platform/window/window_system.h"

namespace platform::web {
namespace {

using com::ComPtr;
using com::DWORD;
using com::Variant;
using net::testing::LoopbackServer;
using testing::Site;
using testing::Sink;

// Turns GTK's loop until done() holds; false when 60 s pass first (a guard against hangs,
// not a timing check).
bool LoopUntil(const std::function<bool()>& done) {
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!done()) {
    if (!window::PumpEvents(false)) base::YieldThread();
    if (std::chrono::steady_clock::now() > give_up) return false;
  }
  return true;
}

class WebKitBrowserTest : public ::testing::Test {
 protected:
  void SetUp() override {
    unsetenv("KVX_BROWSER");
    if (!window::SelectBackend(window::Backend::kGtk)) GTEST_SKIP() << "no display";
    ASSERT_TRUE(server_.ok());
    RegisterBrowserControl();
    stage_ = window::CreateTopLevelWindow(0, 0, 320, 240, "stage");
    ASSERT_NE(stage_, 0u);
    ASSERT_EQ(com::CoCreateInstance(kClsidWebBrowser, nullptr, com::IOleObject::kIid,
                                    object_.PutVoid()),
              com::S_OK);
    ASSERT_EQ(object_->SetClientSite(site_.Get()), com::S_OK);
    com::RECT rect{10, 10, 310, 230};
    ASSERT_EQ(object_->DoVerb(com::OLEIVERB_INPLACEACTIVATE, nullptr, site_.Get(), 0, stage_,
                              &rect),
              com::S_OK);
    ComPtr<com::IConnectionPoint> point;
    ASSERT_EQ(object_.As<com::IConnectionPointContainer>()->FindConnectionPoint(
                  kIidBrowserEvents, point.Put()),
              com::S_OK);
    DWORD cookie = 0;
    ASSERT_EQ(point->Advise(static_cast<com::IDispatch*>(sink_.Get()), &cookie), com::S_OK);
    browser_ = object_.As<com::IDispatch>();
  }
  void TearDown() override {
    if (object_) object_->Close(com::OLECLOSE_NOSAVE);
    if (stage_) window::DestroyWindow(stage_);
  }

  com::HRESULT Navigate(const std::string& url) {
    Variant arg = Variant::Text(url);
    return com::DispatchCall(browser_.Get(), kDispidNavigate, &arg, 1, nullptr);
  }
  bool Settled() const {
    return !sink_->events.empty() && (sink_->events.back() == "StatusTextChange Done" ||
                                      sink_->events.back() == "DownloadComplete");
  }
  std::string Url() {
    Variant v;
    com::DispatchGet(browser_.Get(), kDispidLocationUrl, &v);
    return com::VariantToDisplayText(v);
  }
  void ServePage(const std::string& path, const std::string& html) {
    LoopbackServer::Response r = LoopbackServer::Body(html);
    r.headers.push_back({"Content-Type", "text/html"});
    server_.Serve(path, r);
  }
  void ServeHtml(const std::string& path, const std::string& title) {
    ServePage(path, "<html><head><title>" + title + "</title></head><body>page</body></html>");
  }

  LoopbackServer server_;
  ComPtr<Site> site_ = com::MakeComObject<Site>();
  ComPtr<Sink> sink_ = com::MakeComObject<Sink>();
  ComPtr<com::IOleObject> object_;
  ComPtr<com::IDispatch> browser_;
  window::WindowId stage_ = 0;
};

TEST_F(WebKitBrowserTest, NavigationsRedirectsAndTheExternalObject) {
  EXPECT_EQ(site_->host_info_asked, 1);
  ServeHtml("/a.html", "Page A");
  server_.Serve("/hop", LoopbackServer::Redirect("/ads.html"));
  ServeHtml("/ads.html", "Ads");

  ASSERT_EQ(Navigate(server_.Url("/a.html")), com::S_OK);
  ASSERT_TRUE(LoopUntil([&] { return Settled(); }));
  std::vector<std::string> kept;
  for (const std::string& e : sink_->Take()) {
    if (e.rfind("StatusTextChange", 0) != 0 || e == "StatusTextChange Done") kept.push_back(e);
  }
  const std::string a = server_.Url("/a.html");
  // The history's flags come at the commit, and again at the end.
  const std::vector<std::string> expected = {
      "BeforeNavigate2 " + a,       "DownloadBegin",
      "NavigateComplete2 " + a,     "CommandStateChange 2 false",
      "CommandStateChange 1 false", "TitleChange Page A",
      "CommandStateChange 2 false", "CommandStateChange 1 false",
      "DownloadComplete",           "DocumentComplete " + a,
      "StatusTextChange Done"};
  EXPECT_EQ(kept, expected);

  // A redirect hop is asked with its own URL; refusing it keeps the page.
  sink_->cancel_navigation = [](const std::string& url) {
    return url.find("ads") != std::string::npos;
  };
  ASSERT_EQ(Navigate(server_.Url("/hop")), com::S_OK);
  ASSERT_TRUE(LoopUntil([&] { return sink_->Saw("BeforeNavigate2 " + server_.Url("/ads.html")); }));
  ASSERT_TRUE(LoopUntil([&] { return Settled(); }));
  EXPECT_TRUE(sink_->Saw("BeforeNavigate2 " + server_.Url("/hop")));
  EXPECT_EQ(server_.Requests("/ads.html"), 0u);
  EXPECT_EQ(Url(), a);
  sink_->Take();

  ASSERT_EQ(Navigate("javascript:document.title=window.external.qukgby"), com::S_OK);
  ASSERT_TRUE(LoopUntil([&] { return sink_->Saw("TitleChange Zvekfk"); }))
      << ::testing::PrintToString(sink_->events);
  ASSERT_EQ(Navigate("javascript:try{window.external.nosuch}catch(e){document.title=e.message}"),
            com::S_OK);
  ASSERT_TRUE(LoopUntil([&] { return sink_->Saw("TitleChange 0x80020006"); }));

  // The site's host flags hold 8 (no scroll bars): the page was given the style sheet.
  ASSERT_EQ(Navigate("javascript:document.title='overflow '+"
                     "getComputedStyle(document.documentElement).overflow"),
            com::S_OK);
  ASSERT_TRUE(LoopUntil([&] { return sink_->Saw("TitleChange overflow hidden"); }));
  sink_->Take();

  // A second page goes back as soon as it is committed, before its title, whatever is
  // still to come of its body.
  ServeHtml("/b.html", "Page B");
  ASSERT_EQ(Navigate(server_.Url("/b.html")), com::S_OK);
  ASSERT_TRUE(LoopUntil([&] { return Settled(); }));
  const std::vector<std::string> events = sink_->Take();
  const auto at = [&](const std::string& e) {
    return std::find(events.begin(), events.end(), e) - events.begin();
  };
  EXPECT_LT(at("CommandStateChange 2 true"), at("TitleChange Page B"))
      << ::testing::PrintToString(events);
}

// A page's window.open asks NewWindow2 first; a refused one is never made, an allowed
// one's navigations are still asked of the sink.
TEST_F(WebKitBrowserTest, NewWindowsAreAskedFor) {
  ServeHtml("/a.html", "Page A");
  ServeHtml("/popup.html", "Popup");
  ASSERT_EQ(Navigate(server_.Url("/a.html")), com::S_OK);
  ASSERT_TRUE(LoopUntil([&] { return Settled(); }));
  const std::string popup = server_.Url("/popup.html");
  for (bool refuse : {true, false}) {
    SCOPED_TRACE(refuse ? "refused" : "allowed");
    sink_->Take();
    sink_->cancel_new_window = refuse;
    ASSERT_EQ(Navigate("javascript:window.open('" + popup + "');document.title='opened'"),
              com::S_OK);
    ASSERT_TRUE(LoopUntil([&] { return sink_->Saw("TitleChange opened"); }));
    EXPECT_TRUE(sink_->Saw("NewWindow2"));
    if (refuse) {
      EXPECT_FALSE(sink_->Saw("BeforeNavigate2 " + popup));
      EXPECT_EQ(server_.Requests("/popup.html"), 0u);
    } else {
      ASSERT_TRUE(LoopUntil([&] { return sink_->Saw("BeforeNavigate2 " + popup); }));
      // WebKit loads the window itself: asked once, fetched once.
      ASSERT_TRUE(LoopUntil([&] { return server_.Requests("/popup.html") >= 1; }));
    }
    EXPECT_EQ(Url(), server_.Url("/a.html"));
    ASSERT_EQ(Navigate("javascript:document.title='again'"), com::S_OK);
    ASSERT_TRUE(LoopUntil([&] { return sink_->Saw("TitleChange again"); }));
    const std::vector<std::string> events = sink_->Take();
    EXPECT_EQ(std::count(events.begin(), events.end(), "BeforeNavigate2 " + popup), refuse ? 0 : 1);
    EXPECT_EQ(server_.Requests("/popup.html"), refuse ? 0u : 1u);
  }
}

// window.external is the control's, for each page the control itself shows in turn; a
// window a page opens is not the control's page and reaches nothing of it (what it read
// comes back in the URL it goes to, which the control is still asked about).
TEST_F(WebKitBrowserTest, TheExternalObjectIsOnlyTheControlsPages) {
  ServeHtml("/a.html", "Page A");
  ServeHtml("/b.html", "Page B");
  ServePage("/popup.html",
            "<script>let r; try { r = String(window.external.qukgby); } catch (e) {"
            " r = 'error ' + e.message; } location.href = '/report?' + encodeURIComponent(r);"
            "</script>");
  ServeHtml("/report", "Report");
  // The second page on another site (WebKit may move it to a web process of its own).
  std::string other = server_.Url("/b.html");
  other.replace(other.find("127.0.0.1"), 9, "localhost");
  for (const std::string& page : {server_.Url("/a.html"), other}) {
    SCOPED_TRACE(page);
    ASSERT_EQ(Navigate(page), com::S_OK);
    ASSERT_TRUE(LoopUntil([&] { return Settled(); }));
    ASSERT_EQ(Url(), page);
    sink_->Take();
    ASSERT_EQ(Navigate("javascript:document.title='read '+window.external.qukgby"), com::S_OK);
    ASSERT_TRUE(LoopUntil([&] { return sink_->Saw("TitleChange read Zvekfk"); }))
        << ::testing::PrintToString(sink_->events);
  }
  ASSERT_EQ(Navigate("javascript:window.open('" + server_.Url("/popup.html") +
                     "');"
                     "document.title='opened'"),
            com::S_OK);
  ASSERT_TRUE(LoopUntil([&] {
    for (const std::string& e : sink_->events) {
      if (e.rfind("BeforeNavigate2 " + server_.Url("/report?"), 0) == 0) return true;
    }
    return false;
  })) << ::testing::PrintToString(sink_->events);
  EXPECT_TRUE(sink_->Saw("BeforeNavigate2 " + server_.Url("/report?error%200x80020006")))
      << ::testing::PrintToString(sink_->events);
}

}  // namespace
}  // namespace platform::web
