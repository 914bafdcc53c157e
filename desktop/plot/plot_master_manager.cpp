/*
 * Routes the events of one plot's objects and managers to the parties that must hear of them, and
 * runs the plot's editor window. An object's Insert arrives in OnInsert, which files the object
 * with the managers and ties its remaining callbacks to this switchboard; renames and selections
 * are then broadcast, and destruction arrives in OnRemove, which undoes the filing. The manager
 * pointers are the shared state: each turns null as its manager ends, so the handlers test them
 * before use. The editor is made on demand, and a single pointer tracks it until its own OnDestroy
 * clears it.
 */
#include "desktop/plot/plot_master_manager.h"

#include "desktop/plot/plot_axis.h"
#include "desktop/plot/plot_channel.h"
#include "desktop/plot/plot_component.h"
#include "desktop/plot/plot_editor_form.h"

namespace brindle {

TgPlotMasterManager::TgPlotMasterManager(TgPlotObjectOwner* owner) : owner_(owner) {
  const TgPlotObjectHooks hooks = Hooks();
  // A manager can report through the hooks while it is still being built. Members not yet assigned
  // are null by their initialisers, and the null tests in OnInsert rely on that.
  object_manager_ = new TgPlotObjectManager(owner, hooks);
  auto keep = [this](TgPlotObjectOwnedManager* manager) {
    kind_managers_[static_cast<size_t>(manager->Kind())] = manager;
  };
  keep(new TgPlotToolBarManager(owner, hooks));
  keep(new TgPlotLegendManager(owner, hooks));
  keep(new TgPlotTableManager(owner, hooks));
  keep(new TgPlotChannelManager(owner, hooks));
  keep(new TgPlotDataCursorManager(owner, hooks));
  keep(new TgPlotDataViewManager(owner, hooks));
  keep(new TgPlotXAxisManager(owner, hooks));
  keep(new TgPlotYAxisManager(owner, hooks));
  keep(new TgPlotLimitManager(owner, hooks));
  keep(new TgPlotLabelManager(owner, hooks));
  keep(new TgPlotAnnotationManager(owner, hooks));
  layout_manager_ = new TgPlotLayoutManager(owner, hooks);
  translation_manager_ = new TgPlotTranslationManager(hooks.on_insert, hooks.on_remove);
  channel_class_ = Channels()->ChannelClass();

  // The links need both ends to exist: the channel manager, for one, is built before the axis
  // managers, so wiring waits until all are made.
  Channels()->SetAxisManagers(XAxes(), YAxes());
  DataViews()->SetAxisManagers(XAxes(), YAxes());
  Limits()->SetAxisManagers(XAxes(), YAxes());
  DataCursors()->SetChannelAndDataViewManagers(Channels(), DataViews());
}

TgPlotMasterManager::~TgPlotMasterManager() {
  // The editor goes first: it still reads the managers while it ends.
  delete editor_;
  // Each manager's end clears its reference here (OnRemove), so read it before freeing.
  static constexpr TgPlotKind kFreeOrder[] = {
      TgPlotKind::kToolBar, TgPlotKind::kLegend, TgPlotKind::kTable,     TgPlotKind::kChannel,
      TgPlotKind::kXAxis,   TgPlotKind::kYAxis,  TgPlotKind::kDataView,  TgPlotKind::kDataCursor,
      TgPlotKind::kLimit,   TgPlotKind::kLabel,  TgPlotKind::kAnnotation};
  // Objects that die with their manager still report to OnRemove, which passes them on to the
  // object and layout managers, so those two outlive the kind managers.
  for (TgPlotKind kind : kFreeOrder) delete KindManager(kind);
  delete translation_manager_;
  delete object_manager_;
  delete layout_manager_;
}

TgPlotObjectHooks TgPlotMasterManager::Hooks() {
  return {[this](pf::TObject* o) { OnChange(o); }, [this](pf::TObject* o) { OnInsert(o); },
          [this](pf::TObject* o) { OnRemove(o); }, [this](pf::TObject* o) { OnRename(o); }};
}

void TgPlotMasterManager::OnInsert(pf::TObject* item) {
  if (auto* object = dynamic_cast<TgPlotObject*>(item)) {
    if (object_manager_) object_manager_->Add(object);
    if (layout_manager_) layout_manager_->Add(object);
    TgPlotKind kind;
    // kind has no value until PlotKindOf has succeeded, so the lookups must stay to the right of
    // that test.
    if (PlotKindOf(object, &kind) && KindManager(kind)) KindManager(kind)->Add(object);
    object->OnSelected = [this](pf::TObject* o) { ObjectSelected(o); };
    object->OnRepaintNow = [this](pf::TObject* o) {
      if (RepaintNow) RepaintNow(o);
    };
    // SetUserCanEditObjects reaches only objects already filed, so a newcomer takes the current
    // flag here, and the axis flag below likewise.
    object->SetUserCanEdit(user_can_edit_objects_);
    object->OnEdit = [this](pf::TObject* o) { EditObject(o); };
    object->SetXYAxesReverse(xy_axes_reverse_);
    if (editor_ != nullptr && !editor_->Closing()) editor_->ObjectInserted(object);
    return;
  }
  if (auto* entry = dynamic_cast<TgPlotTranslationObject*>(item)) {
    if (translation_manager_) translation_manager_->Add(entry);
  }
  // Managers announce themselves from their constructors; this switchboard made them and
  // keeps their references from the start.
}

void TgPlotMasterManager::OnRemove(pf::TObject* item) {
  // Sent for whatever is ending, managers and translation entries included, and before any list
  // changes, so the plot can let go of the item while it is still filed.
  if (ObjectRemoving) ObjectRemoving(item);
  // Managers are matched by address, not by type: an end reported from a base-class destructor
  // finds the derived type already gone.
  if (item == object_manager_) {
    object_manager_ = nullptr;
    return;
  }
  if (item == layout_manager_) {
    layout_manager_ = nullptr;
    return;
  }
  if (item == translation_manager_) {
    translation_manager_ = nullptr;
    return;
  }
  for (auto& manager : kind_managers_) {
    if (item == manager) {
      manager = nullptr;
      return;
    }
  }
  if (auto* entry = dynamic_cast<TgPlotTranslationObject*>(item)) {
    if (translation_manager_) translation_manager_->Remove(entry);
    return;
  }
  if (auto* object = dynamic_cast<TgPlotObject*>(item)) {
    if (editor_ != nullptr && !editor_->Closing()) editor_->ObjectRemoved(object);
    if (object_manager_) object_manager_->Remove(object);
    if (layout_manager_) layout_manager_->Remove(object);
    // The kind is not looked up, as an object reporting from a base-class destructor no longer has
    // its derived type. Each kind manager is asked instead, so Remove must accept an object the
    // manager does not hold.
    for (TgPlotKind kind : kRemovalOrder) {
      if (KindManager(kind)) KindManager(kind)->Remove(object);
    }
  }
}

void TgPlotMasterManager::OnRename(pf::TObject* item) {
  auto* object = dynamic_cast<TgPlotObject*>(item);
  if (object == nullptr) return;
  // Goes to every kind manager, not only the renamed object's own, so objects of other kinds hear
  // of it too; the editor follows once they have been told.
  for (TgPlotKind kind : kRemovalOrder) {
    if (KindManager(kind)) KindManager(kind)->BroadcastRenamed(object);
  }
  if (layout_manager_) layout_manager_->BroadcastRenamed(object);
  if (editor_ != nullptr && !editor_->Closing()) editor_->ObjectRenamed(object);
}

void TgPlotMasterManager::OnChange(pf::TObject* sender) {
  if (Changed) Changed(sender);
}

void TgPlotMasterManager::ObjectSelected(pf::TObject* item) {
  auto* object = dynamic_cast<TgPlotObject*>(item);
  if (object == nullptr) return;
  for (TgPlotKind kind : kRemovalOrder) {
    if (KindManager(kind)) KindManager(kind)->BroadcastSelected(object);
  }
  if (layout_manager_) layout_manager_->BroadcastSelected(object);
}

void TgPlotMasterManager::SetUserCanEditObjects(bool value) {
  user_can_edit_objects_ = value;
  for (TgPlotObjectOwnedManager* manager : kind_managers_) {
    if (manager == nullptr) continue;
    for (int i = 0; i < manager->Count(); ++i) manager->Items(i)->SetUserCanEdit(value);
  }
}

void TgPlotMasterManager::SetXYAxesReverse(bool value) {
  xy_axes_reverse_ = value;
  if (layout_manager_) layout_manager_->SetXYAxesReverse(value);
  for (TgPlotObjectOwnedManager* manager : kind_managers_) {
    if (manager == nullptr) continue;
    for (int i = 0; i < manager->Count(); ++i) manager->Items(i)->SetXYAxesReverse(value);
  }
  if (RepaintNow) RepaintNow(this);
}

int TgPlotMasterManager::AddObject(TgPlotKind kind) {
  TgPlotObjectOwnedManager* manager = KindManager(kind);
  // CreateObject only makes the object; Insert fires the hook that leads to OnInsert, where the
  // kind manager adds it. With two objects there before, Count is 3 afterwards and the result is
  // 2, the new object's index.
  TgPlotObject* object = manager->CreateObject();
  object->Insert();
  return manager->Count() - 1;
}

void TgPlotMasterManager::SetChannelClass(TgPlotObjectClass channel_class) {
  channel_class_ = channel_class;
  if (Channels()) Channels()->SetChannelClass(channel_class);
}

void TgPlotMasterManager::SetAllToolBarsVisible(bool value) {
  TgPlotObjectOwnedManager* toolbars = ToolBars();
  for (int i = 0; toolbars && i < toolbars->Count(); ++i) toolbars->Items(i)->SetVisible(value);
}

void TgPlotMasterManager::ClearSelection() {
  if (object_manager_) object_manager_->ClearSelection();
}

void TgPlotMasterManager::ResetDataState() {
  // Channels come first, so their data is cleared before the axes reset their tracking.
  for (TgPlotKind kind : {TgPlotKind::kChannel, TgPlotKind::kXAxis, TgPlotKind::kYAxis}) {
    TgPlotObjectOwnedManager* manager = KindManager(kind);
    for (int i = 0; manager != nullptr && i < manager->Count(); ++i) {
      if (auto* channel = dynamic_cast<TgPlotChannelCustom*>(manager->Items(i))) channel->Clear();
      if (auto* axis = dynamic_cast<TgPlotAxis*>(manager->Items(i))) axis->ResetTracking();
    }
  }
}

// The static_cast holds because the constructor files each manager under its own Kind; an accessor
// paired with the wrong kind would still compile but yield a pointer of the wrong type. A manager
// that has ended gives null.
#define KIND_ACCESSOR(Type, Name, Kind) \
  Type* TgPlotMasterManager::Name() const { return static_cast<Type*>(KindManager(Kind)); }
KIND_ACCESSOR(TgPlotToolBarManager, ToolBars, TgPlotKind::kToolBar)
KIND_ACCESSOR(TgPlotLegendManager, Legends, TgPlotKind::kLegend)
KIND_ACCESSOR(TgPlotTableManager, Tables, TgPlotKind::kTable)
KIND_ACCESSOR(TgPlotXAxisManager, XAxes, TgPlotKind::kXAxis)
KIND_ACCESSOR(TgPlotYAxisManager, YAxes, TgPlotKind::kYAxis)
KIND_ACCESSOR(TgPlotChannelManager, Channels, TgPlotKind::kChannel)
KIND_ACCESSOR(TgPlotDataViewManager, DataViews, TgPlotKind::kDataView)
KIND_ACCESSOR(TgPlotDataCursorManager, DataCursors, TgPlotKind::kDataCursor)
KIND_ACCESSOR(TgPlotLimitManager, Limits, TgPlotKind::kLimit)
KIND_ACCESSOR(TgPlotLabelManager, Labels, TgPlotKind::kLabel)
KIND_ACCESSOR(TgPlotAnnotationManager, Annotations, TgPlotKind::kAnnotation)
#undef KIND_ACCESSOR

// ---- the plot editor ----

TgPlotEditorForm* TgPlotMasterManager::Editor() {
  // A stay-on-top editor that was closed is only marked as closing. Deleting it runs the OnDestroy
  // handler set below, which nulls editor_, so the next test falls through and a new form is made.
  if (editor_ != nullptr && editor_->Closing()) {
    delete editor_;
  }
  if (editor_ != nullptr) return editor_;
  auto* plot = dynamic_cast<TgPlotComponent*>(owner_);
  auto* form = new TgPlotEditorForm(plot);
  editor_ = form;
  // The form can be freed by ShowEditor, by this object or by the plot that owns it. Comparing
  // with form keeps an older form's end from clearing a newer editor.
  form->OnDestroy = [this, form](pf::TObject*) {
    if (editor_ == form) editor_ = nullptr;
  };
  form->SetMasterManager(this);
  form->FillLists();
  // A stay-on-top editor ends when it closes; it is freed on the next use or with the plot,
  // never inside its own close.
  form->OnClose = [this, form](pf::TObject*, pf::TCloseAction&) {
    // The style is read at closing time. For a modal editor the mark stays off, because ShowEditor
    // deletes that form itself once ShowModal returns.
    auto* p = dynamic_cast<TgPlotComponent*>(owner_);
    if (p != nullptr && p->EditorFormStyle() == gpfsStayOnTop) form->SetClosing(true);
  };
  form->OnActivate = [form](pf::TObject*) {
    // A stay-on-top editor can be left and returned to while the plot changes, so its pages are
    // read afresh on each activation.
    if (form->FormStyle() == pf::fsStayOnTop && !form->Closing()) form->RefreshAllPages();
  };
  form->RefreshAllPages();
  form->RestorePages(page_indexes_);
  TranslateForm(form);
  return form;
}

void TgPlotMasterManager::ShowEditor() {
  TgPlotEditorForm* form = Editor();
  auto* plot = dynamic_cast<TgPlotComponent*>(owner_);
  if (plot != nullptr) form->FillControlPage(*plot);
  if (plot != nullptr && plot->EditorFormStyle() == gpfsStayOnTop) {
    form->SetFormStyle(pf::fsStayOnTop);
    form->Show();
    page_indexes_ = form->ActivePages();
    return;
  }
  form->ShowModal();
  // The tabs must be read before the form is deleted; the delete then clears editor_ through
  // OnDestroy.
  page_indexes_ = form->ActivePages();
  delete form;
}

void TgPlotMasterManager::EditObject(pf::TObject* object) {
  // Makes or reuses the form so that the page can be chosen before it is shown; ShowEditor below
  // gets the same form back and the choice survives.
  TgPlotEditorForm* form = Editor();
  TgPlotKind kind;
  const char* sheet = nullptr;
  if (PlotKindOf(dynamic_cast<TgPlotObject*>(object), &kind)) {
    switch (kind) {
      case TgPlotKind::kXAxis: sheet = "XAxisTabSheet"; break;
      case TgPlotKind::kYAxis: sheet = "YAxisTabSheet"; break;
      case TgPlotKind::kLegend: sheet = "LegendTabSheet"; break;
      case TgPlotKind::kTable: sheet = "TableTabSheet"; break;
      case TgPlotKind::kToolBar: sheet = "ToolBarTabSheet"; break;
      case TgPlotKind::kDataView: sheet = "DataViewTabSheet"; break;
      case TgPlotKind::kChannel: sheet = "ChannelTabSheet"; break;
      case TgPlotKind::kDataCursor: sheet = "DataCursorTabSheet"; break;
      case TgPlotKind::kLimit: sheet = "LimitTabSheet"; break;
      default: break;
    }
  }
  auto* pages = form->Find<pf::TPageControl>("PageControl");
  auto* page = sheet != nullptr ? form->Find<pf::TTabSheet>(sheet) : nullptr;
  // An X axis, for example, opens XAxisTabSheet and is selected there. Labels and annotations have
  // no sheet name, which leaves page null and the editor on its current tab.
  if (pages != nullptr && page != nullptr) {
    pages->SetActivePage(page);
    form->SelectObject(static_cast<TgPlotObject*>(object));
  }
  ShowEditor();
}

void TgPlotMasterManager::ApplyGeneralPage() {
  auto* plot = dynamic_cast<TgPlotComponent*>(owner_);
  if (editor_ == nullptr || editor_->Closing() || plot == nullptr) return;
  editor_->ApplyControlPage(*plot);
}

void TgPlotMasterManager::TranslateForm(pf::TCustomForm* form) {
  if (form == nullptr || translation_manager_ == nullptr || !translation_manager_->HasEntries()) {
    return;
  }
  if (form == editor_ && editor_->Closing()) return;
  auto translate = [this](const std::string& text) { return translation_manager_->Translate(text); };
  auto translate_items = [&](pf::TStrings* items) {
    for (int i = 0; i < items->Count(); ++i) items->Put(i, translate(items->Strings(i)));
  };
  form->SetCaption(translate(form->Caption()));
  for (int i = 0; i < form->ComponentCount(); ++i) {
    pf::TComponent* component = form->Components(i);
    // An edit's text is a value, not a caption.
    if (dynamic_cast<pf::TCustomEdit*>(component) != nullptr) {
      // A combo box that is also an edit keeps its text, but its list of choices is translated.
      if (auto* combo = dynamic_cast<pf::TComboBox*>(component)) translate_items(combo->Items());
      continue;
    }
    if (auto* control = dynamic_cast<pf::TControl*>(component)) {
      control->SetCaption(translate(control->Caption()));
    }
    if (auto* group = dynamic_cast<TgRadioGroup*>(component)) translate_items(group->Items());
  }
}

}  // namespace brindle
