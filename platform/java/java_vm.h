// The Java virtual machine as the player uses it: OpenJDK's libjvm.so, found and loaded by
// name at run time (never linked), one virtual machine per process, and the few JNI
// services the bridge needs: thread attachment with local frames, global references,
// exceptions, texts in standard UTF-8, the class container of the start-up classes with
// the loader they live in, calls by name and signature, and native registration.
//
// The JNI types appear here under names of our own with the same layout (checked where
// the JNI header is included), so that natives elsewhere are plain extern "C" functions
// and no other file needs the JNI header.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace platform::java {

using JInt = int32_t;
using JLong = int64_t;
using JByte = int8_t;
using JShort = int16_t;
using JChar = uint16_t;
using JBoolean = uint8_t;
using JFloat = float;
using JDouble = double;

struct JObjectOpaque;
using JObject = JObjectOpaque*;
using JClass = JObject;
using JString = JObject;
using JArray = JObject;

// The per-thread interface pointer the virtual machine hands every native.
struct JEnv;

// One argument or result of a Java call.
union JValue {
  JBoolean z;
  JByte b;
  JChar c;
  JShort s;
  JInt i;
  JLong j;
  JFloat f;
  JDouble d;
  JObject l;
};

// One native for RegisterNatives: method name, JNI signature, function.
struct NativeMethod {
  const char* name;
  const char* signature;
  void* function;
};

// --- Finding and checking the library ---------------------------------------------------

// Binding results; levels as the player reports them.
inline constexpr int kBindOk = 0;
inline constexpr int kBindTooOld = 1;
inline constexpr int kBindEntryMissing = 3;
inline constexpr int kBindNotFound = 4;

// The oldest feature release the bridge runs on.
inline constexpr uint32_t kMinimumFeature = 17;
// The first feature release on which no security manager can be enabled.
inline constexpr uint32_t kFirstFeatureWithoutSecurityManager = 24;

// The library to load: $PLENAR_JVM when set (and only it); else lib/server/libjvm.so
// under $JAVA_HOME, then under /usr/lib/jvm/default-java, whichever exists first; else
// the bare name "libjvm.so" for the loader's search path.
std::string LocateJvmLibrary();

// The JDK folder of a library path ending in "lib/server/libjvm.so", else empty.
std::string JdkHomeOf(const std::string& library_path);

// A JDK as the files it really is: links on the way to its library (a link to libjvm.so in
// another folder, a JDK folder that is a link) are followed, so that only the JDK's own
// folder is named, never the folder of a link.
struct ResolvedJdk {
  std::string library;  // the library's resolved path, ".../lib/server/libjvm.so"
  std::string home;     // its JDK folder
  // Files and folders outside the JDK folder that links inside it lead to (its configuration
  // and certificates, where a distribution keeps them elsewhere), resolved.
  std::vector<std::string> linked;
};
// Nothing when the library does not exist or its resolved path is not a JDK's
// lib/server/libjvm.so.
std::optional<ResolvedJdk> ResolveJdk(const std::string& library_path);

// The version in a JDK's release file text: JAVA_VERSION="17.0.13" gives 17, 0, 13, 0
// (missing parts 0, at most four read). Null when the line is missing or holds no number.
std::optional<std::array<uint32_t, 4>> ParseReleaseVersion(std::string_view release_text);

struct BindResult {
  int level = kBindNotFound;
  // For kBindEntryMissing: the first entry point that is missing.
  std::string missing;
  // The release file's version, when one was read.
  std::optional<std::array<uint32_t, 4>> version;
};

// Checks the library that LocateJvmLibrary names: it must exist, the release file beside
// it must not name a feature release below kMinimumFeature (a missing file is not
// checked), and once loaded it must export JNI_CreateJavaVM and JNI_GetCreatedJavaVMs. A
// library with those entry points stays loaded for the process; one without them is let
// go. Once a machine runs, binding always finds it. Thread-safe.
BindResult Bind();

// Forgets the binding; the library and a virtual machine that runs stay (there is one
// per process and it lives until exit). The next Bind checks again and finds them.
void Unbind();

bool IsBound();

