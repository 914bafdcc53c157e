/*
 * Gives an Xtra enough of a host to run inside a test process: memory, a registry dictionary,
 * values, lists, streams, script calls and instance creation. Code under test asks the host's
 * callback for services by interface id. The list and script objects work on the value store in
 * FakeUtils, so a handle made by one means the same to the others. A test sets the failure fields
 * beforehand and reads the plain containers and counters afterwards. Instances live in blocks from
 * the counting allocator and end with the last reference to their unknown.
 */
#include "xtras/common/fake_host.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace xtras::testing {
namespace {

// Cuts the text to fit and still ends it with a zero: "hello" into 4 bytes gives "hel". A null
// buffer or a size below 1 is left untouched.
void CopyText(const std::string& text, char* buffer, MoaLong size) {
  if (buffer == nullptr || size <= 0) return;
  const size_t n = std::min(text.size(), static_cast<size_t>(size - 1));
  std::memcpy(buffer, text.data(), n);
  buffer[n] = '\0';
}

std::string Lower(std::string text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}

}  // namespace

// Refused requests count in allocations too, so fail_at = 3 refuses the third request and, with
// fail_all, the fourth onwards. fail_all has no effect while fail_at is 0.
void* FakeCalloc::NRAlloc(size_t size) {
  ++allocations;
  if ((fail_at != 0 && allocations == fail_at) ||
      (fail_all && fail_at != 0 && allocations > fail_at)) {
    return nullptr;
  }
  ++live;
  // A request for 0 bytes still gets a block, so a null answer is not mistaken for an empty one.
  return std::calloc(1, size == 0 ? 1 : size);
}

void FakeCalloc::NRFree(void* block) {
  // Returning before the count changes keeps live equal to the blocks handed out and not yet given
  // back.
  if (block == nullptr) return;
  --live;
  std::free(block);
}

MoaError FakeDict::Put(MoaLong type, const void* value, MoaLong size, const char* key) {
  Entry entry{key, type, {}};
  const auto* bytes = static_cast<const uint8_t*>(value);
  // The size argument counts only for the other types: a string is measured up to its zero, which
  // is not stored, and a long is 4 bytes.
  if (type == kMoaDictType_String) {
    entry.value.assign(bytes, bytes + std::strlen(static_cast<const char*>(value)));
  } else if (type == kMoaDictType_Long) {
    entry.value.assign(bytes, bytes + 4);
  } else {
    entry.value.assign(bytes, bytes + size);
  }
  puts.push_back(std::move(entry));
  return key == fail_key ? fail_error : kMoaErr_NoErr;
}

MoaError FakeDict::Get(const char* key, MoaLong* type, void* buffer, MoaLong capacity,
                       MoaLong* size) {
  for (const Entry& e : puts) {
    // Entries under fail_key are recorded but stay hidden here, so a refused put reads back as not
    // found. Of several puts with one key, the earliest answers.
    if (e.key != key || e.key == fail_key) continue;
    *type = e.type;
    *size = static_cast<MoaLong>(e.value.size());
    // Type and size are already set at this point, so the caller learns how much room the value
    // needs.
    if (*size > capacity) return kMoaErr_BufferTooSmall;
    std::memcpy(buffer, e.value.data(), e.value.size());
    return kMoaErr_NoErr;
  }
  return kMoaErr_NotFound;
}

// Counts recorded puts, so refused and repeated keys are included.
MoaError FakeDict::Count(MoaLong* count) {
  *count = static_cast<MoaLong>(puts.size());
  return kMoaErr_NoErr;
}

MoaError FakeCache::AddRegistryEntry(IMoaDict*, const MoaID* classId, const MoaID* iid,
                                     IMoaDict** registryDict) {
  if (fail_error != kMoaErr_NoErr) return fail_error;
  class_id = *classId;
  this->iid = *iid;
  // The reference is for the caller to release. Successive calls hand out the same registry, while
  // class_id and iid keep only the latest call's ids.
  registry.AddRef();
  *registryDict = &registry;
  return kMoaErr_NoErr;
}

