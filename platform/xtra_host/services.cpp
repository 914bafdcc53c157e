/*
 * Implements what plug-ins reach through interfaces: memory, dictionaries, symbols, values, lists,
 * images, paths and file dialogs. A plug-in starts from Host::callback(), whose QueryInterface
 * leads to the other services; nearly all are one HostServices object working on the Host's
 * tables, counters and registry. CreateInstance makes either a host object or, through a
 * ClassSource, a plug-in instance that an InstanceUnknown owns until its last release. Blocks,
 * handles and instances are tracked, so the host can count what is left and refuse a release that
 * matches nothing.
 */
#include "platform/xtra_host/services.h"

#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "platform/base/json_text.h"
#include "platform/base/log.h"
#include "platform/base/text_cut.h"
#include "platform/xtra_host/stage.h"

namespace platform::xtra_host {
namespace {

void Warn(const std::string& text) { base::Log(base::LogLevel::kWarning, "xtra-host: " + text); }

// Copies text into a plug-in's buffer of size bytes, cut to fit at a whole character,
// always terminated.
MoaError CopyText(const std::string& text, char* buffer, MoaLong size) {
  // With no room even for the terminator, nothing is written.
  if (!buffer || size <= 0) return kMoaErr_BadParam;
  // One byte is held back for the terminator. With size 4, "abcd" becomes "abc" and the result is
  // BufferTooSmall, so the caller gets usable cut text along with the error.
  const size_t n = base::WholeCharacterPrefix(text, static_cast<size_t>(size) - 1);
  std::memcpy(buffer, text.data(), n);
  buffer[n] = 0;
  return n == text.size() ? kMoaErr_NoErr : kMoaErr_BufferTooSmall;
}

// A plug-in's zero-terminated text, read up to limit bytes.
std::string ReadText(const char* text, size_t limit) {
  // strnlen looks at no more than limit bytes, so text without a terminator among them is cut
  // there.
  return std::string(text, strnlen(text, limit));
}

// Gives object out with a reference that the receiver has to release. The address is stored as a
// void*, so T must be a type whose address is also right for the interface asked for.
template <class T>
MoaError Hand(T* object, void** out) {
  *out = object;
  object->AddRef();
  return kMoaErr_NoErr;
}

// Images: sides and depths a plug-in may ask for.
constexpr MoaLong kMaxImageSide = 16384;
// Memory handles and image pixels share the allocator's limit on one block.
constexpr size_t kMaxHandleSize = Calloc::kMaxBlock;

}  // namespace

std::string HexCode(uint32_t code) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%08X", code);
  return text;
}

std::string FormatId(const MoaID& id) {
  // Braces, four dashes and 32 digits make 38 characters, 39 with the terminator.
  char text[40];
  std::snprintf(text, sizeof text, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}",
                id.data1, id.data2, id.data3, id.data4[0], id.data4[1], id.data4[2],
                id.data4[3], id.data4[4], id.data4[5], id.data4[6], id.data4[7]);
  return text;
}

// ---------------------------------------------------------------------------------------
// Allocator.

Calloc::~Calloc() {
  // Blocks not given back by now are freed here.
  for (const auto& [block, size] : blocks_) std::free(const_cast<void*>(block));
}

MoaError Calloc::QueryInterface(const MoaID* iid, void** out) {
  // The allocator can be asked for the other services too; HostServices answers.
  return host_->QueryService(iid, out);
}

// Returns zeroed memory, or null for size 0, for more than kMaxBlock and when calloc fails.
// blocks_ remembers each block with its size, which NRFree and BlockSize look up.
void* Calloc::NRAlloc(size_t size) {
  ++calls_;
  // Makes one chosen call fail: a countdown of 3 lets two calls pass this test, refuses the third
  // and then rests at 0, which switches it off. A call with a bad size uses up a count as well,
  // since this comes first.
  if (fail_countdown_ > 0 && --fail_countdown_ == 0) return nullptr;
  if (size == 0 || size > kMaxBlock) return nullptr;
  void* block = std::calloc(1, size);
  if (block) blocks_.emplace(block, size);
  return block;
}

void Calloc::NRFree(void* block) {
  if (!block) return;
  const auto it = blocks_.find(block);
  // Only a block in the table reaches free, so a foreign pointer or one already freed ends in a
  // warning.
  if (it == blocks_.end()) {
    Warn("NRFree of a block the allocator did not hand out");
    return;
  }
  blocks_.erase(it);
  std::free(block);
}

size_t Calloc::BlockSize(const void* block) const {
  const auto it = blocks_.find(block);
  // 0 means an unknown block, as NRAlloc hands out no empty ones.
  return it == blocks_.end() ? 0 : it->second;
}

// ---------------------------------------------------------------------------------------
// Dictionaries.

