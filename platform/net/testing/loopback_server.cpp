/*
 * Runs an HTTP server on the loopback interface whose replies, faults included, are fixed in
 * advance per path. One thread accepts connections and gives each its own thread, which reads one
 * request, looks up the response for its path, writes it out and closes the socket. These threads
 * and the public methods meet in State, whose mutex guards the routes, counters and open sockets,
 * while one condition variable wakes both held and paced responses. Destruction has a fixed order:
 * raise the stop flag, shut the sockets down, wake and join the acceptor, then join the handlers.
 */
#include "platform/net/testing/loopback_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <set>
#include <thread>

namespace platform::net::testing {

// Byte i depends only on the seed and on i, so a shorter pattern is a prefix of a longer one with
// the same seed.
std::string PatternBytes(size_t n, uint32_t seed) {
  std::string out(n, '\0');
  // The + 1 starts seed 0 at 1: from a state of 0 the shifts below would give zeros forever.
  uint32_t x = seed * 2654435761u + 1;
  for (size_t i = 0; i < n; ++i) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    // Each byte is the top one of the 32-bit state. For seed 0 the state goes from 1 to 8193, is
    // unchanged by the right shift, then becomes 270369, whose top byte is 0.
    out[i] = static_cast<char>(x >> 24);
  }
  return out;
}

LoopbackServer::Response LoopbackServer::Body(std::string body) {
  Response r;
  r.body = std::move(body);
  return r;
}

// Chunked, so no length is announced and the client can notice the cut only by the missing final
// chunk.
LoopbackServer::Response LoopbackServer::CloseMidway(std::string body, size_t sent) {
  Response r = Body(std::move(body));
  r.chunked = true;
  r.send_limit = sent;
  return r;
}

LoopbackServer::Response LoopbackServer::CutHead(std::string body, size_t sent) {
  Response r = Body(std::move(body));
  r.head_limit = sent;
  return r;
}

// The connection closes after the body, so a client still waiting for the rest of the announced
// bytes sees an early end.
LoopbackServer::Response LoopbackServer::Truncated(std::string body, int64_t announced) {
  Response r = Body(std::move(body));
  r.content_length = announced;
  return r;
}

LoopbackServer::Response LoopbackServer::Status(int status, std::string body) {
  Response r = Body(std::move(body));
  r.status = status;
  return r;
}

LoopbackServer::Response LoopbackServer::EndlessZeros(std::string body, int64_t announced) {
  Response r = Body(std::move(body));
  r.content_length = announced;
  r.endless_zeros = true;
  return r;
}

LoopbackServer::Response LoopbackServer::Slow(std::string body, size_t write_bytes,
                                              uint32_t pause_ms) {
  Response r = Body(std::move(body));
  r.write_bytes = write_bytes;
  r.pause_ms = pause_ms;
  return r;
}

LoopbackServer::Response LoopbackServer::Held(std::string body) {
  Response r = Body(std::move(body));
  r.held = true;
  return r;
}

// The body stays empty, so the reply carries Content-Length: 0 beside its Location.
LoopbackServer::Response LoopbackServer::Redirect(std::string location, int status) {
  Response r;
  r.status = status;
  r.headers.emplace_back("Location", std::move(location));
  return r;
}

// Outside the file's unnamed namespace: the server's state, which has linkage, holds one.
struct SslCtxFree {
  void operator()(SSL_CTX* ctx) const { SSL_CTX_free(ctx); }
};

