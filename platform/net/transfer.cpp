#include "platform/net/transfer.h"

#include <curl/curl.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <optional>
#include <string_view>

#include "platform/base/file_bytes.h"
#include "platform/base/log.h"
#include "platform/base/thread.h"
#include "platform/net/url.h"
#include "platform/window/messages.h"

namespace platform::net {
namespace {

constexpr uint32_t kNoticeMessage = window::kWmUser;
constexpr size_t kFileReadBytes = 64 * 1024;

TransferStatus StatusOfCurl(CURLcode code) {
  switch (code) {
    case CURLE_OK:
      return TransferStatus::kOk;
    case CURLE_UNSUPPORTED_PROTOCOL:
      return TransferStatus::kUnsupportedScheme;
    case CURLE_TOO_MANY_REDIRECTS:
      return TransferStatus::kTooManyRedirects;
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_INVALIDCERTSTATUS:
      return TransferStatus::kSecurity;
    case CURLE_OPERATION_TIMEDOUT:
      return TransferStatus::kTimeout;
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_COULDNT_CONNECT:
      return TransferStatus::kCannotConnect;
    default:
      return TransferStatus::kFailed;
  }
}

void InitCurlOnce() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

}  // namespace

namespace {
std::atomic<size_t> g_busy_file_workers{0};
}  // namespace

size_t BusyFileTransfers() { return g_busy_file_workers.load(std::memory_order_acquire); }

struct Transfer::State {
  std::string url;
  TransferOptions options;
  std::shared_ptr<TransferClient> client;  // starting thread only; reset at the stop notice
  window::WindowId window = 0;
  std::unique_ptr<base::Thread> worker;
  int file = -1;  // the opened file of a file transfer, owned by the worker once it runs

  mutable std::mutex mutex;
  std::condition_variable room;  // a file worker waits here while kPauseBytes are unread
  std::deque<std::string> chunks;
  size_t front_offset = 0;  // bytes of chunks.front() already read
  size_t unread = 0;
  uint64_t received = 0;
  bool notice_posted = false;
  std::string content_type;  // set by the worker before it finishes
  std::string redirect_url;
  bool done = false;
  bool abort = false;
  bool paused = false;     // the worker holds back until a read makes room
  // A file worker counted out of g_busy_file_workers while it waits for room; the read that
  // makes room counts it back in, so no gap shows it idle while it is about to go on.
  bool file_waits = false;
  bool resume = false;     // a read made room: the worker resumes curl
  CURLM* multi = nullptr;  // the worker's, for waking it; null outside its run
  TransferResult result;

  // Starting thread only.
  bool first_given = false;
  bool stop_given = false;
  uint64_t notified = 0;

