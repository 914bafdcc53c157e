// The browser on WebKitGTK, for controls whose parent is a window on a display: the view
// lies over the parent's client area in its GTK overlay. Every navigation WebKit decides
// on (each frame, each redirect, history, reloads, script) is asked of the control first;
// window.external reaches the site's object synchronously through the web-process
// extension.
#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/com/doc_host.h"
#include "platform/net/url.h"
#include "platform/web/browser_control.h"
#include "platform/web/browser_engine.h"
#include "platform/web/member_server.h"
#include "platform/web/page_title.h"
#include "platform/window/backend.h"

// Last: WebKit's headers pull in X11's macros.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

namespace platform::web {
namespace {

// window.external as the page sees it: every property read goes to the host and waits for
// its answer; an unknown name throws the host's error code as the message.
constexpr const char* kExternalScript = R"JS((function () {
  if (window !== window.top) return;
  const ask = (name) => {
    if (typeof __kvxMember !== 'function') throw new Error('0x80020006');
    const r = __kvxMember(1, 0, String(name), []);
    if (r[0] === 'e') throw new Error(r.slice(1));
    try { return JSON.parse(r.slice(1)); } catch (e) { return r.slice(1); }
  };
  const external = new Proxy({}, {
    get: (target, name) => (typeof name === 'symbol' ? undefined : ask(name)),
    has: () => true,
  });
  try {
    Object.defineProperty(window, 'external', {configurable: true, get: () => external});
  } catch (e) {}
})();)JS";

// Host flag 8: the page shows no scroll bars.
constexpr const char* kNoScrollBars =
    "::-webkit-scrollbar { display: none !important; width: 0 !important; "
    "height: 0 !important; } html { overflow: hidden !important; }";

// Text zoom of command 19, by input 0 to 4.
constexpr double kZoomLevels[] = {0.8, 0.9, 1.0, 1.2, 1.5};

std::string JsonString(const std::string& text) {
  std::string out = "\"";
  for (const char c : text) {
    const auto u = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (u < 0x20) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\u%04x", u);
      out += escaped;
    } else {
      out += c;
    }
  }
  return out + "\"";
}

// Print settings last used, kept for printing without a dialog.
GtkPrintSettings* g_print_settings = nullptr;
GtkPageSetup* g_page_setup = nullptr;

class WebKitEngine final : public Engine {
 public:
  explicit WebKitEngine(EngineHost* host) : host_(host) {}
  ~WebKitEngine() override {
    Close();
    g_object_unref(cancel_);
  }

