// The browser window of one sprite: it drives the hosted web-browser control, keeps the
// texts and flags the control's events report (which Lingo reads through the sprite), and
// filters every navigation against the member's URL lists.
//
// The window reaches the control through BrowserControl, whose operations are the
// control's automation members by their dispatch ids; the events come back as the
// On* calls below, by the control's event numbers.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "platform/moa/moa_types.h"
#include "xtras/netpane/props_block.h"
#include "xtras/netpane/url_filter.h"

namespace netpane {

// Dispatch ids of the control's automation members.
enum BrowserDispId : int32_t {
  kDispGoBack = 100,
  kDispGoForward = 101,
  kDispGoHome = 102,
  kDispGoSearch = 103,
  kDispNavigate = 104,
  kDispRefresh = -550,
  kDispRefresh2 = 105,
  kDispStop = 106,
  kDispDocument = 203,
  kDispType = 205,
  kDispLocationName = 210,
  kDispLocationUrl = 211,
  kDispBusy = 212,
};

// Event numbers of the control's outgoing interface that the window handles.
enum BrowserEventId : int32_t {
  kEventStatusTextChange = 102,
  kEventDownloadComplete = 104,
  kEventCommandStateChange = 105,
  kEventDownloadBegin = 106,
  kEventTitleChange = 113,
  kEventBeforeNavigate2 = 250,
  kEventNewWindow2 = 251,
  kEventNavigateComplete2 = 252,
  kEventDocumentComplete = 259,
};

// Document command numbers sent through the document's command target.
enum BrowserCommand : uint32_t {
  kCmdSaveAs = 4,
  kCmdPrint = 6,
  kCmdPrintPreview = 7,
  kCmdPageSetup = 8,
  kCmdCopy = 12,
  kCmdPaste = 13,
  kCmdUndo = 15,
  kCmdRedo = 16,
  kCmdSelectAll = 17,
  kCmdClearSelection = 18,
  kCmdZoom = 19,
};

// The child-window id of the hosted control.
inline constexpr int32_t kBrowserControlId = 1500;

// The hosted control, made as a child window (id kBrowserControlId, style WS_VISIBLE) of a
// native parent and activated in place.
class BrowserControl {
 public:
  virtual ~BrowserControl() = default;
  // A method without arguments by its dispatch id (GoBack ... Stop, Refresh).
  virtual void Call(int32_t disp_id) = 0;
  virtual void Navigate(std::string_view url) = 0;
  virtual void Refresh2(int32_t level) = 0;
  // A text property (Type, LocationName, LocationURL); "" when the control has none.
  virtual std::string GetText(int32_t disp_id) = 0;
  virtual bool Busy() = 0;
  // A document command; nothing when there is no document or it has no command target.
  // has_input says whether input is passed (a 32-bit integer variant).
  virtual void Exec(uint32_t command, uint32_t option, bool has_input, int32_t input) = 0;
  // Moves the window (x, y, width, height on the parent).
  virtual void Move(int32_t x, int32_t y, int32_t width, int32_t height) = 0;
  // Gives the keyboard focus to the control window, or to its parent.
  virtual void Focus(bool parent) = 0;
};

class CWebBrowser2;

// Makes the control over rect (left, top, right, bottom) of the parent, with its events
// reaching window; null when no browser can be made. Set once by the library's start-up;
// the default makes nothing.
using BrowserControlFactory = std::unique_ptr<BrowserControl> (*)(MoaNativeWindow parent,
                                                                  const MoaRect& rect,
                                                                  CWebBrowser2* window);
void SetBrowserControlFactory(BrowserControlFactory factory);

// Text buffer sizes, their terminator included.
inline constexpr size_t kEventTextSize = 255;
inline constexpr size_t kStatusTextSize = 1024;

// Where the window writes: fields of its sprite, which outlive the window.
struct BrowserOutputs {
  int32_t* back_enabled = nullptr;
  int32_t* forward_enabled = nullptr;
  char* last_event = nullptr;           // kEventTextSize
  char* last_download_event = nullptr;  // kEventTextSize
  char* last_status_text = nullptr;     // kStatusTextSize
  char* status_text = nullptr;          // kStatusTextSize
  char* last_title = nullptr;           // kEventTextSize
};

class CWebBrowser2 {
 public:
  CWebBrowser2() = default;
  CWebBrowser2(const CWebBrowser2&) = delete;
  CWebBrowser2& operator=(const CWebBrowser2&) = delete;

  // Makes the control through the factory; false when none could be made.
  bool Create(MoaNativeWindow parent, const MoaRect& rect);
  bool exists() const { return control_ != nullptr; }
  void DestroyWindow() { control_.reset(); }
  BrowserControl* control() const { return control_.get(); }

  void SetOutputs(const BrowserOutputs& outputs) { out_ = outputs; }
  // The member's block, whose counts and switches the filter reads live.
  void SetBlock(const PropsBlock* block) { block_ = block; }
  // Copies the first count entries of both lists into the window's own copies.
  void UpdateUrlLists();

  // Events. OnBeforeNavigate2 and OnNewWindow2 write *cancel as the filter decides.
  void OnStatusTextChange(std::string_view text);
  void OnCommandStateChange(int32_t command, bool enable);
  void OnDownloadBegin();
  void OnDownloadComplete();
  void OnTitleChange(std::string_view text);
  void OnBeforeNavigate2(std::string_view url, bool* cancel);
  void OnNewWindow2(bool* cancel);
  void OnNavigateComplete2();
  void OnDocumentComplete();

 private:
  std::unique_ptr<BrowserControl> control_;
  BrowserOutputs out_;
  const PropsBlock* block_ = nullptr;
  UrlEntryTexts allowed_ = {};
  UrlEntryTexts blocked_ = {};
};

}  // namespace netpane
