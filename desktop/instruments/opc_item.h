// The bindings of a component's published properties to OPC Data Access items, as data:
// each item names a computer, a server, an item and the property that receives its
// values, and holds the last value, its quality and time stamp. The manager owns a
// component's items and streams them as the form property "OPCItems" (a collection).
//
// Talking to servers comes later: Connect marks an item connected when it names a
// property, a server and an item; Disconnect and WriteValue do nothing more.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/forms/collection.h"
#include "platform/forms/date_time.h"
#include "platform/forms/filer.h"
#include "platform/forms/variant.h"

namespace brindle {

namespace pf = platform::forms;

class TgOPCItemManager;

class TgOPCItem : public pf::TCollectionItem {
 public:
  KVX_FORMS_CLASS(TgOPCItem, pf::TCollectionItem)
  explicit TgOPCItem(pf::TCollection* collection);

  const std::string& PropertyName() const { return property_name_; }
  void SetPropertyName(const std::string& v) { property_name_ = v; }
  const std::string& ComputerName() const { return computer_name_; }
  void SetComputerName(const std::string& v);
  const std::string& ServerName() const { return server_name_; }
  void SetServerName(const std::string& v);
  const std::string& ItemName() const { return item_name_; }
  void SetItemName(const std::string& v);
  int32_t UpdateRate() const { return update_rate_; }
  void SetUpdateRate(int32_t v);
  bool AutoConnect() const { return auto_connect_; }
  void SetAutoConnect(bool v);
  bool AutoError() const { return auto_error_; }
  // Switching it on mirrors the quality into the component at once.
  void SetAutoError(bool v);

  // Marks the item connected when PropertyName, ServerName and ItemName are all given.
  void Connect();
  void Disconnect() { connected_ = false; }
  // Only mirrors the quality (with AutoError) until items talk to servers.
  void StartAutoConnect();
  void WriteValue(const pf::Variant& value) {}
  bool Connected() const { return connected_; }

  // (quality AND 0xC0) = 0xC0.
  bool QualityGood() const { return (quality_ & 0xC0) == 0xC0; }
  // While connected, the owning component's ErrorActive := not QualityGood.
  void UpdateErrorState();

  // What the server sent last. Receive stores it and, while connected, mirrors the quality
  // (with AutoError) and tells the manager's new-data link.
  const pf::Variant& Value() const { return value_; }
  uint16_t Quality() const { return quality_; }
  pf::TDateTime TimeStamp() const { return time_stamp_; }
  void Receive(const pf::Variant& value, uint16_t quality, pf::TDateTime time_stamp);

  TgOPCItemManager* Manager() const;

 private:
  std::string property_name_;
  std::string computer_name_ = "Local";
  std::string server_name_;
  std::string item_name_;
  int32_t update_rate_ = 500;
  bool auto_connect_ = true;
  bool auto_error_ = false;
  bool connected_ = false;
  pf::Variant value_;
  uint16_t quality_ = 0;
  pf::TDateTime time_stamp_ = 0;
};

class TgComponent;

// The collection behind a manager, which its items find their manager through.
class TgOPCItemCollection : public pf::TCollection {
 public:
  KVX_FORMS_CLASS(TgOPCItemCollection, pf::TCollection)
  explicit TgOPCItemCollection(TgOPCItemManager* manager);
  TgOPCItemManager* const manager;
};

// The items of one component; it owns them.
class TgOPCItemManager {
 public:
  TgOPCItemManager();
  ~TgOPCItemManager();

  TgOPCItem* Add();
  // Frees every item, first to last.
  void Clear();
  int Count() const;
  TgOPCItem* Items(int index) const;
  int IndexOf(const TgOPCItem* item) const;
  bool HasItems() const { return Count() > 0; }

  // "OPCItems": the collection of the items' stored properties. Reading replaces the
  // items and runs StartAutoConnect on each.
  void WriteItems(pf::TWriter& writer) const;
  void ReadItems(pf::TReader& reader);

  // Set by the owner.
  TgComponent* Owner = nullptr;
  std::function<bool()> IsDesigning;
  std::function<void(TgOPCItem* item)> OnNewData;
  std::function<void(const std::string& property_name, pf::TVarType& type)> RequestedDataType;

 private:
  friend class TgOPCItem;
  std::unique_ptr<TgOPCItemCollection> items_;
};

}  // namespace brindle
