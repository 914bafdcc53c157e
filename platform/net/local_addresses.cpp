/*
 * Compares the text of an address with fixed forms first, then with the text of each interface
 * address the system lists at the time of the call. No network traffic is involved, and nothing is
 * kept between calls.
 */
#include "platform/net/local_addresses.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <netinet/in.h>

#include <string>

namespace platform::net {

bool IsThisMachine(std::string_view address) {
  if (address == "0.0.0.0" || address.starts_with("127.") || address == "[::]" ||
      address == "[::1]")
    return true;
  ifaddrs* list = nullptr;
  // The fixed forms are answered above, so a failed listing affects interface addresses only.
  if (getifaddrs(&list) != 0) return false;
  bool found = false;
  for (const ifaddrs* i = list; i != nullptr && !found; i = i->ifa_next) {
    // getifaddrs lists interfaces without an address too, with a null ifa_addr.
    if (i->ifa_addr == nullptr) continue;
    char text[INET6_ADDRSTRLEN] = {};
    if (i->ifa_addr->sa_family == AF_INET) {
      const auto* in = reinterpret_cast<const sockaddr_in*>(i->ifa_addr);
      found = inet_ntop(AF_INET, &in->sin_addr, text, sizeof text) && address == text;
    } else if (i->ifa_addr->sa_family == AF_INET6) {
      const auto* in6 = reinterpret_cast<const sockaddr_in6*>(i->ifa_addr);
      // A link-local address is reached only through its interface, named by a zone the
      // lists refuse anyway.
      if (IN6_IS_ADDR_LINKLOCAL(&in6->sin6_addr)) continue;
      found = inet_ntop(AF_INET6, &in6->sin6_addr, text, sizeof text) &&
              address == "[" + std::string(text) + "]";
    }
  }
  freeifaddrs(list);
  return found;
}

}  // namespace platform::net
