// The modal choice dialog the loader shows for an object made for a newer player: a
// message, an optional details text and up to three options as radio buttons, the first
// checked; "Continue" answers the string id of the checked option.
//
// The dialog's contents are a plain model; a responder shows it and says which radio was
// checked when "Continue" was pressed. Headless runs install a scripted responder; a window
// system installs one that runs the dialog template in a nested loop.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace plenar {

// Control ids of dialog template 223.
inline constexpr int kDialogMessageText = 246;
inline constexpr int kDialogFirstOption = 239;  // 239, 240, 241
inline constexpr int kDialogShowDetails = 3;
inline constexpr int kDialogContinue = 245;
inline constexpr int kDialogDetailsText = 244;

struct ErrorDialogModel {
  std::string caption = "Korvx";
  std::string message;
  std::optional<std::string> details;  // without it the "Show Details" button is hidden
  struct Option {
    int control = 0;    // 239 to 241
    int string_id = 0;  // what "Continue" answers when this radio is checked
    std::string text;
  };
  // Only options with a text are shown, each at its own radio.
  std::vector<Option> options;
  int checked_control = kDialogFirstOption;
};

// Shows the dialog; answers the control id of the radio checked at "Continue", or 0 when
// the dialog was closed another way.
using ErrorDialogResponder = std::function<int(const ErrorDialogModel&)>;
// Installs the process's responder (null: the window system runs dialog template 223,
// which a user answers under GTK and which, in memory, answers its first radio as an
// unattended "Continue" would). Returns the one installed before.
ErrorDialogResponder SetErrorDialogResponder(ErrorDialogResponder responder);

class CErrorDialog {
 public:
  // The message and option texts from the module's strings.
  static int ShowString(int message_id, int option1, int option2, int option3);
  // The chosen option's string id: "Continue" ends the dialog with the id of the checked
  // radio, which is the first option unless the user picked another. 0 when closed.
  static int Show(const std::string& message, const std::optional<std::string>& details,
                  int option1, int option2, int option3);
};

}  // namespace plenar
