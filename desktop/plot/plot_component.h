// TgPlotComponent, the plot control: a windowed instrument that hosts a master manager and
// through it every plot object. It holds the control's published settings and events,
// adds, deletes, counts and finds objects per kind, stores its objects in the form, and
// serves the objects: translations, their events by kind and index, axis input
// forwarding. The control makes no objects itself (apart from the layout manager's two
// data-view placeholders); the published plot does.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "desktop/instruments/vcl_component.h"
#include "desktop/plot/axis_scale.h"
#include "desktop/plot/plot_master_manager.h"
#include "platform/forms/image_list.h"
#include "platform/forms/metafile.h"
#include "platform/forms/printer_types.h"

namespace brindle {

class TgPlotToolBar;
class TgPlotLegend;
class TgPlotTable;
class TgPlotDataView;
class TgPlotDataCursor;
class TgPlotXAxis;
class TgPlotYAxis;
class TgPlotChannelCustom;
class TgPlotLabel;
class TgComponentEditorSavePicker;

enum TgPlotFormStyle { gpfsModal, gpfsStayOnTop };
KVX_FORMS_ENUM(TgPlotFormStyle, gpfsModal, gpfsStayOnTop)

enum TgPlotExportFormat { gpefMetaFile, gpefBitmap, gpefJPEG };
KVX_FORMS_ENUM(TgPlotExportFormat, gpefMetaFile, gpefBitmap, gpefJPEG)

// Events of the plot; index is the object's position within its kind.
using TgPlotObjectEvent = pf::Event<void(pf::TObject* sender, int32_t index)>;
using TgPlotClickDataPointEvent =
    pf::Event<void(pf::TObject* sender, int32_t channel_index, int32_t data_index)>;
using TgPlotObjectDoubleValueChangeEvent =
    pf::Event<void(pf::TObject* sender, int32_t index, double old_value, double new_value)>;
using TgPlotAxesMinSpanChangeEvent =
    pf::Event<void(pf::TObject* sender, int32_t index, double old_min, double old_span,
                   double new_min, double new_span)>;
using TgPlotAxesCustomizeLabelEvent =
    pf::Event<void(pf::TObject* sender, int32_t index, double value, std::string& label)>;
using TgPlotObjectCustomizeTextEvent =
    pf::Event<void(pf::TObject* sender, int32_t index, std::string& text)>;
using TgPlotPopupMenuEvent = pf::Event<void(pf::TObject* sender, int32_t index, bool& cancel,
                                            int32_t screen_x, int32_t screen_y)>;
using TgPlotZoomBoxEvent = pf::Event<void(pf::TObject* sender, pf::TRect& zoom_rect, bool& cancel)>;

class TgPlotComponent : public TgCustomComponent, public TgPlotObjectOwner {
 public:
  KVX_FORMS_CLASS(TgPlotComponent, TgCustomComponent)
  explicit TgPlotComponent(pf::TComponent* owner);
  // Forgets its mouse references and unhooks every object before the master manager
  // frees them, so that teardown does not call back into a half-destroyed plot.
  ~TgPlotComponent() override;

