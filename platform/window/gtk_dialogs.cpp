// GTK's dialogs: a dialog template or a dialog procedure shown as GTK widgets, the file
// chooser and the common dialogs, each modal over its owner's window.
#include "platform/window/gtk_dialogs.h"

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/window/gtk_printing.h"
#include "platform/window/messages.h"

// Last: X11's headers define macros that would clash with names above.
#include <gtk/gtk.h>
#include <gtk/gtkx.h>

namespace platform::window::gtk_dialogs {
namespace {

// A static bitmap's picture as an image widget (empty without one).
GtkWidget* PictureWidget(const DialogControl& c) {
  // The picture is a flat row-by-row array, so only the width is stored and the height follows
  // from the size: 12 pixels at width 4 make 3 rows. Pixels left over after the last full row are
  // not drawn.
  const int32_t w = c.picture_width;
  const int32_t h = w > 0 ? static_cast<int32_t>(c.picture.size() / w) : 0;
  // Too few pixels for one full row also counts as no picture; the caller still gets a widget it
  // can name and pack.
  if (w <= 0 || h <= 0) return gtk_image_new();
  GdkPixbuf* pixbuf = gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, w, h);
  guchar* data = gdk_pixbuf_get_pixels(pixbuf);
  // GDK may pad each row, so a row's start comes from the stride and not from w * 3.
  const int stride = gdk_pixbuf_get_rowstride(pixbuf);
  for (int32_t y = 0; y < h; ++y) {
    for (int32_t x = 0; x < w; ++x) {
      const uint32_t p = c.picture[static_cast<size_t>(y) * w + x];
      guchar* out = data + static_cast<size_t>(y) * stride + x * 3;
      // A pixel is 0x00RRGGBB and the pixbuf wants the bytes in the order R, G, B: 0x00FF8000
      // becomes 255, 128, 0. The top byte is ignored, as the pixbuf has no alpha.
      out[0] = (p >> 16) & 0xFF;
      out[1] = (p >> 8) & 0xFF;
      out[2] = p & 0xFF;
    }
  }
  GtkWidget* image = gtk_image_new_from_pixbuf(pixbuf);
  // The image widget holds its own reference, so this one is given back here.
  g_object_unref(pixbuf);
  return image;
}

// A dialog with a procedure shown as GTK widgets. The Dialog keeps the state: a widget's
// signal hands the user's act to it, and after every act the widgets show its state again.
struct ProcDialogView {
  // Borrowed from RunProc's caller, which keeps it alive for the whole run.
  Dialog* dialog = nullptr;
  GtkWidget* box = nullptr;
  std::vector<GtkWidget*> widgets;  // per control, null for push-button-less kinds
  // Parallel to widgets and to the template's controls: the same index means the same control.
  // Non-null only for list boxes, and borrowed from the tree view that owns the store.
  std::vector<GtkListStore*> stores;
  // True while Sync writes to the widgets. GTK emits the same signals for a program's change as
  // for a user's, so without this flag each write would come back to the Dialog as a user's act
  // and start Sync again.
  bool syncing = false;

  // Finds the control by the widget's address, so it must be given the widget stored in widgets
  // and not a wrapper such as a list's scrolled window. An unknown widget gives 0.
  int IdAt(GtkWidget* widget) const {
    for (size_t i = 0; i < widgets.size(); ++i) {
      if (widgets[i] == widget) return dialog->Template().controls[i].id;
    }
    return 0;
  }

  // The Dialog's state into the widgets; ends the GTK loop when the dialog ended.
  void Sync() {
    syncing = true;
    const auto& controls = dialog->Template().controls;
    for (size_t i = 0; i < controls.size(); ++i) {
      GtkWidget* w = widgets[i];
      if (!w) continue;
      const DialogControl& c = controls[i];
      // Controls with id 0 or -1 stay sensitive and visible whatever the Dialog answers for those
      // ids.
      gtk_widget_set_sensitive(w, dialog->IsEnabled(c.id) || c.id == 0 || c.id == -1);
      gtk_widget_set_visible(w, dialog->IsShown(c.id) || c.id == 0 || c.id == -1);
      const std::optional<std::string> text = dialog->ItemText(c.id);
      switch (c.kind) {
        case DialogControl::Kind::kEdit:
          // Written only when it differs: Sync runs after every keystroke, and setting the text
          // anew would move the caret while the user types.
          if (text && *text != gtk_entry_get_text(GTK_ENTRY(w)))
            gtk_entry_set_text(GTK_ENTRY(w), text->c_str());
          break;
        // Group boxes are not handled here although RunProc creates them in the same case: theirs
        // is a GtkFrame, on which the label call would fail, so they keep the template's caption.
        case DialogControl::Kind::kStatic:
          if (text) gtk_label_set_text(GTK_LABEL(w), text->c_str());
          break;
        case DialogControl::Kind::kCheckBox:
        case DialogControl::Kind::kRadio:
          // This emits "clicked" when the state changes, which the syncing flag silences. A radio
          // button that is the only active one of its group ignores being turned off; it goes off
          // when the loop turns another one on, so the order of the controls does not matter.
          gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(w), dialog->IsChecked(c.id));
          break;
        case DialogControl::Kind::kListBox: {
          GtkListStore* store = stores[i];
          // The list is rebuilt on every Sync, which loses GTK's selection; the Dialog's own index
          // then restores it. A negative index leaves nothing selected.
          gtk_list_store_clear(store);
          for (const std::string& entry : dialog->ListItems(c.id)) {
            GtkTreeIter iter;
            gtk_list_store_append(store, &iter);
            gtk_list_store_set(store, &iter, 0, entry.c_str(), -1);
          }
          GtkTreeSelection* selection = gtk_tree_view_get_selection(GTK_TREE_VIEW(w));
          if (const int at = dialog->ListSelection(c.id); at >= 0) {
            // The -1 ends the argument list; the path is just the row number.
            GtkTreePath* path = gtk_tree_path_new_from_indices(at, -1);
            gtk_tree_selection_select_path(selection, path);
            gtk_tree_path_free(path);
          }
          break;
        }
        default:
          break;
      }
    }
    // Cleared before the response goes out, so that acts after this point are heard again. The
    // response only makes gtk_dialog_run return; RunProc then looks at Ended(). Before the first
    // run there is no loop to end, and RunProc's loop condition skips it instead.
    syncing = false;
    if (dialog->Ended()) gtk_dialog_response(GTK_DIALOG(box), GTK_RESPONSE_NONE);
  }

