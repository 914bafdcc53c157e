/*
 * Runs URL monikers, bind contexts and the page bind host against a loopback server and temporary
 * files. The download tests share one path: Bind or a bind host registers a recording Callback and
 * starts the transfer, PumpUntil turns the thread's queue until OnStopBinding sets stopped, and
 * only then are the records checked. Nothing is delivered without that pumping. Bindings that are
 * refused at once are checked without it, as no stop would follow. The remaining tests cover
 * names, callback registration and URL parsing without any transfer.
 */
#include "platform/net/url_moniker.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "platform/com/bstr.h"
#include "platform/com/memory.h"
#include "platform/com/ole_bases.h"
#include "platform/net/testing/loopback_server.h"
#include "platform/net/testing/queue_pump.h"

namespace platform::net {
namespace {

using com::ComPtr;
using com::E_ABORT;
using com::S_FALSE;
using com::S_OK;
using testing::LoopbackServer;
using testing::PatternBytes;
using testing::PumpUntil;
using testing::WriteTempFile;

// A download callback as a control writes one: it keeps the stream of the first
// notification and reads it in 512-byte blocks until a read gives no bytes.
class Callback final : public com::ComObject<Callback, com::IBindStatusCallbackBase> {
 public:
  HRESULT data_result = S_OK;  // what OnDataAvailable answers after reading
  bool abort_binding = false;  // calls IBinding::Abort from the first notification

  std::string data;
  // The size of each read that gave bytes, across all notifications.
  std::vector<size_t> blocks;
  std::vector<DWORD> flags;
  std::vector<HRESULT> read_ends;  // the result that ended each notification's reading
  ComPtr<com::IBinding> binding;
  bool started = false;
  bool stopped = false;
  HRESULT stop_result = S_OK;
  // Must stay 0: both OnDataAvailable and OnStopBinding add to it once stopped is set.
  int calls_after_stop = 0;
  // Taken where the callback is made, which in these tests is the thread that binds and pumps.
  std::thread::id owner = std::this_thread::get_id();
  bool wrong_thread = false;

  HRESULT OnStartBinding(DWORD, com::IBinding* b) override {
    started = true;
    // Binding and callback now hold each other. The circle ends at the stop, when each drops its
    // reference to the other.
    binding = ComPtr<com::IBinding>(b);
    return S_OK;
  }
  HRESULT GetBindInfo(DWORD* bindf, com::BINDINFO* info) override {
    if (!bindf || !info || info->cbSize == 0) return com::E_INVALIDARG;
    *bindf =
        com::BINDF_ASYNCHRONOUS | com::BINDF_RESYNCHRONIZE | com::BINDF_GETFROMCACHE_IF_NET_FAIL;
    return S_OK;
  }
  HRESULT OnDataAvailable(DWORD f, DWORD, com::FORMATETC*, com::STGMEDIUM* medium) override {
    wrong_thread |= std::this_thread::get_id() != owner;
    // Adding a bool counts 1 only for a call that comes after the stop.
    calls_after_stop += stopped;
    flags.push_back(f);
    // The stream is taken once and used for all later notifications, so each one continues where
    // the last read ended.
    if ((f & com::BSCF_FIRSTDATANOTIFICATION) && !stream && medium &&
        medium->tymed == com::TYMED_ISTREAM) {
      stream = ComPtr<com::IStream>(medium->pstm);
    }
    // Comes before the reading, so the loop below runs on a binding that has already been aborted.
    if (abort_binding && binding) binding->Abort();
    HRESULT hr = S_OK;
    while (stream) {
      char block[512];
      com::ULONG n = 0;
      hr = stream->Read(block, sizeof block, &n);
      // Two ways out: a failing result, which includes E_PENDING when the rest has yet to arrive,
      // or no bytes, as at the end with S_FALSE. In the first case the next notification resumes
      // the loop.
      if (com::Failed(hr) || n == 0) break;
      data.append(block, n);
      blocks.push_back(n);
    }
    read_ends.push_back(hr);
    // Past the last notification there is nothing left to read, so the stream is not kept until
    // the stop.
    if (f & com::BSCF_LASTDATANOTIFICATION) stream.Reset();
    return data_result;
  }
  HRESULT OnStopBinding(HRESULT result, const com::OLECHAR*) override {
    wrong_thread |= std::this_thread::get_id() != owner;
    // Counted before stopped is set, so the regular stop adds 0 and a second one would add 1.
    calls_after_stop += stopped;
    stopped = true;
    stop_result = result;
    // Needed to break the circle of references begun in OnStartBinding; without it the callback
    // would keep the binding alive.
    binding.Reset();
    stream.Reset();
    return S_OK;
  }

