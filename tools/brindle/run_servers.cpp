/*
 * Brings up the simulation servers of one run, either as class objects in this process or as a
 * separate program, and takes them down again. Both start paths put a run-owned registry in place
 * of the current one and record in members what they changed. Stop reads those records to undo
 * just that much, so a start that fails halfway can call it too. In between, AdvanceTo passes the
 * time on to whichever kind is running.
 */
#include "tools/brindle/run_servers.h"

#include <limits.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "platform/opc/activation.h"

extern char** environ;

namespace brindle::tool {
namespace {

namespace com = platform::com;
namespace opc = platform::opc;
namespace settings = platform::settings;

// How long the programs get to end on SIGTERM before they are killed.
constexpr uint32_t kStopWaitMs = 2000;

// The folder of the running program.
std::string ProgramFolder() {
  char path[PATH_MAX];
  // readlink writes no terminating NUL, so the string is built from the returned length.
  const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
  if (n <= 0) return ".";
  const std::string file(path, static_cast<size_t>(n));
  const size_t slash = file.rfind('/');
  return slash == std::string::npos ? std::string(".") : file.substr(0, slash);
}

// A new folder for the run under $TMPDIR (or /tmp, also when $TMPDIR is so long that a
// socket's path inside would not fit its address); empty when none can be made.
std::string MakeRunFolder() {
  // "/sockets/{GUID}" follows the folder's name.
  constexpr size_t kSocketTail = 9 + 38;
  std::string base = "/tmp";
  if (const char* tmp = std::getenv("TMPDIR"); tmp && tmp[0] == '/') base = tmp;
  while (base.size() > 1 && base.back() == '/') base.pop_back();
  std::string pattern = base + "/brindle-run-XXXXXX";
  // The tail is 47 characters and >= keeps a byte for the NUL: with Linux's 108-byte sun_path the
  // pattern may have 60, so a base of up to 41 is used and a longer one gives way to /tmp.
  if (pattern.size() + kSocketTail >= sizeof(sockaddr_un::sun_path))
    pattern = "/tmp/brindle-run-XXXXXX";
  if (mkdtemp(pattern.data()) == nullptr) return {};
  return pattern;
}

// Runs the program with the words and one more variable set in its environment; its exit
// status, or -1 when it could not be started or did not end normally.
int RunProgram(std::vector<std::string> words, const std::string& variable) {
  // The '=' stays in the name, so a variable whose name merely begins the same is not dropped from
  // the copied environment.
  const std::string name = variable.substr(0, variable.find('=') + 1);
  std::vector<char*> env;
  for (char** e = environ; *e != nullptr; ++e)
    if (std::strncmp(*e, name.c_str(), name.size()) != 0) env.push_back(*e);
  std::string setting = variable;
  env.push_back(setting.data());
  env.push_back(nullptr);
  std::vector<char*> argv;
  for (std::string& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), env.data()) != 0) return -1;
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace

RunServers::~RunServers() { Stop(); }

void RunServers::StartInProcess(const opc::Timeline& timeline,
                                std::function<void(const std::string&)> log) {
  auto registry = std::make_unique<settings::MemoryRegistry>();
  for (bool da10 : {false, true}) {
    opc::SimOptions options;
    options.da10_only = da10;
    auto server = std::make_unique<opc::SimServer>(timeline, options);
    if (log) server->SetLog(log);
    // What the timeline does at 0 holds before anything connects.
    server->AdvanceTo(0);
    com::DWORD cookie = 0;
    const opc::ServerClass entry = opc::SimServerClass(da10, "");
    if (com::Succeeded(
            opc::CoRegisterClassObject(entry.clsid, server->ClassFactory().Get(), &cookie)))
      cookies_.push_back(cookie);
    servers_.push_back(std::move(server));
  }
  registry_ = std::move(registry);
  previous_registry_ = settings::SetRegistry(registry_.get());
  registry_installed_ = true;
  for (bool da10 : {false, true}) opc::RegisterServerClass(opc::SimServerClass(da10, ""));
}

bool RunServers::StartPrograms(const std::string& timeline_path, const std::string& log_path,
                               std::string* why) {
  program_ = ProgramFolder() + "/opc-sim";
  if (access(program_.c_str(), X_OK) != 0) {
    *why = program_ + " cannot be run";
    program_.clear();
    return false;
  }
  folder_ = MakeRunFolder();
  if (folder_.empty()) {
    *why = "no folder for the run's servers: " + std::string(std::strerror(errno));
    return false;
  }
  sockets_ = folder_ + "/sockets";
  mkdir(sockets_.c_str(), 0700);
  const std::string clock_path = folder_ + "/clock";
  clock_ = platform::opc::ClientClock::Create(clock_path, why);
  if (!clock_) {
    // The folder exists from here on, so failures go through Stop to remove it; the registry and
    // socket flags are still false, which keeps Stop from restoring what was never replaced.
    Stop();
    return false;
  }
  std::vector<std::string> words{program_, "--timeline", timeline_path, "--clock", clock_path};
  if (!log_path.empty()) words.insert(words.end(), {"--log", log_path});
  words.push_back("--register");
  const int status = RunProgram(words, "XDG_CONFIG_HOME=" + folder_);
  if (status != 0) {
    *why = program_ + " --register ended with " + std::to_string(status);
    Stop();
    return false;
  }
  // RunProgram has waited for the program to exit, so its registration is over before this
  // registry is made for the same folder.
  registry_ = std::make_unique<settings::FileRegistry>(settings::RegistryPathUnder(folder_));
  previous_registry_ = settings::SetRegistry(registry_.get());
  registry_installed_ = true;
  if (const char* set = std::getenv("KVX_OPC_SOCKETS")) {
    had_sockets_ = true;
    // Copied now, as the setenv below may invalidate the pointer from getenv.
    previous_sockets_ = set;
  }
  setenv("KVX_OPC_SOCKETS", sockets_.c_str(), 1);
  sockets_set_ = true;
  return true;
}

void RunServers::AdvanceTo(uint32_t now_ms) {
  if (clock_) clock_->Set(now_ms);
  for (auto& server : servers_) server->AdvanceTo(now_ms);
}

// A second call, such as the destructor's after an explicit one, finds the members empty and the
// flags false and undoes nothing twice. The folder goes last, because --unregister still works in
// it.
void RunServers::Stop() {
  for (com::DWORD cookie : cookies_) opc::CoRevokeClassObject(cookie);
  cookies_.clear();
  servers_.clear();
  if (!folder_.empty()) {
    opc::StopStartedPrograms(kStopWaitMs);
    if (!program_.empty()) RunProgram({program_, "--unregister"}, "XDG_CONFIG_HOME=" + folder_);
  }
  if (sockets_set_) {
    // Tells a variable that was set, even to an empty value, from one that was absent and must be
    // removed again.
    if (had_sockets_) {
      setenv("KVX_OPC_SOCKETS", previous_sockets_.c_str(), 1);
    } else {
      unsetenv("KVX_OPC_SOCKETS");
    }
    sockets_set_ = false;
  }
  // The previous registry goes back before registry_ is freed, since SetRegistry was given a raw
  // pointer to it.
  if (registry_installed_) {
    settings::SetRegistry(previous_registry_);
    registry_installed_ = false;
  }
  registry_.reset();
  clock_.reset();
  if (!folder_.empty()) {
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
    folder_.clear();
  }
  program_.clear();
  had_sockets_ = false;
}

}  // namespace brindle::tool
