// The chunk object that reads a whole "KVXF" object file into itself and owns everything
// read. The engine's content root is one; the world loader reads each further world into
// another.
//
// Object file:
//
//   offset 0   "KVXF"         magic
//   offset 4   four digits    format version, e.g. "0951"
//   offset 8   12 bytes       the read stream's key header (scrambled_read_stream.h),
//                             with the file's total length for the progress fraction
//   offset 20  body           read through the read stream
//
// From version "0300" on the body is a list of top-level object chunks, ended by "END "
// or by the end of the data:
//
//   u32 tag, u32 length, i32 parent index, u8 method, the object's payload
//
// where the parent index names an object read earlier (0: the content base), the low 7
// bits of the method byte give the payload's chunk-compression method and bit 7 asks for
// the object to be attached as an attachment rather than a child. Objects take
// consecutive indices in file order from 1, whether their tag is registered or not; the
// children of lists read inside an object's payload also use up one number each, and a
// multiplexed stream numbers its sub-streams as multi_stream.h says. Older bodies are one
// chunk list coded as a whole with method 1; in "0200" each object of a list is followed
// by its attachment list and its child list.
//
// The content base also keeps the listener records and per-tag serial counters of its
// tree, the load status that the control shows, and the bytes read, which the thread
// that draws the progress reads while the loading thread writes them. The tree itself is
// shared with the threads that draw it through the load lock (load_lock.h).
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "player/format/chunk_object.h"
#include "player/format/header.h"
#include "player/format/load_lock.h"
#include "player/format/object_list.h"

namespace platform::base {
class DecodeBudget;
}  // namespace platform::base

namespace plenar {

class CPageBudgets;

class CChunkStream;
class CDataFeed;
class CScrambledReadStream;

// Load status of a content base.
enum LoadStatus : int {
  kLoadOk = 0,
  kLoadNewerMinorVersion = -1,  // a warning: the file was read
  kLoadFeedFailed = -11,        // a block could not be stored: the data is incomplete
  // The data ends before the file does (inside a chunk, or short of the length the file
  // gives), decodes past the load's budget, or there is no read stream.
  kLoadError = -12,
  kLoadNewerMajorVersion = -13,
  kLoadNotAnObjectFile = -14,
};

// Whether a load that ended with this status gave an object to use: a whole one, or one
// made for a newer minor version (a warning only).
inline bool LoadStatusIsUsable(int status) {
  return status == kLoadOk || status == kLoadNewerMinorVersion;
}

inline constexpr uint32_t kMagicKvxf = MakeTag("KVXF");
inline constexpr uint32_t kVersion0951 = MakeTag("0951");

class CContentBase : public CChunkObject {
 public:
  // The index table grows with the objects read, up to this many entries (32 MiB of
  // pointers). The file's length field is no ceiling: it only feeds the progress, and a
  // file may state it wrongly. Objects past the cap are still read; they only cannot be
  // named as parents.
  static constexpr size_t kMaxIndexedObjects = size_t{1} << 22;
  // The clear bytes before the read stream's key header: the magic and the version.
  static constexpr int32_t kClearPrefixSize = 8;

  CContentBase();
  ~CContentBase() override;

  // Reads an object file from the feed, which a download thread fills (this call blocks
  // in the feed's reads until data, end of data or abort). Expected version and magic are
  // four characters each, as tags ("0951", "KVXF"). Returns false when there is no feed
  // or no read stream over it (status kLoadError); otherwise true, and the outcome
  // is GetLoadStatus(), kLoadFeedFailed when the feed lost data and kLoadError when it
  // was aborted before the file's end.
  bool OpenObjectFile(CDataFeed* feed, uint32_t expected_version, uint32_t expected_magic);
  // Reads the file from its read stream: tests the magic and the version (the first two
  // digits as text: greater is kLoadNewerMajorVersion; the last two, when the first are
  // equal: greater is kLoadNewerMinorVersion, and reading goes on), then the objects.
  // Data that decodes past the load's budget (decode_budget.h), or that ends before the
  // file does, ends the reading with kLoadError; the objects read so far stay. The file
  // ends at its "END " tag, or, without one, where its data reaches the length it gives
  // for itself. Returns the load status; afterwards GetBytesRead() is -1.
  int ReadObjectFile(CScrambledReadStream& reader, uint32_t expected_version,
                     uint32_t expected_magic);

