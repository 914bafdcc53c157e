/*
 * Runs the plot editor dialog: it shows the plot's settings and objects on tabbed pages, writes
 * edits back, and keeps one list box per object kind in step with the plot. The constructor builds
 * the controls from a text description; SetMasterManager then supplies the manager through which
 * the plot and its objects are reached, and FillLists needs it to list anything. List items carry
 * plain object pointers: SelectedObject reads the current one and FillPage shows its kind's page.
 * ObjectInserted, ObjectRemoved and ObjectRenamed keep the lists current, and removal also drops
 * the pressed object and the statistics channel before they can dangle.
 */
#include "desktop/plot/plot_editor_form.h"

#include <algorithm>
#include <functional>
#include <utility>

#include "desktop/plot/plot_axis.h"
#include "desktop/plot/plot_channel.h"
#include "desktop/plot/plot_component.h"
#include "desktop/plot/plot_data_cursor.h"
#include "desktop/plot/plot_editor_parts.h"
#include "desktop/plot/plot_label.h"
#include "desktop/plot/plot_limit.h"
#include "desktop/plot/plot_managers.h"
#include "desktop/plot/plot_master_manager.h"
#include "platform/forms/class_builder.h"
#include "platform/forms/exceptions.h"
#include "platform/forms/filer.h"
#include "platform/forms/locale_text.h"
#include "platform/forms/standard_controls.h"

