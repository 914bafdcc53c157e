// A stand-in for the shutter-glasses driver: its entries append their names to a log that
// the test reads through FakeDriverLog. FAKE_GLASSES_CHECK=bad makes the check fail.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {
std::string& Log() {
  static std::string log;
  return log;
}
void Add(const char* call) {
  if (!Log().empty()) Log() += ' ';
  Log() += call;
}
}  // namespace

extern "C" {
__attribute__((visibility("default"))) uint16_t MaxCheck3DDriver32() {
  Add("check");
  const char* mode = std::getenv("FAKE_GLASSES_CHECK");
  return mode && std::strcmp(mode, "bad") == 0 ? 0x1234 : 0x3344;
}
__attribute__((visibility("default"))) void Max3DScreenOff32() { Add("screen-off"); }
__attribute__((visibility("default"))) void Max3DScreenOn32() { Add("screen-on"); }
__attribute__((visibility("default"))) void Max3DGlassesOff32() { Add("glasses-off"); }
__attribute__((visibility("default"))) void Max3DGlassesOn32() { Add("glasses-on"); }
__attribute__((visibility("default"))) const char* FakeDriverLog() { return Log().c_str(); }
__attribute__((visibility("default"))) void FakeDriverClearLog() { Log().clear(); }
}
