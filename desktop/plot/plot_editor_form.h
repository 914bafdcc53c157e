// The plot editor: the run-time property editor of a plot. One page edits the plot itself
// ("Control", with its file operations and log), one rearranges the layout through the
// layout viewer, and one page per kind of plot object edits the objects of that kind.
// Every edit is written to the plot at once; there is no apply or cancel step. The form
// is read from its stored description, built into the library; the plot's master manager
// creates, fills, shows and frees it.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "desktop/instruments/editor_controls.h"
#include "desktop/instruments/editor_pickers.h"
#include "desktop/plot/plot_layout_viewer.h"
#include "desktop/plot/plot_managers.h"
#include "platform/forms/menus.h"
#include "platform/forms/page_control.h"

namespace brindle {

class TgPlotComponent;
class TgPlotMasterManager;

// The form description the editor is read from.
std::string_view PlotEditorFormText();

class TgPlotEditorForm : public TgCustomEditorForm {
 public:
  KVX_FORMS_CLASS(TgPlotEditorForm, TgCustomEditorForm)
  // Reads the stored description and puts the layout viewer on the "Layout" page.
  explicit TgPlotEditorForm(pf::TComponent* owner);
  ~TgPlotEditorForm() override;

  // The page controls whose active page is remembered from one showing to the next, in
  // the order the remembered indexes are kept.
  static constexpr size_t kRememberedPageCount = 14;
  static const std::array<const char*, kRememberedPageCount> kRememberedPages;
  using TPageIndexes = std::array<int, kRememberedPageCount>;
  // The active page of each (0 for a page control the form does not hold).
  TPageIndexes ActivePages() const;
  // Activates each remembered page; an index beyond a control's page count is ignored.
  void RestorePages(const TPageIndexes& indexes);

  // The switchboard of the edited plot; the layout viewer gets its layout manager and
  // translation table with it. Not owned.
  TgPlotMasterManager* MasterManager() const { return master_; }
  void SetMasterManager(TgPlotMasterManager* master);
  // Set once the form closes; the plot page is no longer written afterwards.
  bool Closing() const { return closing_; }
  void SetClosing(bool value) { closing_ = value; }

  // The plot page from the plot (without firing a change) and back: every value through
  // the plot's setters, except the print settings and annotation defaults, which are
  // stored without a repaint. The log file name edit, its picker and the log buttons then
  // follow LoggingActive.
  void FillControlPage(TgPlotComponent& plot);
  void ApplyControlPage(TgPlotComponent& plot);
  void UpdateLogControls(bool logging);
  // Fills the object pages from their selected objects.
  void RefreshAllPages();

  // The object lists, one per kind of object with a page (null for other kinds). Each
  // item carries its object; the list shows the object's Name.
  TgComponentEditorListBox* ListOf(TgPlotKind kind) const;
  // Fills every list with the objects of its kind in manager order and selects the first.
  void FillLists();
  // The object selected in the list of its kind (null when none).
  TgPlotObject* SelectedObject(TgPlotKind kind) const;
  // Selects object in the list of its kind.
  void SelectObject(TgPlotObject* object);
  // An object joined or leaves the plot: its list gains it (selected) or loses it.
  void ObjectInserted(TgPlotObject* object);
  void ObjectRemoved(TgPlotObject* object);
  // A renamed object shows its new name.
  void ObjectRenamed(TgPlotObject* object);

  // ---- the object pages ----
  // Every component whose Name begins with prefix (any case), page controls, tab sheets
  // and labels aside, through its own Enable or Disable (which clears its value).
  void SetPageEnabled(std::string_view prefix, bool enabled);
  // The page of a kind filled from its selected object, or disabled without one.
  void FillPage(TgPlotKind kind);
  // An axis-name combo refilled: "<None>", the names of the axes of kind, then "<All>"
  // when with_all; its text stays selected when still listed.
  void FillAxisNameCombo(TgComponentEditorComboBox* combo, TgPlotKind kind, bool with_all);
  // "<None>", "<All>" and other fixed texts through the plot's translation table.
  std::string Translate(const std::string& text) const;
  // The pages' Add and Remove buttons: a new object of the kind, selected, or the selected
  // one removed and freed; the page is filled again (removing an axis refills the channel
  // page too).
  void AddObjectClick(TgPlotKind kind);
  void RemoveObjectClick(TgPlotKind kind);

  // Each object page: filled from its list's selected object, and its change handler,
  // which writes the whole page to that object (nothing without a selection).
  void FillChannelPage();
  void ChannelChange(pf::TObject* sender);
  void AddChannelButtonClick(pf::TObject* sender);
  void RemoveChannelButtonClick(pf::TObject* sender);
  // -- channel page additions --
  // The channel's log: a picked file name goes into the edit and the page is applied;
  // Activate starts a new log file, Deactivate stops it; both refill the page.
  void ChannelLogFileNamePickerChange(pf::TObject* sender);
  void ChannelLogActivateButtonClick(pf::TObject* sender);
  void ChannelLogDeactivateButtonClick(pf::TObject* sender);
  // The channel's configuration and data files.
  void ChannelPropertiesOpenChange(pf::TObject* sender);
  void ChannelPropertiesSaveChange(pf::TObject* sender);
  void ChannelDataOpenChange(pf::TObject* sender);
  void ChannelDataSaveChange(pf::TObject* sender);
  // The point counts, memory and statistics of the selected channel, recomputed.
  void ChannelStatsRefreshButtonClick(pf::TObject* sender);

