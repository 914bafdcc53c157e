// The master manager: the switchboard of one plot. It creates and owns every manager of the
// plot, the layout manager and the translation table, receives the four hooks of every
// object and manager (insert, remove, rename, change) and fans each notification out to
// the managers and the plot. It also makes the objects the plot's add operations ask for.
#pragma once

#include <array>
#include <memory>

#include "desktop/plot/plot_layout_manager.h"
#include "desktop/plot/plot_managers.h"
#include "desktop/plot/translation_table.h"

namespace brindle {

class TgPlotEditorForm;

class TgPlotMasterManager : public pf::TObject {
 public:
  // Creates, in this order, the object manager, the toolbar, legend, table, channel,
  // data-cursor, data-view, X-axis, Y-axis, limit, label and annotation managers, the
  // layout manager and the translation table, all reporting here; then gives the channel,
  // data-view and limit managers the axis managers and the data-cursor manager the
  // channel and data-view managers.
  explicit TgPlotMasterManager(TgPlotObjectOwner* owner);
  // Frees the managers (and so every object) in the order toolbars, legends, tables,
  // channels, X axes, Y axes, data views, data cursors, limits, labels, annotations,
  // translation table, object manager, layout manager.
  ~TgPlotMasterManager() override;

  // The plot's hooks, each called only when set: an immediate repaint, a repaint within
  // the update frame rate, and the plot dropping its mouse references to an object.
  TgPlotNotifyLink RepaintNow;
  TgPlotNotifyLink Changed;
  TgPlotNotifyLink ObjectRemoving;

  // The four hooks of every object and manager.
  // A plot object joins the object manager, the layout manager (layout objects) and its
  // kind manager, then is wired to this switchboard; a translation entry joins the table.
  void OnInsert(pf::TObject* item);
  // ObjectRemoving first; a translation entry leaves the table; a plot object leaves the
  // object manager, the layout manager and every kind manager; a manager is forgotten.
  void OnRemove(pf::TObject* item);
  // Every kind manager and the layout manager tell their objects ObjectRenamed.
  void OnRename(pf::TObject* object);
  // The plot's Changed hook.
  void OnChange(pf::TObject* sender);
  // Every kind manager and the layout manager tell their objects ObjectSelected.
  void ObjectSelected(pf::TObject* object);
  // Behind an object's "Edit..." item: opens the plot editor on the page of the object's
  // kind (labels and annotations leave the page as it was), then as ShowEditor.
  virtual void EditObject(pf::TObject* object);
  // Opens the plot editor (made on first need, owned by the plot control when the owner
  // is one) with its plot page filled from the plot. With the plot's EditorFormStyle
  // gpfsStayOnTop it stays open on top and returns at once; else it runs modally and is
  // freed when its showing ends. The active tabs are remembered either way.
  virtual void ShowEditor();
  // The editor's plot page written back to the plot, unless the editor is closing or the
  // owner is no plot control.
  void ApplyGeneralPage();
  // Every caption and item list of the form through the translation table, when the
  // table has entries and the form is not the closing editor.
  void TranslateForm(pf::TCustomForm* form);
  // The editor while it exists, else null.
  TgPlotEditorForm* EditorForm() const { return editor_; }

  bool UserCanEditObjects() const { return user_can_edit_objects_; }
  // Stores it and sets UserCanEdit of every object of every kind.
  void SetUserCanEditObjects(bool value);
  bool XYAxesReverse() const { return xy_axes_reverse_; }
  // Stores it, turns the axes through the layout manager, tells every object of every
  // kind, then repaints at once.
  void SetXYAxesReverse(bool value);

  // Each makes an object of its kind with the plot and this switchboard's hooks, inserts
  // it and returns its index within its kind. Throws pf::Exception while the kind has no
  // class.
  int AddChannel() { return AddObject(TgPlotKind::kChannel); }
  int AddDataView() { return AddObject(TgPlotKind::kDataView); }
  int AddDataCursor() { return AddObject(TgPlotKind::kDataCursor); }
  int AddLimit() { return AddObject(TgPlotKind::kLimit); }
  int AddLabel() { return AddObject(TgPlotKind::kLabel); }
  int AddAnnotation() { return AddObject(TgPlotKind::kAnnotation); }
  int AddLegend() { return AddObject(TgPlotKind::kLegend); }
  int AddTable() { return AddObject(TgPlotKind::kTable); }
  int AddToolBar() { return AddObject(TgPlotKind::kToolBar); }
  int AddXAxis() { return AddObject(TgPlotKind::kXAxis); }
  int AddYAxis() { return AddObject(TgPlotKind::kYAxis); }
  int AddObject(TgPlotKind kind);

  // The class new channels are made from, here and in the channel manager.
  void SetChannelClass(TgPlotObjectClass channel_class);
  // Visible of every toolbar.
  void SetAllToolBarsVisible(bool value);
  // Deselects every object.
  void ClearSelection();
  // Empties every channel and lets every X and Y axis align to its next first value.
  void ResetDataState();

  TgPlotObjectOwner* Owner() const { return owner_; }
  TgPlotObjectManager* ObjectManager() const { return object_manager_; }
  TgPlotLayoutManager* LayoutManager() const { return layout_manager_; }
  TgPlotTranslationManager* TranslationManager() const { return translation_manager_; }
  // The manager of a kind (null once it is gone).
  TgPlotObjectOwnedManager* KindManager(TgPlotKind kind) const {
    return kind_managers_[static_cast<size_t>(kind)];
  }
  TgPlotToolBarManager* ToolBars() const;
  TgPlotLegendManager* Legends() const;
  TgPlotTableManager* Tables() const;
  TgPlotXAxisManager* XAxes() const;
  TgPlotYAxisManager* YAxes() const;
  TgPlotChannelManager* Channels() const;
  TgPlotDataViewManager* DataViews() const;
  TgPlotDataCursorManager* DataCursors() const;
  TgPlotLimitManager* Limits() const;
  TgPlotLabelManager* Labels() const;
  TgPlotAnnotationManager* Annotations() const;

 private:
  TgPlotObjectHooks Hooks();
  // The editor, made and filled when missing; a stay-on-top one closed earlier is freed
  // first.
  TgPlotEditorForm* Editor();
  // The kind managers in the order removals visit them.
  static constexpr std::array<TgPlotKind, kPlotKindCount> kRemovalOrder = {
      TgPlotKind::kToolBar, TgPlotKind::kLegend,  TgPlotKind::kTable,     TgPlotKind::kXAxis,
      TgPlotKind::kYAxis,   TgPlotKind::kChannel, TgPlotKind::kDataView,  TgPlotKind::kDataCursor,
      TgPlotKind::kLimit,   TgPlotKind::kLabel,   TgPlotKind::kAnnotation};

  TgPlotObjectOwner* owner_;
  bool user_can_edit_objects_ = false;
  // References, cleared as each manager announces its end.
  std::array<TgPlotObjectOwnedManager*, kPlotKindCount> kind_managers_{};
  TgPlotTranslationManager* translation_manager_ = nullptr;
  TgPlotLayoutManager* layout_manager_ = nullptr;
  TgPlotObjectManager* object_manager_ = nullptr;
  TgPlotObjectClass channel_class_;
  bool xy_axes_reverse_ = false;
  TgPlotEditorForm* editor_ = nullptr;
  // The editor's remembered tabs, from one showing to the next.
  std::array<int, 14> page_indexes_{};
};

}  // namespace brindle
