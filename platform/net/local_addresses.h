// This machine's own addresses: a server listening on all addresses is reached through
// each of them, so a list that names one of them names them all.
#pragma once

#include <string_view>

namespace platform::net {

// Whether `address` reaches this machine: the unspecified addresses (0.0.0.0, [::]), every
// loopback address (127.0.0.0/8, [::1]) and each address assigned to one of its interfaces
// now (read when asked: they change). `address` is canonical: dotted IPv4, or compressed
// IPv6 in brackets as inet_ntop writes it.
bool IsThisMachine(std::string_view address);

}  // namespace platform::net
