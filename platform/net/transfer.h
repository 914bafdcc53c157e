// The transfer engine under URL bindings: it fetches a file, http or https URL (or posts
// data to an http or https one) and hands the bytes to one client, in order, on the thread
// that started the transfer.
//
// A file is checked when the transfer starts (a missing file fails there, as does any other
// scheme). http and https run on a worker thread through libcurl: at most 10 redirects,
// certificates and host names verified, a connect time-out and a low-speed time-out. A
// transport error or a status of 400 and above fails the transfer; the body that came with
// it is never handed out. A response whose header block never ended (the server closed
// inside it) fails too, whatever libcurl made of it, and so does a redirect's.
//
// The client hears through the window layer's queue of the starting thread: a data notice
// whenever new bytes can be read, then one stop notice. It reads with Read, which gives what
// has arrived. Bytes left unread hold the transfer back: once kPauseBytes wait unread, the
// worker stops receiving until a Read takes them (so a client that stops reading costs no
// more memory). Abort ends a transfer from the client's side; the stop notice still comes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace platform::net {

// Unread bytes at which a transfer stops receiving until the client reads.
inline constexpr size_t kPauseBytes = size_t{1} << 20;
inline constexpr int kMaxRedirects = 10;

enum class TransferStatus {
  kOk,
  kAborted,            // Abort was called
  kUnsupportedScheme,  // not file, http or https (also a redirect elsewhere)
  kNotFound,           // a missing or unreadable file
  kHttpStatus,         // the server answered 400 or above (http_status)
  kTooManyRedirects,
  kSecurity,       // TLS: untrusted certificate, wrong host name, failed handshake
  kTimeout,        // connect or low-speed time-out
  kCannotConnect,  // host unknown or refusing
  kFailed,         // any other transport error, headers or a body cut short among them
  kRedirect,       // a redirect not followed (follow_redirects off): see RedirectUrl
};

struct TransferResult {
  TransferStatus status = TransferStatus::kOk;
  int http_status = 0;  // the last status line's code, 0 for files and failed connections
  std::string message;  // for logs
  bool ok() const { return status == TransferStatus::kOk; }
};

class Transfer;

// What a transfer calls, always on the thread that started it, from its window-layer queue.
class TransferClient {
 public:
  virtual ~TransferClient() = default;
  // New bytes can be read; received counts every byte so far. first marks the first notice,
  // last the one after which no byte will come: the transfer ended well, the rest is
  // buffered. A transfer that fails or is aborted gives no last notice.
  virtual void OnTransferData(Transfer& transfer, uint64_t received, bool first, bool last) = 0;
  // The end, once: after it the transfer calls nothing and drops its client.
  virtual void OnTransferStop(Transfer& transfer, const TransferResult& result) = 0;
};

struct TransferOptions {
  uint32_t connect_timeout_ms = 30000;
  // Fewer than low_speed_bytes a second for low_speed_time_s seconds fails the transfer.
  uint32_t low_speed_bytes = 1;
  uint32_t low_speed_time_s = 60;
  // Off: an http(s) redirect ends the transfer with kRedirect and its target, its body
  // withheld, so that the caller can vet each hop before it is requested.
  bool follow_redirects = true;
  // Certificates (PEM) trusted beside the system's, for servers of tests.
  std::string extra_ca_pem;
  // Sent as the body of an HTTP POST (http and https only: a file URL with it does not
  // start). A redirect of 301, 302 or 303 continues as a GET, as browsers do.
  std::optional<std::string> post_data;
  std::string post_content_type = "application/x-www-form-urlencoded";
};

enum class ReadResult {
  kData,     // *got > 0 bytes were copied
  kPending,  // nothing yet: more will come or the stop notice will
  kEnd,      // everything was read and the transfer ended well
  kFailed,   // the transfer failed or was aborted; what was unread is gone
};

// File transfers of the process whose worker may still read on without its client (it has
// not reached the end, an error or kPauseBytes unread). When there are none, every byte of a
// local file read so far has been announced: a host that runs on a clock of its own waits
// for that before it moves the clock.
size_t BusyFileTransfers();

class Transfer : public std::enable_shared_from_this<Transfer> {
 public:
  // Starts a transfer whose notices go to client (held until the stop notice). Returns null
  // when it cannot start: *failure (when given) then says why, and no notice comes.
  static std::shared_ptr<Transfer> Start(const std::string& url,
                                         std::shared_ptr<TransferClient> client,
                                         const TransferOptions& options = {},
                                         TransferResult* failure = nullptr);

  ~Transfer();
  Transfer(const Transfer&) = delete;
  Transfer& operator=(const Transfer&) = delete;

  // Copies up to size bytes of what has arrived and was not read yet. Any thread.
  ReadResult Read(void* buffer, size_t size, size_t* got);
  // Ends the transfer; the stop notice follows with kAborted unless it was already given.
  // Any thread.
  void Abort();
  // Whether the worker holds back because kPauseBytes wait unread. Any thread.
  bool IsPaused() const;
  const std::string& url() const;
  // Known from the stop notice on (empty before, and for files): the MIME type the server
  // announced, lower case without parameters; and, for kRedirect, the absolute URL the
  // response pointed to. Any thread.
  std::string ContentType() const;
  std::string RedirectUrl() const;

  struct State;

 private:
  Transfer();
  std::unique_ptr<State> state_;
};

}  // namespace platform::net
