#pragma once
#include <optional>

#include "app/BLoCs/bloc.h"
#include "app/dataTypes/environment.h"
#include "app/prelude.h"

namespace app {

// The configuration holder. Nothing reads its Environment; the API client uses the container's.
class AppConfigBloc : public Bloc {
 public:
  explicit AppConfigBloc(StreamController<Environment> stream) : environmentStream_(std::move(stream)) {}

  // Stores a new Environment with nothing set and publishes it.
  void setEnviroment();
  const std::optional<Environment>& environment() const { return environment_; }
  Stream<Environment> environmentStream() const { return environmentStream_.stream(); }
  void dispose() override { environmentStream_.close(); }

 private:
  std::optional<Environment> environment_;
  StreamController<Environment> environmentStream_;
};

}  // namespace app
