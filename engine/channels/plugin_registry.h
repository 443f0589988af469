#pragma once
#include <memory>
#include <string>
#include <vector>

#include "engine/channels/binary_messenger.h"

namespace engine {

// What one plugin registers with: the messenger, and a place to keep the plugin alive.
class PluginRegistrar {
 public:
  PluginRegistrar(std::string pluginName, BinaryMessenger& messenger)
      : pluginName_(std::move(pluginName)), messenger_(messenger) {}
  BinaryMessenger& messenger() { return messenger_; }
  const std::string& pluginName() const { return pluginName_; }
  void addPlugin(std::shared_ptr<void> plugin) { plugins_.push_back(std::move(plugin)); }

 private:
  std::string pluginName_;
  BinaryMessenger& messenger_;
  std::vector<std::shared_ptr<void>> plugins_;
};

class PluginRegistry {
 public:
  explicit PluginRegistry(BinaryMessenger& messenger) : messenger_(messenger) {}
  // One registrar per plugin name; asking again for a name gives the same one.
  PluginRegistrar& registrarForPlugin(const std::string& pluginName);
  bool hasPlugin(const std::string& pluginName) const;
  // Names in the order they were first registered.
  std::vector<std::string> registeredPlugins() const;

 private:
  BinaryMessenger& messenger_;
  std::vector<std::unique_ptr<PluginRegistrar>> registrars_;
};

}  // namespace engine