  // Serves push buttons, check boxes and radio buttons alike. Only the latter two are toggle
  // buttons and need their state put back before the click is handed on.
  static void OnClicked(GtkWidget* widget, gpointer data) {
    auto* view = static_cast<ProcDialogView*>(data);
    if (view->syncing) return;
    const int id = view->IdAt(widget);
    if (GTK_IS_TOGGLE_BUTTON(widget)) {
      // GTK toggled it already: the Dialog's click toggles from the state before.
      const bool active = gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(widget));
      // Moving a radio selection emits "clicked" on the button that goes off as well as on the one
      // that goes on. Only the second is the user's click; handing on both would tell the
      // procedure about two.
      if (GTK_IS_RADIO_BUTTON(widget) && !active) return;  // the other half of a radio move
      // For a box that was off, active is now true, so false is written and UserClick starts from
      // off. Handing on the click without this step would rely on the Dialog and GTK having agreed
      // beforehand.
      view->dialog->CheckItem(id, !active);
    }
    view->dialog->UserClick(id);
    // The procedure may have changed any control, or ended the dialog, while it handled the click.
    view->Sync();
  }

  static void OnChanged(GtkEditable* editable, gpointer data) {
    auto* view = static_cast<ProcDialogView*>(data);
    if (view->syncing) return;
    // The entry's whole text is handed over, not just the typed part. If the Dialog's text differs
    // afterwards, Sync writes the Dialog's text back into the entry.
    view->dialog->UserType(view->IdAt(GTK_WIDGET(editable)),
                           gtk_entry_get_text(GTK_ENTRY(editable)));
    view->Sync();
  }

  // Digits-only edits drop anything else as it is typed.
  static void OnInsertDigits(GtkEditable* editable, const gchar* text, gint length, gint*,
                             gpointer) {
    // A negative length means the text ends at its NUL. The signal comes before GTK inserts, and
    // stopping it drops the whole piece: pasting "12a" inserts nothing, not "12". Bytes of
    // non-ASCII characters lie outside '0' to '9' and are refused too. Text set by the program
    // passes through here as well.
    for (gint i = 0; length < 0 ? text[i] != '\0' : i < length; ++i) {
      if (text[i] < '0' || text[i] > '9') {
        g_signal_stop_emission_by_name(editable, "insert-text");
        return;
      }
    }
  }

  static void OnSelection(GtkTreeSelection* selection, gpointer data) {
    auto* view = static_cast<ProcDialogView*>(data);
    if (view->syncing) return;
    GtkTreeModel* model = nullptr;
    GtkTreeIter iter;
    // The signal also comes when a selection goes away; there is no row to report then.
    if (!gtk_tree_selection_get_selected(selection, &model, &iter)) return;
    GtkTreePath* path = gtk_tree_model_get_path(model, &iter);
    // The list is flat, so the first index is the row number. The index array belongs to the path
    // and must be read before the path is freed.
    const int index = gtk_tree_path_get_indices(path)[0];
    gtk_tree_path_free(path);
    // The signal comes from the selection object, so the tree view, by which the control is found,
    // is asked from it. The last argument is false for a plain selection; OnActivated passes true
    // for a double click.
    view->dialog->UserSelect(view->IdAt(GTK_WIDGET(gtk_tree_selection_get_tree_view(selection))),
                             index, false);
    view->Sync();
  }

  static void OnActivated(GtkTreeView* tree, GtkTreePath* path, GtkTreeViewColumn*, gpointer data) {
    auto* view = static_cast<ProcDialogView*>(data);
    if (view->syncing) return;
    const int id = view->IdAt(GTK_WIDGET(tree));
    const int index = gtk_tree_path_get_indices(path)[0];
    // The selection's own signal came first: only the double click is left to tell.
    if (view->dialog->ListSelection(id) == index) {
      // The style is kept in the template, so the control is looked up again by id; without
      // kDialogNotify the procedure hears nothing of the double click.
      for (const DialogControl& c : view->dialog->Template().controls) {
        if (c.id == id && (c.style & kDialogNotify))
          view->dialog->Send(kWmCommand, CommandParam(id, kLbnDblClk), 0);
      }
    } else {
      // The Dialog does not have this row selected yet, so selection and double click are told in
      // one call.
      view->dialog->UserSelect(id, index, true);
    }
    view->Sync();
  }
};