// Symbols ignore ASCII case and keep their first spelling: if "Play" becomes symbol 1, "PLAY" also
// gives 1, and SymbolToString answers "Play".
MoaMmSymbol FakeUtils::Symbol(const std::string& name) {
  const std::string key = Lower(name);
  auto it = symbols.find(key);
  if (it != symbols.end()) return it->second;
  names.push_back(name);
  // Taken after the push, so numbering starts at 1 and 0 stays free to mean no symbol.
  const auto symbol = static_cast<MoaMmSymbol>(names.size());
  symbols.emplace(key, symbol);
  return symbol;
}

// The new size is the handle, which leaves 0 for void. Nothing here removes values, so handles
// stay good for the life of the object.
MoaMmValue FakeUtils::Add(Value value) {
  values.push_back(std::move(value));
  return values.size();
}

// The pointer leads into the values vector; a later Add may move the storage, so don't hold it
// across one.
const FakeUtils::Value* FakeUtils::Find(MoaMmValue value) const {
  if (value == 0 || value > values.size()) return nullptr;
  return &values[value - 1];
}

MoaError FakeUtils::StringToSymbol(const char* text, MoaMmSymbol* symbol) {
  *symbol = Symbol(text);
  return kMoaErr_NoErr;
}

MoaError FakeUtils::SymbolToString(MoaMmSymbol symbol, char* buffer, MoaLong size) {
  if (symbol == 0 || symbol > names.size()) return kMoaErr_BadValue;
  CopyText(names[symbol - 1], buffer, size);
  return kMoaErr_NoErr;
}

MoaError FakeUtils::ValueType(MoaMmValue value, MoaLong* type) {
  const Value* v = Find(value);
  // Indexed by the variant's alternative, so the order must match the Value declaration: a text is
  // alternative 2 and gives the string type.
  static constexpr MoaLong kTypes[] = {kMoaMmValueType_Integer, kMoaMmValueType_Float,
                                       kMoaMmValueType_String, kMoaMmValueType_Symbol,
                                       kMoaMmValueType_List};
  *type = v == nullptr ? kMoaMmValueType_Void : kTypes[v->index()];
  return kMoaErr_NoErr;
}

// Floats lose their fraction towards zero: 2.9 gives 2 and -2.9 gives -2. Other kinds answer an
// error with the output at 0, which CallHandler relies on.
MoaError FakeUtils::ValueToInteger(MoaMmValue value, MoaLong* out) {
  const Value* v = Find(value);
  *out = 0;
  if (v == nullptr) return kMoaErr_BadValue;
  if (const auto* i = std::get_if<MoaLong>(v)) {
    *out = *i;
  } else if (const auto* d = std::get_if<double>(v)) {
    *out = static_cast<MoaLong>(*d);
  } else {
    return kMoaErr_BadValue;
  }
  return kMoaErr_NoErr;
}

MoaError FakeUtils::ValueToFloat(MoaMmValue value, MoaDouble* out) {
  MoaLong i = 0;
  const Value* v = Find(value);
  if (const auto* d = v ? std::get_if<double>(v) : nullptr) {
    *out = *d;
    return kMoaErr_NoErr;
  }
  // Not a float, so the integer path decides; when that fails too, the output becomes 0 and its
  // error is passed on.
  const MoaError err = ValueToInteger(value, &i);
  *out = i;
  return err;
}

// Only texts convert; numbers and symbols are refused and leave an empty string in the buffer.
MoaError FakeUtils::ValueToString(MoaMmValue value, char* buffer, MoaLong size) {
  const Value* v = Find(value);
  const auto* text = v ? std::get_if<std::string>(v) : nullptr;
  CopyText(text ? *text : std::string(), buffer, size);
  return text ? kMoaErr_NoErr : kMoaErr_BadValue;
}

