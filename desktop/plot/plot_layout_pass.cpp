// The plot's painting: the layout pass, which gives the layout manager's rings their
// pixels, and the order in which everything is drawn.
#include <algorithm>
#include <cmath>
#include <map>
#include <optional>

#include "desktop/instruments/draw_helpers.h"
#include "desktop/plot/plot_annotation.h"
#include "desktop/plot/plot_component.h"
#include "desktop/plot/plot_data_cursor.h"
#include "desktop/plot/plot_data_view.h"
#include "platform/forms/colors.h"

namespace brindle {

namespace {

// What one side needs: the thickness of each ring, their sum, and how far its objects
// reach beyond the side's start and end.
struct SideMeasure {
  std::map<int32_t, int32_t> ring;  // ZOrder -> ring thickness
  int32_t thickness = 0;
  // Start is the bottom end of a left or right side and the left end of a top or bottom side; end
  // is the opposite one.
  int32_t start_overhang = 0;
  int32_t end_overhang = 0;
};

// The object's extent across its side: columns from .. to for the left and right sides,
// rows for the top and bottom.
void SetAcross(TgPlotLayoutObject* object, bool columns, int64_t from, int64_t to) {
  // Only the two edges across the side change. The other two are kept, because LayoutPass sets
  // them in a separate step.
  TgPlotLayoutRect r = object->DrawRect();
  (columns ? r.left : r.top) = ClampLayout(from);
  (columns ? r.right : r.bottom) = ClampLayout(to);
  object->SetDrawRect(r);
}

}  // namespace

// Expects the side in level order, so that objects sharing a ring are neighbours in the vector.
void TgPlotComponent::SetStackingFlags(const std::vector<TgPlotLayoutObject*>& side) {
  // Clears what the previous pass left; the loop below only ever sets flags.
  for (TgPlotLayoutObject* object : side) {
    object->SetStackedBefore(false);
    object->SetStackedAfter(false);
  }
  TgPlotLayoutObject* previous = nullptr;
  bool have_ring = false;
  int32_t ring = 0;
  for (TgPlotLayoutObject* object : side) {
    // A Cartesian axis takes no part: it neither starts a ring nor comes between two objects that
    // share one.
    if (IsCartesianAxis(object)) continue;
    // Counts as stacked at both ends whatever its neighbours are, and leaves the current ring
    // unchanged.
    if (object->ForceStacking()) {
      object->SetStackedBefore(true);
      object->SetStackedAfter(true);
    } else if (have_ring && object->ZOrder() == ring) {
      // Of three objects on one ring the first ends up stacked after, the middle one both ways and
      // the last one before. That leaves the first one's start and the last one's end as the free
      // ends that measure looks at.
      if (previous != nullptr) previous->SetStackedAfter(true);
      object->SetStackedBefore(true);
    } else {
      ring = object->ZOrder();
      have_ring = true;
    }
    previous = object;
  }
}

void TgPlotComponent::LayoutPass(pf::TCanvas& canvas) {
  TgPlotLayoutManager& layout = *master_->LayoutManager();

  // 1. The visible objects of each side, in level order.
  auto take = [](const TgPlotLayoutSide& from, std::vector<TgPlotLayoutObject*>& to) {
    to.clear();
    for (const auto& entry : from) {
      // A hidden object gets no place in a ring, so the space it would need closes up.
      if (entry.second->Visible()) to.push_back(entry.second);
    }
  };
  take(layout.Left(), left_);
  take(layout.Right(), right_);
  take(layout.Top(), top_);
  take(layout.Bottom(), bottom_);

  // 2. Neighbours on one ring stack.
  for (const auto* side : {&left_, &right_, &top_, &bottom_}) SetStackingFlags(*side);

  // 3. Measure every side.
  auto measure = [&](const std::vector<TgPlotLayoutObject*>& side) {
    SideMeasure m;
    for (TgPlotLayoutObject* object : side) {
      const int32_t thickness = object->RequiredThickness(canvas);
      // Creates the entry even when the level holds nothing but Cartesian axes, whose ring then
      // stays 0 thick. The stacking step looks every level up with at(), which throws on a missing
      // one.
      int32_t& ring = m.ring[object->ZOrder()];
      if (IsCartesianAxis(object)) continue;
      ring = std::max(ring, thickness);
      const int32_t overhang = object->RequiredOverhang(canvas);
      // Only a free end can reach beyond the side; an end that meets a neighbour on the ring adds
      // nothing to the overhang.
      if (!object->StackedBefore()) m.start_overhang = std::max(m.start_overhang, overhang);
      if (!object->StackedAfter()) m.end_overhang = std::max(m.end_overhang, overhang);
    }
    // Summed in 64 bits and clamped afterwards, so thick rings cannot overflow the total.
    int64_t sum = 0;
    for (const auto& [z, thickness] : m.ring) sum += thickness;
    m.thickness = ClampLayout(sum);
    return m;
  };
  const SideMeasure left = measure(left_);
  const SideMeasure right = measure(right_);
  const SideMeasure top = measure(top_);
  const SideMeasure bottom = measure(bottom_);

  // 4. Bands: a side is as wide as its rings, or as the overhang of the sides across it.
  const int32_t overhang_left = std::max({0, top.start_overhang, bottom.start_overhang});
  const int32_t overhang_right = std::max({0, top.end_overhang, bottom.end_overhang});
  // Vertical objects run from bottom to top, so their end overhang needs room at the top and their
  // start overhang at the bottom.
  const int32_t overhang_top = std::max({0, left.end_overhang, right.end_overhang});
  const int32_t overhang_bottom = std::max({0, left.start_overhang, right.start_overhang});
  // The larger of the two, not their sum, because the overhang lies across the same strip as the
  // rings. With rings of 40 pixels and a title reaching 55 beyond its start, the band is 55.
  const int32_t left_band = std::max(left.thickness, overhang_left);
  const int32_t right_band = std::max(right.thickness, overhang_right);
  int32_t top_band = std::max(top.thickness, overhang_top);
  const int32_t bottom_band = std::max(bottom.thickness, overhang_bottom);

  // 5. A toolbar alone above the data view keeps the left and right labels' overhang
  // clear of itself.
  const bool lone_toolbar = top_.size() == 1 && IsPlotKind(top_[0], TgPlotKind::kToolBar);
  // For a toolbar 30 thick and an overhang of 8, the band is max(30, 8) + 8 = 38: the toolbar
  // fills the first 30 rows and the labels have 8 free rows beneath it.
  const int32_t extra_top = lone_toolbar ? overhang_top : 0;
  top_band = ClampLayout(int64_t{top_band} + extra_top);

  // 6. The data rectangle.
  // In 64 bits: the margins are the published numbers, at any value.
  const int32_t b = BorderStyle() != gbsNone ? 2 : 0;
  data_rect_.left = ClampLayout(int64_t{b} + outer_margin_left_ + left_band);
  data_rect_.top = ClampLayout(int64_t{b} + outer_margin_top_ + top_band);
  // The -1 makes this the last column inside the rectangle, not the one after it. A width of 400
  // with no border or margin and a band of 60 gives 339.
  data_rect_.right =
      ClampLayout(int64_t{Width()} - (int64_t{b} + outer_margin_right_ + right_band) - 1);
  data_rect_.bottom =
      ClampLayout(int64_t{Height()} - (int64_t{b} + outer_margin_bottom_ + bottom_band) - 1);

  // 7. Rings outward from the data rectangle; each new ring moves the edge by the
  // thickness of the ring before it.
  auto stack = [](const std::vector<TgPlotLayoutObject*>& side, const SideMeasure& m,
                  bool backwards, int64_t edge, int direction, const auto& place) {
    // The near sides are walked backwards because their highest level stands next to the data
    // view; on the far sides that is the lowest level.
    bool first = true;
    int32_t z = 0;
    int64_t previous_thickness = 0;
    for (size_t n = 0; n < side.size(); ++n) {
      TgPlotLayoutObject* object = side[backwards ? side.size() - 1 - n : n];
      if (first || object->ZOrder() != z) {
        // With the data rectangle starting at 100 and left rings of 20 and then 30, the first ring
        // spans 80 to 100; the edge then moves to 80 and the second spans 50 to 80.
        edge += direction * previous_thickness;
        z = object->ZOrder();
        previous_thickness = m.ring.at(z);
        first = false;
      }
      // Objects on one ring share its edge and its full thickness, even those that need less.
      place(object, edge, previous_thickness);
    }
  };
  stack(left_, left, true, data_rect_.left, -1, [](TgPlotLayoutObject* o, int64_t edge, int64_t t) {
    SetAcross(o, /*columns=*/true, edge - t, edge);
  });
  stack(right_, right, false, data_rect_.right, 1,
        [](TgPlotLayoutObject* o, int64_t edge, int64_t t) {
          SetAcross(o, /*columns=*/true, edge, edge + t);
        });
  bool extra_taken = false;
  int32_t top_shift = 0;
  stack(top_, top, false, data_rect_.top, -1, [&](TgPlotLayoutObject* o, int64_t edge, int64_t t) {
    const bool axis = IsPlotKind(o, TgPlotKind::kXAxis) || IsPlotKind(o, TgPlotKind::kYAxis);
    if (!axis && !extra_taken) {
      top_shift = extra_top;
      extra_taken = true;
    }
    // A toolbar is pinned to the control's upper border with its own thickness, so neither the
    // rings below it nor the outer margin move it.
    if (IsPlotKind(o, TgPlotKind::kToolBar)) {
      SetAcross(o, /*columns=*/false, b, int64_t{b} + o->RequiredThickness(canvas));
    } else {
      SetAcross(o, /*columns=*/false, edge - top_shift - t, edge - top_shift);
    }
  });
  stack(bottom_, bottom, true, data_rect_.bottom, 1,
        [](TgPlotLayoutObject* o, int64_t edge, int64_t t) {
          SetAcross(o, /*columns=*/false, edge, edge + t);
        });

  // 8. Data view 0 holds the data rectangle.
  TgPlotLayoutObject* data_view = nullptr;
  if (DataViewCount() > 0) {
    data_view = dynamic_cast<TgPlotLayoutObject*>(Object(TgPlotKind::kDataView, 0));
  }
  if (data_view != nullptr) {
    // The fields run bottom, left, top, right.
    data_view->SetDrawRect({data_rect_.bottom, data_rect_.left, data_rect_.top, data_rect_.right});
  }

  // 9. Along the side, by the percents.
  const int32_t data_width = data_rect_.right - data_rect_.left;
  const int32_t data_height = data_rect_.bottom - data_rect_.top;
  for (int i = 0; i < layout.Count(); ++i) {
    TgPlotLayoutObject* object = layout.Items(i);
    TgPlotKind kind;
    // Skips the placeholders, which have no kind, and the data view, which was given its rectangle
    // in step 8. The kind variable may be read only when PlotKindOf succeeds.
    if (!PlotKindOf(object, &kind) || kind == TgPlotKind::kDataView) continue;
    const double start = object->StartPercent() / 100;
    const double stop = object->StopPercent() / 100;
    const bool axis = kind == TgPlotKind::kXAxis || kind == TgPlotKind::kYAxis;
    // Already holds the edges across the side from step 7; only those along it are replaced here.
    TgPlotLayoutRect r = object->DrawRect();
    // Layout values stay within the layout limit, so these sums fit; the margins are
    // taken in 64 bits.
    if (object->Horizontal()) {
      if (kind == TgPlotKind::kToolBar) {
        // Toolbars span the control inside its border, not the data rectangle. At width 400 with a
        // border of 2, a toolbar from 0 to 50 % covers columns 2 to 199 and one from 50 % begins
        // at 200; the -1 keeps the two from sharing a column.
        r.left = ClampLayout(b + int64_t{RoundLayout(start * (Width() - 2 * b))});
        r.right = ClampLayout(b + int64_t{RoundLayout(stop * (Width() - 2 * b))} - 1);
      } else if (kind == TgPlotKind::kLegend || kind == TgPlotKind::kTable || axis) {
        // These follow the data rectangle: with data from 100 to 300, a stretch of 25 to 75 % lies
        // at 150 to 250.
        r.left = ClampLayout(data_rect_.left + int64_t{RoundLayout(data_width * start)});
        r.right = ClampLayout(data_rect_.left + int64_t{RoundLayout(data_width * stop)});
      } else if (kind == TgPlotKind::kLabel) {
        // Labels span the whole control between its outer margins, so a centred title is centred
        // on the plot, not on the data view.
        const int64_t left = int64_t{b} + outer_margin_left_;
        const double span = static_cast<double>(int64_t{Width()} - left - outer_margin_right_);
        r.left = ClampLayout(left + RoundLayout(start * span));
        r.right = ClampLayout(left + RoundLayout(stop * span));
      }
    } else if (kind == TgPlotKind::kLegend || kind == TgPlotKind::kTable ||
               kind == TgPlotKind::kLabel || axis) {
      // Percents count upward from the bottom while pixel rows count downward, so stop gives the
      // top edge. With the bottom at 300 and a height of 200, 0 to 50 % covers rows 200 to 300.
      r.top = ClampLayout(data_rect_.bottom - int64_t{RoundLayout(data_height * stop)});
      r.bottom = ClampLayout(data_rect_.bottom - int64_t{RoundLayout(data_height * start)});
    }
    object->SetDrawRect(r);
    // Must follow SetDrawRect, so that the scale is updated for the new rectangle.
    if (axis) AxisScaleUpdate(object);
  }

  // 10 to 13: what the axes add.
  LayoutAxes(canvas);
}

void TgPlotComponent::BuildDrawOrder() {
  draw_order_.clear();
  auto add = [this](TgPlotObject* object, char letter) {
    // The layer decides first and the letter orders objects within a layer: filled bands lie under
    // the data view, then come the other limits, Y axes, X axes, channels and annotations.
    std::string key = object->LayerKey() + letter;
    auto at =
        std::lower_bound(draw_order_.begin(), draw_order_.end(), key,
                         [](const auto& entry, const std::string& k) { return entry.first < k; });
    // Equal keys go in front, so among channels of one layer the first channel is drawn last and
    // lies on top.
    draw_order_.insert(at, {std::move(key), object});
  };
  for (int i = 0; i < LimitCount(); ++i) {
    TgPlotObject* limit = Object(TgPlotKind::kLimit, i);
    add(limit, IsFilledBandLimit(limit) ? 'A' : 'C');
  }
  // Needs a data view to exist; PaintToCanvas returns early when there is none.
  add(Object(TgPlotKind::kDataView, 0), 'B');
  for (int i = 0; i < YAxisCount(); ++i) {
    auto* axis = dynamic_cast<TgPlotLayoutObject*>(Object(TgPlotKind::kYAxis, i));
    // Only Cartesian axes are drawn among the data and clipped to it. The others are left to
    // DrawKind.
    if (axis != nullptr && IsCartesianAxis(axis)) add(axis, 'D');
  }
  for (int i = 0; i < XAxisCount(); ++i) {
    auto* axis = dynamic_cast<TgPlotLayoutObject*>(Object(TgPlotKind::kXAxis, i));
    if (axis != nullptr && IsCartesianAxis(axis)) add(axis, 'E');
  }
  for (int i = 0; i < ChannelCount(); ++i) {
    TgPlotObject* channel = Object(TgPlotKind::kChannel, i);
    if (channel->DrawReady()) add(channel, 'F');
  }
  for (int i = 0; i < AnnotationCount(); ++i) add(Object(TgPlotKind::kAnnotation, i), 'G');
}

void TgPlotComponent::DrawKind(pf::TCanvas& canvas, TgPlotKind kind) {
  TgPlotObjectOwnedManager* manager = Kind(kind);
  for (int i = 0; i < manager->Count(); ++i) {
    TgPlotObject* object = manager->Items(i);
    if (kind == TgPlotKind::kXAxis || kind == TgPlotKind::kYAxis) {
      auto* axis = dynamic_cast<TgPlotLayoutObject*>(object);
      // Already drawn through draw_order_; without this test they would be painted a second time,
      // unclipped.
      if (axis != nullptr && IsCartesianAxis(axis)) continue;
    }
    object->Draw(canvas, BackGroundColor());
  }
}

bool TgPlotComponent::TryReserveRect(const pf::TRect& rect) {
  pf::TRect view{};
  if (DataViewCount() > 0) {
    if (auto* dv = dynamic_cast<TgPlotLayoutObject*>(Object(TgPlotKind::kDataView, 0))) {
      const TgPlotLayoutRect& r = dv->DrawRect();
      view = pf::Rect(r.left, r.top, r.right, r.bottom);
    }
  }
  auto intersects = [](const pf::TRect& a, const pf::TRect& b) {
    // Strict, so rectangles that merely share an edge do not intersect: 0 to 10 and 10 to 20 are
    // apart.
    return std::max(a.left, b.left) < std::min(a.right, b.right) &&
           std::max(a.top, b.top) < std::min(a.bottom, b.bottom);
  };
  auto inside = [](const pf::TRect& a, const pf::TRect& outer) {
    return a.left >= outer.left && a.top >= outer.top && a.right <= outer.right &&
           a.bottom <= outer.bottom;
  };
  for (const TgPlotRectObject& reserved : reserved_) {
    if (intersects(rect, reserved.rect) || !inside(rect, view)) return false;
  }
  reserved_.push_back({rect});
  return true;
}

void TgPlotComponent::SetHint(const std::string& text, int32_t left, int32_t top, bool shown) {
  // Only stores the hint; the box appears with the next PaintToCanvas.
  hint_text_ = text;
  hint_left_ = left;
  hint_top_ = top;
  hint_shown_ = shown;
}

void TgPlotComponent::PaintToCanvas(pf::TCanvas& canvas) {
  // Nothing at all is painted unless the plot has a toolbar, a legend and a data view. The code
  // below relies on data view 0 being there.
  if (ToolBarCount() == 0 || LegendCount() == 0 || DataViewCount() == 0) return;
  // Reservations last for one paint, so each paint hands out space anew.
  reserved_.clear();
  draw_order_.clear();

  // The control may be far larger than any surface; only what the canvas can show counts.
  pf::TRect shown = pf::Rect(0, 0, Width(), Height());
  // Without a device context there is no clip to ask for, and the whole control counts as shown.
  if (canvas.Handle() != nullptr) {
    const pf::TRect clip = canvas.ClipRect();
    shown = pf::Rect(std::max(shown.left, clip.left), std::max(shown.top, clip.top),
                     std::min(shown.right, clip.right), std::min(shown.bottom, clip.bottom));
  }
  shown_rect_ =
      pf::Rect(std::max(shown.left, -kPlotPixelLimit), std::max(shown.top, -kPlotPixelLimit),
               std::min(shown.right, kPlotPixelLimit), std::min(shown.bottom, kPlotPixelLimit));

  UpdateDataCursorValues(true);
  LayoutPass(canvas);
  // Measures again with the rectangles and axis scales the first pass left behind, so that sizes
  // which depend on them are taken from current values.
  LayoutPass(canvas);
  UpdateDataCursorValues(false);
  // LayoutAxes ran after the updates in step 9, so the scales are brought up to date once more
  // before channels and axes prepare to draw.
  for (TgPlotKind kind : {TgPlotKind::kXAxis, TgPlotKind::kYAxis}) {
    for (int i = 0; i < Count(kind); ++i) {
      if (auto* axis = dynamic_cast<TgPlotLayoutObject*>(Object(kind, i))) AxisScaleUpdate(axis);
    }
  }
  for (TgPlotKind kind : {TgPlotKind::kChannel, TgPlotKind::kXAxis, TgPlotKind::kYAxis}) {
    for (int i = 0; i < Count(kind); ++i) Object(kind, i)->PrepareDraw(canvas);
  }
  for (int i = 0; i < AnnotationCount(); ++i) {
    Object(TgPlotKind::kAnnotation, i)->SetXYAxesReverse(XYAxesReverse());
  }
  // Comes before any drawing, so that cursors and annotations draw against the current data view.
  ConnectDataView0();

  if (back_ground_gradient_enabled_) {
    DrawGradient(canvas, pf::Rect(0, 0, Width(), Height()), back_ground_gradient_direction_,
                 back_ground_gradient_start_color_, back_ground_gradient_stop_color_);
  } else {
    DrawBackGround(canvas, BackGroundColor());
  }
  TgPlotObject* data_view = Object(TgPlotKind::kDataView, 0);
  DrawDataViewBackground(canvas, data_view);

  BuildDrawOrder();
  // Draw rectangles include their last row and column while a clip rectangle leaves out its right
  // and bottom edges, hence the + 1: columns 100 to 339 become 100 to 340.
  pf::TRect clip =
      pf::Rect(data_rect_.left, data_rect_.top, data_rect_.right + 1, data_rect_.bottom + 1);
  if (auto* dv = dynamic_cast<TgPlotLayoutObject*>(data_view)) {
    const TgPlotLayoutRect& r = dv->DrawRect();
    clip = pf::Rect(r.left, r.top, r.right + 1, r.bottom + 1);
  }
  platform::gdi::Dc* dc = canvas.Handle();
  for (size_t i = 0; i < draw_order_.size(); ++i) {
    // Set anew for each object, because intersecting can only narrow the region: a clip left by
    // one object would otherwise cut the next.
    if (dc != nullptr) dc->IntersectClipRect(clip);
    try {
      draw_order_[i].second->Draw(canvas, BackGroundColor());
    } catch (...) {
      // Drops the clip before passing the exception on, so the caller's canvas is not left
      // confined to the data view.
      if (dc != nullptr) dc->SelectClipRgn(std::nullopt);
      throw;
    }
    if (dc != nullptr) dc->SelectClipRgn(std::nullopt);
  }

  // The objects drawn above may have left their own brush on the canvas.
  canvas.Brush()->SetColor(BackGroundColor());
  canvas.Brush()->SetStyle(pf::bsSolid);
  DrawBorder(canvas);
  // Drawn after the data and without its clip, in this order, so legends and tables cover data
  // cursors where they meet.
  for (TgPlotKind kind :
       {TgPlotKind::kXAxis, TgPlotKind::kYAxis, TgPlotKind::kLabel, TgPlotKind::kToolBar,
        TgPlotKind::kDataCursor, TgPlotKind::kLegend, TgPlotKind::kTable}) {
    DrawKind(canvas, kind);
  }

  hint_drawn_ = false;
  if (hint_shown_) {
    // The font comes before measuring, since the box is sized from the text. Its colour is set
    // after Assign, which would overwrite it.
    canvas.Font()->Assign(hints_font_.get());
    canvas.Brush()->SetColor(pf::clInfoBk);
    canvas.Font()->SetColor(pf::clInfoText);
    // Leaves 2 pixels around the text: a hint of 60 by 14 at (10, 20) gets a box from (10, 20) to
    // (74, 38) with the text at (12, 22).
    const pf::TRect box =
        pf::Rect(hint_left_, hint_top_, hint_left_ + canvas.TextWidth(hint_text_) + 4,
                 hint_top_ + canvas.TextHeight(hint_text_) + 4);
    canvas.FillRect(box);
    canvas.TextOut(hint_left_ + 2, hint_top_ + 2, hint_text_);
    hint_drawn_ = true;
  }
}

void TgPlotComponent::ConnectDataView0() {
  // Null when data view 0 is of another class, and passed on as null. Running this at every paint
  // also reaches cursors and annotations added since the last one.
  auto* view = dynamic_cast<TgPlotDataView*>(Object(TgPlotKind::kDataView, 0));
  for (int i = 0; i < DataCursorCount(); ++i) {
    if (auto* cursor = dynamic_cast<TgPlotDataCursor*>(Object(TgPlotKind::kDataCursor, i)))
      cursor->SetDataView(view);
  }
  for (int i = 0; i < AnnotationCount(); ++i) {
    if (auto* annotation = dynamic_cast<TgPlotAnnotation*>(Object(TgPlotKind::kAnnotation, i)))
      annotation->SetDataView(view);
  }
}

}  // namespace brindle