namespace {

// Request bodies kept for LastRequest; more is not read.
constexpr size_t kMaxRequestBody = size_t{16} << 20;

// The value of a header line of head (name in lower case), "" when absent.
std::string HeaderValue(const std::string& head, const std::string& name) {
  // Starts at the line break that ends the request line, so that line is never taken for a header.
  size_t at = head.find("\r\n");
  while (at != std::string::npos && at + 2 < head.size()) {
    const size_t start = at + 2;
    const size_t end = head.find("\r\n", start);
    const std::string line = head.substr(start, end == std::string::npos ? end : end - start);
    const size_t colon = line.find(':');
    // Comparing the colon's position with the name's length rules out most lines before any letter
    // is compared: in "Content-Length: 5" the colon is at 14, the length of "content-length". A
    // line without a colon gives npos and never matches.
    if (colon == name.size()) {
      bool same = true;
      for (size_t i = 0; i < colon && same; ++i)
        same = std::tolower(static_cast<unsigned char>(line[i])) == name[i];
      if (same) {
        const size_t value = line.find_first_not_of(' ', colon + 1);
        return value == std::string::npos ? std::string() : line.substr(value);
      }
    }
    at = end;
  }
  return {};
}

const char* Reason(int status) {
  switch (status) {
    case 200:
      return "OK";
    case 301:
      return "Moved Permanently";
    case 302:
      return "Found";
    case 303:
      return "See Other";
    case 307:
      return "Temporary Redirect";
    case 308:
      return "Permanent Redirect";
    case 403:
      return "Forbidden";
    case 404:
      return "Not Found";
    case 500:
      return "Internal Server Error";
    // Any other status still needs some text in the status line; clients act on the number.
    default:
      return "Status";
  }
}

// A self-signed certificate for 127.0.0.1 and localhost on a fresh P-256 key, made in
// memory so that no key file lies around.
std::unique_ptr<SSL_CTX, SslCtxFree> MakeTlsContext(std::string* pem) {
  EVP_PKEY* key = EVP_EC_gen("P-256");
  X509* cert = X509_new();
  std::unique_ptr<SSL_CTX, SslCtxFree> ctx(SSL_CTX_new(TLS_server_method()));
  bool ok = key && cert && ctx;
  if (ok) {
    // The field counts from zero, so 2 means X.509 version 3, the version that has extensions.
    X509_set_version(cert, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(cert), 1);
    X509_gmtime_adj(X509_getm_notBefore(cert), -3600);
    X509_gmtime_adj(X509_getm_notAfter(cert), 24 * 3600);
    X509_set_pubkey(cert, key);
    X509_NAME* name = X509_get_subject_name(cert);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                               reinterpret_cast<const unsigned char*>("localhost"), -1, -1, 0);
    // Issuer and subject are the same name, as a self-signed certificate requires.
    X509_set_issuer_name(cert, name);
    X509V3_CTX v3;
    X509V3_set_ctx_nodb(&v3);
    X509V3_set_ctx(&v3, cert, cert, nullptr, nullptr, 0);
    for (auto [nid, value] : {std::pair{NID_subject_alt_name, "IP:127.0.0.1,DNS:localhost"},
                              std::pair{NID_basic_constraints, "critical,CA:TRUE"}}) {
      X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &v3, nid, value);
      // X509_add_ext stores a copy, so the extension is freed here whether or not adding it
      // worked.
      ok = ok && ext && X509_add_ext(cert, ext, -1);
      X509_EXTENSION_free(ext);
    }
    // Signing comes after all fields and extensions are set, since the signature covers them.
    ok = ok && X509_sign(cert, key, EVP_sha256()) > 0;
    // The context takes its own references to the certificate and key, so both are released below
    // on success as on failure.
    ok = ok && SSL_CTX_use_certificate(ctx.get(), cert) == 1 &&
         SSL_CTX_use_PrivateKey(ctx.get(), key) == 1;
  }
  if (ok) {
    BIO* bio = BIO_new(BIO_s_mem());
    PEM_write_bio_X509(bio, cert);
    char* data = nullptr;
    // data points into the BIO's own memory, so the text must be copied out before BIO_free.
    const long size = BIO_get_mem_data(bio, &data);
    pem->assign(data, static_cast<size_t>(size));
    BIO_free(bio);
  }
  X509_free(cert);
  EVP_PKEY_free(key);
  // A null context is how the constructor learns of the failure.
  if (!ok) ctx.reset();
  return ctx;
}

// One accepted connection, plain or TLS.
class Connection {
 public:
  // Borrows the socket: Handle closes it after this object is gone.
  Connection(int fd, SSL_CTX* ctx) : fd_(fd) {
    if (ctx) {
      ssl_ = SSL_new(ctx);
      SSL_set_fd(ssl_, fd_);
    }
  }
  ~Connection() {
    if (ssl_) {
      // Sends the TLS closing alert, which needs the socket still open; this is why Handle ends
      // the connection's scope before it closes fd.
      SSL_shutdown(ssl_);
      SSL_free(ssl_);
    }
  }
  bool Handshake() { return !ssl_ || SSL_accept(ssl_) == 1; }
  // For TLS and plain sockets alike, a result of 0 or less means the end of the stream or an
  // error, and callers stop reading on either.
  long Read(char* buffer, size_t size) {
    if (ssl_) return SSL_read(ssl_, buffer, static_cast<int>(size));
    return ::recv(fd_, buffer, size, 0);
  }
  bool Write(const char* data, size_t size) {
    // A plain send may take only part of the data, so the rest is offered again until all is gone.
    // A size of 0 succeeds without touching the socket.
    while (size > 0) {
      const long n = ssl_ ? SSL_write(ssl_, data, static_cast<int>(size))
                          : ::send(fd_, data, size, MSG_NOSIGNAL);
      if (n <= 0) return false;
      data += n;
      size -= static_cast<size_t>(n);
    }
    return true;
  }

