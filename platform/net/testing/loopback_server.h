// A small HTTP/1.1 server on 127.0.0.1 for tests and benchmarks of downloads. It listens on
// a port the system picks, answers every request on its own thread with the canned response
// registered for the request's path, and closes the connection after each response. It can
// misbehave on purpose: close in the middle of the headers or of a body, announce more
// than it sends, answer slowly in paced chunks, redirect, fail with a status, or speak TLS
// with a self-signed certificate that no client trusts unless it is handed the
// certificate.
//
//   LoopbackServer server;
//   server.Serve("/object", LoopbackServer::Body(PatternBytes(1300, 1)));
//   StartDownload(server.Url("/object"));
//
// Unknown paths get 404 with an empty body. The server stops (and joins its threads) when
// destroyed; a response still being paced is cut short then.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace platform::net::testing {

// n bytes of a repeatable pattern that differs per seed, so a test can tell a reordered,
// dropped or doubled block from the right one.
std::string PatternBytes(size_t n, uint32_t seed);

class LoopbackServer {
 public:
  struct Response {
    int status = 200;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
    // The announced Content-Length; -1 announces the body's size. Ignored when chunked.
    int64_t content_length = -1;
    // Body bytes sent before the connection closes; fewer than the body cuts it short.
    size_t send_limit = static_cast<size_t>(-1);
    // Bytes of the head (status line, headers and the blank line that ends them) sent
    // before the connection closes; fewer than the head cuts it, and no body follows.
    size_t head_limit = static_cast<size_t>(-1);
    // Chunked transfer encoding; a cut-short chunked body lacks its final empty chunk.
    bool chunked = false;
    // Writes of at most this many body bytes (0: one write), each after pause_ms.
    size_t write_bytes = 0;
    uint32_t pause_ms = 0;
    // After the body, zeros without end until the client goes away (not with chunked).
    bool endless_zeros = false;
    // Nothing of the response is sent until Release(path) (or the server stops).
    bool held = false;
  };

  // The whole body at once.
  static Response Body(std::string body);
  // A chunked body that stops after `sent` bytes: the connection closes mid-transfer.
  static Response CloseMidway(std::string body, size_t sent);
  // The head cut after `sent` bytes, then the connection closes.
  static Response CutHead(std::string body, size_t sent);
  // The body in full under a Content-Length of `announced` (more than the body).
  static Response Truncated(std::string body, int64_t announced);
  // A failing status with a body a client must not deliver.
  static Response Status(int status, std::string body);
  // The body in writes of write_bytes, pause_ms apart.
  static Response Slow(std::string body, size_t write_bytes, uint32_t pause_ms);
  // The body, then zeros until the client closes; announced as `announced` bytes (-1: as
  // the body's size).
  static Response EndlessZeros(std::string body, int64_t announced = -1);
  // The body in full once the test releases the path: a server that stalls before its
  // first byte for as long as the test needs.
  static Response Held(std::string body);
  // A redirect to location (absolute, or a path on this server).
  static Response Redirect(std::string location, int status = 302);

  enum class Transport { kHttp, kHttps };
  // Starts listening at once; ok() tells whether that worked.
  explicit LoopbackServer(Transport transport = Transport::kHttp);
  ~LoopbackServer();
  LoopbackServer(const LoopbackServer&) = delete;
  LoopbackServer& operator=(const LoopbackServer&) = delete;

  bool ok() const;
  uint16_t port() const;
  // "http://127.0.0.1:PORT" + path (https for a TLS server).
  std::string Url(const std::string& path) const;
  // The TLS server's certificate (PEM), which a client may be told to trust; empty for http.
  std::string CertificatePem() const;

  // Registers (or replaces) the response for a path, query included. Any thread.
  void Serve(const std::string& path, Response response);
  // Lets the held responses for the path go, those waiting and those to come. Any thread.
  void Release(const std::string& path);
  // Requests received for the path so far (TLS handshakes that failed are not requests).
  size_t Requests(const std::string& path) const;
  // Body bytes (zeros included) written for the path so far, over all its requests.
  uint64_t BytesSent(const std::string& path) const;
  // Responses for the path whose sending ended (the whole body went, or the client left).
  size_t ResponsesEnded(const std::string& path) const;

  // The last request received for the path: its method, Content-Type and body (empty when
  // none came).
  struct Request {
    std::string method;
    std::string content_type;
    std::string body;
  };
  Request LastRequest(const std::string& path) const;

  struct State;

 private:
  std::shared_ptr<State> state_;
};

}  // namespace platform::net::testing
