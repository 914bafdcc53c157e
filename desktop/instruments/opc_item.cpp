/*
 * Keeps a live link between a component's property and a value on an OPC server. Connect builds
 * the link from the outside in, server, group, item and data sink, and Disconnect takes it apart;
 * a setter called on a connected item runs the pair again. Values from either kind of sink go
 * through Receive, which stores them on the item and passes the item to the manager's OnNewData
 * link. Items reach that manager, and through it the component, by way of the collection they sit
 * in. The connected_ flag gates incoming values, writes and error updates alike, so its place in
 * each sequence matters.
 */
#include "desktop/instruments/opc_item.h"

#include "desktop/instruments/component.h"
#include "platform/forms/class_builder.h"
#include "platform/forms/exceptions.h"
#include "platform/forms/text_utils.h"
#include "platform/opc/activation.h"

namespace brindle {

using pf::ClassBuilder;
using pf::ClassInfo;

TgOPCItem::TgOPCItem(pf::TCollection* collection) : TCollectionItem(collection) {
  opc::CoInitializeSecurity();
}

TgOPCItem::~TgOPCItem() {
  try {
    Disconnect();
  } catch (const std::exception&) {
    // An item going away never fails.
  }
}

// The new name is stored before reconnecting, so it stays even when Connect raises, and that
// exception leaves through the setter. On an idle item nothing happens until Connect is called.
void TgOPCItem::SetComputerName(const std::string& v) {
  computer_name_ = v;
  if (connected_) Connect();
}

void TgOPCItem::SetServerName(const std::string& v) {
  server_name_ = v;
  if (connected_) Connect();
}

// Setting an empty name on a connected item leaves it disconnected without an exception: Connect
// lets go of the old link first and then finds a name missing.
void TgOPCItem::SetItemName(const std::string& v) {
  item_name_ = v;
  if (connected_) Connect();
}

void TgOPCItem::SetUpdateRate(int32_t v) {
  update_rate_ = v;
  if (connected_) Connect();
}

// The flag is acted on in StartAutoConnect, so switching it on for an idle item connects nothing
// by itself.
void TgOPCItem::SetAutoConnect(bool v) {
  auto_connect_ = v;
  if (connected_) Connect();
}

void TgOPCItem::SetAutoError(bool v) {
  auto_error_ = v;
  if (v) UpdateErrorState();
}

// A failed activation leaves server_ null and is reported by the last line, outside the try, with
// the plain message. Exceptions raised inside get the longer prefix: an unknown ProgID on the
// local path gives "Exception : Failed to Connect to Server - Invalid class string".
void TgOPCItem::CreateServer(const std::string& computer) {
  try {
    com::CLSID clsid;
    if (!computer.empty()) {
      com::ComPtr<opc::IOPCServerList> list;
      clsid = GetOPCServerClassID(computer, pf::Trim(server_name_), list);
    } else {
      const HRESULT hr = opc::CLSIDFromProgID(pf::Trim(server_name_), &clsid);
      if (com::Failed(hr)) throw pf::Exception("Invalid class string");
    }
    com::ComPtr<opc::IOPCServer> server;
    const HRESULT hr =
        opc::CoCreateInstanceEx(clsid, computer, opc::IOPCServer::kIid, server.PutVoid());
    if (com::Succeeded(hr)) server_ = std::move(server);
  } catch (const pf::Exception& e) {
    throw pf::Exception("Exception : Failed to Connect to Server - " + e.Message());
  }
  if (!server_) throw pf::Exception("Failed to Connect to Server");
}

void TgOPCItem::Connect() {
  // Has an effect only on a reconnect, while connected_ is still true, and mirrors the quality
  // last received.
  if (auto_error_) UpdateErrorState();
  if (server_) Disconnect();
  if (pf::Trim(property_name_).empty() || pf::Trim(server_name_).empty() ||
      pf::Trim(item_name_).empty()) {
    return;
  }
  // Set before the sinks are advised, because Receive drops whatever arrives while it is false,
  // and a first value may come during the advise call.
  connected_ = true;
  try {
    std::string computer = pf::Trim(computer_name_);
    // " local " is trimmed, matches whatever its case and becomes empty, which sends CreateServer
    // down the local path.
    if (pf::SameText(computer, "LOCAL")) computer.clear();
    CreateServer(computer);

    shutdown_callback_ = com::MakeComObject<TgOPCShutdownCallback>();
    shutdown_callback_->Notify = [this](com::IUnknown* sender, const std::string& reason) {
      OnShutdownRequest(sender, reason);
    };
    OPCAdviseShutdown(server_.Get(), shutdown_callback_.Get(), &shutdown_cookie_);

    if (com::Failed(OPCAddGroup(server_.Get(), "", true, &server_group_, &group_,
                                static_cast<uint32_t>(update_rate_))))
      throw pf::Exception("Failed to Add Group");

    // Stays varEmpty when the manager has no RequestedDataType link; in OPC that asks for the
    // item's canonical type.
    pf::TVarType requested = pf::varEmpty;
    TgOPCItemManager* manager = Manager();
    if (manager != nullptr && manager->RequestedDataType)
      manager->RequestedDataType(property_name_, requested);
    if (com::Failed(OPCAddItem(group_.Get(), item_name_, 0, &canonical_type_, &server_item_,
                               static_cast<com::VARTYPE>(requested))))
      throw pf::Exception("Failed to Add Item");
    has_item_ = true;

    data_callback_ = com::MakeComObject<TgOPCDataCallback>();
    data_callback_->Notify = [this](com::IUnknown*) {
      const TOPCSample& s = data_callback_->Sample;
      Receive(s.value, s.quality, s.time_stamp);
    };
    OPCAdviseDataCallback(group_.Get(), data_callback_.Get(), &callback_cookie_);
    // A zero cookie means that the callback was not established. Its sink is dropped before the
    // stream is tried, so one data sink at most feeds the item.
    if (callback_cookie_ == 0) {
      // No DA 2.0 callback on this server: the DA 1.0 stream with time stamps.
      data_callback_->Notify = nullptr;
      data_callback_ = nullptr;
      advise_sink_ = com::MakeComObject<TgOPCAdviseSink>();
      advise_sink_->Notify = [this](com::IUnknown*) {
        const TOPCSample& s = advise_sink_->Sample;
        Receive(s.value, s.quality, s.time_stamp);
      };
      OPCAdviseDataObject(group_.Get(), advise_sink_.Get(), &stream_connection_);
    }
  } catch (...) {
    // Works on a half-built link, since each release checks what is held. The rethrow then keeps
    // the failing step's message.
    Disconnect();
    throw;
  }
}

// Unadvising and removing the item both need group_, so callers release the group afterwards. The
// Notify links are cleared because they capture this item, and a sink that the server still
// references would otherwise call into it.
void TgOPCItem::DropData() {
  if (stream_connection_ != 0 && group_) OPCUnadviseDataObject(group_.Get(), stream_connection_);
  stream_connection_ = 0;
  if (advise_sink_) advise_sink_->Notify = nullptr;
  advise_sink_ = nullptr;
  if (callback_cookie_ != 0 && group_) OPCUnadviseDataCallback(group_.Get(), callback_cookie_);
  callback_cookie_ = 0;
  if (data_callback_) data_callback_->Notify = nullptr;
  data_callback_ = nullptr;
  if (has_item_ && group_) OPCRemoveItem(group_.Get(), server_item_);
  has_item_ = false;
  server_item_ = 0;
}

void TgOPCItem::Disconnect() {
  // Cleared first, so that a value arriving during the teardown is ignored by Receive.
  connected_ = false;
  DropData();
  if (server_) {
    if (shutdown_cookie_ != 0) OPCUnadviseShutdown(server_.Get(), shutdown_cookie_);
    shutdown_cookie_ = 0;
    // The server knows the group by its handle, so this comes before the handle and server_ are
    // cleared.
    if (group_) server_->RemoveGroup(server_group_, 0);
  }
  shutdown_cookie_ = 0;
  if (shutdown_callback_) shutdown_callback_->Notify = nullptr;
  shutdown_callback_ = nullptr;
  group_ = nullptr;
  server_group_ = 0;
  server_ = nullptr;
}

// Leaves connected_ true, so a later setter call rebuilds the link as Connect does, while
// WriteValue raises the message about the missing group. The shutdown sink stays advised until
// Disconnect.
void TgOPCItem::OnShutdownRequest(com::IUnknown*, const std::string&) {
  if (group_) DropData();
  // The group's handle on the server is forgotten with it; the server reference stays.
  callback_cookie_ = 0;
  stream_connection_ = 0;
  has_item_ = false;
  server_item_ = 0;
  group_ = nullptr;
  server_group_ = 0;
}

void TgOPCItem::StartAutoConnect() {
  try {
    if (auto_error_) UpdateErrorState();
    TgOPCItemManager* manager = Manager();
    // A manager without an IsDesigning link counts as running, not designing.
    const bool designing = manager != nullptr && manager->IsDesigning && manager->IsDesigning();
    if (auto_connect_ && !designing) Connect();
  } catch (const std::exception&) {
    // Connecting on load never fails the load: the item stays idle.
  }
}

void TgOPCItem::WriteValue(const pf::Variant& value) {
  if (!connected_) return;
  if (!server_) throw pf::Exception("Data Write Failure - Not Connected to Server");
  if (!group_) throw pf::Exception("Data Write Failure - Not Connected to Group");
  if (!has_item_) throw pf::Exception("Data Write Failure - Not Connected to Item");
  if (com::Failed(OPCWriteItem(group_.Get(), server_item_, value)))
    throw pf::Exception("Data Write Failure");
}

// Quality 0xD8 masks to 0xC0 and clears the error; 0x40 sets it. Quality starts at 0, so a
// connected item shows an error until a good value arrives.
void TgOPCItem::UpdateErrorState() {
  if (!connected_) return;
  TgOPCItemManager* manager = Manager();
  if (manager == nullptr || manager->Owner == nullptr) return;
  manager->Owner->SetErrorActive(!QualityGood());
}

// OnNewData is handed just the item, so value, quality and time must be stored before it runs. The
// error state is updated earlier too, so listeners see the one that belongs to this value.
void TgOPCItem::Receive(const pf::Variant& value, uint16_t quality, pf::TDateTime time_stamp) {
  if (!connected_) return;
  value_ = value;
  quality_ = quality;
  time_stamp_ = time_stamp;
  if (auto_error_) UpdateErrorState();
  TgOPCItemManager* manager = Manager();
  if (manager != nullptr && manager->OnNewData) manager->OnNewData(this);
}

// Null when the item sits in no collection or in one of another class; callers check for it.
TgOPCItemManager* TgOPCItem::Manager() const {
  auto* items = dynamic_cast<TgOPCItemCollection*>(Collection());
  return items ? items->manager : nullptr;
}

const ClassInfo& TgOPCItem::StaticClass() {
  using B = TgOPCItem;
  // The defaults repeat the member initialisers of the class, such as "Local" and 500; keep the
  // two in step.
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

// Passing TgOPCItem's class makes the collection create that type, which the static casts in Add
// and Items rely on.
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
  // Deleting an item also takes it out of the collection, which is what ends this loop.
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
  // Runs before the value's kind is checked, so the old items are gone even when the value is
  // skipped.
  Clear();
  if (reader.NextValue() != pf::vaCollection) {
    reader.SkipValue();  // not ours: passed over, so that the rest of the form still reads
    return;
  }
  reader.ReadCollection(items_.get());
  // Waits until the whole collection is read, when each item has its names and rate. One that
  // cannot connect does not keep the next from trying.
  for (int i = 0; i < Count(); ++i) Items(i)->StartAutoConnect();
}

}  // namespace brindle
