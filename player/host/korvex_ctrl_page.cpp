/*
 * Shows and edits a Korvex control's settings on a property page, and runs that page in a modal
 * frame with OK, Cancel and Apply. RunPropertyFrame hands the page a site and the object, then
 * opens a dialog whose init message attaches the dialog and activates the page. Commands the frame
 * does not handle itself go to OnPageCommand, where edits mark the page dirty and the site enables
 * Apply. File name and view switch reach the control through Apply, while embedding and removing
 * data act on it at once. The page keeps a raw dialog pointer, so the frame clears it once the
 * dialog has ended.
 */
#include "player/host/korvex_ctrl_page.h"

#include <algorithm>
#include <cstdio>
#include <limits>

#include <sys/stat.h>
#include <unistd.h>

#include "platform/base/file_bytes.h"
#include "platform/com/bstr.h"
#include "platform/com/memory.h"
#include "platform/window/messages.h"
#include "player/host/host_dialogs.h"
#include "player/host/korvex_control.h"

namespace plenar {
namespace {

namespace pw = platform::window;
using Kind = pw::DialogControl::Kind;

// Ids of the page's controls, used both to reach their text or check state and to tell their
// commands apart in OnPageCommand; they have to agree with the template's ids.
constexpr int kEmbed = 201;
constexpr int kRemove = 202;
constexpr int kViewFinished = 204;
constexpr int kFileName = 205;
constexpr int kBrowse = 206;
constexpr int kSizeText = 207;
// The most a file name can hold in the browse dialog, its end included.
constexpr size_t kMaxPath = 260;

// The file's bytes in a block of the task allocator (null for an empty file); false when
// it cannot be opened. `complete` says whether every byte was read.
bool ReadForEmbedding(const std::string& path, void** block, int32_t* size, bool* complete) {
  *block = nullptr;
  *size = 0;
  *complete = false;
  // A FIFO or a device would block the open itself: only regular files are opened.
  const int fd = platform::base::OpenRegularFile(path);
  if (fd < 0) return false;
  FILE* file = fdopen(fd, "rb");
  // When fdopen fails the descriptor is still ours to close; once it succeeds, fclose closes both
  // the stream and the descriptor.
  if (!file) {
    close(fd);
    return false;
  }
  struct stat info {};
  if (fstat(fileno(file), &info) != 0) {
    std::fclose(file);
    return false;
  }
  // SetData takes a 32-bit size: a larger file is never read whole.
  if (info.st_size > 0 && info.st_size <= std::numeric_limits<int32_t>::max()) {
    const size_t length = static_cast<size_t>(info.st_size);
    void* data = com::CoTaskMemAlloc(length);
    // A failed allocation skips the read, and a short read ends in the same branch. Either way the
    // outputs keep their initial null, 0 and false, and freeing a null block does nothing.
    if (data && std::fread(data, 1, length, file) == length) {
      *block = data;
      *size = static_cast<int32_t>(length);
      *complete = true;
    } else {
      com::CoTaskMemFree(data);
    }
  } else if (info.st_size == 0) {
    *complete = true;
  }
  // An oversized, short or unallocatable read still returns true with `complete` false, so callers
  // must test both before using the block.
  std::fclose(file);
  return true;
}

// Copies the text into a null-terminated block that the receiver must release with CoTaskMemFree,
// as RunPropertyFrame does with the title. "Korvex Settings" has 15 units, so (15 + 1) * 2 = 32
// bytes are allocated.
com::LPOLESTR TaskString(std::u16string_view text) {
  auto* out = static_cast<com::OLECHAR*>(com::CoTaskMemAlloc((text.size() + 1) * sizeof(char16_t)));
  if (!out) return nullptr;
  std::copy(text.begin(), text.end(), out);
  out[text.size()] = u'\0';
  return out;
}

}  // namespace

std::string EmbeddedSizeText(int32_t size) {
  if (size <= 0) return "Nothing Embedded";
  // Adding 1023 before dividing rounds up: 1 and 1024 give "1 Kb", 1025 gives "2 Kb". The sum is
  // made in 64 bits because a size near the int32_t maximum would overflow.
  return std::to_string((static_cast<uint64_t>(size) + 1023) / 1024) + " Kb";
}

CKorvexCtrlPage::CKorvexCtrlPage() : template_(PropertyPageTemplate()) {}

CKorvexCtrlPage::~CKorvexCtrlPage() = default;

com::HRESULT CKorvexCtrlPage::SetPageSite(com::IPropertyPageSite* site) {
  site_ = com::ComPtr<com::IPropertyPageSite>(site);
  return com::S_OK;
}

com::HRESULT CKorvexCtrlPage::SetObjects(com::ULONG count, com::IUnknown** objects) {
  // A count of 0 with a null array passes this check and just empties the list, which is how the
  // frame makes the page let go of its object.
  if (count > 0 && !objects) return com::E_POINTER;
  objects_.clear();
  for (com::ULONG i = 0; i < count; ++i) objects_.emplace_back(objects[i]);
  return com::S_OK;
}

com::HRESULT CKorvexCtrlPage::GetPageInfo(com::PROPPAGEINFO* info) {
  if (!info) return com::E_POINTER;
  *info = com::PROPPAGEINFO{};
  info->cb = sizeof(com::PROPPAGEINFO);
  info->pszTitle = TaskString(u"Korvex Settings");
  if (!info->pszTitle) return com::E_OUTOFMEMORY;
  // The page's size in pixels, as the template's dialog units give it.
  info->size.cx = pw::DialogUnitsToPixelsX(201);
  info->size.cy = pw::DialogUnitsToPixelsY(97);
  return com::S_OK;
}

// Needs SetObjects and AttachDialog to have run first: without a dialog, or a first object that
// answers IKorvexP, it fails and the frame gives up. A getter that fails leaves its control as the
// template set it, and activation still succeeds.
com::HRESULT CKorvexCtrlPage::Activate(com::HWND parent, const com::RECT*, com::BOOL) {
  owner_ = static_cast<pw::WindowId>(parent);
  if (!dialog_) return com::E_UNEXPECTED;
  com::ComPtr<IKorvexP> control =
      objects_.empty() ? com::ComPtr<IKorvexP>() : objects_[0].As<IKorvexP>();
  if (!control) return com::E_UNEXPECTED;
  com::BSTR src = nullptr;
  if (com::Succeeded(control->get_SRC(&src))) dialog_->SetItemText(kFileName, com::BstrToUtf8(src));
  // SysFreeString accepts null, so this is also right when get_SRC failed and left src unset.
  com::SysFreeString(src);
  com::VARIANT_BOOL view = 0;
  if (com::Succeeded(control->get_ViewFinished(&view))) dialog_->CheckItem(kViewFinished, view != 0);
  UpdateEmbeddedSize();
  return com::S_OK;
}

com::HRESULT CKorvexCtrlPage::Deactivate() {
  dialog_ = nullptr;
  return com::S_OK;
}

com::HRESULT CKorvexCtrlPage::Apply() {
  if (!dirty_) return com::S_OK;
  com::ComPtr<IKorvexP> control =
      objects_.empty() ? com::ComPtr<IKorvexP>() : objects_[0].As<IKorvexP>();
  if (!control) return com::E_UNEXPECTED;
  const bool view = dialog_ && dialog_->IsChecked(kViewFinished);
  // The switch goes first, and a failure here skips SRC. The page then stays dirty, so a later
  // Apply sends both values again.
  com::HRESULT hr = control->put_ViewFinished(view ? com::VARIANT_TRUE : com::VARIANT_FALSE);
  if (com::Succeeded(hr)) {
    const std::string text = dialog_ ? dialog_->ItemText(kFileName).value_or("") : std::string();
    com::Bstr src(text);
    hr = control->put_SRC(src.Get());
  }
  // A page applied without failure is clean again.
  if (com::Succeeded(hr)) dirty_ = false;
  return hr;
}

bool CKorvexCtrlPage::OnPageCommand(int id, uint32_t code) {
  if (code == pw::kBnClicked) {
    switch (id) {
      case kBrowse: OnBrowse(); return true;
      case kEmbed: OnEmbed(); return true;
      case kRemove: OnRemove(); return true;
      case kViewFinished: SetDirty(); return true;
      default: break;
    }
  }
  if (code == pw::kEnChange && id == kFileName) {
    SetDirty();
    return true;
  }
  return false;
}

// Tells the site only on the change from clean to dirty, so typing ten characters gives one
// notice. After a successful Apply clears the flag, the next edit notifies again and the frame's
// Apply button comes back.
void CKorvexCtrlPage::SetDirty() {
  if (dirty_) return;
  dirty_ = true;
  if (site_) site_->OnStatusChange(com::PROPPAGESTATUS_DIRTY);
}

void CKorvexCtrlPage::UpdateEmbeddedSize() {
  if (!dialog_ || objects_.empty()) return;
  com::ComPtr<IEmbeddedObject> embedded = objects_[0].As<IEmbeddedObject>();
  int32_t size = 0;
  // Without a size from the object the old text stays, rather than being replaced by "Nothing
  // Embedded".
  if (!embedded || com::Failed(embedded->GetSize(&size))) return;
  dialog_->SetItemText(kSizeText, EmbeddedSizeText(size));
}

void CKorvexCtrlPage::OnBrowse() {
  if (!dialog_) return;
  pw::OpenFileRequest request;
  request.title = "Select Korvex Object";
  request.filter_name = "Korvex Object File";
  request.filter_pattern = "*.kvx";
  request.initial = dialog_->ItemText(kFileName).value_or("");
  // Cuts the starting name to 259 bytes, leaving one of the 260 for the terminator.
  if (request.initial.size() >= kMaxPath) request.initial.resize(kMaxPath - 1);
  const std::optional<std::string> chosen = pw::RunOpenFileDialog(owner_, request);
  // dialog_ is tested again because the file dialog ran in between, and the pointer may have been
  // cleared meanwhile.
  if (!chosen || !dialog_) return;
  dialog_->SetItemText(kFileName, *chosen);
  SetDirty();
}

void CKorvexCtrlPage::OnEmbed() {
  com::ComPtr<IEmbeddedObject> embedded =
      objects_.empty() ? com::ComPtr<IEmbeddedObject>() : objects_[0].As<IEmbeddedObject>();
  if (!embedded) return;
  pw::OpenFileRequest request;
  request.title = "Embed Korvex Object";
  request.filter_name = "Korvex Object Files";
  request.filter_pattern = "*.kvx";
  const std::optional<std::string> chosen = pw::RunOpenFileDialog(owner_, request);
  if (!chosen) return;
  void* block = nullptr;
  int32_t size = 0;
  bool complete = false;
  if (!ReadForEmbedding(*chosen, &block, &size, &complete)) return;
  // An empty file reads as complete with size 0. It must not reach SetData, since a size of 0 with
  // a null block is the call OnRemove makes to clear the data.
  if (complete && size > 0) {
    // The control's SetData frees the block whatever it answers: freeing it here again
    // after a refusal would free it twice.
    embedded->SetData(size, block);
    UpdateEmbeddedSize();
  }
  SetDirty();
}

void CKorvexCtrlPage::OnRemove() {
  com::ComPtr<IEmbeddedObject> embedded =
      objects_.empty() ? com::ComPtr<IEmbeddedObject>() : objects_[0].As<IEmbeddedObject>();
  if (!embedded) return;
  embedded->SetData(0, nullptr);
  UpdateEmbeddedSize();
}

}  // namespace plenar

