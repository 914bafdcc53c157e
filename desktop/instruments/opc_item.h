// The bindings of a component's published properties to OPC Data Access items: each item
// names a computer, a server, an item and the property that receives its values, keeps
// one group with that one item on the server, receives its changes through the DA 2.0
// callback or else the DA 1.0 stream, and writes values back synchronously. The manager
// owns a component's items and streams them as the form property "OPCItems" (a
// collection).
//
// Everything runs on the GUI thread: the transport posts the server's calls there.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "desktop/instruments/opc_classes.h"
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
  // Disconnects; what that raises is swallowed.
  ~TgOPCItem() override;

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

  // Connects (again) when PropertyName, ServerName and ItemName are all given: the
  // server, its shutdown sink, a group, the item and its data sink. Raises the failing
  // step's message, disconnected again.
  void Connect();
  // Lets go of the sinks, the item, the group and the server, each only when held.
  void Disconnect();
  // After reading: mirrors the quality (with AutoError) and, with AutoConnect outside
  // design time, connects. Never raises.
  void StartAutoConnect();
  // Nothing when not connected; else writes the value, raising "Data Write Failure" and
  // what is missing.
  void WriteValue(const pf::Variant& value);
  bool Connected() const { return connected_; }
  // The server asked its clients to go: data sinks, item and group are dropped, the
  // server kept and the item still marked connected; only Connect recovers.
  void OnShutdownRequest(com::IUnknown* sender, const std::string& reason);
  // What the connection holds, for tests.
  bool HasServer() const { return static_cast<bool>(server_); }
  bool HasGroup() const { return static_cast<bool>(group_); }
  bool UsesDataStream() const { return stream_connection_ != 0; }

  // (quality AND 0xC0) = 0xC0.
  bool QualityGood() const { return (quality_ & 0xC0) == 0xC0; }
  // While connected, the owning component's ErrorActive := not QualityGood.
  void UpdateErrorState();

  // What the server sent last. Receive stores it and, while connected, mirrors the quality
  // (with AutoError) and tells the manager's new-data link; both sinks end here.
  const pf::Variant& Value() const { return value_; }
  uint16_t Quality() const { return quality_; }
  pf::TDateTime TimeStamp() const { return time_stamp_; }
  void Receive(const pf::Variant& value, uint16_t quality, pf::TDateTime time_stamp);

  TgOPCItemManager* Manager() const;

 private:
  // With a computer: found through GetOPCServerClassID and made there; else by the local
  // registry. Raises "Failed to Connect to Server" as the connection step does.
  void CreateServer(const std::string& computer);
  void DropData();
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
  com::ComPtr<opc::IOPCServer> server_;
  com::ComPtr<opc::IOPCItemMgt> group_;
  opc::OPCHANDLE server_group_ = 0;
  opc::OPCHANDLE server_item_ = 0;
  bool has_item_ = false;
  com::VARTYPE canonical_type_ = com::VT_EMPTY;
  com::ComPtr<TgOPCDataCallback> data_callback_;
  com::DWORD callback_cookie_ = 0;
  com::ComPtr<TgOPCAdviseSink> advise_sink_;
  com::DWORD stream_connection_ = 0;
  com::ComPtr<TgOPCShutdownCallback> shutdown_callback_;
  com::DWORD shutdown_cookie_ = 0;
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
