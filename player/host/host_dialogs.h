// The dialogs the control opens from its window: object information with the player's
// settings (template 216) and the Java failures (templates 210 and 218 to 222). Their
// templates are data; each runs through platform/window's modal dialogs, so a responder
// answers headless.
#pragma once

#include <array>
#include <cstdint>

#include "platform/window/dialogs.h"
#include "platform/window/window_system.h"

namespace plenar {

struct CHeaderFields;

// Control ids of template 216's settings boxes and the switches they show.
struct SettingsBox {
  int control;
  int setting;
};
inline constexpr std::array<SettingsBox, 8> kSettingsBoxes = {{
    {219, 4}, {218, 2}, {220, 7}, {221, 8}, {222, 9}, {248, 10}, {249, 11}, {250, 12}}};

// Radio buttons of the Java-failure dialogs.
inline constexpr int kJavaIgnore = 211;
inline constexpr int kJavaVisitVendor = 212;
inline constexpr int kJavaDontRemind = 213;
inline constexpr int kJavaVisitMaker = 237;

// Template 216 with the boxes checked by the current settings and, with a header, the
// object's fields ("-" without one).
platform::window::DialogTemplate SettingsDialogTemplate(const CHeaderFields* header);
// Templates 210 and 218 to 222 (an empty template for another id). `java_version` fills
// 210's version line.
platform::window::DialogTemplate JavaFailureTemplate(int template_id,
                                                     const std::array<uint32_t, 4>& java_version);
// Template 115, the control's property page.
platform::window::DialogTemplate PropertyPageTemplate();

// Runs template 216 over the owner: OK writes every box's switch (1 checked, 0 not);
// Cancel or any other end writes nothing. Answers 0.
int SettingsDialogProc(platform::window::WindowId owner, const CHeaderFields* header);
// Runs a Java-failure dialog and answers the chosen radio: 213, else 212, else 237 when
// checked, else 211.
int JavaFailureDialogProc(platform::window::WindowId owner, int template_id,
                          const std::array<uint32_t, 4>& java_version);

}  // namespace plenar
