// The player's side of the Java virtual machine: the process-wide binding (found and
// checked by name, version and entry points, with a status the players report once per
// process) and the Java main object of each player, which starts the page's start-up
// class, delivers engine events and ends the Java side.
#pragma once

#include <array>
#include <cstdint>
#include <list>
#include <memory>
#include <span>
#include <string>

#include "platform/java/java_vm.h"
#include "player/format/critical_section.h"

namespace plenar {

class CEvent;

// Binding status levels.
inline constexpr int32_t kJavaStatusTooOld = 1;
inline constexpr int32_t kJavaStatusEntryMissing = 3;
inline constexpr int32_t kJavaStatusNotFound = 4;

// Failure statuses of a main object's start.
inline constexpr int32_t kJavaStartNoClassLoader = 0;
inline constexpr int32_t kJavaStartNotConstructed = 1;
inline constexpr int32_t kJavaStartFailed = 2;

// The magic the main class passes back to the start-up native.
inline constexpr int32_t kJavaStartMagic = static_cast<int32_t>(0xFEEDDEADu);

// The Java class every player's main object is an instance of.
inline constexpr char kJavaMainClass[] = "com/korvex/IEKorvexMain";

// A binding's status: the level and text of its last failure, and whether a Java failure
// was shown to the user in this process.
class CJavaVM {
 public:
  virtual ~CJavaVM() = default;

  void SetStatus(int32_t level, std::string text);
  int32_t GetStatusLevel();
  std::string GetStatusText();
  // Returns the previous reported flag and sets it when mark is true.
  bool MarkFailureReported(bool mark);
  // Forgets that a failure was shown, as in a new process.
  void ClearFailureReported();

 protected:
  CCriticalSection status_lock_;
  uint8_t failure_reported_ = 0;
  std::string status_text_;
  int32_t status_level_ = 0;
};

class CJavaMainObject;

// The one binding of the process, over platform/java.
class CMicrosoftVM : public CJavaVM {
 public:
  static CMicrosoftVM& Get();

  // True when the virtual machine is usable: bound now or before. On failure the status
  // tells why (levels 1, 3, 4). Takes the binding lock.
  bool BindMicrosoftVM();
  // Forgets the binding (a running virtual machine stays for the process).
  void UnbindMicrosoftVM();

  // Binds when unbound; then a new main object for the player handle, or null.
  CJavaMainObject* CreateMainObject(int32_t player_handle, const char* class_name);
  // Destroys the object (its Java side first, outside the binding lock); the last one
  // unbinds. Null is ignored.
  void ReleaseObject(CJavaMainObject* object);

  // The release file's version (zero when none was read) and as "11.0.2.0".
  std::array<uint32_t, 4> GetVersion();
  std::string GetVersionText();

  // The start-up class container that main objects define; the bytes must outlive the
  // process's use of Java. Empty until the class library provides it.
  void SetStartupContainer(std::span<const uint8_t> container);
  std::span<const uint8_t> GetStartupContainer();

 private:
  CMicrosoftVM() = default;
  bool BindLocked();

  CCriticalSection binding_lock_;
  bool bound_ = false;
  std::array<uint32_t, 4> version_{};
  std::list<CJavaMainObject*> objects_;
  std::span<const uint8_t> container_;
};

// Binds the process's virtual machine (the control's test before it chooses the engine).
bool BindMicrosoftVM();

// The third text of an engine event for Java: the clicked object's name for clicks on
// objects (kinds 5, 6, 7; null without one), the key's text for key presses and releases
// (19, 20; the argument without a key), else the argument. text holds the key's text.
const char* JavaEventArgument(const CEvent* record, const char* argument, std::string* text);

// One Java object held by the player.
class CJavaObject {
 public:
  virtual ~CJavaObject() = default;
  // Calls the object's "event" method with the three texts (the third may be null).
  virtual void Event(const char* class_name, const char* method_name, const char* argument) = 0;
  // Ends the Java instance; final also refuses any later start.
  virtual void Destroy(bool final) = 0;
  virtual void Reserved() {}
};

// The player's instance of the main class. Its own lock guards its state; it is not held
// while the page's start or events run (the instance runs them in turn on the player's own
// Java thread, waiting for each only so long), as page code may come back with events of its
// own. Each call into Java runs in a thread scope of the calling thread.
class CJavaMainObject : public CJavaObject {
 public:
  CJavaMainObject(int32_t player_handle, const char* class_name);
  ~CJavaMainObject() override;

  void Event(const char* class_name, const char* method_name, const char* argument) override;
  void Destroy(bool final) override;

  // Constructs the main class (player handle, module path, false), asks "javaEnabled",
  // then "init", then, with a start-up class, "start" (name, magic). True when the Java side
  // runs. False at once when finished or already running (the status unchanged); else
  // the failure status says why.
  bool JavaObjectStart(const char* start_class);

  // Event with the third text from JavaEventArgument.
  void EventFromRecord(const char* class_name, const char* method_name, const CEvent* record,
                       const char* argument);

  int32_t GetFailureStatus() const { return failure_status_; }
  bool IsFinished() const { return finished_ != 0; }
  bool IsRunning();

 private:
  // Starts at "any other failure": a refused start leaves it as it was and the player
  // still reads it.
  int32_t failure_status_ = kJavaStartFailed;
  int32_t player_handle_;
  platform::java::GlobalRef java_handle_;
  const char* class_name_;
  uint8_t finished_ = 0;
  CCriticalSection lock_;
};

}  // namespace plenar
