#include "desktop/controls/custom_component.h"

#include <vector>

#include "platform/forms/class_builder.h"

namespace brindle {

using platform::forms::ClassBuilder;
using platform::forms::ClassInfo;
using platform::forms::csInheritable;

const ClassInfo& TQmxCustomComponent::StaticClass() {
  static const ClassInfo& info = ClassBuilder<TQmxCustomComponent>("TQmxCustomComponent").Build();
  return info;
}

const ClassInfo& TQmxBaseController::StaticClass() {
  static const ClassInfo& info = ClassBuilder<TQmxBaseController>("TQmxBaseController")
                                     .Property("About", &TQmxBaseController::About)
                                     .Property("OnChange", &TQmxCustomComponent::OnChange)
                                     .Build();
  return info;
}

TQmxBaseController::TQmxBaseController(TComponent* owner)
    : TQmxCustomComponent(owner),
      clients_(std::make_unique<platform::forms::TList<TQmxChangeLink>>()) {
  SetComponentStyle(ComponentStyle() -
                    platform::forms::TSet<platform::forms::TComponentStyle>{csInheritable});
}

TQmxBaseController::~TQmxBaseController() {
  *alive_ = false;
  for (int i = clients_->Count() - 1; i >= 0; --i) clients_->Items(i)->sender_ = nullptr;
  clients_.reset();
}

void TQmxBaseController::RegisterChanges(TQmxChangeLink* link) {
  if (link == nullptr || clients_ == nullptr) return;
  // A link follows one controller at a time: it leaves the one it followed before.
  if (link->sender_ != nullptr && link->sender_ != this) link->sender_->ForgetLink(link);
  link->sender_ = this;
  clients_->Add(link);
}

void TQmxBaseController::UnregisterChanges(TQmxChangeLink* link) {
  if (clients_ == nullptr) return;
  const int index = clients_->IndexOf(link);
  if (index < 0) return;
  clients_->Delete(index);
  // The sender stays while another registration of the same link remains, so that the
  // link's destructor still finds it.
  if (clients_->IndexOf(link) < 0) link->sender_ = nullptr;
}

void TQmxBaseController::ForgetLink(TQmxChangeLink* link) {
  if (clients_ != nullptr) {
    while (clients_->Remove(link) >= 0) {
    }
  }
  link->sender_ = nullptr;
}

void TQmxBaseController::DoChange() {
  if (Updating() || IsLoading()) return;
  // Any handler may free this controller (and its owner): the round ends there.
  const std::shared_ptr<bool> alive = alive_;
  TQmxCustomComponent::DoChange();
  if (!*alive || clients_ == nullptr) return;
  // A handler may unregister (and free) links or register new ones: notify from a copy
  // and skip the links that left in the meantime.
  const std::vector<TQmxChangeLink*> round = clients_->Items();
  for (TQmxChangeLink* link : round) {
    if (!*alive || clients_ == nullptr) return;
    if (clients_->IndexOf(link) >= 0) link->DoChange();
  }
}

const ClassInfo& TQmxChangeLink::StaticClass() {
  static const ClassInfo& info = ClassBuilder<TQmxChangeLink>("TQmxChangeLink").Build();
  return info;
}

TQmxChangeLink::~TQmxChangeLink() {
  if (sender_ != nullptr) sender_->ForgetLink(this);
}

void TQmxChangeLink::DoChange() {
  if (OnChange) OnChange(sender_);
}

}  // namespace brindle