// The X window just below the root that holds the window (its top-level, or the window
// manager's frame around it), and the first GtkWindow of this process on the way there
// that is a real top-level (not a plug); 0 and null when they cannot be found.
::Window OuterWindow(GtkWidget* widget, GtkWindow** own_top) {
  *own_top = nullptr;
  GdkDisplay* display = gdk_display_get_default();
  GdkWindow* gdk = widget ? gtk_widget_get_window(widget) : nullptr;
  // The walk uses Xlib calls, which need an X11 display; on another GDK backend, or for a widget
  // without a window yet, there is nothing to walk.
  if (!display || !GDK_IS_X11_DISPLAY(display) || !gdk || !GDK_IS_X11_WINDOW(gdk)) return 0;
  Display* xdisplay = GDK_DISPLAY_XDISPLAY(display);
  ::Window at = GDK_WINDOW_XID(gdk), outer = 0;
  // The walk may leave this process's windows, and another program can destroy its own at any
  // moment. Without the trap the resulting X error would end the process.
  gdk_x11_display_error_trap_push(display);
  // Bounded: a window tree is shallow, and a broken one must not hold the dialog.
  for (int depth = 0; at != 0 && depth < 64; ++depth) {
    // GDK keeps the owning widget as the window's user data. The first match is kept, so the
    // innermost top-level wins, while the walk goes on to find the outermost window.
    if (GdkWindow* known = gdk_x11_window_lookup_for_display(display, at); known && !*own_top) {
      gpointer data = nullptr;
      gdk_window_get_user_data(known, &data);
      // A plug is a GtkWindow too, but it is embedded in another window, and a popup is no parent
      // for a dialog; both are passed over.
      if (data && GTK_IS_WINDOW(data) && !GTK_IS_PLUG(data) &&
          gtk_window_get_window_type(GTK_WINDOW(data)) == GTK_WINDOW_TOPLEVEL)
        *own_top = GTK_WINDOW(data);
    }
    ::Window root = 0, parent = 0, *children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(xdisplay, at, &root, &parent, &children, &count)) break;
    // XQueryTree allocates the list of children even though only the parent is wanted here.
    if (children) XFree(children);
    // For a plug in a socket's window in a window manager's frame, the walk goes plug, socket,
    // frame; the frame's parent is the root, so the frame is the answer.
    if (parent == root) {
      outer = at;
      break;
    }
    at = parent;
  }
  // Each way out of the loop is a break, so the trap pushed above is popped on every path.
  gdk_x11_display_error_trap_pop_ignored(display);
  return outer;
}

// A dialog of the owner belongs to the window the user sees it in: the top-level window
// that holds the owner, also when the owner lies in a plug in another's window (a
// control in a page). Centred on that window: GTK centres on its own windows; another
// program's is named to the window manager as the dialog's parent, and centred on by hand.
void PlaceDialog(GtkWidget* box, GtkWidget* owner_area) {
  gtk_window_set_position(GTK_WINDOW(box), GTK_WIN_POS_CENTER_ON_PARENT);
  if (owner_area == nullptr) return;
  GtkWidget* top = gtk_widget_get_toplevel(owner_area);
  // The usual case: the owner sits in an ordinary window of this process, and GTK does both the
  // stacking and the centring.
  if (GTK_IS_WINDOW(top) && !GTK_IS_PLUG(top)) {
    gtk_window_set_transient_for(GTK_WINDOW(box), GTK_WINDOW(top));
    return;
  }
  GtkWindow* own_top = nullptr;
  const ::Window outer = OuterWindow(top, &own_top);
  // The plug is embedded in a window of this same process, so GTK can still treat that window as
  // the parent.
  if (own_top) {
    gtk_window_set_transient_for(GTK_WINDOW(box), own_top);
    return;
  }
  GdkDisplay* display = gdk_display_get_default();
  if (outer == 0 || !display) return;
  // The dialog has no GdkWindow until it is realized, and the parent must be set on that window
  // before the dialog is shown.
  gtk_widget_realize(box);
  gdk_x11_display_error_trap_push(display);
  // Null when the other program's window has gone meanwhile; the dialog then keeps the position
  // policy set at the top and has no parent.
  if (GdkWindow* foreign = gdk_x11_window_foreign_new_for_display(display, outer)) {
    gdk_window_set_transient_for(gtk_widget_get_window(box), foreign);
    int x = 0, y = 0, width = 0, height = 0;
    gdk_window_get_origin(foreign, &x, &y);
    width = gdk_window_get_width(foreign);
    height = gdk_window_get_height(foreign);
    GtkRequisition size;
    // The dialog has not been shown, so it has no final size; its natural size stands in. Hidden
    // children count for nothing in it, so callers show the content before they call PlaceDialog.
    gtk_widget_get_preferred_size(box, nullptr, &size);
    // The centring policy is switched off first, or GTK would place the window itself and override
    // the move. With a parent at x 100 and 800 wide, a dialog 300 wide goes to 100 + (800 - 300) /
    // 2 = 350.
    gtk_window_set_position(GTK_WINDOW(box), GTK_WIN_POS_NONE);
    gtk_window_move(GTK_WINDOW(box), x + (width - size.width) / 2, y + (height - size.height) / 2);
    g_object_unref(foreign);
  }
  gdk_x11_display_error_trap_pop_ignored(display);
}

}  // namespace

