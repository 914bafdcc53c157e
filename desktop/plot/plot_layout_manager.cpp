/*
 * Sorts a plot's layout objects into four ordered side lists around the data view and renumbers
 * their ZOrder levels as objects arrive, leave or turn. An arrival runs through Add into
 * PlaceAtZOrder, a departure through ObjectRemovedHook into CloseZOrderGap, and both end in
 * Rebuild, which derives the lists and level counts afresh. The two placeholders are shifted along
 * with the other objects, so the border between near and far side moves with the levels. While
 * active_ is false, arrivals and departures leave the levels alone, and the lists wait for
 * SetActive(true).
 */
#include "desktop/plot/plot_layout_manager.h"

#include <algorithm>
#include <climits>
#include <cstdlib>

#include "platform/forms/class_builder.h"

namespace brindle {

const pf::ClassInfo& TgPlotDataViewLayout::StaticClass() {
  static const pf::ClassInfo& info =
      pf::ClassBuilder<TgPlotDataViewLayout>("TgPlotDataViewLayout").Build();
  return info;
}

TgPlotLayoutManager::TgPlotLayoutManager(TgPlotObjectOwner* owner, const TgPlotObjectHooks& hooks)
    : TgPlotObjectManagerCustom(owner, hooks) {
  // With the placeholder at level 1, levels 0 and 1 fall on the near side (bottom or left) and
  // level 2 is the first on the far side.
  auto make = [&](bool horizontal) {
    auto* placeholder = new TgPlotDataViewLayout(owner, hooks);
    placeholder->SetHorizontal(horizontal);
    placeholder->SetZOrder(1);
    placeholder->SetName("Data View");
    return placeholder;
  };
  data_view_horz_ = make(true);
  data_view_vert_ = make(false);
  data_view_horz_->Insert();
  data_view_vert_->Insert();
  // Placed by hand where the plot's switchboard is not in between.
  AppendObject(data_view_horz_);
  AppendObject(data_view_vert_);
  // Comes last because Rebuild reads both placeholders. Until here active_ is false, so inserting
  // them cannot trigger any placing.
  SetActive(true);
}

TgPlotLayoutManager::~TgPlotLayoutManager() {
  // Levels stay as they are while the plot goes.
  active_ = false;
  delete data_view_horz_;
  delete data_view_vert_;
}

bool TgPlotLayoutManager::IsDataView(const TgPlotObject* object) const {
  return IsPlotKind(object, TgPlotKind::kDataView);
}

void TgPlotLayoutManager::Add(TgPlotObject* object) {
  auto* layout = dynamic_cast<TgPlotLayoutObject*>(object);
  if (layout == nullptr) return;
  AppendObject(layout);
  TgPlotKind kind;
  if (PlotKindOf(layout, &kind)) {
    switch (kind) {
      case TgPlotKind::kXAxis:
      case TgPlotKind::kYAxis:
      case TgPlotKind::kToolBar:
      case TgPlotKind::kLegend:
      case TgPlotKind::kTable:
      case TgPlotKind::kDataView:
      case TgPlotKind::kLabel:
        // Replaces any handler the object had. It holds a bare pointer to this manager, so it must
        // not fire once the manager is gone.
        layout->OnLayoutChange = [this](pf::TObject*) { Rebuild(); };
        break;
      default:
        break;
    }
    // The axis is turned before it is placed, since placing compares it only with objects of its
    // own orientation.
    if (kind == TgPlotKind::kXAxis) layout->SetHorizontal(!xy_axes_reverse_);
    if (kind == TgPlotKind::kYAxis) layout->SetHorizontal(xy_axes_reverse_);
  }
  if (active_) PlaceAtZOrder(layout, 0, kPlace);
}

void TgPlotLayoutManager::ObjectRemovedHook(TgPlotObject* object) {
  // Done even while inactive, so that no side keeps a pointer to an object about to go.
  for (TgPlotLayoutSide* side : {&top_, &bottom_, &left_, &right_}) {
    std::erase_if(*side, [object](const auto& entry) { return entry.second == object; });
  }
  // Removal is heard while the object is still a layout object (its destructor reports
  // it), so its level is still there to close.
  if (active_) CloseZOrderGap(static_cast<TgPlotLayoutObject*>(object));
}

void TgPlotLayoutManager::PlaceAtZOrder(TgPlotLayoutObject* object, int level, int mode) {
  const bool horizontal = object->Horizontal();
  if (mode == kPlace || mode == kInsertBefore || mode == kInsertAfter) {
    bool collision = false;
    if (mode == kPlace) {
      for (const TgPlotObject* o : List()) {
        const auto* other = static_cast<const TgPlotLayoutObject*>(o);
        if (other == object || IsDataView(other) || other->Horizontal() != horizontal ||
            other->ZOrder() != level) {
          continue;
        }
        // Strict comparisons let neighbours touch: 0 to 50 and 50 to 100 share a level.
        const bool overlaps = other->StartPercent() < object->StopPercent() &&
                              other->StopPercent() > object->StartPercent();
        // Catches equal stretches of no length, such as 30 to 30 twice, which the strict overlap
        // test misses.
        const bool same = other->StartPercent() == object->StartPercent() &&
                          other->StopPercent() == object->StopPercent();
        if (overlaps || same) {
          collision = true;
          break;
        }
      }
    }
    // From a 0, b 1, c 2, inserting before level 1 gives b 2, c 3 and the object 1; inserting
    // after it gives b 1, c 3 and the object 2. Placeholders are not skipped, so the data view
    // moves outward too.
    if (mode != kPlace || collision) {
      for (size_t i = 0; i < List().size(); ++i) {
        auto* other = static_cast<TgPlotLayoutObject*>(List()[i]);
        if (other == object || IsDataView(other) || other->Horizontal() != horizontal) continue;
        const bool moves =
            mode == kInsertAfter ? other->ZOrder() > level : other->ZOrder() >= level;
        if (moves) other->SetZOrder(other->ZOrder() + 1);
      }
    }
    object->SetZOrder(mode == kInsertAfter ? level + 1 : level);
  }
  Rebuild();
}

void TgPlotLayoutManager::CloseZOrderGap(TgPlotLayoutObject* object) {
  const bool horizontal = object->Horizontal();
  const int level = object->ZOrder();
  // A placeholder on the same level also counts as sharing it, and then nothing closes up.
  bool shared = false;
  for (const TgPlotObject* o : List()) {
    const auto* other = static_cast<const TgPlotLayoutObject*>(o);
    if (other != object && !IsDataView(other) && other->Horizontal() == horizontal &&
        other->ZOrder() == level) {
      shared = true;
      break;
    }
  }
  if (!shared) {
    for (size_t i = 0; i < List().size(); ++i) {
      auto* other = static_cast<TgPlotLayoutObject*>(List()[i]);
      if (other != object && !IsDataView(other) && other->Horizontal() == horizontal &&
          other->ZOrder() > level) {
        // Levels 0, 1, 2, 3 with the placeholder at 4 become 0, 1, 2 and 3 when the object on
        // level 2 leaves.
        other->SetZOrder(other->ZOrder() - 1);
      }
    }
  }
  Rebuild();
}

namespace {

int CountLevels(const TgPlotLayoutSide& side) {
  int count = 0;
  long last = LONG_MIN;
  for (const auto& [key, object] : side) {
    // The key's first three characters are the level, so "002050" gives 2. Counting each rise
    // works because the side is already in key order: levels 0, 0, 2 count as two.
    const long level = std::strtol(key.substr(0, 3).c_str(), nullptr, 10);
    if (count == 0 || level > last) {
      ++count;
      last = level;
    }
  }
  return count;
}

void InsertByKey(TgPlotLayoutSide& side, TgPlotLayoutObject* object) {
  std::string key = object->ZOrderKey() + object->StartPercentKey();
  // Inserts before equal keys, so of two objects with the same level and start the later one in
  // the list comes first.
  auto at =
      std::lower_bound(side.begin(), side.end(), key,
                       [](const auto& entry, const std::string& k) { return entry.first < k; });
  side.insert(at, {std::move(key), object});
}

}  // namespace

void TgPlotLayoutManager::Rebuild() {
  if (!active_) return;
  top_.clear();
  bottom_.clear();
  left_.clear();
  right_.clear();
  for (size_t i = 0; i < List().size(); ++i) {
    auto* object = static_cast<TgPlotLayoutObject*>(List()[i]);
    if (IsDataView(object) || IsPlaceholder(object)) continue;
    bool far;
    if (object->Horizontal()) {
      // Strictly greater: an object level with the placeholder stays on the near side.
      far = object->ZOrder() > data_view_horz_->ZOrder();
      InsertByKey(far ? top_ : bottom_, object);
    } else {
      far = object->ZOrder() > data_view_vert_->ZOrder();
      InsertByKey(far ? right_ : left_, object);
    }
    object->SetFarSide(far);
  }
  left_levels_ = CountLevels(left_);
  right_levels_ = CountLevels(right_);
  top_levels_ = CountLevels(top_);
  bottom_levels_ = CountLevels(bottom_);
}

void TgPlotLayoutManager::SetActive(bool value) {
  if (value == active_) return;
  active_ = value;
  if (active_) Rebuild();
}

void TgPlotLayoutManager::SetXYAxesReverse(bool value) {
  if (value == xy_axes_reverse_) return;
  xy_axes_reverse_ = value;
  if (active_) RelayoutAxes();
}

void TgPlotLayoutManager::RelayoutAxes() {
  // Collected and sorted before anything moves, because the loop below changes the very levels
  // they are sorted by.
  std::vector<TgPlotLayoutObject*> axes;
  for (size_t i = List().size(); i-- > 0;) {
    TgPlotKind kind;
    if (PlotKindOf(List()[i], &kind) &&
        (kind == TgPlotKind::kXAxis || kind == TgPlotKind::kYAxis)) {
      axes.push_back(static_cast<TgPlotLayoutObject*>(List()[i]));
    }
  }
  // Ascending level; equal levels keep the reverse of the list's order.
  std::stable_sort(axes.begin(), axes.end(),
                   [](const auto* a, const auto* b) { return a->ZOrder() < b->ZOrder(); });
  for (TgPlotLayoutObject* axis : axes) {
    // The gap closes while the axis still has its old orientation and level; turning it first
    // would renumber the wrong stack. Then each axis takes level 0 and pushes out those it
    // overlaps: Y axes at levels 0 and 1 end at 1 and 0.
    CloseZOrderGap(axis);
    const bool x_axis = IsPlotKind(axis, TgPlotKind::kXAxis);
    axis->SetHorizontal(x_axis ? !xy_axes_reverse_ : xy_axes_reverse_);
    PlaceAtZOrder(axis, 0, kPlace);
  }
}

}  // namespace brindle