 private:
  ComPtr<com::IStream> stream;
};

std::u16string Wide(const std::string& text) { return com::Utf8ToUtf16(text); }

std::string DisplayName(IMoniker* moniker) {
  com::OLECHAR* name = nullptr;
  // A failure gives an empty string, which then fails the caller's comparison.
  if (com::Failed(moniker->GetDisplayName(nullptr, nullptr, &name)) || !name) return {};
  const std::string text = com::Utf16ToUtf8(name);
  com::CoTaskMemFree(name);
  return text;
}

// Binds url through a plain URL moniker; the bind's own result.
HRESULT Bind(const std::string& url, Callback* callback) {
  ComPtr<IMoniker> moniker;
  ComPtr<IBindCtx> context;
  // Each step runs only if the one before succeeded, so the first failure is what the caller sees.
  HRESULT hr = CreateURLMoniker(nullptr, Wide(url).c_str(), moniker.Put());
  if (com::Succeeded(hr)) hr = CreateBindCtx(0, context.Put());
  if (com::Succeeded(hr)) hr = RegisterBindStatusCallback(context.Get(), callback, nullptr, 0);
  ComPtr<com::IStream> stream;
  if (com::Succeeded(hr)) {
    hr = moniker->BindToStorage(context.Get(), nullptr, com::IStream::kIid, stream.PutVoid());
  }
  // Moniker, context and stream are released here while the transfer may still be running, so
  // every test that uses this also shows that a binding needs none of them.
  return hr;
}

// A file of 1300 bytes is there whole at the first notification: blocks of 512, 512 and
// 276 in that one call, then the end.
TEST(UrlMonikerTest, FileArrivesInBlocksOf512) {
  const std::string body = PatternBytes(1300, 21);
  const std::string path = WriteTempFile(body);
  ASSERT_FALSE(path.empty());
  ComPtr<Callback> cb = com::MakeComObject<Callback>();
  // An absolute path binds as its file URL.
  EXPECT_EQ(Bind(path, cb.Get()), com::MK_S_ASYNCHRONOUS);
  EXPECT_TRUE(cb->started);
  EXPECT_TRUE(cb->flags.empty());  // nothing before the queue turns
  ASSERT_TRUE(PumpUntil([&] { return cb->stopped; }));
  EXPECT_EQ(cb->stop_result, S_OK);
  EXPECT_EQ(cb->data, body);
  EXPECT_EQ(cb->blocks, (std::vector<size_t>{512, 512, 276}));
  ASSERT_FALSE(cb->flags.empty());
  // Front and back may be the same entry, because a file that is there whole can be announced by
  // one notification carrying both flags.
  EXPECT_TRUE(cb->flags.front() & com::BSCF_FIRSTDATANOTIFICATION);
  EXPECT_TRUE(cb->flags.back() & com::BSCF_LASTDATANOTIFICATION);
  // The last read found the end of the data rather than an error or a wait.
  EXPECT_EQ(cb->read_ends.back(), S_FALSE);
  EXPECT_EQ(cb->calls_after_stop, 0);
  EXPECT_FALSE(cb->wrong_thread);
}

// Each of these binds starts well, even those that fail later: the failure is reported only by
// OnStopBinding.
TEST(UrlMonikerTest, DownloadOutcomes) {
  LoopbackServer server;
  LoopbackServer tls(LoopbackServer::Transport::kHttps);
  ASSERT_TRUE(server.ok() && tls.ok());
  const std::string body = PatternBytes(1300, 22);
  const std::string big = PatternBytes(300000, 23);
  server.Serve("/ok", LoopbackServer::Body(body));
  server.Serve("/midway", LoopbackServer::CloseMidway(big, 100000));
  server.Serve("/truncated", LoopbackServer::Truncated(body, 4000));
  // The text of this error page is searched for in the delivered data below, to show that it never
  // reaches the callback.
  server.Serve("/404", LoopbackServer::Status(404, "not for the player"));
  server.Serve("/slow", LoopbackServer::Slow(body, 200, 1));
  // Two hops, /moved to /hop to /ok, with a relative target first and an absolute one with status
  // 307 second.
  server.Serve("/moved", LoopbackServer::Redirect("/hop"));
  server.Serve("/hop", LoopbackServer::Redirect(server.Url("/ok"), 307));
  // Builds eleven redirects, /loop0 to /loop1 and on to /loop11, which is not served. The expected
  // INET_E_REDIRECT_FAILED shows that the chain is given up as a redirect failure, not answered as
  // a missing page.
  for (int i = 0; i < 11; ++i) {
    server.Serve("/loop" + std::to_string(i),
                 LoopbackServer::Redirect("/loop" + std::to_string(i + 1)));
  }
  // No options are set to trust this server's certificate, so the same body that arrives over HTTP
  // ends here in INET_E_SECURITY_PROBLEM.
  tls.Serve("/ok", LoopbackServer::Body(body));
  struct Case {
    std::string url;
    HRESULT stop;
    bool whole;  // every byte delivered, with a last-data notification
  };
  const Case kCases[] = {
      {server.Url("/ok"), S_OK, true},
      {server.Url("/slow"), S_OK, true},
      {server.Url("/moved"), S_OK, true},
      {server.Url("/midway"), com::INET_E_DOWNLOAD_FAILURE, false},
      {server.Url("/truncated"), com::INET_E_DOWNLOAD_FAILURE, false},
      {server.Url("/404"), com::INET_E_RESOURCE_NOT_FOUND, false},
      {server.Url("/loop0"), com::INET_E_REDIRECT_FAILED, false},
      {tls.Url("/ok"), com::INET_E_SECURITY_PROBLEM, false},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.url);
    ComPtr<Callback> cb = com::MakeComObject<Callback>();
    ASSERT_EQ(Bind(c.url, cb.Get()), com::MK_S_ASYNCHRONOUS);
    ASSERT_TRUE(PumpUntil([&] { return cb->stopped; }));
    EXPECT_EQ(cb->stop_result, c.stop);
    // A transfer may fail before any data is announced, and back() on an empty vector is
    // undefined, hence the check for empty first.
    const bool had_last = !cb->flags.empty() && (cb->flags.back() & com::BSCF_LASTDATANOTIFICATION);
    EXPECT_EQ(had_last, c.whole);
    if (c.whole) {
      EXPECT_EQ(cb->data, body);
    } else {
      // What a failed transfer delivered is a prefix of its body, never an error page.
      EXPECT_EQ(cb->data.find("not for the player"), std::string::npos);
      // The failing cases serve either big or body, so a match with one is enough. With no data
      // delivered the comparison covers zero characters and holds.
      EXPECT_EQ(big.compare(0, cb->data.size(), cb->data) == 0 ||
                    body.compare(0, cb->data.size(), cb->data) == 0,
                true);
    }
    EXPECT_EQ(cb->calls_after_stop, 0);
    EXPECT_FALSE(cb->wrong_thread);
  }
}

// These errors come from BindToStorage itself. The queue is not pumped, and started staying false
// shows that the callback was not told of a binding.
TEST(UrlMonikerTest, BindsThatCannotStart) {
  struct Case {
    std::string url;
    HRESULT result;
  };
  const Case kCases[] = {
      {"ftp://127.0.0.1/x.kvx", com::INET_E_UNKNOWN_PROTOCOL},
      {"gopher:x", com::INET_E_UNKNOWN_PROTOCOL},
      {"file:///nonexistent/dir/x.kvx", com::INET_E_RESOURCE_NOT_FOUND},
      {"/nonexistent/dir/x.kvx", com::INET_E_RESOURCE_NOT_FOUND},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.url);
    ComPtr<Callback> cb = com::MakeComObject<Callback>();
    EXPECT_EQ(Bind(c.url, cb.Get()), c.result);
    EXPECT_FALSE(cb->started);
  }
  // Without a registered callback nothing can be told the data.
  ComPtr<IMoniker> moniker;
  ComPtr<IBindCtx> context;
  // The address is not contacted: the missing callback is noticed before a transfer is started.
  ASSERT_EQ(CreateURLMoniker(nullptr, u"http://127.0.0.1:1/x", moniker.Put()), S_OK);
  ASSERT_EQ(CreateBindCtx(0, context.Put()), S_OK);
  void* out = nullptr;
  EXPECT_EQ(moniker->BindToStorage(context.Get(), nullptr, com::IStream::kIid, &out),
            com::E_INVALIDARG);
}

