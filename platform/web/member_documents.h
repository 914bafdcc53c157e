// Which documents the host answers member requests for. A view registers its page (its
// page id); the page's documents each ask for a token when they begin, and the host gives
// one only to the document the page's rule allows. A request is answered only with the
// page's current token: another page's, a withdrawn one (an earlier document's, or one of
// a document that is gone) or a made-up one gets an error, and the page's handler never
// sees it. UI thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>

#include "platform/web/member_request.h"

namespace platform::web {

enum class DocumentRule {
  // Only the page's first document: what the host answers for (a page's controls) belongs
  // to the document it was made for, not to the pages that one navigates to.
  kFirstDocument,
  // Each new document of the page, which withdraws the token of the one before (a
  // browser's own object, which every page it shows may reach).
  kEachDocument,
};

class MemberDocuments {
 public:
  using Handler = std::function<MemberAnswer(const MemberRequest&)>;

  // Answers the page's documents under rule through handler (replacing an earlier
  // registration of the page); a null handler fails every request of a document that has
  // its token.
  void Add(uint64_t page, DocumentRule rule, Handler handler);
  // Forgets the page: its documents are no longer answered.
  void Remove(uint64_t page);
  // Replaces the page's handler, keeping its documents' tokens.
  void SetHandler(uint64_t page, Handler handler);
  // The page's current document is gone (the main frame shows another): its token is
  // withdrawn; under kFirstDocument no later document gets one.
  void EndDocument(uint64_t page);

  // Answers one request: kOpen with a new token (or an error; under kFirstDocument a later
  // document's kOpen also withdraws the first one's token), the others through the
  // page's handler when they carry the page's current token. The handler may add, remove
  // or end pages, its own too, while it runs.
  MemberAnswer Answer(const MemberRequest& request);

  // The text of every refusal.
  static constexpr const char* kRefused = "0x80070005";

 private:
  struct Page {
    DocumentRule rule = DocumentRule::kFirstDocument;
    bool opened = false;  // a document has had a token
    bool ended = false;   // kFirstDocument: that document is gone
    std::optional<DocumentToken> token;
    std::shared_ptr<Handler> handler;
  };
  std::map<uint64_t, Page> pages_;
};

}  // namespace platform::web
