#pragma once

namespace app {

// The base of the service container and of every service.
class Bloc {
 public:
  virtual ~Bloc() = default;
  virtual void dispose() = 0;
};

}  // namespace app
