/*
 * Builds the dialogs as lists of controls and turns their answers into stored settings or a radio
 * id. The template functions only assemble data; the two procs build a template, run it modally
 * and look at the checked controls only when the button was OK. The settings dialog reads its
 * switches while the template is built and writes them back after OK, both times through
 * kSettingsBoxes, so that table ties a box to its setting.
 */
#include "player/host/host_dialogs.h"

#include <cstdio>
#include <string>

#include "player/format/header.h"
#include "player/host/settings.h"

namespace plenar {
namespace {

namespace pw = platform::window;
using Kind = pw::DialogControl::Kind;

constexpr int kOk = 1;
constexpr int kCancel = 2;
// Shared by group boxes and labels that no code looks up, so it does not identify a control.
constexpr int kUnnamed = -1;

const char kClosing[] = "\n\nYou may continue, but the object may not be completely functional.";
const char kTooOld[] =
    "Your version of the Sun Java Virtual Machine is too old. We recommend that you download "
    "a new version from Sun's Java web site.";

pw::DialogControl Control(Kind kind, int id, std::string text, bool checked = false) {
  return pw::DialogControl{kind, id, std::move(text), checked};
}

}  // namespace

pw::DialogTemplate SettingsDialogTemplate(const CHeaderFields* header) {
  pw::DialogTemplate dialog;
  dialog.template_id = 216;
  dialog.caption = "Korvex Object Information";
  // A missing header and an empty string both show as "-", while a number shows "-" only without a
  // header: a 0 in the header appears as "0".
  auto text = [&](int i) {
    return header && !header->GetString(i).empty() ? header->GetString(i) : std::string("-");
  };
  auto number = [&](int i) { return header ? std::to_string(header->GetInt(i)) : std::string("-"); };
  auto& c = dialog.controls;
  c.push_back(Control(Kind::kGroupBox, kUnnamed, "Author Information"));
  c.push_back(Control(Kind::kStatic, 223, text(0)));
  c.push_back(Control(Kind::kStatic, 230, text(1)));
  c.push_back(Control(Kind::kStatic, 224, text(2)));
  // String 3 is passed over: control 225 takes string 4.
  c.push_back(Control(Kind::kStatic, 225, text(4)));
  c.push_back(Control(Kind::kGroupBox, kUnnamed, "Object Information"));
  // The controls do not follow the order of the header's numbers: 226 shows number 5, 227 number
  // 1, 229 number 0. Number 4 is not shown.
  c.push_back(Control(Kind::kStatic, 226, number(5)));
  c.push_back(Control(Kind::kStatic, 227, number(1)));
  c.push_back(Control(Kind::kStatic, 228, number(3)));
  c.push_back(Control(Kind::kStatic, 229, number(0)));
  c.push_back(Control(Kind::kStatic, 231, number(2)));
  c.push_back(Control(Kind::kGroupBox, kUnnamed, "Korvex Settings"));
  // Gives the order and the labels of the boxes; the setting behind a box is looked up below.
  const std::pair<int, const char*> boxes[] = {
      {219, "Force software rendering"}, {220, "Enable MMX usage"},
      {221, "Enable SSE usage"},         {222, "Enable SSE2 usage"},
      {218, "Use DIB for software rendering"}, {248, "Enable Sun Java Log"},
      {249, "Force OoP engine"},         {250, "Force OoP beep"}};
  for (const auto& [id, label] : boxes) {
    int setting = 0;
    // Box 219 finds setting 4 and box 218 finds setting 2. An id absent from kSettingsBoxes would
    // show setting 0 and not be written on OK, so a new box needs an entry in both lists.
    for (const SettingsBox& box : kSettingsBoxes) {
      if (box.control == id) setting = box.setting;
    }
    c.push_back(Control(Kind::kCheckBox, id, label, ReadSetting(setting, 0) != 0));
  }
  c.push_back(Control(Kind::kStatic, kUnnamed, "Restart your browser to apply settings."));
  c.push_back(Control(Kind::kStatic, 232, "Korvex 5.3.0.228"));
  c.push_back(Control(Kind::kStatic, 238, "Quillon Win-200.0"));
  c.push_back(Control(Kind::kStatic, 247, "Sonwerk Win-115.0"));
  c.push_back(Control(Kind::kButton, kOk, "OK"));
  c.push_back(Control(Kind::kButton, kCancel, "Cancel"));
  return dialog;
}

pw::DialogTemplate JavaFailureTemplate(int template_id, const std::array<uint32_t, 4>& version) {
  pw::DialogTemplate dialog;
  dialog.template_id = template_id;
  dialog.caption = "Korvex Java Failure";
  std::string message;
  // The radios are collected in display order: ignoring comes first, the choice particular to the
  // failure is added in the switch, and the reminder choice closes the list.
  std::vector<std::pair<int, const char*>> radios = {{kJavaIgnore, "&Ignore this time"}};
  const std::pair<int, const char*> vendor = {kJavaVisitVendor, "&Visit Sun's Java web site"};
  switch (template_id) {
    case 210:
    // 210 and 219 share text and choices; they differ in the version line that 210 gets below.
    case 219:
      message = kTooOld;
      radios.push_back(vendor);
      break;
    case 218:
      message =
          "You have a too new version of the Sun Java Virtual Machine for this version of the "
          "Korvex plug-in. Please go to our web site and look for an uppdated version of the "
          "Korvex plug-in.";
      radios.push_back({kJavaVisitMaker, "&Visit Korvex web site"});
      break;
    case 220: message = "Failed to start Java."; break;
    case 221: message = "Unexpected error in Korvex Java."; break;
    case 222:
      message =
          "You don't have any version of the Sun Java Virtual Machine installed. This object "
          "requires a Java Virtual Machine to function properly.";
      radios.push_back(vendor);
      break;
    // Drops what was gathered so far. JavaFailureDialogProc knows this result by its template_id
    // of 0 and opens no dialog.
    default: return pw::DialogTemplate{};
  }
  radios.push_back({kJavaDontRemind, "&Don't remind me again"});
  dialog.controls.push_back(Control(Kind::kStatic, kUnnamed, message + kClosing));
  if (template_id == 210) {
    // The fixed text takes 39 characters and four numbers of up to ten digits with three dots take
    // 43, so the longest line needs 83 bytes with its terminator.
    char line[96];
    std::snprintf(line, sizeof line, "Your Java Virtual Machine version is : %u.%u.%u.%u",
                  version[0], version[1], version[2], version[3]);
    dialog.controls.push_back(Control(Kind::kStatic, 203, line));
  }
  for (const auto& [id, label] : radios) {
    // Only the ignore choice starts checked, which matches the answer given when the dialog is
    // dismissed.
    dialog.controls.push_back(Control(Kind::kRadio, id, label, id == kJavaIgnore));
  }
  dialog.controls.push_back(Control(Kind::kButton, kOk, "&Continue"));
  return dialog;
}

// Takes no state: the size, version and file name controls start with placeholder or empty text.
// Control ids are local to a template, as 203 is a version line both here and in template 210.
pw::DialogTemplate PropertyPageTemplate() {
  pw::DialogTemplate dialog;
  dialog.template_id = 115;
  dialog.caption = "Korvex Settings";
  auto& c = dialog.controls;
  c.push_back(Control(Kind::kGroupBox, kUnnamed, "Korvex Embedding"));
  c.push_back(Control(Kind::kStatic, kUnnamed, "Object Size:"));
  c.push_back(Control(Kind::kStatic, 207, "Nothing Embedded"));
  c.push_back(Control(Kind::kButton, 201, "Embed"));
  c.push_back(Control(Kind::kButton, 202, "Remove"));
  c.push_back(Control(Kind::kStatic, kUnnamed, "Current Version:"));
  c.push_back(Control(Kind::kStatic, 203, "-"));
  c.push_back(Control(Kind::kStatic, kUnnamed, "Filename/URL:"));
  c.push_back(Control(Kind::kEdit, 205, ""));
  c.push_back(Control(Kind::kButton, 206, "..."));
  c.push_back(Control(Kind::kCheckBox, 204, "View when Finished"));
  return dialog;
}

int SettingsDialogProc(pw::WindowId owner, const CHeaderFields* header) {
  const pw::DialogTemplate dialog = SettingsDialogTemplate(header);
  const pw::DialogResult result = pw::RunModalDialog(owner, dialog);
  if (result.button != kOk) return 0;
  // Unchanged boxes are written too, which reduces a stored value to 0 or 1: a setting of 7 shows
  // as checked and becomes 1 if it is still checked at OK.
  for (const SettingsBox& box : kSettingsBoxes) {
    WriteSetting(box.setting, result.IsChecked(box.control) ? 1 : 0);
  }
  return 0;
}

int JavaFailureDialogProc(pw::WindowId owner, int template_id,
                          const std::array<uint32_t, 4>& java_version) {
  const pw::DialogTemplate dialog = JavaFailureTemplate(template_id, java_version);
  if (dialog.template_id == 0) return kJavaIgnore;
  const pw::DialogResult result = pw::RunModalDialog(owner, dialog);
  if (result.button != kOk) return kJavaIgnore;
  // The order of this list is the precedence: with 212 and 213 both checked the answer is 213. The
  // ids are not compared with the radios the template offered.
  for (int id : {kJavaDontRemind, kJavaVisitVendor, kJavaVisitMaker}) {
    if (result.IsChecked(id)) return id;
  }
  return kJavaIgnore;
}

}  // namespace plenar
