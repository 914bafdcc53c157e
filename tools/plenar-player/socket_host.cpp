// socket-host: the far side of an XEmbed test. It shows a GtkSocket of the given size,
// runs the command with every "XID" argument replaced by the socket's id, keeps the GTK
// loop going until the command ends, and says whether a plug came in. With --pointer, once
// the plug is in, the pointer rests over the socket's middle, nudged by a pixel and back
// now and then as a resting hand does, until the command ends (so the plug sees it move
// however late it starts to listen).
//
//   plenar-socket-host [--pointer] W H COMMAND [ARGS...]
//
// Exit status: the command's; 2 without a display; 4 when no plug came in.
#include <gtk/gtk.h>
#include <gtk/gtkx.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/base/program.h"
#include "tools/common/usage.h"


namespace {

struct State {
  bool plugged = false;
  bool done = false;
  int status = 0;
  GtkWidget* socket = nullptr;
  bool move_pointer = false;
  int nudges = 0;
};

// The pointer at the socket's middle, a pixel to the right every other time.
gboolean NudgePointer(gpointer data) {
  auto* state = static_cast<State*>(data);
  if (state->done) return G_SOURCE_REMOVE;
  GdkWindow* window = gtk_widget_get_window(state->socket);
  if (!window) return G_SOURCE_CONTINUE;
  int x = 0, y = 0;
  gdk_window_get_origin(window, &x, &y);
  const int w = gtk_widget_get_allocated_width(state->socket);
  const int h = gtk_widget_get_allocated_height(state->socket);
  GdkDisplay* display = gtk_widget_get_display(state->socket);
  GdkDevice* pointer = gdk_seat_get_pointer(gdk_display_get_default_seat(display));
  gdk_device_warp(pointer, gdk_window_get_screen(window), x + w / 2 + state->nudges++ % 2,
                  y + h / 2);
  return G_SOURCE_CONTINUE;
}

void OnChildExit(GPid pid, gint status, gpointer data) {
  auto* state = static_cast<State*>(data);
  state->done = true;
  state->status = g_spawn_check_wait_status(status, nullptr) ? 0 : WEXITSTATUS(status);
  g_spawn_close_pid(pid);
}

int Main(int argc, char** argv) {
  constexpr char kUsage[] = "usage: plenar-socket-host [--pointer] W H COMMAND [ARGS...]\n";
  if (argc == 2 && plenar::tools::IsHelpOption(argv[1])) return plenar::tools::PrintUsage(kUsage);
  const bool move_pointer = argc > 1 && std::string(argv[1]) == "--pointer";
  if (move_pointer) {
    --argc;
    ++argv;
  }
  if (argc < 4) {
    std::fputs(kUsage, stderr);
    return 1;
  }
  if (!gtk_init_check(&argc, &argv)) {
    std::fprintf(stderr, "plenar-socket-host: no display\n");
    return 2;
  }
  const int width = std::atoi(argv[1]), height = std::atoi(argv[2]);
  GtkWidget* top = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  GtkWidget* socket = gtk_socket_new();
  gtk_widget_set_size_request(socket, width, height);
  gtk_container_add(GTK_CONTAINER(top), socket);
  gtk_widget_show_all(top);
  State state;
  state.socket = socket;
  state.move_pointer = move_pointer;
  g_signal_connect(socket, "plug-added", G_CALLBACK(+[](GtkSocket*, gpointer data) {
                     auto* state = static_cast<State*>(data);
                     if (!state->plugged && state->move_pointer)
                       g_timeout_add(100, NudgePointer, state);
                     state->plugged = true;
                   }),
                   &state);
  const std::string xid = std::to_string(gtk_socket_get_id(GTK_SOCKET(socket)));
  std::vector<std::string> args(argv + 3, argv + argc);
  std::vector<char*> child;
  for (std::string& a : args) {
    if (a == "XID") a = xid;
    child.push_back(a.data());
  }
  child.push_back(nullptr);
  GPid pid = 0;
  GError* error = nullptr;
  if (!g_spawn_async(nullptr, child.data(), nullptr,
                     static_cast<GSpawnFlags>(G_SPAWN_DO_NOT_REAP_CHILD | G_SPAWN_SEARCH_PATH),
                     nullptr, nullptr, &pid, &error)) {
    std::fprintf(stderr, "plenar-socket-host: %s\n", error->message);
    g_error_free(error);
    return 1;
  }
  g_child_watch_add(pid, OnChildExit, &state);
  while (!state.done) g_main_context_iteration(nullptr, TRUE);
  gtk_widget_destroy(top);
  std::printf("plugged %s\n", state.plugged ? "yes" : "no");
  if (state.status != 0) return state.status;
  return state.plugged ? 0 : 4;
}

}  // namespace

int main(int argc, char** argv) {
  return platform::base::RunProgram("plenar-socket-host", argc, argv, Main);
}