// Creates the virtual machine on a thread of its own the first time (options -Xrs,
// -Djava.awt.headless=true, -Djava.security.manager=allow only on a machine that still has
// a security manager (MachineHasSecurityManager), then those of AddStartOption;
// JAVA_TOOL_OPTIONS is read by the machine itself), or finds the one that runs. System.out then
// writes to System.err, so tools keep their standard output. False when unbound, when creation
// failed, and always in AddressSanitizer and ThreadSanitizer builds (the machine's signal handling
// cannot run under them).
bool EnsureStarted();

// True once a virtual machine runs in this process.
bool IsStarted();

// Whether the bound library is a machine on which a security manager can still be enabled:
// its release file names a feature release below kFirstFeatureWithoutSecurityManager and it
// does not know JNI 24. False while unbound.
bool MachineHasSecurityManager();

// One more option for the machine this process creates (before EnsureStarted first runs).
void AddStartOption(std::string option);

// The file of the module this code is linked into (the program or its shared library), or
// empty when it cannot be told.
std::string ModulePath();

// --- Threads ------------------------------------------------------------------------------

// Makes the calling thread a Java thread for its scope: attached as a daemon the first
// time (detached when the thread ends), with a local frame pushed for the scope's local
// references and popped at its end. Env is null when no virtual machine runs or the
// attach failed. Scopes nest.
class ThreadScope {
 public:
  explicit ThreadScope(int local_capacity = 32);
  ~ThreadScope();
  ThreadScope(const ThreadScope&) = delete;
  ThreadScope& operator=(const ThreadScope&) = delete;

  JEnv* env() const { return env_; }

 private:
  JEnv* env_ = nullptr;
};

// --- References and exceptions ------------------------------------------------------------

// A global reference, deleted with its owner (the owning thread need not be attached).
class GlobalRef {
 public:
  GlobalRef() = default;
  GlobalRef(JEnv* env, JObject object);
  ~GlobalRef() { Reset(); }
  GlobalRef(GlobalRef&& other) noexcept : object_(other.object_) { other.object_ = nullptr; }
  GlobalRef& operator=(GlobalRef&& other) noexcept;
  GlobalRef(const GlobalRef&) = delete;
  GlobalRef& operator=(const GlobalRef&) = delete;

  JObject get() const { return object_; }
  explicit operator bool() const { return object_ != nullptr; }
  void Reset();

 private:
  JObject object_ = nullptr;
};

bool ExceptionPending(JEnv* env);
// Prints a pending exception to standard error and clears it; true when there was one.
bool DescribeAndClear(JEnv* env);
// Raises an exception of the named class ("java/lang/IllegalStateException") with a null
// message; the native then returns at once. The class is looked up normally, then through
// the start-up loader.
void Throw(JEnv* env, const char* class_name);

// --- Texts ----------------------------------------------------------------------------------

// Texts larger than this are refused with IllegalArgumentException in both directions.
inline constexpr size_t kMaxTextBytes = size_t{1} << 20;

// Standard UTF-8 to UTF-16 and back: a text ends at its first NUL; a malformed, overlong,
// surrogate or out-of-range sequence (or an unpaired surrogate) becomes U+FFFD.
std::u16string Utf8ToUtf16(std::string_view utf8);
std::string Utf16ToUtf8(std::u16string_view utf16);

// A Java string of the text; null for a null text, or with IllegalArgumentException
// pending for one over kMaxTextBytes.
JString NewString(JEnv* env, const char* text);
// The text of a Java string; null for a null string, or with IllegalArgumentException
// pending for one whose UTF-8 form is over kMaxTextBytes.
std::optional<std::string> GetString(JEnv* env, JString string);

// --- Classes and calls ----------------------------------------------------------------------

// One class of the start-up class container: its name with "/" separators, its bytes
// (pointing into the container).
struct ContainerClass {
  std::string name;
  std::span<const uint8_t> bytes;
};

// Reads a "DNRC" class container, all integers 32-bit little-endian:
//   "DNRC", count n, 1, 0,
//   n x (offset of the name, size of the class file, offset of the class file),
//   the zero-terminated names, the class files back to back.
// Offsets count from the container's start. Null when the magic is wrong or a count, offset,
// size or name does not fit in the container.
std::optional<std::vector<ContainerClass>> ReadClassContainer(std::span<const uint8_t> bytes);

