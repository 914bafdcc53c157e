// GTK's printers, print operation and print dialog behind the print service.
#include "platform/window/gtk_printing.h"

#include <gtk/gtk.h>
#include <gtk/gtkunixprint.h>

#include <cstring>

namespace platform::window::gtk_printing {
namespace {

// Translates the program's print setup into GTK page setups and print settings, lists GTK's
// printers, draws a document's page bitmaps and runs the print dialog. Paper numbers and GTK paper
// names go through one table in both directions. Print and RunDialog build their GTK objects with
// the same two helpers, and Print passes the document to DrawPage, which GTK calls back for the
// pages while the operation runs. No state outlives a call, and Print and RunDialog release what
// they create before they return.
struct PaperName {
  int16_t number;
  const char* name;
};
constexpr PaperName kPaperNames[] = {{kPaperLetter, GTK_PAPER_NAME_LETTER},
                                     {kPaperLegal, GTK_PAPER_NAME_LEGAL},
                                     {kPaperA3, GTK_PAPER_NAME_A3},
                                     {kPaperA4, GTK_PAPER_NAME_A4},
                                     {kPaperA5, GTK_PAPER_NAME_A5}};

// A number the table lacks gives Letter, so the callers can pass the result to GTK unchecked.
const char* NameOfPaper(int16_t paper) {
  for (const PaperName& p : kPaperNames)
    if (p.number == paper) return p.name;
  return GTK_PAPER_NAME_LETTER;
}

// Null or a name outside the table comes back as Letter, so a paper picked in the dialog that is
// not one of the table's sizes is reported as kPaperLetter.
int16_t PaperOfName(const char* name) {
  for (const PaperName& p : kPaperNames)
    if (name != nullptr && std::strcmp(p.name, name) == 0) return p.number;
  return kPaperLetter;
}

// The caller owns the returned reference and must unref it. GTK copies the paper size, which is
// why it can be freed here at once.
GtkPageSetup* MakePageSetup(const PrintSetup& setup) {
  GtkPageSetup* page = gtk_page_setup_new();
  GtkPaperSize* paper = gtk_paper_size_new(NameOfPaper(setup.paper));
  gtk_page_setup_set_paper_size(page, paper);
  gtk_paper_size_free(paper);
  gtk_page_setup_set_orientation(
      page, setup.landscape ? GTK_PAGE_ORIENTATION_LANDSCAPE : GTK_PAGE_ORIENTATION_PORTRAIT);
  return page;
}

// Paper and orientation are repeated here besides the page setup, since GTK keeps settings and
// page setup as separate objects. An empty printer name leaves the printer unset. The caller
// unrefs the result.
GtkPrintSettings* MakeSettings(const std::string& printer, const PrintSetup& setup) {
  GtkPrintSettings* settings = gtk_print_settings_new();
  if (!printer.empty()) gtk_print_settings_set_printer(settings, printer.c_str());
  GtkPaperSize* paper = gtk_paper_size_new(NameOfPaper(setup.paper));
  gtk_print_settings_set_paper_size(settings, paper);
  gtk_paper_size_free(paper);
  gtk_print_settings_set_orientation(
      settings, setup.landscape ? GTK_PAGE_ORIENTATION_LANDSCAPE : GTK_PAGE_ORIENTATION_PORTRAIT);
  return settings;
}

// What ListPrinter gathers across its calls; default_index stays -1 while no printer has been
// marked as the default.
struct Listing {
  std::vector<std::string> names;
  int32_t default_index = -1;
};

gboolean ListPrinter(GtkPrinter* printer, gpointer data) {
  auto* listing = static_cast<Listing*>(data);
  // The index is taken before the name is appended, so it is the place the name is about to get:
  // with two names already listed, the default printer gets 2.
  if (gtk_printer_is_default(printer))
    listing->default_index = static_cast<int32_t>(listing->names.size());
  listing->names.emplace_back(gtk_printer_get_name(printer));
  return FALSE;  // go on
}

void DrawPage(GtkPrintOperation*, GtkPrintContext* context, gint page_number, gpointer data) {
  const auto* document = static_cast<const PrintDocument*>(data);
  // GTK counts pages from 0, which matches the index into the document's pages.
  if (page_number < 0 || static_cast<size_t>(page_number) >= document->pages.size()) return;
  const auto& page = document->pages[static_cast<size_t>(page_number)];
  // The surface below reads 32-bit pixels with the top row first, so a bitmap of another shape
  // leaves its page blank. The size tests also keep the divisions below from dividing by zero.
  if (!page || page->bit_count() != 32 || !page->top_down() || page->width() == 0 ||
      page->height() == 0)
    return;
  cairo_t* cr = gtk_print_context_get_cairo_context(context);
  // The page bitmap covers the whole paper: scaled onto the context, whatever its units.
  const double sx = gtk_print_context_get_width(context) / page->width();
  // Each axis has its own factor, so the bitmap fills the paper even if the proportions differ. A
  // context 600 units wide and a bitmap 2400 pixels wide give sx = 0.25.
  const double sy = gtk_print_context_get_height(context) / page->height();
  // The surface borrows the page's pixels without copying them, so the bitmap must stay alive
  // until the surface is done with. The cast only satisfies cairo's signature; painting reads from
  // the source.
  cairo_surface_t* image = cairo_image_surface_create_for_data(
      const_cast<uint8_t*>(page->bits()), CAIRO_FORMAT_RGB24, page->width(), page->height(),
      static_cast<int>(page->stride()));
  cairo_save(cr);
  cairo_scale(cr, sx, sy);
  cairo_set_source_surface(cr, image, 0, 0);
  // The filter belongs to the current source pattern, so it has to be set after the source.
  // Nearest keeps pixels hard-edged instead of blending neighbours.
  cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_NEAREST);
  cairo_paint(cr);
  cairo_restore(cr);
  cairo_surface_destroy(image);
}

}  // namespace