  // ---- Published settings ----
  int32_t DataViewZHorz() const;
  void SetDataViewZHorz(int32_t value);
  int32_t DataViewZVert() const;
  void SetDataViewZVert(int32_t value);
  bool XYAxesReverse() const;
  void SetXYAxesReverse(bool value);
  bool UserCanEditObjects() const { return master_->UserCanEditObjects(); }
  void SetUserCanEditObjects(bool value) { master_->SetUserCanEditObjects(value); }
  bool UserCanAddRemoveChannels() const { return user_can_add_remove_channels_; }
  void SetUserCanAddRemoveChannels(bool value) { user_can_add_remove_channels_ = value; }
  int32_t OuterMarginLeft() const { return outer_margin_left_; }
  void SetOuterMarginLeft(int32_t v) { SetIntegerProperty(v, outer_margin_left_, 0); }
  int32_t OuterMarginTop() const { return outer_margin_top_; }
  void SetOuterMarginTop(int32_t v) { SetIntegerProperty(v, outer_margin_top_, 0); }
  int32_t OuterMarginRight() const { return outer_margin_right_; }
  void SetOuterMarginRight(int32_t v) { SetIntegerProperty(v, outer_margin_right_, 0); }
  int32_t OuterMarginBottom() const { return outer_margin_bottom_; }
  void SetOuterMarginBottom(int32_t v) { SetIntegerProperty(v, outer_margin_bottom_, 0); }
  pf::TPrinterOrientation PrintOrientation() const { return print_orientation_; }
  void SetPrintOrientation(pf::TPrinterOrientation v) { print_orientation_ = v; }
  // Inches.
  double PrintMarginLeft() const { return print_margin_left_; }
  void SetPrintMarginLeft(double v) { print_margin_left_ = v; }
  double PrintMarginTop() const { return print_margin_top_; }
  void SetPrintMarginTop(double v) { print_margin_top_ = v; }
  double PrintMarginRight() const { return print_margin_right_; }
  void SetPrintMarginRight(double v) { print_margin_right_ = v; }
  double PrintMarginBottom() const { return print_margin_bottom_; }
  void SetPrintMarginBottom(double v) { print_margin_bottom_ = v; }
  bool PrintShowDialog() const { return print_show_dialog_; }
  void SetPrintShowDialog(bool v) { print_show_dialog_ = v; }
  const std::string& PrintDocumentName() const { return print_document_name_; }
  void SetPrintDocumentName(const std::string& v) { print_document_name_ = v; }
  const std::string& PrinterName() const { return printer_name_; }
  void SetPrinterName(const std::string& v) { printer_name_ = v; }
  // Milliseconds.
  int32_t HintsPause() const { return hints_pause_; }
  void SetHintsPause(int32_t v) { hints_pause_ = v; }
  int32_t HintsHidePause() const { return hints_hide_pause_; }
  void SetHintsHidePause(int32_t v) { hints_hide_pause_ = v; }
  bool HintsShow() const { return hints_show_; }
  void SetHintsShow(bool v) { hints_show_ = v; }
  pf::TFont* HintsFont() const { return hints_font_.get(); }
  void SetHintsFont(pf::TFont* value) { hints_font_->Assign(value); }
  TgPlotFormStyle EditorFormStyle() const { return editor_form_style_; }
  void SetEditorFormStyle(TgPlotFormStyle v) { editor_form_style_ = v; }
  TgPlotExportFormat CopyToClipBoardFormat() const { return copy_to_clip_board_format_; }
  void SetCopyToClipBoardFormat(TgPlotExportFormat v) { copy_to_clip_board_format_ = v; }
  const std::string& LogFileName() const { return log_file_name_; }
  // Throws pf::Exception "Log File Name can not be changed while logging is active." for
  // a different name while logging; the old name stays.
  void SetLogFileName(const std::string& value);
  int32_t LogBufferSize() const { return log_buffer_size_; }
  void SetLogBufferSize(int32_t v) { log_buffer_size_ = v; }
  bool LoggingActive() const { return logging_active_; }
  // The title is label 0: these read and set its caption, visibility, font and bottom
  // margin. Without a label the setters do nothing and the getters give "", false, the
  // control's own font and 0.
  bool TitleVisible() const;
  void SetTitleVisible(bool value);
  std::string TitleText() const;
  void SetTitleText(const std::string& value);
  pf::TFont* TitleFont() const;
  void SetTitleFont(pf::TFont* value);
  double TitleMargin() const;
  void SetTitleMargin(double value);
  pf::TFont* AnnotationDefaultFont() const { return annotation_default_font_.get(); }
  void SetAnnotationDefaultFont(pf::TFont* value) { annotation_default_font_->Assign(value); }
  // The two style names end in "Stlye" in stored forms too.
  pf::TBrushStyle AnnotationDefaultBrushStlye() const { return annotation_default_brush_style_; }
  void SetAnnotationDefaultBrushStlye(pf::TBrushStyle v) { annotation_default_brush_style_ = v; }
  pf::TColor AnnotationDefaultBrushColor() const { return annotation_default_brush_color_; }
  void SetAnnotationDefaultBrushColor(pf::TColor v) { annotation_default_brush_color_ = v; }
  pf::TPenStyle AnnotationDefaultPenStlye() const { return annotation_default_pen_style_; }
  void SetAnnotationDefaultPenStlye(pf::TPenStyle v) { annotation_default_pen_style_ = v; }
  pf::TColor AnnotationDefaultPenColor() const { return annotation_default_pen_color_; }
  void SetAnnotationDefaultPenColor(pf::TColor v) { annotation_default_pen_color_ = v; }
  int32_t AnnotationDefaultPenWidth() const { return annotation_default_pen_width_; }
  void SetAnnotationDefaultPenWidth(int32_t v) { annotation_default_pen_width_ = v; }
  bool ClipAnnotationsToAxes() const { return clip_annotations_to_axes_; }
  void SetClipAnnotationsToAxes(bool v) { SetBooleanProperty(v, clip_annotations_to_axes_, 0); }
  bool BackGroundGradientEnabled() const { return back_ground_gradient_enabled_; }
  void SetBackGroundGradientEnabled(bool v) {
    SetBooleanProperty(v, back_ground_gradient_enabled_, 0);
  }
  TgFillDirection BackGroundGradientDirection() const { return back_ground_gradient_direction_; }
  void SetBackGroundGradientDirection(TgFillDirection v) {
    SetProperty(v, back_ground_gradient_direction_, 0);
  }
  pf::TColor BackGroundGradientStartColor() const { return back_ground_gradient_start_color_; }
  void SetBackGroundGradientStartColor(pf::TColor v) {
    SetColorProperty(v, back_ground_gradient_start_color_, 0);
  }
  pf::TColor BackGroundGradientStopColor() const { return back_ground_gradient_stop_color_; }
  void SetBackGroundGradientStopColor(pf::TColor v) {
    SetColorProperty(v, back_ground_gradient_stop_color_, 0);
  }