MoaError Dict::Put(MoaLong type, const void* value, MoaLong size, const char* key) {
  if (!value || !key) return kMoaErr_BadParam;
  // The entry is built in full before either list is touched, so a refused value changes nothing.
  Entry entry;
  // Get cuts its key at the same length, so a longer key is still found, but two keys that differ
  // only beyond kMaxKey share an entry.
  entry.key = ReadText(key, kMaxKey);
  entry.type = type;
  const uint8_t* bytes = static_cast<const uint8_t*>(value);
  switch (type) {
    case kMoaDictType_String: {
      // size is not used for strings: the terminator ends them, or kMaxData does. The terminator
      // is not stored; Get adds it back.
      const size_t n = strnlen(static_cast<const char*>(value), kMaxData);
      entry.bytes.assign(bytes, bytes + n);
      break;
    }
    case kMoaDictType_Long:
      // A long is four bytes whatever size says. Copying it as bytes asks no alignment of value.
      entry.bytes.assign(bytes, bytes + 4);
      break;
    case kMoaDictType_Bytes:
      if (size < 0 || static_cast<size_t>(size) > kMaxData) return kMoaErr_BadParam;
      entry.bytes.assign(bytes, bytes + size);
      break;
    default:
      return kMoaErr_BadParam;
  }
  // puts_ records each accepted put, repeats included, while entries_ holds the latest value per
  // key, in the place the key first took. The copy must be made before entry is moved from.
  puts_.push_back(entry);
  for (Entry& e : entries_) {
    if (e.key == entry.key) {
      e = std::move(entry);
      return kMoaErr_NoErr;
    }
  }
  entries_.push_back(std::move(entry));
  return kMoaErr_NoErr;
}

MoaError Dict::Get(const char* key, MoaLong* type, void* buffer, MoaLong capacity,
                   MoaLong* size) {
  // A null buffer is allowed with capacity 0, which lets a caller ask for the size: type and size
  // are set and BufferTooSmall comes back, unless the entry is empty bytes and needs no room.
  if (!key || !type || !size || capacity < 0 || (capacity > 0 && !buffer))
    return kMoaErr_BadParam;
  const std::string name = ReadText(key, kMaxKey);
  for (const Entry& e : entries_) {
    if (e.key != name) continue;
    const bool text = e.type == kMoaDictType_String;
    // A string counts its terminator: "abc" needs 4 bytes, three raw bytes need 3.
    const size_t needed = e.bytes.size() + (text ? 1 : 0);
    *type = e.type;
    *size = static_cast<MoaLong>(needed);
    if (needed > static_cast<size_t>(capacity)) return kMoaErr_BufferTooSmall;
    // An empty entry may come with a null buffer, which memcpy must not be given.
    if (!e.bytes.empty()) std::memcpy(buffer, e.bytes.data(), e.bytes.size());
    if (text) static_cast<char*>(buffer)[e.bytes.size()] = 0;
    return kMoaErr_NoErr;
  }
  return kMoaErr_NotFound;
}

MoaError Dict::Count(MoaLong* count) {
  if (!count) return kMoaErr_BadParam;
  *count = static_cast<MoaLong>(entries_.size());
  return kMoaErr_NoErr;
}

std::string Dict::FormatPut(const Entry& entry) {
  // Put accepts three types only, so the default case is raw bytes, written as two hex digits
  // each: 0x1F becomes 1f.
  switch (entry.type) {
    case kMoaDictType_String:
      return entry.key + " text " +
             base::JsonString(std::string(entry.bytes.begin(), entry.bytes.end()));
    case kMoaDictType_Long: {
      int32_t v = 0;
      // Put stored exactly four bytes for this type; memcpy reads them without asking for int32_t
      // alignment.
      std::memcpy(&v, entry.bytes.data(), 4);
      return entry.key + " long " + std::to_string(v);
    }
    default: {
      static const char kHex[] = "0123456789abcdef";
      std::string hex;
      for (const uint8_t b : entry.bytes) {
        hex += kHex[b >> 4];
        hex += kHex[b & 15];
      }
      return entry.key + " bytes " + hex;
    }
  }
}

// ---------------------------------------------------------------------------------------
// Instances: each has an unknown of the host's, which builds the class's interfaces and
// ends the instance on its last release.

class InstanceUnknown final : public IMoaUnknown {
 public:
  // source is copied, so the instance can still build interfaces after RemoveClassSource has
  // dropped the host's entry. The functions it points to must still be loaded.
  InstanceUnknown(Host* host, const ClassSource& source, const MoaID& class_id,
                  MoaDestroyProc destroy)
      : host_(host), source_(source), class_id_(class_id), destroy_(destroy) {}
  // Has to be called before QueryInterface or Release, which pass instance_ on.
  void set_instance(void* instance) { instance_ = instance; }

  MoaError QueryInterface(const MoaID* iid, void** out) override {
    if (!iid || !out) return kMoaErr_BadParam;
    // The instance's plain unknown is this object itself. Other ids go to the plug-in's
    // get_interface, together with the instance and its class.
    if (MoaEqualID(iid, &IID_IMoaUnknown)) return Hand(this, out);
    *out = nullptr;
    const MoaError error = source_.get_interface(instance_, &class_id_, iid, out);
    // A plug-in may have written to out before failing; the caller should not find a pointer
    // beside an error.
    if (error != kMoaErr_NoErr) *out = nullptr;
    return error;
  }
  MoaUlong AddRef() override { return refs_.Add(); }
  MoaUlong Release() override {
    // The count is kept in a local because End deletes this object, refs_ included.
    const MoaUlong left = refs_.Drop();
    if (left == 0) End();
    return left;
  }
  // Frees the instance without its destroy callback (its create callback failed).
  void Abandon() {
    // With destroy_ null, End still frees the block and lowers the instance count. References are
    // not looked at, so nothing else may hold the unknown by then.
    destroy_ = nullptr;
    End();
  }

