// Small host services for in-process tests of the Xtras. Every object is owned by the test
// (reference counts are kept only to be checked). Nothing here is thread-safe.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "platform/moa/moa_interfaces.h"
#include "xtras/common/xtra_entry.h"

namespace xtras::testing {

// Counts references; the object is never freed through them.
template <class Interface>
class Counted : public Interface {
 public:
  MoaError QueryInterface(const MoaID*, void** out) override {
    *out = nullptr;
    return kMoaErr_NoInterface;
  }
  MoaUlong AddRef() override { return static_cast<MoaUlong>(++refs); }
  MoaUlong Release() override { return static_cast<MoaUlong>(--refs); }
  int refs = 1;
};

// Zeroed blocks from the C heap; allocation number fail_at (from 1) and, with fail_all,
// every later one, answers null.
class FakeCalloc : public Counted<IMoaCalloc> {
 public:
  void* NRAlloc(size_t size) override;
  void NRFree(void* block) override;
  int allocations = 0;
  int fail_at = 0;
  bool fail_all = false;
  int live = 0;
};

// Records every put in order, failed ones too; a put of fail_key answers fail_error.
class FakeDict : public Counted<IMoaDict> {
 public:
  struct Entry {
    std::string key;
    MoaLong type;
    std::vector<uint8_t> value;
  };
  MoaError Put(MoaLong type, const void* value, MoaLong size, const char* key) override;
  MoaError Get(const char* key, MoaLong* type, void* buffer, MoaLong capacity,
               MoaLong* size) override;
  MoaError Count(MoaLong* count) override;
  std::vector<Entry> puts;
  std::string fail_key;
  MoaError fail_error = kMoaErr_Failed;
};

class FakeCache : public Counted<IMoaCache> {
 public:
  MoaError AddRegistryEntry(IMoaDict* xtraDict, const MoaID* classId, const MoaID* iid,
                            IMoaDict** registryDict) override;
  FakeDict registry;
  MoaID class_id{};
  MoaID iid{};
  MoaError fail_error = kMoaErr_NoErr;
};

// Values are integers, floats, texts, symbols or lists; handles count from 1.
class FakeUtils : public Counted<IMoaMmUtils> {
 public:
  using Value = std::variant<MoaLong, double, std::string, MoaMmSymbol, std::vector<MoaMmValue>>;
  MoaError StringToSymbol(const char* text, MoaMmSymbol* symbol) override;
  MoaError SymbolToString(MoaMmSymbol symbol, char* buffer, MoaLong size) override;
  MoaError ValueType(MoaMmValue value, MoaLong* type) override;
  MoaError ValueToInteger(MoaMmValue value, MoaLong* out) override;
  MoaError ValueToFloat(MoaMmValue value, MoaDouble* out) override;
  MoaError ValueToString(MoaMmValue value, char* buffer, MoaLong size) override;
  MoaError ValueToSymbol(MoaMmValue value, MoaMmSymbol* out) override;
  MoaError IntegerToValue(MoaLong number, MoaMmValue* out) override;
  MoaError FloatToValue(MoaDouble number, MoaMmValue* out) override;
  MoaError StringToValue(const char* text, MoaMmValue* out) override;
  MoaError SymbolToValue(MoaMmSymbol symbol, MoaMmValue* out) override;
  MoaError ValueAddRef(MoaMmValue) override { return kMoaErr_NoErr; }
  MoaError ValueRelease(MoaMmValue) override { return kMoaErr_NoErr; }
  MoaError PrintMessage(const char* text) override;
  MoaError GetDialogParent(MoaLong* reserved, MoaNativeWindow* parent) override;
  MoaError BeginModalDialog(void** token) override;
  MoaError EndModalDialog(void* token) override;
  MoaError NewGCFromNative(const MoaMmNativeGCInfo*, IMoaMmGC**) override {
    return kMoaErr_NotSupported;
  }

  MoaMmSymbol Symbol(const std::string& name);
  MoaMmValue Add(Value value);
  const Value* Find(MoaMmValue value) const;
  std::vector<std::string> messages;
  int modal_depth = 0;
  int modal_runs = 0;
  MoaError modal_error = kMoaErr_NoErr;
  std::map<std::string, MoaMmSymbol> symbols;  // by lower-case name
  std::vector<std::string> names;              // symbol - 1
  std::vector<Value> values;                   // handle - 1
};

class FakeList : public Counted<IMoaMmList> {
 public:
  explicit FakeList(FakeUtils* utils) : utils_(utils) {}
  MoaError NewListValue(MoaMmValue* list) override;
  MoaError AppendValueToList(MoaMmValue list, MoaMmValue value) override;
  MoaError CountElements(MoaMmValue list, MoaLong* count) override;
  MoaError GetValueByIndex(MoaMmValue list, MoaLong index, MoaMmValue* value) override;