  // Any thread.
  int GetLoadStatus() const { return status_.load(std::memory_order_acquire); }
  // Any thread: while loading, the fraction of the total length read, at most 0.99; 0
  // when the file gave no total; 1.0 once a load has ended.
  float GetLoadProgress() const;
  // The total length from the file, 0 when it gave none.
  int32_t GetTotalBytes() const { return total_bytes_.load(std::memory_order_relaxed); }
  // Bytes taken from the feed so far; -1 once reading has ended.
  int32_t GetBytesRead() const { return bytes_read_.load(std::memory_order_relaxed); }
  // The first header read whole since the current file began, copied under the load
  // lock; none before. Any thread may ask while the file is read.
  std::optional<CHeaderFields> GetPublishedHeader() const;
  // Called by the header's reader with the load lock held; keeps the first.
  void PublishHeader(const CHeaderFields& fields);
  bool IsLoading() const { return loading_.load(std::memory_order_relaxed); }
  // The file's four version digits, as a tag; 0 before a file was read.
  uint32_t GetFormatVersion() const { return format_version_; }
  // The bytes that the chunk-compression decoders delivered during the last load, which
  // its budget bounds (decode_budget.h).
  uint64_t GetDecodedBytes() const { return decoded_bytes_; }

  // The budgets of the page whose loads this base reads (page_budgets.h): its loads then
  // share the page's allowance. Null (the default): each load has an allowance of its own.
  // Not owned; set before a load starts.
  void SetPageBudgets(CPageBudgets* page) { page_budgets_ = page; }
  CPageBudgets* GetPageBudgets() const { return page_budgets_; }

  // The lock that loads take while they change the tree (load_lock.h); null (the
  // default) for none. Not owned; install it before a load starts.
  void SetLoadLock(CLoadLock* lock) { load_lock_.store(lock, std::memory_order_release); }
  CLoadLock* GetLoadLock() const { return load_lock_.load(std::memory_order_acquire); }

  // --- The index table -------------------------------------------------------------------

  // Stores the object at the index, growing the table to twice the index plus two. False
  // for a negative index or one at or past kMaxIndexedObjects.
  bool SetIndexedObject(int32_t index, CChunkObject* object);
  // The object at the index, null for an empty entry or an index outside the table.
  CChunkObject* GetIndexedObject(int32_t index) const;
  // Adds the object as a child, or an attachment, of the object at the index. False when
  // the entry is empty or outside the table, when the parent lies kMaxTreeDepth levels
  // deep, or when the object is the parent or one of its ancestors.
  bool AttachIndexedObject(CChunkObject* object, int32_t index, bool as_attachment);
  // Returns the next index and advances it.
  int32_t TakeNextIndex();
  size_t GetIndexTableSize() const { return table_.GetSize(); }

  // --- Listeners -------------------------------------------------------------------------

  // The listener asks for message id (0: every message) about objects of the tag. New
  // records are served first. False when memory runs out.
  bool AddListener(int id, uint32_t tag, CChunkObject* listener);
  // Removes every record of the listener, and its place among the named objects; the work
  // is its own records, not everyone's.
  void RemoveListeners(const CChunkObject* listener);
  // Passes the message about sender to every listener whose id matches (or is 0) and
  // whose tag sender is a kind of, newest record first. Records added by a handler are
  // not served by this notice; records removed by one are not served either. The work
  // is one check per distinct (id, tag) pair asked for plus the records served. True.
  bool NotifyListeners(CChunkObject* sender, int id, MessageArg a, MessageArg b);
  // Keyed records: the listener asks for message id (0: every message) about objects of
  // the tag whose notice name (CChunkObject::NoticeName, a texture bitmap's name) is the
  // name, or about the listener's own children. A notice visits only the records keyed
  // to its object's name and parent besides the (id, tag) pairs above, so holders waiting
  // on other names cost it nothing. RemoveListeners removes them with the rest. False
  // for no name, or when memory runs out.
  bool AddNamedListener(int id, uint32_t tag, const char* name, CChunkObject* listener);
  bool AddChildListener(int id, uint32_t tag, CChunkObject* listener);
  // The object that last announced itself (loaded, attached, content changed) under the
  // notice name and has not left since (RemoveListeners forgets it): what a holder that
  // comes after its texture binds. Null for none.
  CChunkObject* FindNamed(const char* name) const;
  // Listener records visited by notices and removals since the base was made: what the
  // bound above is measured by.
  uint64_t GetListenerWork() const { return listener_work_; }
  // Per tag: the number of earlier calls for that tag.
  int NextTagSerial(uint32_t tag);

 private:
  friend class CChunkObject;