  // ---- Files ----
  // The configuration file: "File Type = Plot Config", the control's settings, the
  // counts, then every object but annotations under its kind's prefix and index. Loading
  // checks the type and counts (0 to 10000) before it deletes anything. Errors are raised
  // as "Error Saving Properties - " / "Error Loading Properties - " and the cause.
  void SavePropertiesToFile(const std::string& file_name) override;
  void LoadPropertiesFromFile(const std::string& file_name) override;
  // Every annotation's settings; loading replaces the annotations.
  void SaveAnnotationsToFile(const std::string& file_name) const;
  void LoadAnnotationsFromFile(const std::string& file_name);
  // The points of every channel in tab-separated columns, an X and a Y per channel;
  // loading also reads the log's shared-X columns and appends, never clearing first.
  void SaveDataToFile(const std::string& file_name) const;
  void LoadDataFromFile(const std::string& file_name);
  // The log: a row per point appended to channel 0, written in groups of LogBufferSize.
  // StartLogging(false) writes a new file with its header; StartLogging(true) appends to
  // an existing one.
  void StartLogging(bool append);
  void StopLogging();
  void FlushLog();
  // Called by a channel after it appended a point.
  void ChannelPointAppended(const TgPlotObject* channel);

  // ---- Printing, clipboard and image export ----
  // Puts the plot on the clipboard as CopyToClipBoardFormat says: an enhanced metafile
  // (creator "Gaugen", description "Strip Chart"), a bitmap, or a baseline JPEG of
  // quality 100 (format 87). The toolbars are left out of the picture and nothing is
  // selected in it; each toolbar gets its own Visible back, also after an error.
  void CopyToClipboard();
  // Prints one page on the framework's printer: after the print dialog when
  // PrintShowDialog is set (a cancel prints nothing and fires nothing), on PrinterName
  // when that names one of the printers, scaled to fit inside the print margins with its
  // aspect kept, without toolbars. Fires OnBeforePrint and OnAfterPrint around the page.
  // Every failure is raised as pf::Exception "Error Printing : " + the cause.
  void PrintPlot();
  // Asks for a file name through a save picker and writes the plot as a bitmap, an
  // enhanced metafile or a progressive JPEG of quality 100 by the name's ending "bmp",
  // "emf" or "jpg" (any case), toolbars included. Another ending raises pf::Exception
  // "Unknown image file type: " + the name and writes nothing; a cancel does nothing.
  void SaveImageDialog();
  // The save picker SaveImageDialog runs (null before its first use).
  TgComponentEditorSavePicker* SavePicker() const { return save_picker_; }

