// xtra-host's host services: what a plug-in reaches through the host callback of its
// instances. One Host holds the allocator, the value and symbol tables, the class
// registry and the services; plug-in classes come from the libraries added to it.
// Everything runs on the host's thread. Host calls a script should see are written to
// the output as lines.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/moa/moa_entries.h"
#include "platform/moa/moa_interfaces.h"
#include "platform/xtra_host/values.h"

namespace platform::xtra_host {

using OutputFn = std::function<void(const std::string& line)>;

// The hex form xtra-host prints codes in: 0xHHHHHHHH, upper case.
std::string HexCode(uint32_t code);
// {8-4-4-4-12}, upper case.
std::string FormatId(const MoaID& id);

// A reference count for host objects that end on their last release.
class RefCount {
 public:
  MoaUlong Add() { return ++refs_; }
  // The count left; the caller deletes the object at 0.
  MoaUlong Drop() { return refs_ > 0 ? --refs_ : 0; }
  MoaUlong count() const { return refs_; }

 private:
  MoaUlong refs_ = 1;
};

class Host;

// A host object of one interface that ends on its last release (the object is made with
// new and one reference).
template <class Derived, class I, const MoaID* kIid>
class HostObject : public I {
 public:
  MoaError QueryInterface(const MoaID* iid, void** out) override {
    if (!iid || !out) return kMoaErr_BadParam;
    if (MoaEqualID(iid, kIid) || MoaEqualID(iid, &IID_IMoaUnknown)) {
      *out = static_cast<I*>(this);
      AddRef();
      return kMoaErr_NoErr;
    }
    *out = nullptr;
    return kMoaErr_NoInterface;
  }
  MoaUlong AddRef() override { return refs_.Add(); }
  MoaUlong Release() override {
    const MoaUlong left = refs_.Drop();
    if (left == 0) delete static_cast<Derived*>(this);
    return left;
  }

 private:
  RefCount refs_;
};

// The allocator. Its n-th allocation from a chosen point can fail, so that tests walk a
// failing allocation through every step of a plug-in; it knows each live block's size,
// which bounds what the host reads from memory a plug-in hands back.
class Calloc final : public IMoaCalloc {
 public:
  explicit Calloc(Host* host) : host_(host) {}
  ~Calloc();
  MoaError QueryInterface(const MoaID* iid, void** out) override;
  MoaUlong AddRef() override { return 1; }
  MoaUlong Release() override { return 1; }
  // Zeroed memory; null for 0 bytes, beyond kMaxBlock, or the chosen failing call.
  void* NRAlloc(size_t size) override;
  // Unknown blocks are logged and left alone.
  void NRFree(void* block) override;

  static constexpr size_t kMaxBlock = size_t{256} << 20;
  // The n-th allocation from now fails (1: the next); 0: none fails.
  void FailAt(uint64_t n) { fail_countdown_ = n; }
  // The size of a live block, 0 for anything else.
  size_t BlockSize(const void* block) const;
  size_t live_blocks() const { return blocks_.size(); }
  uint64_t calls() const { return calls_; }

 private:
  Host* host_;
  std::map<const void*, size_t> blocks_;
  uint64_t fail_countdown_ = 0;
  uint64_t calls_ = 0;
};

// A dictionary. It keeps its entries in the order first put and every put in order.
class Dict final : public HostObject<Dict, IMoaDict, &IID_IMoaDict> {
 public:
  struct Entry {
    std::string key;
    MoaLong type = 0;
    std::vector<uint8_t> bytes;  // texts without their terminator; longs as 4 bytes
  };
  static Dict* New(Host* host) { return new Dict(host); }
  MoaError Put(MoaLong type, const void* value, MoaLong size, const char* key) override;
  MoaError Get(const char* key, MoaLong* type, void* buffer, MoaLong capacity,
               MoaLong* size) override;
  MoaError Count(MoaLong* count) override;

  // Bounds on what is put: keys and texts are read up to these many bytes.
  static constexpr size_t kMaxKey = 4096;
  static constexpr size_t kMaxData = 16u << 20;
  const std::vector<Entry>& entries() const { return entries_; }
  const std::vector<Entry>& puts() const { return puts_; }
  // "KEY TYPE VALUE" as register prints it: text as JSON, long decimal, bytes lower hex.
  static std::string FormatPut(const Entry& entry);

