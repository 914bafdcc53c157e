#include "platform/net/transfer.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <thread>
#include <vector>

#include "platform/base/thread.h"
#include "platform/net/testing/loopback_server.h"
#include "platform/net/testing/queue_pump.h"
#include "platform/net/url.h"
#include "platform/window/messages.h"

namespace platform::net {
namespace {

using testing::LoopbackServer;
using testing::PatternBytes;
using testing::PumpPending;
using testing::PumpUntil;
using testing::WriteTempFile;

// Records what a transfer tells it; reads in blocks of block_bytes on every notice unless
// told to hold back, as a control does.
class Recorder : public TransferClient {
 public:
  size_t block_bytes = 512;
  bool read_on_notice = true;
  bool abort_on_last = false;
  std::function<void(Transfer&)> on_data;

  std::string data;
  std::vector<size_t> blocks;
  int notices = 0;
  int firsts = 0;
  int lasts = 0;
  uint64_t last_received = 0;
  ReadResult last_read = ReadResult::kPending;
  std::optional<TransferResult> stop;
  bool wrong_thread = false;
  bool data_after_stop = false;
  std::thread::id owner = std::this_thread::get_id();

  void OnTransferData(Transfer& t, uint64_t received, bool first, bool last) override {
    wrong_thread |= std::this_thread::get_id() != owner;
    data_after_stop |= stop.has_value();
    ++notices;
    firsts += first;
    lasts += last;
    last_received = received;
    if (on_data) on_data(t);
    if (read_on_notice) Drain(t);
    if (last && abort_on_last) t.Abort();
  }
  void OnTransferStop(Transfer&, const TransferResult& result) override {
    wrong_thread |= std::this_thread::get_id() != owner;
    stop = result;
  }
  void Drain(Transfer& t) {
    std::vector<char> buffer(block_bytes);
    size_t got = 0;
    while ((last_read = t.Read(buffer.data(), buffer.size(), &got)) == ReadResult::kData) {
      data.append(buffer.data(), got);
      blocks.push_back(got);
    }
  }
};

struct Download {
  std::shared_ptr<Recorder> client = std::make_shared<Recorder>();
  std::shared_ptr<Transfer> transfer;
  TransferResult start_failure;
};

Download StartRun(const std::string& url, const TransferOptions& options = {},
                  std::function<void(Recorder&)> setup = {}) {
  Download run;
  if (setup) setup(*run.client);
  run.transfer = Transfer::Start(url, run.client, options, &run.start_failure);
  return run;
}

bool Finish(Download& run) {
  Recorder& c = *run.client;
  return PumpUntil([&] { return c.stop.has_value(); });
}

TEST(TransferTest, HttpOutcomes) {
  LoopbackServer server;
  ASSERT_TRUE(server.ok());
  const std::string body = PatternBytes(1300, 1);
  const std::string big = PatternBytes(200000, 2);
  server.Serve("/1300", LoopbackServer::Body(body));
  server.Serve("/empty", LoopbackServer::Body(""));
  server.Serve("/midway", LoopbackServer::CloseMidway(big, 70000));
  server.Serve("/truncated", LoopbackServer::Truncated(body, 5000));
  server.Serve("/missing", LoopbackServer::Status(404, "secret error page"));
  server.Serve("/broken", LoopbackServer::Status(500, ""));
  server.Serve("/slow", LoopbackServer::Slow(body, 100, 2));
  for (int i = 1; i < 12; ++i) {
    server.Serve("/hop" + std::to_string(i),
                 LoopbackServer::Redirect(i == 11 ? "/1300" : "/hop" + std::to_string(i + 1)));
  }
  server.Serve("/to-file", LoopbackServer::Redirect("file:///etc/hostname"));
  // Heads cut inside the status line, inside a header, just before the blank line that
  // ends them; and a redirect cut after its Location line.
  const std::string head = "HTTP/1.1 200 OK\r\nConnection: close\r\nContent-Length: 1300\r\n\r\n";
  server.Serve("/cut-status", LoopbackServer::CutHead(body, 10));
  server.Serve("/cut-header", LoopbackServer::CutHead(body, head.find("Length") + 4));
  server.Serve("/cut-blank", LoopbackServer::CutHead(body, head.size() - 2));
  LoopbackServer::Response cut_redirect = LoopbackServer::Redirect("/1300");
  cut_redirect.head_limit = std::string(
                                "HTTP/1.1 302 Found\r\nConnection: close\r\n"
                                "Location: /1300\r\n")
                                .size();
  server.Serve("/cut-redirect", cut_redirect);

  struct Case {
    const char* path;
    TransferStatus status;
    std::string data;
    int http_status;
  };
  const Case kCases[] = {
      {"/1300", TransferStatus::kOk, body, 200},
      {"/empty", TransferStatus::kOk, "", 200},
      {"/midway", TransferStatus::kFailed, "", 200},
      {"/truncated", TransferStatus::kFailed, "", 200},
      {"/missing", TransferStatus::kHttpStatus, "", 404},
      {"/unknown", TransferStatus::kHttpStatus, "", 404},
      {"/broken", TransferStatus::kHttpStatus, "", 500},
      {"/slow", TransferStatus::kOk, body, 200},
      {"/hop2", TransferStatus::kOk, body, 200},  // exactly 10 redirects
      {"/hop1", TransferStatus::kTooManyRedirects, "", 302},
      {"/to-file", TransferStatus::kUnsupportedScheme, "", 302},
      {"/cut-status", TransferStatus::kFailed, "", 0},
      {"/cut-header", TransferStatus::kFailed, "", 200},
      {"/cut-blank", TransferStatus::kFailed, "", 200},
      {"/cut-redirect", TransferStatus::kFailed, "", -1},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.path);
    // Reads only at the end, so that nothing of a failed body can have been taken early.
    Download run = StartRun(server.Url(c.path), {}, [](Recorder& r) { r.read_on_notice = false; });
    ASSERT_TRUE(run.transfer);
    Recorder& r = *run.client;
    r.on_data = [&](Transfer& t) {
      if (r.lasts) r.Drain(t);
    };
    ASSERT_TRUE(Finish(run));
    EXPECT_EQ(r.stop->status, c.status) << r.stop->message;
    if (c.http_status >= 0) {
      EXPECT_EQ(r.stop->http_status, c.http_status);
    }
    EXPECT_EQ(r.data, c.data);
    EXPECT_EQ(r.lasts, c.status == TransferStatus::kOk ? 1 : 0);
    EXPECT_LE(r.firsts, 1);
    if (c.status == TransferStatus::kOk) {
      EXPECT_EQ(r.firsts, 1);
    }
    EXPECT_FALSE(r.wrong_thread);
    EXPECT_FALSE(r.data_after_stop);
    if (c.status == TransferStatus::kHttpStatus) {
      EXPECT_EQ(r.notices, 0);
    }
    size_t got = 0;
    char byte = 0;
    EXPECT_EQ(run.transfer->Read(&byte, 1, &got),
              c.status == TransferStatus::kOk ? ReadResult::kEnd : ReadResult::kFailed);
  }
  EXPECT_EQ(server.Requests("/hop11"), 2u);
}

// Without following, each hop ends on its own with the absolute target and no body, so a
// browser can vet every hop; the page itself brings its announced type.
TEST(TransferTest, RedirectsHopByHop) {
  LoopbackServer server;
  ASSERT_TRUE(server.ok());
  server.Serve("/start", LoopbackServer::Redirect("/next"));
  server.Serve("/next", LoopbackServer::Redirect(server.Url("/page")));
  LoopbackServer::Response page = LoopbackServer::Body("<p>hi</p>");
  page.headers.push_back({"Content-Type", "Text/HTML; charset=utf-8"});
  server.Serve("/page", page);
  TransferOptions options;
  options.follow_redirects = false;
  struct Case {
    const char* path;
    TransferStatus status;
    std::string redirect;
    std::string data;
    std::string type;
  };
  const Case kCases[] = {
      {"/start", TransferStatus::kRedirect, server.Url("/next"), "", ""},
      {"/next", TransferStatus::kRedirect, server.Url("/page"), "", ""},
      {"/page", TransferStatus::kOk, "", "<p>hi</p>", "text/html"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.path);
    Download run = StartRun(server.Url(c.path), options);
    ASSERT_TRUE(run.transfer);
    ASSERT_TRUE(Finish(run));
    const Recorder& r = *run.client;
    EXPECT_EQ(r.stop->status, c.status);
    EXPECT_EQ(run.transfer->RedirectUrl(), c.redirect);
    EXPECT_EQ(r.data, c.data);
    if (c.status == TransferStatus::kOk) {
      EXPECT_EQ(run.transfer->ContentType(), c.type);
    }
  }
  EXPECT_EQ(server.Requests("/page"), 1u);
}

// A client reading 512 bytes at a time sees the body in order, in blocks of 512 with one
// shorter block at the end of what had arrived.
TEST(TransferTest, ReadsInBlocksInOrder) {
  LoopbackServer server;
  const std::string body = PatternBytes(1300, 3);
  server.Serve("/o", LoopbackServer::Body(body));
  Download run = StartRun(server.Url("/o"));
  ASSERT_TRUE(run.transfer);
  ASSERT_TRUE(Finish(run));
  const Recorder& r = *run.client;
  EXPECT_TRUE(r.stop->ok());
  EXPECT_EQ(r.data, body);
  EXPECT_EQ(r.last_read, ReadResult::kEnd);
  for (size_t i = 0; i + 1 < r.blocks.size(); ++i) EXPECT_LE(r.blocks[i], 512u);
}

TEST(TransferTest, HttpsVerifiesTheCertificate) {
  LoopbackServer server(LoopbackServer::Transport::kHttps);
  ASSERT_TRUE(server.ok());
  const std::string body = PatternBytes(4000, 4);
  server.Serve("/o", LoopbackServer::Body(body));

  Download untrusted = StartRun(server.Url("/o"));
  ASSERT_TRUE(untrusted.transfer);
  ASSERT_TRUE(Finish(untrusted));
  EXPECT_EQ(untrusted.client->stop->status, TransferStatus::kSecurity);
  EXPECT_EQ(untrusted.client->notices, 0);
  EXPECT_EQ(server.Requests("/o"), 0u);

  TransferOptions trusting;
  trusting.extra_ca_pem = server.CertificatePem();
  Download trusted = StartRun(server.Url("/o"), trusting);
  ASSERT_TRUE(trusted.transfer);
  ASSERT_TRUE(Finish(trusted));
  EXPECT_TRUE(trusted.client->stop->ok()) << trusted.client->stop->message;
  EXPECT_EQ(trusted.client->data, body);
}

// A post sends its body whole (bytes of every value) with its type and delivers the answer;
// a 303 continues as a GET; posts go nowhere but to http(s) and carry one type line.
TEST(TransferTest, PostsItsBody) {
  LoopbackServer server;
  ASSERT_TRUE(server.ok());
  server.Serve("/form", LoopbackServer::Body("thanks"));
  server.Serve("/moved", LoopbackServer::Redirect("/landing", 303));
  server.Serve("/landing", LoopbackServer::Body("landed"));
  server.Serve("/refused", LoopbackServer::Status(403, "no"));
  std::string posted = PatternBytes(3000, 9);
  posted[10] = '\0';
  TransferOptions post;
  post.post_data = posted;
  post.post_content_type = "image/png";

  struct Case {
    const char* path;
    TransferStatus status;
    std::string data;
  };
  const Case kCases[] = {
      {"/form", TransferStatus::kOk, "thanks"},
      {"/moved", TransferStatus::kOk, "landed"},
      {"/refused", TransferStatus::kHttpStatus, ""},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.path);
    Download run = StartRun(server.Url(c.path), post);
    ASSERT_TRUE(run.transfer);
    ASSERT_TRUE(Finish(run));
    EXPECT_EQ(run.client->stop->status, c.status) << run.client->stop->message;
    EXPECT_EQ(run.client->data, c.data);
    const LoopbackServer::Request request = server.LastRequest(c.path);
    EXPECT_EQ(request.method, "POST");
    EXPECT_EQ(request.content_type, "image/png");
    EXPECT_EQ(request.body, posted);
  }
  EXPECT_EQ(server.LastRequest("/landing").method, "GET");
  EXPECT_EQ(server.LastRequest("/landing").body, "");