std::vector<std::string> EnumeratePrinters(int32_t* default_index) {
  Listing listing;
  // TRUE makes GTK wait until the listing is complete, so the callback is finished with the local
  // Listing before it is read below.
  gtk_enumerate_printers(ListPrinter, &listing, nullptr, TRUE);
  *default_index = listing.default_index;
  // With no marked default the first printer stands in, so -1 reaches the caller only with an
  // empty list.
  if (*default_index < 0 && !listing.names.empty()) *default_index = 0;
  return listing.names;
}

// Only an applied operation gives true. *error is written on failure or cancellation and otherwise
// left as it was.
bool Print(const PrintDocument& document, GtkWindow* parent, std::string* error) {
  GtkPrintOperation* operation = gtk_print_operation_new();
  gtk_print_operation_set_n_pages(operation, static_cast<gint>(document.pages.size()));
  if (!document.title.empty()) gtk_print_operation_set_job_name(operation, document.title.c_str());
  // Puts the origin at the paper's corner rather than inside the margins; DrawPage relies on this
  // to cover the whole sheet.
  gtk_print_operation_set_use_full_page(operation, TRUE);
  gtk_print_operation_set_unit(operation, GTK_UNIT_POINTS);
  GtkPageSetup* page = MakePageSetup(document.setup);
  gtk_print_operation_set_default_page_setup(operation, page);
  GtkPrintSettings* settings = MakeSettings(document.printer, document.setup);
  gtk_print_operation_set_print_settings(operation, settings);
  // The handler gets the address of the caller's document, not a copy. That holds because the run
  // below is not allowed to go asynchronous, so drawing ends before Print returns.
  g_signal_connect(operation, "draw-page", G_CALLBACK(DrawPage),
                   const_cast<PrintDocument*>(&document));
  GtkPrintOperationAction action = GTK_PRINT_OPERATION_ACTION_PRINT;
  if (!document.output_file.empty()) {
    gtk_print_operation_set_export_filename(operation, document.output_file.c_str());
    action = GTK_PRINT_OPERATION_ACTION_EXPORT;
  }
  GError* failure = nullptr;
  const GtkPrintOperationResult result =
      gtk_print_operation_run(operation, action, parent, &failure);
  bool ok = result == GTK_PRINT_OPERATION_RESULT_APPLY;
  if (result == GTK_PRINT_OPERATION_RESULT_ERROR) {
    *error = failure ? failure->message : "The print operation failed";
  } else if (result == GTK_PRINT_OPERATION_RESULT_CANCEL) {
    *error = "The print operation was cancelled";
  }
  if (failure) g_error_free(failure);
  // The operation holds its own references to the settings and page setup, so these drop only the
  // ones made here.
  g_object_unref(settings);
  g_object_unref(page);
  g_object_unref(operation);
  return ok;
}

void RunDialog(const CommonDialogRequest& request, GtkWindow* parent, CommonDialogAnswer* answer) {
  *answer = CommonDialogAnswer{};
  GtkWidget* dialog =
      gtk_print_unix_dialog_new(request.title.empty() ? "Print" : request.title.c_str(), parent);
  GtkPrintUnixDialog* print = GTK_PRINT_UNIX_DIALOG(dialog);
  const PrintSetup setup{request.paper, request.landscape};
  GtkPrintSettings* settings = MakeSettings(request.printer, setup);
  gtk_print_unix_dialog_set_settings(print, settings);
  GtkPageSetup* page = MakePageSetup(setup);
  gtk_print_unix_dialog_set_page_setup(print, page);
  // Tells the dialog that the program can produce PDF output.
  gtk_print_unix_dialog_set_manual_capabilities(
      print, static_cast<GtkPrintCapabilities>(GTK_PRINT_CAPABILITY_GENERATE_PDF));
  // Shows the paper and orientation choices inside the dialog itself; the page setup read back
  // below carries them.
  gtk_print_unix_dialog_set_embed_page_setup(print, TRUE);
  gtk_window_set_modal(GTK_WINDOW(dialog), TRUE);
  if (gtk_dialog_run(GTK_DIALOG(dialog)) == GTK_RESPONSE_OK) {
    // OK can come without a selected printer, and the answer then stays at its defaults, as on
    // cancel. The printer and page setup belong to the dialog, so they are read before it is
    // destroyed and not unreffed.
    if (GtkPrinter* chosen = gtk_print_unix_dialog_get_selected_printer(print)) {
      answer->ok = true;
      answer->printer = gtk_printer_get_name(chosen);
      GtkPageSetup* chosen_page = gtk_print_unix_dialog_get_page_setup(print);
      answer->paper =
          PaperOfName(gtk_paper_size_get_name(gtk_page_setup_get_paper_size(chosen_page)));
      const GtkPageOrientation orientation = gtk_page_setup_get_orientation(chosen_page);
      // Both landscape directions count as landscape; reverse portrait comes back as plain
      // portrait.
      answer->landscape = orientation == GTK_PAGE_ORIENTATION_LANDSCAPE ||
                          orientation == GTK_PAGE_ORIENTATION_REVERSE_LANDSCAPE;
    }
  }
  g_object_unref(page);
  g_object_unref(settings);
  gtk_widget_destroy(dialog);
}

}  // namespace platform::window::gtk_printing
