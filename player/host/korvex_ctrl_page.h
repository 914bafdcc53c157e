// The control's property page, which an authoring tool shows for the control: the object
// file name (SRC), the view-when-finished switch, and embedding an object file into the
// control's persisted data. It runs template 115 inside a property frame (OK, Cancel,
// Apply) made of platform/window's template dialogs, so a responder or the dialog steps
// answer it headless.
#pragma once

#include <string>
#include <vector>

#include "platform/com/ole.h"
#include "platform/com/unknown.h"
#include "platform/window/dialogs.h"

namespace plenar {

namespace com = platform::com;

// How a frame made here reaches a page of this library: its template and its commands.
class IDialogPage : public com::IUnknown {
 public:
  using Base = com::IUnknown;
  static constexpr com::IID kIid{
      0x5E0C9A31, 0x7D42, 0x4B8E, {0x9A, 0x1C, 0x3F, 0x60, 0xD2, 0x87, 0x4B, 0x15}};
  virtual const platform::window::DialogTemplate& PageTemplate() = 0;
  // The running frame's dialog holds the page's controls (null when the page goes).
  virtual void AttachDialog(platform::window::Dialog* dialog) = 0;
  // A WM_COMMAND of one of the page's controls; whether the page handled it.
  virtual bool OnPageCommand(int id, uint32_t code) = 0;
};

class CKorvexCtrlPage final
    : public com::ComObject<CKorvexCtrlPage, com::IPropertyPage, IDialogPage> {
 public:
  CKorvexCtrlPage();
  ~CKorvexCtrlPage() override;

  com::HRESULT SetPageSite(com::IPropertyPageSite* site) override;
  // Fills the page from the first object's IKorvexP (E_UNEXPECTED without one).
  com::HRESULT Activate(com::HWND parent, const com::RECT* rect, com::BOOL modal) override;
  com::HRESULT Deactivate() override;
  com::HRESULT GetPageInfo(com::PROPPAGEINFO* info) override;
  com::HRESULT SetObjects(com::ULONG count, com::IUnknown** objects) override;
  com::HRESULT Show(uint32_t) override { return com::S_OK; }
  com::HRESULT Move(const com::RECT*) override { return com::S_OK; }
  com::HRESULT IsPageDirty() override { return dirty_ ? com::S_OK : com::S_FALSE; }
  // Puts ViewFinished, then SRC, when the page is dirty; the last call's result.
  com::HRESULT Apply() override;
  com::HRESULT Help(com::LPCOLESTR) override { return com::E_NOTIMPL; }
  com::HRESULT TranslateAccelerator(com::MSG*) override { return com::S_FALSE; }

  const platform::window::DialogTemplate& PageTemplate() override { return template_; }
  void AttachDialog(platform::window::Dialog* dialog) override { dialog_ = dialog; }
  bool OnPageCommand(int id, uint32_t code) override;

 private:
  void SetDirty();
  // Shows the embedded data's size: "Nothing Embedded", else the kilobytes rounded up.
  void UpdateEmbeddedSize();
  void OnBrowse();
  void OnEmbed();
  void OnRemove();

  platform::window::DialogTemplate template_;
  platform::window::Dialog* dialog_ = nullptr;
  platform::window::WindowId owner_ = 0;
  com::ComPtr<com::IPropertyPageSite> site_;
  std::vector<com::ComPtr<com::IUnknown>> objects_;
  bool dirty_ = false;
};

// The size text of an embedded block of `size` bytes.
std::string EmbeddedSizeText(int32_t size);

// Runs `page` (a page of this library) for `object` in a modal frame over the owner:
// page controls, then OK (1), Cancel (2) and Apply (3, enabled once the page is dirty).
// OK applies a dirty page and ends; Apply applies and stays. 1 when the frame ended with
// OK or an Apply succeeded, 0 when not, -1 when the page could not be shown. Without a
// dialog driver, an installed responder answers the frame: it sees the frame's buttons
// first, the states it sets act as a user's typing and clicks, then its button is pressed.
int RunPropertyFrame(platform::window::WindowId owner, com::IUnknown* object,
                     com::IPropertyPage* page);

inline constexpr int kFrameApply = 3;

}  // namespace plenar
