/*
 * Creates OPC objects by class id and maintains the registry keys that say how. CoCreateInstanceEx
 * chooses the route: another computer's socket folder, a factory registered in this process, the
 * built-in server list, or a program launched on demand and polled through its socket. Two
 * process-wide tables, each behind its own mutex, hold the factories and the pids of launched
 * programs. A waiter thread per program reaps it and wakes StopStartedPrograms. Registration
 * writes the keys that the lookups read, so the key layout has to change on both sides together.
 */
#include "platform/opc/activation.h"

#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>
#include <set>

#include "platform/base/thread.h"
#include "platform/com/bstr.h"
#include "platform/opc/transport.h"
#include "platform/settings/registry.h"

extern char** environ;

namespace platform::opc {
namespace {

using settings::Root;

constexpr char kComputersKey[] = "SOFTWARE\\Brindle\\OPC\\Computers";
// How long a program started on demand may take to answer on its socket.
constexpr int kStartWaitMs = 10000;

// Keyed by cookie rather than by class, so one class can be registered several times; each entry
// holds a reference to its factory until it is revoked.
struct ClassObjects {
  std::mutex mutex;
  std::map<DWORD, std::pair<CLSID, com::ComPtr<com::IClassFactory>>> entries;
  DWORD next = 1;
};
ClassObjects& Objects() {
  static ClassObjects& objects = *new ClassObjects;
  return objects;
}

// The default value of a key as text, without its terminating NUL.
bool DefaultText(Root root, const std::string& path, std::string* text) {
  settings::RegistryValue value;
  // The empty value name selects the key's default value. On failure *text stays as it was, which
  // lets GetClassDetails ignore the result for the readable name and report an empty one.
  if (settings::DefaultRegistry().GetValue(root, path, "", &value) != settings::kErrorSuccess ||
      value.type != settings::ValueType::kSz)
    return false;
  text->assign(value.data.begin(), value.data.end());
  while (!text->empty() && text->back() == '\0') text->pop_back();
  return true;
}

std::string Trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return std::string(text);
}

// Words of a command line; double quotes group blanks.
std::vector<std::string> SplitCommand(std::string_view line) {
  std::vector<std::string> words;
  std::string word;
  // any records that a word has begun, so "" gives an empty word while a run of blanks gives none:
  // "/opt/my srv" -x "" splits into /opt/my srv, -x and an empty word. An unclosed quote runs to
  // the end of the line, and a backslash is an ordinary character.
  bool quoted = false, any = false;
  for (char c : line) {
    if (c == '"') {
      quoted = !quoted;
      any = true;
    } else if ((c == ' ' || c == '\t') && !quoted) {
      if (any) words.push_back(std::move(word));
      // A moved-from string has no specified value, so it is cleared before the next word starts.
      word.clear();
      any = false;
    } else {
      word += c;
      any = true;
    }
  }
  if (any) words.push_back(std::move(word));
  return words;
}

// The programs started here that have not been reaped. A pid stays listed until its
// waiter takes it out, before reaping it, so a signal sent to a listed pid never reaches
// another process that reused the number.
struct StartedPrograms {
  std::mutex mutex;
  std::condition_variable changed;
  std::set<pid_t> running;
};
// Never destroyed, because detached waiters may still use the mutex and the set while the process
// is exiting.
StartedPrograms& Started() {
  static StartedPrograms& started = *new StartedPrograms;
  return started;
}

// Starts the program; *ended turns true when it has exited.
HRESULT StartProgram(const std::string& command_line, const std::string& socket,
                     const std::shared_ptr<std::atomic<bool>>& ended) {
  std::vector<std::string> words = SplitCommand(command_line);
  if (words.empty()) return CO_E_SERVER_EXEC_FAILURE;
  words.push_back("--serve");
  words.push_back(socket);
  std::vector<char*> argv;
  // argv points into the strings of words, so words must not change from here until the spawn.
  for (std::string& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  // The waiter is made before the program starts: none is started without one.
  auto child = std::make_shared<pid_t>(0);
  auto wait = [child, ended](std::stop_token) -> uint32_t {
    const pid_t pid = *child;
    siginfo_t info{};
    // WNOWAIT reports the exit but leaves the zombie, which keeps the pid from being reused until
    // waitpid below. The pid is unlisted between the two calls.
    while (waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT) != 0 && errno == EINTR) {
    }
    StartedPrograms& s = Started();
    {
      std::lock_guard lock(s.mutex);
      s.running.erase(pid);
    }
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    *ended = true;
    // Comes after the erase, so a woken StopStartedPrograms finds the set already without this
    // pid.
    s.changed.notify_all();
    return 0;
  };
  std::unique_ptr<base::Thread> waiter = base::Thread::Create(std::move(wait));
  if (!waiter) return CO_E_SERVER_EXEC_FAILURE;
  StartedPrograms& started = Started();
  pid_t pid = 0;
  {
    // Held across both the spawn and the insert; otherwise StopStartedPrograms could run between
    // them and miss a program that had just started.
    std::lock_guard lock(started.mutex);
    // posix_spawn does not search PATH, so the command line has to give the program's path. It
    // returns an error number instead of setting errno.
    if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0)
      return CO_E_SERVER_EXEC_FAILURE;
    started.running.insert(pid);
  }
  // The program outlives our interest in it; its exit status is collected so it leaves
  // no zombie behind. The waiter runs on, detached, when it goes out of scope.
  *child = pid;
  // The pid has to be stored before this call, since reading it is the first thing the waiter
  // does.
  waiter->Resume();
  return com::S_OK;
}

