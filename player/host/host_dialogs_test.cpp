/*
 * Runs the dialog procs without a screen. The fixture installs a responder that keeps a copy of
 * the template it is handed, starts from the unattended answer and lets the test's answer_ change
 * it. Settings live in a registry in memory, so a test can prepare switches, run a proc, and then
 * compare both the controls shown and the values stored.
 */
#include "player/host/host_dialogs.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

#include "platform/settings/registry.h"
#include "player/format/chunk_stream.h"
#include "player/format/header.h"
#include "player/format/memory_stream.h"
#include "player/host/settings.h"
#include "testing/common/object_file_builder.h"

namespace plenar {
namespace {

namespace pw = platform::window;

// Each test answers dialogs through a responder that records what it was shown.
class HostDialogsTest : public testing::Test {
 protected:
  // The registry and the responder are installed through setters that hand back the previous ones,
  // which are kept for the destructor.
  HostDialogsTest() {
    previous_registry_ = platform::settings::SetRegistry(&registry_);
    previous_ = pw::SetDialogResponder([this](const pw::DialogTemplate& dialog) {
      shown_ = dialog;
      pw::DialogResult result = pw::UnattendedAnswer(dialog);
      // Without an answer_ the unattended answer stands; with one, the test changes just the parts
      // it cares about.
      if (answer_) answer_(dialog, &result);
      return result;
    });
  }
  // The responder captures this fixture and the registry is one of its members, so both must be
  // replaced before the members go away.
  ~HostDialogsTest() override {
    pw::SetDialogResponder(previous_);
    platform::settings::SetRegistry(previous_registry_);
  }

  // id -> text of the statics, id -> checked of the boxes, as shown.
  std::map<int, std::string> Texts() const {
    std::map<int, std::string> texts;
    for (const pw::DialogControl& c : shown_.controls) {
      // Unnamed statics all carry the id -1 and would overwrite one another in the map, so they
      // are left out.
      if (c.kind == pw::DialogControl::Kind::kStatic && c.id > 0) texts[c.id] = c.text;
    }
    return texts;
  }
  std::map<int, bool> Boxes() const {
    std::map<int, bool> boxes;
    for (const pw::DialogControl& c : shown_.controls) {
      if (c.kind == pw::DialogControl::Kind::kCheckBox || c.kind == pw::DialogControl::Kind::kRadio)
        boxes[c.id] = c.checked;
    }
    return boxes;
  }

