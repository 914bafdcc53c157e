/*
 * Wraps a dlopen handle in an object that Open creates and whose destructor closes it, so
 * addresses from Symbol must not be used after it.
 */
#include "platform/base/library.h"

#include <dlfcn.h>

namespace platform::base {

std::unique_ptr<Library> Library::Open(const std::string& name, std::string* error) {
  void* handle = ::dlopen(name.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    if (error) {
      // dlerror clears its message when read, hence the single call.
      const char* message = ::dlerror();
      *error = message ? message : "cannot load " + name;
    }
    return nullptr;
  }
  return std::unique_ptr<Library>(new Library(handle));
}

Library::~Library() { ::dlclose(handle_); }

void* Library::Symbol(const std::string& name) const { return ::dlsym(handle_, name.c_str()); }

}  // namespace platform::base
