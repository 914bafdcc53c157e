#include "platform/web/member_documents.h"

#include <sys/random.h>

#include <utility>

namespace platform::web {
namespace {

bool RandomToken(DocumentToken* out) {
  size_t done = 0;
  while (done < out->size()) {
    const ssize_t n = getrandom(out->data() + done, out->size() - done, 0);
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

// Not short-circuited, so that how long a comparison takes says nothing about the token.
bool SameToken(const DocumentToken& a, const DocumentToken& b) {
  uint8_t differ = 0;
  for (size_t i = 0; i < a.size(); ++i) differ |= static_cast<uint8_t>(a[i] ^ b[i]);
  return differ == 0;
}

}  // namespace

void MemberDocuments::Add(uint64_t page, DocumentRule rule, Handler handler) {
  Page entry;
  entry.rule = rule;
  entry.handler = std::make_shared<Handler>(std::move(handler));
  pages_[page] = std::move(entry);
}

void MemberDocuments::Remove(uint64_t page) { pages_.erase(page); }

void MemberDocuments::SetHandler(uint64_t page, Handler handler) {
  const auto it = pages_.find(page);
  // A new object: a call under way keeps the handler it started with.
  if (it != pages_.end()) it->second.handler = std::make_shared<Handler>(std::move(handler));
}

void MemberDocuments::EndDocument(uint64_t page) {
  const auto it = pages_.find(page);
  if (it == pages_.end()) return;
  it->second.token.reset();
  if (it->second.rule == DocumentRule::kFirstDocument) it->second.ended = true;
}

MemberAnswer MemberDocuments::Answer(const MemberRequest& request) {
  const MemberAnswer refused{false, kRefused};
  const auto it = pages_.find(request.page);
  if (it == pages_.end()) return refused;
  Page& page = it->second;
  if (request.op == MemberOp::kOpen) {
    if (page.ended || (page.rule == DocumentRule::kFirstDocument && page.opened)) {
      // The main frame shows a new document, so the first one is gone before any script
      // of the new one runs: a function of the old one, kept by a window it opened, must
      // not answer in between.
      page.token.reset();
      page.ended = true;
      return refused;
    }
    DocumentToken token;
    if (!RandomToken(&token)) return refused;
    page.opened = true;
    page.token = token;
    return {true, TokenText(token)};
  }
  if (!page.token || !SameToken(*page.token, request.token)) return refused;
  // Held for the call: the handler may remove its page, and with it the function running.
  const std::shared_ptr<Handler> handler = page.handler;
  if (!handler || !*handler) return {false, "no control"};
  return (*handler)(request);
}

}  // namespace platform::web
