// The layout viewer: the plot editor's schematic of a plot's layout. The data view sits in
// the middle; around it one band per row (above, below) and per column (left, right) of
// layout objects, each object a box with its name. Dragging a box onto another of its row
// swaps their spans, onto a row or column moves it there (joining it, or opening a new one
// before or after it), and dragging an axis, label or table box by one end changes that
// end's percent in steps of 1.25. Every change goes straight to the layout objects and the
// layout manager and is reported through OnChange.
//
// Geometry is taken at every paint (the band thickness follows the viewer's font); the
// mouse works on what the last paint laid out.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "desktop/instruments/vcl_component.h"
#include "desktop/plot/plot_layout_manager.h"
#include "desktop/plot/translation_table.h"

namespace brindle {

class TgPlotMasterManager;

// A row (horizontal) or column of the schematic, or one of the data view's two blocks.
struct TBlockObject {
  pf::TRect rect;
  int32_t z_order = 0;
  bool horizontal = false;
  bool is_data_view = false;
  bool is_top_row = false;
};

class TgPlotLayoutViewer : public TgCustomComponent {
 public:
  KVX_FORMS_CLASS(TgPlotLayoutViewer, TgCustomComponent)
  explicit TgPlotLayoutViewer(pf::TComponent* owner);
  ~TgPlotLayoutViewer() override;

  // What the viewer shows and changes; none is owned. Without a layout manager the viewer
  // paints its frame only and takes no drags.
  TgPlotLayoutManager* LayoutManager() const { return layout_manager_; }
  void SetLayoutManager(TgPlotLayoutManager* value);
  TgPlotMasterManager* MasterManager() const { return master_manager_; }
  void SetMasterManager(TgPlotMasterManager* value) { master_manager_ = value; }
  // Names are shown through it when set.
  TgPlotTranslationManager* TranslationManager() const { return translation_manager_; }
  void SetTranslationManager(TgPlotTranslationManager* value);

  // Fired after every move, swap or resize the viewer made.
  pf::TNotifyEvent OnChange;

  enum TDragMode { kDragNone, kDragMove, kDragResize };
  enum TDropSide { kDropInto = 0, kDropBefore = 1, kDropAfter = 2 };

  // What the last paint laid out (for the editor's tests and hit tests).
  int32_t BandThickness() const { return band_; }
  const pf::TRect& DrawingArea() const { return area_; }
  const pf::TRect& DataViewRect() const { return data_view_; }
  const std::vector<TBlockObject>& Blocks() const { return blocks_; }

  // The drag in progress.
  TDragMode DragMode() const { return mode_; }
  TgPlotLayoutObject* DraggedObject() const { return dragged_; }
  TgPlotLayoutObject* ResizeCandidate() const { return candidate_; }
  bool ResizeGrabsStart() const { return grabs_start_; }
  TgPlotLayoutObject* SwapTarget() const { return swap_target_; }
  // The chosen drop block (null when none) and its side.
  const TBlockObject* DropBlock() const;
  TDropSide DropSide() const { return drop_side_; }

  // The first layout object, in the manager's order and other than the placeholders,
  // whose box holds (x, y); null when none.
  TgPlotLayoutObject* ObjectAt(int32_t x, int32_t y) const;
  // The index of the first block that reacts at (x, y), or -1.
  int BlockAt(int32_t x, int32_t y) const;

  // Lays out (unless a drop block is chosen, the blocks too) and draws the schematic.
  void PaintToCanvas(pf::TCanvas& canvas) override;
  void gMouseDown(pf::TMouseButton button, pf::TShiftState shift, int32_t x, int32_t y) override;
  void gMouseMove(pf::TShiftState shift, int32_t x, int32_t y) override;
  void gMouseUp(pf::TMouseButton button, pf::TShiftState shift, int32_t x, int32_t y) override;

 private:
  // Band thickness, drawing area, data view rectangle, blocks and every object's box.
  void Arrange(pf::TCanvas& canvas);
  void BuildBlocks();
  void PlaceObjects();
  // A data view or one of the two placeholders.
  bool ShowsDataView(const TgPlotLayoutObject* object) const;
  bool IsDataViewKind(const TgPlotLayoutObject* object) const;
  // The first object of a row or column: not except, not a data view, not the placeholder
  // of the other orientation.
  TgPlotLayoutObject* FirstInRow(const TgPlotLayoutObject* except, bool horizontal,
                                 int32_t z_order) const;
  void Hover(int32_t x, int32_t y);
  void ChooseDrop(int32_t x, int32_t y);
  void Resize(int32_t x, int32_t y);
  // Carries out the move the drag chose; true when the layout changed.
  bool Drop();
  void DrawDropIndicator(pf::TCanvas& canvas);
  std::vector<TgPlotLayoutObject*> LayoutObjects() const;

  TgPlotLayoutManager* layout_manager_ = nullptr;
  TgPlotMasterManager* master_manager_ = nullptr;
  TgPlotTranslationManager* translation_manager_ = nullptr;
  std::unique_ptr<pf::TFont> font_;

  int32_t band_ = 0;
  pf::TRect area_{};
  pf::TRect data_view_{};
  std::vector<TBlockObject> blocks_;

  TDragMode mode_ = kDragNone;
  bool left_down_ = false;
  pf::TPoint down_point_{};
  TgPlotLayoutObject* dragged_ = nullptr;
  TgPlotLayoutObject* candidate_ = nullptr;
  bool grabs_start_ = true;
  double start_at_down_ = 0;
  double stop_at_down_ = 0;
  TgPlotLayoutObject* swap_target_ = nullptr;
  int drop_block_ = -1;
  TDropSide drop_side_ = kDropInto;
};

}  // namespace brindle