  // ---- Events ----
  TgPlotObjectEvent OnClickXAxis, OnClickYAxis, OnClickDataView, OnClickLegend, OnClickChannel,
      OnClickLimit, OnClickDataCursor, OnClickAnnotation;
  TgPlotObjectEvent OnDblClickXAxis, OnDblClickYAxis, OnDblClickDataView, OnDblClickLegend,
      OnDblClickChannel, OnDblClickLimit, OnDblClickDataCursor, OnDblClickAnnotation;
  TgPlotClickDataPointEvent OnClickDataPoint, OnDblClickDataPoint;
  TgPlotObjectEvent OnDataCursorChange;
  TgPlotObjectDoubleValueChangeEvent OnXAxisMinChange, OnYAxisMinChange, OnXAxisSpanChange,
      OnYAxisSpanChange;
  TgPlotAxesMinSpanChangeEvent OnXAxisMinSpanChange, OnYAxisMinSpanChange;
  TgPlotAxesCustomizeLabelEvent OnXAxisCustomizeLabel, OnYAxisCustomizeLabel;
  TgPlotObjectCustomizeTextEvent OnDataCursorCustomizeHint;
  TgPlotObjectDoubleValueChangeEvent OnLimitLine1PositionChange, OnLimitLine2PositionChange;
  pf::TNotifyEvent OnBeforePrint, OnAfterPrint;
  TgPlotObjectEvent OnGotFocusChannel, OnGotFocusXAxis, OnGotFocusYAxis, OnGotFocusDataCursor,
      OnGotFocusDataView, OnGotFocusLegend, OnGotFocusAnnotation;
  TgPlotObjectEvent OnLostFocusChannel, OnLostFocusXAxis, OnLostFocusYAxis, OnLostFocusDataCursor,
      OnLostFocusDataView, OnLostFocusLegend, OnLostFocusAnnotation;
  TgPlotPopupMenuEvent OnPopupMenuChannel, OnPopupMenuXAxis, OnPopupMenuYAxis,
      OnPopupMenuDataCursor, OnPopupMenuDataView, OnPopupMenuLegend, OnPopupMenuLimit,
      OnPopupMenuAnnotation;
  pf::TNotifyEvent OnBeforeLoadProperties, OnAfterLoadProperties;
  TgPlotZoomBoxEvent OnBeforeZoomBox;
  TgPlotObjectEvent OnAnnotationCoordinatesChange, OnAnnotationCoordinatesChangeFinished;

  // ---- Hooks of the master manager ----
  // Forgets object when it is the pressed, hovered or last clicked one.
  virtual void ObjectRemoving(pf::TObject* object);
  // A repaint within the update frame rate.
  virtual void Changed();

  // ---- Objects per kind ----
  // Each frees every object of its kind.
  virtual void DeleteAllToolBars() { Kind(TgPlotKind::kToolBar)->Clear(); }
  virtual void DeleteAllLegends() { Kind(TgPlotKind::kLegend)->Clear(); }
  virtual void DeleteAllTables() { Kind(TgPlotKind::kTable)->Clear(); }
  virtual void DeleteAllXAxes() { Kind(TgPlotKind::kXAxis)->Clear(); }
  virtual void DeleteAllYAxes() { Kind(TgPlotKind::kYAxis)->Clear(); }
  virtual void DeleteAllDataViews() { Kind(TgPlotKind::kDataView)->Clear(); }
  virtual void DeleteAllDataCursors() { Kind(TgPlotKind::kDataCursor)->Clear(); }
  virtual void DeleteAllChannels() { Kind(TgPlotKind::kChannel)->Clear(); }
  virtual void DeleteAllAnnotations() { Kind(TgPlotKind::kAnnotation)->Clear(); }
  virtual void DeleteAllLimits() { Kind(TgPlotKind::kLimit)->Clear(); }
  // Every label but the title (label 0).
  virtual void DeleteAllLabels();
  virtual void DeleteAllTranslations();
  // Each frees the object at index of its kind (pf::EListError outside the list), then
  // asks for a repaint.
  virtual void DeleteToolBar(int index) { DeleteObject(TgPlotKind::kToolBar, index); }
  virtual void DeleteLegend(int index) { DeleteObject(TgPlotKind::kLegend, index); }
  virtual void DeleteTable(int index) { DeleteObject(TgPlotKind::kTable, index); }
  virtual void DeleteXAxis(int index) { DeleteObject(TgPlotKind::kXAxis, index); }
  virtual void DeleteYAxis(int index) { DeleteObject(TgPlotKind::kYAxis, index); }
  virtual void DeleteDataView(int index) { DeleteObject(TgPlotKind::kDataView, index); }
  virtual void DeleteDataCursor(int index) { DeleteObject(TgPlotKind::kDataCursor, index); }
  virtual void DeleteChannel(int index) { DeleteObject(TgPlotKind::kChannel, index); }
  virtual void DeleteAnnotation(int index) { DeleteObject(TgPlotKind::kAnnotation, index); }
  virtual void DeleteLimit(int index) { DeleteObject(TgPlotKind::kLimit, index); }
  // Label 0 is the title: throws pf::Exception
  // "Label Index 0 can not be Deleted (Resevered for Title)" and deletes nothing.
  virtual void DeleteLabel(int index);
  virtual void DeleteTranslation(int index);
  // Each adds an object of its kind and returns its index.
  virtual int AddChannel() { return master_->AddChannel(); }
  virtual int AddDataView() { return master_->AddDataView(); }
  virtual int AddDataCursor() { return master_->AddDataCursor(); }
  virtual int AddXAxis() { return master_->AddXAxis(); }
  virtual int AddYAxis() { return master_->AddYAxis(); }
  virtual int AddLegend() { return master_->AddLegend(); }
  virtual int AddTable() { return master_->AddTable(); }
  virtual int AddToolBar() { return master_->AddToolBar(); }
  // The new annotation takes the plot's AnnotationDefault font, brush and pen.
  virtual int AddAnnotation();
  virtual int AddLimit() { return master_->AddLimit(); }
  virtual int AddLabel() { return master_->AddLabel(); }

