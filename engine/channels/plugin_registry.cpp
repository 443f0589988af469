/*
 * Keeps one registrar per plugin name in first-registered order and looks names up by a linear
 * scan.
 */
#include "engine/channels/plugin_registry.h"

namespace engine {

PluginRegistrar& PluginRegistry::registrarForPlugin(const std::string& pluginName) {
  for (auto& r : registrars_)
    if (r->pluginName() == pluginName) return *r;
  // Held through unique_ptr, so a reference already returned stays valid when the vector grows.
  registrars_.push_back(std::make_unique<PluginRegistrar>(pluginName, messenger_));
  return *registrars_.back();
}

bool PluginRegistry::hasPlugin(const std::string& pluginName) const {
  for (auto& r : registrars_)
    if (r->pluginName() == pluginName) return true;
  return false;
}

std::vector<std::string> PluginRegistry::registeredPlugins() const {
  std::vector<std::string> names;
  names.reserve(registrars_.size());
  for (auto& r : registrars_) names.push_back(r->pluginName());
  return names;
}

}  // namespace engine