 private:
  // Binds what the description cannot (combo boxes, the converters' translation), once.
  void SetUpChannelPage();
  // Every statistics display shows text.
  void SetChannelStatsText(const std::string& text);
  bool channel_page_set_up_ = false;
  // The channel (or none) whose statistics the page shows or offers to refresh; unset
  // when they are to be offered afresh.
  std::optional<const TgPlotObject*> stats_channel_;

 public:

  void FillDataCursorPage();
  void DataCursorChange(pf::TObject* sender);
  void FillLimitPage();
  void LimitChange(pf::TObject* sender);
  void FillLabelPage();
  void LabelChange(pf::TObject* sender);
  void FillTablePage();
  void TableChange(pf::TObject* sender);
  void AddDataCursorButtonClick(pf::TObject* sender);
  void RemoveDataCursorButtonClick(pf::TObject* sender);
  void AddLimitButtonClick(pf::TObject* sender);
  void RemoveLimitButtonClick(pf::TObject* sender);
  void AddLabelButtonClick(pf::TObject* sender);
  void RemoveLabelButtonClick(pf::TObject* sender);
  void AddTableButtonClick(pf::TObject* sender);
  void RemoveTableButtonClick(pf::TObject* sender);
  // -- cursor, limit, label and table page additions --
  // Binds these pages' combo boxes (change and drop-down), once, from the constructor.
  void BindObjectPages();
  // The cursor's channel combo: "<All>", then the channels' names; its text stays selected
  // when still listed.
  void FillChannelNameCombo();

  void FillXAxisPage();
  void XAxisChange(pf::TObject* sender);
  void FillYAxisPage();
  void YAxisChange(pf::TObject* sender);
  void AddXAxisButtonClick(pf::TObject* sender);
  void RemoveXAxisButtonClick(pf::TObject* sender);
  void AddYAxisButtonClick(pf::TObject* sender);
  void RemoveYAxisButtonClick(pf::TObject* sender);
  // "Copy Default" of the label sub-pages "Cursor" and "Legend" (of either axis page, told
  // by the button's name): the "(Default)" format settings copied there, then applied.
  void AxisCopyDefaultButtonClick(pf::TObject* sender);
  // -- axis page additions --

  void FillLegendPage();
  void LegendChange(pf::TObject* sender);
  void FillToolBarPage();
  void ToolBarChange(pf::TObject* sender);
  void FillDataViewPage();
  void DataViewChange(pf::TObject* sender);
  // -- legend, toolbar and data view page additions --

  // The form's control of that name and class, or null.
  template <class T>
  T* Find(std::string_view name) const {
    return dynamic_cast<T*>(FindComponent(std::string(name)));
  }
  TgPlotLayoutViewer* LayoutViewer() const { return layout_viewer_; }
  // The layout object under the last press in the viewer (null when none).
  TgPlotLayoutObject* PressedLayoutObject() const { return pressed_object_; }
  // A press at (x, y) in the viewer, by any button: records the object there.
  void LayoutViewerPressed(int32_t x, int32_t y);
  // The viewer's pop-up menu; its items' states are set each time it opens.
  pf::TPopupMenu* LayoutPopupMenu() const { return layout_menu_; }
  void LayoutPopupMenuPopup(pf::TObject* sender);

  // The handlers the description binds.
  void GeneralChanged(pf::TObject* sender);
  void TitleChange(pf::TObject* sender);
  void ControlPropertiesOpenChange(pf::TObject* sender);
  void ControlPropertiesSaveChange(pf::TObject* sender);
  void ControlDataOpenChange(pf::TObject* sender);
  void ControlDataSaveChange(pf::TObject* sender);
  void ControlAnnotationOpenChange(pf::TObject* sender);
  void ControlAnnotationSaveChange(pf::TObject* sender);
  void ControlLogFileNamePickerChange(pf::TObject* sender);
  void ControlLogActivateButtonClick(pf::TObject* sender);
  void ControlLogDeactivateButtonClick(pf::TObject* sender);

 private:
  // The plot being edited, when the master manager's owner is a plot control.
  TgPlotComponent* Plot() const;
  void FillTitle();
  void MakeLayoutMenu();
  // Activates the top-level page holding sheet_name.
  void ShowPage(const char* sheet_name);

  TgPlotMasterManager* master_ = nullptr;
  TgPlotLayoutViewer* layout_viewer_ = nullptr;
  TgPlotLayoutObject* pressed_object_ = nullptr;
  pf::TPopupMenu* layout_menu_ = nullptr;
  bool closing_ = false;
};

}  // namespace brindle
