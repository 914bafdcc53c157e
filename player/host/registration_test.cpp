/*
 * Runs whole registrations and unregistrations against an in-memory registry and a scratch folder,
 * so neither the user's settings nor an installed player is touched. The fixture installs its
 * registry as the process default, which is how RegisterModule, WriteSetting and the tests' direct
 * reads come to work on the same data. Several tests compare a dump of the whole registry before
 * and after, which also catches keys that no single check names. The last test stands apart and
 * exercises the version object through its interface and through dispatch.
 */
#include "player/host/registration.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>
#include <unistd.h>
#include <vector>

#include "platform/com/types.h"
#include "platform/settings/registry.h"
#include "platform/settings/settings_test_support.h"
#include "player/host/engine_server_build.h"
#include "player/host/korvex_control.h"
#include "player/host/korvex_version.h"
#include "player/host/settings.h"

namespace plenar {
namespace {

using platform::settings::kErrorSuccess;
using platform::settings::MemoryRegistry;
using platform::settings::ReadFile;
using platform::settings::Root;
using platform::settings::ScratchDirectory;
using platform::settings::WriteFile;

constexpr Root kCR = Root::kClassesRoot;
constexpr Root kCU = Root::kCurrentUser;
constexpr Root kLM = Root::kLocalMachine;

// A library file with its server and patch in a scratch folder, registered into a registry
// of the test's own.
class RegistrationTest : public testing::Test {
 protected:
  // The body runs after all members are built, so registry_ is ready when it becomes the process
  // default.
  RegistrationTest() {
    previous_ = platform::settings::SetRegistry(&registry_);
    module_ = dir_.File("libplenar.so");
    WriteFile(module_, "library bytes");
  }
  // Puts the earlier registry back before registry_ is destroyed.
  ~RegistrationTest() override { platform::settings::SetRegistry(previous_); }

  bool Has(Root root, std::string_view path) { return registry_.OpenKey(root, path) == kErrorSuccess; }
  std::string Text(Root root, std::string_view path, std::string_view name = "") {
    platform::settings::RegistryValue value;
    if (registry_.GetValue(root, path, name, &value) != kErrorSuccess) return "<none>";
    std::string text(value.data.begin(), value.data.end());
    // String values may be stored with their closing null; one is dropped so that plain texts
    // compare equal.
    if (!text.empty() && text.back() == '\0') text.pop_back();
    return text;
  }
  // A patch turning the library into "library server".
  void WritePatch() {
    const std::vector<uint8_t> patch = {'K', 'V', 'P', 14, 0, 0, 1, 0, 0, 0, 8, 0, 0, 0, 6, 0, 0,
                                        's', 'e', 'r', 'v', 'e', 'r'};
    WriteFile(dir_.File("kvxed.dat"), std::string(patch.begin(), patch.end()));
  }