  // Under mutex: posts one notice unless one is waiting to be handled.
  void PostNoticeLocked() {
    if (notice_posted) return;
    notice_posted = true;
    window::PostMessage(window, kNoticeMessage, 0, 0);
  }
  void Finish(TransferResult r) {
    std::lock_guard lock(mutex);
    if (!done) {
      done = true;
      result =
          abort ? TransferResult{TransferStatus::kAborted, r.http_status, "aborted"} : std::move(r);
      // A failed transfer hands out nothing more: its body was an error's, or cut short.
      if (!result.ok()) {
        chunks.clear();
        unread = 0;
      }
    }
    PostNoticeLocked();
  }
  // Worker: keeps the bytes unless the transfer is ending.
  void Append(const char* data, size_t size) {
    std::lock_guard lock(mutex);
    if (done || abort) return;
    chunks.emplace_back(data, size);
    unread += size;
    received += size;
    PostNoticeLocked();
  }
  void RunFile();
  void RunCurl();
};

Transfer::Transfer() : state_(std::make_unique<State>()) {}

Transfer::~Transfer() {
  if (state_->worker) {
    // Only reached when the last reference goes from the worker or without a stop notice.
    if (!state_->worker->IsCurrent()) state_->worker->Join(5000);
  }
  if (state_->file >= 0) ::close(state_->file);
}

const std::string& Transfer::url() const { return state_->url; }

std::string Transfer::ContentType() const {
  std::lock_guard lock(state_->mutex);
  return state_->content_type;
}

std::string Transfer::RedirectUrl() const {
  std::lock_guard lock(state_->mutex);
  return state_->redirect_url;
}

void Transfer::State::RunFile() {
  for (;;) {
    {
      std::unique_lock lock(mutex);
      paused = !abort && unread >= kPauseBytes;
      if (paused) {
        file_waits = true;
        g_busy_file_workers.fetch_sub(1, std::memory_order_acq_rel);
      }
      room.wait(lock, [&] { return abort || unread < kPauseBytes; });
      paused = false;
      if (file_waits) {
        file_waits = false;
        g_busy_file_workers.fetch_add(1, std::memory_order_acq_rel);
      }
      if (abort) break;
    }
    std::string block(kFileReadBytes, '\0');
    const ssize_t n = ::read(file, block.data(), block.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      Finish({TransferStatus::kFailed, 0, std::strerror(errno)});
      g_busy_file_workers.fetch_sub(1, std::memory_order_acq_rel);
      return;
    }
    if (n == 0) break;
    Append(block.data(), static_cast<size_t>(n));
  }
  // After the notice is posted: once no worker counts, every notice is in the queue.
  Finish({});
  g_busy_file_workers.fetch_sub(1, std::memory_order_acq_rel);
}

namespace {

struct CurlRun {
  Transfer::State* state;
  CURL* easy;
  int error_status = 0;  // a status of 400 and above seen before its body
  // libcurl takes a connection that closes inside the headers for a whole, empty response
  // (and may follow a redirect whose headers were cut), so the blocks are followed here:
  // in_head while a response's headers have begun and not yet ended with their blank line,
  // head_cut once a response began before the one before it had ended.
  bool in_head = false;
  bool head_cut = false;
};

size_t OnCurlHeader(char* data, size_t, size_t size, void* user) {
  auto* run = static_cast<CurlRun*>(user);
  const std::string_view line(data, size);
  // Each response (a redirect's, an interim 1xx, the last) opens a block of its own.
  if (line.starts_with("HTTP/")) {
    if (run->in_head) run->head_cut = true;
    run->in_head = true;
  } else if (line == "\r\n" || line == "\n") {
    run->in_head = false;
  }
  return size;
}

size_t OnCurlWrite(char* data, size_t, size_t size, void* user) {
  auto* run = static_cast<CurlRun*>(user);
  Transfer::State& s = *run->state;
  long status = 0;
  curl_easy_getinfo(run->easy, CURLINFO_RESPONSE_CODE, &status);
  if (status >= 400) {
    run->error_status = static_cast<int>(status);
    return CURL_WRITEFUNC_ERROR;
  }
  if (!s.options.follow_redirects && status >= 300 && status < 400) {
    char* target = nullptr;
    curl_easy_getinfo(run->easy, CURLINFO_REDIRECT_URL, &target);
    if (target) return size;  // a redirect's own body is never the page
  }
  {
    std::lock_guard lock(s.mutex);
    if (s.abort) return CURL_WRITEFUNC_ERROR;
    if (s.unread >= kPauseBytes) {
      s.paused = true;
      return CURL_WRITEFUNC_PAUSE;
    }
  }
  s.Append(data, size);
  return size;
}

}  // namespace

void Transfer::State::RunCurl() {
  CURL* easy = curl_easy_init();
  CURLM* m = curl_multi_init();
  if (!easy || !m) {
    if (easy) curl_easy_cleanup(easy);
    if (m) curl_multi_cleanup(m);
    Finish({TransferStatus::kFailed, 0, "no transfer handle"});
    return;
  }
  CurlRun run{this, easy};
  char error[CURL_ERROR_SIZE] = {};
  // The host is fetched by its ASCII name, as a browser fetches it: libcurl's own mapping
  // reads the name in the locale's encoding.
  const std::optional<std::string> fetched = UrlWithAsciiHost(url);
  if (!fetched) {
    curl_easy_cleanup(easy);
    curl_multi_cleanup(m);
    Finish({TransferStatus::kFailed, 0, "the host name does not map to ASCII"});
    return;
  }
  curl_easy_setopt(easy, CURLOPT_URL, fetched->c_str());
  curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, options.follow_redirects ? 1L : 0L);
  curl_easy_setopt(easy, CURLOPT_MAXREDIRS, static_cast<long>(kMaxRedirects));
  curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L);
  curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(options.connect_timeout_ms));
  curl_easy_setopt(easy, CURLOPT_LOW_SPEED_LIMIT, static_cast<long>(options.low_speed_bytes));
  curl_easy_setopt(easy, CURLOPT_LOW_SPEED_TIME, static_cast<long>(options.low_speed_time_s));
  curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, error);
  curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, OnCurlWrite);
  curl_easy_setopt(easy, CURLOPT_WRITEDATA, &run);
  curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, OnCurlHeader);
  curl_easy_setopt(easy, CURLOPT_HEADERDATA, &run);
  curl_slist* headers = nullptr;
  if (options.post_data) {
    curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE,
                     static_cast<curl_off_t>(options.post_data->size()));
    curl_easy_setopt(easy, CURLOPT_POSTFIELDS, options.post_data->data());
    // No "Expect: 100-continue" round trip before the body.
    const std::string type = "Content-Type: " + options.post_content_type;
    headers = curl_slist_append(headers, type.c_str());
    headers = curl_slist_append(headers, "Expect:");
    curl_easy_setopt(easy, CURLOPT_HTTPHEADER, headers);
  }
  curl_blob ca{};
  if (!options.extra_ca_pem.empty()) {
    ca.data = options.extra_ca_pem.data();
    ca.len = options.extra_ca_pem.size();
    ca.flags = CURL_BLOB_NOCOPY;
    curl_easy_setopt(easy, CURLOPT_CAINFO_BLOB, &ca);
  }
  curl_multi_add_handle(m, easy);
  {
    std::lock_guard lock(mutex);
    multi = m;
  }
  CURLcode code = CURLE_OK;
  bool finished = false;
  while (!finished) {
    bool resume_now = false;
    {
      std::lock_guard lock(mutex);
      if (abort) break;
      if (resume) {
        resume = false;
        paused = false;
        resume_now = true;
      }
    }
    // Outside the lock: resuming hands the held-back bytes to the write callback at once.
    if (resume_now) curl_easy_pause(easy, CURLPAUSE_CONT);
    int running = 0;
    curl_multi_perform(m, &running);
    int left = 0;
    while (CURLMsg* msg = curl_multi_info_read(m, &left)) {
      if (msg->msg == CURLMSG_DONE) {
        code = msg->data.result;
        finished = true;
      }
    }
    if (!finished) curl_multi_poll(m, nullptr, 0, 1000, nullptr);
  }
  {
    std::lock_guard lock(mutex);
    multi = nullptr;
  }
  long status = 0;
  curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
  char* announced = nullptr;
  curl_easy_getinfo(easy, CURLINFO_CONTENT_TYPE, &announced);
  std::string mime = announced ? announced : "";
  mime = mime.substr(0, mime.find(';'));
  while (!mime.empty() && (mime.back() == ' ' || mime.back() == '\t')) mime.pop_back();
  for (char& c : mime) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  char* redirect = nullptr;
  if (!options.follow_redirects && status >= 300 && status < 400) {
    curl_easy_getinfo(easy, CURLINFO_REDIRECT_URL, &redirect);
  }
  const std::string target = redirect ? redirect : "";
  curl_multi_remove_handle(m, easy);
  curl_easy_cleanup(easy);
  curl_multi_cleanup(m);
  curl_slist_free_all(headers);

  {
    std::lock_guard lock(mutex);
    content_type = std::move(mime);
    redirect_url = target;
  }
  TransferResult r;
  r.http_status = static_cast<int>(status);
  if (!finished) {
    r.status = TransferStatus::kAborted;
  } else if (code == CURLE_OK && (run.in_head || run.head_cut || status == 0)) {
    r.status = TransferStatus::kFailed;
    r.message = "the response ended inside its headers";
  } else if (code == CURLE_OK && !target.empty()) {
    r.status = TransferStatus::kRedirect;
  } else if (run.error_status != 0 || (code == CURLE_OK && status >= 400)) {
    r.status = TransferStatus::kHttpStatus;
    r.message = "status " + std::to_string(status);
  } else {
    r.status = StatusOfCurl(code);
    if (code != CURLE_OK) r.message = error[0] ? error : curl_easy_strerror(code);
  }
  Finish(std::move(r));
}