// Shows a template that has no procedure: nothing reacts while it is open, and the state of the
// widgets is read once, after the dialog closes. Returns true also when the user dismissed it;
// result->button tells that apart.
bool RunTemplate(GtkWidget* owner_area, const DialogTemplate& dialog, DialogResult* result) {
  GtkWidget* box = gtk_dialog_new();
  gtk_window_set_title(GTK_WINDOW(box), dialog.caption.c_str());
  gtk_window_set_modal(GTK_WINDOW(box), TRUE);
  GtkWidget* content = gtk_dialog_get_content_area(GTK_DIALOG(box));
  gtk_container_set_border_width(GTK_CONTAINER(content), 8);
  // The radio group being filled; null makes the next radio button start a new one.
  GSList* group = nullptr;
  std::vector<std::pair<int, GtkWidget*>> radios;  // and check boxes
  std::vector<std::pair<int, GtkWidget*>> edits;
  for (const DialogControl& c : dialog.controls) {
    GtkWidget* widget = nullptr;
    switch (c.kind) {
      case DialogControl::Kind::kStatic:
        widget = gtk_label_new(c.text.c_str());
        gtk_label_set_xalign(GTK_LABEL(widget), 0.0f);
        gtk_label_set_line_wrap(GTK_LABEL(widget), TRUE);
        break;
      case DialogControl::Kind::kRadio:
        widget = gtk_radio_button_new_with_mnemonic(group, UnderscoreMnemonic(c.text).c_str());
        // Read again after each button, because GTK puts the new member at the head of the list
        // and the old pointer no longer names the whole group.
        group = gtk_radio_button_get_group(GTK_RADIO_BUTTON(widget));
        // Only a checked one is set: GTK turns on the first button of a group by itself, and
        // turning on another moves the selection.
        if (c.checked) gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(widget), TRUE);
        radios.emplace_back(c.id, widget);
        break;
      case DialogControl::Kind::kReadOnlyEdit: {
        widget = gtk_text_view_new();
        gtk_text_view_set_editable(GTK_TEXT_VIEW(widget), FALSE);
        gtk_text_buffer_set_text(gtk_text_view_get_buffer(GTK_TEXT_VIEW(widget)), c.text.c_str(),
                                 -1);
        break;
      }
      case DialogControl::Kind::kButton:
        // GTK's own responses are negative; control ids are not.
        gtk_dialog_add_button(GTK_DIALOG(box), UnderscoreMnemonic(c.text).c_str(), c.id);
        break;
      case DialogControl::Kind::kCheckBox:
        widget = gtk_check_button_new_with_mnemonic(UnderscoreMnemonic(c.text).c_str());
        gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(widget), c.checked);
        radios.emplace_back(c.id, widget);
        break;
      case DialogControl::Kind::kGroupBox: {
        // The controls that follow belong to it: a heading, then a new radio group.
        widget = gtk_label_new(nullptr);
        // Escaped, so that a caption with "&" or "<" shows as written instead of breaking the
        // markup.
        gchar* markup = g_markup_printf_escaped("<b>%s</b>", c.text.c_str());
        gtk_label_set_markup(GTK_LABEL(widget), markup);
        g_free(markup);
        gtk_label_set_xalign(GTK_LABEL(widget), 0.0f);
        group = nullptr;
        break;
      }
      case DialogControl::Kind::kEdit:
        widget = gtk_entry_new();
        gtk_entry_set_text(GTK_ENTRY(widget), c.text.c_str());
        edits.emplace_back(c.id, widget);
        break;
      case DialogControl::Kind::kBitmap:
        widget = PictureWidget(c);
        break;
      case DialogControl::Kind::kListBox:
        // Entries come from a procedure (DialogBox); a template alone has none.
        break;
    }
    if (widget) {
      gtk_widget_set_name(widget, ("kvx-" + std::to_string(c.id)).c_str());
      gtk_box_pack_start(GTK_BOX(content), widget, FALSE, FALSE, 4);
    }
  }
  // The content is shown before placing, since PlaceDialog may measure the dialog; the second call
  // below shows the box itself and its buttons.
  gtk_widget_show_all(content);
  PlaceDialog(box, owner_area);
  gtk_widget_show_all(box);
  // A nested loop: the posted queue, paints and timers go on meanwhile.
  const gint response = gtk_dialog_run(GTK_DIALOG(box));
  // Closing the window or Escape gives a negative response, reported as 0. A button with id 0
  // would look the same.
  result->button = response > 0 ? response : 0;
  // The states are collected whichever way the dialog closed, so a caller must look at button
  // before using them. They are read before the destroy below, which frees the widgets and their
  // texts.
  result->checked.clear();
  result->texts.clear();
  for (const auto& [id, toggle] : radios) {
    if (gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(toggle))) result->checked.push_back(id);
  }
  for (const auto& [id, entry] : edits) {
    result->texts.emplace_back(id, gtk_entry_get_text(GTK_ENTRY(entry)));
  }
  gtk_widget_destroy(box);
  return true;
}

