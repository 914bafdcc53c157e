// The system's web-browser control: a COM object made by class id that a container
// activates in place in one of its windows and drives through IDispatch by dispatch id.
//
//   web::RegisterBrowserControl();                       // once, in the library's copy
//   com::CoCreateInstance(web::kClsidWebBrowser, nullptr, com::IOleObject::kIid, ...);
//   object->SetClientSite(site);         // the site may answer IDocHostUIHandler
//   object->DoVerb(OLEIVERB_INPLACEACTIVATE, nullptr, site, 0, parent, &rect);
//   container->FindConnectionPoint(web::kIidBrowserEvents, ...)->Advise(sink, ...);
//   com::DispatchCall(browser, web::kDispidNavigate, &url, 1, nullptr);
//
// Behind the object runs one of two browsers. WebKitGTK shows real pages; the simulated
// browser, for headless hosts and tests, fetches file and http(s) pages through the
// download layer hop by hop, reads their titles, keeps a history, runs no script and shows
// a white page with the title. KVX_BROWSER=sim or none overrides the choice; with none no
// control can be made.
//
// Every call and every event happens on the thread that made the control (the UI thread),
// from its window queue.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/com/types.h"

namespace platform::web {

inline constexpr com::CLSID kClsidWebBrowser{
    0x8856F961, 0x340A, 0x11D0, {0xA9, 0x6B, 0x00, 0xC0, 0x4F, 0xD7, 0x05, 0xA2}};
// The control's automation interface and its event interface (a dispinterface: sinks
// answer it or IDispatch). The control also tells the event interface through
// IProvideClassInfo2.
inline constexpr com::IID kIidBrowserAutomation{
    0x6F2C4B10, 0x93D7, 0x4E0B, {0x8C, 0x41, 0x2A, 0x5E, 0x77, 0x10, 0x3D, 0xC4}};
inline constexpr com::IID kIidBrowserEvents{
    0x6F2C4B11, 0x93D7, 0x4E0B, {0x8C, 0x41, 0x2A, 0x5E, 0x77, 0x10, 0x3D, 0xC4}};

// Methods and properties (dispatch ids).
inline constexpr int32_t kDispidGoBack = 100;
inline constexpr int32_t kDispidGoForward = 101;
inline constexpr int32_t kDispidGoHome = 102;
inline constexpr int32_t kDispidGoSearch = 103;
// Navigate (URL text [, flags, target frame, post data, headers]): the optional variants
// may be left out; a target frame "_blank" asks for a new window.
inline constexpr int32_t kDispidNavigate = 104;
inline constexpr int32_t kDispidRefresh = -550;
inline constexpr int32_t kDispidRefresh2 = 105;  // (level variant)
inline constexpr int32_t kDispidStop = 106;
inline constexpr int32_t kDispidDocument = 203;  // the document's IDispatch; it answers
                                                 // IOleCommandTarget (Exec)
inline constexpr int32_t kDispidType = 205;
inline constexpr int32_t kDispidLocationName = 210;
inline constexpr int32_t kDispidLocationUrl = 211;
inline constexpr int32_t kDispidBusy = 212;  // VT_BOOL

// Events (dispatch ids on the event interface), with their arguments in declared order.
// The URL and texts are VT_BSTR values; a cancel argument is VT_BYREF|VT_BOOL, which a
// sink sets to VARIANT_TRUE to refuse.
inline constexpr int32_t kEventStatusTextChange = 102;    // (text)
inline constexpr int32_t kEventDownloadComplete = 104;    // ()
inline constexpr int32_t kEventCommandStateChange = 105;  // (command VT_I4, enable VT_BOOL)
inline constexpr int32_t kEventDownloadBegin = 106;       // ()
inline constexpr int32_t kEventTitleChange = 113;         // (text)
// (window VT_DISPATCH, URL, flags VT_I4, target frame, post data VT_EMPTY, headers, cancel)
inline constexpr int32_t kEventBeforeNavigate2 = 250;
// (new window VT_BYREF|VT_DISPATCH, left null: the control makes its own; cancel)
inline constexpr int32_t kEventNewWindow2 = 251;
inline constexpr int32_t kEventNavigateComplete2 = 252;  // (window VT_DISPATCH, URL)
inline constexpr int32_t kEventDocumentComplete = 259;   // (window VT_DISPATCH, URL)
// Commands of CommandStateChange.
inline constexpr int32_t kCommandForward = 1;
inline constexpr int32_t kCommandBack = 2;

// Registers kClsidWebBrowser in this copy of the COM layer (idempotent).
void RegisterBrowserControl();

enum class BrowserKind { kNone, kSimulated, kWebKit };
// The browser controls get: KVX_BROWSER "sim" or "none" when set; otherwise WebKit for a
// parent on a display, the simulated browser for one in memory.
BrowserKind BrowserKindFor(bool parent_on_display);

// Where the home and search pages are kept (HKEY_CURRENT_USER), and their value names.
inline constexpr const char* kSettingsKey = "Software\\Korvex\\Web Browser";
inline constexpr const char* kStartPageValue = "Start Page";
inline constexpr const char* kSearchPageValue = "Search Page";
// The page of that value, "about:blank" when it is missing or empty.
std::string ConfiguredPage(const char* value_name);

// What Navigate makes of a text without a scheme: a file URL when it is an existing
// absolute path, else "http://" and the text. A text with a scheme stays as it is.
std::string NavigableUrl(const std::string& text);

// The simulated browsers' record of what reached them beyond navigation, one line each,
// in order, process-wide: "exec CMD OPTION INPUT" (INPUT "-" when none), "context-menu
// 0xHHHHHHHH" (the site's answer), "external NAME = VALUE" or "external NAME error
// 0xHHHHHHHH", "script URL" (a javascript: URL that was allowed; nothing runs).
std::vector<std::string> SimulatedRecord();
void ClearSimulatedRecord();

}  // namespace platform::web
