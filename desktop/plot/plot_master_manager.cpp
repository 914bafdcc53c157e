#include "desktop/plot/plot_master_manager.h"

#include "desktop/plot/plot_axis.h"
#include "desktop/plot/plot_channel.h"

namespace brindle {

TgPlotMasterManager::TgPlotMasterManager(TgPlotObjectOwner* owner) : owner_(owner) {
  const TgPlotObjectHooks hooks = Hooks();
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

  Channels()->SetAxisManagers(XAxes(), YAxes());
  DataViews()->SetAxisManagers(XAxes(), YAxes());
  Limits()->SetAxisManagers(XAxes(), YAxes());
  DataCursors()->SetChannelAndDataViewManagers(Channels(), DataViews());
}

TgPlotMasterManager::~TgPlotMasterManager() {
  // Each manager's end clears its reference here (OnRemove), so read it before freeing.
  static constexpr TgPlotKind kFreeOrder[] = {
      TgPlotKind::kToolBar, TgPlotKind::kLegend, TgPlotKind::kTable,     TgPlotKind::kChannel,
      TgPlotKind::kXAxis,   TgPlotKind::kYAxis,  TgPlotKind::kDataView,  TgPlotKind::kDataCursor,
      TgPlotKind::kLimit,   TgPlotKind::kLabel,  TgPlotKind::kAnnotation};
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
    if (PlotKindOf(object, &kind) && KindManager(kind)) KindManager(kind)->Add(object);
    object->OnSelected = [this](pf::TObject* o) { ObjectSelected(o); };
    object->OnRepaintNow = [this](pf::TObject* o) {
      if (RepaintNow) RepaintNow(o);
    };
    object->SetUserCanEdit(user_can_edit_objects_);
    object->OnEdit = [this](pf::TObject* o) { EditObject(o); };
    object->SetXYAxesReverse(xy_axes_reverse_);
    return;
  }
  if (auto* entry = dynamic_cast<TgPlotTranslationObject*>(item)) {
    if (translation_manager_) translation_manager_->Add(entry);
  }
  // Managers announce themselves from their constructors; this switchboard made them and
  // keeps their references from the start.
}

void TgPlotMasterManager::OnRemove(pf::TObject* item) {
  if (ObjectRemoving) ObjectRemoving(item);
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
    if (object_manager_) object_manager_->Remove(object);
    if (layout_manager_) layout_manager_->Remove(object);
    for (TgPlotKind kind : kRemovalOrder) {
      if (KindManager(kind)) KindManager(kind)->Remove(object);
    }
  }
}

void TgPlotMasterManager::OnRename(pf::TObject* item) {
  auto* object = dynamic_cast<TgPlotObject*>(item);
  if (object == nullptr) return;
  for (TgPlotKind kind : kRemovalOrder) {
    if (KindManager(kind)) KindManager(kind)->BroadcastRenamed(object);
  }
  if (layout_manager_) layout_manager_->BroadcastRenamed(object);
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
  for (TgPlotKind kind : {TgPlotKind::kChannel, TgPlotKind::kXAxis, TgPlotKind::kYAxis}) {
    TgPlotObjectOwnedManager* manager = KindManager(kind);
    for (int i = 0; manager != nullptr && i < manager->Count(); ++i) {
      if (auto* channel = dynamic_cast<TgPlotChannelCustom*>(manager->Items(i))) channel->Clear();
      if (auto* axis = dynamic_cast<TgPlotAxis*>(manager->Items(i))) axis->ResetTracking();
    }
  }
}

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

}  // namespace brindle