// Only E_ABORT from OnDataAvailable stops a transfer; another failure is not a stop.
TEST(UrlMonikerTest, OnlyAbortStops) {
  LoopbackServer server;
  // Large and sent slowly, so that an abort from the first notification falls well before the end
  // of the body.
  const std::string body = PatternBytes(60000, 24);
  server.Serve("/slow", LoopbackServer::Slow(body, 2000, 1));
  struct Case {
    const char* name;
    HRESULT data_result;
    bool abort_binding;
    HRESULT stop;
  };
  const Case kCases[] = {
      {"E_ABORT", E_ABORT, false, E_ABORT},
      {"E_FAIL", com::E_FAIL, false, S_OK},
      {"S_FALSE", S_FALSE, false, S_OK},
      {"IBinding::Abort", S_OK, true, E_ABORT},
  };
  // The callback aborts in two ways, by its answer and by calling IBinding::Abort, and both must
  // end in E_ABORT. E_FAIL and S_FALSE are given at every notification and still leave the body
  // complete.
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    ComPtr<Callback> cb = com::MakeComObject<Callback>();
    cb->data_result = c.data_result;
    cb->abort_binding = c.abort_binding;
    ASSERT_EQ(Bind(server.Url("/slow"), cb.Get()), com::MK_S_ASYNCHRONOUS);
    ASSERT_TRUE(PumpUntil([&] { return cb->stopped; }));
    EXPECT_EQ(cb->stop_result, c.stop);
    if (c.stop == S_OK) {
      EXPECT_EQ(cb->data, body);
    } else {
      // Both kinds of abort happen within the first notification, and the binding drops every data
      // notice after that.
      EXPECT_EQ(cb->flags.size(), 1u);
    }
  }
}

