/*
 * Loads the built control library the way a host does and checks it from outside, through its
 * exported functions alone. One test compares the dynamic symbol table with a fixed list; the
 * others open the library, look entry points up by name, get a class object for a class id and
 * create objects from it. Interface pointers here are raw, so each successful call hands over a
 * reference that the test must release itself. The library's count of live objects and server
 * locks, read through DllCanUnloadNow, ties the steps together: a reference left behind would keep
 * it from answering S_OK.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <set>
#include <string>
#include <type_traits>

#include "platform/base/library.h"
#include "platform/com/bstr.h"
#include "platform/com/memory.h"
#include "platform/com/ole.h"
#include "platform/com/unknown.h"
#include "platform/window/virtual_parent.h"

namespace {

using platform::com::DllCanUnloadNowFn;
using platform::com::DllGetClassObjectFn;

// The dynamic symbols the library defines, from nm.
std::set<std::string> ExportedSymbols(const std::string& path) {
  std::set<std::string> names;
  // Only defined dynamic symbols count: without --defined-only the functions the library imports
  // would be listed as well.
  const std::string command = "nm -D --defined-only --format=posix '" + path + "'";
  FILE* pipe = popen(command.c_str(), "r");
  // An empty set can't equal the expected list, so a failed start of nm shows up as a failing
  // test.
  if (!pipe) return names;
  char line[512];
  while (std::fgets(line, sizeof line, pipe)) {
    std::string text(line);
    // The posix format puts the symbol's name first on the line, before its type and value, so the
    // text up to the first space is the name.
    names.insert(text.substr(0, text.find(' ')));
  }
  pclose(pipe);
  return names;
}

TEST(PlenarModuleTest, ExportsOnlyItsEntryPoints) {
  const std::set<std::string> names = ExportedSymbols(PLENAR_LIBRARY_PATH);
  const std::set<std::string> exports = {
      "DllCanUnloadNow",         "DllGetClassObject",     "DllInstall",
      "DllRegisterServer",       "DllUnregisterServer",   "KvxGetVirtualParent",
      "KvxBeginClosingTogether", "KvxEndClosingTogether", "KvxUseManualClock",
      "KvxPlayersSettled",       "KvxAdvanceClock",       "KvxPulseDueFrame"};
  // Equality works in both directions: a lost entry point fails, and so does an additional symbol
  // that becomes visible. A new export has to be added to the list above.
  EXPECT_EQ(names, exports);
}

TEST(PlenarModuleTest, LoadsAndAnswersThroughItsEntryPoints) {
  std::string error;
  std::unique_ptr<platform::base::Library> library =
      platform::base::Library::Open(PLENAR_LIBRARY_PATH, &error);
  ASSERT_NE(library, nullptr) << error;
  // DllCanUnloadNowFn is a pointer type while GetFunction is given the plain function type, hence
  // remove_pointer_t.
  auto* can_unload =
      library->GetFunction<std::remove_pointer_t<DllCanUnloadNowFn>>("DllCanUnloadNow");
  auto* get_class =
      library->GetFunction<std::remove_pointer_t<DllGetClassObjectFn>>("DllGetClassObject");
  ASSERT_NE(can_unload, nullptr);
  ASSERT_NE(get_class, nullptr);
  // Loading has already run the library's constructor function, which must leave no counted object
  // behind.
  EXPECT_EQ(can_unload(), platform::com::S_OK);
  // Starts out non-null so that the null check below proves the refused call cleared it.
  void* object = reinterpret_cast<void*>(1);
  EXPECT_EQ(get_class(platform::com::GUID_NULL, platform::com::IClassFactory::kIid, &object),
            platform::com::CLASS_E_CLASSNOTAVAILABLE);
  EXPECT_EQ(object, nullptr);
  // The null result pointer is checked before the class id, so the answer is E_POINTER although
  // GUID_NULL names no served class.
  EXPECT_EQ(get_class(platform::com::GUID_NULL, platform::com::IClassFactory::kIid, nullptr),
            platform::com::E_POINTER);
}

TEST(PlenarModuleTest, ServesTheControlAndTheVirtualParent) {
  std::string error;
  std::unique_ptr<platform::base::Library> library =
      platform::base::Library::Open(PLENAR_LIBRARY_PATH, &error);
  ASSERT_NE(library, nullptr) << error;
  auto* can_unload =
      library->GetFunction<std::remove_pointer_t<DllCanUnloadNowFn>>("DllCanUnloadNow");
  auto* get_class =
      library->GetFunction<std::remove_pointer_t<DllGetClassObjectFn>>("DllGetClassObject");
  auto* get_table = library->GetFunction<std::remove_pointer_t<KvxGetVirtualParentFn>>(
      KVX_VIRTUAL_PARENT_ENTRY);
  ASSERT_NE(get_table, nullptr);
  const KvxVirtualParent* table = get_table(KVX_VIRTUAL_PARENT_VERSION);
  ASSERT_NE(table, nullptr);
  // A table may be larger than the struct this test was compiled with, but not smaller.
  EXPECT_GE(table->size, sizeof(KvxVirtualParent));
  EXPECT_EQ(get_table(KVX_VIRTUAL_PARENT_VERSION + 1), nullptr);

  // Written out instead of taken from the player's header, so a changed id fails here. Pages name
  // the control by this same id in their classid.
  const platform::com::CLSID korvex{
      0xEB4C1A34, 0x9488, 0x42EC, {0x8E, 0xD4, 0xA7, 0x4F, 0x22, 0x17, 0x62, 0xD1}};
  platform::com::IClassFactory* factory = nullptr;
  ASSERT_EQ(get_class(korvex, platform::com::IClassFactory::kIid,
                      reinterpret_cast<void**>(&factory)),
            platform::com::S_OK);
  ASSERT_NE(factory, nullptr);
  EXPECT_EQ(can_unload(), platform::com::S_FALSE);  // the class object lives
  platform::com::IUnknown* control = nullptr;
  ASSERT_EQ(factory->CreateInstance(nullptr, platform::com::IOleObject::kIid,
                                    reinterpret_cast<void**>(&control)),
            platform::com::S_OK);
  ASSERT_NE(control, nullptr);
  // The lock must be taken before the two releases below; it is then the only thing still counted.
  EXPECT_EQ(factory->LockServer(1), platform::com::S_OK);
  control->Release();
  factory->Release();
  EXPECT_EQ(can_unload(), platform::com::S_FALSE);  // the server lock holds it
  // Unlocking needs a class object and the first one is gone. A new one will do, because the lock
  // is counted for the whole module and not per factory: the count goes from 1 (lock) to 2 here,
  // to 1 after LockServer(0) and to 0 after the release.
  ASSERT_EQ(get_class(korvex, platform::com::IClassFactory::kIid,
                      reinterpret_cast<void**>(&factory)),
            platform::com::S_OK);
  EXPECT_EQ(factory->LockServer(0), platform::com::S_OK);
  factory->Release();
  EXPECT_EQ(can_unload(), platform::com::S_OK);
}

TEST(PlenarModuleTest, ServesTheVersionObject) {
  std::string error;
  std::unique_ptr<platform::base::Library> library =
      platform::base::Library::Open(PLENAR_LIBRARY_PATH, &error);
  ASSERT_NE(library, nullptr) << error;
  auto* get_class =
      library->GetFunction<std::remove_pointer_t<DllGetClassObjectFn>>("DllGetClassObject");
  ASSERT_NE(get_class, nullptr);
  const platform::com::CLSID version_class{
      0xEB520CAD, 0x24B5, 0x40E1, {0xAA, 0x48, 0x24, 0x82, 0xEF, 0x25, 0x40, 0xE4}};
  platform::com::IClassFactory* factory = nullptr;
  ASSERT_EQ(get_class(version_class, platform::com::IClassFactory::kIid,
                      reinterpret_cast<void**>(&factory)),
            platform::com::S_OK);
  platform::com::IDispatch* version = nullptr;
  // The factory merely serves as some non-null outer object; aggregation is refused before
  // anything is created.
  EXPECT_EQ(factory->CreateInstance(factory, platform::com::IDispatch::kIid,
                                    reinterpret_cast<void**>(&version)),
            platform::com::CLASS_E_NOAGGREGATION);
  ASSERT_EQ(factory->CreateInstance(nullptr, platform::com::IDispatch::kIid,
                                    reinterpret_cast<void**>(&version)),
            platform::com::S_OK);
  // The created object holds its own reference and must go on working without its factory.
  factory->Release();
  platform::com::Variant text;
  // Reads the property by its dispatch id, 1, as a late-bound caller would; the exact text below
  // has to change along with the library's version.
  ASSERT_EQ(platform::com::DispatchGet(version, 1, &text), platform::com::S_OK);
  EXPECT_EQ(platform::com::BstrToUtf8(text.bstrVal), "5.3.0.228");
  version->Release();
}

TEST(PlenarModuleTest, ServesThePropertyPage) {
  std::string error;
  std::unique_ptr<platform::base::Library> library =
      platform::base::Library::Open(PLENAR_LIBRARY_PATH, &error);
  ASSERT_NE(library, nullptr) << error;
  auto* get_class =
      library->GetFunction<std::remove_pointer_t<DllGetClassObjectFn>>("DllGetClassObject");
  ASSERT_NE(get_class, nullptr);
  const platform::com::CLSID page_class{
      0x7FAADFEA, 0x41F0, 0x4015, {0xB1, 0x07, 0x6C, 0x30, 0x49, 0x88, 0x7A, 0x96}};
  platform::com::IClassFactory* factory = nullptr;
  ASSERT_EQ(get_class(page_class, platform::com::IClassFactory::kIid,
                      reinterpret_cast<void**>(&factory)),
            platform::com::S_OK);
  platform::com::IPropertyPage* page = nullptr;
  ASSERT_EQ(factory->CreateInstance(nullptr, platform::com::IPropertyPage::kIid,
                                    reinterpret_cast<void**>(&page)),
            platform::com::S_OK);
  factory->Release();
  platform::com::PROPPAGEINFO info;
  ASSERT_EQ(page->GetPageInfo(&info), platform::com::S_OK);
  EXPECT_EQ(platform::com::Utf16ToUtf8(info.pszTitle), "Korvex Settings");
  // The title was allocated for the caller, who frees it with the COM task allocator.
  platform::com::CoTaskMemFree(info.pszTitle);
  EXPECT_EQ(page->IsPageDirty(), platform::com::S_FALSE);
  // Outside a frame there is nothing to fill.
  EXPECT_EQ(page->Activate(0, nullptr, 1), platform::com::E_UNEXPECTED);
  page->Release();
}

}  // namespace
