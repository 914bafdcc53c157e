/*
 * Feeds BrowserEventSink calls as the control would make them and checks what reaches the window's
 * buffers. Fixture joins a CWebBrowser2, a block list holding "ads" and a sink; Fire puts the
 * arguments in calling order and invokes the sink directly, with no connection point. The tests
 * cover the choice of handler by number, the cancel flag and the dropping of events after Detach.
 */
#include "xtras/netpane/browser_events.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/com/bstr.h"
#include "platform/com/variant.h"

namespace netpane {
namespace {

namespace com = platform::com;

// A window writing into its own buffers, fed through the sink as the control calls it.
struct Fixture {
  Fixture() {
    SetNewMemberValues(&block);
    // The entry and the switches are set before the window is given the block and asked to update
    // its lists.
    AddEntry(block.blocked, &block.blocked_count, "ads");
    block.block_enabled = 1;
    block.open_new_window = 0;
    window.SetOutputs(
        BrowserOutputs{&back, &forward, last_event, last_download, last_status, status, title});
    window.SetBlock(&block);
    window.UpdateUrlLists();
  }
  // Calls event id with the arguments given first to last.
  void Fire(com::DISPID id, std::vector<com::VARIANT> args) {
    // rgvarg wants the last argument first. The copies keep the same pointers, so a cancel flag
    // written by the sink reaches the caller's variable.
    std::vector<com::VARIANT> reversed(args.rbegin(), args.rend());
    com::DISPPARAMS params;
    params.rgvarg = reversed.data();
    params.cArgs = static_cast<uint32_t>(reversed.size());
    EXPECT_EQ(sink->Invoke(id, com::IidOf<com::IUnknown>(), 0, com::DISPATCH_METHOD, &params,
                           nullptr, nullptr, nullptr),
              com::S_OK);
  }
  // The variant borrows the string, so owner must outlive the Fire call.
  static com::VARIANT Text(com::Bstr* owner) {
    com::VARIANT v;
    v.vt = com::VT_BSTR;
    v.bstrVal = owner->Get();
    return v;
  }
  static com::VARIANT Int(int32_t n) {
    com::VARIANT v;
    v.vt = com::VT_I4;
    v.lVal = n;
    return v;
  }
  static com::VARIANT Bool(bool b) {
    com::VARIANT v;
    v.vt = com::VT_BOOL;
    v.boolVal = b ? com::VARIANT_TRUE : com::VARIANT_FALSE;
    return v;
  }
  static com::VARIANT Ref(com::VARIANT_BOOL* flag) {
    com::VARIANT v;
    v.vt = com::VT_BYREF | com::VT_BOOL;
    v.pboolVal = flag;
    return v;
  }
  static com::VARIANT RefVariant(com::VARIANT* inner) {
    com::VARIANT v;
    v.vt = com::VT_BYREF | com::VT_VARIANT;
    v.pvarVal = inner;
    return v;
  }

  PropsBlock block;
  CWebBrowser2 window;
  int32_t back = 0, forward = 0;
  char last_event[kEventTextSize] = {}, last_download[kEventTextSize] = {};
  char title[kEventTextSize] = {};
  char last_status[kStatusTextSize] = {}, status[kStatusTextSize] = {};
  // Declared after window, so it is built after the window and released before the window goes.
  com::ComPtr<BrowserEventSink> sink = com::MakeComObject<BrowserEventSink>(&window);
};

TEST(BrowserEventSinkTest, HandsEventsToTheWindowByNumber) {
  Fixture f;
  com::Bstr hover("http://example.com/link");
  f.Fire(kEventStatusTextChange, {Fixture::Text(&hover)});
  EXPECT_STREQ(f.status, "http://example.com/link");
  f.Fire(kEventCommandStateChange, {Fixture::Int(2), Fixture::Bool(true)});
  // Command 2 switched back on; command 1 with false must leave it on.
  f.Fire(kEventCommandStateChange, {Fixture::Int(1), Fixture::Bool(false)});
  EXPECT_EQ(f.back, 1);
  EXPECT_EQ(f.forward, 0);
  f.Fire(kEventDownloadBegin, {});
  EXPECT_STREQ(f.last_download, "DownloadBegin");
  com::Bstr page_title("A page");
  f.Fire(kEventTitleChange, {Fixture::Text(&page_title)});
  EXPECT_STREQ(f.title, "A page");
  // The sink does not read these arguments, so empty variants will do.
  f.Fire(kEventNavigateComplete2, {com::VARIANT(), com::VARIANT()});
  EXPECT_STREQ(f.last_event, "NavigateComplete");
  f.Fire(112, {com::VARIANT()});  // PropertyChange: ignored
  f.Fire(kEventDocumentComplete, {com::VARIANT(), com::VARIANT()});
  EXPECT_STREQ(f.last_event, "DocumentComplete");
  // A call with the wrong number of arguments changes nothing.
  f.Fire(kEventTitleChange, {});
  EXPECT_STREQ(f.title, "A page");
}

TEST(BrowserEventSinkTest, WritesTheFiltersAnswerIntoTheCancelFlag) {
  Fixture f;
  struct Case {
    const char* url;
    bool by_reference;
    com::VARIANT_BOOL before, after;
  };
  // The entry ads matches ADS regardless of case, and %61ds once %61 is decoded to a. news matches
  // nothing, so the flag keeps its starting value, which is true in the last case.
  const Case kCases[] = {
      {"http://example.com/ADS", false, com::VARIANT_FALSE, com::VARIANT_TRUE},
      {"http://example.com/%61ds", true, com::VARIANT_FALSE, com::VARIANT_TRUE},
      {"http://example.com/news", true, com::VARIANT_FALSE, com::VARIANT_FALSE},
      {"http://example.com/news", false, com::VARIANT_TRUE, com::VARIANT_TRUE},  // untouched
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.url);
    com::Bstr url(c.url);
    com::VARIANT text = Fixture::Text(&url);
    com::VARIANT_BOOL cancel = c.before;
    // Once Fire has reversed them, the flag lands at index 0 and the URL at index 5, where Invoke
    // looks for them.
    f.Fire(kEventBeforeNavigate2,
           {com::VARIANT(), c.by_reference ? Fixture::RefVariant(&text) : text, com::VARIANT(),
            com::VARIANT(), com::VARIANT(), com::VARIANT(), Fixture::Ref(&cancel)});
    EXPECT_EQ(cancel, c.after);
  }
  EXPECT_STREQ(f.last_event, "NavigationBlocked");

  com::VARIANT_BOOL cancel = com::VARIANT_FALSE;
  // With open_new_window at 0 the window answers true; the flag is the second of two arguments.
  f.Fire(kEventNewWindow2, {com::VARIANT(), Fixture::Ref(&cancel)});
  EXPECT_EQ(cancel, com::VARIANT_TRUE);
  EXPECT_STREQ(f.last_event, "NewWindow");

  // After the window went, events are dropped.
  f.sink->Detach();
  com::Bstr late("late");
  f.Fire(kEventTitleChange, {Fixture::Text(&late)});
  // Still empty: no title event came before, and the late one was dropped.
  EXPECT_STREQ(f.title, "");
}

}  // namespace
}  // namespace netpane