  const std::string path = WriteTempFile("file");
  ASSERT_FALSE(path.empty());
  TransferOptions smuggling = post;
  smuggling.post_content_type = "text/plain\r\nX-Evil: 1";
  const std::pair<std::string, TransferOptions> kRefused[] = {
      {FileUrlFromPath(path), post},
      {server.Url("/form"), smuggling},
  };
  for (const auto& [url, options] : kRefused) {
    SCOPED_TRACE(url);
    Download refused = StartRun(url, options);
    EXPECT_FALSE(refused.transfer);
  }
  EXPECT_EQ(server.Requests("/form"), 1u);
  std::remove(path.c_str());
}

TEST(TransferTest, FilesAndSchemes) {
  const std::string body = PatternBytes(150000, 5);
  const std::string path = WriteTempFile(body);
  ASSERT_FALSE(path.empty());
  Download run = StartRun(FileUrlFromPath(path));
  ASSERT_TRUE(run.transfer) << run.start_failure.message;
  ASSERT_TRUE(Finish(run));
  EXPECT_TRUE(run.client->stop->ok());
  EXPECT_EQ(run.client->data, body);

  // A FIFO with no writer and a device would block the opening thread for ever.
  const std::string fifo = path + ".fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  struct Case {
    std::string url;
    TransferStatus status;
  };
  const Case kCases[] = {
      {FileUrlFromPath(fifo), TransferStatus::kNotFound},
      {"file:///dev/zero", TransferStatus::kNotFound},
      {"file:///dev/tty", TransferStatus::kNotFound},
      {FileUrlFromPath(path + ".missing"), TransferStatus::kNotFound},
      {"file:///", TransferStatus::kNotFound},  // a directory
      {"file://otherhost" + path, TransferStatus::kNotFound},
      {"ftp://127.0.0.1/x", TransferStatus::kUnsupportedScheme},
      {"javascript:alert(1)", TransferStatus::kUnsupportedScheme},
      {"/no/scheme", TransferStatus::kUnsupportedScheme},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.url);
    Download failed = StartRun(c.url);
    EXPECT_FALSE(failed.transfer);
    EXPECT_EQ(failed.start_failure.status, c.status);
    EXPECT_EQ(failed.client.use_count(), 1);  // nothing keeps the client
  }
  ::unlink(fifo.c_str());
}