  // The records of one (id, tag) pair, by serial (oldest first). The pairs come from
  // the classes' code, never from a file, so there are few of them; a file only adds
  // records.
  struct ListenerGroup {
    int id;
    uint32_t tag;
    std::map<uint64_t, CChunkObject*> records;
  };
  // A keyed record: its bucket's key says which name or parent it waits on.
  struct KeyedRecord {
    int id;
    uint32_t tag;
    CChunkObject* listener;
  };
  // An announcement (loaded, attached, content changed) owed to the records of a name.
  struct Owed {
    int id;
    MessageArg a;
    MessageArg b;
  };
  // The keyed records of one name or parent, by serial (oldest first). While a file is
  // read, announcements about a name whose records are many are not served one by one:
  // the bucket owes them, and serves its records the newest object of the name at most
  // once per record's worth of bytes read, and once more when the read ends.
  struct KeyedBucket {
    std::map<uint64_t, KeyedRecord> records;
    std::vector<Owed> owed;  // distinct ids, in the order they came
    int64_t served_at = 0;   // bytes read when the bucket last served what it owed
    bool listed = false;     // its key is in owing_
  };
  // Where one record of a listener lies: its group and serial, or for a keyed record its
  // bucket's key (the group is then kKeyedGroup).
  struct ListenerRecord {
    uint32_t group;
    uint64_t serial;
    std::string key;
  };
  static constexpr uint32_t kKeyedGroup = UINT32_MAX;
  // Bucket keys: 'n' and a name, or 'p' and the parent's address.
  static std::string NameKey(const char* name);
  static std::string ParentKey(const CChunkObject* parent);
  bool AddKeyedListener(int id, uint32_t tag, std::string key, CChunkObject* listener);
  // Whether an announcement about a name waits in its bucket instead of being served now,
  // and the work of owing it.
  bool Owes(KeyedBucket& bucket, const std::string& key, int id, MessageArg a, MessageArg b);
  // Serves the bucket's records what it owes, about the newest object of its name.
  void ServeOwed(const std::string& key);
  // Every bucket that owes, at the end of a read.
  void ServeAllOwed();
  // Lists the object under its notice name, moving it from a former one.
  void NoteNamed(CChunkObject* object, const char* name);
  void ForgetNamed(const CChunkObject* object);

  // Clears the entry when it still holds the object.
  void ForgetIndexedObject(int32_t index, const CChunkObject* object);
  // Empties the table and puts this object at index 0; false when the table cannot hold
  // that entry (memory refused).
  bool ResetIndexTable();
  // ReadObjectFile's work under the budget in force: the header, then the body.
  void ReadBody(CScrambledReadStream& reader, uint32_t expected_version, uint32_t expected_magic,
                const platform::base::DecodeBudget& budget);
  void ReadOldBody(CChunkStream& top, const CScrambledReadStream& reader);
  void ReadTopLevelObjects(CChunkStream& top, const CScrambledReadStream& reader);
  void SkipUnregisteredObject(CChunkStream& top);
  // Whether each of the tag's four bytes is a printable character.
  static bool IsTextTag(uint32_t tag);
  // Whether the body read to the file's end, not only to the end of the data that came.
  bool BodyComplete(const CChunkStream& top, const CScrambledReadStream& reader) const;

  std::atomic<int> status_{kLoadOk};
  int32_t next_index_ = 1;
  uint32_t format_version_ = 0;
  CPointerArray<CChunkObject> table_;
  std::vector<ListenerGroup> listener_groups_;
  std::unordered_map<const CChunkObject*, std::vector<ListenerRecord>> listener_records_;
  std::unordered_map<std::string, KeyedBucket> keyed_;
  std::vector<std::string> owing_;  // keys of buckets that owe announcements
  // Named objects by name, by the serial of their announcement (oldest first), and each
  // object's place there.
  std::unordered_map<std::string, std::map<uint64_t, CChunkObject*>> named_;
  std::unordered_map<const CChunkObject*, std::pair<std::string, uint64_t>> named_places_;
  uint64_t next_listener_serial_ = 0;
  uint64_t listener_work_ = 0;
  std::vector<std::pair<uint32_t, int>> tag_serials_;
  uint64_t decoded_bytes_ = 0;
  bool reached_end_tag_ = false;  // the last load's list ended at a whole "END " tag
  bool body_cut_ = false;         // the last load's coded list ended inside a token
  std::atomic<int32_t> total_bytes_{0};
  std::atomic<int32_t> bytes_read_{0};
  std::atomic<bool> loading_{false};
  std::optional<CHeaderFields> published_header_;  // under the load lock
  std::atomic<CLoadLock*> load_lock_{nullptr};
  CPageBudgets* page_budgets_ = nullptr;
};

}  // namespace plenar
