// The window facet's child window: made on the owner by platform/window, painted from the
// frame store, passing mouse input on to the message drain.
#pragma once

#include <cstdint>

#include "platform/media/frame_store.h"
#include "platform/media/video_graph.h"

namespace platform::media {

class ChildVideoWindow final : public WindowFacet {
 public:
  explicit ChildVideoWindow(const FrameStore& frames) : frames_(frames) {}
  ~ChildVideoWindow() override;
  ChildVideoWindow(const ChildVideoWindow&) = delete;
  ChildVideoWindow& operator=(const ChildVideoWindow&) = delete;

  bool SetOwner(uint64_t owner) override;
  uint64_t Owner() const override { return owner_; }
  void SetWindowStyle(uint32_t style) override { style_ = style; }
  uint32_t WindowStyle() const override { return style_; }
  void SetWindowState(int32_t show) override { SetVisible(show != kSwHide); }
  void SetMessageDrain(uint32_t drain) override { drain_ = drain; }
  uint32_t MessageDrain() const override { return drain_; }
  void SetWindowPosition(int32_t x, int32_t y, int32_t width, int32_t height) override;
  void GetWindowPosition(int32_t* x, int32_t* y, int32_t* width,
                         int32_t* height) const override;
  void SetAutoShow(bool on) override { auto_show_ = on; }
  bool AutoShow() const override { return auto_show_; }
  void SetVisible(bool visible) override;
  bool Visible() const override { return visible_; }
  void HideCursor(bool hide) override { cursor_hidden_ = hide; }
  bool CursorHidden() const override { return cursor_hidden_; }
  void SetFullScreenMode(bool on) override;
  bool FullScreenMode() const override { return full_screen_; }
  uint32_t VideoWindow() const override { return window_; }
  void Repaint() override;

  // The graph started running: auto-show applies.
  void Running();

 private:
  void Place();
  void Close();
  int64_t Handle(uint32_t window, uint32_t message, uint64_t wparam, int64_t lparam);

  const FrameStore& frames_;
  uint64_t owner_ = 0;
  bool native_owner_ = false;  // owner_ is a native parent, not a window of ours
  uint32_t window_ = 0;
  uint32_t drain_ = 0;
  uint32_t style_ = 0;
  int32_t x_ = 0, y_ = 0, width_ = 0, height_ = 0;
  bool auto_show_ = true;
  bool visible_ = false;
  bool cursor_hidden_ = false;
  bool full_screen_ = false;
  uint64_t painted_ = 0;  // the frame serial last painted
};

}  // namespace platform::media