TEST(UrlMonikerTest, PageBindHostResolvesAgainstThePage) {
  LoopbackServer server;
  const std::string body = PatternBytes(3000, 25);
  server.Serve("/objects/scene.kvx", LoopbackServer::Body(body));
  // The page's last segment is replaced on resolving: "scene.kvx" against /objects/page.html gives
  // /objects/scene.kvx.
  ComPtr<IBindHost> host = CreatePageBindHost(server.Url("/objects/page.html"));
  ASSERT_TRUE(host);
  ComPtr<IMoniker> moniker;
  // A modifiable string, because CreateMoniker takes a non-const pointer.
  std::u16string name = u"scene.kvx";
  ASSERT_EQ(host->CreateMoniker(name.data(), nullptr, moniker.Put(), 0), S_OK);
  EXPECT_EQ(DisplayName(moniker.Get()), server.Url("/objects/scene.kvx"));
  DWORD kind = 0;
  EXPECT_EQ(moniker->IsSystemMoniker(&kind), S_OK);

  ComPtr<Callback> cb = com::MakeComObject<Callback>();
  ComPtr<IBindCtx> context;
  ASSERT_EQ(CreateBindCtx(0, context.Put()), S_OK);
  void* out = nullptr;
  EXPECT_EQ(
      host->MonikerBindToStorage(moniker.Get(), context.Get(), cb.Get(), com::IStream::kIid, &out),
      com::MK_S_ASYNCHRONOUS);
  // An asynchronous bind hands nothing back through out; the stream arrives with the
  // notifications.
  EXPECT_EQ(out, nullptr);
  ASSERT_TRUE(PumpUntil([&] { return cb->stopped; }));
  EXPECT_EQ(cb->stop_result, S_OK);
  EXPECT_EQ(cb->data, body);
}

