/*
 * Exercises the table lookups, the wrappers' reference counting, the allocation loop and the
 * registration against a fake host and a table of three classes. Class B carries the real wrappers
 * that the reference tests build, while a counting builder stands in where only the lookup
 * matters. The count of live wrappers is global to the process, so a test that builds wrappers
 * must release them all before it ends; otherwise the checks for 0 in another test would fail.
 * Output variables are often preset to a non-null value, so that a cleared result can be told from
 * an untouched one.
 */
#include "xtras/common/xtra_entry.h"

#include <gtest/gtest.h>

#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "xtras/common/fake_host.h"
#include "xtras/common/xtra_register.h"
#include "xtras/common/xtra_wrapper.h"

namespace xtras {
namespace {

using testing::FakeCache;
using testing::FakeHost;

// The instance behind class B. The header must come first, because the glue casts the instance
// pointer straight to it. The test sets construct_error to make the next ThingInit build fail.
struct Thing {
  MoaInstanceHeader header;
  int32_t constructed;
  MoaError construct_error;
};

class ThingRegister : public XtraWrapper<ThingRegister, IMoaRegister, Thing> {
 public:
  MoaError Register(IMoaCache*, IMoaDict*) override { return kMoaErr_NoErr; }
};

// Counts itself in the instance, up in Construct and down in Destruct, so a test can see from
// outside that the two are paired. The count goes up before the error is returned, because a
// failed build still runs Destruct.
class ThingInit : public XtraWrapper<ThingInit, IMoaInitFromDict, Thing> {
 public:
  MoaError Construct() {
    ++owner()->constructed;
    return owner()->construct_error;
  }
  void Destruct() { --owner()->constructed; }
  MoaError InitFromDict(IMoaDict*) override { return kMoaErr_NoErr; }
};

// Always fails and clears *wrapper, so a test can tell that the builder was reached, how often,
// and that its error came back unchanged.
int builder_calls = 0;
MoaError CountingBuilder(void*, void** wrapper) {
  ++builder_calls;
  *wrapper = nullptr;
  return kMoaErr_Failed;
}

// Sets no field, so the tests' expected counts rely on the instance memory starting out as zeros.
MoaError CreateThing(void*) { return kMoaErr_NoErr; }
void DestroyThing(void*) {}

// The identifiers differ only in their first field. A comparison that skipped it would take class
// A's row for class C and report size 24 instead of 96.
constexpr MoaID kClassA = {0xA, 1, 2, {3, 4, 5, 6, 7, 8, 9, 10}};
constexpr MoaID kClassB = {0xB, 1, 2, {3, 4, 5, 6, 7, 8, 9, 10}};
constexpr MoaID kClassC = {0xC, 1, 2, {3, 4, 5, 6, 7, 8, 9, 10}};

const XtraInterfaceEntry kAInterfaces[] = {{IID_IMoaRegister, 7, ThingRegister::Build}};
const XtraInterfaceEntry kBInterfaces[] = {
    {IID_IMoaRegister, 1, ThingRegister::Build},
    {IID_IMoaInitFromDict, 2, ThingInit::Build},
    {IID_IMoaMmXImport, 3, CountingBuilder},
};
const XtraInterfaceEntry kCInterfaces[] = {{IID_IMoaMmXSpriteActor, 4, CountingBuilder}};
// Only class B is instantiated in these tests, so only its size has to match Thing.
const XtraClassEntry kTable[] = {
    {kClassA, 0x01000440, 24, CreateThing, DestroyThing, kAInterfaces},
    {kClassB, 5, sizeof(Thing), CreateThing, DestroyThing, kBInterfaces},
    {kClassC, 6, 96, CreateThing, DestroyThing, kCInterfaces},
};

TEST(XtraEntryTest, AnswersClassFormsAndInterfacesFromTheTable) {
  MoaUlong size = 0;
  MoaCreateProc create = nullptr;
  MoaDestroyProc destroy = nullptr;
  ASSERT_EQ(GetClassForm(kTable, &kClassC, &size, &create, &destroy), kMoaErr_NoErr);
  EXPECT_EQ(size, 96u);
  EXPECT_EQ(create, &CreateThing);
  EXPECT_EQ(destroy, &DestroyThing);
  // An interface identifier serves as an unknown class here; the preset 123 shows that a miss
  // writes no output.
  size = 123;
  EXPECT_EQ(GetClassForm(kTable, &IID_IMoaRegister, &size, &create, &destroy), kMoaErr_NoClass);
  EXPECT_EQ(size, 123u);

  // The builder's own result passes through; an interface of another class is not looked at.
  builder_calls = 0;
  void* wrapper = &size;
  EXPECT_EQ(GetInterface(kTable, nullptr, &kClassB, &IID_IMoaMmXImport, &wrapper), kMoaErr_Failed);
  EXPECT_EQ(builder_calls, 1);
  // Class C offers this interface but class B does not. No builder runs, so the preset pointer
  // must survive.
  wrapper = &size;
  EXPECT_EQ(GetInterface(kTable, nullptr, &kClassB, &IID_IMoaMmXSpriteActor, &wrapper),
            kMoaErr_NoInterface);
  EXPECT_EQ(wrapper, &size);
  // An unknown class gives the same error as a missing interface, not kMoaErr_NoClass.
  EXPECT_EQ(GetInterface(kTable, nullptr, &IID_IMoaDict, &IID_IMoaRegister, &wrapper),
            kMoaErr_NoInterface);
  EXPECT_EQ(builder_calls, 1);
}

TEST(XtraEntryTest, ReportsClassInformationInTableOrder) {
  FakeHost host(kTable);
  MoaClassInfo* records = nullptr;
  ASSERT_EQ(GetClassInfo(kTable, &host.calloc, &records), kMoaErr_NoErr);
  struct Want {
    MoaID class_id;
    int32_t class_version;
    MoaID iid;
    int32_t iid_version;
  };
  // Each class opens with its class-factory record, followed by its interfaces in table order.
  // That makes 3 + 5 records, and the ninth row checks the closing null record as well.
  const Want kWant[] = {
      {kClassA, 0x01000440, kMoaClassFactoryID, 1},
      {kClassA, 0x01000440, IID_IMoaRegister, 7},
      {kClassB, 5, kMoaClassFactoryID, 1},
      {kClassB, 5, IID_IMoaRegister, 1},
      {kClassB, 5, IID_IMoaInitFromDict, 2},
      {kClassB, 5, IID_IMoaMmXImport, 3},
      {kClassC, 6, kMoaClassFactoryID, 1},
      {kClassC, 6, IID_IMoaMmXSpriteActor, 4},
      {kMoaNullID, 0, kMoaNullID, 0},
  };
  for (size_t i = 0; i < std::size(kWant); ++i) {
    SCOPED_TRACE(i);
    EXPECT_TRUE(MoaEqualID(&records[i].classID, &kWant[i].class_id));
    EXPECT_EQ(records[i].classVersion, kWant[i].class_version);
    EXPECT_TRUE(MoaEqualID(&records[i].interfaceID, &kWant[i].iid));
    EXPECT_EQ(records[i].interfaceVersion, kWant[i].iid_version);
  }
  host.calloc.NRFree(records);

  // Makes the very next allocation fail, whatever number were made before. The preset non-null
  // pointer shows that GetClassInfo clears it on failure.
  host.calloc.fail_at = host.calloc.allocations + 1;
  records = reinterpret_cast<MoaClassInfo*>(&host);
  EXPECT_EQ(GetClassInfo(kTable, &host.calloc, &records), kMoaErr_OutOfMem);
  EXPECT_EQ(records, nullptr);
}

TEST(XtraEntryTest, WrappersMirrorTheirReferencesOntoTheInstance) {
  FakeHost host(kTable);
  void* instance = host.NewInstance(kClassB);
  ASSERT_NE(instance, nullptr);
  IMoaUnknown* unknown = HeaderOf(instance)->unknown;
  ASSERT_EQ(DllgXtraInterfaceCount, 0);

  IMoaRegister* reg = nullptr;
  ASSERT_EQ(unknown->QueryInterface(&IID_IMoaRegister, reinterpret_cast<void**>(&reg)),
            kMoaErr_NoErr);
  // One reference is the test's own; the new wrapper adds two, one for its life and one for the
  // reference handed out.
  EXPECT_EQ(host.InstanceRefs(instance), 3);
  EXPECT_EQ(DllgXtraInterfaceCount, 1);
  EXPECT_EQ(CanUnloadNow(), kMoaErr_CannotUnload);

  // Another interface of the same class, reached through the wrapper.
  IMoaInitFromDict* init = nullptr;
  // The wrapper passes the query on to the instance, so the same Thing answers and its count can
  // be checked.
  ASSERT_EQ(reg->QueryInterface(&IID_IMoaInitFromDict, reinterpret_cast<void**>(&init)),
            kMoaErr_NoErr);
  EXPECT_EQ(static_cast<Thing*>(instance)->constructed, 1);
  EXPECT_EQ(DllgXtraInterfaceCount, 2);
  // This was the wrapper's only reference, so the release runs Destruct and gives back both of its
  // references on the instance.
  EXPECT_EQ(init->Release(), 0u);
  EXPECT_EQ(static_cast<Thing*>(instance)->constructed, 0);

  EXPECT_EQ(reg->AddRef(), 2u);
  // Each further wrapper reference adds one to the instance: 3 becomes 4. The next release takes
  // it back to 3, and the last one drops two, leaving 1.
  EXPECT_EQ(host.InstanceRefs(instance), 4);
  EXPECT_EQ(reg->Release(), 1u);
  EXPECT_EQ(reg->Release(), 0u);
  EXPECT_EQ(host.InstanceRefs(instance), 1);
  EXPECT_EQ(DllgXtraInterfaceCount, 0);
  EXPECT_EQ(CanUnloadNow(), kMoaErr_NoErr);

  // Drops the test's own reference, the last one, after which neither the instance nor a wrapper
  // block may remain allocated.
  unknown->Release();
  EXPECT_EQ(host.live_instances, 0);
  EXPECT_EQ(host.calloc.live, 0);
}

TEST(XtraEntryTest, AFailedBuildLeavesNothingCounted) {
  FakeHost host(kTable);
  void* instance = host.NewInstance(kClassB);
  ASSERT_NE(instance, nullptr);
  IMoaUnknown* unknown = HeaderOf(instance)->unknown;
  void* wrapper = &host;

  // The wrapper's memory is the next allocation, so the build fails before it has taken a
  // reference or raised the count.
  host.calloc.fail_at = host.calloc.allocations + 1;
  EXPECT_EQ(unknown->QueryInterface(&IID_IMoaRegister, &wrapper), kMoaErr_OutOfMem);
  EXPECT_EQ(wrapper, nullptr);

  // This time the wrapper exists when Construct fails, so Build has to undo it through Release,
  // which takes back both references and the count.
  static_cast<Thing*>(instance)->construct_error = kMoaErr_BadParam;
  wrapper = &host;
  EXPECT_EQ(unknown->QueryInterface(&IID_IMoaInitFromDict, &wrapper), kMoaErr_BadParam);
  EXPECT_EQ(wrapper, nullptr);
  EXPECT_EQ(static_cast<Thing*>(instance)->constructed, 0);  // its destructor ran

  EXPECT_EQ(host.InstanceRefs(instance), 1);
  EXPECT_EQ(DllgXtraInterfaceCount, 0);
  unknown->Release();
  EXPECT_EQ(host.calloc.live, 0);
}

// Kept outside the test because a new-handler is a plain function pointer, and a lambda converts
// to one only without captures.
int handler_calls = 0;
testing::FakeCalloc* handler_calloc = nullptr;

TEST(XtraEntryTest, AllocationAsksTheNewHandlerBeforeGivingUp) {
  testing::FakeCalloc calloc;
  calloc.fail_at = 1;
  EXPECT_EQ(Dll_MBNew(16, &calloc), nullptr);  // no handler

  handler_calls = 0;
  handler_calloc = &calloc;
  calloc.allocations = 0;
  calloc.fail_at = 1;
  // The first allocation fails, the handler runs once and returns, and the second attempt
  // succeeds; hence exactly one call.
  std::new_handler old = std::set_new_handler([] { ++handler_calls; });
  void* block = Dll_MBNew(16, &calloc);
  EXPECT_NE(block, nullptr);
  EXPECT_EQ(handler_calls, 1);
  Dll_MBDelete(block, &calloc);

  // A handler that gives up throws; the caller sees null.
  calloc.allocations = 0;
  calloc.fail_at = 1;
  calloc.fail_all = true;
  std::set_new_handler([] { throw std::bad_alloc(); });
  EXPECT_EQ(Dll_MBNew(16, &calloc), nullptr);
  // The handler is process-wide, so the earlier one goes back in place for whatever runs next.
  std::set_new_handler(old);
  EXPECT_EQ(calloc.live, 0);
}

TEST(XtraRegisterTest, PutsEntriesInOrderAndStopsAsTold) {
  const MoaLong one = 1;
  const int32_t caps = 26;
  // Seven entries, so that two lie beyond the first five, where the two failure modes differ.
  const RegistryEntry kEntries[] = {
      {"k1", kMoaDictType_String, "a", 0},  {"k2", kMoaDictType_Long, &one, 0},
      {"k3", kMoaDictType_Bytes, &caps, 4}, {"k4", kMoaDictType_String, "b", 0},
      {"k5", kMoaDictType_String, "c", 0},  {"k6", kMoaDictType_String, "d", 0},
      {"k7", kMoaDictType_String, "e", 0},
  };
  struct Case {
    const char* name;
    PutFailures failures;
    const char* fail_key;
    MoaError result;
    size_t puts;
  };
  // A failing k6 has index 5 and no longer stops the loop; k7 then succeeds and its result hides
  // the failure. A failing k7 is the last put, so its error is returned although all 7 were tried.
  const Case kCases[] = {
      {"all put", PutFailures::kStopAtFirst, "", kMoaErr_NoErr, 7},
      {"stops at the third", PutFailures::kStopAtFirst, "k3", kMoaErr_Failed, 3},
      {"stops within five", PutFailures::kFirstFiveThenLast, "k3", kMoaErr_Failed, 3},
      {"goes on after five", PutFailures::kFirstFiveThenLast, "k6", kMoaErr_NoErr, 7},
      {"the last decides", PutFailures::kFirstFiveThenLast, "k7", kMoaErr_Failed, 7},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    FakeCache cache;
    cache.registry.fail_key = c.fail_key;
    EXPECT_EQ(RegisterAssetClass(&cache, nullptr, kClassB, kEntries, c.failures), c.result);
    ASSERT_EQ(cache.registry.puts.size(), c.puts);
    for (size_t i = 0; i < c.puts; ++i) {
      EXPECT_EQ(cache.registry.puts[i].key, kEntries[i].key);
    }
    EXPECT_TRUE(MoaEqualID(&cache.class_id, &kClassB));
    EXPECT_TRUE(MoaEqualID(&cache.iid, &IID_IMoaMmXAsset));
    EXPECT_EQ(cache.registry.refs, 1);  // the registry dictionary was given back
  }
  // When the cache refuses the dictionary, its error comes back unchanged and no entry is put.
  FakeCache failing;
  failing.fail_error = kMoaErr_NoClass;
  EXPECT_EQ(RegisterAssetClass(&failing, nullptr, kClassB, kEntries, PutFailures::kStopAtFirst),
            kMoaErr_NoClass);
  EXPECT_TRUE(failing.registry.puts.empty());
}

}  // namespace
}  // namespace xtras
