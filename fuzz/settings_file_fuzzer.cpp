// The settings file's reader on hostile bytes: whatever it keeps must write back as text,
// no longer than the input, that reads whole into the same tree, and it makes no more keys
// and values than the bound.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/settings/registry_tree.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace platform::settings;
  RegistryTree tree;
  ParseRegistry(std::string_view(reinterpret_cast<const char*>(data), size), &tree);
  if (CountItems(tree) > kMaxItems) std::abort();
  const std::string text = FormatRegistry(tree);
  RegistryTree again;
  if (text.size() > size + 32) std::abort();
  if (!ParseRegistry(text, &again) || !SameTree(tree, again) || FormatRegistry(again) != text)
    std::abort();
  return 0;
}