  int ChannelCount() const { return Count(TgPlotKind::kChannel); }
  int DataViewCount() const { return Count(TgPlotKind::kDataView); }
  int DataCursorCount() const { return Count(TgPlotKind::kDataCursor); }
  int LegendCount() const { return Count(TgPlotKind::kLegend); }
  int TableCount() const { return Count(TgPlotKind::kTable); }
  int ToolBarCount() const { return Count(TgPlotKind::kToolBar); }
  int XAxisCount() const { return Count(TgPlotKind::kXAxis); }
  int YAxisCount() const { return Count(TgPlotKind::kYAxis); }
  int LimitCount() const { return Count(TgPlotKind::kLimit); }
  int LabelCount() const { return Count(TgPlotKind::kLabel); }
  int AnnotationCount() const { return Count(TgPlotKind::kAnnotation); }
  // Select mode is the select button of the first toolbar being down; setting it to a
  // different state runs that button's action. Without a toolbar it is off.
  bool SelectModeActive() const;
  void SetSelectMode(bool value);
  // The object at index of kind; pf::EListError outside the list.
  TgPlotObject* Object(TgPlotKind kind, int index) const { return Kind(kind)->Items(index); }
  // The same, typed by kind.
  TgPlotToolBar* ToolBar(int index) const;
  TgPlotLegend* Legend(int index) const;
  TgPlotTable* Table(int index) const;
  TgPlotDataView* DataView(int index) const;
  TgPlotDataCursor* DataCursor(int index) const;
  TgPlotXAxis* XAxis(int index) const;
  TgPlotYAxis* YAxis(int index) const;
  TgPlotChannelCustom* Channel(int index) const;
  TgPlotLabel* Label(int index) const;
  // Tracking of every X axis, then every Y axis.
  void DisableAllTracking() { SetAllTracking(false); }
  void EnableAllTracking() { SetAllTracking(true); }
  // Ends an active log, then empties every channel and lets every axis align to its
  // next first value again.
  void ClearAllData();
  // The object of the kind named name (case ignored), or null.
  TgPlotObject* GetChannelByName(const std::string& name) const {
    return Kind(TgPlotKind::kChannel)->FindByName(name);
  }
  TgPlotObject* GetXAxisByName(const std::string& name) const {
    return Kind(TgPlotKind::kXAxis)->FindByName(name);
  }
  TgPlotObject* GetYAxisByName(const std::string& name) const {
    return Kind(TgPlotKind::kYAxis)->FindByName(name);
  }

  TgPlotMasterManager* MasterManager() const { return master_.get(); }
  TgPlotObjectManager* ObjectManager() const { return master_->ObjectManager(); }
  TgPlotTranslationManager* TranslationManager() const { return master_->TranslationManager(); }
  pf::TPopupMenu* PopupMenu() const { return popup_menu_; }
  // The plot's three image lists (24 x 24): 0 the first, 1 the second, any other index
  // the third.
  pf::TImageList* ImageList(int index) const {
    return image_lists_[index == 0 ? 0 : index == 1 ? 1 : 2].get();
  }

  // A new X axis tracks by scrolling smoothly (the published plot), else by scaling.
  virtual bool NewXAxesScrollSmoothly() const { return false; }

  // The layout manager's automatic layout; switching it on lays out again.
  void LayoutOff();
  void LayoutOn();

