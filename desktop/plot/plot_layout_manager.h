// The layout manager: holds every layout object of a plot (axes, toolbars, legends, tables,
// labels, data views), decides on which side of the data view each stands and in which
// order, and keeps their ZOrder levels free of collisions as objects come, go, move or
// turn with the plot's X and Y directions. It computes no pixels: the layout pass reads
// its four side lists and stacks the objects level by level outward from the data view.
//
// The data view's own level in each stack is held by two placeholders: horizontal objects
// above the horizontal placeholder's ZOrder stand above the data view, the others below
// it; vertical objects above the vertical placeholder's stand right of it, the others left.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "desktop/plot/plot_managers.h"

namespace brindle {

// The data view's place in a stack; nothing added to a layout object.
class TgPlotDataViewLayout : public TgPlotLayoutObject {
 public:
  KVX_FORMS_CLASS(TgPlotDataViewLayout, TgPlotLayoutObject)
  using TgPlotLayoutObject::TgPlotLayoutObject;
};

// One side of the data view: (key, object) in key order, the key being ZOrderKey followed
// by StartPercentKey ("002050": level 2, starting at 50 %).
using TgPlotLayoutSide = std::vector<std::pair<std::string, TgPlotLayoutObject*>>;

class TgPlotLayoutManager : public TgPlotObjectManagerCustom {
 public:
  // Makes and inserts the two placeholders ("Data View", ZOrder 1, one horizontal), then
  // becomes active.
  TgPlotLayoutManager(TgPlotObjectOwner* owner, const TgPlotObjectHooks& hooks);
  // Frees the placeholders.
  ~TgPlotLayoutManager() override;

  std::string BaseName() const override { return "Layout Object"; }
  // Layout objects only. Layout kinds get OnLayoutChange = Rebuild; an X axis turns
  // horizontal unless XYAxesReverse, a Y axis the other way. While active the object is
  // placed at level 0.
  void Add(TgPlotObject* object) override;
  // Takes the object out of the sides; while active the level it leaves closes up.
  void ObjectRemovedHook(TgPlotObject* object) override;
  TgPlotLayoutObject* Items(int index) const {
    return static_cast<TgPlotLayoutObject*>(TgPlotObjectManagerCustom::Items(index));
  }

  enum PlaceMode { kPlace = 0, kInsertBefore = 1, kInsertAfter = 2 };
  // Puts object at level: in place mode only when something of its orientation overlaps
  // it there are the others of that orientation at level and beyond moved one out; the
  // insert modes always move them (beyond level only, for insert after) and the object
  // takes level (level + 1 after). Other modes change nothing. Rebuilds in every case.
  void PlaceAtZOrder(TgPlotLayoutObject* object, int level, int mode);
  // When no other object of object's orientation shares its level, moves those beyond it
  // one level in. Rebuilds.
  void CloseZOrderGap(TgPlotLayoutObject* object);
  // Sorts every object but data views and placeholders into the four sides and sets their
  // far-side flags. Nothing while inactive.
  void Rebuild();

  bool Active() const { return active_; }
  // Activating rebuilds.
  void SetActive(bool value);
  bool XYAxesReverse() const { return xy_axes_reverse_; }
  // While active, every axis moves to level 0 of its new orientation.
  void SetXYAxesReverse(bool value);

  TgPlotDataViewLayout* DataViewHorz() const { return data_view_horz_; }
  TgPlotDataViewLayout* DataViewVert() const { return data_view_vert_; }
  const TgPlotLayoutSide& Top() const { return top_; }
  const TgPlotLayoutSide& Bottom() const { return bottom_; }
  const TgPlotLayoutSide& Left() const { return left_; }
  const TgPlotLayoutSide& Right() const { return right_; }
  // Distinct levels on each side.
  int LeftLevels() const { return left_levels_; }
  int RightLevels() const { return right_levels_; }
  int TopLevels() const { return top_levels_; }
  int BottomLevels() const { return bottom_levels_; }

 private:
  bool IsDataView(const TgPlotObject* object) const;
  bool IsPlaceholder(const TgPlotObject* object) const {
    return object == data_view_horz_ || object == data_view_vert_;
  }
  // The axes, then each closes its gap and is placed at level 0 of its new orientation.
  void RelayoutAxes();

  bool xy_axes_reverse_ = false;
  TgPlotDataViewLayout* data_view_horz_ = nullptr;
  TgPlotDataViewLayout* data_view_vert_ = nullptr;
  bool active_ = false;
  TgPlotLayoutSide top_, bottom_, left_, right_;
  int left_levels_ = 0, right_levels_ = 0, top_levels_ = 0, bottom_levels_ = 0;
};

}  // namespace brindle