// Unread bytes stop the transfer at about kPauseBytes; reading resumes it, and the whole body
// arrives intact. Both workers: curl's pause and the file reader's wait.
TEST(TransferTest, UnreadBytesPauseTheTransfer) {
  LoopbackServer server;
  const std::string body = PatternBytes(3 * kPauseBytes + 777, 6);
  server.Serve("/big", LoopbackServer::Body(body));
  const std::string path = WriteTempFile(body);
  ASSERT_FALSE(path.empty());
  for (const std::string& url : {server.Url("/big"), FileUrlFromPath(path)}) {
    SCOPED_TRACE(url);
    Download run = StartRun(url, {}, [](Recorder& r) { r.read_on_notice = false; });
    ASSERT_TRUE(run.transfer);
    Recorder& r = *run.client;
    ASSERT_TRUE(PumpUntil([&] { return run.transfer->IsPaused() || r.stop; }));
    ASSERT_FALSE(r.stop);
    PumpPending();
    EXPECT_GE(r.last_received, kPauseBytes);
    EXPECT_LT(r.last_received, kPauseBytes + 512 * 1024);
    EXPECT_FALSE(r.stop);
    r.block_bytes = 64 * 1024;
    r.read_on_notice = true;
    r.Drain(*run.transfer);
    ASSERT_TRUE(Finish(run));
    EXPECT_TRUE(r.stop->ok()) << r.stop->message;
    EXPECT_EQ(r.data.size(), body.size());
    EXPECT_TRUE(r.data == body);
  }
}

