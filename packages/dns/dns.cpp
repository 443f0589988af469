/*
 * Resolves host names to numeric addresses with getaddrinfo and runs that blocking lookup on a
 * worker thread. resolveWithGetaddrinfo sorts resolver failures into SocketException or
 * runtime_error by error code. It keeps only IPv4 and IPv6 entries, each stored both as text and
 * as raw bytes. lookupHost uses that resolver when no other is given and wraps the call in a
 * future.
 */
#include "packages/dns/dns.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstring>
#include <memory>

#include "engine/runtime/worker.h"

namespace packages {
namespace {

// An unreachable or silent resolver, an unknown name and a system error count as socket failures;
// EAI_NODATA and EAI_ADDRFAMILY are included only where the platform defines them.
bool isSocketError(int code) {
  switch (code) {
    case EAI_AGAIN:
    case EAI_FAIL:
    case EAI_NONAME:
#ifdef EAI_NODATA
    case EAI_NODATA:
#endif
#ifdef EAI_ADDRFAMILY
    case EAI_ADDRFAMILY:
#endif
    case EAI_SYSTEM:
      return true;
    default:
      return false;
  }
}

}  // namespace

std::vector<InternetAddress> resolveWithGetaddrinfo(const std::string& host) {
  if (host.empty()) throw std::invalid_argument("No host name to look up");
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  const int code = getaddrinfo(host.c_str(), nullptr, &hints, &found);
  if (code != 0) {
    std::string text = "Failed host lookup: '" + host + "' (" +
                       (code == EAI_SYSTEM ? std::string(std::strerror(errno)) : std::string(gai_strerror(code))) + ")";
    if (isSocketError(code)) throw SocketException(text);
    throw std::runtime_error(text);
  }
  // Owns the list from here, so it is freed on every return.
  std::unique_ptr<addrinfo, decltype(&freeaddrinfo)> list(found, freeaddrinfo);
  std::vector<InternetAddress> addresses;
  for (addrinfo* a = found; a; a = a->ai_next) {
    InternetAddress entry;
    char text[INET6_ADDRSTRLEN] = {};
    if (a->ai_family == AF_INET) {
      auto* in = reinterpret_cast<const sockaddr_in*>(a->ai_addr);
      auto* bytes = reinterpret_cast<const uint8_t*>(&in->sin_addr);
      entry.rawAddress.assign(bytes, bytes + 4);
      inet_ntop(AF_INET, &in->sin_addr, text, sizeof text);
    } else if (a->ai_family == AF_INET6) {
      auto* in6 = reinterpret_cast<const sockaddr_in6*>(a->ai_addr);
      auto* bytes = reinterpret_cast<const uint8_t*>(&in6->sin6_addr);
      entry.rawAddress.assign(bytes, bytes + 16);
      inet_ntop(AF_INET6, &in6->sin6_addr, text, sizeof text);
    } else {
      // Other address families are skipped, so a successful lookup can still return an empty list.
      continue;
    }
    entry.address = text;
    addresses.push_back(std::move(entry));
  }
  return addresses;
}

engine::Future<std::vector<InternetAddress>> lookupHost(std::string host, HostResolver resolver) {
  // An empty std::function passed in explicitly also falls back to the machine's resolver.
  if (!resolver) resolver = resolveWithGetaddrinfo;
  return engine::runInWorker([resolver = std::move(resolver), host = std::move(host)] { return resolver(host); });
}

}  // namespace packages
