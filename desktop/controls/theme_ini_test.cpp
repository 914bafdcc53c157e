/*
 * Tests the binding of the theme library and the settings rules of the ini control. The theme
 * cases share one process-wide state, so each must release as often as it initialises, or the next
 * case would count as nested and bind nothing. The ini checks run on a single control in sequence,
 * and several depend on what the steps before them left set.
 */
#include <gtest/gtest.h>

#include "desktop/controls/ini_ctrl.h"
#include "desktop/controls/theme_api.h"
#include "platform/forms/exceptions.h"

namespace brindle {
namespace {

TEST(ThemeApiTest, AbsentIncompleteAndCompleteLibraries) {
  struct Case {
    const char* name;
    std::string path;
    bool loaded;
  };
  const Case kCases[] = {
      {"absent", kThemeLibraryName, false},
      {"lacks CloseThemeData", KVX_THEME_STUB_INCOMPLETE_PATH, false},
      {"complete", KVX_THEME_STUB_PATH, true},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    InitThemeApi(c.path);
    InitThemeApi(c.path);  // nested: binds once
    EXPECT_EQ(ThemeLibraryLoaded(), c.loaded);
    int bound = 0;
    // Each comparison adds 0 or 1. The library that lacks one entry must give 0, not 32, because a
    // rejected binding clears the whole table.
    for (int i = 0; i < kThemeEntryCount; ++i) bound += ThemeEntry(i) != nullptr;
    EXPECT_EQ(bound, c.loaded ? kThemeEntryCount : 0);
    if (c.loaded) {
      // Calls through the typed table, which the count above does not touch; the stub returns 1.
      EXPECT_EQ(Theme().IsThemeActive(), 1);
    }
    DoneThemeApi();
    EXPECT_EQ(ThemeLibraryLoaded(), c.loaded);  // the outer user still holds it
    DoneThemeApi();
    EXPECT_FALSE(ThemeLibraryLoaded());
  }
}

TEST(IniCtrlTest, FileNamesEntriesTargetsAndEncoding) {
  TQmxIniCtrl ini(nullptr);
  // The extension is added only when the last path part has no dot: the dot in "dir.x" does not
  // count, but the final one in "settings." does.
  const std::pair<const char*, const char*> kNames[] = {
      {"settings", "settings.INI"},
      {"settings.cfg", "settings.cfg"},
      {"settings.", "settings."},
      {"dir.x\\settings", "dir.x\\settings.INI"},
      {"", ".INI"},
  };
  for (const auto& [in, out] : kNames) {
    ini.SetIniFile(in);
    EXPECT_EQ(ini.IniFile(), out) << in;
  }
  ini.SetMaxEntries(30);
  EXPECT_EQ(ini.MaxEntries(), 30);
  // Turning the counter on cuts the 30 already set to 26, and the later attempt to set 30 is held
  // to the same limit.
  ini.SetAlphaCounter(true);
  EXPECT_EQ(ini.MaxEntries(), 26);
  ini.SetMaxEntries(30);
  EXPECT_EQ(ini.MaxEntries(), 26);
  EXPECT_EQ(ini.EffectiveTarget(), itRegistry);
  ini.SetTarget(itIniFile);
  EXPECT_EQ(ini.EffectiveTarget(), itIniFile);
  ini.SetTarget(itAuto);
  EXPECT_EQ(ini.EffectiveTarget(), itRegistry);

  for (TQmxIniCryptMode mode : {icmKey, icmTextKey}) {
    ini.CryptMode = mode;
    const std::string encoded = ini.EncodeString("Kp=1.5; Ki=0,2");
    EXPECT_EQ(ini.DecodeString(encoded), "Kp=1.5; Ki=0,2");
    // Only the text mode promises printable output. The colon is allowed because the text form
    // puts one after its length.
    if (mode != icmTextKey) continue;
    for (char ch : encoded) {
      EXPECT_TRUE((ch >= '0' && ch <= 'o') || ch == ':') << ch;
    }
  }
  // The mode is still icmTextKey from the loop's last pass, and these two bytes hold no colon.
  EXPECT_THROW(ini.DecodeString("\x01\x02"), platform::forms::EConvertError);
  ini.CryptMode = icmCustom;
  EXPECT_EQ(ini.EncodeString("x"), "x");
  // The handler edits the string in place. Only encoding has one, so decoding still returns its
  // input.
  ini.OnEncodeString = [](TObject*, std::string& s) { s += "!"; };
  EXPECT_EQ(ini.EncodeString("x"), "x!");
  EXPECT_EQ(ini.DecodeString("y"), "y");
  ini.SetNetUser(true);
  EXPECT_FALSE(ini.User.empty());
}

}  // namespace
}  // namespace brindle
