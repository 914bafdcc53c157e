// socket-host: the far side of an XEmbed test. It shows a GtkSocket of the given size,
// runs the command with every "XID" argument replaced by the socket's id, keeps the GTK
// loop going until the command ends, and says whether a plug came in.
//
//   plenar-socket-host W H COMMAND [ARGS...]
//
// Exit status: the command's; 2 without a display; 4 when no plug came in.
#include <gtk/gtk.h>
#include <gtk/gtkx.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "tools/common/usage.h"


namespace {

struct State {
  bool plugged = false;
  bool done = false;
  int status = 0;
};

void OnChildExit(GPid pid, gint status, gpointer data) {
  auto* state = static_cast<State*>(data);
  state->done = true;
  state->status = g_spawn_check_wait_status(status, nullptr) ? 0 : WEXITSTATUS(status);
  g_spawn_close_pid(pid);
}

}  // namespace

int main(int argc, char** argv) {
  constexpr char kUsage[] = "usage: plenar-socket-host W H COMMAND [ARGS...]\n";
  if (argc == 2 && plenar::tools::IsHelpOption(argv[1])) return plenar::tools::PrintUsage(kUsage);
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
  g_signal_connect(socket, "plug-added", G_CALLBACK(+[](GtkSocket*, gpointer data) {
                     static_cast<State*>(data)->plugged = true;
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
