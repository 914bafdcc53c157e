// The plot editor's cursor, limit, label and table pages.
#include "desktop/plot/plot_data_cursor.h"
#include "desktop/plot/plot_editor_form.h"
#include "desktop/plot/plot_editor_parts.h"
#include "desktop/plot/plot_label.h"
#include "desktop/plot/plot_limit.h"
#include "desktop/plot/plot_master_manager.h"
#include "desktop/plot/plot_table.h"
#include "platform/forms/conversions.h"

namespace brindle {

using namespace plot_editor;  // NOLINT(google-build-using-namespace): the editor's own names

namespace {

using Memo = TgComponentEditorMemo;

// The object's own value while the edit still shows it as filled, so that writing a whole
// page back never rounds an untouched value to the edit's digits.
double FloatOf(const pf::TComponent* form, std::string_view name, double current) {
  // The edit's text is compared with the text current would be shown as. An object at 100.0 / 3
  // fills the edit with 33.33 cut to the digits FloatToStr gives, so parsing it back would store a
  // slightly different number.
  const Edit* edit = Part<Edit>(form, name);
  // Equal texts return current bit for bit. Otherwise the user has typed something and the edit's
  // number counts. The page must therefore be filled with the same FloatToStr form, or an
  // untouched edit would look changed.
  return edit->GetAsString() == pf::FloatToStr(current) ? current : edit->GetAsFloat();
}

// A combo box's or radio group's item as the enumeration value; without a chosen item the
// value stays.
template <class E, class Control>
E ItemOf(const pf::TComponent* form, std::string_view name, E current) {
  // Index 0 is a real choice, the first enumerator, so only negative indexes mean that nothing is
  // chosen.
  const int32_t index = Part<Control>(form, name)->GetAsInteger();
  // The cast takes the item's position as the enumerator's value, so the order of the control's
  // items must match the order of the enumeration. Inserting or sorting items would silently store
  // other values.
  return index >= 0 ? static_cast<E>(index) : current;
}

// Compares what the fonts hold rather than their addresses, since the picker has a font object of
// its own. An attribute left out here would count as equal, and WriteFont would then drop a change
// to it.
bool SameFont(const pf::TFont& a, const pf::TFont& b) {
  return a.Charset() == b.Charset() && a.Color() == b.Color() && a.Height() == b.Height() &&
         a.Name() == b.Name() && a.Pitch() == b.Pitch() && a.Style() == b.Style();
}

// The picker's font through the object's setter, which repaints even for an equal font:
// so only when it differs.
template <class Object>
void WriteFont(const pf::TComponent* form, std::string_view name, Object* object,
               pf::TFont* (Object::*get)() const, void (Object::*set)(pf::TFont*)) {
  // get and set are passed as member pointers because an object may have several fonts: the table
  // page calls this once for its data font and once for its column title font.
  pf::TFont* chosen = Part<FontPicker>(form, name)->SelectedFont();
  // The getter's result is dereferenced unchecked, so the object must have a font at this point.
  if (!SameFont(*chosen, *(object->*get)())) (object->*set)(chosen);
}

// Assign copies the attributes into the picker's font object, so a choice made in the picker stays
// away from the plot's object until WriteFont hands it over.
void ShowFont(const pf::TComponent* form, std::string_view name, const pf::TFont* font) {
  Part<FontPicker>(form, name)->SelectedFont()->Assign(font);
}

}  // namespace

// Attaches the events that are set in code: OnChange for the style and name combos, and OnDropDown
// for the three combos whose items are names of plot objects.
void TgPlotEditorForm::BindObjectPages() {
  // Combo boxes publish no change event, so the description cannot bind theirs.
  const struct {
    // The name must match a component of the form exactly, since Part finds the control by it.
    const char* combo;
    // A pointer to a member handler, so one loop can bind combos of different pages. Combos of one
    // page share its handler, because the handler writes the whole page anyway.
    void (TgPlotEditorForm::*change)(pf::TObject*);
  } kCombos[] = {
      {"DataCursorStyleComboBox", &TgPlotEditorForm::DataCursorChange},
      {"DataCursorChannelNameComboBox", &TgPlotEditorForm::DataCursorChange},
      {"LimitStyleComboBox", &TgPlotEditorForm::LimitChange},
      {"LimitLineStyleComboBox", &TgPlotEditorForm::LimitChange},
      {"LimitFillStyleComboBox", &TgPlotEditorForm::LimitChange},
      {"LimitXAxisNameComboBox", &TgPlotEditorForm::LimitChange},
      {"LimitYAxisNameComboBox", &TgPlotEditorForm::LimitChange},
  };
  // A new combo on the cursor or limit page needs a row in this table, or choosing an item in it
  // would not reach the object.
  for (const auto& c : kCombos) {
    // The handler pointer is copied into the closure. Capturing c by reference would leave it
    // dangling, as the table is gone once this method returns while the closure stays with the
    // combo.
    Part<ComboBox>(this, c.combo)->OnChange = [this, change = c.change](pf::TObject* sender) {
      (this->*change)(sender);
    };
  }
  // The name lists follow the plot each time they open.
  Part<ComboBox>(this, "DataCursorChannelNameComboBox")->OnDropDown = [this](pf::TObject*) {
    // Refilling on opening is what picks up channels renamed since the page was last filled.
    FillChannelNameCombo();
  };
  Part<ComboBox>(this, "LimitXAxisNameComboBox")->OnDropDown = [this](pf::TObject* sender) {
    // The sender is the combo being opened, so the cast holds only while this closure is attached
    // to a ComboBox.
    FillAxisNameCombo(static_cast<ComboBox*>(sender), TgPlotKind::kXAxis, false);
  };
  Part<ComboBox>(this, "LimitYAxisNameComboBox")->OnDropDown = [this](pf::TObject* sender) {
    // The same filler serves both axis combos. The kind decides whether X or Y axes are listed.
    FillAxisNameCombo(static_cast<ComboBox*>(sender), TgPlotKind::kYAxis, false);
  };
}

// ---- cursors ----

void TgPlotEditorForm::FillChannelNameCombo() {
  // Rebuilds the item list and then selects the item that matches the text shown before, so
  // refreshing the names does not by itself change the choice.
  auto* combo = Part<ComboBox>(this, "DataCursorChannelNameComboBox");
  // The text is copied before the items are cleared, because it is needed afterwards to find the
  // choice again.
  const std::string text = combo->Text();
  pf::TStrings* items = combo->Items();
  // BeginUpdate and EndUpdate bracket the rebuild so that the control is updated once rather than
  // for each added name. They must stay paired.
  items->BeginUpdate();
  items->Clear();
  // The entry for all channels comes first, so channel i sits at item i + 1. With two channels the
  // items are "<All>", "Channel 1" and "Channel 2", at 0, 1 and 2.
  items->Add(Translate(TgPlotDataCursor::kAllChannels));
  // Without a master, or without a channel manager, the list holds just the entry for all
  // channels.
  if (TgPlotObjectOwnedManager* channels =
          master_ != nullptr ? master_->KindManager(TgPlotKind::kChannel) : nullptr) {
    for (int i = 0; i < channels->Count(); ++i) items->Add(channels->Items(i)->Name());
  }
  items->EndUpdate();
  // The search goes by text, not by the old index, since channels may have been added, removed or
  // reordered in between.
  const int index = items->IndexOf(text);
  // If the old text is no longer listed, for example after a rename from "Channel 2" to "Flow", no
  // item is selected here. FillDataCursorPage sets the text from the cursor afterwards.
  if (index >= 0) combo->SetItemIndex(index);
}

// Copies the selected cursor into the controls. DataCursorChange calls it too, after writing, so
// it must show the object's state and never alter the object.
void TgPlotEditorForm::FillDataCursorPage() {
  // The cast gives null both when nothing is selected and when the selection is of another type,
  // so one check covers both.
  auto* cursor = dynamic_cast<TgPlotDataCursor*>(SelectedObject(TgPlotKind::kDataCursor));
  // Runs before the early return so that a page without a cursor is disabled instead of keeping
  // the state of the last one.
  SetPageEnabled("DataCursor", cursor != nullptr);
  // The names must be in the list before the channel name is set below, and they are refreshed
  // even when there is no cursor.
  FillChannelNameCombo();
  if (cursor == nullptr) return;
  Part<Edit>(this, "DataCursorNameEdit")->SetAsString(cursor->Name());
  Part<ComboBox>(this, "DataCursorStyleComboBox")->SetAsInteger(cursor->Style());
  Part<ColorPicker>(this, "DataCursorColorPicker")->SetColor(cursor->Color());
  Part<CheckBox>(this, "DataCursorUseChannelColorCheckBox")
      ->SetAsBoolean(cursor->UseChannelColor());
  Part<CheckBox>(this, "DataCursorPopupEnabledCheckBox")->SetAsBoolean(cursor->PopupEnabled());
  // The edit may show fewer digits than the pointer position has. FloatOf relies on this when the
  // page is written back.
  Part<Edit>(this, "DataCursorPointer1PositionEdit")->SetAsFloat(cursor->Pointer1Position());
  Part<Edit>(this, "DataCursorPointer2PositionEdit")->SetAsFloat(cursor->Pointer2Position());
  Part<Edit>(this, "DataCursorPointerPenWidthEdit")->SetAsInteger(cursor->PointerPenWidth());
  // The picker receives a copy, which WriteFont later compares with the cursor's font to tell
  // whether the user chose another.
  ShowFont(this, "DataCursorFontPicker", cursor->Font());
  // "<All>" shows as the table translates it.
  Part<ComboBox>(this, "DataCursorChannelNameComboBox")
      ->SetAsString(cursor->BoundToAll() ? Translate(TgPlotDataCursor::kAllChannels)
                                         : cursor->ChannelName());
  Part<CheckBox>(this, "DataCursorChannelAllowAllCheckBox")
      ->SetAsBoolean(cursor->ChannelAllowAll());
  Part<CheckBox>(this, "DataCursorChannelShowAllInLegendCheckBox")
      ->SetAsBoolean(cursor->ChannelShowAllInLegend());
  Part<CheckBox>(this, "DataCursorHintShowCheckBox")->SetAsBoolean(cursor->HintShow());
  Part<CheckBox>(this, "DataCursorHintHideOnReleaseCheckBox")
      ->SetAsBoolean(cursor->HintHideOnRelease());
  Part<RadioGroup>(this, "DataCursorHintOrientationSideRadioGroup")
      ->SetAsInteger(cursor->HintOrientationSide());
  Part<Edit>(this, "DataCursorHintPositionEdit")->SetAsFloat(cursor->HintPosition());
}

// Whichever control changed, the whole page is written, so the sender is not needed. Controls the
// user left alone must give back the value the cursor already has, which is what FloatOf, ItemOf
// and WriteFont are for.
void TgPlotEditorForm::DataCursorChange(pf::TObject*) {
  auto* cursor = dynamic_cast<TgPlotDataCursor*>(SelectedObject(TgPlotKind::kDataCursor));
  // A change can be reported while no cursor is selected. There is nothing to write to then.
  if (cursor == nullptr) return;
  cursor->SetName(Part<Edit>(this, "DataCursorNameEdit")->GetAsString());
  // The current style is passed along as the fallback for a combo without a chosen item.
  cursor->SetStyle(
      ItemOf<TgPlotDataCursorStyle, ComboBox>(this, "DataCursorStyleComboBox", cursor->Style()));
  cursor->SetColor(Part<ColorPicker>(this, "DataCursorColorPicker")->Color());
  cursor->SetUseChannelColor(
      Part<CheckBox>(this, "DataCursorUseChannelColorCheckBox")->GetAsBoolean());
  cursor->SetPopupEnabled(Part<CheckBox>(this, "DataCursorPopupEnabledCheckBox")->GetAsBoolean());
  // The position is read from the cursor again at this point, so that the comparison in FloatOf
  // uses the value it holds now.
  cursor->SetPointer1Position(
      FloatOf(this, "DataCursorPointer1PositionEdit", cursor->Pointer1Position()));
  cursor->SetPointer2Position(
      FloatOf(this, "DataCursorPointer2PositionEdit", cursor->Pointer2Position()));
  // A whole number shows in full in the edit, so it needs no FloatOf.
  cursor->SetPointerPenWidth(Part<Edit>(this, "DataCursorPointerPenWidthEdit")->GetAsInteger());
  WriteFont(this, "DataCursorFontPicker", cursor, &TgPlotDataCursor::Font,
            &TgPlotDataCursor::SetFont);
  // The translated "<All>" means every channel, not a channel of that name.
  const std::string channel = Part<ComboBox>(this, "DataCursorChannelNameComboBox")->GetAsString();
  // Stores the untranslated constant, the reverse of what FillDataCursorPage shows. With "<All>"
  // translated as "<Alle>", choosing "<Alle>" stores "<All>", while "Flow" is stored as it stands.
  cursor->SetChannelName(channel == Translate(TgPlotDataCursor::kAllChannels)
                             ? TgPlotDataCursor::kAllChannels
                             : channel);
  cursor->SetChannelAllowAll(
      Part<CheckBox>(this, "DataCursorChannelAllowAllCheckBox")->GetAsBoolean());
  cursor->SetChannelShowAllInLegend(
      Part<CheckBox>(this, "DataCursorChannelShowAllInLegendCheckBox")->GetAsBoolean());
  cursor->SetHintShow(Part<CheckBox>(this, "DataCursorHintShowCheckBox")->GetAsBoolean());
  cursor->SetHintHideOnRelease(
      Part<CheckBox>(this, "DataCursorHintHideOnReleaseCheckBox")->GetAsBoolean());
  cursor->SetHintOrientationSide(ItemOf<TgOrientationSide, RadioGroup>(
      this, "DataCursorHintOrientationSideRadioGroup", cursor->HintOrientationSide()));
  cursor->SetHintPosition(FloatOf(this, "DataCursorHintPositionEdit", cursor->HintPosition()));
  // Setters may keep something other than what was typed. A pointer position of 150 is kept as
  // 100, and refilling puts the 100 into the edit. This must follow the last setter, or it would
  // overwrite values not yet written.
  FillDataCursorPage();
  // The cursor's name was written with the rest, so the list of cursors is drawn again.
  ListOf(TgPlotKind::kDataCursor)->Invalidate();
}

// ---- limits ----

void TgPlotEditorForm::FillLimitPage() {
  // Null for no selection as well as for an object that is not a limit.
  auto* limit = dynamic_cast<TgPlotLimit*>(SelectedObject(TgPlotKind::kLimit));
  SetPageEnabled("Limit", limit != nullptr);
  // Both axis lists are rebuilt before the limit's own axis names are set further down, so those
  // names find their items.
  FillAxisNameCombo(Part<ComboBox>(this, "LimitXAxisNameComboBox"), TgPlotKind::kXAxis, false);
  FillAxisNameCombo(Part<ComboBox>(this, "LimitYAxisNameComboBox"), TgPlotKind::kYAxis, false);
  if (limit == nullptr) return;
  Part<Edit>(this, "LimitNameEdit")->SetAsString(limit->Name());
  Part<CheckBox>(this, "LimitVisibleCheckBox")->SetAsBoolean(limit->Visible());
  Part<CheckBox>(this, "LimitUserCanMoveCheckBox")->SetAsBoolean(limit->UserCanMove());
  Part<CheckBox>(this, "LimitPopupEnabledCheckBox")->SetAsBoolean(limit->PopupEnabled());
  Part<Edit>(this, "LimitLayerEdit")->SetAsInteger(limit->Layer());
  Part<ComboBox>(this, "LimitStyleComboBox")->SetAsInteger(limit->Style());
  // Shown rounded to the edit's digits. LimitChange compares against this same text to leave an
  // untouched position alone.
  Part<Edit>(this, "LimitLine1PositionEdit")->SetAsFloat(limit->Line1Position());
  Part<Edit>(this, "LimitLine2PositionEdit")->SetAsFloat(limit->Line2Position());
  Part<ColorPicker>(this, "LimitColorPicker")->SetColor(limit->Color());
  Part<ComboBox>(this, "LimitLineStyleComboBox")->SetAsInteger(limit->LineStyle());
  Part<Edit>(this, "LimitLineWidthEdit")->SetAsInteger(limit->LineWidth());
  Part<ComboBox>(this, "LimitFillStyleComboBox")->SetAsInteger(limit->FillStyle());
  // Set as text, not as an index, because the limit refers to its axes by name.
  Part<ComboBox>(this, "LimitXAxisNameComboBox")->SetAsString(limit->XAxisName());
  Part<ComboBox>(this, "LimitYAxisNameComboBox")->SetAsString(limit->YAxisName());
}

// Writes the whole limit page as DataCursorChange does for cursors: fetch the selected limit, set
// each property, then refill the page from what the limit kept.
void TgPlotEditorForm::LimitChange(pf::TObject*) {
  auto* limit = dynamic_cast<TgPlotLimit*>(SelectedObject(TgPlotKind::kLimit));
  if (limit == nullptr) return;
  limit->SetName(Part<Edit>(this, "LimitNameEdit")->GetAsString());
  limit->SetVisible(Part<CheckBox>(this, "LimitVisibleCheckBox")->GetAsBoolean());
  limit->SetUserCanMove(Part<CheckBox>(this, "LimitUserCanMoveCheckBox")->GetAsBoolean());
  limit->SetPopupEnabled(Part<CheckBox>(this, "LimitPopupEnabledCheckBox")->GetAsBoolean());
  limit->SetLayer(Part<Edit>(this, "LimitLayerEdit")->GetAsInteger());
  limit->SetStyle(ItemOf<TgPlotLimitStyle, ComboBox>(this, "LimitStyleComboBox", limit->Style()));
  // A line at 100.0 / 3 stays exactly that when, say, only the colour was changed.
  limit->SetLine1Position(FloatOf(this, "LimitLine1PositionEdit", limit->Line1Position()));
  limit->SetLine2Position(FloatOf(this, "LimitLine2PositionEdit", limit->Line2Position()));
  limit->SetColor(Part<ColorPicker>(this, "LimitColorPicker")->Color());
  // The combo's items stand in the order of TPenStyle, and those of the fill style combo in the
  // order of TBrushStyle, since ItemOf casts positions.
  limit->SetLineStyle(
      ItemOf<pf::TPenStyle, ComboBox>(this, "LimitLineStyleComboBox", limit->LineStyle()));
  limit->SetLineWidth(Part<Edit>(this, "LimitLineWidthEdit")->GetAsInteger());
  limit->SetFillStyle(
      ItemOf<pf::TBrushStyle, ComboBox>(this, "LimitFillStyleComboBox", limit->FillStyle()));
  limit->SetXAxisName(Part<ComboBox>(this, "LimitXAxisNameComboBox")->GetAsString());
  limit->SetYAxisName(Part<ComboBox>(this, "LimitYAxisNameComboBox")->GetAsString());
  // Comes after the last setter, so that the page shows the limit's values rather than the typed
  // ones.
  FillLimitPage();
  ListOf(TgPlotKind::kLimit)->Invalidate();
}

// ---- labels ----

namespace {

// The plot's title is its first label.
bool IsTitle(TgPlotMasterManager* master, const TgPlotObject* label) {
  // Compares addresses, so a renamed title is still the title. The tests run from left to right:
  // Count is checked before Items(0) is read, because an empty manager has no first item.
  return label != nullptr && master != nullptr && master->Labels() != nullptr &&
         master->Labels()->Count() > 0 && master->Labels()->Items(0) == label;
}

}  // namespace

// Besides filling the controls, this decides whether the selected label may be removed, so it has
// to run whenever the label selection changes.
void TgPlotEditorForm::FillLabelPage() {
  auto* label = dynamic_cast<TgPlotLabel*>(SelectedObject(TgPlotKind::kLabel));
  SetPageEnabled("Label", label != nullptr);
  // The title stays: the plot keeps its first label.
  Part<pf::TControl>(this, "RemoveLabelButton")
      ->SetEnabled(label != nullptr && !IsTitle(master_, label));
  // The page and the remove button have been disabled by now, so nothing more is needed without a
  // label.
  if (label == nullptr) return;
  Part<Edit>(this, "LabelNameEdit")->SetAsString(label->Name());
  Part<CheckBox>(this, "LabelVisibleCheckBox")->SetAsBoolean(label->Visible());
  // The caption may span several lines, hence a memo. Its text is carried over with the line
  // breaks in it.
  Part<Memo>(this, "LabelCaptionMemo")->SetAsString(label->Caption());
  Part<Edit>(this, "LabelMarginLeftEdit")->SetAsFloat(label->MarginLeft());
  Part<Edit>(this, "LabelMarginTopEdit")->SetAsFloat(label->MarginTop());
  Part<Edit>(this, "LabelMarginRightEdit")->SetAsFloat(label->MarginRight());
  Part<Edit>(this, "LabelMarginBottomEdit")->SetAsFloat(label->MarginBottom());
  Part<RadioGroup>(this, "LabelAlignmentRadioGroup")->SetAsInteger(label->Alignment());
  ShowFont(this, "LabelFontPicker", label->Font());
}

// Writes the whole label page to the selected label. A title's caption also appears on the plot
// page, which the last step takes care of.
void TgPlotEditorForm::LabelChange(pf::TObject*) {
  auto* label = dynamic_cast<TgPlotLabel*>(SelectedObject(TgPlotKind::kLabel));
  if (label == nullptr) return;
  label->SetName(Part<Edit>(this, "LabelNameEdit")->GetAsString());
  label->SetVisible(Part<CheckBox>(this, "LabelVisibleCheckBox")->GetAsBoolean());
  label->SetCaption(Part<Memo>(this, "LabelCaptionMemo")->GetAsString());
  label->SetMarginLeft(FloatOf(this, "LabelMarginLeftEdit", label->MarginLeft()));
  label->SetMarginTop(FloatOf(this, "LabelMarginTopEdit", label->MarginTop()));
  label->SetMarginRight(FloatOf(this, "LabelMarginRightEdit", label->MarginRight()));
  label->SetMarginBottom(FloatOf(this, "LabelMarginBottomEdit", label->MarginBottom()));
  label->SetAlignment(ItemOf<TgAlignmentHorizontal, RadioGroup>(this, "LabelAlignmentRadioGroup",
                                                                label->Alignment()));
  // The font is handed over only if it differs from the label's, so editing a margin does not
  // cause a repaint for the font.
  WriteFont(this, "LabelFontPicker", label, &TgPlotLabel::Font, &TgPlotLabel::SetFont);
  FillLabelPage();
  ListOf(TgPlotKind::kLabel)->Invalidate();
  // The title has a second set of controls on the plot page, so these are refilled as well. For
  // other labels they do not change and are left alone.
  if (IsTitle(master_, label)) FillTitle();
}

// ---- tables ----

void TgPlotEditorForm::FillTablePage() {
  // The same pattern as the other pages: a null table disables the page and ends the method.
  auto* table = dynamic_cast<TgPlotTable*>(SelectedObject(TgPlotKind::kTable));
  SetPageEnabled("Table", table != nullptr);
  if (table == nullptr) return;
  Part<Edit>(this, "TableNameEdit")->SetAsString(table->Name());
  Part<CheckBox>(this, "TableVisibleCheckBox")->SetAsBoolean(table->Visible());
  Part<CheckBox>(this, "TableEnabledCheckBox")->SetAsBoolean(table->Enabled());
  Part<CheckBox>(this, "TablePopupEnabledCheckBox")->SetAsBoolean(table->PopupEnabled());
  Part<Edit>(this, "TableLeftMarginEdit")->SetAsFloat(table->MarginLeft());
  Part<Edit>(this, "TableTopMarginEdit")->SetAsFloat(table->MarginTop());
  Part<Edit>(this, "TableRightMarginEdit")->SetAsFloat(table->MarginRight());
  Part<Edit>(this, "TableBottomMarginEdit")->SetAsFloat(table->MarginBottom());
  Part<Edit>(this, "TableColumnSpacingEdit")->SetAsFloat(table->ColumnSpacing());
  Part<Edit>(this, "TableRowSpacingEdit")->SetAsFloat(table->RowSpacing());
  Part<Edit>(this, "TableRowsMaxEdit")->SetAsInteger(table->RowsMax());
  // The data and the column titles have separate fonts, each with its own picker.
  ShowFont(this, "TableDataFontPicker", table->DataFont());
  Part<CheckBox>(this, "TableColumnTitlesVisibleCheckBox")
      ->SetAsBoolean(table->ColumnTitlesVisible());
  ShowFont(this, "TableColumnTitlesFontPicker", table->ColumnTitlesFont());
  Part<CheckBox>(this, "TableGridBackGroundTransparentCheckBox")
      ->SetAsBoolean(table->GridBackGroundTransparent());
  Part<ColorPicker>(this, "TableGridBackGroundColorPicker")->SetColor(table->GridBackGroundColor());
  Part<CheckBox>(this, "TableGridLinesShowCheckBox")->SetAsBoolean(table->GridLinesShow());
  Part<ColorPicker>(this, "TableGridLinesColorPicker")->SetColor(table->GridLinesColor());
  // The percentages are floating point, so TableChange reads them back through FloatOf.
  Part<Edit>(this, "TableStartPercentEdit")->SetAsFloat(table->StartPercent());
  Part<Edit>(this, "TableStopPercentEdit")->SetAsFloat(table->StopPercent());
}

// Writes the page's values to the selected table, whichever control reported the change.
void TgPlotEditorForm::TableChange(pf::TObject*) {
  auto* table = dynamic_cast<TgPlotTable*>(SelectedObject(TgPlotKind::kTable));
  if (table == nullptr) return;
  table->SetName(Part<Edit>(this, "TableNameEdit")->GetAsString());
  table->SetVisible(Part<CheckBox>(this, "TableVisibleCheckBox")->GetAsBoolean());
  table->SetEnabled(Part<CheckBox>(this, "TableEnabledCheckBox")->GetAsBoolean());
  table->SetPopupEnabled(Part<CheckBox>(this, "TablePopupEnabledCheckBox")->GetAsBoolean());
  // The controls are named LeftMargin and so on, the properties MarginLeft. The names passed here
  // must be those of the controls.
  table->SetMarginLeft(FloatOf(this, "TableLeftMarginEdit", table->MarginLeft()));
  table->SetMarginTop(FloatOf(this, "TableTopMarginEdit", table->MarginTop()));
  table->SetMarginRight(FloatOf(this, "TableRightMarginEdit", table->MarginRight()));
  table->SetMarginBottom(FloatOf(this, "TableBottomMarginEdit", table->MarginBottom()));
  table->SetColumnSpacing(FloatOf(this, "TableColumnSpacingEdit", table->ColumnSpacing()));
  table->SetRowSpacing(FloatOf(this, "TableRowSpacingEdit", table->RowSpacing()));
  // Taken as an integer, so the text cannot lose digits and no comparison with the current value
  // is needed.
  table->SetRowsMax(Part<Edit>(this, "TableRowsMaxEdit")->GetAsInteger());
  WriteFont(this, "TableDataFontPicker", table, &TgPlotTable::DataFont, &TgPlotTable::SetDataFont);
  table->SetColumnTitlesVisible(
      Part<CheckBox>(this, "TableColumnTitlesVisibleCheckBox")->GetAsBoolean());
  // The getter and the setter must belong to the same font. Mixing the pairs would compare with
  // one font and write to the other.
  WriteFont(this, "TableColumnTitlesFontPicker", table, &TgPlotTable::ColumnTitlesFont,
            &TgPlotTable::SetColumnTitlesFont);
  table->SetGridBackGroundTransparent(
      Part<CheckBox>(this, "TableGridBackGroundTransparentCheckBox")->GetAsBoolean());
  table->SetGridBackGroundColor(Part<ColorPicker>(this, "TableGridBackGroundColorPicker")->Color());
  table->SetGridLinesShow(Part<CheckBox>(this, "TableGridLinesShowCheckBox")->GetAsBoolean());
  table->SetGridLinesColor(Part<ColorPicker>(this, "TableGridLinesColorPicker")->Color());
  // Start and stop are written one after the other, each compared with the value the table holds
  // at that moment.
  table->SetStartPercent(FloatOf(this, "TableStartPercentEdit", table->StartPercent()));
  table->SetStopPercent(FloatOf(this, "TableStopPercentEdit", table->StopPercent()));
}

}  // namespace brindle
