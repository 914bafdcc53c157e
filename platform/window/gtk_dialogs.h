// GTK's dialogs (internal to this layer): each runs a nested main loop, modal over the
// window that holds its owner, and returns true once shown and answered (cancelled too).
#pragma once

#include <optional>
#include <string>

#include "platform/window/common_dialogs.h"
#include "platform/window/dialogs.h"

typedef struct _GtkWidget GtkWidget;
typedef struct _GtkWindow GtkWindow;

namespace platform::window::gtk_dialogs {

// A dialog template as GTK widgets until a button ends it: the button, the checked boxes
// and the edits' texts into *result. owner_area is the owner's client area, null for none.
bool RunTemplate(GtkWidget* owner_area, const DialogTemplate& dialog, DialogResult* result);
// A dialog with a procedure: the Dialog keeps the state, the widgets show it after every
// act, until the procedure ends the dialog.
bool RunProc(GtkWidget* owner_area, Dialog& dialog);
// GTK's file chooser for opening or saving one file; *chosen empty when cancelled.
bool RunFile(GtkWindow* parent, const OpenFileRequest& request, std::optional<std::string>* chosen,
             bool save);
// The open, save, font, colour and print dialogs.
bool RunCommon(const CommonDialogRequest& request, GtkWindow* parent, CommonDialogAnswer* answer);

}  // namespace platform::window::gtk_dialogs