  platform::settings::MemoryRegistry registry_;
  platform::settings::Registry* previous_registry_ = nullptr;
  pw::DialogResponder previous_;
  pw::DialogTemplate shown_;
  std::function<void(const pw::DialogTemplate&, pw::DialogResult*)> answer_;
};

TEST_F(HostDialogsTest, SettingsDialogShowsTheSwitchesAndWritesThemOnOkOnly) {
  WriteSetting(kSettingForceSoft, 1);
  WriteSetting(kSettingForceOoPEngine, 7);  // any nonzero value checks the box
  answer_ = [](const pw::DialogTemplate&, pw::DialogResult* result) {
    // Box 218 is reported checked together with Cancel, so a proc that ignored the button would
    // store a 1 for it.
    result->button = 2;  // Cancel
    result->checked = {218};
  };
  EXPECT_EQ(SettingsDialogProc(0, nullptr), 0);
  EXPECT_EQ(shown_.template_id, 216);
  EXPECT_EQ(Boxes(), (std::map<int, bool>{{218, false}, {219, true}, {220, false}, {221, false},
                                          {222, false}, {248, false}, {249, true}, {250, false}}));
  const std::map<int, std::string> texts = Texts();
  for (int id : {223, 230, 224, 225, 226, 227, 228, 229, 231}) EXPECT_EQ(texts.at(id), "-") << id;
  EXPECT_EQ(texts.at(232), "Korvex 5.3.0.228");
  EXPECT_EQ(texts.at(247), "Sonwerk Win-115.0");
  EXPECT_EQ(ReadSetting(kSettingUseDib, 9), 0u) << "Cancel wrote nothing (the dialog read it as 0)";
  // Still 7 and not 1: Cancel does not reduce the stored value either.
  EXPECT_EQ(ReadSetting(kSettingForceOoPEngine, 0), 7u);

  answer_ = [](const pw::DialogTemplate&, pw::DialogResult* result) {
    result->button = 1;
    // Box 219 was on and is left out, so setting 4 must fall from 1 to 0, while box 249 stays
    // checked and setting 11 goes from 7 to 1.
    result->checked = {218, 249, 250};
  };
  SettingsDialogProc(0, nullptr);
  const std::map<int, uint32_t> want = {{2, 1}, {4, 0}, {7, 0}, {8, 0}, {9, 0}, {10, 0}, {11, 1}, {12, 1}};
  // The default of 5 is none of the wanted values, so a setting that was not stored would fail the
  // comparison.
  for (const auto& [setting, value] : want) EXPECT_EQ(ReadSetting(setting, 5), value) << setting;
}

TEST_F(HostDialogsTest, SettingsDialogFillsTheObjectFieldsFromTheHeader) {
  // The numbers all differ, so a control bound to the wrong field shows. The empty second string
  // must appear as "-" even with a header, and "unused" and 50 stand in the two places the dialog
  // passes over.
  const tools::Bytes payload = tools::HeaderPayload(
      {10, 20, 30, 40, 50, 60}, {"Name", "", "Organization", "unused", "Creator"}, kVersion0300);
  CMemoryStream memory;
  memory.Write(payload.data(), payload.size());
  auto stream = CChunkStream::InitOverMemory(memory, false);
  CHeader header;
  ASSERT_TRUE(header.Read(*stream));
  SettingsDialogProc(0, &header.Fields());
  const std::map<int, std::string> texts = Texts();
  const std::map<int, std::string> want = {{223, "Name"}, {230, "-"}, {224, "Organization"},
                                           {225, "Creator"}, {226, "60"}, {227, "20"},
                                           {228, "40"}, {229, "10"}, {231, "30"}};
  for (const auto& [id, text] : want) EXPECT_EQ(texts.at(id), text) << id;
}

TEST_F(HostDialogsTest, JavaFailureDialogsOfferTheirChoices) {
  struct Case {
    int template_id;
    std::vector<int> radios;
    bool version_line;
  };
  // For each template: its radios in display order, and whether it has the version line.
  const Case cases[] = {{210, {211, 212, 213}, true}, {218, {211, 237, 213}, false},
                        {219, {211, 212, 213}, false}, {220, {211, 213}, false},
                        {221, {211, 213}, false},      {222, {211, 212, 213}, false}};
  for (const Case& c : cases) {
    answer_ = nullptr;
    EXPECT_EQ(JavaFailureDialogProc(0, c.template_id, {11, 0, 2, 9}), kJavaIgnore) << c.template_id;
    EXPECT_EQ(shown_.template_id, c.template_id);
    EXPECT_EQ(shown_.caption, "Korvex Java Failure");
    std::vector<int> radios;
    for (const pw::DialogControl& control : shown_.controls) {
      if (control.kind == pw::DialogControl::Kind::kRadio) radios.push_back(control.id);
    }
    EXPECT_EQ(radios, c.radios) << c.template_id;
    EXPECT_EQ(Texts().count(203), c.version_line ? 1u : 0u) << c.template_id;
    // The message is the first control of the template, and the closing sentence is appended to it
    // for every failure.
    EXPECT_NE(shown_.controls.front().text.find("You may continue"), std::string::npos);
  }
  EXPECT_EQ(Texts().count(203), 0u);
  JavaFailureDialogProc(0, 210, {11, 0, 2, 9});
  EXPECT_EQ(Texts().at(203), "Your Java Virtual Machine version is : 11.0.2.9");
  // The first of 213, 212, 237 that is checked wins.
  const std::pair<std::vector<int>, int> answers[] = {
      {{212, 213}, 213}, {{212}, 212}, {{237}, 237}, {{}, 211}, {{211}, 211}};
  for (const auto& [checked, chosen] : answers) {
    // The init-capture gives the lambda a reference to the structured binding. It stays valid
    // because the dialog runs within the same iteration.
    answer_ = [&checked = checked](const pw::DialogTemplate&, pw::DialogResult* result) {
      // Only the checked ids change. The button stays as the unattended answer set it, and the
      // proc looks at the radios only if that is OK.
      result->checked = checked;
    };
    // Template 218 has no radio 212, yet 212 is expected back when reported: the answer depends on
    // the checked ids alone.
    EXPECT_EQ(JavaFailureDialogProc(0, 218, {}), chosen);
  }
  // The answer_ left from the loop plays no part, as the proc returns before any dialog runs.
  EXPECT_EQ(JavaFailureDialogProc(0, 217, {}), kJavaIgnore) << "no such template";
}

}  // namespace
}  // namespace plenar
