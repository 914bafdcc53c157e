/*
 * Draws a small map of a plot's layout and lets the user rearrange it with the mouse. Painting
 * starts with Arrange, which sizes the bands, builds the drop blocks and gives each layout object
 * its viewer rectangle; the mouse handlers then hit-test against those stored results. A hover
 * picks an end to resize, a press fixes the drag mode, and further moves either change a percent
 * at once or only mark a swap or drop target. That target is applied on release through the layout
 * manager, after which OnChange fires if something was changed.
 */
#include "desktop/plot/plot_layout_viewer.h"

#include <algorithm>
#include <cstdlib>

#include "desktop/instruments/draw_helpers.h"
#include "desktop/plot/plot_managers.h"
#include "platform/forms/arith.h"
#include "platform/forms/class_builder.h"
#include "platform/forms/graphics.h"

namespace brindle {

namespace {

// A hover this close to a box's end grabs that end.
constexpr int32_t kGrabPixels = 6;
// Resizing moves an end in whole steps of this many percent.
constexpr double kResizeStep = 1.25;
// The white area starts this far inside the client rectangle, so a frame of the background colour
// stays visible around it.
constexpr int32_t kAreaInset = 5;

int32_t RoundPixels(double value) { return static_cast<int32_t>(pf::Round(value)); }

pf::TRect ToRect(const TgPlotLayoutRect& r) { return pf::Rect(r.left, r.top, r.right, r.bottom); }

TgPlotLayoutRect FromRect(const pf::TRect& r) {
  TgPlotLayoutRect out;
  out.left = r.left;
  out.top = r.top;
  out.right = r.right;
  out.bottom = r.bottom;
  return out;
}

// Axes, labels and tables have ends the user may drag.
bool HasResizableEnds(const TgPlotObject* object) {
  TgPlotKind kind;
  // Without a known kind the answer is no, and the unset local is not read.
  if (!PlotKindOf(object, &kind)) return false;
  return kind == TgPlotKind::kXAxis || kind == TgPlotKind::kYAxis || kind == TgPlotKind::kLabel ||
         kind == TgPlotKind::kTable;
}

bool IsAxis(const TgPlotObject* object) {
  return IsPlotKind(object, TgPlotKind::kXAxis) || IsPlotKind(object, TgPlotKind::kYAxis);
}

}  // namespace

const pf::ClassInfo& TgPlotLayoutViewer::StaticClass() {
  using B = TgPlotLayoutViewer;
  // The function-local static is initialised on the first call, so later calls return the same
  // class info without building it again.
  static const pf::ClassInfo& info =
      pf::ClassBuilder<B>("TgPlotLayoutViewer").Property("OnChange", &B::OnChange).Build();
  return info;
}

TgPlotLayoutViewer::TgPlotLayoutViewer(pf::TComponent* owner)
    : TgCustomComponent(owner), font_(std::make_unique<pf::TFont>()) {
  // Arrange measures this font to size the bands, so a larger size thickens every row and column
  // as well as the names.
  font_->SetName("Arial");
  font_->SetSize(10);
}

TgPlotLayoutViewer::~TgPlotLayoutViewer() = default;

void TgPlotLayoutViewer::SetLayoutManager(TgPlotLayoutManager* value) {
  layout_manager_ = value;
  // The drag state points at objects of the previous manager, so it is dropped with it. With no
  // drop block marked, the next Arrange also rebuilds the blocks.
  mode_ = kDragNone;
  dragged_ = candidate_ = swap_target_ = nullptr;
  drop_block_ = -1;
  InvalidateChange();
}

void TgPlotLayoutViewer::SetTranslationManager(TgPlotTranslationManager* value) {
  translation_manager_ = value;
  InvalidateChange();
}

// Points into blocks_, so the result holds only until the blocks are next rebuilt; null when no
// drop is marked.
const TBlockObject* TgPlotLayoutViewer::DropBlock() const {
  return drop_block_ >= 0 ? &blocks_[static_cast<size_t>(drop_block_)] : nullptr;
}

// Returns a separate list of pointers, empty without a manager, so callers can loop over it
// without a null test of their own.
std::vector<TgPlotLayoutObject*> TgPlotLayoutViewer::LayoutObjects() const {
  std::vector<TgPlotLayoutObject*> objects;
  if (layout_manager_ == nullptr) return objects;
  for (int i = 0; i < layout_manager_->Count(); ++i) objects.push_back(layout_manager_->Items(i));
  return objects;
}

bool TgPlotLayoutViewer::IsDataViewKind(const TgPlotLayoutObject* object) const {
  return IsPlotKind(object, TgPlotKind::kDataView);
}

// True for data view objects and for both placeholders, which share one rectangle. For other kinds
// it reads the manager, which must be set.
bool TgPlotLayoutViewer::ShowsDataView(const TgPlotLayoutObject* object) const {
  return IsDataViewKind(object) || object == layout_manager_->DataViewHorz() ||
         object == layout_manager_->DataViewVert();
}

// ---- geometry ----

void TgPlotLayoutViewer::Arrange(pf::TCanvas& canvas) {
  canvas.Font()->Assign(font_.get());
  // One band is the thickness of one level, a tenth more than the text height: 18 pixels of text
  // give 19.8, rounded to 20.
  band_ = RoundPixels(1.1 * canvas.TextHeight("ABC"));
  const pf::TRect client = ClientRect();
  area_ = pf::Rect(client.left + kAreaInset, client.top + kAreaInset, client.right - kAreaInset,
                   client.bottom - kAreaInset);
  // Without a manager there are no levels to count, so the data view fills the area and old blocks
  // are cleared to leave nothing to drop on.
  if (layout_manager_ == nullptr) {
    data_view_ = area_;
    blocks_.clear();
    drop_block_ = -1;
    return;
  }
  const TgPlotLayoutManager& lm = *layout_manager_;
  // Each level takes one band off its side. With an area of 5,5,205,205, bands of 20, two left
  // levels and one on each other side, the data view is 45,25,185,185.
  data_view_ = pf::Rect(area_.left + band_ * lm.LeftLevels(), area_.top + band_ * lm.TopLevels(),
                        area_.right - band_ * lm.RightLevels(),
                        area_.bottom - band_ * lm.BottomLevels());
  // drop_block_ is an index into blocks_, so the list is left alone while a drop is marked;
  // otherwise the mark could come to mean another block.
  if (drop_block_ < 0) BuildBlocks();
  PlaceObjects();
}

void TgPlotLayoutViewer::BuildBlocks() {
  const TgPlotLayoutManager& lm = *layout_manager_;
  const int left = lm.LeftLevels(), right = lm.RightLevels();
  const int top = lm.TopLevels(), bottom = lm.BottomLevels();
  const int32_t t = band_;
  blocks_.clear();
  auto add = [this](pf::TRect rect, int32_t z, bool horizontal, bool data_view, bool top_row) {
    blocks_.push_back({rect, z, horizontal, data_view, top_row});
  };
  // Z-orders grow from left to right and from bottom to top; c and r count outward-in.
  for (int c = 0; c < left; ++c) {
    // With two left levels and one right, the columns get z-orders 0 and 1, the data view 2 and
    // the right column 3.
    add(pf::Rect(area_.left + c * t, data_view_.top, area_.left + (c + 1) * t, data_view_.bottom),
        c, false, false, false);
  }
  // The data view goes in twice, here as a column and below as a row, because it has a z-order in
  // each orientation.
  add(data_view_, left, false, true, false);
  for (int c = 0; c < right; ++c) {
    // On this side c counts from the data view outward, so the z-order still grows to the right.
    add(pf::Rect(data_view_.right + c * t, data_view_.top, data_view_.right + (c + 1) * t,
                 data_view_.bottom),
        left + 1 + c, false, false, false);
  }
  for (int r = 0; r < top; ++r) {
    // Rows run down from the outermost. With two top levels and one bottom, they get 3 and 2, the
    // data view 1 and the bottom row 0.
    add(pf::Rect(area_.left, area_.top + r * t, area_.right, area_.top + (r + 1) * t),
        top + bottom - r, true, false, r == 0);
  }
  add(data_view_, bottom, true, true, false);
  for (int r = 0; r < bottom; ++r) {
    // The row touching the data view has the highest z-order below it, and the outermost row has
    // 0.
    add(pf::Rect(area_.left, data_view_.bottom + r * t, area_.right,
                 data_view_.bottom + (r + 1) * t),
        bottom - 1 - r, true, false, false);
  }
}

void TgPlotLayoutViewer::PlaceObjects() {
  const int32_t t = band_;
  const int32_t w = data_view_.Width(), h = data_view_.Height();
  const int32_t area_w = area_.Width();
  for (TgPlotLayoutObject* object : LayoutObjects()) {
    if (ShowsDataView(object)) {
      object->SetViewerRect(FromRect(data_view_));
      continue;
    }
    const int32_t z = object->ZOrder();
    pf::TRect r;
    if (object->Horizontal()) {
      // Distance from the placeholder's z-order gives the band. With d = 1, bands of 20 and the
      // data view's top at 45, z = 3 lies at 5 to 25 and z = 2 at 25 to 45.
      const int32_t d = layout_manager_->DataViewHorz()->ZOrder();
      if (z > d) {
        r.top = data_view_.top - (z - d) * t;
        r.bottom = data_view_.top - (z - d - 1) * t;
      } else {
        r.top = data_view_.bottom + (d - z - 1) * t;
        r.bottom = data_view_.bottom + (d - z) * t;
      }
      // Axes span the data view; the others the whole width.
      const bool axis = IsAxis(object);
      const int32_t base = axis ? data_view_.left : area_.left;
      const int32_t span = axis ? w : area_w;
      // Both ends are rounded from the same base and span, so an object stopping at 50 percent and
      // a neighbour starting at 50 meet on the same pixel.
      r.left = base + RoundPixels(object->StartPercent() * span / 100);
      r.right = base + RoundPixels(object->StopPercent() * span / 100);
    } else {
      const int32_t d = layout_manager_->DataViewVert()->ZOrder();
      if (z > d) {
        r.left = data_view_.right + (z - d - 1) * t;
        r.right = data_view_.right + (z - d) * t;
      } else {
        r.left = data_view_.left - (d - z) * t;
        r.right = data_view_.left - (d - z - 1) * t;
      }
      // Percents grow upward while y grows downward, so the stop gives the top. With a height of
      // 200 and the bottom at 245, 25 to 75 percent covers y 95 to 195.
      r.top = data_view_.bottom - RoundPixels(h * object->StopPercent() / 100);
      r.bottom = data_view_.bottom - RoundPixels(h * object->StartPercent() / 100);
    }
    object->SetViewerRect(FromRect(r));
  }
}

// ---- painting ----

void TgPlotLayoutViewer::PaintToCanvas(pf::TCanvas& canvas) {
  // Must come first: the fills and boxes below use the rectangles it computes.
  Arrange(canvas);
  canvas.Brush()->SetStyle(pf::bsSolid);
  canvas.Brush()->SetColor(pf::clBlue);
  canvas.Pen()->SetStyle(pf::psSolid);
  canvas.Pen()->SetColor(pf::clBlue);
  canvas.FillRect(canvas.ClipRect());
  canvas.Brush()->SetColor(pf::clWhite);
  canvas.FillRect(area_);
  if (layout_manager_ == nullptr) return;

  for (TgPlotLayoutObject* object : LayoutObjects()) {
    // The data view shows once, as the horizontal placeholder's box.
    if (IsDataViewKind(object) || object == layout_manager_->DataViewVert()) continue;
    const pf::TRect r = ToRect(object->ViewerRect());
    canvas.Pen()->SetStyle(pf::psClear);
    canvas.Brush()->SetColor(object == dragged_ ? pf::clYellow : pf::TColor(0xC0C0C0));
    // Hidden objects keep their box, hatched instead of solid, so they can still be found and
    // moved.
    canvas.Brush()->SetStyle(object->Visible() ? pf::bsSolid : pf::bsDiagCross);
    canvas.Rectangle(r);
    // A clear brush keeps the text drawing from filling over the box just painted.
    canvas.Brush()->SetStyle(pf::bsClear);
    const std::string name = translation_manager_ != nullptr
                                 ? translation_manager_->Translate(object->Name())
                                 : object->Name();
    pf::TRect bounds;
    DrawRotatedText(canvas, name, r, bounds, object->Horizontal() ? ira000 : ira090);
  }
  DrawDropIndicator(canvas);
}

void TgPlotLayoutViewer::DrawDropIndicator(pf::TCanvas& canvas) {
  pf::TRect r;
  // A swap target takes precedence over a drop block, in the same order as Drop tests them.
  if (swap_target_ != nullptr) {
    r = ToRect(swap_target_->ViewerRect());
  } else if (const TBlockObject* block = DropBlock()) {
    const int32_t half = band_ / 2;
    r = block->rect;
    int32_t dx = 0, dy = 0;
    if (block->horizontal) {
      // Before means a lower z-order, which is further down for rows and further left for columns.
      // With a band of 20, the mark moves 10 down for before and 9 up for after.
      dy = drop_side_ == kDropBefore ? half : drop_side_ == kDropAfter ? -(half - 1) : 0;
    } else {
      dx = drop_side_ == kDropBefore ? -half : drop_side_ == kDropAfter ? half + 1 : 0;
    }
    r = pf::Rect(r.left + dx, r.top + dy, r.right + dx, r.bottom + dy);
    // On the data view the mark is a band across the edge it would open a row at.
    if (block->is_data_view) {
      if (block->horizontal) {
        // The rectangle has already moved by half a band, so the strip straddles the edge: a
        // bottom at 160 with a band of 20 gives a mark from 150 to 170.
        if (drop_side_ == kDropBefore) r.top = r.bottom - band_;
        if (drop_side_ == kDropAfter) r.bottom = r.top + band_;
        r.left = area_.left;
        r.right = area_.right;
      } else {
        if (drop_side_ == kDropBefore) r.right = r.left + band_;
        if (drop_side_ == kDropAfter) r.left = r.right - band_;
      }
    }
  } else {
    return;
  }
  canvas.Pen()->SetStyle(pf::psSolid);
  canvas.Pen()->SetColor(pf::clBlack);
  canvas.Pen()->SetWidth(2);
  canvas.Brush()->SetStyle(pf::bsClear);
  canvas.Rectangle(r);
  // Puts the pen width back so the thick outline does not carry over to later drawing on this
  // canvas.
  canvas.Pen()->SetWidth(1);
}

// ---- lookup ----

TgPlotLayoutObject* TgPlotLayoutViewer::ObjectAt(int32_t x, int32_t y) const {
  if (layout_manager_ == nullptr) return nullptr;
  for (TgPlotLayoutObject* object : LayoutObjects()) {
    // The placeholders cover the whole data view and would otherwise be hit there. A data view
    // object can still be returned, so callers check for that kind.
    if (object == layout_manager_->DataViewHorz() || object == layout_manager_->DataViewVert()) {
      continue;
    }
    if (pf::PtInRect(ToRect(object->ViewerRect()), pf::Point(x, y))) return object;
  }
  return nullptr;
}

int TgPlotLayoutViewer::BlockAt(int32_t x, int32_t y) const {
  // The first match wins. The data view's column block comes before its row block, so in a corner,
  // where both edges are near, the column is chosen.
  for (size_t i = 0; i < blocks_.size(); ++i) {
    const TBlockObject& b = blocks_[i];
    if (!pf::PtInRect(b.rect, pf::Point(x, y))) continue;
    // The data view takes drops only along its edges, where a new row or column would open.
    if (b.is_data_view) {
      const bool near_edge = b.horizontal ? (y < b.rect.top + band_ || y >= b.rect.bottom - band_)
                                          : (x < b.rect.left + band_ || x >= b.rect.right - band_);
      // Going on instead of giving up lets the row block of the data view, which has the same
      // rectangle, test its own edges.
      if (!near_edge) continue;
    }
    // The outermost top row reacts in its lower half only.
    if (b.is_top_row && y < b.rect.top + b.rect.Height() / 2) continue;
    return static_cast<int>(i);
  }
  return -1;
}

TgPlotLayoutObject* TgPlotLayoutViewer::FirstInRow(const TgPlotLayoutObject* except,
                                                   bool horizontal, int32_t z_order) const {
  // Only the placeholder of the other orientation is skipped. The matching one can be returned,
  // which gives drops at the data view's edges something to stand beside.
  const TgPlotLayoutObject* other_placeholder =
      horizontal ? layout_manager_->DataViewVert() : layout_manager_->DataViewHorz();
  for (TgPlotLayoutObject* object : LayoutObjects()) {
    if (object == except || IsDataViewKind(object) || object == other_placeholder) continue;
    if (object->Horizontal() == horizontal && object->ZOrder() == z_order) return object;
  }
  return nullptr;
}

// ---- mouse ----

void TgPlotLayoutViewer::gMouseDown(pf::TMouseButton button, pf::TShiftState shift, int32_t x,
                                    int32_t y) {
  if (button != pf::mbLeft) return;
  left_down_ = true;
  // The hovered end may belong to an object freed since (the editor's menu deletes).
  if (candidate_ != nullptr && (layout_manager_ == nullptr ||
                                layout_manager_->IndexOf(candidate_) < 0)) {
    candidate_ = nullptr;
  }
  TgPlotLayoutObject* object = ObjectAt(x, y);
  // Data views and toolbars cannot be picked up, so the mode stays as it was.
  if (object == nullptr || IsDataViewKind(object) || IsPlotKind(object, TgPlotKind::kToolBar)) {
    return;
  }
  dragged_ = object;
  down_point_ = pf::Point(x, y);
  // A hovered end turns the press into a resize; anywhere else on the object it starts a move.
  if (candidate_ != nullptr) {
    mode_ = kDragResize;
    // Resize adds the total movement to these values on every move, so rounding errors do not pile
    // up during the drag.
    start_at_down_ = candidate_->StartPercent();
    stop_at_down_ = candidate_->StopPercent();
  } else {
    mode_ = kDragMove;
  }
  InvalidateChange();
}

void TgPlotLayoutViewer::gMouseMove(pf::TShiftState shift, int32_t x, int32_t y) {
  SetCursor(pf::crDefault);
  if (mode_ == kDragMove && !left_down_) return;
  // Targets are chosen afresh on each move, so a release over a spot that offers none finds
  // nothing left from an earlier position.
  swap_target_ = nullptr;
  drop_block_ = -1;
  switch (mode_) {
    case kDragNone:
      Hover(x, y);
      break;
    case kDragMove:
      ChooseDrop(x, y);
      break;
    case kDragResize:
      Resize(x, y);
      break;
  }
  InvalidateChange();
}

void TgPlotLayoutViewer::Hover(int32_t x, int32_t y) {
  candidate_ = nullptr;
  TgPlotLayoutObject* object = ObjectAt(x, y);
  if (object == nullptr || !HasResizableEnds(object)) return;
  const TgPlotLayoutRect& r = object->ViewerRect();
  if (object->Horizontal()) {
    // The start is tested first, so on a box too short to keep the two grab zones apart it wins
    // over the stop.
    if (std::abs(r.left - x) <= kGrabPixels) {
      candidate_ = object;
      grabs_start_ = true;
    } else if (std::abs(r.right - x) <= kGrabPixels) {
      candidate_ = object;
      grabs_start_ = false;
    }
    if (candidate_ != nullptr) SetCursor(pf::crSizeWE);
  } else {
    // Percents grow upward: the bottom end is the start.
    if (std::abs(r.bottom - y) <= kGrabPixels) {
      candidate_ = object;
      grabs_start_ = true;
    } else if (std::abs(r.top - y) <= kGrabPixels) {
      candidate_ = object;
      grabs_start_ = false;
    }
    if (candidate_ != nullptr) SetCursor(pf::crSizeNS);
  }
}

void TgPlotLayoutViewer::ChooseDrop(int32_t x, int32_t y) {
  TgPlotLayoutObject* over = ObjectAt(x, y);
  if (over != nullptr && over != dragged_ && !IsDataViewKind(over) &&
      over->Horizontal() == dragged_->Horizontal() && over->ZOrder() == dragged_->ZOrder()) {
    // No return here: a drop block may be marked as well, but the swap is preferred when painting
    // and dropping.
    swap_target_ = over;
  }
  const int index = BlockAt(x, y);
  if (index < 0) return;
  const TBlockObject& b = blocks_[static_cast<size_t>(index)];
  // An axis keeps its orientation: the plot's X/Y setting decides it.
  if (IsAxis(dragged_) && b.horizontal != dragged_->Horizontal()) return;
  const TgPlotLayoutObject* first = FirstInRow(dragged_, b.horizontal, b.z_order);
  // Fractions of the block from its lower (horizontal) or left (vertical) side.
  const double along = b.horizontal
                           ? double(b.rect.bottom - y) / std::max<int32_t>(1, b.rect.Height())
                           : double(x - b.rect.left) / std::max<int32_t>(1, b.rect.Width());
  // Class infos are compared by address. A row led by another class offers only its two sides, so
  // the dragged object is never merged into it.
  if (first != nullptr && &first->ClassType() != &dragged_->ClassType()) {
    drop_side_ = along < 0.5 ? kDropBefore : kDropAfter;
  } else if (b.is_top_row) {
    // The topmost row takes only a drop below it here; higher up, no block is marked.
    if (along >= 1.0 / 3) return;
    drop_side_ = kDropBefore;
  } else {
    // The lower or left third puts the object before the row, the middle joins it, and the last
    // third puts it after.
    drop_side_ = along < 1.0 / 3 ? kDropBefore : along < 2.0 / 3 ? kDropInto : kDropAfter;
  }
  // Set last, so every early return above leaves no block marked.
  drop_block_ = index;
}

void TgPlotLayoutViewer::Resize(int32_t x, int32_t y) {
  TgPlotLayoutObject* object = candidate_;
  if (object == nullptr) return;
  double percent;
  if (object->Horizontal()) {
    const int32_t w = data_view_.Width();
    // A data view squeezed to no width counts as no movement, which avoids dividing by zero.
    percent = w > 0 ? 100.0 * (x - down_point_.x) / w : 0;
  } else {
    const int32_t h = data_view_.Height();
    percent = h > 0 ? 100.0 * (down_point_.y - y) / h : 0;
  }
  // Snaps the movement, not the resulting percent. An axis end moved 13 pixels over a width of 400
  // gives 3.25 percent, or 2.6 steps, rounded to 3 steps and 3.75 percent.
  const double amount = static_cast<double>(pf::Round(percent / kResizeStep)) * kResizeStep;
  if (grabs_start_) {
    object->SetStartPercent(start_at_down_ + amount);
  } else {
    object->SetStopPercent(stop_at_down_ + amount);
  }
}

bool TgPlotLayoutViewer::Drop() {
  TgPlotLayoutManager& lm = *layout_manager_;
  TgPlotLayoutObject* dragged = dragged_;
  if (swap_target_ != nullptr) {
    // The dragged object's percents are saved before being overwritten, as the swap partner needs
    // them. Both stay in their row.
    const double start = dragged->StartPercent(), stop = dragged->StopPercent();
    dragged->SetPercents(swap_target_->StartPercent(), swap_target_->StopPercent());
    swap_target_->SetPercents(start, stop);
    return true;
  }
  const TBlockObject* block = DropBlock();
  if (block == nullptr) return false;
  const bool horizontal = block->horizontal;
  const int32_t z_order = block->z_order;
  TgPlotLayoutObject* first = FirstInRow(dragged, horizontal, z_order);
  if (horizontal == dragged->Horizontal()) {
    if (drop_side_ != kDropInto) {
      // The dragged object is alone in this row, so there is nothing to stand before or after and
      // the layout stays unchanged.
      if (first == nullptr) return false;
      lm.CloseZOrderGap(dragged);
      // The z-order is read from the neighbour after the gap is closed, so any renumbering is
      // taken into account. The block's own number dates from before.
      lm.PlaceAtZOrder(dragged, first->ZOrder(), drop_side_);
      dragged->SetPercents(0, 100);
      return true;
    }
    // Joining a row shares its width out evenly, the newcomer last.
    std::vector<TgPlotLayoutObject*> row;
    for (TgPlotLayoutObject* object : LayoutObjects()) {
      // The dragged object is left out here and added once at the end, so it is not counted twice
      // when it was already in this row.
      if (object == dragged || ShowsDataView(object)) continue;
      if (object->Horizontal() == horizontal && object->ZOrder() == z_order) row.push_back(object);
    }
    row.push_back(dragged);
    const double n = static_cast<double>(row.size());
    // Three objects get 0 to 33.3, 33.3 to 66.7 and 66.7 to 100 percent. Dividing by a double
    // keeps the fractions.
    for (size_t k = 0; k < row.size(); ++k) row[k]->SetPercents(100 * k / n, 100 * (k + 1) / n);
    // With nobody else in the row, the object already stands there and has just been given the
    // full width.
    if (first != nullptr) {
      lm.CloseZOrderGap(dragged);
      lm.PlaceAtZOrder(dragged, first->ZOrder(), TgPlotLayoutManager::kPlace);
    }
    return true;
  }
  // Turning: every band of the other orientation has an object to stand beside, the data
  // view's edge bands their placeholder.
  if (first == nullptr) return false;
  // The gap is closed before turning, while the object still belongs to the rows or columns it is
  // leaving.
  lm.CloseZOrderGap(dragged);
  dragged->SetHorizontal(horizontal);
  lm.PlaceAtZOrder(dragged, first->ZOrder(), drop_side_);
  return true;
}

void TgPlotLayoutViewer::gMouseUp(pf::TMouseButton button, pf::TShiftState shift, int32_t x,
                                  int32_t y) {
  if (button != pf::mbLeft) return;
  left_down_ = false;
  bool changed = false;
  if (mode_ == kDragMove && dragged_ != nullptr && layout_manager_ != nullptr) {
    changed = Drop();
  } else if (mode_ == kDragResize) {
    // Percents were already changed during the moves, so a resize is reported even if the end is
    // back where it started.
    changed = true;
  }
  mode_ = kDragNone;
  SetCursor(pf::crDefault);
  swap_target_ = nullptr;
  drop_block_ = -1;
  dragged_ = nullptr;
  candidate_ = nullptr;
  InvalidateChange();
  // Called after the drag state is cleared, so a handler that alters the layout does not meet a
  // half-finished drag. A drop that changed nothing is not reported.
  if (changed && OnChange) OnChange(this);
}

}  // namespace brindle
