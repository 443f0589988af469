#pragma once
#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/runtime/future.h"

namespace packages {

// A failure to reach the name service or to find the host: the machine is offline, the resolver
// does not answer, or the name does not exist. Anything else (a malformed request, no memory) is
// reported as another kind of error.
class SocketException : public std::runtime_error {
 public:
  explicit SocketException(const std::string& message) : std::runtime_error(message) {}
};

struct InternetAddress {
  std::string address;              // numeric text form
  std::vector<uint8_t> rawAddress;  // 4 bytes for IPv4, 16 for IPv6
};

// A blocking resolver: the machine's (resolveWithGetaddrinfo), or one a test hands to whoever looks
// names up. Called on a worker thread, so what it captures must be safe to use there.
using HostResolver = std::function<std::vector<InternetAddress>(const std::string& host)>;
std::vector<InternetAddress> resolveWithGetaddrinfo(const std::string& host);

// Looks a host name up with `resolver` (by default the machine's DNS) on a worker thread; completes
// on the UI thread with the addresses in the resolver's order, or fails with SocketException or
// another error as described above.
engine::Future<std::vector<InternetAddress>> lookupHost(std::string host,
                                                        HostResolver resolver = resolveWithGetaddrinfo);

}  // namespace packages