// A remote page reaches no local file, and cannot tell an existing one from a missing one:
// the binding is refused before the file is looked at. A local page binds local files.
TEST(UrlMonikerTest, PageBindHostKeepsRemotePagesFromLocalFiles) {
  LoopbackServer server;
  const std::string body = PatternBytes(500, 3);
  const std::string existing = WriteTempFile(body);
  // Derived from the existing file's name, so the two targets differ only in whether the file is
  // there.
  const std::string missing = existing + ".missing";
  struct Case {
    std::string page;
    std::string target;
    HRESULT bind;
  };
  const std::string remote = server.Url("/objects/page.html");
  // The remote page tries several spellings of a file URL, in capitals and without the two
  // slashes, and for an existing and a missing file. All must give the same answer. The last case
  // shows that the target itself can be bound when the page is local.
  const Case kCases[] = {
      {remote, "file://" + existing, com::E_ACCESSDENIED},
      {remote, "file://" + missing, com::E_ACCESSDENIED},
      {remote, "FILE://" + existing, com::E_ACCESSDENIED},
      {remote, "file:" + existing, com::E_ACCESSDENIED},
      {"https://example.invalid/p.html", "file://" + existing, com::E_ACCESSDENIED},
      {"file:///tmp/page.html", "file://" + existing, com::MK_S_ASYNCHRONOUS},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.page + " -> " + c.target);
    ComPtr<IBindHost> host = CreatePageBindHost(c.page);
    ComPtr<IMoniker> moniker;
    std::u16string name = com::Utf8ToUtf16(c.target);
    // Making the moniker succeeds even for a forbidden target; the refusal belongs to the bind.
    ASSERT_EQ(host->CreateMoniker(name.data(), nullptr, moniker.Put(), 0), S_OK);
    ComPtr<Callback> cb = com::MakeComObject<Callback>();
    ComPtr<IBindCtx> context;
    ASSERT_EQ(CreateBindCtx(0, context.Put()), S_OK);
    void* out = nullptr;
    EXPECT_EQ(host->MonikerBindToStorage(moniker.Get(), context.Get(), cb.Get(), com::IStream::kIid,
                                         &out),
              c.bind);
    // A refused bind sends no stop, so pumping for one would wait in vain.
    if (c.bind == com::E_ACCESSDENIED) {
      EXPECT_FALSE(cb->started);
      EXPECT_TRUE(cb->data.empty());
      continue;
    }
    ASSERT_TRUE(PumpUntil([&] { return cb->stopped; }));
    EXPECT_EQ(cb->data, body);
  }
  // Removed only after the loop, since the last case reads the file.
  std::remove(existing.c_str());
}

