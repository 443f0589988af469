// The server's self-signed certificate, made with the openssl command the
// first time a data dir is used and kept there for later runs.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include "server_impl.h"

extern char** environ;

namespace devserver {
namespace {

namespace fs = std::filesystem;

// Runs openssl with a fixed argument vector (no shell); its diagnostics go to
// `logFile` and, on failure, into the exception.
void runOpenssl(const std::vector<std::string>& args, const std::string& logFile) {
  std::vector<char*> argv;
  argv.reserve(args.size() + 1);
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, logFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  pid_t pid = 0;
  int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) throw std::runtime_error("cannot run openssl: " + std::string(std::strerror(rc)));
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) throw std::runtime_error("waitpid failed");
  }
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::ifstream in(logFile);
    std::string diag((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    throw std::runtime_error("openssl failed: " + diag);
  }
}

}  // namespace

void DevServer::Impl::makeCertificate() {
  if (fs::exists(certFile()) && fs::exists(keyFile())) return;
  runOpenssl({"openssl",
              "req",
              "-x509",
              "-newkey",
              "ec",
              "-pkeyopt",
              "ec_paramgen_curve:prime256v1",
              "-nodes",
              "-keyout",
              keyFile(),
              "-out",
              certFile(),
              "-days",
              "3650",
              "-subj",
              "/CN=127.0.0.1",
              "-addext",
              "subjectAltName=IP:127.0.0.1,DNS:localhost",
              "-addext",
              "extendedKeyUsage=serverAuth"},
             dataDir + "/openssl.log");
  fs::permissions(keyFile(), fs::perms::owner_read | fs::perms::owner_write);
}

}  // namespace devserver
