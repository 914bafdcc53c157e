/*
 * Checks the server's replies byte for byte by talking to it over a bare socket, since an HTTP
 * client would hide the very faults being tested. A table of paths gives the start and end
 * expected of each reply. The TLS server is checked only for its address and certificate, without
 * a handshake, and the byte pattern for repeatability.
 */
#include "platform/net/testing/loopback_server.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>

namespace platform::net::testing {
namespace {

// Sends one request over a plain socket and returns everything the server sent until it
// closed the connection.
std::string Fetch(uint16_t port, const std::string& path) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(port);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    ::close(fd);
    return "connect failed";
  }
  const std::string request = "GET " + path + " HTTP/1.1\r\nHost: x\r\n\r\n";
  ::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
  std::string reply;
  char buffer[4096];
  // Relies on the server closing after each response; on a connection kept open this loop would
  // not end.
  for (long n; (n = ::recv(fd, buffer, sizeof buffer, 0)) > 0;) reply.append(buffer, n);
  ::close(fd);
  return reply;
}

// The misbehaviours are what other tests rely on: each reply is checked on the wire.
TEST(LoopbackServerTest, CannedResponsesOnTheWire) {
  LoopbackServer server;
  ASSERT_TRUE(server.ok());
  server.Serve("/body", LoopbackServer::Body("hello"));
  server.Serve("/midway", LoopbackServer::CloseMidway("abcdefgh", 3));
  server.Serve("/truncated", LoopbackServer::Truncated("abc", 10));
  server.Serve("/404", LoopbackServer::Status(404, "gone"));
  server.Serve("/slow", LoopbackServer::Slow("abcde", 2, 1));
  server.Serve("/moved", LoopbackServer::Redirect("/body", 301));
  struct Case {
    const char* path;
    std::string head;  // the status line
    std::string tail;  // how the reply ends
  };
  // The tails begin in the headers, so they also pin how the body is framed. For "/midway" the
  // tail ends after the chunk "abc", which proves that no final empty chunk follows.
  const Case kCases[] = {
      {"/body", "HTTP/1.1 200 OK", "Content-Length: 5\r\n\r\nhello"},
      {"/midway", "HTTP/1.1 200 OK", "Transfer-Encoding: chunked\r\n\r\n3\r\nabc\r\n"},
      {"/truncated", "HTTP/1.1 200 OK", "Content-Length: 10\r\n\r\nabc"},
      {"/404", "HTTP/1.1 404 Not Found", "Content-Length: 4\r\n\r\ngone"},
      {"/nothing", "HTTP/1.1 404 Not Found", "Content-Length: 0\r\n\r\n"},
      {"/slow", "HTTP/1.1 200 OK", "Content-Length: 5\r\n\r\nabcde"},
      {"/moved", "HTTP/1.1 301 Moved Permanently",
       "Location: /body\r\n"
       "Content-Length: 0\r\n\r\n"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.path);
    const std::string reply = Fetch(server.port(), c.path);
    EXPECT_EQ(reply.substr(0, c.head.size()), c.head);
    // Stops the test on a short reply, for which the subtraction below would wrap round.
    ASSERT_GE(reply.size(), c.tail.size());
    EXPECT_EQ(reply.substr(reply.size() - c.tail.size()), c.tail);
  }
  // Still 1 although "/moved" points to this path: Fetch does not follow redirects.
  EXPECT_EQ(server.Requests("/body"), 1u);
  EXPECT_EQ(server.Requests("/nothing"), 1u);
  EXPECT_EQ(server.Url("/x"), "http://127.0.0.1:" + std::to_string(server.port()) + "/x");
  EXPECT_TRUE(server.CertificatePem().empty());

  LoopbackServer tls(LoopbackServer::Transport::kHttps);
  ASSERT_TRUE(tls.ok());
  EXPECT_EQ(tls.Url("/x").substr(0, 8), "https://");
  EXPECT_EQ(tls.CertificatePem().substr(0, 27), "-----BEGIN CERTIFICATE-----");
}

TEST(LoopbackServerTest, PatternBytesDifferBySeed) {
  EXPECT_EQ(PatternBytes(64, 1), PatternBytes(64, 1));
  EXPECT_NE(PatternBytes(64, 1), PatternBytes(64, 2));
  // A longer pattern must begin with the shorter one of the same seed, so a test can check part of
  // a download against a pattern of just that length.
  EXPECT_EQ(PatternBytes(100, 3).substr(0, 64), PatternBytes(64, 3));
}

}  // namespace
}  // namespace platform::net::testing
