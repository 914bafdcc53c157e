/*
 * Receives the events of a hosted browser control and records them as texts and flags in the
 * fields given through SetOutputs. Before a navigation it asks FilterUrl for a verdict, passing
 * counts and switches read from the block at that moment but entry texts from the window's own
 * copies. Changed entry texts therefore take effect only after UpdateUrlLists, which does nothing
 * until SetBlock has supplied a block.
 */
#include "xtras/netpane/browser_window.h"

#include <algorithm>
#include <cstring>

#include "xtras/common/text_field.h"

namespace netpane {
namespace {

std::unique_ptr<BrowserControl> MakeNoControl(MoaNativeWindow, const MoaRect&, CWebBrowser2*) {
  return nullptr;
}

BrowserControlFactory control_factory = MakeNoControl;

constexpr char kNavigationBlocked[] = "NavigationBlocked";

}  // namespace

void SetBrowserControlFactory(BrowserControlFactory factory) {
  // Null brings back MakeNoControl, so control_factory is never null and Create can call it
  // unchecked.
  control_factory = factory != nullptr ? factory : MakeNoControl;
}

bool CWebBrowser2::Create(MoaNativeWindow parent, const MoaRect& rect) {
  control_ = control_factory(parent, rect, this);
  return control_ != nullptr;
}

void CWebBrowser2::UpdateUrlLists() {
  if (block_ == nullptr) return;
  // A negative count copies nothing, and one above kMaxUrlEntries copies that many. Slots past the
  // count keep their earlier text: going from 5 entries to 3 leaves slots 3 and 4 as they were.
  const int allowed = std::clamp<int32_t>(block_->allowed_count, 0, kMaxUrlEntries);
  const int blocked = std::clamp<int32_t>(block_->blocked_count, 0, kMaxUrlEntries);
  for (int i = 0; i < allowed; ++i) std::memcpy(allowed_[i], block_->allowed[i], kUrlEntrySize);
  for (int i = 0; i < blocked; ++i) std::memcpy(blocked_[i], block_->blocked[i], kUrlEntrySize);
}

void CWebBrowser2::OnStatusTextChange(std::string_view text) {
  xtras::CopyToField(text, out_.status_text, kStatusTextSize);
  // After "Loading" and then "", status_text is empty while last_status_text still holds
  // "Loading".
  if (!text.empty()) xtras::CopyToField(text, out_.last_status_text, kStatusTextSize);
}

void CWebBrowser2::OnCommandStateChange(int32_t command, bool enable) {
  // Other commands, and an output that was never set, end up as a null flag and are ignored.
  int32_t* flag = command == 1 ? out_.forward_enabled : command == 2 ? out_.back_enabled : nullptr;
  if (flag != nullptr) *flag = enable ? 1 : 0;
}

void CWebBrowser2::OnDownloadBegin() {
  xtras::CopyToField("DownloadBegin", out_.last_download_event, kEventTextSize);
}

void CWebBrowser2::OnDownloadComplete() {
  xtras::CopyToField("DownloadComplete", out_.last_download_event, kEventTextSize);
}

void CWebBrowser2::OnTitleChange(std::string_view text) {
  xtras::CopyToField(text, out_.last_title, kEventTextSize);
}

void CWebBrowser2::OnBeforeNavigate2(std::string_view url, bool* cancel) {
  if (block_ == nullptr || cancel == nullptr) return;
  const UrlFilterSwitches switches{block_->allowed_count, block_->blocked_count,
                                   block_->allow_enabled, block_->block_enabled};
  switch (FilterUrl(url, switches, allowed_, blocked_)) {
    case UrlVerdict::kBlocked:
      xtras::CopyToField(kNavigationBlocked, out_.last_event, kEventTextSize);
      *cancel = true;
      break;
    case UrlVerdict::kAllowed:
      *cancel = false;
      break;
    // Neither list decided, so *cancel keeps the value the caller put in it.
    case UrlVerdict::kProceed:
      break;
  }
}

void CWebBrowser2::OnNewWindow2(bool* cancel) {
  xtras::CopyToField("NewWindow", out_.last_event, kEventTextSize);
  if (block_ == nullptr || cancel == nullptr) return;
  // A value other than 0, 1 or 2 leaves *cancel as it came.
  if (block_->open_new_window == 0) *cancel = true;
  if (block_->open_new_window == 1 || block_->open_new_window == 2) *cancel = false;
}

void CWebBrowser2::OnNavigateComplete2() {
  xtras::CopyToField("NavigateComplete", out_.last_event, kEventTextSize);
}

void CWebBrowser2::OnDocumentComplete() {
  xtras::CopyToField("DocumentComplete", out_.last_event, kEventTextSize);
}

}  // namespace netpane
