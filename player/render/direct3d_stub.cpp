// A stand-in for the accelerated device's runtime in the render system's tests: its root
// object is the SDK version it was asked for.
#include <cstdint>

extern "C" __attribute__((visibility("default"))) void* Direct3DCreate8(uint32_t sdk_version) {
  static uint32_t root;
  root = sdk_version;
  return &root;
}
