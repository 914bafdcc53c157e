// The simulated browser's view: a white page with the title, right clicks asked of the
// site, moves. Kept out of the threads binary: drawing text starts the font library's own
// threads, which the thread checker cannot see into.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/web/browser_control.h"
#include "platform/web/browser_engine.h"
#include "platform/web/browser_test_support.h"

namespace platform::web {
namespace {

using BrowserControlTest = testing::BrowserFixture;
using com::ComPtr;
using com::HRESULT;
using testing::Sink;

TEST_F(BrowserControlTest, AsksTheSiteForHostInfoAndContextMenus) {
  ServeHtml("/a.html", "Titled page");
  ComPtr<Sink> sink;
  ComPtr<com::IDispatch> browser = Make(&sink, /*with_view=*/true);
  ASSERT_TRUE(browser);
  EXPECT_EQ(site_->host_info_asked, 1);
  ComPtr<com::IOleInPlaceObject> in_place = browser.As<com::IOleInPlaceObject>();
  com::HWND view = 0;
  ASSERT_EQ(in_place->GetWindow(&view), com::S_OK);
  ASSERT_NE(view, 0u);

  ASSERT_EQ(Navigate(browser.Get(), server_.Url("/a.html")), com::S_OK);
  ASSERT_TRUE(Settle(*sink.Get()));
  net::testing::PumpPending();
  // A white page with the title in black.
  const std::vector<uint32_t> picture = window::GetPicture(static_cast<window::WindowId>(view));
  ASSERT_EQ(picture.size(), 160u * 120u);
  const size_t white = std::count(picture.begin(), picture.end(), 0xFFFFFFu);
  EXPECT_GT(white, picture.size() * 9 / 10);
  EXPECT_LT(white, picture.size());

  for (HRESULT answer : {com::S_OK, com::E_NOTIMPL}) {
    ClearSimulatedRecord();
    site_->menu_answer = answer;
    window::SendMessage(static_cast<window::WindowId>(view), window::kWmRButtonUp, 0,
                        (20 << 16) | 10);
    EXPECT_EQ(SimulatedRecord(), std::vector<std::string>{"context-menu " + HresultText(answer)});
  }
  EXPECT_EQ(site_->menus_asked, 2);

  com::RECT moved{10, 5, 110, 65};
  ASSERT_EQ(in_place->SetObjectRects(&moved, &moved), com::S_OK);
  window::Rect client;
  ASSERT_TRUE(window::GetClientRect(static_cast<window::WindowId>(view), &client));
  EXPECT_EQ(client.right - client.left, 100);
  EXPECT_EQ(client.bottom - client.top, 60);
}

}  // namespace
}  // namespace platform::web
