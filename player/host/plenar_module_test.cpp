#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <set>
#include <string>
#include <type_traits>

#include "platform/base/library.h"
#include "platform/com/unknown.h"

namespace {

using platform::com::DllCanUnloadNowFn;
using platform::com::DllGetClassObjectFn;

// The dynamic symbols the library defines, from nm.
std::set<std::string> ExportedSymbols(const std::string& path) {
  std::set<std::string> names;
  const std::string command = "nm -D --defined-only --format=posix '" + path + "'";
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return names;
  char line[512];
  while (std::fgets(line, sizeof line, pipe)) {
    std::string text(line);
    names.insert(text.substr(0, text.find(' ')));
  }
  pclose(pipe);
  return names;
}

TEST(PlenarModuleTest, ExportsOnlyItsEntryPoints) {
  const std::set<std::string> names = ExportedSymbols(PLENAR_LIBRARY_PATH);
  EXPECT_EQ(names.count("DllGetClassObject"), 1u);
  EXPECT_EQ(names.count("DllCanUnloadNow"), 1u);
  // The virtual parent's entry joins them once the control defines it; nothing else may.
  const std::set<std::string> allowed = {"DllCanUnloadNow", "DllGetClassObject",
                                         "KvxGetVirtualParent"};
  for (const std::string& name : names) EXPECT_EQ(allowed.count(name), 1u) << name;
}

TEST(PlenarModuleTest, LoadsAndAnswersThroughItsEntryPoints) {
  std::string error;
  std::unique_ptr<platform::base::Library> library =
      platform::base::Library::Open(PLENAR_LIBRARY_PATH, &error);
  ASSERT_NE(library, nullptr) << error;
  auto* can_unload =
      library->GetFunction<std::remove_pointer_t<DllCanUnloadNowFn>>("DllCanUnloadNow");
  auto* get_class =
      library->GetFunction<std::remove_pointer_t<DllGetClassObjectFn>>("DllGetClassObject");
  ASSERT_NE(can_unload, nullptr);
  ASSERT_NE(get_class, nullptr);
  EXPECT_EQ(can_unload(), platform::com::S_OK);
  void* object = reinterpret_cast<void*>(1);
  EXPECT_EQ(get_class(platform::com::GUID_NULL, platform::com::IClassFactory::kIid, &object),
            platform::com::CLASS_E_CLASSNOTAVAILABLE);
  EXPECT_EQ(object, nullptr);
  EXPECT_EQ(get_class(platform::com::GUID_NULL, platform::com::IClassFactory::kIid, nullptr),
            platform::com::E_POINTER);
}

}  // namespace
