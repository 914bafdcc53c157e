// libnetpane.so loaded as the host loads it.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/moa/moa_entries.h"
#include "xtras/common/fake_host.h"

namespace {

// Equal to CLSID_CBrowserRegister, but spelt out because this test uses no netpane header and
// knows the library by its exports alone.
constexpr MoaID kRegisterClass = {
    0x03AE2D2C, 0x0798, 0x4F4A, {0xA5, 0x7B, 0x3B, 0x4F, 0x75, 0xD5, 0x49, 0x4B}};

class NetpaneModuleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // RTLD_NOW makes an unresolved symbol fail here and not at a later call; RTLD_LOCAL keeps the
    // library's symbols out of global lookup, so they are reached through this handle.
    library = dlopen(NETPANE_LIBRARY_PATH, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(library, nullptr) << dlerror();
  }
  // A missing export gives a null function pointer, unchecked here.
  template <class Fn>
  Fn Entry(const char* name) {
    return reinterpret_cast<Fn>(dlsym(library, name));
  }
  void* library = nullptr;
};

// The library's dynamic symbols that it defines, as nm reads them.
std::vector<std::string> DefinedDynamicSymbols() {
  std::vector<std::string> names;
  FILE* pipe = popen("nm -D --defined-only " NETPANE_LIBRARY_PATH, "r");
  // The empty list makes the caller's ASSERT_FALSE fail, so a run without nm's output cannot pass.
  if (pipe == nullptr) return names;
  char line[512];
  while (std::fgets(line, sizeof(line), pipe) != nullptr) {
    std::string text(line);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    // The name is the last field: "0000000000001234 T DllGetInterface" gives "DllGetInterface".
    const size_t space = text.rfind(' ');
    names.push_back(space == std::string::npos ? text : text.substr(space + 1));
  }
  pclose(pipe);
  return names;
}

TEST_F(NetpaneModuleTest, ExportsTheEntriesAndNothingElse) {
  for (const char* name : {kDllGetClassForm, kDllGetInterface, kDllGetClassInfo, kDllGetClassObject,
                           kDllCanUnloadNow, "KvxGetVirtualParent"}) {
    EXPECT_NE(dlsym(library, name), nullptr) << name;
  }
  std::vector<std::string> exported = DefinedDynamicSymbols();
  ASSERT_FALSE(exported.empty());
  // Byte order, to match the expected list whatever order nm prints in.
  std::sort(exported.begin(), exported.end());
  // The version script's node name may be listed beside the functions.
  std::erase_if(exported,
                [](const std::string& s) { return s.find('@') != std::string::npos || s.empty(); });
  EXPECT_EQ(exported, (std::vector<std::string>{"DllCanUnloadNow", "DllGetClassForm",
                                                "DllGetClassInfo", "DllGetClassObject",
                                                "DllGetInterface", "KvxGetVirtualParent"}));
}

// A minimal host instance over the library's entries.
struct Instance;
// Stands for the host's side of one instance: a query made on it goes back into the library's own
// DllGetInterface for the same instance. It lives on the test's stack, so Release only counts, and
// refs starts at 1 for the test's own reference.
class EntryUnknown : public IMoaUnknown {
 public:
  MoaError QueryInterface(const MoaID* iid, void** out) override {
    return get_interface(instance, &kRegisterClass, iid, out);
  }
  MoaUlong AddRef() override { return static_cast<MoaUlong>(++refs); }
  MoaUlong Release() override { return static_cast<MoaUlong>(--refs); }
  DllGetInterfaceFn get_interface = nullptr;
  void* instance = nullptr;
  int refs = 1;
};

TEST_F(NetpaneModuleTest, ListsItsClassesAndRegistersThroughTheEntries) {
  auto get_info = Entry<DllGetClassInfoFn>(kDllGetClassInfo);
  auto get_form = Entry<DllGetClassFormFn>(kDllGetClassForm);
  auto get_interface = Entry<DllGetInterfaceFn>(kDllGetInterface);
  auto get_object = Entry<DllGetClassObjectFn>(kDllGetClassObject);
  auto can_unload = Entry<DllCanUnloadNowFn>(kDllCanUnloadNow);
  xtras::testing::FakeCalloc calloc;

  MoaClassInfo* records = nullptr;
  ASSERT_EQ(get_info(&calloc, &records), kMoaErr_NoErr);
  // The records carry no length; a null class identifier ends them.
  int count = 0;
  while (!MoaEqualID(&records[count].classID, &kMoaNullID)) ++count;
  // Equals the table's three classes plus their five interface rows (1 + 3 + 1).
  EXPECT_EQ(count, 8);
  // The library allocated the records through the host's allocator, so the host frees them there.
  calloc.NRFree(records);
  void* object = &calloc;
  EXPECT_EQ(get_object(&kRegisterClass, &IID_IMoaRegister, &object), kMoaErr_NoClass);

  MoaUlong size = 0;
  MoaCreateProc create = nullptr;
  MoaDestroyProc destroy = nullptr;
  ASSERT_EQ(get_form(&kRegisterClass, &size, &create, &destroy), kMoaErr_NoErr);
  void* instance = calloc.NRAlloc(size);
  EntryUnknown unknown;
  unknown.get_interface = get_interface;
  unknown.instance = instance;
  // create receives nothing but the instance pointer, so the header must already hold the host's
  // unknown and allocator when it runs.
  auto* header = static_cast<MoaInstanceHeader*>(instance);
  header->unknown = &unknown;
  header->calloc = &calloc;
  ASSERT_EQ(create(instance), kMoaErr_NoErr);

  IMoaRegister* reg = nullptr;
  ASSERT_EQ(
      get_interface(instance, &kRegisterClass, &IID_IMoaRegister, reinterpret_cast<void**>(&reg)),
      kMoaErr_NoErr);
  // An interface still held keeps the library loaded.
  EXPECT_EQ(can_unload(), kMoaErr_CannotUnload);
  xtras::testing::FakeCache cache;
  ASSERT_EQ(reg->Register(&cache, nullptr), kMoaErr_NoErr);
  std::vector<std::string> keys;
  for (const auto& put : cache.registry.puts) keys.push_back(put.key);
  // The order counts too: these are the keys in the sequence Register put them.
  EXPECT_EQ(keys,
            (std::vector<std::string>{"symbolString", "displayNameString", "displayCategoryString",
                                      "actorType", "assetCaps", "msgTable"}));
  reg->Release();
  // Unloading is allowed once the interface is released, although the instance is not yet
  // destroyed.
  EXPECT_EQ(can_unload(), kMoaErr_NoErr);
  // Back at the starting 1: each reference the library took on the host's unknown has been
  // returned.
  EXPECT_EQ(unknown.refs, 1);
  destroy(instance);
  calloc.NRFree(instance);
  // No block from this allocator is left, whether taken by the test or by the library.
  EXPECT_EQ(calloc.live, 0);
}

}  // namespace