 private:
  // Private, so that the object goes only through End and cannot stand on the stack.
  ~InstanceUnknown() = default;
  void End() {
    // The order matters: destroy_ needs the instance's memory, so NRFree follows it, and host_ is
    // a member, so this object goes last.
    if (destroy_) destroy_(instance_);
    host_->calloc_.NRFree(instance_);
    --host_->live_instances_;
    delete this;
  }

  Host* host_;
  ClassSource source_;
  MoaID class_id_;
  MoaDestroyProc destroy_;
  void* instance_ = nullptr;
  RefCount refs_;
};

// ---------------------------------------------------------------------------------------
// Host classes: paths, files and the file dialog.

class PathName final : public HostObject<PathName, IMoaPathName, &IID_IMoaPathName> {
 public:
  PathName(Host* host, std::string text) : host_(host), text_(std::move(text)) {}
  MoaError InitFromString(const char* text, MoaLong length, MoaLong, MoaLong) override {
    if (!text) return kMoaErr_BadParam;
    // A negative length means up to the terminator. In both cases a zero byte ends the text early
    // and no more than kMaxKey bytes are read.
    const size_t limit = length < 0 ? Dict::kMaxKey : std::min<size_t>(length, Dict::kMaxKey);
    text_ = ReadText(text, limit);
    return kMoaErr_NoErr;
  }
  MoaError Resolve(MoaLong) override {
    std::string found;
    // When nothing is found the old text stays.
    if (!host_->FindFile(text_, &found)) return kMoaErr_NotFound;
    text_ = found;
    return kMoaErr_NoErr;
  }
  // Sizes count the terminating zero.
  MoaError GetPathSize(MoaLong* size) override {
    if (!size) return kMoaErr_BadParam;
    *size = static_cast<MoaLong>(text_.size() + 1);
    return kMoaErr_NoErr;
  }
  MoaError GetPath(char* buffer, MoaLong size) override { return CopyText(text_, buffer, size); }
  MoaError GetDisplayFileName(char* buffer, MoaLong size, MoaLong) override {
    // Either slash ends the folder part, so "a\b/c.avi" gives c.avi. A path ending in a slash
    // gives an empty name.
    const size_t slash = text_.find_last_of("/\\");
    return CopyText(slash == std::string::npos ? text_ : text_.substr(slash + 1), buffer, size);
  }
  // An empty path is not relative. "@/x" counts as relative, although FindFile ties it to the
  // movie folder.
  MoaBool IsRelative() override { return !text_.empty() && text_[0] != '/'; }
  MoaBool NeedsNoCheck() override { return 0; }
  MoaError GetMovieFolder(IMoaPathName** folder) override {
    if (!folder) return kMoaErr_BadParam;
    *folder = nullptr;
    // Without a movie folder the caller gets NotFound and a null pointer, not an empty path.
    if (host_->movie_folder().empty()) return kMoaErr_NotFound;
    *folder = new PathName(host_, host_->movie_folder());
    return kMoaErr_NoErr;
  }
  const std::string& text() const { return text_; }

 private:
  Host* host_;
  std::string text_;
};

// Reads the text of a path object the host made; empty for a plug-in's own object.
std::string PathText(IMoaPathName* path) {
  if (!path) return {};
  MoaLong size = 0;
  // The interface is asked for the size first, and a size below 1 or above kMaxKey is refused
  // before a buffer is made from it.
  if (path->GetPathSize(&size) != kMoaErr_NoErr || size < 1 ||
      static_cast<size_t>(size) > Dict::kMaxKey)
    return {};
  std::string text(static_cast<size_t>(size), '\0');
  if (path->GetPath(text.data(), size) != kMoaErr_NoErr) return {};
  // The size counts the terminator, so the text is cut at its first zero: "abc" has size 4 and
  // comes back with length 3.
  text.resize(strnlen(text.c_str(), text.size()));
  return text;
}

class File2 final : public HostObject<File2, IMoaFile2, &IID_IMoaFile2> {
 public:
  MoaError SetPathName(IMoaPathName* path) override {
    if (!path) return kMoaErr_BadParam;
    // The text is copied, so path need not outlive the call. A path that cannot be read leaves
    // path_ empty, and Exists then says no.
    path_ = PathText(path);
    return kMoaErr_NoErr;
  }
  MoaBool Exists() override { return !path_.empty() && access(path_.c_str(), F_OK) == 0; }

 private:
  std::string path_;
};

class MuiFile final : public HostObject<MuiFile, IMuiFile, &IID_IMuiFile> {
 public:
  explicit MuiFile(Host* host) : host_(host) {}
  MoaError FileOpenDialog(const char* prompt, IMoaPathName** path) override {
    if (!path) return kMoaErr_BadParam;
    *path = nullptr;
    std::string chosen;
    // A null prompt is passed on as empty text. If AskForFile gives no file, the result is Failed
    // and path stays null.
    if (!host_->AskForFile(prompt ? ReadText(prompt, Dict::kMaxKey) : "", &chosen))
      return kMoaErr_Failed;
    *path = NewPathName(host_, chosen);
    return kMoaErr_NoErr;
  }

 private:
  Host* host_;
};

// ---------------------------------------------------------------------------------------
// The script host's object: a handler call is printed.