MoaError FakeUtils::ValueToSymbol(MoaMmValue value, MoaMmSymbol* out) {
  const Value* v = Find(value);
  const auto* symbol = v ? std::get_if<MoaMmSymbol>(v) : nullptr;
  *out = symbol ? *symbol : 0;
  return symbol ? kMoaErr_NoErr : kMoaErr_BadValue;
}

MoaError FakeUtils::IntegerToValue(MoaLong number, MoaMmValue* out) {
  *out = Add(number);
  return kMoaErr_NoErr;
}

MoaError FakeUtils::FloatToValue(MoaDouble number, MoaMmValue* out) {
  *out = Add(number);
  return kMoaErr_NoErr;
}

MoaError FakeUtils::StringToValue(const char* text, MoaMmValue* out) {
  *out = Add(std::string(text));
  return kMoaErr_NoErr;
}

MoaError FakeUtils::SymbolToValue(MoaMmSymbol symbol, MoaMmValue* out) {
  *out = Add(symbol);
  return kMoaErr_NoErr;
}

MoaError FakeUtils::PrintMessage(const char* text) {
  messages.emplace_back(text);
  return kMoaErr_NoErr;
}

MoaError FakeUtils::GetDialogParent(MoaLong* reserved, MoaNativeWindow* parent) {
  *reserved = 0;
  *parent = 0;
  return kMoaErr_NoErr;
}

MoaError FakeUtils::BeginModalDialog(void** token) {
  if (modal_error != kMoaErr_NoErr) return modal_error;
  ++modal_depth;
  // Unlike modal_depth, this never goes down, so a test can tell that a dialog ran after it has
  // closed.
  ++modal_runs;
  *token = &modal_depth;
  return kMoaErr_NoErr;
}

MoaError FakeUtils::EndModalDialog(void* token) {
  // The address of modal_depth serves as the token, so a token from elsewhere is refused and the
  // depth stays as it was.
  if (token != &modal_depth) return kMoaErr_BadParam;
  --modal_depth;
  return kMoaErr_NoErr;
}

MoaError FakeList::NewListValue(MoaMmValue* list) {
  *list = utils_->Add(std::vector<MoaMmValue>{});
  return kMoaErr_NoErr;
}

MoaError FakeList::AppendValueToList(MoaMmValue list, MoaMmValue value) {
  if (list == 0 || list > utils_->values.size()) return kMoaErr_BadValue;
  // Reaches into the store directly because Find gives only read access.
  auto* items = std::get_if<std::vector<MoaMmValue>>(&utils_->values[list - 1]);
  if (items == nullptr) return kMoaErr_BadValue;
  // Stores the handle, not a copy of the value, so a list appended here shows items added to it
  // later.
  items->push_back(value);
  return kMoaErr_NoErr;
}

MoaError FakeList::CountElements(MoaMmValue list, MoaLong* count) {
  const auto* v = utils_->Find(list);
  const auto* items = v ? std::get_if<std::vector<MoaMmValue>>(v) : nullptr;
  *count = items ? static_cast<MoaLong>(items->size()) : 0;
  return items ? kMoaErr_NoErr : kMoaErr_BadValue;
}

MoaError FakeList::GetValueByIndex(MoaMmValue list, MoaLong index, MoaMmValue* value) {
  const auto* v = utils_->Find(list);
  const auto* items = v ? std::get_if<std::vector<MoaMmValue>>(v) : nullptr;
  // Indexes run from 1 to the element count; index 0 is refused and leaves the output unwritten.
  if (items == nullptr || index < 1 || static_cast<size_t>(index) > items->size()) {
    return kMoaErr_BadValue;
  }
  *value = (*items)[index - 1];
  return kMoaErr_NoErr;
}