 private:
  int fd_;
  SSL* ssl_ = nullptr;
};

}  // namespace

struct LoopbackServer::State {
  Transport transport = Transport::kHttp;
  int listen_fd = -1;
  // The destructor writes a byte to the second end to wake the acceptor, which polls the first
  // together with the listening socket.
  int wake_pipe[2] = {-1, -1};
  uint16_t port = 0;
  std::unique_ptr<SSL_CTX, SslCtxFree> tls;
  std::string pem;
  std::thread acceptor;

  mutable std::mutex mutex;
  // Signalled by the destructor and by Release, so waiters must check their own condition after
  // waking.
  std::condition_variable stopped_cv;
  bool stopping = false;
  // Shared pointers let a handler go on sending a response after Serve has replaced it.
  std::map<std::string, std::shared_ptr<const Response>> routes;
  std::map<std::string, size_t> requests;
  std::map<std::string, uint64_t> bytes_sent;
  std::map<std::string, size_t> responses_ended;
  std::map<std::string, Request> last_requests;
  std::set<std::string> released;
  // Sockets that handlers may be blocked on; the destructor shuts these down to wake them.
  std::set<int> open_fds;
  // Each connection's thread with the flag it raises when done.
  std::vector<std::pair<std::thread, std::shared_ptr<std::atomic<bool>>>> handlers;

  void Accept();
  void Handle(int fd);
  // Sleeps up to ms; false once the server stops.
  bool Pause(uint32_t ms) {
    // wait_for returns the predicate's value, so a stop during the pause ends it early and gives
    // false.
    std::unique_lock lock(mutex);
    return !stopped_cv.wait_for(lock, std::chrono::milliseconds(ms), [&] { return stopping; });
  }
};