class ScriptObject final : public IMoaDrScriptObject {
 public:
  explicit ScriptObject(Host* host) : host_(host) {}
  MoaError QueryInterface(const MoaID* iid, void** out) override {
    if (!iid || !out) return kMoaErr_BadParam;
    if (MoaEqualID(iid, &IID_IMoaDrScriptObject) || MoaEqualID(iid, &IID_IMoaUnknown))
      return Hand(this, out);
    *out = nullptr;
    return kMoaErr_NoInterface;
  }
  // The object is a member of HostServices and goes with it, so nothing is counted and Release
  // deletes nothing.
  MoaUlong AddRef() override { return 1; }
  MoaUlong Release() override { return 1; }
  MoaError CallHandler(MoaMmSymbol handler, MoaLong count, const MoaMmValue* args,
                       MoaMmValue* result) override {
    // The count is bounded before args is walked, and args may be null only when there is nothing
    // to read.
    if (count < 0 || count > 1024 || (count > 0 && !args)) return kMoaErr_BadParam;
    // No handler is run: the line holds "lingo", the handler's name and each argument, and a
    // caller that wants a result gets void.
    std::string line = "lingo " + host_->symbols().Name(handler);
    for (MoaLong i = 0; i < count; ++i) line += " " + host_->values().Format(args[i]);
    host_->Print(line);
    if (result) *result = kMoaMmVoid;
    return kMoaErr_NoErr;
  }

 private:
  Host* host_;
};

// ---------------------------------------------------------------------------------------
// The services behind the host callback. They live as long as the host; their reference
// counts are not kept.