std::shared_ptr<Transfer> Transfer::Start(const std::string& url,
                                          std::shared_ptr<TransferClient> client,
                                          const TransferOptions& options, TransferResult* failure) {
  auto fail = [&](TransferStatus status, std::string message) -> std::shared_ptr<Transfer> {
    if (failure) *failure = {status, 0, std::move(message)};
    return nullptr;
  };
  const std::string scheme = UrlScheme(url);
  const bool is_file = scheme == "file";
  if (!is_file && scheme != "http" && scheme != "https") {
    return fail(TransferStatus::kUnsupportedScheme, "unsupported scheme: " + scheme);
  }
  if (is_file && options.post_data) {
    return fail(TransferStatus::kUnsupportedScheme, "data cannot be posted to a file");
  }
  // One header line: a line break would smuggle in headers of its own.
  if (options.post_content_type.find_first_of("\r\n") != std::string::npos) {
    return fail(TransferStatus::kFailed, "a line break in the post's content type");
  }
  std::shared_ptr<Transfer> transfer(new Transfer());
  State& s = *transfer->state_;
  s.url = url;
  s.options = options;
  s.client = std::move(client);
  if (is_file) {
    const std::optional<std::string> path = PathFromFileUrl(url);
    if (!path) return fail(TransferStatus::kNotFound, "not a local file URL");
    // A FIFO or a device would hang the caller's thread in open; only regular files go.
    s.file = base::OpenRegularFile(*path);
    if (s.file < 0) {
      return fail(TransferStatus::kNotFound, "cannot open " + *path);
    }
  } else {
    InitCurlOnce();
  }
  s.window = window::CreateWindow(0, 0, 0, 0);
  if (s.window == 0) return fail(TransferStatus::kFailed, "no notice window");
  // The procedure holds the transfer until its stop notice destroys the window.
  window::SetWindowProc(s.window, window::MakeWndProc([transfer](window::WindowId, uint32_t message,
                                                                 uint64_t, int64_t) -> int64_t {
                          if (message != kNoticeMessage) return 0;
                          State& st = *transfer->state_;
                          bool done = false;
                          bool ok = false;
                          uint64_t received = 0;
                          TransferResult result;
                          {
                            std::lock_guard lock(st.mutex);
                            st.notice_posted = false;
                            done = st.done;
                            ok = done && st.result.ok();
                            received = st.received;
                            result = st.result;
                          }
                          if (st.stop_given) return 0;
                          // A client may abort or read from inside its notice: keep it alive till
                          // the end.
                          const std::shared_ptr<TransferClient> client = st.client;
                          if (ok || (!done && received > st.notified)) {
                            const bool first = !st.first_given;
                            st.first_given = true;
                            st.notified = received;
                            client->OnTransferData(*transfer, received, first, ok);
                            if (!done) return 0;
                            // An abort from inside the last notice still ends as aborted.
                            std::lock_guard lock(st.mutex);
                            result = st.result;
                          }
                          if (!done) return 0;
                          st.stop_given = true;
                          if (st.worker) {
                            st.worker->Join(5000);
                            st.worker.reset();
                          }
                          client->OnTransferStop(*transfer, result);
                          st.client.reset();
                          window::DestroyWindow(st.window);
                          return 0;
                        }));
  auto body = [transfer, is_file](std::stop_token) -> uint32_t {
    if (is_file) {
      transfer->state_->RunFile();
    } else {
      transfer->state_->RunCurl();
    }
    return 0;
  };
  int error = 0;
  if (is_file) g_busy_file_workers.fetch_add(1, std::memory_order_acq_rel);
  s.worker = base::Thread::Create(body, 0, &error);
  if (!s.worker) {
    if (is_file) g_busy_file_workers.fetch_sub(1, std::memory_order_acq_rel);
    window::DestroyWindow(s.window);
    return fail(TransferStatus::kFailed, "no worker thread: " + std::string(std::strerror(error)));
  }
  s.worker->Resume();
  return transfer;
}

