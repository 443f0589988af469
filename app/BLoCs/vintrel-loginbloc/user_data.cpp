#include "app/BLoCs/vintrel-loginbloc/user_data.h"

#include <stdexcept>

#include "packages/shared_preferences/shared_preferences.h"

namespace app {

// The messenger is not copyable and lives for the run in the engine.
// NOLINTNEXTLINE(cppcoreguidelines-avoid-reference-coroutine-parameters)
Future<UserData> UserData::loadPrevProfile(engine::BinaryMessenger& messenger) const {
  auto prefs = co_await packages::SharedPreferences::getInstance(messenger);
  auto list = prefs->getStringList(kPreferenceKey);
  if (!list) throw std::runtime_error("No stored profile");
  if (list->size() < 9)
    throw std::runtime_error("RangeError (index): Invalid value: Not in inclusive range 0.." +
                             std::to_string(static_cast<long long>(list->size()) - 1) + ": 8");
  co_return UserData((*list)[3], (*list)[4], (*list)[8]);
}

}  // namespace app