  bool Open(uint64_t parent, const EngineRect& rect) override {
    int32_t ox = 0, oy = 0;
    overlay_ = static_cast<GtkWidget*>(
        window::GetGtkOverlay(static_cast<window::WindowId>(parent), &ox, &oy));
    if (!overlay_) return false;
    parent_ = static_cast<window::WindowId>(parent);
    origin_x_ = ox;
    origin_y_ = oy;
    MemberServer& server = SharedMemberServer();
    WebKitUserContentManager* content = webkit_user_content_manager_new();
    WebKitUserScript* script =
        webkit_user_script_new(kExternalScript, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(content, script);
    webkit_user_script_unref(script);
    if (host_->HostFlags() & com::DOCHOSTUIFLAG_SCROLL_NO) {
      WebKitUserStyleSheet* sheet = webkit_user_style_sheet_new(
          kNoScrollBars, WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES, WEBKIT_USER_STYLE_LEVEL_USER,
          nullptr, nullptr);
      webkit_user_content_manager_add_style_sheet(content, sheet);
      webkit_user_style_sheet_unref(sheet);
    }
    view_ = webkit_web_view_new_with_user_content_manager(content);
    g_object_unref(content);
    g_object_ref_sink(view_);
    // Every page the control shows reaches window.external, each only while it is shown;
    // the windows it opens do not.
    members_ = std::make_unique<MemberPage>(
        &server, webkit_web_view_get_page_id(WEBKIT_WEB_VIEW(view_)), DocumentRule::kEachDocument);
    members_->SetHandler([this](const MemberRequest& request) { return Answer(request); });
    WebKitSettings* settings = webkit_web_view_get_settings(WEBKIT_WEB_VIEW(view_));
    webkit_settings_set_javascript_can_open_windows_automatically(settings, TRUE);
    webkit_settings_set_zoom_text_only(settings, TRUE);
    Connect(view_);
    g_signal_connect(view_, "load-changed", G_CALLBACK(&OnLoadChanged), this);
    g_signal_connect(view_, "load-failed", G_CALLBACK(&OnLoadFailed), this);
    g_signal_connect(view_, "notify::title", G_CALLBACK(&OnTitle), this);
    g_signal_connect(view_, "mouse-target-changed", G_CALLBACK(&OnMouseTarget), this);
    g_signal_connect(view_, "context-menu", G_CALLBACK(&OnContextMenu), this);
    g_signal_connect(view_, "create", G_CALLBACK(&OnCreate), this);
    gtk_widget_set_halign(view_, GTK_ALIGN_START);
    gtk_widget_set_valign(view_, GTK_ALIGN_START);
    Place(rect);
    gtk_overlay_add_overlay(GTK_OVERLAY(overlay_), view_);
    gtk_widget_show(view_);
    return true;
  }

  void Place(const EngineRect& rect) override {
    if (!view_) return;
    gtk_widget_set_margin_start(view_, origin_x_ + rect.x);
    gtk_widget_set_margin_top(view_, origin_y_ + rect.y);
    gtk_widget_set_size_request(view_, std::max(rect.width, 1), std::max(rect.height, 1));
  }

  uint64_t View() const override { return 0; }

  void Close() override {
    host_ = nullptr;
    g_cancellable_cancel(cancel_);
    if (drawing_) window::MarkDrawing(parent_, false);
    drawing_ = false;
    for (GtkWidget* popup : popups_) {
      g_signal_handlers_disconnect_by_data(gtk_bin_get_child(GTK_BIN(popup)), this);
      gtk_widget_destroy(popup);
    }
    popups_.clear();
    members_.reset();
    if (view_) {
      g_signal_handlers_disconnect_by_data(view_, this);
      webkit_web_view_stop_loading(WEBKIT_WEB_VIEW(view_));
      if (gtk_widget_get_parent(view_)) gtk_container_remove(GTK_CONTAINER(overlay_), view_);
      g_object_unref(std::exchange(view_, nullptr));
    }
  }

  void Navigate(const std::string& url) override {
    if (!view_ || !host_) return;
    if (net::UrlScheme(url) == "javascript") {
      // Script URLs never reach the navigation policy: asked here, run only when allowed.
      if (host_->BeforeNavigate(url, "") || !view_) return;
      char* code = g_uri_unescape_string(url.c_str() + url.find(':') + 1, nullptr);
      if (!code) return;
      webkit_web_view_evaluate_javascript(WEBKIT_WEB_VIEW(view_), code, -1, nullptr, nullptr,
                                          nullptr, nullptr, nullptr);
      g_free(code);
      return;
    }
    webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view_), url.c_str());
  }

  bool GoBack() override {
    if (!view_ || !webkit_web_view_can_go_back(WEBKIT_WEB_VIEW(view_))) return false;
    webkit_web_view_go_back(WEBKIT_WEB_VIEW(view_));
    return true;
  }
  bool GoForward() override {
    if (!view_ || !webkit_web_view_can_go_forward(WEBKIT_WEB_VIEW(view_))) return false;
    webkit_web_view_go_forward(WEBKIT_WEB_VIEW(view_));
    return true;
  }
  void Reload() override {
    if (view_) webkit_web_view_reload(WEBKIT_WEB_VIEW(view_));
  }
  void Stop() override {
    if (view_) webkit_web_view_stop_loading(WEBKIT_WEB_VIEW(view_));
  }
  bool Busy() const override { return view_ && webkit_web_view_is_loading(WEBKIT_WEB_VIEW(view_)); }
  std::string Url() const override {
    const char* uri = view_ ? webkit_web_view_get_uri(WEBKIT_WEB_VIEW(view_)) : nullptr;
    return uri ? uri : "";
  }
  std::string Title() const override {
    const char* title = view_ ? webkit_web_view_get_title(WEBKIT_WEB_VIEW(view_)) : nullptr;
    return title ? title : "";
  }
  std::string MimeType() const override {
    if (!view_) return {};
    WebKitWebResource* resource = webkit_web_view_get_main_resource(WEBKIT_WEB_VIEW(view_));
    WebKitURIResponse* response = resource ? webkit_web_resource_get_response(resource) : nullptr;
    const char* mime = response ? webkit_uri_response_get_mime_type(response) : nullptr;
    return mime ? mime : "";
  }

  com::HRESULT Exec(uint32_t command, uint32_t option, const com::VARIANT* input) override {
    if (!view_) return com::E_UNEXPECTED;
    WebKitWebView* view = WEBKIT_WEB_VIEW(view_);
    switch (command) {
      case com::OLECMDID_COPY:
        webkit_web_view_execute_editing_command(view, WEBKIT_EDITING_COMMAND_COPY);
        return com::S_OK;
      case com::OLECMDID_PASTE:
        webkit_web_view_execute_editing_command(view, WEBKIT_EDITING_COMMAND_PASTE);
        return com::S_OK;
      case com::OLECMDID_UNDO:
        webkit_web_view_execute_editing_command(view, WEBKIT_EDITING_COMMAND_UNDO);
        return com::S_OK;
      case com::OLECMDID_REDO:
        webkit_web_view_execute_editing_command(view, WEBKIT_EDITING_COMMAND_REDO);
        return com::S_OK;
      case com::OLECMDID_SELECTALL:
        webkit_web_view_execute_editing_command(view, WEBKIT_EDITING_COMMAND_SELECT_ALL);
        return com::S_OK;
      case com::OLECMDID_CLEARSELECTION:
        webkit_web_view_evaluate_javascript(view, "window.getSelection().removeAllRanges()", -1,
                                            nullptr, nullptr, nullptr, nullptr, nullptr);
        return com::S_OK;
      case com::OLECMDID_SAVEAS:
        SaveAs();
        return com::S_OK;
      case com::OLECMDID_PRINT:
        Print(option != com::OLECMDEXECOPT_DONTPROMPTUSER);
        return com::S_OK;
      case com::OLECMDID_PRINTPREVIEW:
        Print(true);
        return com::S_OK;
      case com::OLECMDID_PAGESETUP:
        PageSetup();
        return com::S_OK;
      case com::OLECMDID_ZOOM: {
        int32_t level = 2;
        if (input) {
          com::Variant number;
          if (com::VariantChangeType(&number, input, 0, com::VT_I4) == com::S_OK) {
            level = number.lVal;
          }
        }
        level = std::clamp(level, 0, 4);
        webkit_web_view_set_zoom_level(view, kZoomLevels[level]);
        return com::S_OK;
      }
      default:
        return com::OLECMDERR_E_NOTSUPPORTED;
    }
  }

 private:
  void Connect(GtkWidget* view) {
    g_signal_connect(view, "decide-policy", G_CALLBACK(&OnDecidePolicy), this);
  }

  MemberAnswer Answer(const MemberRequest& request) {
    if (request.op != MemberOp::kGet || !host_) {
      return {false, HresultText(com::DISP_E_UNKNOWNNAME)};
    }
    std::string value;
    const com::HRESULT hr = host_->ReadExternal(request.name, &value);
    if (hr != com::S_OK) return {false, HresultText(hr)};
    return {true, JsonString(value)};
  }

  static gboolean OnDecidePolicy(WebKitWebView*, WebKitPolicyDecision* decision,
                                 WebKitPolicyDecisionType type, gpointer data) {
    auto* self = static_cast<WebKitEngine*>(data);
    if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION &&
        type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
      return FALSE;
    }
    auto* navigation = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
    WebKitNavigationAction* action =
        webkit_navigation_policy_decision_get_navigation_action(navigation);
    WebKitURIRequest* request = webkit_navigation_action_get_request(action);
    const char* uri = request ? webkit_uri_request_get_uri(request) : nullptr;
    const std::string url = uri ? uri : "";
    bool refuse = !self->host_;
    if (!refuse && type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
      refuse = self->host_->NewWindow(url);
      self->window_asked_ = !refuse;
    } else if (!refuse) {
      G_GNUC_BEGIN_IGNORE_DEPRECATIONS
      const char* frame = webkit_navigation_policy_decision_get_frame_name(navigation);
      G_GNUC_END_IGNORE_DEPRECATIONS
      refuse = self->host_->BeforeNavigate(url, frame ? frame : "");
    }
    if (refuse) {
      webkit_policy_decision_ignore(decision);
    } else {
      webkit_policy_decision_use(decision);
    }
    return TRUE;
  }

  static void OnLoadChanged(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
    auto* self = static_cast<WebKitEngine*>(data);
    const char* uri = webkit_web_view_get_uri(view);
    const std::string url = uri ? uri : "";
    switch (event) {
      case WEBKIT_LOAD_STARTED:
        self->committed_ = false;
        self->loading_ = true;
        self->title_told_ = false;
        if (self->host_) self->host_->DownloadBegin();
        break;
      case WEBKIT_LOAD_COMMITTED:
        self->committed_ = true;
        self->loading_ = false;
        self->SetDrawing(true);
        if (self->host_) self->host_->NavigateComplete(url);
        // The history has its new entry now: a page still arriving already goes back.
        self->TellHistory();
        break;
      case WEBKIT_LOAD_FINISHED:
        if (!self->committed_) break;  // a failed load ends in load-failed
        self->committed_ = false;
        if (self->title_told_) {
          self->Finish(url);
        } else {
          // The title may not have been announced yet: read it from the page first, so
          // that TitleChange keeps its place in the sequence.
          auto* pending = new PendingTitle{self, G_CANCELLABLE(g_object_ref(self->cancel_)), url};
          webkit_web_view_evaluate_javascript(
              view, "document.title", -1, nullptr, nullptr, self->cancel_,
              +[](GObject* source, GAsyncResult* result, gpointer data) {
                auto* p = static_cast<PendingTitle*>(data);
                JSCValue* value = webkit_web_view_evaluate_javascript_finish(
                    WEBKIT_WEB_VIEW(source), result, nullptr);
                std::string title;
                if (value && jsc_value_is_string(value)) {
                  char* text = jsc_value_to_string(value);
                  title = text ? text : "";
                  g_free(text);
                }
                if (value) g_object_unref(value);
                if (!g_cancellable_is_cancelled(p->cancel)) {
                  WebKitEngine* engine = p->engine;
                  if (engine->host_ && !engine->title_told_) {
                    engine->title_told_ = true;
                    engine->told_title_ = title.empty() ? p->url : title;
                    engine->host_->TitleChange(engine->told_title_);
                  }
                  engine->Finish(p->url);
                }
                g_object_unref(p->cancel);
                delete p;
              },
              pending);
        }
        break;
      default:
        break;
    }
  }

  struct PendingTitle {
    WebKitEngine* engine;
    GCancellable* cancel;  // cancelled when the engine closes
    std::string url;
  };

  // The view's window is marked while the committed page has not reached the screen, so
  // that a host reading its screen back waits for the page rather than taking what was
  // there before.
  void SetDrawing(bool drawing) {
    ++drawing_generation_;
    if (drawing != drawing_ && window::MarkDrawing(parent_, drawing)) drawing_ = drawing;
  }

  struct PendingFrame {
    WebKitEngine* engine;
    GCancellable* cancel;  // cancelled when the engine closes
    uint64_t generation;
  };

  // Once the loaded page has drawn two frames the first one is on the screen: WebKit
  // begins a frame only after the one before it was shown. Asked in a world of its own,
  // which the page's scripts cannot change.
  void WaitForFirstFrames() {
    if (!view_ || !drawing_) return;
    auto* pending =
        new PendingFrame{this, G_CANCELLABLE(g_object_ref(cancel_)), drawing_generation_};
    webkit_web_view_call_async_javascript_function(
        WEBKIT_WEB_VIEW(view_),
        "return new Promise(r => requestAnimationFrame(() => requestAnimationFrame(() => "
        "r(true))));",
        -1, nullptr, "kvx-frames", nullptr, cancel_,
        +[](GObject* source, GAsyncResult* result, gpointer data) {
          auto* p = static_cast<PendingFrame*>(data);
          JSCValue* value = webkit_web_view_call_async_javascript_function_finish(
              WEBKIT_WEB_VIEW(source), result, nullptr);
          if (value) g_object_unref(value);
          // A page committed since then waits for its own frames.
          if (!g_cancellable_is_cancelled(p->cancel) &&
              p->engine->drawing_generation_ == p->generation) {
            p->engine->SetDrawing(false);
          }
          g_object_unref(p->cancel);
          delete p;
        },
        pending);
  }

  // Whether the history goes back and forward, as the control's command states.
  void TellHistory() {
    if (!view_) return;
    const bool back = webkit_web_view_can_go_back(WEBKIT_WEB_VIEW(view_));
    const bool forward = webkit_web_view_can_go_forward(WEBKIT_WEB_VIEW(view_));
    if (host_) host_->CommandState(kCommandBack, back);
    if (host_) host_->CommandState(kCommandForward, forward);
  }

  // The end of a navigation, after its title.
  void Finish(const std::string& url) {
    if (!view_) return;
    WaitForFirstFrames();
    TellHistory();
    if (host_) host_->DownloadComplete();
    if (host_) host_->DocumentComplete(url);
    if (host_) host_->StatusText("Done");
  }

  static gboolean OnLoadFailed(WebKitWebView*, WebKitLoadEvent, char*, GError*, gpointer data) {
    auto* self = static_cast<WebKitEngine*>(data);
    self->committed_ = false;
    self->loading_ = false;
    self->SetDrawing(false);
    if (self->host_) self->host_->DownloadComplete();
    return FALSE;
  }

  static void OnTitle(WebKitWebView*, gpointer /* the property */, gpointer data) {
    auto* self = static_cast<WebKitEngine*>(data);
    const std::string title = self->Title();
    // Before the commit the title is still the old page's.
    if (self->loading_ || title.empty() || !self->host_) return;
    if (self->title_told_ && title == self->told_title_) return;
    self->title_told_ = true;
    self->told_title_ = title;
    self->host_->TitleChange(title);
  }

  static void OnMouseTarget(WebKitWebView*, WebKitHitTestResult* hit, guint, gpointer data) {
    auto* self = static_cast<WebKitEngine*>(data);
    if (!self->host_) return;
    if (webkit_hit_test_result_context_is_link(hit)) {
      const char* uri = webkit_hit_test_result_get_link_uri(hit);
      self->hovering_ = true;
      self->host_->StatusText(uri ? uri : "");
    } else if (self->hovering_) {
      self->hovering_ = false;
      self->host_->StatusText("");
    }
  }

  static gboolean OnContextMenu(WebKitWebView*, WebKitContextMenu*, GdkEvent* event,
                                WebKitHitTestResult*, gpointer data) {
    auto* self = static_cast<WebKitEngine*>(data);
    if (!self->host_) return TRUE;
    gdouble x = 0, y = 0;
    if (event) gdk_event_get_coords(event, &x, &y);
    // S_OK: the host handled the click, and the page shows no menu.
    return self->host_->ContextMenu(static_cast<int32_t>(x), static_cast<int32_t>(y)) ==
                   com::S_OK
               ? TRUE
               : FALSE;
  }

  // An allowed new window: a window of its own whose navigations the control still vets.
  static GtkWidget* OnCreate(WebKitWebView* related, WebKitNavigationAction* action,
                             gpointer data) {
    auto* self = static_cast<WebKitEngine*>(data);
    if (!self->host_) return nullptr;
    // Script's window.open comes here without a new-window decision: asked now.
    if (!std::exchange(self->window_asked_, false)) {
      WebKitURIRequest* request = webkit_navigation_action_get_request(action);
      const char* uri = request ? webkit_uri_request_get_uri(request) : nullptr;
      if (self->host_->NewWindow(uri ? uri : "")) return nullptr;
    }
    GtkWidget* view = webkit_web_view_new_with_related_view(related);
    GtkWidget* top = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_default_size(GTK_WINDOW(top), 640, 480);
    gtk_container_add(GTK_CONTAINER(top), view);
    self->Connect(view);
    g_signal_connect(view, "ready-to-show", G_CALLBACK(+[](WebKitWebView* v, gpointer) {
                       gtk_widget_show_all(gtk_widget_get_toplevel(GTK_WIDGET(v)));
                     }),
                     nullptr);
    self->popups_.push_back(top);
    return view;
  }

  void SaveAs() {
    GtkWidget* top = gtk_widget_get_toplevel(view_);
    GtkWidget* dialog = gtk_file_chooser_dialog_new(
        "Save As", GTK_IS_WINDOW(top) ? GTK_WINDOW(top) : nullptr, GTK_FILE_CHOOSER_ACTION_SAVE,
        "_Cancel", GTK_RESPONSE_CANCEL, "_Save", GTK_RESPONSE_ACCEPT, nullptr);
    gtk_file_chooser_set_do_overwrite_confirmation(GTK_FILE_CHOOSER(dialog), TRUE);
    gtk_file_chooser_set_current_name(GTK_FILE_CHOOSER(dialog), "page.mht");
    if (gtk_dialog_run(GTK_DIALOG(dialog)) == GTK_RESPONSE_ACCEPT) {
      GFile* file = gtk_file_chooser_get_file(GTK_FILE_CHOOSER(dialog));
      if (file) {
        webkit_web_view_save_to_file(WEBKIT_WEB_VIEW(view_), file, WEBKIT_SAVE_MODE_MHTML,
                                     nullptr, nullptr, nullptr);
        g_object_unref(file);
      }
    }
    gtk_widget_destroy(dialog);
  }

  void Print(bool dialog) {
    WebKitPrintOperation* print = webkit_print_operation_new(WEBKIT_WEB_VIEW(view_));
    if (g_print_settings) webkit_print_operation_set_print_settings(print, g_print_settings);
    if (g_page_setup) webkit_print_operation_set_page_setup(print, g_page_setup);
    if (!dialog) {
      webkit_print_operation_print(print);
    } else {
      GtkWidget* top = gtk_widget_get_toplevel(view_);
      if (webkit_print_operation_run_dialog(print, GTK_IS_WINDOW(top) ? GTK_WINDOW(top) : nullptr) ==
          WEBKIT_PRINT_OPERATION_RESPONSE_PRINT) {
        GtkPrintSettings* chosen = webkit_print_operation_get_print_settings(print);
        if (chosen) {
          if (g_print_settings) g_object_unref(g_print_settings);
          g_print_settings = GTK_PRINT_SETTINGS(g_object_ref(chosen));
        }
      }
    }
    g_object_unref(print);
  }

  void PageSetup() {
    GtkWidget* top = gtk_widget_get_toplevel(view_);
    GtkPageSetup* chosen = gtk_print_run_page_setup_dialog(
        GTK_IS_WINDOW(top) ? GTK_WINDOW(top) : nullptr, g_page_setup, g_print_settings);
    if (!chosen) return;
    if (g_page_setup) g_object_unref(g_page_setup);
    g_page_setup = chosen;
  }

  EngineHost* host_;
  std::unique_ptr<MemberPage> members_;
  window::WindowId parent_ = 0;
  GtkWidget* overlay_ = nullptr;
  GtkWidget* view_ = nullptr;
  std::vector<GtkWidget*> popups_;
  int32_t origin_x_ = 0;
  int32_t origin_y_ = 0;
  bool committed_ = false;
  bool title_told_ = false;
  bool loading_ = false;  // between a load's start and its commit
  bool drawing_ = false;  // the window is marked: the committed page is not on screen yet
  uint64_t drawing_generation_ = 0;
  std::string told_title_;
  GCancellable* cancel_ = g_cancellable_new();
  bool hovering_ = false;
  bool window_asked_ = false;  // a new-window decision allowed the window being made
};

}  // namespace

std::unique_ptr<Engine> MakeWebKitEngine(EngineHost* host) {
  if (window::CurrentBackend() != window::Backend::kGtk) return nullptr;
  return std::make_unique<WebKitEngine>(host);
}

}  // namespace platform::web