ReadResult Transfer::Read(void* buffer, size_t size, size_t* got) {
  State& s = *state_;
  *got = 0;
  std::lock_guard lock(s.mutex);
  if (s.abort || (s.done && !s.result.ok())) return ReadResult::kFailed;
  if (s.unread == 0) return s.done ? ReadResult::kEnd : ReadResult::kPending;
  auto* out = static_cast<char*>(buffer);
  while (*got < size && !s.chunks.empty()) {
    const std::string& front = s.chunks.front();
    const size_t n = std::min(size - *got, front.size() - s.front_offset);
    std::memcpy(out + *got, front.data() + s.front_offset, n);
    *got += n;
    s.front_offset += n;
    if (s.front_offset == front.size()) {
      s.chunks.pop_front();
      s.front_offset = 0;
    }
  }
  s.unread -= *got;
  if (s.unread < kPauseBytes) {
    if (s.file_waits) {
      s.file_waits = false;
      g_busy_file_workers.fetch_add(1, std::memory_order_acq_rel);
    }
    s.room.notify_one();
    if (s.paused && !s.resume) {
      s.resume = true;
      if (s.multi) curl_multi_wakeup(s.multi);
    }
  }
  return *got > 0 ? ReadResult::kData : ReadResult::kPending;
}

void Transfer::Abort() {
  State& s = *state_;
  std::lock_guard lock(s.mutex);
  if (s.abort) return;
  s.abort = true;
  s.chunks.clear();
  s.unread = 0;
  if (s.file_waits) {
    s.file_waits = false;
    g_busy_file_workers.fetch_add(1, std::memory_order_acq_rel);
  }
  if (s.done) {
    // Ended but not yet told: the stop notice reports the abort.
    s.result = {TransferStatus::kAborted, s.result.http_status, "aborted"};
    s.PostNoticeLocked();
  }
  s.room.notify_one();
  if (s.multi) curl_multi_wakeup(s.multi);
}

bool Transfer::IsPaused() const {
  std::lock_guard lock(state_->mutex);
  return state_->paused;
}

}  // namespace platform::net