  // ---- Services of the objects ----
  std::string Translate(const std::string& text) const override;
  // A click of object: its kind's click event, or the double-click event when a double
  // click came before it (which this click consumes).
  void DoClickEvent(TgPlotObject* object);
  // A click on point data_index of channel; leaves the double-click flag as it is.
  void DoClickDataPointEvent(TgPlotObject* channel, int32_t data_index);
  void DoDataCursorChange(TgPlotObject* cursor);
  void DoDataCursorCustomizeHint(TgPlotObject* cursor, std::string& text);
  void DoAxisMinChange(TgPlotObject* axis, double old_value, double new_value);
  void DoAxisSpanChange(TgPlotObject* axis, double old_value, double new_value);
  void DoAxisMinSpanChange(TgPlotObject* axis, double old_min, double old_span, double new_min,
                           double new_span);
  void DoAxisCustomizeLabel(TgPlotObject* axis, std::string& label, double value);
  void DoLimitLine1PositionChange(TgPlotObject* limit, double old_value, double new_value);
  void DoLimitLine2PositionChange(TgPlotObject* limit, double old_value, double new_value);
  void DoAnnotationCoordinatesChange(TgPlotObject* annotation);
  void DoAnnotationCoordinatesChangeFinished(TgPlotObject* annotation);
  void DoGotFocus(TgPlotObject* object) override;
  void DoLostFocus(TgPlotObject* object) override;
  void DoPopupMenu(TgPlotObject* object, bool& cancel, int32_t screen_x, int32_t screen_y) override;
  // A double click happened; the next click reports as one.
  void SetDoubleClickFlag(bool value) { double_click_ = value; }
  bool DoubleClickFlag() const { return double_click_; }

  // Passes an axis's input to every other axis of its direction, unless such a pass is
  // already running (so the others do not pass it on again).
  void ForwardAxisMouseDown(TgPlotObject* axis, const TgPlotMouseRecord& mouse);
  void ForwardAxisMouseMove(TgPlotObject* axis, const TgPlotMouseRecord& mouse);
  void ForwardAxisMouseUp(TgPlotObject* axis, const TgPlotMouseRecord& mouse);
  void ForwardAxisKeyDown(TgPlotObject* axis, uint16_t& key, pf::TShiftState shift);

  // Mouse references (for input handling and tests).
  TgPlotObject* MouseDownObject() const { return mouse_down_object_; }
  void SetMouseDownObject(TgPlotObject* o) { mouse_down_object_ = o; }
  TgPlotObject* MouseOverObject() const { return mouse_over_object_; }
  void SetMouseOverObject(TgPlotObject* o) { mouse_over_object_ = o; }
  TgPlotObject* LastClickedObject() const { return last_clicked_object_; }
  void SetLastClickedObject(TgPlotObject* o) { last_clicked_object_ = o; }

  // ---- Layout pass ----
  // Turns the layout manager's sides into draw rectangles: the rings of each side are
  // stacked outward from the data rectangle, each ring as thick as its thickest object,
  // and every object is placed along its side by its percents. Data view 0 gets the data
  // rectangle.
  void LayoutPass(pf::TCanvas& canvas);
  // The visible objects of each side, as the last pass took them.
  const std::vector<TgPlotLayoutObject*>& LeftObjects() const { return left_; }
  const std::vector<TgPlotLayoutObject*>& RightObjects() const { return right_; }
  const std::vector<TgPlotLayoutObject*>& TopObjects() const { return top_; }
  const std::vector<TgPlotLayoutObject*>& BottomObjects() const { return bottom_; }
  // The data rectangle of the last pass, right column and bottom row included.
  const pf::TRect& DataRect() const { return data_rect_; }
  // What the current paint can change: the client area within the canvas's clip and the
  // pixel limit. However large the control or its scales, the axes lay out, measure and
  // draw only the marks here.
  const pf::TRect& ShownRect() const { return shown_rect_; }

  // Nothing without a toolbar, a legend and a data view. Otherwise: the layout pass
  // (twice, so the second sees the sizes the first settled), the background, data view
  // 0's background, the objects inside the data view in layer order (clipped to it, one
  // pixel wider to the right and below), the border, the axes, labels and toolbars, data
  // cursors, legends and tables, and last the hint.
  void PaintToCanvas(pf::TCanvas& canvas) override;

  // The objects drawn inside the data view, by key: the layer's six digits and a letter
  // for the kind (filled-band limits A, data view 0 B, other limits C, cartesian Y axes
  // D, cartesian X axes E, ready channels F, annotations G). An object whose key equals
  // one already in the list goes before it.
  const std::vector<std::pair<std::string, TgPlotObject*>>& DrawOrder() const {
    return draw_order_;
  }

  // Screen regions claimed during one paint, so that labels keep apart.
  void ReserveRect(const pf::TRect& rect) { reserved_.push_back({rect}); }
  // False when rect meets a claimed region, or (once anything is claimed) does not lie in
  // data view 0's rectangle; else claims it.
  bool TryReserveRect(const pf::TRect& rect);
  int ReservedRectCount() const { return static_cast<int>(reserved_.size()); }