  ScratchDirectory dir_;
  std::string module_;
  MemoryRegistry registry_;
  platform::settings::Registry* previous_ = nullptr;
};

// Follows the chain a host would: program id, CLSID, then the server path, which must come out
// with the placeholder expanded.
TEST_F(RegistrationTest, EveryProgIdLeadsToTheLibrary) {
  ASSERT_EQ(RegisterModule(module_, false), com::S_OK);
  struct Case {
    const char* prog_id;
    const char* current;
    com::CLSID clsid;
  };
  const Case cases[] = {
      {"Dravnik.Korvex", "Dravnik.Korvex.1.1", kClsidKorvexP},
      {"Plenar.KorvexCtrlPage", "Plenar.KorvexCtrlPage.1", kClsidKorvexCtrlPage},
      {"Plenar.KorvexVersion", "Plenar.KorvexVersion.1", kClsidKorvexVersion},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Text(kCR, std::string(c.prog_id) + "\\CurVer"), c.current);
    // The versioned and the plain name must both lead to the same class.
    for (const std::string prog_id : {c.prog_id, c.current}) {
      const std::string clsid = Text(kCR, prog_id + "\\CLSID");
      EXPECT_EQ(clsid, com::FormatGuid(c.clsid)) << prog_id;
      EXPECT_EQ(Text(kCR, "CLSID\\" + clsid + "\\InprocServer32"), module_) << prog_id;
      EXPECT_EQ(Text(kCR, "CLSID\\" + clsid + "\\InprocServer32", "ThreadingModel"), "Apartment");
    }
  }
  const std::string control = "CLSID\\" + com::FormatGuid(kClsidKorvexP);
  EXPECT_EQ(Text(kCR, control), "Korvex ActiveX Player");
  // Shows that a placeholder in the middle of a text is replaced and the rest kept.
  EXPECT_EQ(Text(kCR, control + "\\ToolboxBitmap32"), module_ + ", 1");
  EXPECT_EQ(Text(kCR, control + "\\MiscStatus\\1"), "131456");
  EXPECT_TRUE(Has(kCR, control + "\\EnableFullPage\\.kvx"));
  EXPECT_TRUE(Has(kCR, control + "\\Implemented Categories\\{7DD95802-9882-11CF-9FA9-00AA006C42C4}"));
  EXPECT_EQ(Text(kCR, ".kvx"), "Dravnik.Korvex");
  // Read through HKLM on purpose: the script wrote it to HKCR, so this also checks that the two
  // are one store.
  EXPECT_EQ(Text(kLM, "SOFTWARE\\Classes\\MIME\\Database\\Content Type\\application/x-korvex-object",
                 "CLSID"),
            com::FormatGuid(kClsidKorvexP));
  EXPECT_EQ(Text(kLM, kVersionKey, "Version"), "5.3.0.228");
  // The type library and its interfaces.
  const std::string library = "TypeLib\\" + com::FormatGuid(kLibidKorvex) + "\\1.1";
  EXPECT_EQ(Text(kCR, library), "Korvex Player 1.1 Type Library");
  EXPECT_EQ(Text(kCR, library + "\\0\\linux64"), module_);
  EXPECT_EQ(Text(kCR, library + "\\FLAGS"), "0");
  // The trailing slash is part of the value the script writes.
  EXPECT_EQ(Text(kCR, library + "\\HELPDIR"), dir_.path() + "/");
  for (const auto& [iid, name] : {std::pair{IKorvexP::kIid, "IKorvexP"},
                                  std::pair{kIidKorvexPEvents, "_IKorvexPEvents"},
                                  std::pair{IKorvexVersion::kIid, "IKorvexVersion"}}) {
    const std::string key = "Interface\\" + com::FormatGuid(iid);
    EXPECT_EQ(Text(kCR, key), name);
    EXPECT_EQ(Text(kCR, key + "\\TypeLib"), com::FormatGuid(kLibidKorvex));
    EXPECT_EQ(Text(kCR, key + "\\TypeLib", "Version"), "1.1");
  }
}

// The second run starts from a registry that already holds every key, so it covers both
// overwriting and the fresh start of force-removed keys.
TEST_F(RegistrationTest, RegisteringTwiceGivesTheSameKeysAndResetsTheSettings) {
  // A setting left by the user, which the clean-up inside RegisterModule has to reset.
  WriteSetting(kSettingForceOoPEngine, 1);
  ASSERT_EQ(RegisterModule(module_, false), com::S_OK);
  EXPECT_FALSE(Has(kCU, kSettingsKey));
  // Taken after the first run; the dump after the second must equal it exactly.
  const std::string first = registry_.Text();
  WriteSetting(kSettingForceOoPEngine, 1);
  // Leftovers of an older registration inside a force-removed key go.
  registry_.SetString(kCR, "CLSID\\" + com::FormatGuid(kClsidKorvexVersion), "Old", "x");
  ASSERT_EQ(RegisterModule(module_, false), com::S_OK);
  EXPECT_FALSE(Has(kCU, kSettingsKey));
  // Equal only if the planted "Old" value has gone and nothing was doubled or lost.
  EXPECT_EQ(registry_.Text(), first);
}

TEST_F(RegistrationTest, UnregisteringKeepsWhatOthersUse) {
  // Another product below the maker's key, which must keep Software\Dravnik from being pruned.
  WriteRegistryString(kCU, "Software\\Dravnik\\Other Product", "Path", "/opt/other");
  WriteRegistryString(kCR, ".txt", "", "txtfile");
  registry_.CreateKey(kCR, "CLSID\\{00000000-0000-0000-0000-000000000001}");
  // A foreign value inside a key that the script itself creates and would otherwise remove.
  WriteRegistryString(kCR, "Plenar.KorvexVersion", "Kept", "someone else's");
  // Keys the scripts never remove, as the system has them.
  for (const char* key : {"Interface", "TypeLib", "MIME\\Database\\Content Type"}) {
    // Created beforehand because registration would make them and unregistration never takes them
    // away; without this the dumps before and after would differ.
    registry_.CreateKey(kCR, key);
  }
  const std::string before = registry_.Text();
  ASSERT_EQ(RegisterModule(module_, false), com::S_OK);
  // Written after registering, so that the unregistration has a settings key to remove.
  WriteSetting(kSettingMmx, 1);
  ASSERT_EQ(UnregisterModule(module_, false), com::S_OK);
  EXPECT_FALSE(Has(kCU, kSettingsKey));
  EXPECT_FALSE(Has(kLM, kVersionKey));
  EXPECT_FALSE(Has(kCR, "CLSID\\" + com::FormatGuid(kClsidKorvexP)));
  EXPECT_FALSE(Has(kCR, "TypeLib\\" + com::FormatGuid(kLibidKorvex)));
  EXPECT_FALSE(Has(kCR, "Interface\\" + com::FormatGuid(IKorvexP::kIid)));
  EXPECT_FALSE(Has(kCR, "Plenar.KorvexVersion.1"));
  EXPECT_TRUE(Has(kCU, "Software\\Dravnik"));
  // The never-removed parents stay; a key with someone else's value loses only ours.
  EXPECT_TRUE(Has(kCR, "MIME\\Database\\Content Type"));
  EXPECT_EQ(Text(kCR, "Plenar.KorvexVersion", "Kept"), "someone else's");
  EXPECT_FALSE(Has(kCR, "Plenar.KorvexVersion\\CurVer"));
  EXPECT_EQ(Text(kCR, "Plenar.KorvexVersion"), "<none>");
  // The whole round trip must leave the registry as it was, foreign entries included.
  EXPECT_EQ(registry_.Text(), before);
  // Without other products the maker's keys go too.
  registry_.DeleteValue(kCU, "Software\\Dravnik\\Other Product", "Path");
  // The scripts' keys are already gone by now, so this also shows that a repeated unregistration
  // succeeds.
  ASSERT_EQ(UnregisterModule(module_, false), com::S_OK);
  EXPECT_FALSE(Has(kCU, "Software\\Dravnik"));
  EXPECT_FALSE(Has(kLM, "SOFTWARE\\Dravnik"));
}

// Both clean-ups clear the viewing configuration, so the freeze flag has to hold through a
// registration and an unregistration in turn.
TEST_F(RegistrationTest, AFrozenViewingConfigurationOutlivesBothCleanUps) {
  registry_.CreateKey(kCU, kViewingConfigurationKey);
  registry_.SetDword(kCU, kViewingConfigurationKey, kFreezeConfiguration, 1);
  registry_.SetString(kCU, kViewingConfigurationKey, "Mode", "kept");
  ASSERT_EQ(RegisterModule(module_, false), com::S_OK);
  ASSERT_EQ(UnregisterModule(module_, false), com::S_OK);
  EXPECT_EQ(Text(kCU, kViewingConfigurationKey, "Mode"), "kept");
  // With the flag back at 0 the next registration removes the entire key, the kept "Mode" value
  // included.
  registry_.SetDword(kCU, kViewingConfigurationKey, kFreezeConfiguration, 0);
  ASSERT_EQ(RegisterModule(module_, false), com::S_OK);
  EXPECT_FALSE(Has(kCU, kViewingConfigurationKey));
}

// Calls the clean-up directly with a mix of names, and backs some stale entries with real files to
// prove that only registry keys are deleted.
TEST_F(RegistrationTest, StaleCopiesLoseTheirKeysButNeverTheirFiles) {
  const std::string stale_file = dir_.File("old-libplenar.so");
  WriteFile(stale_file, "another copy");
  const std::string stale_dir = dir_.File("CONFLICT.1");
  std::filesystem::create_directory(stale_dir);
  WriteFile(stale_dir + "/libplenar.so", "x");
  const std::string keys[] = {
      module_,                                // ourselves
      "/old/install/libplenar.so",            // stale
      "/OLD/CASE/LIBPLENAR.SO",               // stale, case aside
      stale_dir + "/libplenar.so",            // stale, its file and folder stay
      "/refused/libplenar.so",                // stale, its key refuses to go
      "/other/libother.so",                   // another module
      "libplenar.so.bak",                     // another name
  };
  for (const std::string& key : keys) {
    registry_.CreateKey(kLM, std::string(kModuleUsageKey) + "\\" + key);
  }
  // A key that cannot be deleted must be stepped over; if the loop retried it from the start each
  // time, this test would never finish.
  registry_.RefuseDeletion(kLM, std::string(kModuleUsageKey) + "\\/refused/libplenar.so");
  RemoveStaleModuleCopies(kLM, kModuleUsageKey, module_, "libplenar.so");
  // Collected into a set because the order in which keys are enumerated does not matter here.
  std::set<std::string> left;
  std::string name;
  for (uint32_t i = 0; registry_.EnumKey(kLM, kModuleUsageKey, i, &name) == kErrorSuccess; ++i) {
    left.insert(name);
  }
  EXPECT_EQ(left, (std::set<std::string>{module_, "/other/libother.so", "/refused/libplenar.so",
                                            "libplenar.so.bak"}));
  // Not named by any of the keys, so this file must come through untouched in any case.
  EXPECT_EQ(ReadFile(stale_file), "another copy");
  // This one was named by a key that is now gone, and its content must still be there.
  EXPECT_EQ(ReadFile(stale_dir + "/libplenar.so"), "x");
}

// Steps through the states of the patch file in order: missing, bad, then good. Each step relies
// on the server file left by the one before.
TEST_F(RegistrationTest, TheServerIsReplacedOnlyByABuiltOne) {
  const std::string server = dir_.File("kvxe");
  WriteFile(server, "old server");
  // No patch, then a bad one: the old server stays.
  ASSERT_EQ(RegisterModule(module_, true), com::S_OK);
  EXPECT_EQ(ReadFile(server), "old server");
  // Too short to be a usable patch. Registration still answers S_OK, since a failed build only
  // leaves the server alone.
  WriteFile(dir_.File("kvxed.dat"), "KVP\x0e");
  ASSERT_EQ(RegisterModule(module_, true), com::S_OK);
  EXPECT_EQ(ReadFile(server), "old server");
  // Installing leaves the server as it is; registering builds it.
  WritePatch();
  // A good patch alone changes nothing: without build_engine the server is not touched.
  ASSERT_EQ(RegisterModule(module_, false), com::S_OK);
  EXPECT_EQ(ReadFile(server), "old server");
  ASSERT_EQ(RegisterModule(module_, true), com::S_OK);
  EXPECT_EQ(ReadFile(server), "library server");
  // The new server must be executable, which comes from the 0755 mode it is written with.
  EXPECT_EQ(access(server.c_str(), X_OK), 0);
  // Uninstalling keeps it; unregistering removes it.
  ASSERT_EQ(UnregisterModule(module_, false), com::S_OK);
  EXPECT_TRUE(std::filesystem::exists(server));
  ASSERT_EQ(UnregisterModule(module_, true), com::S_OK);
  EXPECT_FALSE(std::filesystem::exists(server));
  // Removing the server must leave the library beside it in place.
  EXPECT_TRUE(std::filesystem::exists(module_));
}

TEST(KorvexVersionTest, AnswersTheVersionDirectlyAndThroughDispatch) {
  com::ComPtr<CKorvexVersion> version = com::MakeComObject<CKorvexVersion>();
  // A null result pointer is answered with an error instead of being written through.
  EXPECT_EQ(version->get_Version(nullptr), com::E_POINTER);
  com::BSTR text = nullptr;
  ASSERT_EQ(version->get_Version(&text), com::S_OK);
  EXPECT_EQ(com::BstrToUtf8(text), "5.3.0.228");
  // The string belongs to the caller, who has to free it.
  com::SysFreeString(text);
  com::IDispatch* dispatch = nullptr;
  // A successful QueryInterface adds a reference, which the Release at the end of the test gives
  // back.
  ASSERT_EQ(version->QueryInterface(IKorvexVersion::kIid, reinterpret_cast<void**>(&dispatch)),
            com::S_OK);
  com::DISPID id = 0;
  // Asked for in lower case on purpose: the name lookup has to ignore case and still find id 1,
  // which the calls below use.
  ASSERT_EQ(com::DispatchIdOf(dispatch, "version", &id), com::S_OK);
  EXPECT_EQ(id, 1);
  com::VARIANT result{};
  ASSERT_EQ(com::DispatchGet(dispatch, 1, &result), com::S_OK);
  ASSERT_EQ(result.vt, com::VT_BSTR);
  EXPECT_EQ(com::BstrToUtf8(result.bstrVal), "5.3.0.228");
  // Frees the string held in the result.
  com::VariantClear(&result);
  const com::Variant six = com::Variant::Text("6");
  // The property can only be read, so a put must be refused.
  EXPECT_NE(com::DispatchPut(dispatch, 1, six), com::S_OK);
  dispatch->Release();
}

}  // namespace
}  // namespace plenar