 private:
  FakeUtils* utils_;
};

class FakePlayer : public Counted<IMoaDrPlayer> {
 public:
  MoaError GetPlaying(MoaBool* playing) override {
    *playing = playing_now;
    return kMoaErr_NoErr;
  }
  MoaError GetCurrentFrame(MoaLong* frame) override {
    *frame = 1;
    return kMoaErr_NoErr;
  }
  MoaBool playing_now = 0;
};

class FakeAssetCallback : public Counted<IMoaMmAssetCallback> {
 public:
  MoaError NotifyChanged(MoaLong value) override {
    changes.push_back(value);
    return kMoaErr_NoErr;
  }
  MoaError SendSpriteMessage(MoaLong msg, void*) override {
    sprite_messages.push_back(msg);
    return kMoaErr_NoErr;
  }
  MoaError Refresh() override { return kMoaErr_NoErr; }
  std::vector<MoaLong> changes;
  std::vector<MoaLong> sprite_messages;
};

// The running script's object: records each handler call as the handler's name and its
// integer arguments.
class FakeScriptObject : public Counted<IMoaDrScriptObject> {
 public:
  explicit FakeScriptObject(FakeUtils* utils) : utils_(utils) {}
  MoaError CallHandler(MoaMmSymbol handler, MoaLong argCount, const MoaMmValue* args,
                       MoaMmValue* result) override;
  std::vector<std::string> calls;

 private:
  FakeUtils* utils_;
};

class FakeScriptHost : public Counted<IMoaDrScriptHost> {
 public:
  explicit FakeScriptHost(FakeScriptObject* object) : object_(object) {}
  MoaError GetActiveObject(IMoaDrScriptObject** object) override {
    object_->AddRef();
    *object = object_;
    return kMoaErr_NoErr;
  }

 private:
  FakeScriptObject* object_;
};

// A memory stream; reads and writes fail once they would pass byte fail_at (when set).
class FakeStream : public Counted<IMoaStream> {
 public:
  MoaError Open(MoaLong mode) override;
  MoaError Close() override;
  MoaError Read(void* buffer, MoaUlong count, MoaUlong* actual) override;
  MoaError Write(const void* buffer, MoaUlong count, MoaUlong* actual) override;
  MoaError GetPosition(MoaUlong* position) override;
  MoaError SetPosition(MoaUlong position) override;
  MoaError GetEnd(MoaUlong* end) override;
  std::vector<uint8_t> bytes;
  size_t position = 0;
  int64_t fail_at = -1;
  MoaError open_error = kMoaErr_NoErr;
  std::vector<MoaLong> opens;
  int closes = 0;
};

// The host: one callback for every instance, the services above, and the instances it
// makes of an Xtra's classes (allocated from calloc with the table's sizes).
class FakeHost : public Counted<IMoaCallback> {
 public:
  explicit FakeHost(XtraClassTable table);
  ~FakeHost();
  MoaError QueryInterface(const MoaID* iid, void** out) override;
  MoaError MoaCreateInstance(const MoaID* classId, const MoaID* iid, void** out) override;
  MoaError BeginUsingResources(void* xtraFileRef, void** module) override;
  MoaError EndUsingResources(void* xtraFileRef, void* module) override;

  // A new instance of the class with one reference held by its unknown; null on failure.
  void* NewInstance(const MoaID& class_id);
  // The instance's unknown reference count.
  int InstanceRefs(void* instance) const;
  // Instances not yet destroyed.
  int live_instances = 0;
  int resource_depth = 0;

  FakeCalloc calloc;
  FakeUtils utils;
  FakeList list{&utils};
  FakePlayer player;
  FakeScriptObject script_object{&utils};
  FakeScriptHost script_host{&script_object};
  bool offer_player = true;
  bool offer_script_host = false;

 private:
  class InstanceUnknown;
  XtraClassTable table_;
};

}  // namespace xtras::testing
