/*
 * Binds the process to a Java virtual machine and runs one Java main object for each player on top
 * of it. CreateMainObject binds on demand and lists the new object, and ReleaseObject unbinds once
 * the list is empty. An object starts its Java instance through JavaObjectStart, or lazily on its
 * first Event, and keeps it in java_handle_ until Destroy or a failed start. The binding, the
 * status and each object have locks of their own, and calls that run page code for a start or an
 * event are made with the object's lock released.
 */
#include "player/host/java_vm.h"

#include <algorithm>
#include <mutex>
#include <string>

#include "player/behaviour/event.h"
#include "player/behaviour/key_trigger_map.h"
#include "player/engine/event_accessors.h"
#include "player/host/java_natives.h"
#include "player/scene/property_object.h"

namespace plenar {

namespace pj = platform::java;

namespace {

// The start-up classes are defined once per process, so their natives are bound once.
void BindStartupNatives(pj::JEnv* env) {
  static std::once_flag once;
  std::call_once(once, [env] {
    for (const char* name : {kJavaMainClass, "com/korvex/IEKorvexClassLoader"}) {
      if (pj::JClass type = pj::LoadClass(env, name)) BindJavaNatives(env, type);
    }
  });
}

}  // namespace

// --- CJavaVM ------------------------------------------------------------------------------------

void CJavaVM::SetStatus(int32_t level, std::string text) {
  CCriticalSectionLock lock(status_lock_);
  status_level_ = level;
  status_text_ = std::move(text);
}

int32_t CJavaVM::GetStatusLevel() {
  CCriticalSectionLock lock(status_lock_);
  return status_level_;
}

std::string CJavaVM::GetStatusText() {
  CCriticalSectionLock lock(status_lock_);
  return status_text_;
}

// Reading and setting the flag under one lock means that when two players fail at the same time,
// just one of them gets false back and shows the failure.
bool CJavaVM::MarkFailureReported(bool mark) {
  CCriticalSectionLock lock(status_lock_);
  const bool previous = failure_reported_ != 0;
  if (mark) failure_reported_ = 1;
  return previous;
}

void CJavaVM::ClearFailureReported() {
  CCriticalSectionLock lock(status_lock_);
  failure_reported_ = 0;
}

// --- CMicrosoftVM ------------------------------------------------------------------------------

CMicrosoftVM& CMicrosoftVM::Get() {
  // Never destroyed: players may release their objects during static destruction.
  static CMicrosoftVM* vm = new CMicrosoftVM;
  return *vm;
}

bool CMicrosoftVM::BindMicrosoftVM() {
  CCriticalSectionLock lock(binding_lock_);
  return BindLocked();
}

bool CMicrosoftVM::BindLocked() {
  if (bound_) return true;
  const pj::BindResult result = pj::Bind();
  // The version is kept before the level is examined, so GetVersion can still name a machine that
  // was found but refused as too old.
  if (result.version) version_ = *result.version;
  switch (result.level) {
    case pj::kBindOk:
      bound_ = true;
      return true;
    case pj::kBindTooOld:
      SetStatus(kJavaStatusTooOld, "To old version of the Microsoft Java Virtual Machine!");
      return false;
    case pj::kBindEntryMissing:
      SetStatus(kJavaStatusEntryMissing, result.missing + " NOT found!");
      return false;
    default:
      SetStatus(kJavaStatusNotFound, "Microsoft Java Virtual Machine can't be found!");
      return false;
  }
}

void CMicrosoftVM::UnbindMicrosoftVM() {
  CCriticalSectionLock lock(binding_lock_);
  if (!bound_) return;
  pj::Unbind();
  bound_ = false;
}

CJavaMainObject* CMicrosoftVM::CreateMainObject(int32_t player_handle, const char* class_name) {
  // The lock is already held here, so this goes through BindLocked. The object keeps the
  // class_name pointer without copying the text, so the string must outlive the object; null
  // selects kJavaMainClass.
  CCriticalSectionLock lock(binding_lock_);
  if (!BindLocked()) return nullptr;
  auto* object = new CJavaMainObject(player_handle, class_name);
  objects_.push_back(object);
  return object;
}

void CMicrosoftVM::ReleaseObject(CJavaMainObject* object) {
  if (!object) return;
  {
    CCriticalSectionLock lock(binding_lock_);
    objects_.remove(object);
  }
  // The object's Java side ends outside the binding lock: its end waits for page code (so
  // long), which must not hold up another player's creation.
  delete object;
  // Emptiness is tested after the delete and under a fresh lock. If another player created an
  // object while this one was ending, the list is not empty and the binding stays for it.
  CCriticalSectionLock lock(binding_lock_);
  if (objects_.empty() && bound_) {
    pj::Unbind();
    bound_ = false;
  }
}

std::array<uint32_t, 4> CMicrosoftVM::GetVersion() {
  CCriticalSectionLock lock(binding_lock_);
  return version_;
}

std::string CMicrosoftVM::GetVersionText() {
  const std::array<uint32_t, 4> v = GetVersion();
  return std::to_string(v[0]) + "." + std::to_string(v[1]) + "." + std::to_string(v[2]) + "." +
         std::to_string(v[3]);
}

void CMicrosoftVM::SetStartupContainer(std::span<const uint8_t> container) {
  CCriticalSectionLock lock(binding_lock_);
  container_ = container;
}

std::span<const uint8_t> CMicrosoftVM::GetStartupContainer() {
  CCriticalSectionLock lock(binding_lock_);
  return container_;
}

bool BindMicrosoftVM() { return CMicrosoftVM::Get().BindMicrosoftVM(); }

// --- CJavaMainObject -------------------------------------------------------------------------

CJavaMainObject::CJavaMainObject(int32_t player_handle, const char* class_name)
    : player_handle_(player_handle), class_name_(class_name ? class_name : kJavaMainClass) {}

CJavaMainObject::~CJavaMainObject() {
  if (java_handle_) Destroy(true);
}

bool CJavaMainObject::IsRunning() {
  CCriticalSectionLock lock(lock_);
  return static_cast<bool>(java_handle_);
}

bool CJavaMainObject::JavaObjectStart(const char* start_class) {
  // Failures before java_handle_ is set leave finished_ clear, so a later call may try again. Once
  // the handle is set, a failure sets finished_ and closes this object for good. Event calls this
  // with lock_ already held, so the lock has to be re-entrant.
  CCriticalSectionLock lock(lock_);
  if (finished_ || java_handle_) return false;
  if (!pj::EnsureStarted()) {
    failure_status_ = kJavaStartFailed;
    return false;
  }
  pj::ThreadScope scope;
  pj::JEnv* env = scope.env();
  if (!env) {
    failure_status_ = kJavaStartFailed;
    return false;
  }
  const std::string module_path = pj::ModulePath();
  if (module_path.empty()) {
    failure_status_ = kJavaStartFailed;
    return false;
  }
  if (!pj::DefineStartupClasses(env, CMicrosoftVM::Get().GetStartupContainer())) {
    failure_status_ = kJavaStartNoClassLoader;
    return false;
  }
  // This must follow DefineStartupClasses: the once flag is used up by the first call whatever it
  // manages to load. It must also precede NewObject, because Java code that reaches an unbound
  // native gets an UnsatisfiedLinkError.
  BindStartupNatives(env);
  pj::JValue args[3];
  args[0].i = player_handle_;
  args[1].l = pj::NewString(env, module_path.c_str());
  args[2].z = 0;
  pj::JObject instance =
      pj::NewObject(env, pj::LoadClass(env, class_name_), "(ILjava/lang/String;Z)V", args);
  if (!instance) {
    // A pending Java exception has to be cleared before further JNI calls on this thread.
    pj::DescribeAndClear(env);
    failure_status_ = kJavaStartNotConstructed;
    return false;
  }
  // The instance is a local reference that ends with its frame; the global one keeps it alive
  // between calls and across threads.
  java_handle_ = pj::GlobalRef(env, instance);
  if (!java_handle_) {
    failure_status_ = kJavaStartFailed;
    return false;
  }
  bool ok = pj::CallMethod(env, java_handle_.get(), "javaEnabled", "()Z", nullptr).z != 0;
  // DescribeAndClear stands first so that it runs even when ok is already false. A call that threw
  // has no meaningful result, so an exception turns ok to false.
  ok = !pj::DescribeAndClear(env) && ok;
  if (ok) {
    pj::CallMethod(env, java_handle_.get(), "init", "()V", nullptr);
    ok = !pj::DescribeAndClear(env);
  }
  if (ok && start_class) {
    pj::JValue start[2];
    start[0].l = pj::NewString(env, start_class);
    start[1].i = kJavaStartMagic;
    // A second global reference keeps the instance alive during the unlocked call, since Destroy
    // on another thread may reset java_handle_ meanwhile.
    pj::GlobalRef self(env, java_handle_.get());
    // The start runs page code, which may come back with events of its own on the player's
    // Java threads: the lock is not held across it.
    lock_.Leave();
    ok = pj::CallMethod(env, self.get(), "start", "(Ljava/lang/String;I)Z", start).z != 0;
    ok = !pj::DescribeAndClear(env) && ok;
    lock_.Enter();
  }
  // The handle is tested again because a Destroy may have emptied it while the lock was released.
  if (!ok && java_handle_) {
    // Whatever the start left running ends with the instance.
    pj::CallMethod(env, java_handle_.get(), "destroy", "()V", nullptr);
    pj::DescribeAndClear(env);
  }
  if (!ok) {
    failure_status_ = kJavaStartFailed;
    java_handle_.Reset();
    finished_ = 1;
  }
  return ok;
}

void CJavaMainObject::Event(const char* class_name, const char* method_name, const char* argument) {
  {
    CCriticalSectionLock lock(lock_);
    if (finished_) return;
    // The first event starts the Java side without a start-up class. With null, JavaObjectStart
    // never reaches its unlocked section, so the lock held here stays held throughout.
    if (!java_handle_) JavaObjectStart(nullptr);
    if (!java_handle_) return;
  }
  // Each event has its own local frame: the engine thread delivers many and would pile up
  // references otherwise.
  pj::ThreadScope scope;
  pj::JEnv* env = scope.env();
  if (!env) return;
  // The lock is not held across the call: the page code it reaches may come back with an
  // event of its own on one of the player's Java threads.
  pj::GlobalRef self;
  {
    CCriticalSectionLock lock(lock_);
    if (!java_handle_) return;
    self = pj::GlobalRef(env, java_handle_.get());
  }
  pj::JValue args[3];
  args[0].l = pj::NewString(env, class_name);
  args[1].l = pj::NewString(env, method_name);
  args[2].l = pj::NewString(env, argument);
  // Creating a string can leave an exception pending, and the event method must not be called with
  // one.
  if (pj::DescribeAndClear(env)) return;
  pj::CallMethod(env, self.get(), "event",
                 "(Ljava/lang/String;Ljava/lang/String;Ljava/lang/String;)V", args);
  pj::DescribeAndClear(env);
}

const char* JavaEventArgument(const CEvent* record, const char* argument, std::string* text) {
  // A missing record becomes kind -1, which matches no case below, so the plain argument is
  // returned.
  const int32_t kind = record ? record->GetKind() : -1;
  if (kind == 5 || kind == 6 || kind == 7) {
    const auto* object = dynamic_cast<const CPropertyObject*>(GetEventObjectClickData(record));
    return object ? object->GetName() : nullptr;
  }
  if (kind == 19 || kind == 20) {
    const CKeyEntry* key = kind == 19 ? GetEventKeyData(record) : GetEventKeyData2(record);
    if (!key) return argument;
    *text = KeyCodeToText(key);
    // The pointer is into the caller's string and holds only while that string is alive and
    // unchanged.
    return text->c_str();
  }
  return argument;
}

void CJavaMainObject::EventFromRecord(const char* class_name, const char* method_name,
                                      const CEvent* record, const char* argument) {
  std::string text;
  // The local text outlives the call, so a key's text stays valid while Event turns it into a Java
  // string.
  Event(class_name, method_name, JavaEventArgument(record, argument, &text));
}

void CJavaMainObject::Destroy(bool final) {
  CCriticalSectionLock lock(lock_);
  // Without final, finished_ stays as it was, and a later Event may construct a new instance. With
  // final, both Event and JavaObjectStart refuse from here on.
  if (final) finished_ = 1;
  if (java_handle_) {
    pj::ThreadScope scope;
    if (pj::JEnv* env = scope.env()) {
      pj::CallMethod(env, java_handle_.get(), "destroy", "()V", nullptr);
      pj::DescribeAndClear(env);
    }
  }
  // The reference is dropped even if no environment was available to call the Java method.
  java_handle_.Reset();
}

}  // namespace plenar