class HostServices final : public IMoaCallback,
                           public IMoaCache,
                           public IMoaMmUtils,
                           public IMoaMmList,
                           public IMoaDrPlayer,
                           public IMoaHandle,
                           public IMoaMmImage,
                           public IMoaDrScriptHost,
                           public IMoaMmFilePathServices {
 public:
  explicit HostServices(Host* host) : host_(host), script_object_(host) {}

  MoaError QueryInterface(const MoaID* iid, void** out) override {
    if (!iid || !out) return kMoaErr_BadParam;
    const MoaID& i = *iid;
    // Each branch casts to its interface before the pointer becomes a void*. HostServices has
    // several bases at different addresses, so storing plain this would give callers the wrong
    // function table. A new service needs a base class and a branch here.
    void* found = nullptr;
    if (MoaEqualID(&i, &IID_IMoaCallback) || MoaEqualID(&i, &IID_IMoaUnknown))
      found = static_cast<IMoaCallback*>(this);
    else if (MoaEqualID(&i, &IID_IMoaCalloc))
      found = static_cast<IMoaCalloc*>(&host_->calloc_);
    else if (MoaEqualID(&i, &IID_IMoaCache))
      found = static_cast<IMoaCache*>(this);
    else if (MoaEqualID(&i, &IID_IMoaMmUtils))
      found = static_cast<IMoaMmUtils*>(this);
    else if (MoaEqualID(&i, &IID_IMoaMmList))
      found = static_cast<IMoaMmList*>(this);
    else if (MoaEqualID(&i, &IID_IMoaDrPlayer))
      found = static_cast<IMoaDrPlayer*>(this);
    else if (MoaEqualID(&i, &IID_IMoaHandle))
      found = static_cast<IMoaHandle*>(this);
    else if (MoaEqualID(&i, &IID_IMoaMmImage))
      found = static_cast<IMoaMmImage*>(this);
    else if (MoaEqualID(&i, &IID_IMoaDrScriptHost))
      found = static_cast<IMoaDrScriptHost*>(this);
    else if (MoaEqualID(&i, &IID_IMoaMmFilePathServices))
      found = static_cast<IMoaMmFilePathServices*>(this);
    *out = found;
    return found ? kMoaErr_NoErr : kMoaErr_NoInterface;
  }
  MoaUlong AddRef() override { return 1; }
  MoaUlong Release() override { return 1; }

  // IMoaCallback.
  MoaError MoaCreateInstance(const MoaID* class_id, const MoaID* iid, void** out) override {
    return host_->CreateInstance(class_id, iid, out);
  }
  MoaError BeginUsingResources(void* file_ref, void** module) override {
    if (!module) return kMoaErr_BadParam;
    // Only the depth is kept; the module handed back is file_ref itself.
    ++host_->resource_depth_;
    *module = file_ref;
    return kMoaErr_NoErr;
  }
  MoaError EndUsingResources(void* file_ref, void* module) override {
    // Tested before the decrement, so the depth does not go below zero.
    if (host_->resource_depth_ == 0) {
      Warn("EndUsingResources without BeginUsingResources");
      return kMoaErr_BadParam;
    }
    --host_->resource_depth_;
    return kMoaErr_NoErr;
  }

  // IMoaCache.
  MoaError AddRegistryEntry(IMoaDict* xtra_dict, const MoaID* class_id, const MoaID* iid,
                            IMoaDict** registry_dict) override {
    if (!class_id || !iid || !registry_dict) return kMoaErr_BadParam;
    Dict* dict = Dict::New(host_);
    // The dictionary gets two holders: registry_ keeps the first reference, and the AddRef below
    // makes the one the plug-in has to release.
    host_->registry_.push_back({*class_id, *iid, dict});
    dict->AddRef();
    *registry_dict = dict;
    return kMoaErr_NoErr;
  }

  // IMoaMmUtils.
  MoaError StringToSymbol(const char* text, MoaMmSymbol* symbol) override {
    if (!text || !symbol) return kMoaErr_BadParam;
    *symbol = host_->symbols_.Intern(ReadText(text, Dict::kMaxKey));
    return kMoaErr_NoErr;
  }
  MoaError SymbolToString(MoaMmSymbol symbol, char* buffer, MoaLong size) override {
    // Symbols are numbered from 1 to size(). For any other number the buffer is emptied, so the
    // caller does not read old text in it.
    if (symbol == 0 || symbol > host_->symbols_.size()) {
      CopyText("", buffer, size);
      return kMoaErr_BadValue;
    }
    return CopyText(host_->symbols_.Name(symbol), buffer, size);
  }
  MoaError ValueType(MoaMmValue value, MoaLong* type) override {
    // The kind goes out as a plain number, so the values of Value::Kind are part of what plug-ins
    // see.
    if (!type) return kMoaErr_BadParam;
    *type = static_cast<MoaLong>(host_->values_.Get(value).kind);
    return kMoaErr_NoErr;
  }
  MoaError ValueToInteger(MoaMmValue value, MoaLong* out) override {
    if (!out) return kMoaErr_BadParam;
    const Value& v = host_->values_.Get(value);
    *out = 0;
    // Floats are rounded and not truncated: in the default rounding mode 2.5 gives 2 and 3.5 gives
    // 4. A string is not parsed, even "12"; it gives 0 and BadValue.
    if (v.kind == Value::Kind::kInteger) {
      *out = Clamp(static_cast<double>(v.integer));
    } else if (v.kind == Value::Kind::kFloat) {
      *out = Clamp(std::nearbyint(v.number));
    } else {
      return kMoaErr_BadValue;
    }
    return kMoaErr_NoErr;
  }
  MoaError ValueToFloat(MoaMmValue value, MoaDouble* out) override {
    if (!out) return kMoaErr_BadParam;
    const Value& v = host_->values_.Get(value);
    *out = 0;
    if (v.kind == Value::Kind::kInteger)
      *out = static_cast<double>(v.integer);
    else if (v.kind == Value::Kind::kFloat)
      *out = v.number;
    else
      return kMoaErr_BadValue;
    return kMoaErr_NoErr;
  }
  MoaError ValueToString(MoaMmValue value, char* buffer, MoaLong size) override {
    // A void, a list or an image has no text here: the buffer is emptied and BadValue returned.
    // The other kinds can still end in BufferTooSmall with cut text.
    const Value& v = host_->values_.Get(value);
    switch (v.kind) {
      case Value::Kind::kString:
        return CopyText(v.text, buffer, size);
      case Value::Kind::kInteger:
        return CopyText(std::to_string(v.integer), buffer, size);
      case Value::Kind::kFloat:
        return CopyText(FormatFloat(v.number), buffer, size);
      case Value::Kind::kSymbol:
        return CopyText(host_->symbols_.Name(static_cast<MoaMmSymbol>(v.integer)), buffer, size);
      default:
        CopyText("", buffer, size);
        return kMoaErr_BadValue;
    }
  }
  MoaError ValueToSymbol(MoaMmValue value, MoaMmSymbol* out) override {
    if (!out) return kMoaErr_BadParam;
    const Value& v = host_->values_.Get(value);
    *out = 0;
    // A string is matched by name and may add a new symbol to the table.
    if (v.kind == Value::Kind::kSymbol)
      *out = static_cast<MoaMmSymbol>(v.integer);
    else if (v.kind == Value::Kind::kString)
      *out = host_->symbols_.Intern(v.text);
    else
      return kMoaErr_BadValue;
    return kMoaErr_NoErr;
  }
  // The values made by this and the next calls are entries in the host's value table. A plug-in
  // holds them by number and gives them back with ValueRelease.
  MoaError IntegerToValue(MoaLong number, MoaMmValue* out) override {
    if (!out) return kMoaErr_BadParam;
    *out = host_->values_.Integer(number);
    return kMoaErr_NoErr;
  }
  MoaError FloatToValue(MoaDouble number, MoaMmValue* out) override {
    if (!out) return kMoaErr_BadParam;
    *out = host_->values_.Float(number);
    return kMoaErr_NoErr;
  }
  MoaError StringToValue(const char* text, MoaMmValue* out) override {
    if (!text || !out) return kMoaErr_BadParam;
    *out = host_->values_.String(ReadText(text, Dict::kMaxData));
    return kMoaErr_NoErr;
  }
  MoaError SymbolToValue(MoaMmSymbol symbol, MoaMmValue* out) override {
    if (!out) return kMoaErr_BadParam;
    // Without this test the value would carry a number with no name behind it.
    if (symbol == 0 || symbol > host_->symbols_.size()) return kMoaErr_BadValue;
    *out = host_->values_.Symbol(symbol);
    return kMoaErr_NoErr;
  }
  MoaError ValueAddRef(MoaMmValue value) override {
    return host_->values_.AddRef(value) ? kMoaErr_NoErr : kMoaErr_BadValue;
  }
  MoaError ValueRelease(MoaMmValue value) override {
    return host_->values_.Release(value) ? kMoaErr_NoErr : kMoaErr_BadValue;
  }
  MoaError PrintMessage(const char* text) override {
    if (!text) return kMoaErr_BadParam;
    // As a JSON string the message stays on one output line even when it holds line breaks.
    host_->Print("message " + base::JsonString(ReadText(text, Dict::kMaxData)));
    return kMoaErr_NoErr;
  }
  MoaError GetDialogParent(MoaLong* reserved, MoaNativeWindow* parent) override {
    if (!reserved || !parent) return kMoaErr_BadParam;
    *reserved = 0;
    *parent = host_->dialog_parent_;
    return kMoaErr_NoErr;
  }
  MoaError BeginModalDialog(void** token) override {
    if (!token) return kMoaErr_BadParam;
    // The token is the depth after opening: 1 for the first dialog, 2 for one opened on top of it.
    // EndModalDialog accepts the innermost token only, so dialogs have to end in reverse order.
    ++host_->modal_depth_;
    *token = reinterpret_cast<void*>(static_cast<uintptr_t>(host_->modal_depth_));
    return kMoaErr_NoErr;
  }
  MoaError EndModalDialog(void* token) override {
    // Depth 0 needs its own test, as a null token would equal it.
    if (host_->modal_depth_ == 0 ||
        reinterpret_cast<uintptr_t>(token) != static_cast<uintptr_t>(host_->modal_depth_)) {
      Warn("EndModalDialog with a token of no open dialog");
      return kMoaErr_BadParam;
    }
    --host_->modal_depth_;
    return kMoaErr_NoErr;
  }
  MoaError NewGCFromNative(const MoaMmNativeGCInfo* info, IMoaMmGC** gc) override {
    if (!info || !gc) return kMoaErr_BadParam;
    *gc = nullptr;
    GraphicsContext* made = GraphicsContext::FromNative(*info);
    if (!made) return kMoaErr_BadParam;
    *gc = made;
    return kMoaErr_NoErr;
  }

  // IMoaMmList.
  MoaError NewListValue(MoaMmValue* list) override {
    if (!list) return kMoaErr_BadParam;
    Value v;
    v.kind = Value::Kind::kList;
    *list = host_->values_.Add(std::move(v));
    return kMoaErr_NoErr;
  }
  MoaError AppendValueToList(MoaMmValue list, MoaMmValue value) override {
    Value* l = host_->values_.Mutable(list);
    if (!l || l->kind != Value::Kind::kList) return kMoaErr_BadValue;
    if (l->items.size() >= kMaxListItems) return kMoaErr_OutOfMem;
    if (value == list) return kMoaErr_BadParam;  // a list inside itself never ends
    // The list takes its own reference, and the caller still has to release the one it holds. This
    // is the last check, so a refused append leaves the count alone.
    if (!host_->values_.AddRef(value)) return kMoaErr_BadValue;
    l->items.push_back(value);
    return kMoaErr_NoErr;
  }
  MoaError CountElements(MoaMmValue list, MoaLong* count) override {
    if (!count) return kMoaErr_BadParam;
    const Value& l = host_->values_.Get(list);
    *count = 0;
    if (l.kind != Value::Kind::kList) return kMoaErr_BadValue;
    *count = static_cast<MoaLong>(l.items.size());
    return kMoaErr_NoErr;
  }
  MoaError GetValueByIndex(MoaMmValue list, MoaLong index, MoaMmValue* value) override {
    if (!value) return kMoaErr_BadParam;
    const Value& l = host_->values_.Get(list);
    *value = kMoaMmVoid;
    if (l.kind != Value::Kind::kList) return kMoaErr_BadValue;
    // Indexes run from 1 to the item count, hence the - 1 below. The item handed out gets a
    // reference for the caller, apart from the list's.
    if (index < 1 || static_cast<size_t>(index) > l.items.size()) return kMoaErr_BadParam;
    *value = l.items[index - 1];
    host_->values_.AddRef(*value);
    return kMoaErr_NoErr;
  }

  // IMoaDrPlayer.
  MoaError GetPlaying(MoaBool* playing) override {
    if (!playing) return kMoaErr_BadParam;
    *playing = host_->playing_ ? 1 : 0;
    return kMoaErr_NoErr;
  }
  MoaError GetCurrentFrame(MoaLong* frame) override {
    if (!frame) return kMoaErr_BadParam;
    *frame = host_->frame_;
    return kMoaErr_NoErr;
  }

  // IMoaHandle.
  MoaError Alloc(size_t size, MoaHandle* handle) override {
    if (!handle) return kMoaErr_BadParam;
    *handle = 0;
    if (size > kMaxHandleSize) return kMoaErr_OutOfMem;
    // The number is raised before use, so handles start at 1 and the 0 set above can stand for
    // none. The bytes start as zero.
    handles_[++last_handle_] = {std::vector<uint8_t>(size), 0};
    *handle = last_handle_;
    return kMoaErr_NoErr;
  }
  MoaError Free(MoaHandle handle) override {
    // erase returns how many entries it removed; 0 means an unknown or already freed handle.
    if (handles_.erase(handle) == 0) {
      Warn("Free of an unknown memory handle");
      return kMoaErr_BadParam;
    }
    return kMoaErr_NoErr;
  }
  void* Lock(MoaHandle handle) override {
    const auto it = handles_.find(handle);
    if (it == handles_.end()) {
      Warn("Lock of an unknown memory handle");
      return nullptr;
    }
    // Repeated locks give the same address, since bytes is not resized after Alloc and map entries
    // do not move.
    ++it->second.locks;
    // A zero-sized block still has an address to hand out.
    if (it->second.bytes.empty()) it->second.bytes.reserve(1);
    return it->second.bytes.data();
  }
  MoaError Unlock(MoaHandle handle) override {
    const auto it = handles_.find(handle);
    // An Unlock without a Lock is refused, so the count does not go below zero.
    if (it == handles_.end() || it->second.locks == 0) return kMoaErr_BadParam;
    --it->second.locks;
    return kMoaErr_NoErr;
  }
  size_t GetSize(MoaHandle handle) override {
    const auto it = handles_.find(handle);
    // 0 stands for an unknown handle and for an empty block alike.
    return it == handles_.end() ? 0 : it->second.bytes.size();
  }
  size_t live_handles() const { return handles_.size(); }

  // IMoaMmImage.
  MoaError NewImage(MoaLong width, MoaLong height, MoaLong depth, MoaLong, MoaLong,
                    MoaMmValue* image) override {
    if (!image) return kMoaErr_BadParam;
    *image = kMoaMmVoid;
    // Bounding both sides first keeps the size arithmetic below from overflowing.
    if (width < 1 || height < 1 || width > kMaxImageSide || height > kMaxImageSide)
      return kMoaErr_BadParam;
    if (depth != 1 && depth != 8 && depth != 16 && depth != 24 && depth != 32)
      return kMoaErr_BadParam;
    // Rows are padded to whole units of 32 bits: 10 pixels of 24 bits are 240 bits, which round up
    // to 8 units or 32 bytes, and a single 1-bit pixel still takes 4 bytes.
    const size_t stride = (static_cast<size_t>(width) * depth + 31) / 32 * 4;
    if (stride * height > kMaxHandleSize) return kMoaErr_OutOfMem;
    Value v;
    v.kind = Value::Kind::kImage;
    v.width = width;
    v.height = height;
    v.depth = depth;
    v.pixels.assign(stride * height, 0);
    *image = host_->values_.Add(std::move(v));
    return kMoaErr_NoErr;
  }
  MoaError LockPixels(MoaMmValue image, void** pixels) override {
    if (!pixels) return kMoaErr_BadParam;
    Value* v = host_->values_.Mutable(image);
    *pixels = nullptr;
    // The pointer handed out leads straight into the value's pixel vector, so it is good only
    // while the image value lives.
    if (!v || v->kind != Value::Kind::kImage) return kMoaErr_BadValue;
    *pixels = v->pixels.data();
    return kMoaErr_NoErr;
  }
  MoaError UnlockPixels(MoaMmValue image) override {
    // No lock count is kept for images; this only confirms that the value is one.
    const Value* v = host_->values_.Mutable(image);
    return v && v->kind == Value::Kind::kImage ? kMoaErr_NoErr : kMoaErr_BadValue;
  }

  // IMoaMmFilePathServices: the path as the host finds it, else
  // (flags holding 1) the user's answer.
  MoaError LocateFile(IMoaPathName* path, MoaLong flags, IMoaPathName* found) override {
    if (!path || !found) return kMoaErr_BadParam;
    // The text is copied out before found is written, so path and found may be the same object.
    const std::string text = PathText(path);
    // The lookup runs on a separate object, because Resolve overwrites the text it works on.
    IMoaPathName* probe = NewPathName(host_, text);
    MoaError error = probe->Resolve(0);
    std::string located = error == kMoaErr_NoErr ? PathText(probe) : std::string();
    probe->Release();
    // The user is asked only after the lookup failed and with bit 1 set, so flags 3 asks and flags
    // 2 does not. On a refusal located is cleared in case it was written to, and the next line
    // returns NotFound.
    if (located.empty() && (flags & 1) && !host_->AskToLocate(text, &located)) located.clear();
    if (located.empty()) return kMoaErr_NotFound;
    return found->InitFromString(located.c_str(), -1, 0, 0);
  }

  // IMoaDrScriptHost.
  MoaError GetActiveObject(IMoaDrScriptObject** object) override {
    if (!object) return kMoaErr_BadParam;
    *object = &script_object_;
    return kMoaErr_NoErr;
  }

 private:
  static constexpr size_t kMaxListItems = 1u << 20;
  static MoaLong Clamp(double v) {
    // Converting a double outside MoaLong's range is undefined, so it is limited first. The
    // negated test also catches NaN, for which each comparison is false, and gives the minimum.
    if (!(v >= std::numeric_limits<MoaLong>::min())) return std::numeric_limits<MoaLong>::min();
    if (v > std::numeric_limits<MoaLong>::max()) return std::numeric_limits<MoaLong>::max();
    return static_cast<MoaLong>(v);
  }
  struct HandleBlock {
    std::vector<uint8_t> bytes;
    int locks = 0;
  };
  Host* host_;
  ScriptObject script_object_;
  std::map<MoaHandle, HandleBlock> handles_;
  MoaHandle last_handle_ = 0;
};