// Shows the template's controls once and then lets view carry acts to the Dialog and its state
// back. Checked states and list entries are not taken from the template here; the first Sync fills
// them in.
bool RunProc(GtkWidget* owner_area, Dialog& dialog) {
  // It lives on this stack frame and the signal handlers hold its address, so the box must be
  // destroyed before this function returns.
  ProcDialogView view;
  view.dialog = &dialog;
  view.box = gtk_dialog_new();
  GtkWidget* box = view.box;
  const DialogTemplate& t = dialog.Template();
  gtk_window_set_title(GTK_WINDOW(box), t.caption.c_str());
  gtk_window_set_modal(GTK_WINDOW(box), TRUE);
  gtk_window_set_resizable(GTK_WINDOW(box), FALSE);
  GtkWidget* content = gtk_dialog_get_content_area(GTK_DIALOG(box));
  // Placed controls go where the template puts them; others are stacked.
  const bool placed = std::any_of(t.controls.begin(), t.controls.end(), [](const auto& c) {
    return c.box.width > 0 && c.box.height > 0;
  });
  GtkWidget* layout = placed ? gtk_fixed_new() : gtk_box_new(GTK_ORIENTATION_VERTICAL, 4);
  // A GtkFixed does not grow to the template's intended size by itself, only as far as its
  // children reach.
  if (placed) gtk_widget_set_size_request(layout, dialog.PixelWidth(), dialog.PixelHeight());
  gtk_box_pack_start(GTK_BOX(content), layout, TRUE, TRUE, 0);
  // Sized before the loop, so that the indices match the template's controls from the start.
  view.widgets.assign(t.controls.size(), nullptr);
  view.stores.assign(t.controls.size(), nullptr);
  GSList* group = nullptr;
  GtkWidget* default_button = nullptr;
  for (size_t i = 0; i < t.controls.size(); ++i) {
    const DialogControl& c = t.controls[i];
    GtkWidget* widget = nullptr;
    GtkWidget* outer = nullptr;  // what is placed, when it wraps the widget
    switch (c.kind) {
      case DialogControl::Kind::kStatic:
      case DialogControl::Kind::kGroupBox:
        widget = c.kind == DialogControl::Kind::kGroupBox ? gtk_frame_new(c.text.c_str())
                                                          : gtk_label_new(c.text.c_str());
        if (GTK_IS_LABEL(widget)) gtk_label_set_xalign(GTK_LABEL(widget), 0.0f);
        if (c.kind == DialogControl::Kind::kGroupBox) group = nullptr;
        break;
      case DialogControl::Kind::kRadio:
        widget = gtk_radio_button_new_with_mnemonic(group, UnderscoreMnemonic(c.text).c_str());
        group = gtk_radio_button_get_group(GTK_RADIO_BUTTON(widget));
        g_signal_connect(widget, "clicked", G_CALLBACK(&ProcDialogView::OnClicked), &view);
        break;
      case DialogControl::Kind::kCheckBox:
        widget = gtk_check_button_new_with_mnemonic(UnderscoreMnemonic(c.text).c_str());
        g_signal_connect(widget, "clicked", G_CALLBACK(&ProcDialogView::OnClicked), &view);
        break;
      case DialogControl::Kind::kButton:
        widget = gtk_button_new_with_mnemonic(UnderscoreMnemonic(c.text).c_str());
        g_signal_connect(widget, "clicked", G_CALLBACK(&ProcDialogView::OnClicked), &view);
        // The first button with the default style wins. It is made the default only after the box
        // is built, since GTK needs it inside a window for that.
        if ((c.style & kDialogDefault) && !default_button) default_button = widget;
        break;
      case DialogControl::Kind::kReadOnlyEdit:
      case DialogControl::Kind::kEdit:
        widget = gtk_entry_new();
        gtk_entry_set_text(GTK_ENTRY(widget), c.text.c_str());
        // Enter in the field then presses the default button, if there is one.
        gtk_entry_set_activates_default(GTK_ENTRY(widget), TRUE);
        if (c.kind == DialogControl::Kind::kReadOnlyEdit) {
          gtk_editable_set_editable(GTK_EDITABLE(widget), FALSE);
          // A read-only field needs no limit, no digit filter and no "changed" handler, so the
          // rest of the case is skipped.
          break;
        }
        if (c.limit > 0) gtk_entry_set_max_length(GTK_ENTRY(widget), c.limit);
        if (c.style & kDialogDigits) {
          gtk_entry_set_input_purpose(GTK_ENTRY(widget), GTK_INPUT_PURPOSE_DIGITS);
          // Connected after the template's text was set, so that text is not filtered.
          g_signal_connect(widget, "insert-text", G_CALLBACK(&ProcDialogView::OnInsertDigits),
                           nullptr);
        }
        g_signal_connect(widget, "changed", G_CALLBACK(&ProcDialogView::OnChanged), &view);
        break;
      case DialogControl::Kind::kListBox: {
        view.stores[i] = gtk_list_store_new(1, G_TYPE_STRING);
        widget = gtk_tree_view_new_with_model(GTK_TREE_MODEL(view.stores[i]));
        g_object_unref(view.stores[i]);  // the view holds it
        gtk_tree_view_set_headers_visible(GTK_TREE_VIEW(widget), FALSE);
        gtk_tree_view_append_column(GTK_TREE_VIEW(widget),
                                    gtk_tree_view_column_new_with_attributes(
                                        "", gtk_cell_renderer_text_new(), "text", 0, nullptr));
        g_signal_connect(gtk_tree_view_get_selection(GTK_TREE_VIEW(widget)), "changed",
                         G_CALLBACK(&ProcDialogView::OnSelection), &view);
        g_signal_connect(widget, "row-activated", G_CALLBACK(&ProcDialogView::OnActivated), &view);
        // The list scrolls inside this wrapper. The wrapper is what gets placed and sized, while
        // view.widgets keeps the tree view, which the handlers and Sync need.
        outer = gtk_scrolled_window_new(nullptr, nullptr);
        gtk_container_add(GTK_CONTAINER(outer), widget);
        break;
      }
      case DialogControl::Kind::kBitmap:
        widget = PictureWidget(c);
        break;
    }
    view.widgets[i] = widget;
    GtkWidget* shown = outer ? outer : widget;
    gtk_widget_set_name(widget, ("kvx-" + std::to_string(c.id)).c_str());
    if (placed) {
      // Once one control has a size, all are placed by their boxes, which are converted from the
      // template's units to pixels here.
      const Rect r = DialogRectToPixels(c.box);
      gtk_widget_set_size_request(shown, r.right - r.left, r.bottom - r.top);
      gtk_fixed_put(GTK_FIXED(layout), shown, r.left, r.top);
    } else {
      gtk_box_pack_start(GTK_BOX(layout), shown, FALSE, FALSE, 0);
    }
    gtk_widget_show_all(shown);
  }
  // The order matters: everything was shown above, and Sync now hides what the Dialog says is
  // hidden. From here on plain gtk_widget_show is used, since gtk_widget_show_all would bring the
  // hidden controls back.
  view.Sync();
  gtk_widget_show(layout);
  PlaceDialog(box, owner_area);
  gtk_widget_show(box);
  if (default_button) {
    // GTK refuses the grab for a widget that is not marked as able to be the default.
    gtk_widget_set_can_default(default_button, TRUE);
    gtk_widget_grab_default(default_button);
  }
  // A nested loop until the procedure ends the dialog; closing the window (or Escape)
  // is WM_CLOSE, which the procedure may refuse.
  while (!dialog.Ended()) {
    const gint response = gtk_dialog_run(GTK_DIALOG(box));
    if (dialog.Ended()) break;
    // gtk_dialog_run keeps the box alive when the user closes it, so a refused close just runs the
    // same dialog again. Other responses have no meaning of their own here and also lead to
    // another run.
    if (response == GTK_RESPONSE_DELETE_EVENT) {
      dialog.Send(kWmClose, 0, 0);
      view.Sync();
    }
  }
  gtk_widget_destroy(box);
  return true;
}