MoaError FakeScriptObject::CallHandler(MoaMmSymbol handler, MoaLong argCount,
                                       const MoaMmValue* args, MoaMmValue* result) {
  // The record reads like "name 3 4". An unknown handler number shows as "?", and an argument that
  // isn't a number shows as 0 since the conversion error is ignored.
  std::string call =
      handler >= 1 && handler <= utils_->names.size() ? utils_->names[handler - 1] : "?";
  for (MoaLong i = 0; i < argCount; ++i) {
    MoaLong number = 0;
    utils_->ValueToInteger(args[i], &number);
    call += " " + std::to_string(number);
  }
  calls.push_back(call);
  if (result != nullptr) *result = kMoaMmVoid;
  return kMoaErr_NoErr;
}

MoaError FakeStream::Open(MoaLong mode) {
  // Recorded before the error check, so refused opens are listed too.
  opens.push_back(mode);
  if (open_error != kMoaErr_NoErr) return open_error;
  position = 0;
  // Opening for writing discards the old contents; other modes keep them and just rewind.
  if (mode == kMoaStreamOpen_Write) bytes.clear();
  return kMoaErr_NoErr;
}

MoaError FakeStream::Close() {
  ++closes;
  return kMoaErr_NoErr;
}

MoaError FakeStream::Read(void* buffer, MoaUlong count, MoaUlong* actual) {
  size_t limit = bytes.size();
  // Treats fail_at as the end of the readable bytes. With 10 bytes, fail_at 6 and position 4, a
  // read of 4 delivers 2, moves to 6 and answers StreamFailed.
  if (fail_at >= 0) limit = std::min(limit, static_cast<size_t>(fail_at));
  const size_t n = position < limit ? std::min<size_t>(count, limit - position) : 0;
  if (n > 0) std::memcpy(buffer, bytes.data() + position, n);
  position += n;
  if (actual != nullptr) *actual = static_cast<MoaUlong>(n);
  if (n < count) return fail_at >= 0 ? kMoaErr_StreamFailed : kMoaErr_StreamEnd;
  return kMoaErr_NoErr;
}

MoaError FakeStream::Write(const void* buffer, MoaUlong count, MoaUlong* actual) {
  size_t n = count;
  if (fail_at >= 0) {
    // The part before fail_at is still written, as in a disk filling up. The position test comes
    // first because the unsigned subtraction would wrap beyond it.
    n = position < static_cast<size_t>(fail_at) ? std::min<size_t>(n, fail_at - position) : 0;
  }
  // A position past the end is filled up with zeros: 2 bytes, position 5 and a write of 3 give 8
  // bytes, with 2 to 4 zero.
  if (bytes.size() < position + n) bytes.resize(position + n);
  if (n > 0) std::memcpy(bytes.data() + position, buffer, n);
  position += n;
  if (actual != nullptr) *actual = static_cast<MoaUlong>(n);
  return n < count ? kMoaErr_StreamFailed : kMoaErr_NoErr;
}

MoaError FakeStream::GetPosition(MoaUlong* out) {
  *out = static_cast<MoaUlong>(position);
  return kMoaErr_NoErr;
}

MoaError FakeStream::SetPosition(MoaUlong to) {
  // Not checked against the length; a read from beyond the end delivers nothing.
  position = to;
  return kMoaErr_NoErr;
}

MoaError FakeStream::GetEnd(MoaUlong* end) {
  *end = static_cast<MoaUlong>(bytes.size());
  return kMoaErr_NoErr;
}

// Each instance's own unknown: QueryInterface builds wrappers through the table, the last
// Release destroys the instance and frees it.
class FakeHost::InstanceUnknown : public IMoaUnknown {
 public:
  InstanceUnknown(FakeHost* host, const XtraClassEntry* entry, void* instance)
      : host_(host), entry_(entry), instance_(instance) {}
  virtual ~InstanceUnknown() = default;
  MoaError QueryInterface(const MoaID* iid, void** out) override {
    return GetInterface(host_->table_, instance_, &entry_->class_id, iid, out);
  }
  MoaUlong AddRef() override { return static_cast<MoaUlong>(++refs_); }
  MoaUlong Release() override {
    // Kept in a local because refs_ is gone once the object has deleted itself. The destroy
    // procedure must run before the block it works on is freed.
    const int left = --refs_;
    if (left == 0) {
      entry_->destroy(instance_);
      host_->calloc.NRFree(instance_);
      --host_->live_instances;
      delete this;
    }
    return static_cast<MoaUlong>(left);
  }
  int refs() const { return refs_; }