class ServerList final : public com::ComObject<ServerList, IOPCServerList> {
 public:
  HRESULT EnumClassesOfCategories(ULONG implemented_count, const GUID* implemented, ULONG,
                                  const GUID*, IEnumGUID** out) override {
    if (!out || (implemented_count && !implemented)) return com::E_POINTER;
    settings::Registry& reg = settings::DefaultRegistry();
    std::vector<GUID> found;
    std::string name;
    // Subkeys are walked by index until EnumKey reports anything but success, and names that are
    // not GUIDs are skipped. A class must carry all the requested categories; with a count of 0
    // every class with a GUID name is listed.
    for (uint32_t i = 0; reg.EnumKey(Root::kClassesRoot, "CLSID", i, &name) ==
                         settings::kErrorSuccess;
         ++i) {
      const auto clsid = com::ParseGuid(name);
      if (!clsid) continue;
      bool all = true;
      for (ULONG k = 0; k < implemented_count && all; ++k)
        all = reg.OpenKey(Root::kClassesRoot, "CLSID\\" + name + "\\Implemented Categories\\" +
                                                  com::FormatGuid(implemented[k])) ==
              settings::kErrorSuccess;
      if (all) found.push_back(*clsid);
    }
    *out = MakeGuidEnum(found.data(), found.size()).Detach();
    return com::S_OK;
  }
  HRESULT GetClassDetails(REFCLSID clsid, LPOLESTR* prog_id, LPOLESTR* user_type) override {
    if (!prog_id || !user_type) return com::E_POINTER;
    *prog_id = nullptr;
    *user_type = nullptr;
    const std::string key = "CLSID\\" + com::FormatGuid(clsid);
    std::string prog, name;
    // The ProgID is required, the readable name is not. Both outputs are already null here, so a
    // caller has nothing to free after this failure.
    if (!DefaultText(Root::kClassesRoot, key + "\\ProgID", &prog))
      return com::REGDB_E_CLASSNOTREG;
    DefaultText(Root::kClassesRoot, key, &name);
    *prog_id = TaskText(prog);
    *user_type = TaskText(name);
    return com::S_OK;
  }
  HRESULT CLSIDFromProgID(LPCOLESTR prog_id, CLSID* clsid) override {
    if (!prog_id || !clsid) return com::E_POINTER;
    // The qualifier is needed: inside the class the plain name finds this method and hides the
    // namespace's function.
    return opc::CLSIDFromProgID(com::Utf16ToUtf8(prog_id), clsid);
  }

 private:
  // The result is the caller's to release with CoTaskMemFree, and null when the allocation fails.
  // The size is in bytes, two per UTF-16 unit plus the terminator: "Ab" takes (2 + 1) * 2 = 6.
  static LPOLESTR TaskText(const std::string& utf8) {
    const std::u16string text = com::Utf8ToUtf16(utf8);
    auto* out = static_cast<LPOLESTR>(com::CoTaskMemAlloc((text.size() + 1) * 2));
    if (out) {
      std::copy(text.begin(), text.end(), out);
      out[text.size()] = u'\0';
    }
    return out;
  }
};

HRESULT CreateServerList(REFIID iid, void** out) {
  auto list = com::MakeComObject<ServerList>();
  return list->QueryInterface(iid, out);
}