 private:
  explicit Dict(Host* host) : host_(host) {}
  Host* host_;
  std::vector<Entry> entries_;
  std::vector<Entry> puts_;
};

// A registry entry the cache made for a plug-in's registration.
struct RegistryEntry {
  MoaID class_id;
  MoaID interface_id;
  Dict* dict;  // one reference, the host's
};

// A plug-in library's class entries, as the host calls them.
struct ClassSource {
  DllGetClassFormFn get_class_form = nullptr;
  DllGetInterfaceFn get_interface = nullptr;
};

class Host {
 public:
  explicit Host(OutputFn output);
  ~Host();
  Host(const Host&) = delete;
  Host& operator=(const Host&) = delete;

  IMoaCallback* callback();
  Calloc& calloc() { return calloc_; }
  ValueStore& values() { return values_; }
  SymbolTable& symbols() { return symbols_; }
  void Print(const std::string& line) const { output_(line); }

  // The host's service for iid (any service answers for every other), with a reference.
  MoaError QueryService(const MoaID* iid, void** out);

  // Plug-in classes are looked up in these, in the order added.
  void AddClassSource(const ClassSource& source) { sources_.push_back(source); }
  void RemoveClassSource(DllGetClassFormFn get_class_form);
  // Allocates and creates an instance of a plug-in class and hands out its interface iid
  // (with one reference). Errors: kMoaErr_NoClass for an unknown class or an instance size
  // below the header or beyond the allocator's bound, kMoaErr_OutOfMem, or the create
  // callback's or the interface builder's error (the instance is then gone again).
  MoaError CreateInstance(const MoaID* class_id, const MoaID* iid, void** out);
  // Instances whose last reference is not released yet.
  size_t live_instances() const { return live_instances_; }

  // Registry entries made since the host started (or the last TakeRegistry).
  std::vector<RegistryEntry> TakeRegistry();
  const std::vector<RegistryEntry>& registry() const { return registry_; }

  // What IMoaMmUtils and IMoaDrPlayer report.
  void SetDialogParent(MoaNativeWindow parent) { dialog_parent_ = parent; }
  MoaNativeWindow dialog_parent() const { return dialog_parent_; }
  void SetPlaying(bool playing) { playing_ = playing; }
  bool playing() const { return playing_; }
  void SetFrame(int32_t frame) { frame_ = frame; }
  int32_t frame() const { return frame_; }
  // Open resource and modal brackets; both are 0 between well-behaved calls.
  int resource_depth() const { return resource_depth_; }
  int modal_depth() const { return modal_depth_; }

  // Host memory handles (IMoaHandle) still allocated.
  size_t live_handles() const;

  // The folder of the current movie, which "@/" paths and bare names start from; its
  // text ends in "/" (empty: no movie folder, the start).
  void SetMovieFolder(const std::string& folder);
  const std::string& movie_folder() const { return movie_folder_; }
  // Folders bare names are looked for in after the movie's folder, in the order added.
  void AddSearchFolder(const std::string& folder);
  // Where a path names an existing file: an absolute path as it stands; "@/" and "@\"
  // below the movie's folder; any other name below the movie's folder, then each search
  // folder. Backslashes count as separators. False when no candidate exists.
  bool FindFile(const std::string& path, std::string* found) const;
  // Answers the file-path services' request to locate a file the host could not find:
  // the path the user gave, or false when the user cancels. Unset: every request is
  // cancelled.
  using LocateFn = std::function<bool(const std::string& missing, std::string* found)>;
  void SetLocate(LocateFn answer) { locate_ = std::move(answer); }
  bool AskToLocate(const std::string& missing, std::string* found) const {
    return locate_ && locate_(missing, found);
  }
  // Answers the host's file dialog (CLSID_CMuiFile): the chosen path, or false when the
  // user cancels. Unset: every dialog is cancelled.
  using FileDialogFn = std::function<bool(const std::string& prompt, std::string* path)>;
  void SetFileDialog(FileDialogFn answer) { file_dialog_ = std::move(answer); }
  bool AskForFile(const std::string& prompt, std::string* path) const {
    return file_dialog_ && file_dialog_(prompt, path);
  }

 private:
  friend class HostServices;
  friend class InstanceUnknown;
  OutputFn output_;
  Calloc calloc_;
  SymbolTable symbols_;
  ValueStore values_;
  std::unique_ptr<class HostServices> services_;
  std::vector<ClassSource> sources_;
  std::vector<RegistryEntry> registry_;
  size_t live_instances_ = 0;
  MoaNativeWindow dialog_parent_ = 0;
  bool playing_ = false;
  int32_t frame_ = 0;
  int resource_depth_ = 0;
  int modal_depth_ = 0;
  std::string movie_folder_;
  std::vector<std::string> search_folders_;
  FileDialogFn file_dialog_;
  LocateFn locate_;
};

// A new host path object (CLSID_CMoaPath) holding text, with one reference.
IMoaPathName* NewPathName(Host* host, const std::string& text);

}  // namespace platform::xtra_host
