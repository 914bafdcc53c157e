// The renderer of one view: its presenters, the one active among them, the size it was
// attached with and its sampling factor. Most calls go to the active presenter, a few to
// all of them. No lock is taken here: the view's owner serialises the engine thread's
// drawing and the window thread's window, palette and resize calls.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "player/render/presenter.h"

namespace plenar {

class CRenderer {
 public:
  CRenderer() = default;
  // Deletes every presenter (which delete their devices).
  virtual ~CRenderer();
  CRenderer(const CRenderer&) = delete;
  CRenderer& operator=(const CRenderer&) = delete;

  // On all; false without presenters.
  virtual bool SetBackground(const CBackgroundImage* background);
  // The active presenter's; false without one.
  virtual bool SetTargetRect(int x, int y, int width, int height, int flags);
  // Makes the first presenter allowed by the mode flags that attaches the active one and
  // detaches the rest; false (and size 0 x 0) when none attaches. While a frame window is
  // set, only presenters that show parts of pictures are tried.
  virtual bool Attach(int width, int height);
  // Makes the attached size, from the next Attach on, the part at (left, top) of a width x
  // height picture; a size of 0 is the whole picture.
  void SetFrameWindow(int width, int height, int left, int top);
  // Whether the presenter Attach would try first shows parts of pictures.
  bool PrefersParts() const;
  // Equal factors only; detaches, changes every presenter and attaches again.
  virtual bool SetSampling(int x, int y);
  virtual bool Present();
  virtual bool Clear();
  virtual void InvalidateAll();
  // The active presenter's device, or null.
  virtual CRenderDevice* GetDevice();
  virtual bool SetProjection(CProjection* projection);
  virtual bool BeginFrame();
  virtual bool EndFrame();
  virtual bool SetStereoMode(int mode);
  virtual bool SelectEye(int eye);
  // On all; true when a presenter is active.
  virtual bool SetAccumulate(bool on);
  // The active presenter's; false without one.
  virtual bool IsAccumulationDone();

  void SetModeFlags(uint32_t flags) { mode_flags_ = flags; }
  uint32_t GetModeFlags() const { return mode_flags_; }
  CPresenter* GetActivePresenter() const { return active_; }
  // Takes ownership; the first one added becomes active at once.
  void AddPresenter(CPresenter* presenter);
  int GetPresenterCount() const { return static_cast<int>(presenters_.size()); }
  CPresenter* GetPresenter(int i) const { return presenters_[i].get(); }
  int GetAttachedWidth() const { return attached_width_; }
  int GetAttachedHeight() const { return attached_height_; }
  int GetSamplingFactor() const { return sampling_; }
  // Stores the time in the device of every presenter that has one.
  void BroadcastClockTime(int32_t milliseconds);

 protected:
  std::vector<std::unique_ptr<CPresenter>> presenters_;
  CPresenter* active_ = nullptr;
  int attached_width_ = 0;
  int attached_height_ = 0;
  int sampling_ = 1;
  uint32_t mode_flags_ = 0;
  int frame_width_ = 0;
  int frame_height_ = 0;
  int frame_left_ = 0;
  int frame_top_ = 0;
};

// A renderer whose presenters show frames in windows.
class CRendererWin : public CRenderer {
 public:
  // On every window presenter; false without presenters.
  bool SetWindow(uint32_t window);
  // True when any presenter answered true.
  bool RefreshPalette();
  // On every window presenter.
  void SetPaletteLocked(bool locked);
  void SetUseDib(bool on);
};

}  // namespace plenar