// A file transfer counts as busy from its start until its worker waits for its client or
// has ended, and again once a read made room (the read counts it back in itself, so that a
// host moving its clock once none is busy never takes a worker about to read on for an idle
// one), until it waits again or ends.
TEST(TransferTest, FileWorkersCountWhileTheyMayReadOn) {
  const std::string body = PatternBytes(3 * kPauseBytes + 777, 8);
  const std::string path = WriteTempFile(body);
  ASSERT_FALSE(path.empty());
  ASSERT_EQ(BusyFileTransfers(), 0u);
  Download run = StartRun(FileUrlFromPath(path), {}, [](Recorder& r) { r.read_on_notice = false; });
  ASSERT_TRUE(run.transfer);
  Recorder& r = *run.client;
  EXPECT_EQ(BusyFileTransfers(), 1u);
  ASSERT_TRUE(PumpUntil([&] { return BusyFileTransfers() == 0 || r.stop; }));
  ASSERT_FALSE(r.stop);
  EXPECT_TRUE(run.transfer->IsPaused());
  // Room made: the worker reads on until it waits again.
  const uint64_t received = r.last_received;
  std::vector<char> buffer(64 * 1024);
  size_t got = 0;
  ASSERT_EQ(run.transfer->Read(buffer.data(), buffer.size(), &got), ReadResult::kData);
  r.data.append(buffer.data(), got);
  ASSERT_TRUE(PumpUntil([&] { return BusyFileTransfers() == 0 && r.last_received > received; }));
  r.block_bytes = 64 * 1024;
  r.read_on_notice = true;
  r.Drain(*run.transfer);
  ASSERT_TRUE(Finish(run));
  EXPECT_TRUE(r.stop->ok()) << r.stop->message;
  EXPECT_TRUE(r.data == body);
  EXPECT_EQ(BusyFileTransfers(), 0u);

  // An abort while the worker waits for room ends it, and it no longer counts.
  Download aborted =
      StartRun(FileUrlFromPath(path), {}, [](Recorder& c) { c.read_on_notice = false; });
  ASSERT_TRUE(aborted.transfer);
  ASSERT_TRUE(PumpUntil([&] { return BusyFileTransfers() == 0 || aborted.client->stop; }));
  aborted.transfer->Abort();
  ASSERT_TRUE(Finish(aborted));
  EXPECT_EQ(BusyFileTransfers(), 0u);
}

