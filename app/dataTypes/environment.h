#pragma once
#include <optional>
#include <string>

namespace app {

class Environment {
 public:
  Environment() = default;
  Environment(std::optional<std::string> environmentName, std::optional<std::string> baseApiURL)
      : environmentName(std::move(environmentName)), baseApiURL(std::move(baseApiURL)) {}

  void printEnvironment() const;

  std::optional<std::string> environmentName;
  // Host of the REST server, optionally with a port ("127.0.0.1:8443"); never a scheme or path.
  std::optional<std::string> baseApiURL;
  std::optional<std::string> debugFocus;
};

}  // namespace app
