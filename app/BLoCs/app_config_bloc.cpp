/*
 * Stores a fresh default Environment, then publishes that stored value to the stream's listeners.
 */
#include "app/BLoCs/app_config_bloc.h"

namespace app {

void AppConfigBloc::setEnviroment() {
  environment_ = Environment();
  environmentStream_.add(*environment_);
}

}  // namespace app