// Defines the container's classes in their order into the start-up loader (a class
// loader without URLs under the system loader), once per process: later calls only say
// whether that worked. False with nothing defined when the container is unreadable or
// empty (neither uses up the one try), or when a class fails (its exception is printed
// and cleared).
bool DefineStartupClasses(JEnv* env, std::span<const uint8_t> container);

// The start-up loader (a global reference), or null before DefineStartupClasses worked.
JObject StartupLoader();

// A class by its "/" name through the start-up loader, then the system classes; a local
// reference, or null with the exception cleared.
JClass LoadClass(JEnv* env, const char* name);

// A new instance through the constructor of that signature ("(ILjava/lang/String;Z)V");
// null when it threw (the exception left pending for the caller).
JObject NewObject(JEnv* env, JClass type, const char* signature, const JValue* args);

// Calls an instance method by name and signature; the result kind follows the signature's
// return type. A missing method leaves NoSuchMethodError pending, a throwing one its
// exception; the result is then zero.
JValue CallMethod(JEnv* env, JObject object, const char* name, const char* signature,
                  const JValue* args);

// A new byte array holding a copy of the bytes; null (OutOfMemoryError pending) when it
// cannot be made.
JArray NewByteArray(JEnv* env, std::span<const uint8_t> bytes);
// The bytes of a byte array; null for a null array, or with OutOfMemoryError pending when the
// copy cannot be made.
std::optional<std::vector<uint8_t>> GetByteArray(JEnv* env, JArray array);

// The float[4][4] field "m" of a matrix object, row by row into out[16] (out[4r + c] =
// m[r][c]). False, nothing written, when the object or a row is null or the arrays are not
// exactly 4 x 4.
bool ReadMatrix4x4(JEnv* env, JObject matrix, float out[16]);
// The reverse; false under the same conditions.
bool WriteMatrix4x4(JEnv* env, JObject matrix, const float in[16]);

// The element count of an array; 0 for null.
size_t ArrayLength(JEnv* env, JArray array);
// Copies count elements of an int array from offset into out, nothing more; false (and an
// exception pending) when the region is not inside the array.
bool GetIntRegion(JEnv* env, JArray array, size_t offset, size_t count, int32_t* out);

// A new int array holding a copy of the values; null (OutOfMemoryError pending) when it
// cannot be made.
JArray NewIntArray(JEnv* env, std::span<const int32_t> values);
// The elements of an int array; null for a null array, or with OutOfMemoryError pending when
// the copy cannot be made.
std::optional<std::vector<int32_t>> GetIntArray(JEnv* env, JArray array);

// Instance fields by name: false (or null), nothing read or written, for a null object or
// one without such a field of that type.
bool GetFloatField(JEnv* env, JObject object, const char* name, float* out);
bool SetFloatField(JEnv* env, JObject object, const char* name, float value);
bool GetIntField(JEnv* env, JObject object, const char* name, int32_t* out);
bool SetIntField(JEnv* env, JObject object, const char* name, int32_t value);
bool SetShortField(JEnv* env, JObject object, const char* name, int16_t value);
// A reference field of the signature ("Lcom/korvex/world/RGB;"), as a local reference.
JObject GetObjectField(JEnv* env, JObject object, const char* name, const char* signature);

// The float fields "x", "y", "z" of a vector object into out[3] and back. False, nothing
// read or written, for a null object or one without those fields.
bool ReadVector3(JEnv* env, JObject vector, float out[3]);
bool WriteVector3(JEnv* env, JObject vector, const float in[3]);

// The loader that defined a class (a local reference; null for the boot loader).
JObject ClassLoaderOf(JEnv* env, JClass type);
// Whether two references name the same object (two nulls do).
bool IsSameObject(JEnv* env, JObject a, JObject b);
// The "/" name of an object's class, or empty for null.
std::string ClassNameOf(JEnv* env, JObject object);

// The "/" name of a class ("com/korvex/KorvUtil"), or empty.
std::string ClassName(JEnv* env, JClass type);

// Binds natives to a class; false (exception cleared) when one does not match.
bool RegisterNatives(JEnv* env, JClass type, std::span<const NativeMethod> methods);

}  // namespace platform::java
