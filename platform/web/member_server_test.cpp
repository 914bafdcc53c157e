// Which documents the member bridge answers, tried from the side of a page that should not
// be answered: a page the first one navigated to, a window it opened, a guessed or
// remembered token, a page that closes mid-call. Then the socket the web processes ask on.
#include "platform/web/member_server.h"

#include <glib.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "platform/web/member_documents.h"

namespace platform::web {
namespace {

constexpr uint64_t kPage = 7, kOtherPage = 8, kPopup = 9;

MemberRequest Get(uint64_t page, const DocumentToken& token, const std::string& name = "SRC") {
  return {MemberOp::kGet, page, token, 0, name, {}};
}

MemberRequest Open(uint64_t page) { return {MemberOp::kOpen, page, {}, 0, "", {}}; }

// Opens a document of page: its token, or nothing when refused.
std::optional<DocumentToken> OpenDocument(MemberDocuments* documents, uint64_t page) {
  const MemberAnswer answer = documents->Answer(Open(page));
  DocumentToken token{};
  if (!answer.ok) return std::nullopt;
  EXPECT_TRUE(ParseToken(answer.text, &token)) << answer.text;
  return token;
}

// A page's controls: counts what reaches them.
struct Controls {
  int calls = 0;
  MemberDocuments::Handler Handler(const std::string& page_name) {
    return [this, page_name](const MemberRequest& request) {
      ++calls;
      return MemberAnswer{true, "\"" + page_name + " " + request.name + "\""};
    };
  }
};

bool Refused(const MemberAnswer& answer) {
  return !answer.ok && answer.text == MemberDocuments::kRefused;
}

TEST(MemberDocumentsTest, OnlyThePagesFirstDocumentIsAnswered) {
  MemberDocuments documents;
  Controls controls;
  documents.Add(kPage, DocumentRule::kFirstDocument, controls.Handler("page"));
  const auto first = OpenDocument(&documents, kPage);
  ASSERT_TRUE(first.has_value());
  EXPECT_EQ(documents.Answer(Get(kPage, *first)).text, "\"page SRC\"");
  EXPECT_EQ(controls.calls, 1);

  // The page navigates: the next document gets no token, and its opening withdraws the
  // first one's at once, before the host hears that the first document is gone.
  EXPECT_FALSE(OpenDocument(&documents, kPage).has_value());
  EXPECT_TRUE(Refused(documents.Answer(Get(kPage, *first))));
  documents.EndDocument(kPage);

  DocumentToken flipped = *first;
  flipped[5] ^= 1;
  const DocumentToken zero{};
  struct Case {
    const char* what;
    MemberRequest request;
  };
  const Case cases[] = {
      {"the gone document's remembered token", Get(kPage, *first)},
      {"a call with it", {MemberOp::kCall, kPage, *first, 0, "LoadKorvex", {"/etc/passwd"}}},
      {"a put with it", {MemberOp::kPut, kPage, *first, 0, "SRC", {"file:///etc/passwd"}}},
      {"the member list", {MemberOp::kList, kPage, *first, 0, "", {}}},
      {"a token one bit off", Get(kPage, flipped)},
      {"no token", Get(kPage, zero)},
      {"the token under another page", Get(kOtherPage, *first)},
  };
  for (const Case& c : cases) EXPECT_TRUE(Refused(documents.Answer(c.request))) << c.what;
  // A later document still gets nothing.
  EXPECT_FALSE(OpenDocument(&documents, kPage).has_value());
  EXPECT_EQ(controls.calls, 1);
}

TEST(MemberDocumentsTest, EachDocumentWithdrawsTheOneBefore) {
  MemberDocuments documents;
  Controls controls;
  documents.Add(kPage, DocumentRule::kEachDocument, controls.Handler("browser"));
  const auto first = OpenDocument(&documents, kPage);
  const auto second = OpenDocument(&documents, kPage);
  ASSERT_TRUE(first && second);
  EXPECT_NE(*first, *second);
  EXPECT_TRUE(Refused(documents.Answer(Get(kPage, *first))));
  EXPECT_TRUE(documents.Answer(Get(kPage, *second)).ok);
  documents.EndDocument(kPage);
  EXPECT_TRUE(Refused(documents.Answer(Get(kPage, *second))));
  const auto third = OpenDocument(&documents, kPage);
  ASSERT_TRUE(third.has_value());
  EXPECT_TRUE(documents.Answer(Get(kPage, *third)).ok);
  EXPECT_EQ(controls.calls, 2);
}

// Two views' pages and a window one of them opened (a page nobody registered): each
// document reaches only its own page's handler.
TEST(MemberDocumentsTest, PagesAnswerOnlyTheirOwnDocuments) {
  MemberDocuments documents;
  Controls a, b;
  documents.Add(kPage, DocumentRule::kFirstDocument, a.Handler("a"));
  documents.Add(kOtherPage, DocumentRule::kEachDocument, b.Handler("b"));
  const auto token_a = OpenDocument(&documents, kPage);
  const auto token_b = OpenDocument(&documents, kOtherPage);
  ASSERT_TRUE(token_a && token_b);
  EXPECT_FALSE(OpenDocument(&documents, kPopup).has_value());
  EXPECT_TRUE(Refused(documents.Answer(Get(kPopup, *token_a))));
  EXPECT_TRUE(Refused(documents.Answer(Get(kOtherPage, *token_a))));
  EXPECT_TRUE(Refused(documents.Answer(Get(kPage, *token_b))));
  EXPECT_EQ(documents.Answer(Get(kOtherPage, *token_b)).text, "\"b SRC\"");
  EXPECT_EQ(a.calls, 0);
  EXPECT_EQ(b.calls, 1);
  // A page that goes takes its documents with it.
  documents.Remove(kOtherPage);
  EXPECT_TRUE(Refused(documents.Answer(Get(kOtherPage, *token_b))));
  EXPECT_FALSE(OpenDocument(&documents, kOtherPage).has_value());
}

// The page closes while its call runs (the handler's own call ends or removes the page):
// the call finishes with its answer, and nothing of the page is answered after.
TEST(MemberDocumentsTest, APageThatClosesMidCall) {
  for (const bool remove : {false, true}) {
    SCOPED_TRACE(remove ? "removed" : "ended");
    MemberDocuments documents;
    std::string captured = "kept alive by the call";
    documents.Add(kPage, DocumentRule::kFirstDocument,
                  [&documents, remove, captured](const MemberRequest&) {
                    if (remove) {
                      documents.Remove(kPage);
                    } else {
                      documents.EndDocument(kPage);
                    }
                    // Reads the handler's own state after its page went.
                    return MemberAnswer{true, captured};
                  });
    const auto token = OpenDocument(&documents, kPage);
    ASSERT_TRUE(token.has_value());
    EXPECT_EQ(documents.Answer(Get(kPage, *token)).text, "kept alive by the call");
    EXPECT_TRUE(Refused(documents.Answer(Get(kPage, *token))));
  }
}

// A web process's side of the socket.
class Client {
 public:
  explicit Client(const std::string& path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    fd_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (connect(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
      close(fd_);
      fd_ = -1;
    }
  }
  ~Client() { Close(); }
  bool ok() const { return fd_ >= 0; }
  void Close() {
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
  }
  bool Send(const std::vector<uint8_t>& bytes) {
    return fd_ >= 0 && write(fd_, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
  }
  // Turns the main loop until the server answers or hangs up; nothing on a hang-up (or
  // when the loop runs dry for far longer than any run needs: a guard against hangs).
  std::optional<MemberAnswer> Receive() {
    bool given_up = false;
    const guint guard = g_timeout_add_seconds(
        30,
        +[](gpointer flag) {
          *static_cast<bool*>(flag) = true;
          return G_SOURCE_REMOVE;
        },
        &given_up);
    std::vector<uint8_t> bytes;
    std::optional<MemberAnswer> answer;
    while (fd_ >= 0 && !given_up) {
      pollfd p{fd_, POLLIN, 0};
      if (poll(&p, 1, 0) == 1) {
        uint8_t chunk[4096];
        const ssize_t n = read(fd_, chunk, sizeof chunk);
        if (n <= 0) break;
        bytes.insert(bytes.end(), chunk, chunk + n);
        if (bytes.size() >= 4) {
          const auto length = FrameLength(bytes.data());
          if (!length) break;
          if (bytes.size() >= 4 + *length) {
            MemberAnswer decoded;
            if (DecodeAnswer(bytes.data() + 4, *length, &decoded)) answer = decoded;
            break;
          }
        }
        continue;
      }
      g_main_context_iteration(nullptr, TRUE);
    }
    if (!given_up) g_source_remove(guard);
    return answer;
  }
  std::optional<MemberAnswer> Ask(const MemberRequest& request) {
    if (!Send(Frame(EncodeRequest(request)))) return std::nullopt;
    return Receive();
  }

 private:
  int fd_ = -1;
};

TEST(MemberServerTest, AnswersOnlyTheRegisteredDocumentOverItsSocket) {
  MemberServer server;
  ASSERT_FALSE(server.path().empty());
  Controls controls;
  std::optional<MemberPage> page(std::in_place, &server, kPage, DocumentRule::kFirstDocument);
  page->SetHandler(controls.Handler("page"));
  Client web(server.path());
  ASSERT_TRUE(web.ok());
  const auto opened = web.Ask(Open(kPage));
  ASSERT_TRUE(opened && opened->ok);
  DocumentToken token{};
  ASSERT_TRUE(ParseToken(opened->text, &token));
  EXPECT_EQ(web.Ask(Get(kPage, token))->text, "\"page SRC\"");
  // A popup in the same web process, and the next document of the page.
  EXPECT_FALSE(web.Ask(Open(kPopup))->ok);
  EXPECT_FALSE(web.Ask(Open(kPage))->ok);
  page->EndDocument();
  EXPECT_FALSE(web.Ask(Get(kPage, token))->ok);
  page.reset();
  EXPECT_FALSE(web.Ask(Get(kPage, token))->ok);
  EXPECT_EQ(controls.calls, 1);
  // A malformed frame ends its connection only.
  Client broken(server.path());
  ASSERT_TRUE(broken.Send({3, 0, 0, 0, 9, 9, 9}));
  EXPECT_FALSE(broken.Receive().has_value());
  EXPECT_TRUE(web.Ask(Open(kPopup)).has_value());
}

// The web process goes while its call runs (its page closed, or it crashed): writing the
// answer to the closed socket must not end the UI process, and the server goes on.
TEST(MemberServerTest, SurvivesAWebProcessThatGoesMidCall) {
  MemberServer server;
  Client web(server.path());
  MemberPage page(&server, kPage, DocumentRule::kFirstDocument);
  page.SetHandler([&web](const MemberRequest&) {
    web.Close();
    return MemberAnswer{true, std::string(60000, 'x')};
  });
  ASSERT_TRUE(web.ok());
  DocumentToken token{};
  ASSERT_TRUE(ParseToken(web.Ask(Open(kPage))->text, &token));
  EXPECT_FALSE(web.Ask(Get(kPage, token)).has_value());
  Client next(server.path());
  const auto answer = next.Ask(Get(kPage, token));
  ASSERT_TRUE(answer.has_value());
  EXPECT_EQ(answer->text.size(), 60000u);
}

}  // namespace
}  // namespace platform::web