bool RunFile(GtkWindow* parent, const OpenFileRequest& request, std::optional<std::string>* chosen,
             bool save) {
  GtkWidget* box = gtk_file_chooser_dialog_new(
      request.title.c_str(), parent,
      save ? GTK_FILE_CHOOSER_ACTION_SAVE : GTK_FILE_CHOOSER_ACTION_OPEN, "_Cancel",
      GTK_RESPONSE_CANCEL, save ? "_Save" : "_Open", GTK_RESPONSE_ACCEPT, nullptr);
  gtk_window_set_modal(GTK_WINDOW(box), TRUE);
  // GTK asks before replacing an existing file; the question makes sense only for saving.
  if (save) gtk_file_chooser_set_do_overwrite_confirmation(GTK_FILE_CHOOSER(box), TRUE);
  GtkFileFilter* filter = gtk_file_filter_new();
  gtk_file_filter_set_name(filter, request.filter_name.c_str());
  gtk_file_filter_add_pattern(filter, request.filter_pattern.c_str());
  // A filter without a pattern would match no file, so it is not added. It is still a floating
  // reference that nobody owns; sinking it and then dropping it frees it.
  if (request.filter_pattern.empty()) {
    g_object_ref_sink(filter);
    g_object_unref(filter);
  } else {
    gtk_file_chooser_add_filter(GTK_FILE_CHOOSER(box), filter);
  }
  if (!request.initial.empty()) {
    if (request.initial.find('/') != std::string::npos) {
      gtk_file_chooser_set_filename(GTK_FILE_CHOOSER(box), request.initial.c_str());
    } else {
      gtk_file_chooser_set_current_name(GTK_FILE_CHOOSER(box), request.initial.c_str());
    }
  }
  // Cancelling, or a file that is refused below, leaves this empty, so the caller sees both as no
  // choice.
  chosen->reset();
  if (gtk_dialog_run(GTK_DIALOG(box)) == GTK_RESPONSE_ACCEPT) {
    // Null when the choice has no local path. For opening with must_exist, only a regular file is
    // accepted, so a directory or a mistyped name counts as no choice. The name is copied before
    // GTK's string is freed.
    if (gchar* name = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(box))) {
      // The chooser lets a typed name through; an existing file is asked for.
      if (save || !request.must_exist || g_file_test(name, G_FILE_TEST_IS_REGULAR)) *chosen = name;
      g_free(name);
    }
  }
  gtk_widget_destroy(box);
  return true;
}