namespace plenar {
namespace {

namespace pw = platform::window;

// The frame's side of the page: a dirty page enables Apply.
class FrameSite final : public com::ComObject<FrameSite, com::IPropertyPageSite> {
 public:
  // Not owned. It is set on the init message and reset to null after DialogBox returns, because
  // the page may still hold this site then.
  pw::Dialog* dialog = nullptr;

  com::HRESULT OnStatusChange(com::DWORD flags) override {
    if ((flags & com::PROPPAGESTATUS_DIRTY) && dialog) dialog->EnableItem(kFrameApply, true);
    return com::S_OK;
  }
  com::HRESULT GetLocaleID(com::LCID* locale) override {
    if (!locale) return com::E_POINTER;
    *locale = 0x0409;
    return com::S_OK;
  }
  com::HRESULT GetPageContainer(com::IUnknown** container) override {
    if (container) *container = nullptr;
    return com::E_NOTIMPL;
  }
  com::HRESULT TranslateAccelerator(com::MSG*) override { return com::S_FALSE; }
};

// Answers a frame through the responder: the template as the dialog shows it now, then
// the answer's check boxes and edits as a user's clicks and typing, then its button.
void AnswerThroughResponder(pw::Dialog& dialog, const pw::DialogResponder& responder) {
  pw::DialogTemplate shown = dialog.Template();
  for (pw::DialogControl& c : shown.controls) {
    if (c.kind == Kind::kCheckBox || c.kind == Kind::kRadio) c.checked = dialog.IsChecked(c.id);
    if (c.kind == Kind::kEdit || c.kind == Kind::kStatic)
      c.text = dialog.ItemText(c.id).value_or(c.text);
  }
  // The frame's buttons first: an unscripted answer presses OK, as the default button.
  std::stable_partition(shown.controls.begin(), shown.controls.end(), [](const pw::DialogControl& c) {
    return c.kind == Kind::kButton &&
           (c.id == pw::kIdOk || c.id == pw::kIdCancel || c.id == kFrameApply);
  });
  const pw::DialogResult answer = responder(shown);
  for (const pw::DialogControl& c : shown.controls) {
    if (dialog.Ended()) return;
    // A click toggles the box, so it is sent only where the answer differs from the live state;
    // clicking a box that already matches would flip it to the wrong value.
    if (c.kind == Kind::kCheckBox && answer.IsChecked(c.id) != dialog.IsChecked(c.id))
      dialog.UserClick(c.id);
    if (c.kind == Kind::kEdit) {
      const std::string text = answer.Text(c.id, c.text);
      if (text != c.text) dialog.UserType(c.id, text);
    }
  }
  // Pressed last, so that OK or Apply sees the answered values. A button of 0 presses nothing.
  if (!dialog.Ended() && answer.button != 0) dialog.UserClick(answer.button);
}

}  // namespace

int RunPropertyFrame(pw::WindowId owner, com::IUnknown* object, com::IPropertyPage* page) {
  if (!object || !page) return -1;
  com::ComPtr<IDialogPage> dialog_page = com::QueryAs<IDialogPage>(page);
  if (!dialog_page) return -1;
  com::PROPPAGEINFO info;
  std::string caption = "Properties";
  if (com::Succeeded(page->GetPageInfo(&info))) {
    if (info.pszTitle) caption = com::Utf16ToUtf8(info.pszTitle);
    com::CoTaskMemFree(info.pszTitle);
    com::CoTaskMemFree(info.pszDocString);
    com::CoTaskMemFree(info.pszHelpFile);
  }
  // A copy, so the frame's caption and three buttons are not added to the page's own template.
  pw::DialogTemplate frame = dialog_page->PageTemplate();
  frame.caption = caption;
  const auto button = [&](int id, const char* text, uint32_t style) {
    pw::DialogControl c;
    c.kind = Kind::kButton;
    c.id = id;
    c.text = text;
    c.style = style;
    frame.controls.push_back(std::move(c));
  };
  button(pw::kIdOk, "OK", pw::kDialogDefault);
  button(pw::kIdCancel, "Cancel", 0);
  button(kFrameApply, "&Apply", pw::kDialogDisabled);

  com::ComPtr<FrameSite> site = com::MakeComObject<FrameSite>();
  com::IUnknown* objects[] = {object};
  // The page needs its site and object before the dialog opens, since Activate reads the first
  // object.
  if (com::Failed(page->SetPageSite(site.Get())) || com::Failed(page->SetObjects(1, objects))) {
    page->SetPageSite(nullptr);
    return -1;
  }
  bool shown = false;
  bool applied = false;
  bool ended_ok = false;
  const auto apply_page = [&] {
    // IsPageDirty answers S_FALSE for a clean page, which is also a success code, so it is
    // compared with S_OK. A clean page counts as applied, letting OK close the frame with nothing
    // to send.
    if (page->IsPageDirty() != com::S_OK) return true;
    const bool ok_applied = com::Succeeded(page->Apply());
    applied = applied || ok_applied;
    return ok_applied;
  };
  const pw::DialogProc proc = [&](pw::Dialog& d, uint32_t message, uint64_t wparam, int64_t) {
    if (message == pw::kWmInitDialog) {
      site->dialog = &d;
      // Attaching comes before Activate, which fails when the page has no dialog to fill.
      dialog_page->AttachDialog(&d);
      shown = com::Succeeded(page->Activate(owner, nullptr, 1));
      if (!shown) d.End(pw::kIdCancel);
      return true;
    }
    if (message != pw::kWmCommand) return false;
    // The low 16 bits hold the control id and the next 16 the notification code: 0x030000CD splits
    // into id 205 and code 0x0300.
    const int id = static_cast<int>(wparam & 0xFFFF);
    const uint32_t code = static_cast<uint32_t>((wparam >> 16) & 0xFFFF);
    if (id == pw::kIdOk) {
      // A page that refuses its values stays open, as a frame keeps it for correction.
      if (apply_page()) {
        ended_ok = true;
        d.End(pw::kIdOk);
      }
      return true;
    }
    if (id == kFrameApply) {
      if (apply_page()) d.EnableItem(kFrameApply, false);
      return true;
    }
    if (id == pw::kIdCancel) {
      d.End(pw::kIdCancel);
      return true;
    }
    return dialog_page->OnPageCommand(id, code);
  };

  // Headless hosts answer templates through a responder; the frame is answered the same
  // way unless dialog steps drive it.
  const pw::DialogResponder responder = pw::SetDialogResponder(nullptr);
  pw::SetDialogResponder(responder);
  const pw::DialogDriver driver = pw::SetDialogDriver(nullptr);
  pw::SetDialogDriver(driver);
  if (!driver && responder) {
    // The lambda refers to the local responder, so this driver has to be removed before the
    // function returns. A driver that was already installed is left in place and takes precedence.
    pw::SetDialogDriver([&](pw::Dialog& d) { AnswerThroughResponder(d, responder); });
  }
  pw::DialogBox(owner, frame, proc, 0);
  site->dialog = nullptr;  // the frame's dialog is gone
  if (!driver && responder) pw::SetDialogDriver(nullptr);

  page->Deactivate();
  dialog_page->AttachDialog(nullptr);
  page->SetObjects(0, nullptr);
  page->SetPageSite(nullptr);
  if (!shown) return -1;
  // Apply followed by Cancel still gives 1, because `applied` stays set; OK on an untouched page
  // gives 1 through ended_ok.
  return applied || ended_ok ? 1 : 0;
}

}  // namespace plenar