TEST(UrlMonikerTest, MonikersAndContexts) {
  ComPtr<IMoniker> base;
  ASSERT_EQ(CreateURLMoniker(nullptr, u"http://host/a/b/page.html", base.Put()), S_OK);
  struct Case {
    bool with_base;
    const char16_t* url;
    std::string display;
  };
  // "../c.kvx" leaves /a/b/ for /a/, and an absolute URL ignores the base. Without a base a path
  // gets its file URL with the space escaped, while "relative.kvx" is kept as it is.
  const Case kCases[] = {
      {true, u"../c.kvx", "http://host/a/c.kvx"},
      {true, u"https://other/x", "https://other/x"},
      {false, u"/srv/my file.kvx", "file:///srv/my%20file.kvx"},
      {false, u"http://host/x", "http://host/x"},
      {false, u"relative.kvx", "relative.kvx"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.display);
    ComPtr<IMoniker> m;
    ASSERT_EQ(CreateURLMoniker(c.with_base ? base.Get() : nullptr, c.url, m.Put()), S_OK);
    EXPECT_EQ(DisplayName(m.Get()), c.display);
  }
  IMoniker* none = nullptr;
  EXPECT_EQ(CreateURLMoniker(nullptr, nullptr, &none), com::E_INVALIDARG);
  EXPECT_EQ(CreateURLMoniker(nullptr, u"", &none), com::E_INVALIDARG);
  EXPECT_EQ(CreateURLMoniker(nullptr, u"x", nullptr), com::E_POINTER);

  ComPtr<IBindCtx> context;
  ASSERT_EQ(CreateBindCtx(0, context.Put()), S_OK);
  ComPtr<Callback> first = com::MakeComObject<Callback>();
  ComPtr<Callback> second = com::MakeComObject<Callback>();
  ComPtr<IBindStatusCallback> previous;
  // Nothing was registered before, so previous comes back null with S_OK.
  EXPECT_EQ(RegisterBindStatusCallback(context.Get(), first.Get(), previous.Put(), 0), S_OK);
  EXPECT_FALSE(previous);
  EXPECT_EQ(RegisterBindStatusCallback(context.Get(), second.Get(), previous.Put(), 0), S_OK);
  EXPECT_EQ(previous.Get(), static_cast<IBindStatusCallback*>(first.Get()));
  // first has been replaced and is no longer the registered callback, so revoking it is refused
  // and leaves second in place for the next line. Revoking second twice fails the second time.
  EXPECT_EQ(RevokeBindStatusCallback(context.Get(), first.Get()), com::E_INVALIDARG);
  EXPECT_EQ(RevokeBindStatusCallback(context.Get(), second.Get()), S_OK);
  EXPECT_EQ(RevokeBindStatusCallback(context.Get(), second.Get()), com::E_INVALIDARG);
}

TEST(UrlMonikerTest, ParseUrl) {
  struct Case {
    const char16_t* input;
    DWORD action;
    HRESULT result;
    std::u16string output;
  };
  // Covers both directions, text that does not fit its action, and an action that is not handled
  // here and answers INET_E_DEFAULT_ACTION.
  const Case kCases[] = {
      {u"/srv/a b.kvx", com::PARSE_URL_FROM_PATH, S_OK, u"file:///srv/a%20b.kvx"},
      {u"http://h/x", com::PARSE_URL_FROM_PATH, S_OK, u"http://h/x"},
      {u"relative/x", com::PARSE_URL_FROM_PATH, com::E_INVALIDARG, u""},
      {u"file:///srv/a%20b.kvx", com::PARSE_PATH_FROM_URL, S_OK, u"/srv/a b.kvx"},
      {u"http://h/x", com::PARSE_PATH_FROM_URL, com::E_INVALIDARG, u""},
      {u"http://h/x", com::PARSE_CANONICALIZE, com::INET_E_DEFAULT_ACTION, u""},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(com::Utf16ToUtf8(c.input));
    // Longer than every expected output, so no case fails for lack of room; the short buffer is
    // tested after the loop.
    com::OLECHAR out[64] = {};
    DWORD length = 0;
    EXPECT_EQ(CoInternetParseUrl(c.input, c.action, 0, out, 64, &length, 0), c.result);
    // The output and length are compared only on success, as the refused cases produce no text.
    if (c.result == S_OK) {
      EXPECT_EQ(std::u16string(out), c.output);
      EXPECT_EQ(length, c.output.size());
    }
  }
  // Four characters cannot hold the result, so the call reports the size needed. That size counts
  // the terminating 0, unlike the length compared in the loop.
  com::OLECHAR small[4];
  DWORD needed = 0;
  EXPECT_EQ(CoInternetParseUrl(u"/srv/x", com::PARSE_URL_FROM_PATH, 0, small, 4, &needed, 0),
            com::E_POINTER);
  EXPECT_EQ(needed, 14u);  // "file:///srv/x" and its 0
}

}  // namespace
}  // namespace platform::net
