/*
 * Runs the body in one try block whose handlers go from narrow to broad and then meet at the
 * shared failing return.
 */
#include "platform/base/program.h"

#include <cstdio>
#include <exception>
#include <new>

namespace platform::base {

int RunProgram(const char* name, int argc, char** argv, int (*body)(int, char**)) {
  try {
    return body(argc, argv);
  } catch (const std::bad_alloc&) {
    // bad_alloc derives from std::exception, so its handler must come first to be reached.
    std::fprintf(stderr, "%s: out of memory\n", name);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s: %s\n", name, e.what());
  } catch (...) {
    std::fprintf(stderr, "%s: stopped by an unknown error\n", name);
  }
  return 1;
}

}  // namespace platform::base