  // The hint the plot shows: its text and the top-left pixel of its box.
  void SetHint(const std::string& text, int32_t left, int32_t top, bool shown);
  bool HintShown() const { return hint_shown_; }
  bool HintDrawn() const { return hint_drawn_; }
  const std::string& HintText() const { return hint_text_; }

  // ---- Input ----
  // The object that takes the mouse at the record's point: a selected object first, then
  // any other, and a data view or legend only where no other object is (each enabled,
  // visible and hit); asked for its mouse target. Null when nothing is hit.
  TgPlotObject* ObjectAt(const TgPlotMouseRecord& mouse);
  // A press selects what it hits (toolbars excepted; Shift adds, Ctrl toggles axes) or,
  // hitting nothing, deselects everything; a right press deselects first. Right presses
  // and presses on annotations, buttons and limits go to the hit object alone, others to
  // every selected object.
  void gMouseDown(pf::TMouseButton button, pf::TShiftState shift, int32_t x, int32_t y) override;
  // With a button held, drags go to the pressed annotation or toolbar or else to the
  // selected objects; without, the object under the mouse sets the cursor and may start
  // the hint timer. Ignored after a selection click until the release.
  void gMouseMove(pf::TShiftState shift, int32_t x, int32_t y) override;
  // The pressed object, then every selected object, hear the release.
  void gMouseUp(pf::TMouseButton button, pf::TShiftState shift, int32_t x, int32_t y) override;
  void gDoubleClick() override { double_click_ = true; }
  // To the selected objects; reported as handled in every case.
  bool gMouseWheel(int32_t wheel_delta, pf::TShiftState shift, pf::TPoint mouse_pos) override;
  void gKeyDown(uint16_t& key, pf::TShiftState shift) override;
  // The arrow keys (37 to 40) are the plot's: the selected objects move with them.
  void gWantSpecialKey(uint16_t& char_code, int64_t& result) override;
  // Stops the hint timer and takes a shown hint away.
  void HideHint();
  // The hint timer: shows a waiting hint for HintsHidePause, or hides a shown one.
  void HintTimerTick();
  bool ButtonDown() const { return button_down_; }
  bool SelectionClick() const { return selection_click_; }
  pf::TMouseButton LastClickButton() const { return last_click_button_; }
  pf::TPoint LastClickPoint() const { return last_click_point_; }
  void Loaded() override;

 protected:
  // A change of mouse capture to another window hides the hint and ends the hover.
  void WndProc(pf::TMessage& message) override;
  // Reading: the layout is switched off and repaints are only recorded until Loaded.
  void DefineProperties(pf::TFiler& filer) override;

  // What the axes add to the layout pass. A cartesian axis (one drawn across the data
  // view) neither counts for its ring's thickness nor stacks; the base knows none.
  virtual bool IsCartesianAxis(const TgPlotLayoutObject* object) const;
  // An axis placed along its side updates its scale for the new extent.
  virtual void AxisScaleUpdate(TgPlotLayoutObject* axis);
  // After the placement: the data view's final rectangle from the axes' scales. A side
  // with no axis keeps the rectangle the rings left.
  virtual void LayoutAxes(pf::TCanvas& canvas);
  // What the data cursors, limits, annotations and the data view add to the painting:
  // the cursors take their channels' values (before and after the layout pass; before it
  // they also tell legend 0 whether to list every cursor), cursors and annotations are
  // given data view 0, a limit that fills a band draws before the grid, and the data
  // view draws its background before anything inside it.
  virtual void UpdateDataCursorValues(bool before_layout) {}
  virtual void ConnectDataView0();
  virtual bool IsFilledBandLimit(const TgPlotObject* limit) const;
  virtual void DrawDataViewBackground(pf::TCanvas& canvas, TgPlotObject* data_view);

 private:
  TgPlotObjectOwnedManager* Kind(TgPlotKind kind) const { return master_->KindManager(kind); }
  int Count(TgPlotKind kind) const { return Kind(kind)->Count(); }
  // Through the kind's add operation, so the plot's defaults apply.
  int AddObject(TgPlotKind kind);
  std::string LogRow(int32_t index) const;
  void DeleteObject(TgPlotKind kind, int index);
  void SetAllTracking(bool value);
  // object's index within its kind (-1 when it has none) and its kind.
  int IndexOfObject(const TgPlotObject* object, TgPlotKind* kind) const;
  // The focus event of a kind (none for toolbars, tables, labels and limits).
  const TgPlotObjectEvent* FocusEvent(TgPlotKind kind, bool got) const;
  template <class F>
  void ForwardToAxes(TgPlotObject* axis, F&& pass);

