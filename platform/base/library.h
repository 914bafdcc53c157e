// Libraries loaded by name at run time (drivers the system uses only when present). The
// library stays loaded while its Library object lives.
#pragma once

#include <memory>
#include <string>

namespace platform::base {

class Library {
 public:
  // Loads the library ("libfoo.so.1", or a path) and returns null when it cannot be
  // loaded; *error then receives the loader's message when given.
  static std::unique_ptr<Library> Open(const std::string& name, std::string* error = nullptr);

  ~Library();
  Library(const Library&) = delete;
  Library& operator=(const Library&) = delete;

  // The address of an exported symbol, or null when the library has none of that name.
  void* Symbol(const std::string& name) const;

  // The symbol as a function pointer of the given type, or null.
  template <typename Function>
  Function* GetFunction(const std::string& name) const {
    return reinterpret_cast<Function*>(Symbol(name));
  }

 private:
  explicit Library(void* handle) : handle_(handle) {}
  void* handle_;
};

}  // namespace platform::base