// ---------------------------------------------------------------------------------------
// Host.

Host::Host(OutputFn output)
    : output_(std::move(output)),
      calloc_(this),
      values_(&symbols_),
      services_(std::make_unique<HostServices>(this)) {}

Host::~Host() {
  // Runs while the host's members are still alive, and covers only the entries that TakeRegistry
  // has not taken.
  for (RegistryEntry& entry : registry_) entry.dict->Release();
}

namespace {
// A folder's text as the host keeps it: one "/" at its end.
std::string FolderText(const std::string& folder) {
  // "/clips" and "/clips//" both become "/clips/", and "/" stays as it is. Empty text stays empty,
  // which FindFile takes as no folder. With the closing slash in place a name can simply be
  // appended.
  std::string text = folder;
  while (text.size() > 1 && text.back() == '/') text.pop_back();
  if (!text.empty() && text.back() != '/') text += '/';
  return text;
}
}  // namespace

void Host::SetMovieFolder(const std::string& folder) { movie_folder_ = FolderText(folder); }

void Host::AddSearchFolder(const std::string& folder) {
  // An empty folder would make FindFile try the bare name in the working directory.
  if (!folder.empty()) search_folders_.push_back(FolderText(folder));
}

bool Host::FindFile(const std::string& path, std::string* found) const {
  // Gives the first candidate that exists: an absolute path alone, "@/x" only in the movie folder,
  // and any other name in the movie folder and then in the search folders as they were added. On
  // failure found is not touched.
  if (path.empty()) return false;
  std::string name = path;
  for (char& c : name) {
    // Backslashes count as separators, so "clips\a.avi" is looked up as clips/a.avi.
    if (c == '\\') c = '/';
  }
  std::vector<std::string> candidates;
  if (name[0] == '/') {
    candidates.push_back(name);
  } else if (name.rfind("@/", 0) == 0) {
    if (!movie_folder_.empty()) candidates.push_back(movie_folder_ + name.substr(2));
  } else {
    if (!movie_folder_.empty()) candidates.push_back(movie_folder_ + name);
    for (const std::string& folder : search_folders_) candidates.push_back(folder + name);
  }
  for (const std::string& candidate : candidates) {
    // F_OK asks only whether the name exists, so a folder matches too, and so does a file that
    // cannot be read.
    if (access(candidate.c_str(), F_OK) == 0) {
      *found = candidate;
      return true;
    }
  }
  return false;
}

