// What a Java native stands on: the handles a player gave Java for its engine objects, the
// errors a native raises, and the scope in which a native reaches its player.
//
// Object handles are entries of a per-player table, never addresses: positive 31-bit
// numbers, never reused in a player, one per object (so equal handles mean the same
// object), each with the kind it was issued as. An object that ends takes its entries
// with it, so a handle kept across a world unload, a node deletion or a surface's end
// resolves to nothing.
#pragma once

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <span>
#include <unordered_map>
#include <utility>

namespace plenar {

class CJavaViewer;

enum class JavaHandleKind : uint8_t {
  kSceneObject,
  kProperty,
  kEvent,
  kTexture,
  kEmbeddedFile,
  kWorld,
  kMouseDevice,
  kSurface,
  kSurfaceContext,
  kTooltip,
  kImageSet,
};

// The failures a native raises as Java exceptions (always with a null message).
enum class JavaError : uint8_t {
  kNone,
  kIllegalState,     // unknown or stopped player
  kIllegalArgument,  // missing, unknown, stale or mistyped handle or argument
  kReadOnly,         // a property that is not editable
  kPropertyFormat,   // a value that does not convert
};

// The Java class of an error, null for kNone.
const char* JavaErrorClass(JavaError error);

// A native operation's value or its failure.
template <typename T>
struct JavaResult {
  T value{};
  JavaError error = JavaError::kNone;

  static JavaResult Fail(JavaError e) { return {T{}, e}; }
  bool ok() const { return error == JavaError::kNone; }
};

// An int array as an operation reads it: its length, and a copy of just the part the
// operation uses, made once the player and handles are resolved, so a bogus handle costs no
// copy of a huge array. Read fails (an exception pending in Java) when the copy cannot be
// made; the operation then stops.
class JavaInts {
 public:
  using Reader = std::function<bool(size_t offset, size_t count, int32_t* out)>;
  JavaInts(size_t size, Reader read) : size_(size), read_(std::move(read)) {}
  // Over values in memory (tests, callers that hold a copy).
  JavaInts(std::span<const int32_t> values);
  template <typename Container>
    requires std::convertible_to<const Container&, std::span<const int32_t>>
  JavaInts(const Container& values) : JavaInts(std::span<const int32_t>(values)) {}

  size_t size() const { return size_; }
  bool Read(size_t offset, size_t count, int32_t* out) const { return read_(offset, count, out); }

 private:
  size_t size_;
  Reader read_;
};

class CJavaHandleTable {
 public:
  CJavaHandleTable();
  // Leaves the process's list of tables.
  ~CJavaHandleTable();
  CJavaHandleTable(const CJavaHandleTable&) = delete;
  CJavaHandleTable& operator=(const CJavaHandleTable&) = delete;

  // The object's handle, issued now or before (one per object); 0 for null, for an object
  // held as another kind, or when the table has used up its numbers. The object is
  // marked so that its end reaches the table.
  int32_t Issue(const void* object, JavaHandleKind kind);
  // The object of a handle of that kind, or null (unknown, stale, or of another kind).
  void* Resolve(int32_t handle, JavaHandleKind kind) const;
  template <typename T>
  T* ResolveAs(int32_t handle, JavaHandleKind kind) const {
    return static_cast<T*>(Resolve(handle, kind));
  }
  // Drops the object's entry (it has ended).
  void Forget(const void* object);
  size_t size() const;

  // Sets the next number to issue (tests of the 31-bit limit).
  void SetNextHandleForTesting(int32_t next);

  // The object-gone hook: every table forgets the object.
  static void ForgetEverywhere(const void* object);

 private:
  struct Entry {
    const void* object;
    JavaHandleKind kind;
  };
  mutable std::mutex mutex_;
  std::unordered_map<int32_t, Entry> by_handle_;
  std::unordered_map<const void*, int32_t> by_object_;
  int32_t next_ = 1;
};

// A native's hold on its player: the player is looked up in the live set and kept from
// leaving it while the scope lives, and its lock is taken when asked. player() is null
// for an unknown or stopped player (IllegalState).
class CPlayerScope {
 public:
  explicit CPlayerScope(int32_t player_handle, bool take_lock = true);
  ~CPlayerScope();
  CPlayerScope(const CPlayerScope&) = delete;
  CPlayerScope& operator=(const CPlayerScope&) = delete;

  CJavaViewer* player() const { return player_; }
  // The object of a handle of the kind in this player's table, or null (IllegalArgument).
  void* ResolveObject(int32_t handle, JavaHandleKind kind) const;
  template <typename T>
  T* Resolve(int32_t handle, JavaHandleKind kind) const {
    return static_cast<T*>(ResolveObject(handle, kind));
  }
  // The handle of an object in this player's table (0 without a player).
  int32_t Issue(const void* object, JavaHandleKind kind) const;

 private:
  CJavaViewer* player_ = nullptr;
  bool locked_ = false;
};

// Events and scene objects are entered by their property-list address, the one their end
// reports (for some kinds it is not the object's own address).
class CEvent;
class CPropertyObject;
int32_t JavaEventHandle(const CPlayerScope& scope, const CEvent* event);
CEvent* JavaEventOf(const CPlayerScope& scope, int32_t handle);
int32_t JavaSceneObjectHandle(const CPlayerScope& scope, const CPropertyObject* object);
CPropertyObject* JavaSceneObjectOf(const CPlayerScope& scope, int32_t handle);

}  // namespace plenar
