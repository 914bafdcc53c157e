// The browser's dialogs, shown modally over the stage's dialog parent.
#include "platform/window/dialogs.h"

#include <string>

#include "xtras/netpane/browser_asset.h"
#include "xtras/netpane/browser_sprite.h"

namespace netpane {

void ShowBrowserNotFound(MoaNativeWindow) {
  using platform::window::DialogControl;
  platform::window::DialogTemplate dialog;
  dialog.template_id = 150;
  dialog.caption = "Browser not found!";
  for (const char* line :
       {"Your Internet Browser could not be opened.", "Please consult the system requirements",
        "of your application for information about", "compatible browsers."}) {
    dialog.controls.push_back(DialogControl{DialogControl::Kind::kStatic, -1, line, false});
  }
  dialog.controls.push_back(DialogControl{DialogControl::Kind::kButton, 1, "OK", false});
  platform::window::RunModalDialog(0, dialog);
}

// The window layer's dialogs have no editable fields and no file dialog yet: both questions
// answer as if cancelled, and the properties dialog leaves the member unchanged.
bool AskUrlToNavigate(MoaNativeWindow, std::string*) { return false; }
bool AskFileToNavigate(MoaNativeWindow, std::string*) { return false; }
bool RunPropsDialog(CBrowserAsset*, MoaNativeWindow) { return false; }

}  // namespace netpane