namespace brindle {

namespace {

#include "desktop/plot/tiploteditorform.inc"

}  // namespace

using namespace plot_editor;  // NOLINT(google-build-using-namespace): the editor's own names

// Hands out the form description held in the included .inc, the same text the constructor parses
// to create the controls.
std::string_view PlotEditorFormText() { return kPlotEditorForm; }

// Position in this array is the slot number in TPageIndexes, so ActivePages and RestorePages must
// see the same order. Inserting a name in the middle shifts the meaning of indexes taken earlier.
// The strings must match the page controls' component names, as a name that is not found is
// skipped.
const std::array<const char*, TgPlotEditorForm::kRememberedPageCount>
    TgPlotEditorForm::kRememberedPages = {"PageControl",
                                          "ControlPageControl",
                                          "ChannelPageControl",
                                          "XAxisPageControl",
                                          "XAxisLabelsPageControl",
                                          "YAxisPageControl",
                                          "YAxisLabelsPageControl",
                                          "DataCursorPageControl",
                                          "LimitPageControl",
                                          "LabelPageControl",
                                          "LegendPageControl",
                                          "TablePageControl",
                                          "DataViewPageControl",
                                          "DataViewGridLinesCustomPageControl"};

// Publishes the event handlers under the names by which the form description binds them. Renaming
// a handler here means renaming it in the description as well, because the link is made by string
// when the text is read and not by the compiler.
const pf::ClassInfo& TgPlotEditorForm::StaticClass() {
  using F = TgPlotEditorForm;
  // The function-local static is built on the first call and later calls return the same class
  // information, so registration happens once.
  static const pf::ClassInfo& info =
      pf::ClassBuilder<F>("TgPlotEditorForm")
          .Method("GeneralChanged", &F::GeneralChanged)
          .Method("TitleChange", &F::TitleChange)
          .Method("ControlPropertiesOpenChange", &F::ControlPropertiesOpenChange)
          .Method("ControlPropertiesSaveChange", &F::ControlPropertiesSaveChange)
          .Method("ControlDataOpenChange", &F::ControlDataOpenChange)
          .Method("ControlDataSaveChange", &F::ControlDataSaveChange)
          .Method("ControlAnnotationOpenChange", &F::ControlAnnotationOpenChange)
          .Method("ControlAnnotationSaveChange", &F::ControlAnnotationSaveChange)
          .Method("ControlLogFileNamePickerChange", &F::ControlLogFileNamePickerChange)
          .Method("ControlLogActivateButtonClick", &F::ControlLogActivateButtonClick)
          .Method("ControlLogDeactivateButtonClick", &F::ControlLogDeactivateButtonClick)
          // The object pages' change handlers and their Add and Remove buttons.
          .Method("ChannelChange", &F::ChannelChange)
          .Method("AddChannelButtonClick", &F::AddChannelButtonClick)
          .Method("RemoveChannelButtonClick", &F::RemoveChannelButtonClick)
          .Method("ChannelLogFileNamePickerChange", &F::ChannelLogFileNamePickerChange)
          .Method("ChannelLogActivateButtonClick", &F::ChannelLogActivateButtonClick)
          .Method("ChannelLogDeactivateButtonClick", &F::ChannelLogDeactivateButtonClick)
          .Method("ChannelPropertiesOpenChange", &F::ChannelPropertiesOpenChange)
          .Method("ChannelPropertiesSaveChange", &F::ChannelPropertiesSaveChange)
          .Method("ChannelDataOpenChange", &F::ChannelDataOpenChange)
          .Method("ChannelDataSaveChange", &F::ChannelDataSaveChange)
          .Method("ChannelStatsRefreshButtonClick", &F::ChannelStatsRefreshButtonClick)
          // -- channel page handlers --
          .Method("DataCursorChange", &F::DataCursorChange)
          .Method("LimitChange", &F::LimitChange)
          .Method("LabelChange", &F::LabelChange)
          .Method("TableChange", &F::TableChange)
          .Method("AddDataCursorButtonClick", &F::AddDataCursorButtonClick)
          .Method("RemoveDataCursorButtonClick", &F::RemoveDataCursorButtonClick)
          .Method("AddLimitButtonClick", &F::AddLimitButtonClick)
          .Method("RemoveLimitButtonClick", &F::RemoveLimitButtonClick)
          .Method("AddLabelButtonClick", &F::AddLabelButtonClick)
          .Method("RemoveLabelButtonClick", &F::RemoveLabelButtonClick)
          .Method("AddTableButtonClick", &F::AddTableButtonClick)
          .Method("RemoveTableButtonClick", &F::RemoveTableButtonClick)
          // -- cursor, limit, label and table page handlers --
          .Method("XAxisChange", &F::XAxisChange)
          .Method("YAxisChange", &F::YAxisChange)
          .Method("AddXAxisButtonClick", &F::AddXAxisButtonClick)
          .Method("RemoveXAxisButtonClick", &F::RemoveXAxisButtonClick)
          .Method("AddYAxisButtonClick", &F::AddYAxisButtonClick)
          .Method("RemoveYAxisButtonClick", &F::RemoveYAxisButtonClick)
          .Method("AxisCopyDefaultButtonClick", &F::AxisCopyDefaultButtonClick)
          // -- axis page handlers --
          .Method("LegendChange", &F::LegendChange)
          .Method("ToolBarChange", &F::ToolBarChange)
          .Method("DataViewChange", &F::DataViewChange)
          // -- legend, toolbar and data view page handlers --
          .Build();
  return info;
}

// The order matters: the description has to be read before Part can find a sheet or combo box by
// name, and the layout viewer must exist before MakeLayoutMenu attaches its popup menu to it.
TgPlotEditorForm::TgPlotEditorForm(pf::TComponent* owner) : TgCustomEditorForm(owner) {
  pf::TextToComponent(PlotEditorFormText(), this);
  auto* sheet = Part<pf::TTabSheet>(this, "LayoutTabSheet");
  // The form is passed as owner and so frees the viewer along with its other components, which is
  // why the destructor has nothing to delete. The parent set below is a separate matter: it
  // decides where the viewer is displayed.
  layout_viewer_ = new TgPlotLayoutViewer(this);
  layout_viewer_->SetName("LayoutViewer");
  layout_viewer_->SetParent(sheet);
  layout_viewer_->SetAlign(pf::alClient);
  // Dragging or otherwise changing the layout in the viewer can alter values shown on the other
  // pages, so they are filled again from the objects.
  layout_viewer_->OnChange = [this](pf::TObject*) { RefreshAllPages(); };
  // The press is recorded here because the popup menu's handlers get no mouse position; they act
  // on the object remembered from this event.
  layout_viewer_->OnMouseDown = [this](pf::TObject*, pf::TMouseButton, pf::TShiftState, int32_t x,
                                       int32_t y) { LayoutViewerPressed(x, y); };
  MakeLayoutMenu();
  // Combo boxes publish no change event, so the description cannot bind theirs.
  for (const char* name :
       {"CopyToClipBoardFormatComboBox", "BackGroundGradientDirectionComboBox",
        "AnnotationDefaultBrushStyleComboBox", "AnnotationDefaultPenStyleComboBox"}) {
    Part<ComboBox>(this, name)->OnChange = [this](pf::TObject* sender) { GeneralChanged(sender); };
  }
  BindObjectPages();
  SetPosition(pf::poScreenCenter);
}

TgPlotEditorForm::~TgPlotEditorForm() = default;

// Connects the editor to a plot's master manager, or disconnects it when given null, in which case
// the viewer's layout and translation managers become null too. The object lists are not touched
// here; FillLists rebuilds them from the new master.
void TgPlotEditorForm::SetMasterManager(TgPlotMasterManager* master) {
  master_ = master;
  layout_viewer_->SetMasterManager(master);
  layout_viewer_->SetLayoutManager(master != nullptr ? master->LayoutManager() : nullptr);
  layout_viewer_->SetTranslationManager(master != nullptr ? master->TranslationManager() : nullptr);
}

// The plot is found as the owner of the master manager. The result is null without a master or
// when the owner is of another type, so the file and log handlers test it before use.
TgPlotComponent* TgPlotEditorForm::Plot() const {
  return master_ != nullptr ? dynamic_cast<TgPlotComponent*>(master_->Owner()) : nullptr;
}

// Collects the open tab of each remembered page control, to be given back to RestorePages. A
// control that is not found keeps the zero it was initialised with.
TgPlotEditorForm::TPageIndexes TgPlotEditorForm::ActivePages() const {
  TPageIndexes indexes{};
  for (size_t i = 0; i < kRememberedPageCount; ++i) {
    if (auto* pages = Find<pf::TPageControl>(kRememberedPages[i])) {
      // A page control with no active page reports -1; the clamp stores that as 0, the first page.
      indexes[i] = std::max(0, pages->ActivePageIndex());
    }
  }
  return indexes;
}

// Reopens the tabs noted by ActivePages. An index outside the control's present range is ignored
// and its current tab stays: with four pages, 3 is applied and 4 is not.
void TgPlotEditorForm::RestorePages(const TPageIndexes& indexes) {
  for (size_t i = 0; i < kRememberedPageCount; ++i) {
    auto* pages = Find<pf::TPageControl>(kRememberedPages[i]);
    if (pages != nullptr && indexes[i] >= 0 && indexes[i] < pages->PageCount()) {
      pages->SetActivePageIndex(indexes[i]);
    }
  }
}

// Refills the object pages from the objects and then notifies the layout viewer. The plot page
// with its general settings is not included, so code that changes those must also call
// FillControlPage, as ControlPropertiesOpenChange does. Annotations are left out because FillPage
// does nothing for them.
void TgPlotEditorForm::RefreshAllPages() {
  for (TgPlotKind kind :
       {TgPlotKind::kToolBar, TgPlotKind::kLegend, TgPlotKind::kXAxis, TgPlotKind::kYAxis,
        TgPlotKind::kChannel, TgPlotKind::kDataView, TgPlotKind::kDataCursor, TgPlotKind::kLimit,
        TgPlotKind::kLabel, TgPlotKind::kTable}) {
    FillPage(kind);
  }
  layout_viewer_->InvalidateChange();
}

// ---- what the object pages share ----

void TgPlotEditorForm::SetPageEnabled(std::string_view prefix, bool enabled) {
  // Both sides are upper-cased so the match ignores case, and rfind with position 0 tests only the
  // start of the name. The prefix "Limit" therefore matches "LimitListBox" and "LimitPageControl",
  // but not a name that has "Limit" further along.
  const std::string wanted = pf::AnsiUpperCase(std::string(prefix));
  for (int i = 0; i < ComponentCount(); ++i) {
    pf::TComponent* part = Components(i);
    if (pf::AnsiUpperCase(part->Name()).rfind(wanted, 0) != 0) continue;
    // Page controls and sheets stay enabled because a disabled parent would also block the
    // controls inside it and the user could no longer change tabs. Labels are left as they are as
    // well.
    if (dynamic_cast<pf::TPageControl*>(part) != nullptr ||
        dynamic_cast<pf::TTabSheet*>(part) != nullptr ||
        dynamic_cast<pf::TLabel*>(part) != nullptr) {
      continue;
    }
    // Disabling an editor control also empties it, so no stale value shows.
    auto toggle = [enabled](auto* control) {
      // Returning false for a failed cast lets the chain of || go on to the next type; the first
      // type that matches is toggled and ends the chain.
      if (control == nullptr) return false;
      enabled ? control->Enable() : control->Disable();
      return true;
    };
    if (toggle(dynamic_cast<TgComponentEditorMemo*>(part))) continue;
    if (toggle(dynamic_cast<Edit*>(part)) || toggle(dynamic_cast<CheckBox*>(part)) ||
        toggle(dynamic_cast<ComboBox*>(part)) || toggle(dynamic_cast<RadioGroup*>(part)) ||
        toggle(dynamic_cast<TgUpDown*>(part)) || toggle(dynamic_cast<ColorPicker*>(part)) ||
        toggle(dynamic_cast<FontPicker*>(part)) || toggle(dynamic_cast<OpenPicker*>(part))) {
      continue;
    }
    // Controls that are none of the editor's own types, such as plain buttons or list boxes, have
    // just their enabled state set and keep their content.
    if (auto* control = dynamic_cast<pf::TControl*>(part)) control->SetEnabled(enabled);
  }
}

// Sends a kind to the method that fills its page. There is no default branch, so a compiler that
// checks enum switches can point out a newly added kind that is not handled here.
void TgPlotEditorForm::FillPage(TgPlotKind kind) {
  switch (kind) {
    case TgPlotKind::kToolBar:
      FillToolBarPage();
      break;
    case TgPlotKind::kLegend:
      FillLegendPage();
      break;
    case TgPlotKind::kTable:
      FillTablePage();
      break;
    case TgPlotKind::kXAxis:
      FillXAxisPage();
      break;
    case TgPlotKind::kYAxis:
      FillYAxisPage();
      break;
    case TgPlotKind::kChannel:
      FillChannelPage();
      break;
    case TgPlotKind::kDataView:
      FillDataViewPage();
      break;
    case TgPlotKind::kDataCursor:
      FillDataCursorPage();
      break;
    case TgPlotKind::kLimit:
      FillLimitPage();
      break;
    case TgPlotKind::kLabel:
      FillLabelPage();
      break;
    // Annotations have no object page in this editor, so there is nothing to fill.
    case TgPlotKind::kAnnotation:
      break;
  }
}

// Looks the text up in the master's translation table and returns it unchanged when there is no
// master or no table, so captions still appear in a form that is not connected.
std::string TgPlotEditorForm::Translate(const std::string& text) const {
  TgPlotTranslationManager* table = master_ != nullptr ? master_->TranslationManager() : nullptr;
  return table != nullptr ? table->Translate(text) : text;
}

// Rebuilds a combo box of axis names while trying to keep its choice. With axes X1 and X2 and
// with_all set, the items become <None>, X1, X2, <All> in that order; a combo that showed X2 is
// put on index 2 again. Without a master or axis manager just the fixed entries remain.
void TgPlotEditorForm::FillAxisNameCombo(TgComponentEditorComboBox* combo, TgPlotKind kind,
                                         bool with_all) {
  // Read before Clear, since emptying the items can also lose the text that is needed to find the
  // old choice again.
  const std::string text = combo->Text();
  pf::TStrings* items = combo->Items();
  // Holds back change notices until the matching EndUpdate, so the list is not redrawn for each
  // added name.
  items->BeginUpdate();
  items->Clear();
  items->Add(Translate("<None>"));
  if (TgPlotObjectOwnedManager* axes = master_ != nullptr ? master_->KindManager(kind) : nullptr) {
    for (int i = 0; i < axes->Count(); ++i) items->Add(axes->Items(i)->Name());
  }
  if (with_all) items->Add(Translate("<All>"));
  items->EndUpdate();
  // IndexOf gives -1 when the former text is no longer listed, for instance after its axis was
  // renamed or removed; no item is selected here in that case.
  const int index = items->IndexOf(text);
  if (index >= 0) combo->SetItemIndex(index);
}

// Shared by the Add buttons. The new object is made by the master, and by the time FillPage runs
// it is the last and selected item, so the page opens on it.
void TgPlotEditorForm::AddObjectClick(TgPlotKind kind) {
  if (master_ == nullptr) return;
  // The master manager's insert hook lists the new object here and selects it.
  master_->AddObject(kind);
  if (TgComponentEditorListBox* list = ListOf(kind)) list->SelectLast();
  FillPage(kind);
}

void TgPlotEditorForm::AddChannelButtonClick(pf::TObject*) { AddObjectClick(TgPlotKind::kChannel); }
void TgPlotEditorForm::RemoveChannelButtonClick(pf::TObject*) {
  RemoveObjectClick(TgPlotKind::kChannel);
}
void TgPlotEditorForm::AddDataCursorButtonClick(pf::TObject*) {
  AddObjectClick(TgPlotKind::kDataCursor);
}
void TgPlotEditorForm::RemoveDataCursorButtonClick(pf::TObject*) {
  RemoveObjectClick(TgPlotKind::kDataCursor);
}
void TgPlotEditorForm::AddLimitButtonClick(pf::TObject*) { AddObjectClick(TgPlotKind::kLimit); }
void TgPlotEditorForm::RemoveLimitButtonClick(pf::TObject*) {
  RemoveObjectClick(TgPlotKind::kLimit);
}
void TgPlotEditorForm::AddLabelButtonClick(pf::TObject*) { AddObjectClick(TgPlotKind::kLabel); }
void TgPlotEditorForm::RemoveLabelButtonClick(pf::TObject*) {
  RemoveObjectClick(TgPlotKind::kLabel);
}
void TgPlotEditorForm::AddTableButtonClick(pf::TObject*) { AddObjectClick(TgPlotKind::kTable); }
void TgPlotEditorForm::RemoveTableButtonClick(pf::TObject*) {
  RemoveObjectClick(TgPlotKind::kTable);
}
void TgPlotEditorForm::AddXAxisButtonClick(pf::TObject*) { AddObjectClick(TgPlotKind::kXAxis); }
void TgPlotEditorForm::RemoveXAxisButtonClick(pf::TObject*) {
  RemoveObjectClick(TgPlotKind::kXAxis);
}
void TgPlotEditorForm::AddYAxisButtonClick(pf::TObject*) { AddObjectClick(TgPlotKind::kYAxis); }
void TgPlotEditorForm::RemoveYAxisButtonClick(pf::TObject*) {
  RemoveObjectClick(TgPlotKind::kYAxis);
}

// Shared by the Remove buttons. With nothing selected SelectedObject returns null and the delete
// does nothing. Otherwise ObjectRemoved runs during the delete and has already picked the next
// selection when FillPage reads it.
void TgPlotEditorForm::RemoveObjectClick(TgPlotKind kind) {
  TgComponentEditorListBox* list = ListOf(kind);
  if (list == nullptr) return;
  // Freeing the object takes it out of the list through the master manager's remove hook;
  // the list then keeps the same place selected.
  delete SelectedObject(kind);
  FillPage(kind);
  // The channel page is filled again when an axis goes, so it does not keep showing what it held
  // before the removal.
  if (kind == TgPlotKind::kXAxis || kind == TgPlotKind::kYAxis) FillChannelPage();
}

// ---- the object lists ----

namespace {

// Ties an object kind to the component name of the list box that shows its objects.
struct KindList {
  TgPlotKind kind;
  const char* list;
};
// The single table behind ListOf, FillLists and ObjectRemoved: a new kind with a list needs a row
// here to be filled, selected and cleaned up. Annotations have no row, so ListOf returns null for
// them.
constexpr KindList kKindLists[] = {
    {TgPlotKind::kToolBar, "ToolBarListBox"}, {TgPlotKind::kLegend, "LegendListBox"},
    {TgPlotKind::kTable, "TableListBox"},     {TgPlotKind::kXAxis, "XAxisListBox"},
    {TgPlotKind::kYAxis, "YAxisListBox"},     {TgPlotKind::kDataView, "DataViewListBox"},
    {TgPlotKind::kChannel, "ChannelListBox"}, {TgPlotKind::kDataCursor, "DataCursorListBox"},
    {TgPlotKind::kLimit, "LimitListBox"},     {TgPlotKind::kLabel, "LabelListBox"}};

// The colour an object's list item shows in its box: a channel's, a data cursor's or a
// limit's own, an axis's labels colour; false for the kinds without a box.
bool ListItemColor(const TgPlotObject* object, pf::TColor* color) {
  // The casts are tried in turn and the first that fits supplies the colour; a null object fits
  // none of them and ends in the last branch.
  if (auto* channel = dynamic_cast<const TgPlotChannelCustom*>(object)) {
    *color = channel->Color();
  } else if (auto* axis = dynamic_cast<const TgPlotAxis*>(object)) {
    *color = axis->LabelsFont()->Color();
  } else if (auto* cursor = dynamic_cast<const TgPlotDataCursor*>(object)) {
    *color = cursor->Color();
  } else if (auto* limit = dynamic_cast<const TgPlotLimit*>(object)) {
    *color = limit->Color();
  } else {
    // The output colour is left untouched here, so the caller must go by the return value before
    // using it.
    return false;
  }
  return true;
}

}  // namespace

// Finds the list box for a kind. Null means either that the kind has no row in the table or that
// the form holds no such control, and callers check for both with one test.
TgComponentEditorListBox* TgPlotEditorForm::ListOf(TgPlotKind kind) const {
  for (const KindList& k : kKindLists) {
    if (k.kind == kind) return Find<TgComponentEditorListBox>(k.list);
  }
  return nullptr;
}

// Rebuilds the lists from the master's managers and sets their handlers. It can be run again after
// the master changes, because the items are cleared first and assigning a handler replaces the
// former one.
void TgPlotEditorForm::FillLists() {
  for (const KindList& k : kKindLists) {
    auto* list = Part<TgComponentEditorListBox>(this, k.list);
    // Cleared before the manager is looked at, so a list without a manager ends up empty and does
    // not hold on to pointers from a previous plot.
    list->Items()->Clear();
    // The items' texts stay empty: the names are read when drawn, so renames show.
    list->OnGetData = [list](int32_t index, bool& draw_color_box, pf::TColor& color,
                             std::string& text) {
      // Set first so that an item whose object is null, or whose kind has no colour, is drawn
      // without a box.
      draw_color_box = false;
      if (auto* object = dynamic_cast<TgPlotObject*>(list->Items()->Objects(index))) {
        text = object->Name();
        draw_color_box = ListItemColor(object, &color);
      }
    };
    // The kind is copied into the handler, which runs long after this loop has ended.
    list->OnClick = [this, kind = k.kind](pf::TObject*) { FillPage(kind); };
    TgPlotObjectOwnedManager* manager = master_ != nullptr ? master_->KindManager(k.kind) : nullptr;
    if (manager == nullptr) continue;
    for (int i = 0; i < manager->Count(); ++i) list->Items()->AddObject("", manager->Items(i));
    // The first object starts out selected; -1 means no selection and makes SelectedObject return
    // null.
    list->SetItemIndex(list->Items()->Count() > 0 ? 0 : -1);
  }
}

// The object pages edit what this returns. The list holds the pointer without owning the object,
// so it stays valid only because ObjectRemoved takes items out when their objects are destroyed.
TgPlotObject* TgPlotEditorForm::SelectedObject(TgPlotKind kind) const {
  TgComponentEditorListBox* list = ListOf(kind);
  if (list == nullptr || list->ItemIndex() < 0) return nullptr;
  return dynamic_cast<TgPlotObject*>(list->Items()->Objects(list->ItemIndex()));
}

// Moves the selection of the object's list to it, and does nothing if its kind or its item cannot
// be found. The page is not refilled here; the Edit menu item calls FillPage afterwards for that
// reason.
void TgPlotEditorForm::SelectObject(TgPlotObject* object) {
  TgPlotKind kind;
  if (!PlotKindOf(object, &kind)) return;
  if (TgComponentEditorListBox* list = ListOf(kind)) {
    const int index = list->Items()->IndexOfObject(object);
    if (index >= 0) list->SetItemIndex(index);
  }
}

// Adds a newly made object at the end of its kind's list and selects it. The refresh covers the
// other pages too, since a new axis, for example, may have to appear among the names offered
// elsewhere.
void TgPlotEditorForm::ObjectInserted(TgPlotObject* object) {
  TgPlotKind kind;
  if (!PlotKindOf(object, &kind)) return;
  if (TgComponentEditorListBox* list = ListOf(kind)) {
    list->Items()->AddObject("", object);
    list->SelectLast();
    RefreshAllPages();
  }
}

// Forgets an object that is being destroyed. The parameter is used purely as an address to
// compare, and must stay so, because the derived parts of the object may already be gone.
void TgPlotEditorForm::ObjectRemoved(TgPlotObject* object) {
  // Without this the layout menu's Delete or Visible could later act on a freed object.
  if (pressed_object_ == object) pressed_object_ = nullptr;
  if (stats_channel_ == object) stats_channel_.reset();
  // Looked up by address: the removal is heard from the object's destructor, when its
  // kind can no longer be told.
  for (const KindList& k : kKindLists) {
    auto* list = Find<TgComponentEditorListBox>(k.list);
    const int index = list != nullptr ? list->Items()->IndexOfObject(object) : -1;
    if (index < 0) continue;
    // Read before the deletion, which may itself change the selection. For example, with three
    // items and the last one selected at 2, deleting it leaves a count of 2, and min(2, 1) selects
    // item 1; deleting the last remaining item gives -1.
    const int selected = list->ItemIndex();
    list->Items()->Delete(index);
    const int count = list->Items()->Count();
    // The same place stays selected, or the new last item.
    list->SetItemIndex(count == 0 ? -1 : std::min(selected < 0 ? 0 : selected, count - 1));
  }
}

// A repaint is enough, because the list fetches each name through OnGetData when it draws and
// stores no copy to update.
void TgPlotEditorForm::ObjectRenamed(TgPlotObject* object) {
  TgPlotKind kind;
  if (!PlotKindOf(object, &kind)) return;
  if (TgComponentEditorListBox* list = ListOf(kind)) list->Invalidate();
}

// ---- the layout page ----

void TgPlotEditorForm::LayoutViewerPressed(int32_t x, int32_t y) {
  // The pointer is kept until the next press, until Delete takes it, or until ObjectRemoved clears
  // it.
  pressed_object_ = layout_viewer_->ObjectAt(x, y);
}

// Brings a sheet of the main page control to the front; if either name is not found, the current
// page stays.
void TgPlotEditorForm::ShowPage(const char* sheet_name) {
  auto* pages = Find<pf::TPageControl>("PageControl");
  auto* sheet = Find<pf::TTabSheet>(sheet_name);
  if (pages != nullptr && sheet != nullptr) pages->SetActivePage(sheet);
}

// Builds the popup menu of the layout viewer. Its actions look up master_ and pressed_object_ when
// they are clicked, not now, so the menu can be made before a master is set.
void TgPlotEditorForm::MakeLayoutMenu() {
  layout_menu_ = new pf::TPopupMenu(this);
  layout_menu_->SetName("LayoutPopupMenu");
  auto add = [this](const char* name, const char* caption, std::function<void()> action) {
    // Owned by the form and not by the menu, which is what lets LayoutPopupMenuPopup find the
    // items by name among the form's parts.
    auto* item = new pf::TMenuItem(this);
    // The separators pass null and stay unnamed, since two components with the same owner may not
    // share a name.
    if (name != nullptr) item->SetName(name);
    item->SetCaption(caption);
    // The action is captured by value, as the parameter itself ends with this call while the menu
    // item lives on.
    if (action) item->OnClick = [action](pf::TObject*) { action(); };
    layout_menu_->Items()->Add(item);
  };
  add("LayoutXYAxesReverseMenuItem", "XY-Axes Reverse", [this] {
    if (master_ != nullptr) master_->SetXYAxesReverse(!master_->XYAxesReverse());
  });
  add(nullptr, "-", nullptr);
  add("LayoutAddXAxisMenuItem", "Add X-Axis", [this] {
    if (master_ != nullptr) master_->AddXAxis();
  });
  add("LayoutAddYAxisMenuItem", "Add Y-Axis", [this] {
    if (master_ != nullptr) master_->AddYAxis();
  });
  add("LayoutAddLabelMenuItem", "Add Label", [this] {
    if (master_ != nullptr) master_->AddLabel();
  });
  add(nullptr, "-", nullptr);
  add("LayoutDeleteMenuItem", "Delete", [this] {
    // The member is emptied before the delete, so nothing reached from the object's destructor or
    // the refresh can see the dying object through it. Whether the object may be deleted was
    // settled when the menu opened, by enabling or disabling this item.
    TgPlotLayoutObject* object = std::exchange(pressed_object_, nullptr);
    delete object;
    RefreshAllPages();
  });
  add("LayoutVisibleMenuItem", "Visible", [this] {
    if (pressed_object_ == nullptr) return;
    pressed_object_->SetVisible(!pressed_object_->Visible());
    RefreshAllPages();
  });
  add("LayoutEditMenuItem", "Edit", [this] {
    TgPlotKind kind;
    if (!PlotKindOf(pressed_object_, &kind)) return;
    // Picks the sheet for the kind pressed. A kind without a case leaves at the default, so
    // neither the page nor the list selection changes.
    switch (kind) {
      case TgPlotKind::kXAxis:
        ShowPage("XAxisTabSheet");
        break;
      case TgPlotKind::kYAxis:
        ShowPage("YAxisTabSheet");
        break;
      case TgPlotKind::kLegend:
        ShowPage("LegendTabSheet");
        break;
      case TgPlotKind::kToolBar:
        ShowPage("ToolBarTabSheet");
        break;
      case TgPlotKind::kLabel:
        ShowPage("LabelTabSheet");
        break;
      case TgPlotKind::kDataView:
        ShowPage("DataViewTabSheet");
        break;
      case TgPlotKind::kTable:
        ShowPage("TableTabSheet");
        break;
      default:
        return;
    }
    // The page then edits the object pressed, not whichever its list had selected.
    SelectObject(pressed_object_);
    FillPage(kind);
  });
  layout_menu_->OnPopup = [this](pf::TObject* sender) { LayoutPopupMenuPopup(sender); };
  layout_viewer_->SetPopupMenu(layout_menu_);
}

// Sets checks and enabled states each time the menu opens, because they depend on the object last
// pressed and on the current axis orientation.
void TgPlotEditorForm::LayoutPopupMenuPopup(pf::TObject*) {
  auto item = [this](const char* name) { return Part<pf::TMenuItem>(this, name); };
  item("LayoutXYAxesReverseMenuItem")->SetChecked(master_ != nullptr && master_->XYAxesReverse());
  TgPlotLayoutObject* object = pressed_object_;
  TgPlotKind kind{};
  // The kind has a meaning only when this is true, so the conditions below test known before they
  // look at it.
  const bool known = PlotKindOf(object, &kind);
  // The title is label 0: it stays.
  const bool title = known && kind == TgPlotKind::kLabel && master_ != nullptr &&
                     master_->Labels() != nullptr && master_->Labels()->Count() > 0 &&
                     master_->Labels()->Items(0) == object;
  // Axes, tables and labels other than the title can be deleted. With two labels, a press on the
  // first leaves Delete disabled and a press on the second enables it; legends, toolbars and data
  // views are refused.
  const bool deletable =
      known && (kind == TgPlotKind::kXAxis || kind == TgPlotKind::kYAxis ||
                kind == TgPlotKind::kTable || (kind == TgPlotKind::kLabel && !title));
  item("LayoutDeleteMenuItem")->SetEnabled(deletable);
  // A data view cannot be hidden from this menu, while an object whose kind is not recognised
  // still can.
  item("LayoutVisibleMenuItem")
      ->SetEnabled(object != nullptr && !(known && kind == TgPlotKind::kDataView));
  item("LayoutVisibleMenuItem")->SetChecked(object != nullptr && object->Visible());
  item("LayoutEditMenuItem")->SetEnabled(object != nullptr);
}

// ---- the plot page ----

void TgPlotEditorForm::FillControlPage(TgPlotComponent& plot) {
  // Copies the plot's settings into the controls. ApplyControlPage is the reverse path and uses
  // the same control names, so a setting added to one of them needs its counterpart in the other.
  Part<Edit>(this, "UpdateFrameRateEdit")->SetAsInteger(plot.UpdateFrameRate());
  Part<CheckBox>(this, "AutoFrameRateCheckBox")->SetAsBoolean(plot.AutoFrameRate());
  Part<CheckBox>(this, "ClipAnnotationsToAxesCheckBox")->SetAsBoolean(plot.ClipAnnotationsToAxes());
  // Enum settings travel as item positions and are cast straight back in ApplyControlPage. The
  // order of the choices in the form description must therefore follow the order of the enum's
  // values.
  Part<RadioGroup>(this, "BorderStyleRadioGroup")->SetAsInteger(plot.BorderStyle());
  Part<ComboBox>(this, "CopyToClipBoardFormatComboBox")->SetAsInteger(plot.CopyToClipBoardFormat());
  Part<ColorPicker>(this, "BackGroundColorPicker")->SetColor(plot.BackGroundColor());
  Part<ComboBox>(this, "BackGroundGradientDirectionComboBox")
      ->SetAsInteger(plot.BackGroundGradientDirection());
  Part<CheckBox>(this, "BackGroundGradientEnabledCheckBox")
      ->SetAsBoolean(plot.BackGroundGradientEnabled());
  Part<ColorPicker>(this, "BackGroundGradientStartColorPicker")
      ->SetColor(plot.BackGroundGradientStartColor());
  Part<ColorPicker>(this, "BackGroundGradientStopColorPicker")
      ->SetColor(plot.BackGroundGradientStopColor());
  Part<Edit>(this, "OuterMarginLeftEdit")->SetAsInteger(plot.OuterMarginLeft());
  Part<Edit>(this, "OuterMarginTopEdit")->SetAsInteger(plot.OuterMarginTop());
  Part<Edit>(this, "OuterMarginRightEdit")->SetAsInteger(plot.OuterMarginRight());
  Part<Edit>(this, "OuterMarginBottomEdit")->SetAsInteger(plot.OuterMarginBottom());
  // The title is a label object and not a property of the plot, so it is filled separately and
  // written back by TitleChange.
  FillTitle();
  Part<Edit>(this, "ControlLogFileNameEdit")->SetAsString(plot.LogFileName());
  Part<Edit>(this, "ControlLogBufferSizeEdit")->SetAsInteger(plot.LogBufferSize());
  Part<CheckBox>(this, "HintsShowCheckBox")->SetAsBoolean(plot.HintsShow());
  Part<Edit>(this, "HintsPauseEdit")->SetAsInteger(plot.HintsPause());
  Part<Edit>(this, "HintsHidePauseEdit")->SetAsInteger(plot.HintsHidePause());
  // Assign copies the font's attributes into the picker's own font object, so choosing another
  // font does not alter the plot's font until the page is applied.
  Part<FontPicker>(this, "HintsFontPicker")->SelectedFont()->Assign(plot.HintsFont());
  Part<ColorPicker>(this, "AnnotationDefaultPenColorPicker")
      ->SetColor(plot.AnnotationDefaultPenColor());
  Part<ComboBox>(this, "AnnotationDefaultPenStyleComboBox")
      ->SetAsInteger(plot.AnnotationDefaultPenStlye());
  Part<Edit>(this, "AnnotationDefaultPenWidthEdit")->SetAsInteger(plot.AnnotationDefaultPenWidth());
  Part<ColorPicker>(this, "AnnotationDefaultBrushColorPicker")
      ->SetColor(plot.AnnotationDefaultBrushColor());
  Part<ComboBox>(this, "AnnotationDefaultBrushStyleComboBox")
      ->SetAsInteger(plot.AnnotationDefaultBrushStlye());
  Part<FontPicker>(this, "AnnotationDefaultFontPicker")
      ->SelectedFont()
      ->Assign(plot.AnnotationDefaultFont());
  Part<CheckBox>(this, "PrintShowDialogCheckBox")->SetAsBoolean(plot.PrintShowDialog());
  Part<RadioGroup>(this, "PrintOrientationRadioGroup")->SetAsInteger(plot.PrintOrientation());
  Part<Edit>(this, "PrintMarginLeftEdit")->SetAsFloat(plot.PrintMarginLeft());
  Part<Edit>(this, "PrintMarginTopEdit")->SetAsFloat(plot.PrintMarginTop());
  Part<Edit>(this, "PrintMarginRightEdit")->SetAsFloat(plot.PrintMarginRight());
  Part<Edit>(this, "PrintMarginBottomEdit")->SetAsFloat(plot.PrintMarginBottom());
  Part<Edit>(this, "PrintDocumentNameEdit")->SetAsString(plot.PrintDocumentName());
  // Done last from the plot's actual state, so the log buttons and the file name controls agree
  // with whether a log is running.
  UpdateLogControls(plot.LoggingActive());
}

// Shows label 0, which the editor treats as the title. When there are no labels, or the first is
// of another type, the title controls keep what they had.
void TgPlotEditorForm::FillTitle() {
  TgPlotLabel* title = nullptr;
  if (master_ != nullptr && master_->Labels() != nullptr && master_->Labels()->Count() > 0) {
    title = dynamic_cast<TgPlotLabel*>(master_->Labels()->Items(0));
  }
  if (title == nullptr) return;
  Part<Edit>(this, "TitleTextEdit")->SetAsString(title->Caption());
  Part<CheckBox>(this, "TitleVisibleCheckBox")->SetAsBoolean(title->Visible());
  Part<Edit>(this, "TitleMarginEdit")->SetAsFloat(title->MarginBottom());
  Part<FontPicker>(this, "TitleFontPicker")->SelectedFont()->Assign(title->Font());
}

// Reads the whole page and sets each setting, whichever control was changed, so the controls must
// have been filled from this plot beforehand; otherwise their old contents would overwrite its
// values.
void TgPlotEditorForm::ApplyControlPage(TgPlotComponent& plot) {
  plot.SetUpdateFrameRate(Part<Edit>(this, "UpdateFrameRateEdit")->GetAsInteger());
  plot.SetAutoFrameRate(Part<CheckBox>(this, "AutoFrameRateCheckBox")->GetAsBoolean());
  plot.SetClipAnnotationsToAxes(
      Part<CheckBox>(this, "ClipAnnotationsToAxesCheckBox")->GetAsBoolean());
  plot.SetBorderStyle(
      static_cast<TgBevelStyle>(Part<RadioGroup>(this, "BorderStyleRadioGroup")->GetAsInteger()));
  plot.SetCopyToClipBoardFormat(static_cast<TgPlotExportFormat>(
      Part<ComboBox>(this, "CopyToClipBoardFormatComboBox")->GetAsInteger()));
  plot.SetBackGroundColor(Part<ColorPicker>(this, "BackGroundColorPicker")->Color());
  plot.SetBackGroundGradientDirection(static_cast<TgFillDirection>(
      Part<ComboBox>(this, "BackGroundGradientDirectionComboBox")->GetAsInteger()));
  plot.SetBackGroundGradientEnabled(
      Part<CheckBox>(this, "BackGroundGradientEnabledCheckBox")->GetAsBoolean());
  plot.SetBackGroundGradientStartColor(
      Part<ColorPicker>(this, "BackGroundGradientStartColorPicker")->Color());
  plot.SetBackGroundGradientStopColor(
      Part<ColorPicker>(this, "BackGroundGradientStopColorPicker")->Color());
  plot.SetOuterMarginLeft(Part<Edit>(this, "OuterMarginLeftEdit")->GetAsInteger());
  plot.SetOuterMarginTop(Part<Edit>(this, "OuterMarginTopEdit")->GetAsInteger());
  plot.SetOuterMarginRight(Part<Edit>(this, "OuterMarginRightEdit")->GetAsInteger());
  plot.SetOuterMarginBottom(Part<Edit>(this, "OuterMarginBottomEdit")->GetAsInteger());
  plot.SetLogBufferSize(Part<Edit>(this, "ControlLogBufferSizeEdit")->GetAsInteger());
  plot.SetHintsShow(Part<CheckBox>(this, "HintsShowCheckBox")->GetAsBoolean());
  plot.SetHintsPause(Part<Edit>(this, "HintsPauseEdit")->GetAsInteger());
  plot.SetHintsHidePause(Part<Edit>(this, "HintsHidePauseEdit")->GetAsInteger());
  plot.SetHintsFont(Part<FontPicker>(this, "HintsFontPicker")->SelectedFont());
  // Stored without a repaint: they only matter when annotations are made or on paper.
  plot.SetAnnotationDefaultPenColor(
      Part<ColorPicker>(this, "AnnotationDefaultPenColorPicker")->Color());
  plot.SetAnnotationDefaultPenStlye(static_cast<pf::TPenStyle>(
      Part<ComboBox>(this, "AnnotationDefaultPenStyleComboBox")->GetAsInteger()));
  plot.SetAnnotationDefaultPenWidth(
      Part<Edit>(this, "AnnotationDefaultPenWidthEdit")->GetAsInteger());
  plot.SetAnnotationDefaultBrushColor(
      Part<ColorPicker>(this, "AnnotationDefaultBrushColorPicker")->Color());
  plot.SetAnnotationDefaultBrushStlye(static_cast<pf::TBrushStyle>(
      Part<ComboBox>(this, "AnnotationDefaultBrushStyleComboBox")->GetAsInteger()));
  plot.SetAnnotationDefaultFont(
      Part<FontPicker>(this, "AnnotationDefaultFontPicker")->SelectedFont());
  plot.SetPrintShowDialog(Part<CheckBox>(this, "PrintShowDialogCheckBox")->GetAsBoolean());
  plot.SetPrintOrientation(static_cast<pf::TPrinterOrientation>(
      Part<RadioGroup>(this, "PrintOrientationRadioGroup")->GetAsInteger()));
  plot.SetPrintMarginLeft(Part<Edit>(this, "PrintMarginLeftEdit")->GetAsFloat());
  plot.SetPrintMarginTop(Part<Edit>(this, "PrintMarginTopEdit")->GetAsFloat());
  plot.SetPrintMarginRight(Part<Edit>(this, "PrintMarginRightEdit")->GetAsFloat());
  plot.SetPrintMarginBottom(Part<Edit>(this, "PrintMarginBottomEdit")->GetAsFloat());
  plot.SetPrintDocumentName(Part<Edit>(this, "PrintDocumentNameEdit")->GetAsString());
  // Refused by the plot while it logs; the edit is disabled then anyway.
  if (!plot.LoggingActive()) {
    plot.SetLogFileName(Part<Edit>(this, "ControlLogFileNameEdit")->GetAsString());
  }
  UpdateLogControls(plot.LoggingActive());
}

// Keeps the two log buttons opposite, so a log can be started only when none is running and
// stopped only when one is. The file name edit and its picker are locked while logging.
void TgPlotEditorForm::UpdateLogControls(bool logging) {
  Part<pf::TControl>(this, "ControlLogActivateButton")->SetEnabled(!logging);
  Part<pf::TControl>(this, "ControlLogDeactivateButton")->SetEnabled(logging);
  auto* edit = Part<Edit>(this, "ControlLogFileNameEdit");
  auto* picker = Part<TgComponentEditorSavePicker>(this, "ControlLogFileNamePicker");
  edit->SetEnabled(!logging);
  picker->SetEnabled(!logging);
}

// The common handler for the general settings. It does nothing while the form is closing or has no
// master; otherwise the change is passed to the master manager and not set on the plot directly.
void TgPlotEditorForm::GeneralChanged(pf::TObject*) {
  if (closing_ || master_ == nullptr) return;
  master_->ApplyGeneralPage();
  // The log picker proposes what the edit holds.
  Part<TgComponentEditorSavePicker>(this, "ControlLogFileNamePicker")
      ->SetFileName(Part<Edit>(this, "ControlLogFileNameEdit")->GetAsString());
}

// Writes the title controls to label 0, the same label FillTitle reads. The count is checked
// before Items(0) is touched, and the pages are refreshed because the title is also one of the
// objects in the label list.
void TgPlotEditorForm::TitleChange(pf::TObject*) {
  if (closing_ || master_ == nullptr || master_->Labels() == nullptr ||
      master_->Labels()->Count() == 0) {
    return;
  }
  auto* title = dynamic_cast<TgPlotLabel*>(master_->Labels()->Items(0));
  if (title == nullptr) return;
  title->SetVisible(Part<CheckBox>(this, "TitleVisibleCheckBox")->GetAsBoolean());
  title->SetCaption(Part<Edit>(this, "TitleTextEdit")->GetAsString());
  title->SetMarginBottom(Part<Edit>(this, "TitleMarginEdit")->GetAsFloat());
  title->SetFont(Part<FontPicker>(this, "TitleFontPicker")->SelectedFont());
  RefreshAllPages();
}

// ---- file operations ----

void TgPlotEditorForm::ControlPropertiesOpenChange(pf::TObject* sender) {
  // The handler serves a file picker, and the cast of the sender below relies on that. After
  // loading, the plot page is filled explicitly because RefreshAllPages leaves it out.
  TgPlotComponent* plot = Plot();
  if (plot == nullptr) return;
  plot->LoadPropertiesFromFile(static_cast<TgComponentEditorOpenPicker*>(sender)->FileName());
  FillControlPage(*plot);
  RefreshAllPages();
}

// Saving changes nothing in the plot, so no page is filled again; without a plot the chosen file
// name is ignored.
void TgPlotEditorForm::ControlPropertiesSaveChange(pf::TObject* sender) {
  if (TgPlotComponent* plot = Plot()) {
    plot->SavePropertiesToFile(static_cast<TgComponentEditorSavePicker*>(sender)->FileName());
  }
}

// Replaces the plot's data with that of the chosen file.
void TgPlotEditorForm::ControlDataOpenChange(pf::TObject* sender) {
  TgPlotComponent* plot = Plot();
  if (plot == nullptr) return;
  // Loading adds to the channels, so the editor empties the plot first (which also ends a
  // running log, that would record the loaded points as new ones).
  plot->ClearAllData();
  plot->LoadDataFromFile(static_cast<TgComponentEditorOpenPicker*>(sender)->FileName());
  // Clearing may have stopped a log, so the buttons are set again from the plot's present state.
  UpdateLogControls(plot->LoggingActive());
}

void TgPlotEditorForm::ControlDataSaveChange(pf::TObject* sender) {
  if (TgPlotComponent* plot = Plot()) {
    plot->SaveDataToFile(static_cast<TgComponentEditorSavePicker*>(sender)->FileName());
  }
}

// No page is refreshed after loading, because annotations have neither a list nor a page here.
void TgPlotEditorForm::ControlAnnotationOpenChange(pf::TObject* sender) {
  if (TgPlotComponent* plot = Plot()) {
    plot->LoadAnnotationsFromFile(static_cast<TgComponentEditorOpenPicker*>(sender)->FileName());
  }
}

void TgPlotEditorForm::ControlAnnotationSaveChange(pf::TObject* sender) {
  if (TgPlotComponent* plot = Plot()) {
    plot->SaveAnnotationsToFile(static_cast<TgComponentEditorSavePicker*>(sender)->FileName());
  }
}

// The edit has to be set before GeneralChanged runs, since that ends by copying the edit's text
// back to the picker; in the other order the newly chosen name would be replaced by the old one.
void TgPlotEditorForm::ControlLogFileNamePickerChange(pf::TObject* sender) {
  Part<Edit>(this, "ControlLogFileNameEdit")
      ->SetAsString(static_cast<TgComponentEditorSavePicker*>(sender)->FileName());
  GeneralChanged(sender);
}

// Logging is started before the general handler runs. From then on ApplyControlPage leaves the
// file name alone, as the plot reports an active log.
void TgPlotEditorForm::ControlLogActivateButtonClick(pf::TObject* sender) {
  if (TgPlotComponent* plot = Plot()) plot->StartLogging(false);
  GeneralChanged(sender);
}

// The log is stopped first, so that when ApplyControlPage next runs it sees no active log, takes
// the file name from the edit again and unlocks the name controls.
void TgPlotEditorForm::ControlLogDeactivateButtonClick(pf::TObject* sender) {
  if (TgPlotComponent* plot = Plot()) plot->StopLogging();
  GeneralChanged(sender);
}

}  // namespace brindle
