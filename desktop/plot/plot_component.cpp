/*
 * Puts the plot control in front of a master manager that holds the plot's objects. Settings are
 * published for form data and mostly passed on to the manager, its layout or the toolbar. Going
 * the other way, an object reports a click, a change or a focus move, and the component finds its
 * kind and index and fires the event for that kind. It also keeps plain pointers to objects for
 * mouse handling, drawing and layout, which are dropped when an object goes. Reading form data
 * suspends layout and updates until Loaded resumes them.
 */
#include "desktop/plot/plot_component.h"

#include <vector>

#include "desktop/plot/plot_annotation.h"
#include "desktop/plot/plot_limit.h"
#include "desktop/plot/plot_toolbar.h"
#include "platform/forms/class_builder.h"
#include "platform/forms/colors.h"
#include "platform/forms/exceptions.h"

namespace brindle {

using pf::ClassBuilder;
using pf::ClassInfo;

// The values set here have to agree with the defaults declared in StaticClass: black background,
// lowered border, automatic frame rate, no tab stop, editable objects. Where form data leaves out
// a value equal to its default, the constructor is what supplies it.
TgPlotComponent::TgPlotComponent(pf::TComponent* owner)
    : TgCustomComponent(owner),
      master_(std::make_unique<TgPlotMasterManager>(this)),
      popup_menu_(new pf::TPopupMenu(this)),
      hints_font_(std::make_unique<pf::TFont>()),
      annotation_default_font_(std::make_unique<pf::TFont>()) {
  SetBounds(Left(), Top(), 500, 200);
  SetBackGroundColor(0x000000);
  SetBorderStyle(gbsLowered);
  SetUpdateFrameRate(60);
  SetAutoFrameRate(true);
  SetTabStop(false);
  // A change reported by the manager ends in InvalidateChange through this hook. Like the two
  // hooks below it captures this, so the destructor has to clear it before the manager is
  // destroyed.
  master_->Changed = [this](pf::TObject*) { Changed(); };
  for (auto& list : image_lists_) {
    // Each list is created empty at 24 by 24 pixels. DefineProperties saves three of them under
    // fixed names, so the number of lists and the names there belong together.
    list = std::make_unique<pf::TImageList>();
    list->SetWidth(24);
    list->SetHeight(24);
  }
  // Lets the component forget an object before it is gone; see ObjectRemoving for the pointers
  // involved.
  master_->ObjectRemoving = [this](pf::TObject* o) { ObjectRemoving(o); };
  master_->RepaintNow = [this](pf::TObject*) { InvalidateNow(); };
  annotation_default_font_->SetColor(0xFFFFFF);
  master_->SetUserCanEditObjects(true);
  // The hint display runs on the base class's internal timer, which calls HintTimerTick at each
  // tick.
  OnInternalTimer = pf::TNotifyEvent([this](pf::TObject*) { HintTimerTick(); });
}

// Tears down in a fixed order: forget the objects under the mouse, detach the objects, clear the
// hooks, then destroy the manager. With the hooks cleared, nothing destroyed along with the
// manager can call back into this component. The explicit reset makes that happen while the other
// members still exist, rather than at some point during their own destruction.
TgPlotComponent::~TgPlotComponent() {
  mouse_down_object_ = nullptr;
  mouse_over_object_ = nullptr;
  last_clicked_object_ = nullptr;
  master_->ObjectManager()->DetachAll();
  master_->Changed = nullptr;
  master_->ObjectRemoving = nullptr;
  master_->RepaintNow = nullptr;
  master_.reset();
}

// Describes the published properties and events to the form system. The names are what stored form
// data refers to, so a renamed property no longer matches existing forms, and the spelling has to
// stay as it is. Default, Stored and As each apply to the property named just before them.
const ClassInfo& TgPlotComponent::StaticClass() {
  using B = TgPlotComponent;
  // Built once, on the first call, and shared from then on. Properties marked as not stored reach
  // the form data by another way: the two DataView orders through DefineProperties, the title
  // settings as part of label 0. Marking them as stored would write them twice.
  static const ClassInfo& info =
      ClassBuilder<B>("TgPlotComponent")
          .Republish("AutoFrameRate")
          .Default(true)
          // Stored by the form data, always.
          .Property("DataViewZHorz", &B::DataViewZHorz, &B::SetDataViewZHorz)
          .Stored(false)
          .Property("DataViewZVert", &B::DataViewZVert, &B::SetDataViewZVert)
          .Stored(false)
          .Property("XYAxesReverse", &B::XYAxesReverse, &B::SetXYAxesReverse)
          .Default(false)
          .Property("UserCanEditObjects", &B::UserCanEditObjects, &B::SetUserCanEditObjects)
          .Default(true)
          .Property("UserCanAddRemoveChannels", &B::UserCanAddRemoveChannels,
                    &B::SetUserCanAddRemoveChannels)
          .Default(false)
          .Property("OuterMarginLeft", &B::OuterMarginLeft, &B::SetOuterMarginLeft)
          .Default(5)
          .Property("OuterMarginTop", &B::OuterMarginTop, &B::SetOuterMarginTop)
          .Default(5)
          .Property("OuterMarginRight", &B::OuterMarginRight, &B::SetOuterMarginRight)
          .Default(5)
          .Property("OuterMarginBottom", &B::OuterMarginBottom, &B::SetOuterMarginBottom)
          .Default(5)
          .Property("PrintOrientation", &B::PrintOrientation, &B::SetPrintOrientation)
          .Default(pf::poLandscape)
          .Property("PrintMarginLeft", &B::PrintMarginLeft, &B::SetPrintMarginLeft)
          .Default(1.0)
          .Property("PrintMarginTop", &B::PrintMarginTop, &B::SetPrintMarginTop)
          .Default(1.0)
          .Property("PrintMarginRight", &B::PrintMarginRight, &B::SetPrintMarginRight)
          .Default(1.0)
          .Property("PrintMarginBottom", &B::PrintMarginBottom, &B::SetPrintMarginBottom)
          .Default(1.0)
          .Property("PrintShowDialog", &B::PrintShowDialog, &B::SetPrintShowDialog)
          .Default(true)
          .Property("PrintDocumentName", &B::PrintDocumentName, &B::SetPrintDocumentName)
          .Default(std::string("Untitled"))
          .Property("PrinterName", &B::PrinterName, &B::SetPrinterName)
          .Default(std::string())
          .Property("HintsPause", &B::HintsPause, &B::SetHintsPause)
          .Default(500)
          .Property("HintsHidePause", &B::HintsHidePause, &B::SetHintsHidePause)
          .Default(2500)
          .Property("HintsShow", &B::HintsShow, &B::SetHintsShow)
          .Default(true)
          .Property("HintsFont", &B::HintsFont, &B::SetHintsFont)
          .Property("EditorFormStyle", &B::EditorFormStyle, &B::SetEditorFormStyle)
          .Default(gpfsModal)
          .Property("CopyToClipBoardFormat", &B::CopyToClipBoardFormat,
                    &B::SetCopyToClipBoardFormat)
          .Default(gpefMetaFile)
          .Property("LogFileName", &B::LogFileName, &B::SetLogFileName)
          .Default(std::string())
          .Property("LogBufferSize", &B::LogBufferSize, &B::SetLogBufferSize)
          .Default(0)
          .ReadOnly("LoggingActive", &B::LoggingActive)
          // Label 0 keeps these in the form's label collection.
          .Property("TitleVisible", &B::TitleVisible, &B::SetTitleVisible)
          .Stored(false)
          .Property("TitleText", &B::TitleText, &B::SetTitleText)
          .Stored(false)
          .Property("TitleFont", &B::TitleFont, &B::SetTitleFont)
          .Stored(false)
          .Property("TitleMargin", &B::TitleMargin, &B::SetTitleMargin)
          .Stored(false)
          .Property("AnnotationDefaultFont", &B::AnnotationDefaultFont,
                    &B::SetAnnotationDefaultFont)
          .Property("AnnotationDefaultBrushStlye", &B::AnnotationDefaultBrushStlye,
                    &B::SetAnnotationDefaultBrushStlye)
          .Default(pf::bsSolid)
          .Property("AnnotationDefaultBrushColor", &B::AnnotationDefaultBrushColor,
                    &B::SetAnnotationDefaultBrushColor)
          .As(pf::ColorTypeInfo())
          .Default(0xFFFFFF)
          .Property("AnnotationDefaultPenStlye", &B::AnnotationDefaultPenStlye,
                    &B::SetAnnotationDefaultPenStlye)
          .Default(pf::psSolid)
          .Property("AnnotationDefaultPenColor", &B::AnnotationDefaultPenColor,
                    &B::SetAnnotationDefaultPenColor)
          .As(pf::ColorTypeInfo())
          .Default(0xFFFFFF)
          .Property("AnnotationDefaultPenWidth", &B::AnnotationDefaultPenWidth,
                    &B::SetAnnotationDefaultPenWidth)
          .Default(1)
          .Property("ClipAnnotationsToAxes", &B::ClipAnnotationsToAxes,
                    &B::SetClipAnnotationsToAxes)
          .Default(true)
          .Property("BackGroundGradientEnabled", &B::BackGroundGradientEnabled,
                    &B::SetBackGroundGradientEnabled)
          .Default(false)
          .Property("BackGroundGradientDirection", &B::BackGroundGradientDirection,
                    &B::SetBackGroundGradientDirection)
          .Default(gfdTopBottom)
          .Property("BackGroundGradientStartColor", &B::BackGroundGradientStartColor,
                    &B::SetBackGroundGradientStartColor)
          .As(pf::ColorTypeInfo())
          .Default(0xFF0000)
          .Property("BackGroundGradientStopColor", &B::BackGroundGradientStopColor,
                    &B::SetBackGroundGradientStopColor)
          .As(pf::ColorTypeInfo())
          .Default(0x000000)
          .Property("BackGroundColor", &B::BackGroundColor, &B::SetBackGroundColor)
          .As(pf::ColorTypeInfo())
          .Default(0x000000)
          .Property("BorderStyle", &B::BorderStyle, &B::SetBorderStyle)
          .Default(gbsLowered)
          .Property("TabStop", &B::TabStop, &B::SetTabStop)
          .Default(false)
          .Property("OnClickXAxis", &B::OnClickXAxis)
          .Property("OnClickYAxis", &B::OnClickYAxis)
          .Property("OnClickDataView", &B::OnClickDataView)
          .Property("OnClickLegend", &B::OnClickLegend)
          .Property("OnClickChannel", &B::OnClickChannel)
          .Property("OnClickLimit", &B::OnClickLimit)
          .Property("OnClickDataCursor", &B::OnClickDataCursor)
          .Property("OnClickAnnotation", &B::OnClickAnnotation)
          .Property("OnDblClickXAxis", &B::OnDblClickXAxis)
          .Property("OnDblClickYAxis", &B::OnDblClickYAxis)
          .Property("OnDblClickDataView", &B::OnDblClickDataView)
          .Property("OnDblClickLegend", &B::OnDblClickLegend)
          .Property("OnDblClickChannel", &B::OnDblClickChannel)
          .Property("OnDblClickLimit", &B::OnDblClickLimit)
          .Property("OnDblClickDataCursor", &B::OnDblClickDataCursor)
          .Property("OnDblClickAnnotation", &B::OnDblClickAnnotation)
          .Property("OnClickDataPoint", &B::OnClickDataPoint)
          .Property("OnDblClickDataPoint", &B::OnDblClickDataPoint)
          .Property("OnDataCursorChange", &B::OnDataCursorChange)
          .Property("OnXAxisMinChange", &B::OnXAxisMinChange)
          .Property("OnYAxisMinChange", &B::OnYAxisMinChange)
          .Property("OnXAxisSpanChange", &B::OnXAxisSpanChange)
          .Property("OnYAxisSpanChange", &B::OnYAxisSpanChange)
          .Property("OnXAxisMinSpanChange", &B::OnXAxisMinSpanChange)
          .Property("OnYAxisMinSpanChange", &B::OnYAxisMinSpanChange)
          .Property("OnXAxisCustomizeLabel", &B::OnXAxisCustomizeLabel)
          .Property("OnYAxisCustomizeLabel", &B::OnYAxisCustomizeLabel)
          .Property("OnDataCursorCustomizeHint", &B::OnDataCursorCustomizeHint)
          .Property("OnLimitLine1PositionChange", &B::OnLimitLine1PositionChange)
          .Property("OnLimitLine2PositionChange", &B::OnLimitLine2PositionChange)
          .Property("OnBeforePrint", &B::OnBeforePrint)
          .Property("OnAfterPrint", &B::OnAfterPrint)
          .Property("OnGotFocusChannel", &B::OnGotFocusChannel)
          .Property("OnGotFocusXAxis", &B::OnGotFocusXAxis)
          .Property("OnGotFocusYAxis", &B::OnGotFocusYAxis)
          .Property("OnGotFocusDataCursor", &B::OnGotFocusDataCursor)
          .Property("OnGotFocusDataView", &B::OnGotFocusDataView)
          .Property("OnGotFocusLegend", &B::OnGotFocusLegend)
          .Property("OnGotFocusAnnotation", &B::OnGotFocusAnnotation)
          .Property("OnLostFocusChannel", &B::OnLostFocusChannel)
          .Property("OnLostFocusXAxis", &B::OnLostFocusXAxis)
          .Property("OnLostFocusYAxis", &B::OnLostFocusYAxis)
          .Property("OnLostFocusDataCursor", &B::OnLostFocusDataCursor)
          .Property("OnLostFocusDataView", &B::OnLostFocusDataView)
          .Property("OnLostFocusLegend", &B::OnLostFocusLegend)
          .Property("OnLostFocusAnnotation", &B::OnLostFocusAnnotation)
          .Property("OnPopupMenuChannel", &B::OnPopupMenuChannel)
          .Property("OnPopupMenuXAxis", &B::OnPopupMenuXAxis)
          .Property("OnPopupMenuYAxis", &B::OnPopupMenuYAxis)
          .Property("OnPopupMenuDataCursor", &B::OnPopupMenuDataCursor)
          .Property("OnPopupMenuDataView", &B::OnPopupMenuDataView)
          .Property("OnPopupMenuLegend", &B::OnPopupMenuLegend)
          .Property("OnPopupMenuLimit", &B::OnPopupMenuLimit)
          .Property("OnPopupMenuAnnotation", &B::OnPopupMenuAnnotation)
          .Property("OnBeforeLoadProperties", &B::OnBeforeLoadProperties)
          .Property("OnAfterLoadProperties", &B::OnAfterLoadProperties)
          .Property("OnBeforeZoomBox", &B::OnBeforeZoomBox)
          .Property("OnAnnotationCoordinatesChange", &B::OnAnnotationCoordinatesChange)
          .Property("OnAnnotationCoordinatesChangeFinished",
                    &B::OnAnnotationCoordinatesChangeFinished)
          .Build();
  return info;
}

// The order is kept in the layout manager and not copied here, so this and the three accessors
// after it always work on the live value.
int32_t TgPlotComponent::DataViewZHorz() const {
  return master_->LayoutManager()->DataViewHorz()->ZOrder();
}

void TgPlotComponent::SetDataViewZHorz(int32_t value) {
  master_->LayoutManager()->DataViewHorz()->SetZOrder(value);
}

int32_t TgPlotComponent::DataViewZVert() const {
  return master_->LayoutManager()->DataViewVert()->ZOrder();
}

void TgPlotComponent::SetDataViewZVert(int32_t value) {
  master_->LayoutManager()->DataViewVert()->SetZOrder(value);
}

bool TgPlotComponent::XYAxesReverse() const { return master_->LayoutManager()->XYAxesReverse(); }

// The change goes through the master manager, although the getter above reads the layout manager
// directly.
void TgPlotComponent::SetXYAxesReverse(bool value) { master_->SetXYAxesReverse(value); }

void TgPlotComponent::SetLogFileName(const std::string& value) {
  // This comes before the logging check, so setting the same name again is accepted while logging
  // is active. Only a real change throws.
  if (value == log_file_name_) return;
  if (logging_active_) {
    throw pf::Exception("Log File Name can not be changed while logging is active.");
  }
  log_file_name_ = value;
}

// Drops the component's plain pointers to an object that is being removed: the three mouse
// pointers, the entries in the drawing order and those in the four layout sides. Any left behind
// would be used after the object is deleted. The object is compared by address and never called,
// as it may already be partly destroyed. A new member that stores object pointers needs a line
// here too.
void TgPlotComponent::ObjectRemoving(pf::TObject* object) {
  if (object == mouse_down_object_) mouse_down_object_ = nullptr;
  if (object == mouse_over_object_) mouse_over_object_ = nullptr;
  if (object == last_clicked_object_) last_clicked_object_ = nullptr;
  // Both sides are compared as pf::TObject pointers. A class with several bases can have different
  // addresses for different base types, so the cast gives them a common ground.
  std::erase_if(draw_order_, [object](const auto& entry) {
    return static_cast<pf::TObject*>(entry.second) == object;
  });
  for (auto* side : {&left_, &right_, &top_, &bottom_}) {
    std::erase_if(
        *side, [object](TgPlotLayoutObject* o) { return static_cast<pf::TObject*>(o) == object; });
  }
}

void TgPlotComponent::Changed() { InvalidateChange(); }

// Label 0 is the title and stays. Index 1 is deleted again and again until one label is left, so
// four labels take three rounds. The loop ends because a deleted label leaves its manager and
// Count falls; with one label or none it does nothing.
void TgPlotComponent::DeleteAllLabels() {
  TgPlotObjectOwnedManager* labels = Kind(TgPlotKind::kLabel);
  while (labels->Count() > 1) delete labels->Items(1);
}

void TgPlotComponent::DeleteAllTranslations() { TranslationManager()->Clear(); }

// Deletes the object itself and not an entry in the manager; the object takes itself out of the
// list as it goes. The index is not checked here, so the caller has to pass a valid one. The
// redraw is requested afterwards, when the object is gone.
void TgPlotComponent::DeleteObject(TgPlotKind kind, int index) {
  delete Kind(kind)->Items(index);
  InvalidateChange();
}

// Refuses index 0 because the title properties live in that label. The other indexes take the
// common path through DeleteObject.
void TgPlotComponent::DeleteLabel(int index) {
  if (index == 0) throw pf::Exception("Label Index 0 can not be Deleted (Resevered for Title)");
  DeleteObject(TgPlotKind::kLabel, index);
}

// Translations are table entries and not plot objects, so they are deleted by index in their own
// manager. The redraw is still needed, since text on screen may have used the entry.
void TgPlotComponent::DeleteTranslation(int index) {
  TranslationManager()->Delete(index);
  InvalidateChange();
}

// Paired with LayoutOn. Loading form data uses the pair around the whole read, with the second
// half in Loaded.
void TgPlotComponent::LayoutOff() { master_->LayoutManager()->SetActive(false); }

void TgPlotComponent::LayoutOn() { master_->LayoutManager()->SetActive(true); }

// Without a translation table the text comes back unchanged, so callers need no check of their
// own.
std::string TgPlotComponent::Translate(const std::string& text) const {
  const TgPlotTranslationManager* table = TranslationManager();
  return table != nullptr ? table->Translate(text) : text;
}

// Finds the object's kind first and then its place among the objects of that kind. The result is
// -1 for an object of unknown kind or a kind without a manager, and kind may then be unset.
// Callers must therefore test the index before they look at kind, as the event methods below do.
int TgPlotComponent::IndexOfObject(const TgPlotObject* object, TgPlotKind* kind) const {
  if (!PlotKindOf(object, kind) || Kind(*kind) == nullptr) return -1;
  return Kind(*kind)->IndexOf(object);
}

namespace {

// Fires the event when set.
template <class E, class... A>
void Fire(const E& event, A&&... args) {
  // An event nobody has set is skipped, where calling it would throw. Arguments are forwarded, so
  // a variable passed by the caller reaches the handler as that same variable; this is how
  // handlers can change a hint text, a label or the cancel flag.
  if (event) event(std::forward<A>(args)...);
}

}  // namespace

// Picks the event by the object's kind and by double_click_, and uses the flag up: it is cleared
// at the end even when the object is not found or its kind has no click event. Otherwise the next
// single click would count as a double one.
void TgPlotComponent::DoClickEvent(TgPlotObject* object) {
  TgPlotKind kind;
  const int index = IndexOfObject(object, &kind);
  if (index >= 0) {
    const bool dbl = double_click_;
    switch (kind) {
      case TgPlotKind::kChannel:
        Fire(dbl ? OnDblClickChannel : OnClickChannel, this, index);
        break;
      case TgPlotKind::kXAxis:
        Fire(dbl ? OnDblClickXAxis : OnClickXAxis, this, index);
        break;
      case TgPlotKind::kYAxis:
        Fire(dbl ? OnDblClickYAxis : OnClickYAxis, this, index);
        break;
      case TgPlotKind::kDataCursor:
        Fire(dbl ? OnDblClickDataCursor : OnClickDataCursor, this, index);
        break;
      case TgPlotKind::kDataView:
        Fire(dbl ? OnDblClickDataView : OnClickDataView, this, index);
        break;
      case TgPlotKind::kLegend:
        Fire(dbl ? OnDblClickLegend : OnClickLegend, this, index);
        break;
      case TgPlotKind::kLimit:
        Fire(dbl ? OnDblClickLimit : OnClickLimit, this, index);
        break;
      case TgPlotKind::kAnnotation:
        Fire(dbl ? OnDblClickAnnotation : OnClickAnnotation, this, index);
        break;
      default:
        break;
    }
  }
  double_click_ = false;
}

// Reads double_click_ but leaves it set, since DoClickEvent clears it. For one mouse action this
// has to run first: a double click then fires OnDblClickDataPoint here and OnDblClickChannel
// there. In the other order this method would see a single click. Anything but a channel of this
// plot is ignored.
void TgPlotComponent::DoClickDataPointEvent(TgPlotObject* channel, int32_t data_index) {
  TgPlotKind kind;
  const int index = IndexOfObject(channel, &kind);
  if (index < 0 || kind != TgPlotKind::kChannel) return;
  Fire(double_click_ ? OnDblClickDataPoint : OnClickDataPoint, this, index, data_index);
}

// The kind is not checked, so the caller must pass a data cursor. Another object of the plot would
// be reported with its own index as if it were a cursor.
void TgPlotComponent::DoDataCursorChange(TgPlotObject* cursor) {
  TgPlotKind kind;
  const int index = IndexOfObject(cursor, &kind);
  if (index >= 0) Fire(OnDataCursorChange, this, index);
}

// The handler edits the caller's text in place. If the cursor is not in the plot or no handler is
// set, the text stays as the caller made it.
void TgPlotComponent::DoDataCursorCustomizeHint(TgPlotObject* cursor, std::string& text) {
  TgPlotKind kind;
  const int index = IndexOfObject(cursor, &kind);
  if (index >= 0) Fire(OnDataCursorCustomizeHint, this, index, text);
}

// X and Y axes are numbered separately, so the index means something only together with the event
// it arrives by. The old and new values are passed on as given: no test is made here that they
// differ.
void TgPlotComponent::DoAxisMinChange(TgPlotObject* axis, double old_value, double new_value) {
  TgPlotKind kind;
  const int index = IndexOfObject(axis, &kind);
  if (index < 0) return;
  if (kind == TgPlotKind::kXAxis) Fire(OnXAxisMinChange, this, index, old_value, new_value);
  if (kind == TgPlotKind::kYAxis) Fire(OnYAxisMinChange, this, index, old_value, new_value);
}

void TgPlotComponent::DoAxisSpanChange(TgPlotObject* axis, double old_value, double new_value) {
  TgPlotKind kind;
  const int index = IndexOfObject(axis, &kind);
  if (index < 0) return;
  if (kind == TgPlotKind::kXAxis) Fire(OnXAxisSpanChange, this, index, old_value, new_value);
  if (kind == TgPlotKind::kYAxis) Fire(OnYAxisSpanChange, this, index, old_value, new_value);
}

// Reports both values of a range in one call, so a handler need not see a new minimum paired with
// an old span. The order is old minimum, old span, new minimum, new span; all four are doubles, so
// the compiler would not notice a swap.
void TgPlotComponent::DoAxisMinSpanChange(TgPlotObject* axis, double old_min, double old_span,
                                          double new_min, double new_span) {
  TgPlotKind kind;
  const int index = IndexOfObject(axis, &kind);
  if (index < 0) return;
  if (kind == TgPlotKind::kXAxis) {
    Fire(OnXAxisMinSpanChange, this, index, old_min, old_span, new_min, new_span);
  }
  if (kind == TgPlotKind::kYAxis) {
    Fire(OnYAxisMinSpanChange, this, index, old_min, old_span, new_min, new_span);
  }
}

// The event takes the value before the label, the reverse of this method's own parameters. The
// label is passed by reference for the handler to rewrite.
void TgPlotComponent::DoAxisCustomizeLabel(TgPlotObject* axis, std::string& label, double value) {
  TgPlotKind kind;
  const int index = IndexOfObject(axis, &kind);
  if (index < 0) return;
  if (kind == TgPlotKind::kXAxis) Fire(OnXAxisCustomizeLabel, this, index, value, label);
  if (kind == TgPlotKind::kYAxis) Fire(OnYAxisCustomizeLabel, this, index, value, label);
}

// The two lines of a limit have separate events, so a handler learns which line moved from the
// event and not from an argument. As with cursors, the caller must pass an object of the right
// kind.
void TgPlotComponent::DoLimitLine1PositionChange(TgPlotObject* limit, double old_value,
                                                 double new_value) {
  TgPlotKind kind;
  const int index = IndexOfObject(limit, &kind);
  if (index >= 0) Fire(OnLimitLine1PositionChange, this, index, old_value, new_value);
}

void TgPlotComponent::DoLimitLine2PositionChange(TgPlotObject* limit, double old_value,
                                                 double new_value) {
  TgPlotKind kind;
  const int index = IndexOfObject(limit, &kind);
  if (index >= 0) Fire(OnLimitLine2PositionChange, this, index, old_value, new_value);
}

void TgPlotComponent::DoAnnotationCoordinatesChange(TgPlotObject* annotation) {
  TgPlotKind kind;
  const int index = IndexOfObject(annotation, &kind);
  if (index >= 0) Fire(OnAnnotationCoordinatesChange, this, index);
}

void TgPlotComponent::DoAnnotationCoordinatesChangeFinished(TgPlotObject* annotation) {
  TgPlotKind kind;
  const int index = IndexOfObject(annotation, &kind);
  if (index >= 0) Fire(OnAnnotationCoordinatesChangeFinished, this, index);
}

// Gives the address of the event member and not a copy, and null for kinds that have no focus
// event. Limits are among those, although they do have click and popup events. A result that is
// not null may still point to an event nobody has set, which Fire takes care of.
const TgPlotObjectEvent* TgPlotComponent::FocusEvent(TgPlotKind kind, bool got) const {
  switch (kind) {
    case TgPlotKind::kChannel:
      return got ? &OnGotFocusChannel : &OnLostFocusChannel;
    case TgPlotKind::kXAxis:
      return got ? &OnGotFocusXAxis : &OnLostFocusXAxis;
    case TgPlotKind::kYAxis:
      return got ? &OnGotFocusYAxis : &OnLostFocusYAxis;
    case TgPlotKind::kDataCursor:
      return got ? &OnGotFocusDataCursor : &OnLostFocusDataCursor;
    case TgPlotKind::kDataView:
      return got ? &OnGotFocusDataView : &OnLostFocusDataView;
    case TgPlotKind::kLegend:
      return got ? &OnGotFocusLegend : &OnLostFocusLegend;
    case TgPlotKind::kAnnotation:
      return got ? &OnGotFocusAnnotation : &OnLostFocusAnnotation;
    default:
      return nullptr;
  }
}

void TgPlotComponent::DoGotFocus(TgPlotObject* object) {
  TgPlotKind kind;
  const int index = IndexOfObject(object, &kind);
  // FocusEvent is asked only when the index is valid, because kind may be unset otherwise.
  const TgPlotObjectEvent* event = index >= 0 ? FocusEvent(kind, true) : nullptr;
  if (event != nullptr) Fire(*event, this, index);
}

void TgPlotComponent::DoLostFocus(TgPlotObject* object) {
  TgPlotKind kind;
  const int index = IndexOfObject(object, &kind);
  const TgPlotObjectEvent* event = index >= 0 ? FocusEvent(kind, false) : nullptr;
  if (event != nullptr) Fire(*event, this, index);
}

// The handler can set cancel through the reference. If the object is unknown, its kind has no
// popup event or no handler is set, cancel keeps the value the caller gave it, so the caller has
// to initialise it.
void TgPlotComponent::DoPopupMenu(TgPlotObject* object, bool& cancel, int32_t screen_x,
                                  int32_t screen_y) {
  TgPlotKind kind;
  const int index = IndexOfObject(object, &kind);
  if (index < 0) return;
  const TgPlotPopupMenuEvent* event = nullptr;
  switch (kind) {
    case TgPlotKind::kChannel:
      event = &OnPopupMenuChannel;
      break;
    case TgPlotKind::kXAxis:
      event = &OnPopupMenuXAxis;
      break;
    case TgPlotKind::kYAxis:
      event = &OnPopupMenuYAxis;
      break;
    case TgPlotKind::kDataCursor:
      event = &OnPopupMenuDataCursor;
      break;
    case TgPlotKind::kDataView:
      event = &OnPopupMenuDataView;
      break;
    case TgPlotKind::kLegend:
      event = &OnPopupMenuLegend;
      break;
    case TgPlotKind::kLimit:
      event = &OnPopupMenuLimit;
      break;
    case TgPlotKind::kAnnotation:
      event = &OnPopupMenuAnnotation;
      break;
    default:
      break;
  }
  if (event != nullptr) Fire(*event, this, index, cancel, screen_x, screen_y);
}

// Repeats input that one axis received on the other axes of its kind, X to X and Y to Y. An axis
// may forward in turn what it receives here, so a guard makes such nested calls return at once.
// With three X axes, input on the first reaches the second and the third once each; without the
// guard they would pass it round without end. Objects that are not axes are ignored.
template <class F>
void TgPlotComponent::ForwardToAxes(TgPlotObject* axis, F&& pass) {
  if (axis_input_guard_) return;
  TgPlotKind kind;
  if (!PlotKindOf(axis, &kind) || (kind != TgPlotKind::kXAxis && kind != TgPlotKind::kYAxis)) {
    return;
  }
  axis_input_guard_ = true;
  try {
    TgPlotObjectOwnedManager* axes = Kind(kind);
    for (int i = 0; i < axes->Count(); ++i) {
      // The axis that started it has already had the input and is left out.
      if (axes->Items(i) != axis) pass(axes->Items(i));
    }
  } catch (...) {
    // Cleared on the way out of a failure as well. Left set, it would silently stop all later
    // forwarding between axes.
    axis_input_guard_ = false;
    throw;
  }
  axis_input_guard_ = false;
}

void TgPlotComponent::ForwardAxisMouseDown(TgPlotObject* axis, const TgPlotMouseRecord& mouse) {
  ForwardToAxes(axis, [&](TgPlotObject* other) { other->MouseDown(mouse); });
}

void TgPlotComponent::ForwardAxisMouseMove(TgPlotObject* axis, const TgPlotMouseRecord& mouse) {
  ForwardToAxes(axis, [&](TgPlotObject* other) { other->MouseMoveDown(mouse); });
}

void TgPlotComponent::ForwardAxisMouseUp(TgPlotObject* axis, const TgPlotMouseRecord& mouse) {
  ForwardToAxes(axis, [&](TgPlotObject* other) { other->MouseUp(mouse); });
}

// The key is one shared reference. If an axis changes it, the axes after it and the caller see the
// changed value.
void TgPlotComponent::ForwardAxisKeyDown(TgPlotObject* axis, uint16_t& key, pf::TShiftState shift) {
  ForwardToAxes(axis, [&](TgPlotObject* other) { other->KeyDown(key, shift); });
}

// Describes the data that the published properties do not cover, for reading and for writing
// alike: each entry has a reader, a writer and a flag that says whether there is anything to
// write. A name used here must not change, since existing forms are read by it.
void TgPlotComponent::DefineProperties(pf::TFiler& filer) {
  // Only a read is ended by Loaded; a write must leave the plot live.
  if (dynamic_cast<pf::TReader*>(&filer) != nullptr) {
    // The objects arrive one manager at a time, so layout and redraw wait until all are in. Loaded
    // must follow to end both, otherwise the plot would stay frozen.
    LayoutOff();
    BeginUpdate();
  }
  // The last argument is true, so the order is written whatever its value. This goes with the
  // published property of the same name, which is marked as not stored.
  filer.DefineProperty(
      "DataViewZHorz", [this](pf::TReader& r) { SetDataViewZHorz(r.ReadInteger()); },
      [this](pf::TWriter& w) { w.WriteInteger(DataViewZHorz()); }, true);
  filer.DefineProperty(
      "DataViewZVert", [this](pf::TReader& r) { SetDataViewZVert(r.ReadInteger()); },
      [this](pf::TWriter& w) { w.WriteInteger(DataViewZVert()); }, true);
  // The position in this array ties a name to a list. Reordering the names would load the pictures
  // of existing forms into the wrong lists.
  static constexpr const char* kImageLists[] = {"ImageList0", "ImageList1", "ImageList2"};
  for (int i = 0; i < 3; ++i) {
    pf::TImageList* list = image_lists_[i].get();
    filer.DefineBinaryProperty(
        kImageLists[i],
        [list](pf::TStream& s) {
          // A failure inside the image list is raised again as a stream error, so whoever reads
          // the form gets the error type that belongs to reading. The writer below does the same
          // with the write error.
          try {
            list->ReadData(s);
          } catch (const pf::Exception&) {
            throw pf::EReadError("Failed to read ImageList data from stream");
          }
        },
        [list](pf::TStream& s) {
          try {
            list->WriteData(s);
          } catch (const pf::Exception&) {
            throw pf::EWriteError("Failed to write ImageList data to stream");
          }
        },
        list->Count() > 0);
  }
  // Pairs a stored name with the kind whose manager reads and writes it. To have another kind
  // stored, add a row here; kinds not listed, such as annotations, are not written by this loop.
  static constexpr std::pair<const char*, TgPlotKind> kStored[] = {
      {"ToolBarManager", TgPlotKind::kToolBar},   {"LegendManager", TgPlotKind::kLegend},
      {"TableManager", TgPlotKind::kTable},       {"XAxisManager", TgPlotKind::kXAxis},
      {"YAxisManager", TgPlotKind::kYAxis},       {"ChannelManager", TgPlotKind::kChannel},
      {"DataViewManager", TgPlotKind::kDataView}, {"DataCursorManager", TgPlotKind::kDataCursor},
      {"LimitManager", TgPlotKind::kLimit},       {"LabelManager", TgPlotKind::kLabel},
  };
  for (const auto& [name, kind] : kStored) {
    TgPlotObjectOwnedManager* manager = Kind(kind);
    // A manager without objects writes nothing. The callbacks capture the manager pointer by
    // value, so each keeps its own manager while the loop moves on.
    filer.DefineProperty(
        name, [manager](pf::TReader& r) { manager->ReadCollection(r); },
        [manager](pf::TWriter& w) { manager->WriteCollection(w); }, manager->HasObjects());
  }
  TgPlotTranslationManager* table = TranslationManager();
  filer.DefineProperty(
      "TranslationManager", [table](pf::TReader& r) { table->ReadTable(r); },
      [table](pf::TWriter& w) { table->WriteTable(w); }, table->HasEntries());
  TgCustomComponent::DefineProperties(filer);

  // A toolbar sharing the title's level and orientation moves one level out.
  if (ToolBarCount() > 0 && LabelCount() > 0) {
    // Runs after the definitions above, so during a read it works with the levels just loaded. If
    // the toolbar and the title are both horizontal at level 2, the toolbar goes to 3. An object
    // that is not a layout object makes the cast give null, and nothing is moved.
    auto* toolbar = dynamic_cast<TgPlotLayoutObject*>(Object(TgPlotKind::kToolBar, 0));
    auto* title = dynamic_cast<TgPlotLayoutObject*>(Object(TgPlotKind::kLabel, 0));
    if (toolbar && title && toolbar->Horizontal() == title->Horizontal() &&
        toolbar->ZOrder() == title->ZOrder()) {
      toolbar->SetZOrder(toolbar->ZOrder() + 1);
    }
  }
}

// A null pointer or an object of another class makes the cast give null, and the answer is then
// false.
bool TgPlotComponent::IsFilledBandLimit(const TgPlotObject* limit) const {
  auto* l = dynamic_cast<const TgPlotLimit*>(limit);
  return l != nullptr && l->IsFilledBand();
}

// The mode is not stored in the component: the state of the first toolbar's select button is the
// mode. Without a toolbar it is never active.
bool TgPlotComponent::SelectModeActive() const {
  if (ToolBarCount() == 0) return false;
  auto* toolbar = dynamic_cast<TgPlotToolBar*>(Object(TgPlotKind::kToolBar, 0));
  return toolbar != nullptr && toolbar->SelectDown();
}

// The toolbar offers only a toggle, so the present state has to be compared first. Without that
// test, asking for true twice would turn the mode on and off again. Without a toolbar the request
// is dropped.
void TgPlotComponent::SetSelectMode(bool value) {
  if (ToolBarCount() == 0 || value == SelectModeActive()) return;
  if (auto* toolbar = dynamic_cast<TgPlotToolBar*>(Object(TgPlotKind::kToolBar, 0))) {
    toolbar->ToggleSelect();
  }
}

// Ends what DefineProperties began during the read. Layout is switched on before the update is
// released, so the redraw that follows finds layout active. EndUpdate here answers the BeginUpdate
// made there, so changes to one side must be matched on the other.
void TgPlotComponent::Loaded() {
  TgCustomComponent::Loaded();
  LayoutOn();
  EndUpdate();
}

// The master manager creates the annotation, and the component's default font, brush and pen are
// applied afterwards. An annotation added straight through the manager does not pass here and
// keeps its own starting look.
int TgPlotComponent::AddAnnotation() {
  const int index = master_->AddAnnotation();
  // If the class registered for annotations is not a TgPlotAnnotation, the cast gives null. The
  // defaults are then skipped and the index is still returned.
  if (auto* a = dynamic_cast<TgPlotAnnotation*>(Object(TgPlotKind::kAnnotation, index))) {
    a->SetFont(annotation_default_font_.get());
    a->SetBrushStyle(annotation_default_brush_style_);
    a->SetBrushColor(annotation_default_brush_color_);
    a->SetPenStyle(annotation_default_pen_style_);
    a->SetPenColor(annotation_default_pen_color_);
    a->SetPenWidth(annotation_default_pen_width_);
  }
  return index;
}

}  // namespace brindle
