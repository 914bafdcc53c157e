// The binding to libjvm.so and the JNI services over it.
#include "platform/java/java_vm.h"

#include <dlfcn.h>
#include <jni.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <sstream>
#include <vector>

#include "platform/base/library.h"
#include "platform/base/log.h"
#include "platform/base/sanitizers.h"
#include "platform/base/thread.h"

namespace platform::java {

static_assert(sizeof(JInt) == sizeof(jint) && sizeof(JLong) == sizeof(jlong));
static_assert(sizeof(JBoolean) == sizeof(jboolean) && sizeof(JChar) == sizeof(jchar));
static_assert(sizeof(JFloat) == sizeof(jfloat) && sizeof(JDouble) == sizeof(jdouble));
static_assert(sizeof(JObject) == sizeof(jobject));
static_assert(sizeof(JValue) == sizeof(jvalue) && alignof(JValue) == alignof(jvalue));
static_assert(sizeof(NativeMethod) == sizeof(JNINativeMethod));
static_assert(offsetof(NativeMethod, signature) == offsetof(JNINativeMethod, signature));
static_assert(offsetof(NativeMethod, function) == offsetof(JNINativeMethod, fnPtr));

namespace {

// The virtual machine handles SIGSEGV and others itself, which AddressSanitizer and
// ThreadSanitizer take over: builds with them bind but never start a machine.
constexpr bool kSanitized = base::kSanitizedBuild;

using CreateVmFn = jint JNICALL(JavaVM**, void**, void*);
using GetCreatedVmsFn = jint JNICALL(JavaVM**, jsize, jsize*);
using GetDefaultArgsFn = jint JNICALL(void*);

// The JNI version feature release 24 brought; a machine that knows it no longer lets a
// security manager be enabled (and refuses to start when asked to allow one).
constexpr jint kJniVersion24 = 0x00180000;
// A machine starts in well under a second; this is for one that hangs in its start-up.
constexpr uint32_t kCreateTimeoutMs = 60000;

JNIEnv* Jni(JEnv* env) { return reinterpret_cast<JNIEnv*>(env); }
JEnv* Ours(JNIEnv* env) { return reinterpret_cast<JEnv*>(env); }
jobject Jni(JObject object) { return reinterpret_cast<jobject>(object); }
JObject Ours(jobject object) { return reinterpret_cast<JObject>(object); }

// The process-wide binding. The library is kept while a machine runs from it: a virtual
// machine cannot be unloaded.
struct Binding {
  std::mutex mutex;
  std::unique_ptr<base::Library> library;
  std::string library_path;
  // Machine libraries replaced by another path: kept open for the process.
  std::vector<std::unique_ptr<base::Library>> retired;
  CreateVmFn* create = nullptr;
  GetCreatedVmsFn* created = nullptr;
  GetDefaultArgsFn* default_args = nullptr;
  bool bound = false;
  // The bound library's feature release from its release file; 0 when none was read.
  uint32_t feature = 0;
  // Options the process's own role adds to the machine it creates.
  std::vector<std::string> extra_options;
  // Once set, never cleared: one machine per process, kept until exit.
  std::atomic<JavaVM*> vm{nullptr};
  // The start-up loader and whether the container was defined (once per process). Its own
  // lock: defining runs Java code, which may reach natives that ask for the loader.
  std::mutex container_mutex;
  std::atomic<jobject> startup_loader{nullptr};
  bool container_tried = false;
};

Binding& TheBinding() {
  // Never destroyed: threads may still detach from the machine at exit.
  static Binding* binding = new Binding;
  return *binding;
}

JavaVM* Vm() { return TheBinding().vm.load(std::memory_order_acquire); }

bool FileExists(const std::string& path) { return access(path.c_str(), F_OK) == 0; }

std::string Env(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

constexpr char kServerLibrary[] = "lib/server/libjvm.so";

// Detaches the threads this binding attached when they end.
struct Attachment {
  bool attached = false;
  ~Attachment() {
    if (attached)
      if (JavaVM* vm = Vm()) vm->DetachCurrentThread();
  }
};
thread_local Attachment t_attachment;

JNIEnv* CurrentEnv(bool attach) {
  JavaVM* vm = Vm();
  if (!vm) return nullptr;
  JNIEnv* env = nullptr;
  if (vm->GetEnv(reinterpret_cast<void**>(&env), JNI_VERSION_10) == JNI_OK) return env;
  if (!attach) return nullptr;
  if (vm->AttachCurrentThreadAsDaemon(reinterpret_cast<void**>(&env), nullptr) != JNI_OK)
    return nullptr;
  t_attachment.attached = true;
  return env;
}

}  // namespace

// --- Finding and checking ---------------------------------------------------------------------

std::string LocateJvmLibrary() {
  const char* forced = std::getenv("PLENAR_JVM");
  if (forced) return forced;
  for (const std::string& home : {Env("JAVA_HOME"), std::string("/usr/lib/jvm/default-java")}) {
    if (home.empty()) continue;
    const std::string path = home + "/" + kServerLibrary;
    if (FileExists(path)) return path;
  }
  return "libjvm.so";
}

std::string JdkHomeOf(const std::string& library_path) {
  const std::string tail = std::string("/") + kServerLibrary;
  if (library_path.size() < tail.size() ||
      library_path.compare(library_path.size() - tail.size(), tail.size(), tail) != 0)
    return {};
  std::string home = library_path.substr(0, library_path.size() - tail.size());
  return home.empty() ? "/" : home;
}

namespace {

bool Inside(const std::string& path, const std::string& folder) {
  return path == folder ||
         (path.size() > folder.size() && path.compare(0, folder.size(), folder) == 0 &&
          path[folder.size()] == '/');
}

// What the links inside a JDK folder lead to outside it. A JDK holds a few thousand files;
// the walk is made once per folder.
std::vector<std::string> LinkedOutside(const std::string& home) {
  namespace fs = std::filesystem;
  static std::mutex mutex;
  static auto* walked = new std::map<std::string, std::vector<std::string>>;
  std::lock_guard<std::mutex> lock(mutex);
  if (const auto found = walked->find(home); found != walked->end()) return found->second;
  std::vector<std::string> linked;
  std::error_code error;
  for (fs::recursive_directory_iterator it(home, error), end; !error && it != end;
       it.increment(error)) {
    if (!it->is_symlink(error)) continue;
    const fs::path target = fs::weakly_canonical(it->path(), error);
    if (error || !fs::exists(target, error)) {
      error.clear();
      continue;
    }
    const std::string text = target.string();
    if (!Inside(text, home) && std::find(linked.begin(), linked.end(), text) == linked.end())
      linked.push_back(text);
  }
  walked->emplace(home, linked);
  return linked;
}

}  // namespace

std::optional<ResolvedJdk> ResolveJdk(const std::string& library_path) {
  std::error_code error;
  const std::filesystem::path real = std::filesystem::canonical(library_path, error);
  if (error) return std::nullopt;
  ResolvedJdk jdk;
  jdk.library = real.string();
  jdk.home = JdkHomeOf(jdk.library);
  // The bare root is no JDK folder: granting it would grant everything.
  if (jdk.home.empty() || jdk.home == "/") return std::nullopt;
  jdk.linked = LinkedOutside(jdk.home);
  return jdk;
}

std::optional<std::array<uint32_t, 4>> ParseReleaseVersion(std::string_view text) {
  constexpr std::string_view kKey = "JAVA_VERSION=";
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find('\n', at);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(at, end - at);
    at = end + 1;
    if (line.substr(0, kKey.size()) != kKey) continue;
    line.remove_prefix(kKey.size());
    if (!line.empty() && line.front() == '"') line.remove_prefix(1);
    std::array<uint32_t, 4> parts{};
    size_t part = 0;
    bool any = false;
    for (size_t i = 0; i < line.size() && part < parts.size(); ++i) {
      const char c = line[i];
      if (c >= '0' && c <= '9') {
        // Parts beyond 32 bits saturate rather than wrap.
        const uint64_t next = uint64_t{parts[part]} * 10 + static_cast<uint32_t>(c - '0');
        parts[part] = next > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<uint32_t>(next);
        any = true;
      } else if (c == '.' && any) {
        ++part;
      } else {
        break;
      }
    }
    if (!any) return std::nullopt;
    return parts;
  }
  return std::nullopt;
}

namespace {

// Whether the bound machine still has a security manager to allow: its release file names a
// feature release below 24 and the library itself does not know JNI 24 (asked, as the
// release file may be missing or belong to another build).
bool MayAllowSecurityManager(const Binding& b) {
  if (b.feature >= kFirstFeatureWithoutSecurityManager) return false;
  if (b.default_args) {
    JavaVMInitArgs probe{};
    probe.version = kJniVersion24;
    if (b.default_args(&probe) == JNI_OK) return false;
  }
  return true;
}

}  // namespace

BindResult Bind() {
  Binding& b = TheBinding();
  std::lock_guard<std::mutex> lock(b.mutex);
  BindResult result;
  const std::string path = LocateJvmLibrary();
  // A machine that runs keeps its library, wherever the variables point now.
  if (Vm() && b.create) {
    b.bound = true;
    result.level = kBindOk;
    return result;
  }
  const std::string home = JdkHomeOf(path);
  // The release file is read before the library is loaded: a machine's library is never
  // unloaded once loaded (its static state cannot be torn down), so a refused one is
  // better never loaded.
  if (!home.empty()) {
    if (!FileExists(path)) return result;
    std::ifstream release(home + "/release");
    if (release) {
      std::stringstream text;
      text << release.rdbuf();
      result.version = ParseReleaseVersion(text.str());
      if (result.version && (*result.version)[0] < kMinimumFeature) {
        result.level = kBindTooOld;
        return result;
      }
    }
  }
  b.feature = result.version ? (*result.version)[0] : 0;
  if (!b.library || b.library_path != path) {
    // Kept loaded, never closed: see above.
    if (b.library && b.create) b.retired.push_back(std::move(b.library));
    b.library = base::Library::Open(path);
    b.library_path = path;
    b.create = nullptr;
    b.created = nullptr;
    b.default_args = nullptr;
    if (!b.library) return result;
    b.create = b.library->GetFunction<CreateVmFn>("JNI_CreateJavaVM");
    b.created = b.library->GetFunction<GetCreatedVmsFn>("JNI_GetCreatedJavaVMs");
    b.default_args = b.library->GetFunction<GetDefaultArgsFn>("JNI_GetDefaultJavaVMInitArgs");
  }
  if (!b.create || !b.created) {
    result.level = kBindEntryMissing;
    result.missing = !b.create ? "JNI_CreateJavaVM" : "JNI_GetCreatedJavaVMs";
    // Not a virtual machine: this one may go.
    b.create = nullptr;
    b.created = nullptr;
    b.library.reset();
    b.library_path.clear();
    return result;
  }
  b.bound = true;
  result.level = kBindOk;
  return result;
}

void Unbind() {
  Binding& b = TheBinding();
  std::lock_guard<std::mutex> lock(b.mutex);
  b.bound = false;
}

bool IsBound() {
  Binding& b = TheBinding();
  std::lock_guard<std::mutex> lock(b.mutex);
  return b.bound;
}

bool EnsureStarted() {
  Binding& b = TheBinding();
  std::lock_guard<std::mutex> lock(b.mutex);
  if (!b.bound) return false;
  if (Vm()) return true;
  if (kSanitized) {
    base::Log(base::LogLevel::kWarning, "java: no virtual machine in a sanitizer build");
    return false;
  }
  JavaVM* found = nullptr;
  jsize count = 0;
  if (b.created(&found, 1, &count) == JNI_OK && count > 0) {
    b.vm.store(found, std::memory_order_release);
    return true;
  }
  // The machine is made on a thread of its own: it must not take over the process's initial
  // thread (whose stack it cannot guard) nor stay attached to the caller.
  const bool ask_manager = MayAllowSecurityManager(b);
  std::vector<std::string> texts = {
      "-Xrs",
      "-Djava.awt.headless=true",
      // The runtime's shared pool gets no threads of its own: a task handed to it runs on
      // the thread that waits for it, so page code never runs on a worker that no player
      // owns.
      "-Djava.util.concurrent.ForkJoinPool.common.parallelism=0",
      // Each player makes a context of the window toolkit for its thread group, so that the
      // toolkit's threads for page code (image fetchers, event queues) join that group, and
      // forgets it when the player ends.
      "--add-opens=java.desktop/sun.awt=ALL-UNNAMED",
  };
  // Only a machine that still has a security manager is asked to allow one: later ones
  // refuse to start with the option.
  if (ask_manager) texts.push_back("-Djava.security.manager=allow");
  texts.insert(texts.end(), b.extra_options.begin(), b.extra_options.end());
  // What the creating thread uses is its own, so one that outlives its wait still has it;
  // a machine it makes after that is found by the next attempt.
  struct Creation {
    std::vector<std::string> texts;
    CreateVmFn* create = nullptr;
    JavaVM* made = nullptr;
  };
  auto creation = std::make_shared<Creation>();
  creation->texts = std::move(texts);
  creation->create = b.create;
  std::unique_ptr<base::Thread> creator = base::Thread::Start([creation](std::stop_token) {
    JavaVM*& made = creation->made;
    std::vector<JavaVMOption> options;
    for (std::string& text : creation->texts) options.push_back({text.data(), nullptr});
    JavaVMInitArgs args{};
    args.version = JNI_VERSION_10;
    args.nOptions = static_cast<jint>(options.size());
    args.options = options.data();
    args.ignoreUnrecognized = JNI_FALSE;
    JNIEnv* env = nullptr;
    if (creation->create(&made, reinterpret_cast<void**>(&env), &args) != JNI_OK) {
      made = nullptr;
      return 0u;
    }
    // Standard output belongs to the tools' own contracts: Java prints to standard error.
    jclass system = env->FindClass("java/lang/System");
    jfieldID err = system ? env->GetStaticFieldID(system, "err", "Ljava/io/PrintStream;") : nullptr;
    jmethodID set_out =
        system ? env->GetStaticMethodID(system, "setOut", "(Ljava/io/PrintStream;)V") : nullptr;
    if (err && set_out)
      env->CallStaticVoidMethod(system, set_out, env->GetStaticObjectField(system, err));
    if (env->ExceptionCheck()) env->ExceptionDescribe(), env->ExceptionClear();
    made->DetachCurrentThread();
    return 0u;
  });
  if (!creator) {
    base::Log(base::LogLevel::kError, "java: no thread to create the virtual machine on");
    return false;
  }
  if (!creator->Join(kCreateTimeoutMs)) {
    base::Log(base::LogLevel::kError, "java: the virtual machine was not made in time");
    return false;
  }
  JavaVM* made = creation->made;
  if (!made) {
    base::Log(base::LogLevel::kError, "java: the virtual machine could not be created");
    return false;
  }
  b.vm.store(made, std::memory_order_release);
  return true;
}

bool IsStarted() { return Vm() != nullptr; }

bool MachineHasSecurityManager() {
  Binding& b = TheBinding();
  std::lock_guard<std::mutex> lock(b.mutex);
  return b.library && MayAllowSecurityManager(b);
}

void AddStartOption(std::string option) {
  Binding& b = TheBinding();
  std::lock_guard<std::mutex> lock(b.mutex);
  b.extra_options.push_back(std::move(option));
}

std::string ModulePath() {
  Dl_info info{};
  if (!dladdr(reinterpret_cast<void*>(&ModulePath), &info) || !info.dli_fname) return {};
  return info.dli_fname;
}

// --- Threads ----------------------------------------------------------------------------------

ThreadScope::ThreadScope(int local_capacity) {
  JNIEnv* env = CurrentEnv(/*attach=*/true);
  if (!env) return;
  if (env->PushLocalFrame(local_capacity) != JNI_OK) {
    env->ExceptionClear();
    return;
  }
  env_ = Ours(env);
}

ThreadScope::~ThreadScope() {
  if (env_) Jni(env_)->PopLocalFrame(nullptr);
}

// --- References and exceptions ----------------------------------------------------------------

GlobalRef::GlobalRef(JEnv* env, JObject object) {
  if (env && object) object_ = Ours(Jni(env)->NewGlobalRef(Jni(object)));
}

GlobalRef& GlobalRef::operator=(GlobalRef&& other) noexcept {
  if (this != &other) {
    Reset();
    object_ = other.object_;
    other.object_ = nullptr;
  }
  return *this;
}

void GlobalRef::Reset() {
  if (!object_) return;
  if (JNIEnv* env = CurrentEnv(/*attach=*/true)) env->DeleteGlobalRef(Jni(object_));
  object_ = nullptr;
}

bool ExceptionPending(JEnv* env) { return env && Jni(env)->ExceptionCheck(); }

bool DescribeAndClear(JEnv* env) {
  if (!env || !Jni(env)->ExceptionCheck()) return false;
  Jni(env)->ExceptionDescribe();
  Jni(env)->ExceptionClear();
  return true;
}

void Throw(JEnv* env, const char* class_name) {
  if (!env) return;
  JNIEnv* e = Jni(env);
  jclass type = e->FindClass(class_name);
  if (!type) {
    e->ExceptionClear();
    type = reinterpret_cast<jclass>(LoadClass(env, class_name));
  }
  if (!type) {
    // The named class is ours and missing: still fail the call.
    e->ExceptionClear();
    type = e->FindClass("java/lang/IllegalStateException");
    if (!type) return;
  }
  e->ThrowNew(type, nullptr);
  e->DeleteLocalRef(type);
}

// --- Texts ------------------------------------------------------------------------------------

JString NewString(JEnv* env, const char* text) {
  if (!env || !text) return nullptr;
  const size_t length = strnlen(text, kMaxTextBytes + 1);
  if (length > kMaxTextBytes) {
    Throw(env, "java/lang/IllegalArgumentException");
    return nullptr;
  }
  const std::u16string utf16 = Utf8ToUtf16(std::string_view(text, length));
  return Ours(Jni(env)->NewString(reinterpret_cast<const jchar*>(utf16.data()),
                                  static_cast<jsize>(utf16.size())));
}

std::optional<std::string> GetString(JEnv* env, JString string) {
  if (!env || !string) return std::nullopt;
  JNIEnv* e = Jni(env);
  auto s = reinterpret_cast<jstring>(Jni(string));
  const jsize length = e->GetStringLength(s);
  // Each UTF-16 unit makes at most three bytes; a string of more units than the limit
  // cannot fit at all.
  if (static_cast<size_t>(length) > kMaxTextBytes) {
    Throw(env, "java/lang/IllegalArgumentException");
    return std::nullopt;
  }
  std::u16string utf16(static_cast<size_t>(length), u'\0');
  e->GetStringRegion(s, 0, length, reinterpret_cast<jchar*>(utf16.data()));
  std::string text = Utf16ToUtf8(utf16);
  if (text.size() > kMaxTextBytes) {
    Throw(env, "java/lang/IllegalArgumentException");
    return std::nullopt;
  }
  return text;
}

// --- Classes and calls ------------------------------------------------------------------------

bool DefineStartupClasses(JEnv* env, std::span<const uint8_t> container) {
  Binding& b = TheBinding();
  std::lock_guard<std::mutex> lock(b.container_mutex);
  if (b.container_tried) return b.startup_loader.load() != nullptr;
  if (!env) return false;
  // Only a container with classes counts as the one try: before the class library hands
  // one over, starts fail without using it up.
  const auto classes = ReadClassContainer(container);
  if (!classes || classes->empty()) return false;
  b.container_tried = true;
  JNIEnv* e = Jni(env);
  jclass url_class = e->FindClass("java/net/URL");
  jclass loader_class = e->FindClass("java/net/URLClassLoader");
  jmethodID make =
      loader_class ? e->GetMethodID(loader_class, "<init>", "([Ljava/net/URL;)V") : nullptr;
  jobjectArray no_urls = url_class ? e->NewObjectArray(0, url_class, nullptr) : nullptr;
  jobject loader = make && no_urls ? e->NewObject(loader_class, make, no_urls) : nullptr;
  if (!loader) {
    DescribeAndClear(env);
    return false;
  }
  for (const ContainerClass& c : *classes) {
    jclass defined =
        e->DefineClass(c.name.c_str(), loader, reinterpret_cast<const jbyte*>(c.bytes.data()),
                       static_cast<jsize>(c.bytes.size()));
    if (!defined) {
      DescribeAndClear(env);
      return false;
    }
    e->DeleteLocalRef(defined);
  }
  b.startup_loader.store(e->NewGlobalRef(loader));
  return b.startup_loader.load() != nullptr;
}

JObject StartupLoader() { return Ours(TheBinding().startup_loader.load()); }

JClass LoadClass(JEnv* env, const char* name) {
  if (!env || !name) return nullptr;
  JNIEnv* e = Jni(env);
  std::string dotted(name);
  for (char& c : dotted)
    if (c == '/') c = '.';
  jobject loader = Jni(StartupLoader());
  if (!loader) {
    jclass type = e->FindClass(name);
    if (!type) e->ExceptionClear();
    return Ours(type);
  }
  jclass loader_class = e->FindClass("java/lang/ClassLoader");
  jmethodID load = loader_class ? e->GetMethodID(loader_class, "loadClass",
                                                 "(Ljava/lang/String;)Ljava/lang/Class;")
                                : nullptr;
  jstring java_name = e->NewStringUTF(dotted.c_str());
  jobject type = load && java_name ? e->CallObjectMethod(loader, load, java_name) : nullptr;
  if (e->ExceptionCheck()) {
    e->ExceptionClear();
    type = nullptr;
  }
  e->DeleteLocalRef(java_name);
  e->DeleteLocalRef(loader_class);
  return Ours(type);
}

JObject NewObject(JEnv* env, JClass type, const char* signature, const JValue* args) {
  if (!env || !type) return nullptr;
  JNIEnv* e = Jni(env);
  jmethodID make = e->GetMethodID(reinterpret_cast<jclass>(Jni(type)), "<init>", signature);
  if (!make) return nullptr;
  jobject made = e->NewObjectA(reinterpret_cast<jclass>(Jni(type)), make,
                               reinterpret_cast<const jvalue*>(args));
  return e->ExceptionCheck() ? nullptr : Ours(made);
}

JValue CallMethod(JEnv* env, JObject object, const char* name, const char* signature,
                  const JValue* args) {
  JValue result{};
  result.j = 0;
  if (!env || !object || !name || !signature) return result;
  JNIEnv* e = Jni(env);
  jclass type = e->GetObjectClass(Jni(object));
  jmethodID method = e->GetMethodID(type, name, signature);
  e->DeleteLocalRef(type);
  if (!method) return result;
  const char* close = std::strchr(signature, ')');
  const char kind = close ? close[1] : 'V';
  auto* a = reinterpret_cast<const jvalue*>(args);
  jobject o = Jni(object);
  switch (kind) {
    case 'Z':
      result.z = e->CallBooleanMethodA(o, method, a);
      break;
    case 'B':
      result.b = e->CallByteMethodA(o, method, a);
      break;
    case 'C':
      result.c = e->CallCharMethodA(o, method, a);
      break;
    case 'S':
      result.s = e->CallShortMethodA(o, method, a);
      break;
    case 'I':
      result.i = e->CallIntMethodA(o, method, a);
      break;
    case 'J':
      result.j = e->CallLongMethodA(o, method, a);
      break;
    case 'F':
      result.f = e->CallFloatMethodA(o, method, a);
      break;
    case 'D':
      result.d = e->CallDoubleMethodA(o, method, a);
      break;
    case 'L':
    case '[':
      result.l = Ours(e->CallObjectMethodA(o, method, a));
      break;
    default:
      e->CallVoidMethodA(o, method, a);
      break;
  }
  if (e->ExceptionCheck()) result.j = 0;
  return result;
}

JArray NewByteArray(JEnv* env, std::span<const uint8_t> bytes) {
  if (!env || bytes.size() > static_cast<size_t>(std::numeric_limits<jsize>::max())) return nullptr;
  JNIEnv* e = Jni(env);
  jbyteArray array = e->NewByteArray(static_cast<jsize>(bytes.size()));
  if (!array) return nullptr;
  e->SetByteArrayRegion(array, 0, static_cast<jsize>(bytes.size()),
                        reinterpret_cast<const jbyte*>(bytes.data()));
  return Ours(array);
}

JArray NewIntArray(JEnv* env, std::span<const int32_t> values) {
  if (!env || values.size() > static_cast<size_t>(std::numeric_limits<jsize>::max()))
    return nullptr;
  JNIEnv* e = Jni(env);
  jintArray array = e->NewIntArray(static_cast<jsize>(values.size()));
  if (!array) return nullptr;
  e->SetIntArrayRegion(array, 0, static_cast<jsize>(values.size()),
                       reinterpret_cast<const jint*>(values.data()));
  return Ours(array);
}

std::optional<std::vector<int32_t>> GetIntArray(JEnv* env, JArray array) {
  if (!env || !array) return std::nullopt;
  try {
    std::vector<int32_t> values(ArrayLength(env, array));
    if (!GetIntRegion(env, array, 0, values.size(), values.data())) return std::nullopt;
    return values;
  } catch (const std::bad_alloc&) {
    Throw(env, "java/lang/OutOfMemoryError");
    return std::nullopt;
  }
}

std::optional<std::vector<uint8_t>> GetByteArray(JEnv* env, JArray array) {
  if (!env || !array) return std::nullopt;
  JNIEnv* e = Jni(env);
  auto bytes = static_cast<jbyteArray>(Jni(array));
  try {
    std::vector<uint8_t> values(static_cast<size_t>(e->GetArrayLength(bytes)));
    e->GetByteArrayRegion(bytes, 0, static_cast<jsize>(values.size()),
                          reinterpret_cast<jbyte*>(values.data()));
    return values;
  } catch (const std::bad_alloc&) {
    Throw(env, "java/lang/OutOfMemoryError");
    return std::nullopt;
  }
}

size_t ArrayLength(JEnv* env, JArray array) {
  if (!env || !array) return 0;
  return static_cast<size_t>(Jni(env)->GetArrayLength(static_cast<jarray>(Jni(array))));
}

bool GetIntRegion(JEnv* env, JArray array, size_t offset, size_t count, int32_t* out) {
  const size_t length = ArrayLength(env, array);
  if (!array || offset > length || count > length - offset) {
    if (env) Throw(env, "java/lang/ArrayIndexOutOfBoundsException");
    return false;
  }
  if (count == 0) return true;
  JNIEnv* e = Jni(env);
  e->GetIntArrayRegion(static_cast<jintArray>(Jni(array)), static_cast<jsize>(offset),
                       static_cast<jsize>(count), reinterpret_cast<jint*>(out));
  return !e->ExceptionCheck();
}

namespace {

// The field of an object's class, or null (the lookup's exception cleared).
jfieldID FieldOf(JNIEnv* e, jobject object, const char* name, const char* signature) {
  if (!object) return nullptr;
  jclass type = e->GetObjectClass(object);
  jfieldID field = e->GetFieldID(type, name, signature);
  e->DeleteLocalRef(type);
  if (!field) e->ExceptionClear();
  return field;
}

}  // namespace

bool GetFloatField(JEnv* env, JObject object, const char* name, float* out) {
  if (!env) return false;
  JNIEnv* e = Jni(env);
  jfieldID field = FieldOf(e, Jni(object), name, "F");
  if (!field) return false;
  *out = e->GetFloatField(Jni(object), field);
  return true;
}

bool SetFloatField(JEnv* env, JObject object, const char* name, float value) {
  if (!env) return false;
  JNIEnv* e = Jni(env);
  jfieldID field = FieldOf(e, Jni(object), name, "F");
  if (!field) return false;
  e->SetFloatField(Jni(object), field, value);
  return true;
}

bool GetIntField(JEnv* env, JObject object, const char* name, int32_t* out) {
  if (!env) return false;
  JNIEnv* e = Jni(env);
  jfieldID field = FieldOf(e, Jni(object), name, "I");
  if (!field) return false;
  *out = e->GetIntField(Jni(object), field);
  return true;
}

bool SetIntField(JEnv* env, JObject object, const char* name, int32_t value) {
  if (!env) return false;
  JNIEnv* e = Jni(env);
  jfieldID field = FieldOf(e, Jni(object), name, "I");
  if (!field) return false;
  e->SetIntField(Jni(object), field, value);
  return true;
}

bool SetShortField(JEnv* env, JObject object, const char* name, int16_t value) {
  if (!env) return false;
  JNIEnv* e = Jni(env);
  jfieldID field = FieldOf(e, Jni(object), name, "S");
  if (!field) return false;
  e->SetShortField(Jni(object), field, value);
  return true;
}

JObject GetObjectField(JEnv* env, JObject object, const char* name, const char* signature) {
  if (!env) return nullptr;
  JNIEnv* e = Jni(env);
  jfieldID field = FieldOf(e, Jni(object), name, signature);
  return field ? Ours(e->GetObjectField(Jni(object), field)) : nullptr;
}

namespace {

// The four rows of a matrix object's "m" field as local references, when it is 4 x 4.
bool MatrixRows(JNIEnv* e, jobject matrix, jfloatArray rows[4]) {
  if (!matrix) return false;
  jclass type = e->GetObjectClass(matrix);
  jfieldID field = e->GetFieldID(type, "m", "[[F");
  e->DeleteLocalRef(type);
  if (!field) {
    e->ExceptionClear();
    return false;
  }
  auto outer = static_cast<jobjectArray>(e->GetObjectField(matrix, field));
  if (!outer || e->GetArrayLength(outer) != 4) return false;
  for (jsize r = 0; r < 4; ++r) {
    rows[r] = static_cast<jfloatArray>(e->GetObjectArrayElement(outer, r));
    if (!rows[r] || e->GetArrayLength(rows[r]) != 4) return false;
  }
  return true;
}

// The "x", "y", "z" float fields of a vector object's class.
bool VectorFields(JNIEnv* e, jobject vector, jfieldID fields[3]) {
  if (!vector) return false;
  jclass type = e->GetObjectClass(vector);
  static const char* const kNames[3] = {"x", "y", "z"};
  for (int i = 0; i < 3; ++i) {
    fields[i] = e->GetFieldID(type, kNames[i], "F");
    if (!fields[i]) {
      e->ExceptionClear();
      e->DeleteLocalRef(type);
      return false;
    }
  }
  e->DeleteLocalRef(type);
  return true;
}

}  // namespace

bool ReadVector3(JEnv* env, JObject vector, float out[3]) {
  if (!env) return false;
  JNIEnv* e = Jni(env);
  jfieldID fields[3] = {};
  if (!VectorFields(e, Jni(vector), fields)) return false;
  for (int i = 0; i < 3; ++i) out[i] = e->GetFloatField(Jni(vector), fields[i]);
  return true;
}

bool WriteVector3(JEnv* env, JObject vector, const float in[3]) {
  if (!env) return false;
  JNIEnv* e = Jni(env);
  jfieldID fields[3] = {};
  if (!VectorFields(e, Jni(vector), fields)) return false;
  for (int i = 0; i < 3; ++i) e->SetFloatField(Jni(vector), fields[i], in[i]);
  return true;
}

bool ReadMatrix4x4(JEnv* env, JObject matrix, float out[16]) {
  if (!env) return false;
  JNIEnv* e = Jni(env);
  jfloatArray rows[4] = {};
  if (!MatrixRows(e, Jni(matrix), rows)) return false;
  for (int r = 0; r < 4; ++r) e->GetFloatArrayRegion(rows[r], 0, 4, out + 4 * r);
  return true;
}

bool WriteMatrix4x4(JEnv* env, JObject matrix, const float in[16]) {
  if (!env) return false;
  JNIEnv* e = Jni(env);
  jfloatArray rows[4] = {};
  if (!MatrixRows(e, Jni(matrix), rows)) return false;
  for (int r = 0; r < 4; ++r) e->SetFloatArrayRegion(rows[r], 0, 4, in + 4 * r);
  return true;
}

JObject ClassLoaderOf(JEnv* env, JClass type) {
  if (!env || !type) return nullptr;
  const JValue loader =
      CallMethod(env, type, "getClassLoader", "()Ljava/lang/ClassLoader;", nullptr);
  if (ExceptionPending(env)) {
    Jni(env)->ExceptionClear();
    return nullptr;
  }
  return loader.l;
}

bool IsSameObject(JEnv* env, JObject a, JObject b) {
  return env && Jni(env)->IsSameObject(Jni(a), Jni(b));
}

std::string ClassNameOf(JEnv* env, JObject object) {
  if (!env || !object) return {};
  jclass type = Jni(env)->GetObjectClass(Jni(object));
  std::string name = ClassName(env, Ours(type));
  Jni(env)->DeleteLocalRef(type);
  return name;
}

std::string ClassName(JEnv* env, JClass type) {
  if (!env || !type) return {};
  const JValue name = CallMethod(env, type, "getName", "()Ljava/lang/String;", nullptr);
  if (ExceptionPending(env)) {
    Jni(env)->ExceptionClear();
    return {};
  }
  std::string text = GetString(env, name.l).value_or("");
  for (char& c : text)
    if (c == '.') c = '/';
  return text;
}

bool RegisterNatives(JEnv* env, JClass type, std::span<const NativeMethod> methods) {
  if (!env || !type) return false;
  JNIEnv* e = Jni(env);
  if (e->RegisterNatives(reinterpret_cast<jclass>(Jni(type)),
                         reinterpret_cast<const JNINativeMethod*>(methods.data()),
                         static_cast<jint>(methods.size())) == JNI_OK)
    return true;
  DescribeAndClear(env);
  return false;
}

}  // namespace platform::java