// Connects to the socket, starting the class's program first when nobody answers.
HRESULT CreateFromProgram(REFCLSID clsid, REFIID iid, void** out) {
  std::string command;
  if (!DefaultText(Root::kClassesRoot, "CLSID\\" + com::FormatGuid(clsid) + "\\LocalServer32",
                   &command))
    return com::REGDB_E_CLASSNOTREG;
  const std::string folder = SocketFolder();
  if (folder.empty()) return RPC_S_SERVER_UNAVAILABLE;
  const std::string socket = SocketPath(folder, clsid);
  HRESULT hr = ConnectToSocket(socket, iid, out);
  // Only this one code leads to a launch; any other result, success or error, goes straight back
  // to the caller.
  if (hr != RPC_S_SERVER_UNAVAILABLE) return hr;
  auto ended = std::make_shared<std::atomic<bool>>(false);
  hr = StartProgram(command, socket, ended);
  if (com::Failed(hr)) return hr;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kStartWaitMs);
  for (;;) {
    // Read before trying, so a program that answered and then ended still counts.
    const bool gone = *ended;
    hr = ConnectToSocket(socket, iid, out);
    if (hr != RPC_S_SERVER_UNAVAILABLE) return hr;
    // A program that ended without answering (a wrong timeline, say) is not waited for.
    if (gone) return CO_E_SERVER_EXEC_FAILURE;
    // Tested after an attempt, so at least one is made. With 5 ms sleeps, 10000 ms leave room for
    // at most about 2000 attempts. On a timeout the program is left running and listed, so a later
    // call may still connect to it and StopStartedPrograms can still end it.
    if (std::chrono::steady_clock::now() >= deadline) return hr;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

}  // namespace

HRESULT CoRegisterClassObject(REFCLSID clsid, com::IClassFactory* factory, DWORD* cookie) {
  if (!factory || !cookie) return com::E_POINTER;
  ClassObjects& o = Objects();
  std::lock_guard lock(o.mutex);
  *cookie = o.next++;
  o.entries.emplace(*cookie, std::make_pair(clsid, com::ComPtr<com::IClassFactory>(factory)));
  return com::S_OK;
}

HRESULT CoRevokeClassObject(DWORD cookie) {
  // Declared before the lock so that it is destroyed after it: a final Release of the factory then
  // runs with the mutex free and may call back into these functions.
  com::ComPtr<com::IClassFactory> released;
  ClassObjects& o = Objects();
  std::lock_guard lock(o.mutex);
  auto it = o.entries.find(cookie);
  if (it == o.entries.end()) return com::E_INVALIDARG;
  released = std::move(it->second.second);
  o.entries.erase(it);
  return com::S_OK;
}

HRESULT CLSIDFromProgID(std::string_view prog_id, CLSID* clsid) {
  if (!clsid) return com::E_POINTER;
  std::string text;
  // A backslash would turn the ProgID into a path to some nested key, so such a name is refused
  // before the registry is asked.
  if (prog_id.empty() || prog_id.find('\\') != std::string_view::npos ||
      !DefaultText(Root::kClassesRoot, std::string(prog_id) + "\\CLSID", &text))
    return CO_E_CLASSSTRING;
  const auto id = com::ParseGuid(text);
  if (!id) return CO_E_CLASSSTRING;
  *clsid = *id;
  return com::S_OK;
}

bool IsLocalComputer(std::string_view computer) {
  const std::string name = Trim(computer);
  return name.empty() || com::EqualsIgnoringAsciiCase(name, "local");
}

HRESULT CoCreateInstanceEx(REFCLSID clsid, std::string_view computer, REFIID iid, void** out) {
  if (!out) return com::E_POINTER;
  *out = nullptr;
  if (!IsLocalComputer(computer)) {
    const std::string name = Trim(computer);
    std::string folder;
    if (name.find('\\') != std::string::npos ||
        !DefaultText(Root::kLocalMachine, std::string(kComputersKey) + "\\" + name, &folder))
      return RPC_S_SERVER_UNAVAILABLE;
    // The server list answers from the shared class registry.
    if (clsid == CLSID_OpcServerList) return CreateServerList(iid, out);
    // Nothing is launched for another computer; its server has to be listening already.
    return ConnectToSocket(SocketPath(folder, clsid), iid, out);
  }
  // Copied out under the lock and called after it is released. CreateInstance may then register or
  // revoke classes without a deadlock, and this reference keeps the factory alive if it is revoked
  // meanwhile.
  com::ComPtr<com::IClassFactory> factory;
  {
    ClassObjects& o = Objects();
    std::lock_guard lock(o.mutex);
    // The loop does not stop at the first match, so the highest cookie wins: with cookies 1 and 3
    // for one class, 3 is used.
    for (const auto& [cookie, entry] : o.entries)
      if (entry.first == clsid) factory = entry.second;
  }
  if (factory) return factory->CreateInstance(nullptr, iid, out);
  // Tested after the table, so a factory registered here under this class id takes precedence over
  // the built-in list.
  if (clsid == CLSID_OpcServerList) return CreateServerList(iid, out);
  return CreateFromProgram(clsid, iid, out);
}