void LoopbackServer::State::Accept() {
  for (;;) {
    pollfd fds[2] = {{listen_fd, POLLIN, 0}, {wake_pipe[0], POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0) continue;
    // Checked before accept, so a stop wins over a connection that is ready at the same moment.
    if (fds[1].revents) return;
    const int fd = ::accept(listen_fd, nullptr, nullptr);
    if (fd < 0) continue;
    std::lock_guard lock(mutex);
    // The stop may have come between accept and this lock. The destructor has then already gone
    // through open_fds, and a handler started now would not be woken by it.
    if (stopping) {
      ::close(fd);
      return;
    }
    open_fds.insert(fd);
    // Joins the connections that ended, so that long benchmark runs keep few threads.
    for (auto it = handlers.begin(); it != handlers.end();) {
      // The flag is raised after Handle has returned, so the thread no longer needs the mutex held
      // here and the join cannot deadlock.
      if (it->second->load()) {
        it->first.join();
        it = handlers.erase(it);
      } else {
        ++it;
      }
    }
    auto done = std::make_shared<std::atomic<bool>>(false);
    handlers.emplace_back(std::thread([this, fd, done] {
                            Handle(fd);
                            done->store(true);
                          }),
                          done);
  }
}

void LoopbackServer::State::Handle(int fd) {
  {
    Connection conn(fd, tls.get());
    std::string request;
    bool have_head = false;
    if (conn.Handshake()) {
      char buffer[4096];
      // Requests of tests are small: a head beyond 64 KiB is not one of ours.
      while (request.size() < 65536) {
        const long n = conn.Read(buffer, sizeof buffer);
        if (n <= 0) break;
        request.append(buffer, static_cast<size_t>(n));
        // Searches everything received so far, because the blank line may be split between two
        // reads.
        if (request.find("\r\n\r\n") != std::string::npos) {
          have_head = true;
          break;
        }
      }
    }
    if (have_head) {
      const size_t sp1 = request.find(' ');
      // When there is no space at all, sp1 + 1 wraps round to 0 and this search fails too, so the
      // path is empty. "GET /a?x=1 HTTP/1.1" gives "/a?x=1".
      const size_t sp2 = request.find(' ', sp1 + 1);
      const std::string path = sp1 == std::string::npos || sp2 == std::string::npos
                                   ? std::string()
                                   : request.substr(sp1 + 1, sp2 - sp1 - 1);
      const size_t head_end = request.find("\r\n\r\n") + 4;
      Request received;
      received.method = request.substr(0, std::min(sp1, head_end));
      received.content_type = HeaderValue(request.substr(0, head_end), "content-type");
      // The body the head announces, as far as it comes (bounded: tests post little).
      const std::string length_text = HeaderValue(request.substr(0, head_end), "content-length");
      // A missing Content-Length reads as an empty text, which converts to 0: no body is waited
      // for.
      const size_t length =
          std::min<size_t>(std::strtoull(length_text.c_str(), nullptr, 10), kMaxRequestBody);
      // The reads above may have taken in part of the body with the head. If 10 bytes are
      // announced and 4 are already here, the loop below reads the other 6.
      received.body = request.substr(head_end, length);
      char buffer[4096];
      while (received.body.size() < length) {
        const long n = conn.Read(buffer, std::min(sizeof buffer, length - received.body.size()));
        if (n <= 0) break;
        received.body.append(buffer, static_cast<size_t>(n));
      }
      // Shared, not copied: benchmarks serve bodies of many megabytes.
      std::shared_ptr<const Response> found;
      {
        std::lock_guard lock(mutex);
        // Counted before any waiting, so a test can see that a held request has arrived and only
        // then release it.
        ++requests[path];
        last_requests[path] = std::move(received);
        auto it = routes.find(path);
        if (it != routes.end()) found = it->second;
      }
      static const Response kNotFound = Status(404, "");
      const Response& response = found ? *found : kNotFound;
      bool go = true;
      if (response.held) {
        std::unique_lock lock(mutex);
        // A path released before the request came passes straight through. After a stop nothing is
        // sent, not even the head.
        stopped_cv.wait(lock, [&] { return stopping || released.contains(path); });
        go = !stopping;
      }
      std::string head = "HTTP/1.1 " + std::to_string(response.status) + " " +
                         Reason(response.status) + "\r\nConnection: close\r\n";
      for (const auto& [name, value] : response.headers) head += name + ": " + value + "\r\n";
      if (response.chunked) {
        head += "Transfer-Encoding: chunked\r\n";
      } else {
        const int64_t length = response.content_length >= 0
                                   ? response.content_length
                                   : static_cast<int64_t>(response.body.size());
        head += "Content-Length: " + std::to_string(length) + "\r\n";
      }
      head += "\r\n";
      // A limit equal to the head's size cuts nothing, and the body follows as usual.
      const bool head_cut = response.head_limit < head.size();
      bool ok =
          go && conn.Write(head.data(), std::min(head.size(), response.head_limit)) && !head_cut;
      const size_t total = std::min(response.body.size(), response.send_limit);
      // Without write_bytes the whole body is one step; the minimum of 1 keeps the step above zero
      // for an empty body.
      const size_t step = response.write_bytes ? response.write_bytes : std::max<size_t>(total, 1);
      // "abcde" with write_bytes 2 goes out as "ab", "cd" and "e", with a pause before each, the
      // first included.
      for (size_t at = 0; ok && at < total; at += step) {
        if (response.pause_ms && !Pause(response.pause_ms)) {
          ok = false;
          break;
        }
        const size_t n = std::min(step, total - at);
        if (response.chunked) {
          char size_line[32];
          // Chunk sizes are hexadecimal: 26 bytes are announced as "1a".
          std::snprintf(size_line, sizeof size_line, "%zx\r\n", n);
          ok = conn.Write(size_line, std::strlen(size_line)) &&
               conn.Write(response.body.data() + at, n) && conn.Write("\r\n", 2);
        } else {
          ok = conn.Write(response.body.data() + at, n);
        }
      }
      // The empty chunk tells the client the body is complete, so it is left out when send_limit
      // held some of it back.
      if (ok && response.chunked && total == response.body.size()) conn.Write("0\r\n\r\n", 5);
      {
        std::lock_guard lock(mutex);
        // A body shortened by send_limit counts as its shortened length: CloseMidway("abcdefgh",
        // 3) adds 3.
        if (ok) bytes_sent[path] += total;
      }
      if (ok && response.endless_zeros && !response.chunked) {
        static const char kZeros[16384] = {};
        // Ends when the client closes (the write fails) or the server stops.
        while (conn.Write(kZeros, sizeof kZeros)) {
          std::lock_guard lock(mutex);
          bytes_sent[path] += sizeof kZeros;
          if (stopping) break;
        }
      }
      std::lock_guard lock(mutex);
      // Reached on every outcome once a head was read, including a failed write and a stop.
      ++responses_ended[path];
    }
  }
  std::lock_guard lock(mutex);
  // Leaves the set before the close and under the same lock: once closed, the number can be given
  // to a new connection, whose entry must not be erased here, nor may the destructor shut down a
  // number that is no longer ours.
  open_fds.erase(fd);
  ::close(fd);
}

// Each early return leaves port at 0, which is what ok() tests.
LoopbackServer::LoopbackServer(Transport transport) : state_(std::make_shared<State>()) {
  State& s = *state_;
  s.transport = transport;
  if (transport == Transport::kHttps) {
    s.tls = MakeTlsContext(&s.pem);
    if (!s.tls) return;
  }
  if (::pipe(s.wake_pipe) != 0) return;
  s.listen_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (s.listen_fd < 0) return;
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = 0;
  socklen_t len = sizeof addr;
  if (::bind(s.listen_fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      ::listen(s.listen_fd, 64) != 0 ||
      ::getsockname(s.listen_fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
    ::close(s.listen_fd);
    s.listen_fd = -1;
    return;
  }
  // getsockname has replaced the requested port 0 with the one the system chose.
  s.port = ntohs(addr.sin_port);
  // Started last, when the fields it reads are set. The socket is already listening, so a client
  // may connect as soon as the constructor returns, even before this thread runs.
  s.acceptor = std::thread([&s] { s.Accept(); });
}

LoopbackServer::~LoopbackServer() {
  State& s = *state_;
  std::vector<std::pair<std::thread, std::shared_ptr<std::atomic<bool>>>> handlers;
  {
    std::lock_guard lock(s.mutex);
    // Set under the same lock as the shutdowns below, so a new connection is either in open_fds by
    // now or finds stopping set in Accept.
    s.stopping = true;
    // Handlers blocked in a read or write wake up with an error.
    for (int fd : s.open_fds) ::shutdown(fd, SHUT_RDWR);
  }
  s.stopped_cv.notify_all();
  if (s.wake_pipe[1] >= 0) {
    const char byte = 0;
    [[maybe_unused]] const ssize_t n = ::write(s.wake_pipe[1], &byte, 1);
  }
  // Joined before the handlers are collected: after this no new one can appear.
  if (s.acceptor.joinable()) s.acceptor.join();
  {
    std::lock_guard lock(s.mutex);
    // Taken out under the lock but joined without it, since each handler needs the mutex to
    // finish.
    handlers.swap(s.handlers);
  }
  for (auto& [thread, done] : handlers) thread.join();
  if (s.listen_fd >= 0) ::close(s.listen_fd);
  for (int fd : s.wake_pipe) {
    if (fd >= 0) ::close(fd);
  }
}

bool LoopbackServer::ok() const { return state_->port != 0; }

uint16_t LoopbackServer::port() const { return state_->port; }

std::string LoopbackServer::Url(const std::string& path) const {
  return std::string(state_->transport == Transport::kHttps ? "https" : "http") +
         "://127.0.0.1:" + std::to_string(state_->port) + path;
}

std::string LoopbackServer::CertificatePem() const { return state_->pem; }

void LoopbackServer::Release(const std::string& path) {
  {
    std::lock_guard lock(state_->mutex);
    // The path stays released, so later requests for it do not wait either.
    state_->released.insert(path);
  }
  state_->stopped_cv.notify_all();
}

void LoopbackServer::Serve(const std::string& path, Response response) {
  std::lock_guard lock(state_->mutex);
  state_->routes[path] = std::make_shared<const Response>(std::move(response));
}

LoopbackServer::Request LoopbackServer::LastRequest(const std::string& path) const {
  std::lock_guard lock(state_->mutex);
  auto it = state_->last_requests.find(path);
  return it == state_->last_requests.end() ? Request{} : it->second;
}

uint64_t LoopbackServer::BytesSent(const std::string& path) const {
  std::lock_guard lock(state_->mutex);
  auto it = state_->bytes_sent.find(path);
  return it == state_->bytes_sent.end() ? 0 : it->second;
}

size_t LoopbackServer::ResponsesEnded(const std::string& path) const {
  std::lock_guard lock(state_->mutex);
  auto it = state_->responses_ended.find(path);
  return it == state_->responses_ended.end() ? 0 : it->second;
}

size_t LoopbackServer::Requests(const std::string& path) const {
  std::lock_guard lock(state_->mutex);
  auto it = state_->requests.find(path);
  return it == state_->requests.end() ? 0 : it->second;
}

}  // namespace platform::net::testing
