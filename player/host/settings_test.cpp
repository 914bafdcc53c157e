/*
 * Checks the switches, the processor step and the key helpers against registries the tests own.
 * The fixture puts an in-memory registry in place of the default one, so the functions under test
 * and the direct calls on registry_ see the same data. Table rows within a test share that
 * registry, which is why each row starts by deleting its key. One test stands outside the fixture
 * because it counts the writes of a file-backed registry.
 */
#include "player/host/settings.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/settings/settings_test_support.h"
#include "player/device/render_system.h"

namespace plenar {
namespace {

using platform::settings::kErrorFileNotFound;
using platform::settings::kErrorSuccess;
using platform::settings::MemoryRegistry;
using platform::settings::RegistryValue;
using platform::settings::Root;
using platform::settings::ValueType;

constexpr Root kCU = Root::kCurrentUser;

// Every test runs on a registry of its own.
class SettingsTest : public testing::Test {
 protected:
  SettingsTest() { previous_ = platform::settings::SetRegistry(&registry_); }
  // The destructor body runs before the members are destroyed, so the default no longer points at
  // registry_ when that goes.
  ~SettingsTest() override { platform::settings::SetRegistry(previous_); }

  // Without a name this asks for the key itself, with one for a value in it.
  bool Has(std::string_view path, std::string_view name = {}) {
    if (name.empty()) return registry_.OpenKey(kCU, path) == kErrorSuccess;
    RegistryValue value;
    return registry_.GetValue(kCU, path, name, &value) == kErrorSuccess;
  }
  RegistryValue Get(std::string_view name) {
    RegistryValue value;
    registry_.GetValue(kCU, kSettingsKey, name, &value);
    return value;
  }