size_t StopStartedPrograms(uint32_t wait_ms) {
  StartedPrograms& s = Started();
  std::unique_lock lock(s.mutex);
  for (pid_t pid : s.running) kill(pid, SIGTERM);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(wait_ms);
  // Waiting releases the mutex, which the waiters need to unlist their pids. Whatever is still
  // listed at the deadline is killed and counted, but its exit is not waited for.
  s.changed.wait_until(lock, deadline, [&] { return s.running.empty(); });
  const size_t killed = s.running.size();
  for (pid_t pid : s.running) kill(pid, SIGKILL);
  return killed;
}

std::string SocketFolder() {
  std::string folder;
  if (const char* set = std::getenv("KVX_OPC_SOCKETS"); set && *set) {
    // Taken as it stands, relative or not, while the two variables below count only when they hold
    // an absolute path.
    folder = set;
  } else if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && *runtime == '/') {
    folder = std::string(runtime) + "/brindle-opc";
  } else {
    const char* temp = std::getenv("TMPDIR");
    folder = std::string(temp && *temp == '/' ? temp : "/tmp") + "/brindle-opc-" +
             std::to_string(geteuid());
  }
  // The result is ignored because the folder often exists already; any other failure shows in the
  // check below. Only the last component is made, so a missing parent ends in an empty result.
  mkdir(folder.c_str(), 0700);
  struct stat st;
  // lstat looks at a link itself, not at its target. The mask keeps the group and other bits: 0700
  // leaves 0 and passes, 0750 leaves 050 and is refused.
  if (lstat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != geteuid() ||
      (st.st_mode & 077) != 0)
    return {};
  return folder;
}

std::string SocketPath(const std::string& folder, REFCLSID clsid) {
  return folder + "/" + com::FormatGuid(clsid);
}

bool RegisterServerClass(const ServerClass& server) {
  settings::Registry& reg = settings::DefaultRegistry();
  const std::string key = "CLSID\\" + com::FormatGuid(server.clsid);
  // The chain stops at the first failure and leaves what was already written.
  // UnregisterServerClass can clear such a partial set, as it accepts missing keys.
  bool ok = reg.CreateKey(Root::kClassesRoot, server.prog_id + "\\CLSID") == 0 &&
            reg.SetString(Root::kClassesRoot, server.prog_id, "", server.name) == 0 &&
            reg.SetString(Root::kClassesRoot, server.prog_id + "\\CLSID", "",
                          com::FormatGuid(server.clsid)) == 0 &&
            reg.CreateKey(Root::kClassesRoot, key + "\\ProgID") == 0 &&
            reg.SetString(Root::kClassesRoot, key, "", server.name) == 0 &&
            reg.SetString(Root::kClassesRoot, key + "\\ProgID", "", server.prog_id) == 0;
  if (ok && !server.command_line.empty())
    ok = reg.CreateKey(Root::kClassesRoot, key + "\\LocalServer32") == 0 &&
         reg.SetString(Root::kClassesRoot, key + "\\LocalServer32", "", server.command_line) == 0;
  for (const GUID& category : server.categories)
    ok = ok && reg.CreateKey(Root::kClassesRoot,
                             key + "\\Implemented Categories\\" + com::FormatGuid(category)) == 0;
  return ok;
}

bool UnregisterServerClass(std::string_view prog_id, REFCLSID clsid) {
  settings::Registry& reg = settings::DefaultRegistry();
  const std::string key = "CLSID\\" + com::FormatGuid(clsid);
  std::string name;
  // Index 0 each time, because a deletion moves the next subkey up. A failed deletion has to
  // return, or the same name would come up forever.
  while (reg.EnumKey(Root::kClassesRoot, key + "\\Implemented Categories", 0, &name) == 0)
    if (reg.DeleteKey(Root::kClassesRoot, key + "\\Implemented Categories\\" + name) != 0)
      return false;
  // Subkeys are listed before the keys that contain them, so each key is empty of these by the
  // time its own turn comes.
  for (const std::string& sub :
       {key + "\\Implemented Categories", key + "\\LocalServer32", key + "\\ProgID", key,
        std::string(prog_id) + "\\CLSID", std::string(prog_id)}) {
    const auto status = reg.DeleteKey(Root::kClassesRoot, sub);
    if (status != settings::kErrorSuccess && status != settings::kErrorFileNotFound) return false;
  }
  return true;
}

bool RegisterComputer(std::string_view name, std::string_view socket_folder) {
  settings::Registry& reg = settings::DefaultRegistry();
  const std::string key = std::string(kComputersKey) + "\\" + std::string(name);
  return reg.CreateKey(Root::kLocalMachine, key) == 0 &&
         reg.SetString(Root::kLocalMachine, key, "", socket_folder) == 0;
}

}  // namespace platform::opc
