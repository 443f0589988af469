// dev_server [--port N] [--data-dir DIR] [--fixture-dir DIR]
//
// Serves until SIGINT or SIGTERM. The one line it prints tells a launcher
// where to connect and which certificate to trust.
#include <csignal>
#include <cstdio>
#include <exception>
#include <iostream>
#include <string>
#include <string_view>

#include "dev_server.h"

namespace {

int usage() {
  std::cerr << "usage: dev_server [--port N] [--data-dir DIR] [--fixture-dir DIR]\n";
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  devserver::Options options;
  for (int i = 1; i < argc; ++i) {
    std::string_view arg = argv[i];
    if (i + 1 >= argc) return usage();
    std::string value = argv[++i];
    if (arg == "--port") {
      try {
        options.port = std::stoi(value);
      } catch (const std::exception&) {
        return usage();
      }
      if (options.port < 0 || options.port > 65535) return usage();
    } else if (arg == "--data-dir") {
      options.dataDir = value;
    } else if (arg == "--fixture-dir") {
      options.fixtureDir = value;
    } else {
      return usage();
    }
  }

  // Block the stop signals before any thread starts, so that every server
  // thread inherits the mask and only sigwait below receives them.
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGINT);
  sigaddset(&stopSignals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

  try {
    devserver::DevServer server(options);
    server.start();
    std::cout << "dev_server listening on " << server.host() << " ca=" << server.caFile() << std::endl;
    int received = 0;
    sigwait(&stopSignals, &received);
    server.stop();
  } catch (const std::exception& e) {
    std::cerr << "dev_server: " << e.what() << "\n";
    return 1;
  }
  return 0;
}
