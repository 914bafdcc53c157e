// A library built as the control's is (kvx_hidden_module), for the allocation hook's tests:
// its operator new and delete hidden inside it beside the standard library's code, whose
// paths and streams grow and free blocks that the library's inline code made.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <new>
#include <sstream>
#include <string>

#include "player/format/decode_budget.h"

using platform::base::DecodeBudget;
using plenar::CBudgetInForce;

extern "C" {

// A load that names `files` files in a folder and writes a line about each: what its budget
// still counts once everything the load made is freed.
__attribute__((visibility("default"))) uint64_t HookModuleNameFiles(int files) {
  platform::base::DecodeBudget budget;
  {
    const CBudgetInForce in_force(&budget);
    const std::filesystem::path folder("/a/folder/whose/name/is/too/long/to/be/kept/inline");
    for (int i = 0; i < files; ++i) {
      std::filesystem::path file = folder;
      file /= "and/a/file/name/that/grows/the/path/past/its/room/" + std::to_string(i);
      std::string line = file.string() + " holds the object read before it";
      std::stringstream text;
      text.str(std::move(line));
      text << "; and more, written over it until the stream grows its own block";
    }
  }
  return budget.used();
}

// A load that makes and frees blocks of 1 MiB, one at a time, until it has made
// `allowances` times its allowance: the bytes it made before its budget refused one.
__attribute__((visibility("default"))) uint64_t HookModuleChurn(int allowances) {
  platform::base::DecodeBudget budget;
  const CBudgetInForce in_force(&budget);
  uint64_t made = 0;
  try {
    for (; made < uint64_t(allowances) * budget.Allowance(); made += 1 << 20) {
      const std::unique_ptr<char[]> block(new char[1 << 20]);
    }
  } catch (const std::bad_alloc&) {
  }
  return made;
}

}  // extern "C"
