// GTK's side of the print service (internal to this layer): its printers, its print
// operation and its print dialog, all on the UI thread.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/window/common_dialogs.h"
#include "platform/window/printing.h"

typedef struct _GtkWindow GtkWindow;

namespace platform::window::gtk_printing {

// The printers GTK knows, waiting until its print backends have listed them all.
std::vector<std::string> EnumeratePrinters(int32_t* default_index);
// Runs a print operation over the document's pages (an export to its output file when it
// names one); false with *error when the operation fails or is cancelled.
bool Print(const PrintDocument& document, GtkWindow* parent, std::string* error);
// GTK's print dialog, modal over parent: the printer, paper and orientation chosen.
void RunDialog(const CommonDialogRequest& request, GtkWindow* parent, CommonDialogAnswer* answer);

}  // namespace platform::window::gtk_printing
