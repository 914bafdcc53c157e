// The UI process's side of the web-process extension: a private socket whose requests
// (a page script's synchronous questions) are answered from the GLib main loop, one
// answer frame for each request frame. One server serves every view of the process; each
// view registers its page, and only the documents its rule allows are answered (see
// member_documents.h).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/web/member_documents.h"
#include "platform/web/member_request.h"

namespace platform::web {

class MemberServer {
 public:
  // Listens on a new socket in a private temporary folder (both removed on destruction);
  // path() is empty when that failed.
  MemberServer();
  ~MemberServer();
  MemberServer(const MemberServer&) = delete;
  MemberServer& operator=(const MemberServer&) = delete;

  const std::string& path() const;
  MemberDocuments& documents();

  class State;

 private:
  std::unique_ptr<State> state_;
};

// The process's server, made on first use and kept until exit, whose socket the extension
// of every web process WebKit starts (the default context's) connects to.
MemberServer& SharedMemberServer();

// A view's page registered with a server for as long as this lives.
class MemberPage {
 public:
  MemberPage(MemberServer* server, uint64_t page, DocumentRule rule);
  ~MemberPage();
  MemberPage(const MemberPage&) = delete;
  MemberPage& operator=(const MemberPage&) = delete;

  // Answers the page's document through handler (UI thread, from the main loop); without
  // one, its requests fail.
  void SetHandler(MemberDocuments::Handler handler);
  // The page's document is gone: nothing it asks from now on is answered.
  void EndDocument();

 private:
  MemberServer* server_;
  uint64_t page_;
};

}  // namespace platform::web