TEST(TransferTest, AbortEndsTheTransfer) {
  LoopbackServer server;
  const std::string body = PatternBytes(100000, 7);
  server.Serve("/slow", LoopbackServer::Slow(body, 1000, 5));
  server.Serve("/fast", LoopbackServer::Body(body));

  // During the transfer: no more data, the stop notice says aborted.
  Download run = StartRun(server.Url("/slow"), {},
                          [](Recorder& r) { r.on_data = [](Transfer& t) { t.Abort(); }; });
  ASSERT_TRUE(run.transfer);
  ASSERT_TRUE(Finish(run));
  EXPECT_EQ(run.client->stop->status, TransferStatus::kAborted);
  EXPECT_EQ(run.client->notices, 1);
  EXPECT_TRUE(run.client->data.empty());
  EXPECT_EQ(run.client->last_read, ReadResult::kFailed);

  // From inside the last notice: the transfer still ends as aborted.
  Download late = StartRun(server.Url("/fast"), {}, [](Recorder& r) { r.abort_on_last = true; });
  ASSERT_TRUE(late.transfer);
  ASSERT_TRUE(Finish(late));
  EXPECT_EQ(late.client->stop->status, TransferStatus::kAborted);
  EXPECT_EQ(late.client->lasts, 1);

  // From another thread before any notice was handled.
  Download other = StartRun(server.Url("/slow"));
  ASSERT_TRUE(other.transfer);
  std::thread([t = other.transfer] { t->Abort(); }).join();
  ASSERT_TRUE(Finish(other));
  EXPECT_EQ(other.client->stop->status, TransferStatus::kAborted);
  EXPECT_FALSE(other.client->wrong_thread);
}

// A server that stops sending fails the transfer once the low-speed window passes; the bytes
// that came before are not handed out as a whole file.
TEST(TransferTest, StalledServerTimesOut) {
  LoopbackServer server;
  server.Serve("/stalled", LoopbackServer::Slow(PatternBytes(5000, 8), 1000, 600000));
  TransferOptions options;
  options.low_speed_time_s = 1;
  Download run = StartRun(server.Url("/stalled"), options);
  ASSERT_TRUE(run.transfer);
  ASSERT_TRUE(Finish(run));
  EXPECT_EQ(run.client->stop->status, TransferStatus::kTimeout) << run.client->stop->message;
  EXPECT_EQ(run.client->lasts, 0);
}

// Several transfers at once, over both schemes of the server, each client reading on its
// notices: every body arrives whole and in order.
TEST(TransferTest, ConcurrentTransfers) {
  LoopbackServer server;
  std::vector<std::string> bodies;
  std::vector<Download> runs;
  for (int i = 0; i < 6; ++i) {
    bodies.push_back(PatternBytes(50000 + 1000 * i, 10 + i));
    const std::string path = "/c" + std::to_string(i);
    server.Serve(path, i % 2 ? LoopbackServer::Slow(bodies.back(), 4096, 1)
                             : LoopbackServer::Body(bodies.back()));
    runs.push_back(StartRun(server.Url(path)));
    ASSERT_TRUE(runs.back().transfer);
  }
  ASSERT_TRUE(PumpUntil([&] {
    for (const Download& r : runs)
      if (!r.client->stop) return false;
    return true;
  }));
  for (size_t i = 0; i < runs.size(); ++i) {
    EXPECT_TRUE(runs[i].client->stop->ok());
    EXPECT_TRUE(runs[i].client->data == bodies[i]) << i;
  }
}

}  // namespace
}  // namespace platform::net