  MemoryRegistry registry_;
  platform::settings::Registry* previous_ = nullptr;
};

// Tries both ends of the range and the numbers just outside it.
TEST_F(SettingsTest, NamesCoverOneToThirteen) {
  EXPECT_EQ(SettingName(0), nullptr);
  EXPECT_STREQ(SettingName(1), "Bilinear");
  EXPECT_STREQ(SettingName(7), "MMX");
  EXPECT_STREQ(SettingName(11), "ForceOoPEngine");
  EXPECT_STREQ(SettingName(12), "ForceOoPEngineBeep");
  EXPECT_STREQ(SettingName(13), "AVX2");
  EXPECT_EQ(SettingName(14), nullptr);
  EXPECT_EQ(SettingName(-1), nullptr);
}

// What a read answers for each kind of stored value, and what it leaves stored.
TEST_F(SettingsTest, ReadTakesOnlyFourByteValuesAndStoresTheDefaultOtherwise) {
  struct Case {
    const char* name;
    ValueType type;
    std::vector<uint8_t> stored;  // empty type kNone: nothing stored
    uint32_t expected;
    bool replaced;
  };
  // The stored bytes have the lowest first: 7, 1, 0, 0 reads as 7 + 1 * 256 = 0x107. The default 5
  // differs from the values stored, so an answer of 5 shows that the default was used.
  const Case kCases[] = {
      {"missing", ValueType::kNone, {}, 5, true},
      {"dword", ValueType::kDword, {7, 1, 0, 0}, 0x107, false},
      {"zero", ValueType::kDword, {0, 0, 0, 0}, 0, false},
      // Taken whatever its type, as long as it is four bytes.
      {"four-byte binary", ValueType::kBinary, {1, 0, 0, 0}, 1, false},
      {"long text", ValueType::kSz, {'t', 'r', 'u', 'e', 0}, 5, true},
      {"short binary", ValueType::kBinary, {9}, 5, true},
      {"empty binary", ValueType::kBinary, {}, 5, true},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    // On the first row there is no key to delete and the helper answers false, so an absent key is
    // accepted as well.
    ASSERT_TRUE(DeleteRegistryTree(kCU, kSettingsKey) || !Has(kSettingsKey));
    if (c.type != ValueType::kNone) {
      ASSERT_EQ(registry_.CreateKey(kCU, kSettingsKey), kErrorSuccess);
      // Stored in lower case but read back as "Bilinear", so the row also relies on value names
      // matching whatever their case.
      ASSERT_EQ(registry_.SetValue(kCU, kSettingsKey, "bilinear", c.type, c.stored.data(),
                                   static_cast<uint32_t>(c.stored.size())),
                kErrorSuccess);
    }
    EXPECT_EQ(ReadSetting(kSettingBilinear, 5), c.expected);
    const RegistryValue value = Get("Bilinear");
    if (c.replaced) {
      EXPECT_EQ(value.type, ValueType::kDword);
      EXPECT_EQ(value.data, (std::vector<uint8_t>{5, 0, 0, 0}));
    } else {
      // An accepted value must stay as it was, not be rewritten as a DWORD.
      EXPECT_EQ(value.data, c.stored);
    }
  }
}

TEST_F(SettingsTest, UnknownNumbersReadZeroAndWriteNothing) {
  EXPECT_EQ(ReadSetting(14, 5), 0u);
  EXPECT_EQ(ReadSetting(0, 5), 0u);
  WriteSetting(14, 1);
  // Equal text to that of a fresh registry shows that not even the settings key was made: the
  // number is refused before CreateKey.
  EXPECT_EQ(registry_.Text(), MemoryRegistry().Text());
}

TEST_F(SettingsTest, WriteStoresADword) {
  WriteSetting(kSettingForceSoft, 3);
  const RegistryValue value = Get("ForceSoft");
  EXPECT_EQ(value.type, ValueType::kDword);
  EXPECT_EQ(value.data, (std::vector<uint8_t>{3, 0, 0, 0}));
  // The default 0 differs from the stored 3, so the answer can only come from the registry.
  EXPECT_EQ(ReadSetting(kSettingForceSoft, 0), 3u);
}

// Adds nothing to its base; the requests are read back through the inherited getters.
class RecordingRenderSystem : public CRenderSystem {};

TEST_F(SettingsTest, CpuSwitchesFollowTheProcessorAndTheUser) {
  struct Case {
    const char* name;
    platform::base::CpuFeatures cpu;
    int stored_mmx;  // -1: nothing stored
    bool mmx, sse, sse2, avx2;
    uint32_t mmx_after, sse_after, sse2_after, avx2_after;
  };
  // The three initialisers are MMX, SSE and SSE2; AVX2 is set apart and stays off in the rows that
  // give only three.
  platform::base::CpuFeatures with_avx2{true, true, true};
  with_avx2.avx2 = true;
  const Case kCases[] = {
      {"fresh, all features", with_avx2, -1, true, true, true, true, 1, 1, 1, 1},
      {"user turned MMX off", with_avx2, 0, false, true, true, true, 0, 1, 1, 1},
      {"no AVX2", {true, true, true}, -1, true, true, true, false, 1, 1, 1, 0},
      {"no SSE2", {true, true, false}, -1, true, true, false, false, 1, 1, 0, 0},
      // A switch the processor cannot honour is forced off whatever the user stored.
      {"no MMX, user had it on", {false, false, false}, 1, false, false, false, false, 0, 0, 0, 0},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    // Clears the switches the row before left stored, which would otherwise pass for the user's
    // choice.
    DeleteRegistryTree(kCU, kSettingsKey);
    if (c.stored_mmx >= 0) WriteSetting(kSettingMmx, static_cast<uint32_t>(c.stored_mmx));
    RecordingRenderSystem system;
    ApplyCpuFeatureSettings(system, c.cpu);
    EXPECT_EQ(system.IsMmxRequested(), c.mmx);
    EXPECT_EQ(system.IsSseRequested(), c.sse);
    EXPECT_EQ(system.IsSse2Requested(), c.sse2);
    EXPECT_EQ(system.IsAvx2Requested(), c.avx2);
    // The default 9 is neither 0 nor 1, so a switch that ApplyCpuFeatureSettings had failed to
    // store would show up as 9.
    EXPECT_EQ(ReadSetting(kSettingMmx, 9), c.mmx_after);
    EXPECT_EQ(ReadSetting(kSettingSse, 9), c.sse_after);
    EXPECT_EQ(ReadSetting(kSettingSse2, 9), c.sse2_after);
    EXPECT_EQ(ReadSetting(kSettingAvx2, 9), c.avx2_after);
  }
}

TEST_F(SettingsTest, ViewingConfigurationIsRemovedUnlessFrozen) {
  struct Case {
    const char* name;
    int freeze;  // -1: no value; -2: no key at all
    bool kept;
  };
  const Case kCases[] = {
      {"frozen", 1, true},
      {"not frozen", 0, false},
      {"no freeze value", -1, false},
      {"no key", -2, false},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    // This helper does not look at the freeze value, so it also removes the key that the frozen
    // row left behind.
    DeleteRegistryTree(kCU, kViewingConfigurationKey);
    if (c.freeze != -2) {
      const std::string sub = "SOFTWARE\\Dravnik\\Korvex\\Common\\Local Viewing Configuration\\Extra";
      // Creating the subkey makes the viewing configuration key above it too, and gives the
      // deletion a nested key to go through.
      ASSERT_EQ(registry_.CreateKey(kCU, sub), kErrorSuccess);
      registry_.SetString(kCU, kViewingConfigurationKey, "monitor width", "0.3");
      registry_.SetDword(kCU, sub, "x", 1);
      if (c.freeze >= 0) {
        registry_.SetDword(kCU, kViewingConfigurationKey, kFreezeConfiguration,
                           static_cast<uint32_t>(c.freeze));
      }
    }
    ClearLocalViewingConfiguration();
    EXPECT_EQ(Has(kViewingConfigurationKey), c.kept);
    EXPECT_EQ(Has(kViewingConfigurationKey, "monitor width"), c.kept);
  }
  // The parent was made along with the subkeys of earlier rows and must outlive the removal of the
  // key below it.
  EXPECT_TRUE(Has("SOFTWARE\\Dravnik\\Korvex\\Common"));
}

TEST_F(SettingsTest, DeleteTreeSkipsWhatItCannotDeleteAndEnds) {
  const std::string top = "Software\\Top";
  ASSERT_EQ(registry_.CreateKey(kCU, top + "\\A\\Deep"), kErrorSuccess);
  ASSERT_EQ(registry_.CreateKey(kCU, top + "\\B"), kErrorSuccess);
  registry_.SetDword(kCU, top, "one", 1);
  registry_.SetDword(kCU, top, "two", 2);
  registry_.SetDword(kCU, top + "\\B", "kept", 3);
  // One value and one subkey refuse to go, so the top key has to stay and the answer is false, yet
  // their neighbours "two" and A must still be deleted.
  registry_.RefuseDeletion(kCU, top, "one");
  registry_.RefuseDeletion(kCU, top + "\\B");

  EXPECT_FALSE(DeleteRegistryTree(kCU, top));
  EXPECT_TRUE(Has(top, "one"));
  EXPECT_FALSE(Has(top, "two"));
  EXPECT_FALSE(Has(top + "\\A"));
  EXPECT_TRUE(Has(top + "\\B"));

  // A missing key and an empty path both answer false; the empty path is refused before the
  // registry is asked.
  EXPECT_FALSE(DeleteRegistryTree(kCU, "Software\\Missing"));
  EXPECT_FALSE(DeleteRegistryTree(kCU, ""));
}

// A tree of thousands of values in the file goes in one write of the file (each value's
// own change would write the whole file again).
TEST(SettingsFileTest, DeleteTreeWritesTheFileOnce) {
  platform::settings::ScratchDirectory scratch;
  std::string text = "korvex-registry 1\n";
  // Builds three keys of 1000 values each, 3000 in all, directly as file text, so that filling the
  // registry adds no writes to the count.
  for (int key = 0; key < 3; ++key) {
    text += "key\tHKCU\tSoftware\tTop\tK" + std::to_string(key) + "\n";
    for (int value = 0; value < 1000; ++value) {
      text += "value\tv" + std::to_string(value) + "\tdword\t1\n";
    }
  }
  platform::settings::WriteFile(scratch.File("registry"), text);
  platform::settings::FileRegistry registry(scratch.File("registry"));
  platform::settings::Registry* previous = platform::settings::SetRegistry(&registry);
  EXPECT_TRUE(DeleteRegistryTree(kCU, "Software\\Top"));
  // Put back by hand, as there is no fixture here, and before the local registry goes out of
  // scope. The EXPECT above does not leave the test on failure, so this line is still reached.
  platform::settings::SetRegistry(previous);
  // One store for the whole tree, against thousands if each value were deleted on its own.
  EXPECT_EQ(registry.Stores(), 1u);
  EXPECT_EQ(registry.OpenKey(kCU, "Software\\Top"), kErrorFileNotFound);
  EXPECT_EQ(registry.OpenKey(kCU, "Software"), kErrorSuccess);
}

TEST_F(SettingsTest, PruneRemovesOnlyEmptyBranches) {
  const std::string top = "Software\\Classes\\Top";
  ASSERT_EQ(registry_.CreateKey(kCU, top + "\\Empty1\\Empty2"), kErrorSuccess);
  ASSERT_EQ(registry_.CreateKey(kCU, top + "\\Empty3"), kErrorSuccess);
  ASSERT_EQ(registry_.CreateKey(kCU, top + "\\Full\\Leaf"), kErrorSuccess);
  registry_.SetDword(kCU, top + "\\Full\\Leaf", "v", 1);

  // Leaf holds a value, so it stays; that keeps Full, which has no values itself, and Full in turn
  // keeps the top key. Empty1 goes because Empty2 below it went first.
  EXPECT_FALSE(PruneEmptyRegistryTree(kCU, top));
  EXPECT_FALSE(Has(top + "\\Empty1"));
  EXPECT_FALSE(Has(top + "\\Empty3"));
  EXPECT_TRUE(Has(top + "\\Full\\Leaf", "v"));

  // With its only value gone, Leaf is empty, and Leaf, Full and the top key are deleted from the
  // bottom up in one call.
  registry_.DeleteValue(kCU, top + "\\Full\\Leaf", "v");
  EXPECT_TRUE(PruneEmptyRegistryTree(kCU, top));
  EXPECT_FALSE(Has(top));
  EXPECT_TRUE(Has("Software\\Classes"));
  // The key is already gone, so its info query fails and the answer is false, not true for an
  // empty tree.
  EXPECT_FALSE(PruneEmptyRegistryTree(kCU, top));
}

TEST_F(SettingsTest, WriteRegistryStringMakesTheKeyAndStoresTheTerminator) {
  WriteRegistryString(kCU, "Software\\New\\Key", "Path", "C:\\x");
  RegistryValue value;
  ASSERT_EQ(registry_.GetValue(kCU, "Software\\New\\Key", "path", &value), kErrorSuccess);
  EXPECT_EQ(value.type, ValueType::kSz);
  // The length 5 is given because the text is compared with its NUL: four characters and the
  // terminator. Without it the expected string would end before the NUL.
  EXPECT_EQ(std::string(value.data.begin(), value.data.end()), std::string("C:\\x\0", 5));
}

}  // namespace
}  // namespace plenar
