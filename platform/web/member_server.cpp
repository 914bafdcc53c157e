/*
 * Answers member requests that arrive on a Unix domain socket, from the GLib main loop and without
 * threads of its own. State owns the listener and one Connection per client: OnAccept adds a
 * connection, OnReadable hands its bytes to Serve, and Serve cuts them into frames, puts the
 * decoded request to the shared MemberDocuments and sends the answer before it looks at the next
 * frame. MemberPage forwards to that same MemberDocuments, so what is answered changes as pages
 * are added, given a handler, ended or removed. The server must outlive the MemberPage objects
 * that point to it.
 */
#include "platform/web/member_server.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <memory>
#include <vector>

// Last: WebKit's headers pull in X11's macros.
#include <glib-unix.h>
#include <webkit2/webkit2.h>

namespace platform::web {

// The GLib sources and the connections hold raw pointers to this object, so it must stay at one
// address; MemberServer keeps it behind a unique_ptr.
class MemberServer::State {
 public:
  State() {
    char* dir = g_dir_make_tmp("plenar-host-XXXXXX", nullptr);
    if (!dir) return;
    dir_ = dir;
    g_free(dir);
    path_ = dir_ + "/members";
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The path needs one byte more than its length for the closing NUL, so an equal size is
    // already too long.
    if (path_.size() >= sizeof address.sun_path) return;
    std::memcpy(address.sun_path, path_.c_str(), path_.size() + 1);
    listener_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (listener_ < 0) return;
    if (bind(listener_, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        listen(listener_, 8) != 0) {
      close(listener_);
      listener_ = -1;
      return;
    }
    source_ = g_unix_fd_add(listener_, G_IO_IN, &State::OnAccept, this);
  }

  // Uses Drop and not Close, because Close erases from the vector this loop walks. The folder goes
  // last: rmdir takes only an empty one.
  ~State() {
    for (auto& c : connections_) Drop(c.get());
    if (source_) g_source_remove(source_);
    if (listener_ >= 0) close(listener_);
    if (!path_.empty()) unlink(path_.c_str());
    if (!dir_.empty()) rmdir(dir_.c_str());
  }

  const std::string& path() const { return path_; }
  MemberDocuments documents;

 private:
  // Held by unique_ptr so that its address, which is the user data of its GLib source, stays the
  // same when connections_ grows.
  struct Connection {
    State* server;
    int fd = -1;
    guint source = 0;
    std::vector<uint8_t> buffer;
  };

  // A failed accept concerns that one client; the listener stays watched for the next.
  static gboolean OnAccept(gint fd, GIOCondition, gpointer data) {
    auto* self = static_cast<State*>(data);
    const int client = accept4(fd, nullptr, nullptr, SOCK_CLOEXEC);
    if (client < 0) return G_SOURCE_CONTINUE;
    auto c = std::make_unique<Connection>();
    c->server = self;
    c->fd = client;
    c->source = g_unix_fd_add(client, static_cast<GIOCondition>(G_IO_IN | G_IO_HUP | G_IO_ERR),
                              &State::OnReadable, c.get());
    self->connections_.push_back(std::move(c));
    return G_SOURCE_CONTINUE;
  }

  static gboolean OnReadable(gint fd, GIOCondition, gpointer data) {
    auto* c = static_cast<Connection*>(data);
    uint8_t chunk[4096];
    const ssize_t n = read(fd, chunk, sizeof chunk);
    // Zero bytes is the peer's hang-up and a negative count an error; both end the connection, as
    // a malformed frame does. Close frees c, so nothing may use it afterwards.
    if (n <= 0 || !c->server->Serve(c, chunk, static_cast<size_t>(n))) {
      c->source = 0;  // removed by returning REMOVE
      c->server->Close(c);
      return G_SOURCE_REMOVE;
    }
    return G_SOURCE_CONTINUE;
  }

  // Takes bytes; answers each whole frame. False when the peer sent something malformed.
  bool Serve(Connection* c, const uint8_t* data, size_t size) {
    c->buffer.insert(c->buffer.end(), data, data + size);
    while (c->buffer.size() >= 4) {
      const auto length = FrameLength(c->buffer.data());
      if (!length) return false;
      // The frame is not complete yet: its bytes stay in the buffer until a later read brings the
      // rest. With 14 bytes for a 10-byte request plus 3 more, the request is answered and the 3
      // wait.
      if (c->buffer.size() < 4 + *length) break;
      MemberRequest request;
      if (!DecodeRequest(c->buffer.data() + 4, *length, &request)) return false;
      c->buffer.erase(c->buffer.begin(), c->buffer.begin() + 4 + static_cast<ptrdiff_t>(*length));
      MemberAnswer answer = documents.Answer(request);
      // A text too near the frame limit is replaced by a short failure, so the peer still gets an
      // answer to its request.
      if (answer.text.size() > kMaxFrameBytes - 16) answer = {false, "answer too large"};
      const std::vector<uint8_t> frame = Frame(EncodeAnswer(answer));
      // One send may take part of the frame, so the rest is sent from where it stopped.
      size_t done = 0;
      while (done < frame.size()) {
        // A web process that went while its call ran (its page closed) must not take the
        // UI process down with a broken-pipe signal.
        const ssize_t w = send(c->fd, frame.data() + done, frame.size() - done, MSG_NOSIGNAL);
        if (w <= 0) return false;
        done += static_cast<size_t>(w);
      }
    }
    return true;
  }

  // May be called twice: the cleared source and descriptor make the second call do nothing.
  void Drop(Connection* c) {
    if (c->source) g_source_remove(c->source);
    c->source = 0;
    if (c->fd >= 0) close(c->fd);
    c->fd = -1;
  }

  void Close(Connection* c) {
    Drop(c);
    std::erase_if(connections_, [c](const auto& p) { return p.get() == c; });
  }

  std::string dir_, path_;
  int listener_ = -1;
  guint source_ = 0;
  std::vector<std::unique_ptr<Connection>> connections_;
};

MemberServer::MemberServer() : state_(std::make_unique<State>()) {}
MemberServer::~MemberServer() = default;
const std::string& MemberServer::path() const { return state_->path(); }
MemberDocuments& MemberServer::documents() { return state_->documents; }

MemberServer& SharedMemberServer() {
  static MemberServer server;
  // Connected once, after server is constructed, because the handler reads its path. WebKit emits
  // the signal when it is about to start a web process, so this must run before the first web view
  // is made.
  static const bool connected = [] {
    g_signal_connect(webkit_web_context_get_default(), "initialize-web-extensions",
                     G_CALLBACK(+[](WebKitWebContext* context, gpointer) {
                       webkit_web_context_set_web_extensions_directory(context,
                                                                       PLENAR_WEB_EXTENSIONS_DIR);
                       webkit_web_context_set_web_extensions_initialization_user_data(
                           context, g_variant_new_string(server.path().c_str()));
                     }),
                     nullptr);
    return true;
  }();
  (void)connected;
  return server;
}

// Registered without a handler; SetHandler supplies it later.
MemberPage::MemberPage(MemberServer* server, uint64_t page, DocumentRule rule)
    : server_(server), page_(page) {
  server_->documents().Add(page_, rule, nullptr);
}

MemberPage::~MemberPage() { server_->documents().Remove(page_); }

void MemberPage::SetHandler(MemberDocuments::Handler handler) {
  server_->documents().SetHandler(page_, std::move(handler));
}

void MemberPage::EndDocument() { server_->documents().EndDocument(page_); }

}  // namespace platform::web
