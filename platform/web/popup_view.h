// The view of a window a page opens. Internal to this folder.
#pragma once

// Last in any includer: WebKit's headers pull in X11's macros.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

namespace platform::web {

// A view in related's web process, with its settings, but with a content manager of its
// own: the window gets none of the scripts, styles and message handlers of the page that
// opened it, and its page is none a bridge answers.
GtkWidget* NewPopupView(WebKitWebView* related);

}  // namespace platform::web