  // Stacking flags of one side list.
  void SetStackingFlags(const std::vector<TgPlotLayoutObject*>& side);

  // Hides every toolbar and deselects everything; the destructor gives each toolbar its
  // own Visible back.
  class OutputFrame;
  // Draws the plot into metafile at its own size.
  void PaintToMetafile(pf::TMetafile& metafile, std::string_view description);
  // PaintToCanvas under the paint lock, released also when the paint raises.
  void PaintLockedTo(pf::TCanvas& canvas);
  void PrintPage();

  std::unique_ptr<TgPlotMasterManager> master_;
  // The draw-order list for this paint.
  void BuildDrawOrder();
  // Draw on every object of kind.
  void DrawKind(pf::TCanvas& canvas, TgPlotKind kind);

  std::vector<TgPlotLayoutObject*> left_, right_, top_, bottom_;
  pf::TRect data_rect_;
  pf::TRect shown_rect_ =
      pf::Rect(-kPlotPixelLimit, -kPlotPixelLimit, kPlotPixelLimit, kPlotPixelLimit);
  std::vector<std::pair<std::string, TgPlotObject*>> draw_order_;
  std::vector<TgPlotRectObject> reserved_;
  std::string hint_text_;
  int32_t hint_top_ = 0;
  int32_t hint_left_ = 0;
  bool hint_shown_ = false;
  bool hint_drawn_ = false;
  bool hint_suppressed_once_ = false;
  bool button_down_ = false;
  bool selection_click_ = false;
  pf::TShiftState shift_state_;
  pf::TMouseButton last_click_button_ = pf::mbLeft;
  pf::TShiftState last_click_shift_;
  pf::TPoint last_click_point_{};
  pf::TPoint last_click_screen_{};
  pf::HWND capture_window_ = 0;
  pf::TPopupMenu* popup_menu_;
  bool axis_input_guard_ = false;
  TgPlotObject* mouse_down_object_ = nullptr;
  TgPlotObject* mouse_over_object_ = nullptr;
  TgPlotObject* last_clicked_object_ = nullptr;
  bool double_click_ = false;
  bool logging_active_ = false;
  int32_t log_waiting_ = 0;

  bool user_can_add_remove_channels_ = false;
  int32_t outer_margin_left_ = 5, outer_margin_top_ = 5, outer_margin_right_ = 5,
          outer_margin_bottom_ = 5;
  pf::TPrinterOrientation print_orientation_ = pf::poLandscape;
  double print_margin_left_ = 1.0, print_margin_top_ = 1.0, print_margin_right_ = 1.0,
         print_margin_bottom_ = 1.0;
  bool print_show_dialog_ = true;
  std::string print_document_name_ = "Untitled";
  std::string printer_name_;
  int32_t hints_pause_ = 500;
  int32_t hints_hide_pause_ = 2500;
  bool hints_show_ = true;
  std::unique_ptr<pf::TFont> hints_font_;
  TgPlotFormStyle editor_form_style_ = gpfsModal;
  TgPlotExportFormat copy_to_clip_board_format_ = gpefMetaFile;
  std::string log_file_name_;
  int32_t log_buffer_size_ = 0;
  std::unique_ptr<pf::TFont> annotation_default_font_;
  std::unique_ptr<pf::TMetafile> copy_metafile_;        // made on the first copy as a metafile
  TgComponentEditorSavePicker* save_picker_ = nullptr;  // owned as a component
  std::unique_ptr<pf::TImageList> image_lists_[3];
  pf::TBrushStyle annotation_default_brush_style_ = pf::bsSolid;
  pf::TColor annotation_default_brush_color_ = 0xFFFFFF;
  pf::TPenStyle annotation_default_pen_style_ = pf::psSolid;
  pf::TColor annotation_default_pen_color_ = 0xFFFFFF;
  int32_t annotation_default_pen_width_ = 1;
  bool clip_annotations_to_axes_ = true;
  bool back_ground_gradient_enabled_ = false;
  TgFillDirection back_ground_gradient_direction_ = gfdTopBottom;
  pf::TColor back_ground_gradient_start_color_ = 0xFF0000;
  pf::TColor back_ground_gradient_stop_color_ = 0x000000;
};

}  // namespace brindle