// Each kind builds its own chooser, runs it and fills only its part of the answer. The return
// value is true also after a cancel; answer->ok tells whether the user chose something.
bool RunCommon(const CommonDialogRequest& request, GtkWindow* parent, CommonDialogAnswer* answer) {
  *answer = CommonDialogAnswer{};
  if (request.kind == CommonDialogKind::kPrint) {
    gtk_printing::RunDialog(request, parent, answer);
    return true;
  }
  GtkWidget* box = nullptr;
  switch (request.kind) {
    case CommonDialogKind::kOpen:
    case CommonDialogKind::kSave: {
      const bool save = request.kind == CommonDialogKind::kSave;
      box = gtk_file_chooser_dialog_new(
          request.title.empty() ? (save ? "Save As" : "Open") : request.title.c_str(), parent,
          save ? GTK_FILE_CHOOSER_ACTION_SAVE : GTK_FILE_CHOOSER_ACTION_OPEN, "_Cancel",
          GTK_RESPONSE_CANCEL, save ? "_Save" : "_Open", GTK_RESPONSE_ACCEPT, nullptr);
      GtkFileChooser* chooser = GTK_FILE_CHOOSER(box);
      gtk_file_chooser_set_do_overwrite_confirmation(chooser, request.overwrite_prompt);
      gtk_file_chooser_set_select_multiple(chooser, request.multi_select);
      // Borrowed from the chooser, in the order of request.filters, so that a position here
      // translates to and from the one-based filter_index.
      std::vector<GtkFileFilter*> filters;
      for (const auto& [name, patterns] : request.filters) {
        GtkFileFilter* filter = gtk_file_filter_new();
        gtk_file_filter_set_name(filter, name.c_str());
        size_t start = 0;
        // Splits at semicolons; a missing one gives npos, which is cut to the size. For
        // "*.txt;*.doc", 11 characters long, start goes 0, 6, 12 and the loop ends after both
        // patterns. Empty pieces, as from ";;", are skipped.
        while (start <= patterns.size()) {
          const size_t end = std::min(patterns.find(';', start), patterns.size());
          const std::string one = patterns.substr(start, end - start);
          if (!one.empty()) gtk_file_filter_add_pattern(filter, one.c_str());
          start = end + 1;
        }
        gtk_file_chooser_add_filter(chooser, filter);
        filters.push_back(filter);
      }
      // One-based: 1 is the first filter. 0 or a number past the end leaves the choice to GTK.
      if (request.filter_index >= 1 && request.filter_index <= filters.size())
        gtk_file_chooser_set_filter(chooser, filters[request.filter_index - 1]);
      if (!request.initial_dir.empty()) {
        // Makes a relative path absolute, as the chooser needs. A folder that does not exist gives
        // null and is ignored. The string comes from malloc, hence free and not g_free.
        if (gchar* dir = realpath(request.initial_dir.c_str(), nullptr)) {
          gtk_file_chooser_set_current_folder(chooser, dir);
          free(dir);
        }
      }
      if (!request.initial.empty()) {
        // A slash means a path to an existing place, which the chooser can go to. A bare name can
        // only be filled in for saving, because an open chooser has no name field to set.
        if (request.initial.find('/') != std::string::npos)
          gtk_file_chooser_set_filename(chooser, request.initial.c_str());
        else if (save)
          gtk_file_chooser_set_current_name(chooser, request.initial.c_str());
      }
      gtk_window_set_modal(GTK_WINDOW(box), TRUE);
      if (gtk_dialog_run(GTK_DIALOG(box)) == GTK_RESPONSE_ACCEPT) {
        // Both the list and each string in it belong to this code, so the strings are freed in the
        // loop and the list after it.
        GSList* names = gtk_file_chooser_get_filenames(chooser);
        for (GSList* n = names; n != nullptr; n = n->next) {
          answer->files.emplace_back(static_cast<const char*>(n->data));
          g_free(n->data);
        }
        g_slist_free(names);
        GtkFileFilter* chosen = gtk_file_chooser_get_filter(chooser);
        for (size_t i = 0; i < filters.size(); ++i)
          if (filters[i] == chosen) answer->filter_index = static_cast<uint32_t>(i + 1);
        answer->ok = !answer->files.empty();
      }
      break;
    }
    case CommonDialogKind::kFont: {
      box = gtk_font_chooser_dialog_new("Font", parent);
      // Logical heights are pixels at 96 per inch; Pango sizes are points.
      const int32_t pixels = std::abs(request.font.height == 0 ? 16 : request.font.height);
      PangoFontDescription* desc = pango_font_description_new();
      pango_font_description_set_family(desc, request.font.face_name.c_str());
      // Multiplied before dividing, to keep the fraction: 16 pixels give 16 * 72 * 1024 / 96 =
      // 12288, which is 12 points in Pango's units.
      pango_font_description_set_size(desc, pixels * 72 * PANGO_SCALE / 96);
      pango_font_description_set_weight(desc, static_cast<PangoWeight>(request.font.weight));
      pango_font_description_set_style(
          desc, request.font.italic ? PANGO_STYLE_ITALIC : PANGO_STYLE_NORMAL);
      gtk_font_chooser_set_font_desc(GTK_FONT_CHOOSER(box), desc);
      pango_font_description_free(desc);
      gtk_window_set_modal(GTK_WINDOW(box), TRUE);
      if (gtk_dialog_run(GTK_DIALOG(box)) == GTK_RESPONSE_OK) {
        // The chooser answers a description of a listed font, else at least its text.
        PangoFontDescription* chosen = gtk_font_chooser_get_font_desc(GTK_FONT_CHOOSER(box));
        if (chosen == nullptr) {
          if (gchar* text = gtk_font_chooser_get_font(GTK_FONT_CHOOSER(box))) {
            chosen = pango_font_description_from_string(text);
            g_free(text);
          }
        }
        if (chosen != nullptr) {
          const char* family = pango_font_description_get_family(chosen);
          answer->face_name = family ? family : "";
          const int size = pango_font_description_get_size(chosen);
          // The way back, rounded to the nearest pixel: 12 points are 12288, times 96 / 72 is
          // 16384, which gives 16; 10 points give 13. The result is negated, the logical font
          // convention for a character height. The 64-bit product keeps large sizes from
          // overflowing.
          answer->height = -static_cast<int32_t>(
              (static_cast<int64_t>(size) * 96 / 72 + PANGO_SCALE / 2) / PANGO_SCALE);
          answer->weight = pango_font_description_get_weight(chosen);
          // Oblique counts as italic too, as the answer has just one flag.
          answer->italic = pango_font_description_get_style(chosen) != PANGO_STYLE_NORMAL;
          pango_font_description_free(chosen);
          // A font without a family name cannot be used by the caller, so it counts as no choice.
          answer->ok = !answer->face_name.empty();
        }
      }
      break;
    }
    case CommonDialogKind::kColor: {
      box = gtk_color_chooser_dialog_new("Color", parent);
      // The colour is 0x00BBGGRR, with red in the low byte, unlike the pixels in PictureWidget:
      // 0x000080FF is red 255, green 128, blue 0.
      const GdkRGBA start{(request.color & 0xFF) / 255.0, ((request.color >> 8) & 0xFF) / 255.0,
                          ((request.color >> 16) & 0xFF) / 255.0, 1.0};
      gtk_color_chooser_set_use_alpha(GTK_COLOR_CHOOSER(box), FALSE);
      gtk_color_chooser_set_rgba(GTK_COLOR_CHOOSER(box), &start);
      gtk_window_set_modal(GTK_WINDOW(box), TRUE);
      if (gtk_dialog_run(GTK_DIALOG(box)) == GTK_RESPONSE_OK) {
        GdkRGBA chosen{};
        gtk_color_chooser_get_rgba(GTK_COLOR_CHOOSER(box), &chosen);
        // Adding 0.5 rounds instead of cutting off, so a channel the user left alone comes back
        // unchanged: 128 / 255.0 returns as 128. The clamp keeps a value out of range from
        // spilling into the next channel's bits.
        const auto channel = [](double v) {
          return static_cast<uint32_t>(std::clamp(v, 0.0, 1.0) * 255.0 + 0.5);
        };
        answer->color =
            channel(chosen.red) | channel(chosen.green) << 8 | channel(chosen.blue) << 16;
        answer->ok = true;
      }
      break;
    }
    case CommonDialogKind::kPrint:
      break;  // answered above
  }
  // The choosers are only hidden or left open by their run, not destroyed, so every kind that made
  // a box ends here, chosen or cancelled.
  if (box != nullptr) gtk_widget_destroy(box);
  return true;
}

}  // namespace platform::window::gtk_dialogs