 private:
  FakeHost* host_;
  const XtraClassEntry* entry_;
  void* instance_;
  int refs_ = 1;
};

FakeHost::FakeHost(XtraClassTable table) : table_(table) {}
FakeHost::~FakeHost() = default;

// The player and script host are found only while their offer flags are set, so a test can play a
// host without them. A successful answer carries a reference for the caller.
MoaError FakeHost::QueryInterface(const MoaID* iid, void** out) {
  IMoaUnknown* found = nullptr;
  if (MoaEqualID(iid, &IID_IMoaMmUtils)) found = &utils;
  if (MoaEqualID(iid, &IID_IMoaMmList)) found = &list;
  if (MoaEqualID(iid, &IID_IMoaDrPlayer) && offer_player) found = &player;
  if (MoaEqualID(iid, &IID_IMoaCalloc)) found = &calloc;
  if (MoaEqualID(iid, &IID_IMoaCallback)) found = this;
  if (MoaEqualID(iid, &IID_IMoaDrScriptHost) && offer_script_host) found = &script_host;
  *out = found;
  if (found == nullptr) return kMoaErr_NoInterface;
  found->AddRef();
  return kMoaErr_NoErr;
}

MoaError FakeHost::MoaCreateInstance(const MoaID* classId, const MoaID* iid, void** out) {
  *out = nullptr;
  void* instance = NewInstance(*classId);
  if (instance == nullptr) return kMoaErr_NoClass;
  IMoaUnknown* unknown = HeaderOf(instance)->unknown;
  const MoaError err = unknown->QueryInterface(iid, out);
  // Drops the reference NewInstance began with. If the query took none of its own, as when it
  // fails, this destroys the new instance.
  unknown->Release();
  return err;
}

MoaError FakeHost::BeginUsingResources(void*, void** module) {
  ++resource_depth;
  *module = nullptr;
  return kMoaErr_NoErr;
}

MoaError FakeHost::EndUsingResources(void*, void*) {
  --resource_depth;
  return kMoaErr_NoErr;
}

// Null covers an unknown class, a refused allocation and a failed create alike, which
// MoaCreateInstance reports as NoClass.
void* FakeHost::NewInstance(const MoaID& class_id) {
  MoaUlong size = 0;
  MoaCreateProc create = nullptr;
  MoaDestroyProc destroy = nullptr;
  if (GetClassForm(table_, &class_id, &size, &create, &destroy) != kMoaErr_NoErr) return nullptr;
  const XtraClassEntry* entry = nullptr;
  for (const XtraClassEntry& e : table_) {
    if (MoaEqualID(&e.class_id, &class_id)) entry = &e;
  }
  void* instance = calloc.NRAlloc(size);
  if (instance == nullptr) return nullptr;
  MoaInstanceHeader* header = HeaderOf(instance);
  // The header is filled before create runs, so the class's own code can already reach its
  // unknown, callback and allocator.
  header->unknown = new InstanceUnknown(this, entry, instance);
  header->callback = this;
  header->calloc = &calloc;
  if (create(instance) != kMoaErr_NoErr) {
    // Deleted directly, not released: Release would run destroy on an instance that was never
    // created and lower live_instances, which has not been raised yet.
    delete static_cast<InstanceUnknown*>(header->unknown);
    calloc.NRFree(instance);
    return nullptr;
  }
  ++live_instances;
  return instance;
}

// The cast holds only for live instances made by NewInstance, which puts an InstanceUnknown in the
// header.
int FakeHost::InstanceRefs(void* instance) const {
  return static_cast<InstanceUnknown*>(HeaderOf(instance)->unknown)->refs();
}

}  // namespace xtras::testing
