// The UI process's side of the web-process extension: a private socket whose requests
// (a page script's synchronous questions) are answered from the GLib main loop, one
// answer frame for each request frame.
#pragma once

#include <functional>
#include <memory>
#include <string>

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
  // Answers each request on the UI thread; without one, requests fail.
  void SetHandler(std::function<MemberAnswer(const MemberRequest&)> handler);

  class State;

 private:
  std::unique_ptr<State> state_;
};

// Hands path to the extension of the next web process WebKit starts (the default
// context's), from the extensions folder of this build.
void UseMemberSocket(const std::string& path);

}  // namespace platform::web
