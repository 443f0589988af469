#pragma once
#include <any>
#include <functional>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <typeindex>

namespace packages {

std::string typeName(const std::type_info& type);

// A service locator: one lazily created instance per registered type.
class GetIt {
 public:
  // The process's locator. The one singleton accessor allowed in the code (scripts/check-layers): the
  // app's design names the global `locator`; whoever registers takes the registration out again.
  static GetIt& instance();

  // Fails when T is registered already.
  template <class T>
  void registerLazySingleton(std::function<std::shared_ptr<T>()> factory) {
    const std::type_index key(typeid(T));
    if (entries_.count(key))
      throw std::logic_error("Object/factory with type " + typeName(typeid(T)) +
                             " is already registered inside GetIt.");
    Entry entry;
    entry.create = [factory = std::move(factory)]() -> std::any { return std::shared_ptr<T>(factory()); };
    entries_.emplace(key, std::move(entry));
  }

  // The one instance, created by its factory at the first lookup. Fails when T is not registered.
  template <class T>
  std::shared_ptr<T> get() {
    auto it = entries_.find(std::type_index(typeid(T)));
    if (it == entries_.end())
      throw std::logic_error("GetIt: Object/factory with type " + typeName(typeid(T)) +
                             " is not registered inside GetIt.");
    if (!it->second.instance.has_value()) it->second.instance = it->second.create();
    return std::any_cast<std::shared_ptr<T>>(it->second.instance);
  }

  template <class T>
  bool isRegistered() const {
    return entries_.count(std::type_index(typeid(T))) > 0;
  }

  // Takes T's registration (and its instance, if made) out again; nothing when T is not registered.
  template <class T>
  void unregister() {
    entries_.erase(std::type_index(typeid(T)));
  }

  // Forgets every registration and instance (between tests).
  void reset() { entries_.clear(); }

 private:
  struct Entry {
    std::function<std::any()> create;
    std::any instance;
  };
  std::map<std::type_index, Entry> entries_;
};

}  // namespace packages
