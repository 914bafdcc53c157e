#include "desktop/instruments/opc_item.h"

#include "desktop/instruments/component.h"
#include "platform/forms/class_builder.h"
#include "platform/forms/text_utils.h"

namespace brindle {

using pf::ClassBuilder;
using pf::ClassInfo;

TgOPCItem::TgOPCItem(pf::TCollection* collection) : TCollectionItem(collection) {}

void TgOPCItem::SetComputerName(const std::string& v) {
  computer_name_ = v;
  if (connected_) Connect();
}

void TgOPCItem::SetServerName(const std::string& v) {
  server_name_ = v;
  if (connected_) Connect();
}

void TgOPCItem::SetItemName(const std::string& v) {
  item_name_ = v;
  if (connected_) Connect();
}

void TgOPCItem::SetUpdateRate(int32_t v) {
  update_rate_ = v;
  if (connected_) Connect();
}

void TgOPCItem::SetAutoConnect(bool v) {
  auto_connect_ = v;
  if (connected_) Connect();
}

void TgOPCItem::SetAutoError(bool v) {
  auto_error_ = v;
  if (v) UpdateErrorState();
}

void TgOPCItem::Connect() {
  if (auto_error_) UpdateErrorState();
  Disconnect();
  if (pf::Trim(property_name_).empty() || pf::Trim(server_name_).empty() ||
      pf::Trim(item_name_).empty()) {
    return;
  }
  connected_ = true;
}

void TgOPCItem::StartAutoConnect() {
  try {
    if (auto_error_) UpdateErrorState();
  } catch (const std::exception&) {
    // Connecting on load never fails the load.
  }
}

void TgOPCItem::UpdateErrorState() {
  if (!connected_) return;
  TgOPCItemManager* manager = Manager();
  if (manager == nullptr || manager->Owner == nullptr) return;
  manager->Owner->SetErrorActive(!QualityGood());
}

void TgOPCItem::Receive(const pf::Variant& value, uint16_t quality, pf::TDateTime time_stamp) {
  if (!connected_) return;
  value_ = value;
  quality_ = quality;
  time_stamp_ = time_stamp;
  if (auto_error_) UpdateErrorState();
  TgOPCItemManager* manager = Manager();
  if (manager != nullptr && manager->OnNewData) manager->OnNewData(this);
}

TgOPCItemManager* TgOPCItem::Manager() const {
  auto* items = dynamic_cast<TgOPCItemCollection*>(Collection());
  return items ? items->manager : nullptr;
}

const ClassInfo& TgOPCItem::StaticClass() {
  using B = TgOPCItem;
  static const ClassInfo& info =
      ClassBuilder<B>("TgOPCItem")
          .Property("PropertyName", &B::PropertyName, &B::SetPropertyName)
          .Default(std::string())
          .Property("ComputerName", &B::ComputerName, &B::SetComputerName)
          .Default(std::string("Local"))
          .Property("ServerName", &B::ServerName, &B::SetServerName)
          .Default(std::string())
          .Property("ItemName", &B::ItemName, &B::SetItemName)
          .Default(std::string())
          .Property("UpdateRate", &B::UpdateRate, &B::SetUpdateRate)
          .Default(500)
          .Property("AutoConnect", &B::AutoConnect, &B::SetAutoConnect)
          .Default(true)
          .Property("AutoError", &B::AutoError, &B::SetAutoError)
          .Default(false)
          .Build();
  return info;
}

TgOPCItemCollection::TgOPCItemCollection(TgOPCItemManager* m)
    : TCollection(TgOPCItem::StaticClass()), manager(m) {}

const ClassInfo& TgOPCItemCollection::StaticClass() {
  static const ClassInfo& info = ClassBuilder<TgOPCItemCollection>("TgOPCItemCollection").Build();
  return info;
}

TgOPCItemManager::TgOPCItemManager() : items_(std::make_unique<TgOPCItemCollection>(this)) {}

TgOPCItemManager::~TgOPCItemManager() { Clear(); }

TgOPCItem* TgOPCItemManager::Add() { return static_cast<TgOPCItem*>(items_->Add()); }

void TgOPCItemManager::Clear() {
  while (items_->Count() > 0) {
    TgOPCItem* first = Items(0);
    first->Disconnect();
    delete first;
  }
}

int TgOPCItemManager::Count() const { return items_->Count(); }

TgOPCItem* TgOPCItemManager::Items(int index) const {
  return static_cast<TgOPCItem*>(items_->Items(index));
}

int TgOPCItemManager::IndexOf(const TgOPCItem* item) const {
  for (int i = 0; i < Count(); ++i)
    if (Items(i) == item) return i;
  return -1;
}

void TgOPCItemManager::WriteItems(pf::TWriter& writer) const {
  writer.WriteCollection(items_.get());
}

void TgOPCItemManager::ReadItems(pf::TReader& reader) {
  Clear();
  if (reader.NextValue() != pf::vaCollection) {
    reader.SkipValue();  // not ours: passed over, so that the rest of the form still reads
    return;
  }
  reader.ReadCollection(items_.get());
  for (int i = 0; i < Count(); ++i) Items(i)->StartAutoConnect();
}

}  // namespace brindle