IMoaCallback* Host::callback() { return services_.get(); }

MoaError Host::QueryService(const MoaID* iid, void** out) {
  return services_->QueryInterface(iid, out);
}

size_t Host::live_handles() const { return services_->live_handles(); }

void Host::RemoveClassSource(DllGetClassFormFn get_class_form) {
  // Sources are matched by the address of their class function, and each one that has it goes.
  std::erase_if(sources_,
                [&](const ClassSource& s) { return s.get_class_form == get_class_form; });
}

std::vector<RegistryEntry> Host::TakeRegistry() {
  std::vector<RegistryEntry> taken;
  // The swap leaves the host an empty list. The dictionary references move to the caller, who has
  // to release them.
  taken.swap(registry_);
  return taken;
}

IMoaPathName* NewPathName(Host* host, const std::string& text) {
  return new PathName(host, text);
}

MoaError Host::CreateInstance(const MoaID* class_id, const MoaID* iid, void** out) {
  // Host classes are tried first, so a plug-in cannot replace them. Then the sources are asked in
  // order, and the first that knows the class settles the result, even when it is an error.
  if (!class_id || !iid || !out) return kMoaErr_BadParam;
  *out = nullptr;
  IMoaUnknown* host_object = nullptr;
  if (MoaEqualID(class_id, &CLSID_CMoaPath))
    host_object = new PathName(this, "");
  else if (MoaEqualID(class_id, &CLSID_CMoaFile2))
    host_object = new File2;
  else if (MoaEqualID(class_id, &CLSID_CMuiFile))
    host_object = new MuiFile(this);
  if (host_object) {
    // The new object holds one reference of its own. QueryInterface adds the caller's and the
    // Release drops the first; if the interface is unknown, that Release ends the object.
    const MoaError error = host_object->QueryInterface(iid, out);
    host_object->Release();
    return error;
  }
  for (const ClassSource& source : sources_) {
    MoaUlong size = 0;
    MoaCreateProc create = nullptr;
    MoaDestroyProc destroy = nullptr;
    if (source.get_class_form(class_id, &size, &create, &destroy) != kMoaErr_NoErr) continue;
    // The block must have room for the header filled in below, or those writes would pass its end.
    if (size < sizeof(MoaInstanceHeader) || size > Calloc::kMaxBlock) {
      Warn("class " + FormatId(*class_id) + " gives an instance size of " +
           std::to_string(size) + " bytes");
      return kMoaErr_NoClass;
    }
    // The instance is an ordinary allocator block: it starts zeroed and counts toward NRAlloc's
    // countdown.
    void* instance = calloc_.NRAlloc(size);
    if (!instance) return kMoaErr_OutOfMem;
    auto* unknown = new InstanceUnknown(this, source, *class_id, destroy);
    unknown->set_instance(instance);
    // Raised before create runs, because a failed create goes through End, which lowers it again.
    ++live_instances_;
    auto* header = static_cast<MoaInstanceHeader*>(instance);
    // The header is filled first, so create can already use the callback and the allocator.
    header->unknown = unknown;
    header->callback = callback();
    header->calloc = &calloc_;
    // A class without a create callback counts as created.
    const MoaError created = create ? create(instance) : kMoaErr_NoErr;
    if (created != kMoaErr_NoErr) {
      unknown->Abandon();
      return created;
    }
    // The interface holds the instance; the creation's own reference goes.
    const MoaError error = unknown->QueryInterface(iid, out);
    // If QueryInterface failed, this drops the last reference and the instance ends here, destroy
    // callback included.
    unknown->Release();
    return error;
  }
  return kMoaErr_NoClass;
}

}  // namespace platform::xtra_host
