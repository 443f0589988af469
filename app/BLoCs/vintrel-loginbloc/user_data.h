#pragma once
#include <optional>
#include <string>

#include "app/prelude.h"
#include "engine/channels/binary_messenger.h"

namespace app {

// A stored profile, read from the "@LOGINDATA" list of the preferences.
class UserData {
 public:
  static constexpr const char* kPreferenceKey = "@LOGINDATA";

  UserData() = default;
  UserData(std::string firstName, std::string lastName, std::string accountName)
      : firstName(std::move(firstName)), lastName(std::move(lastName)), accountName(std::move(accountName)) {}

  // Items 3, 4 and 8 of the list; fails when there is no list or it holds fewer than nine items.
  Future<UserData> loadPrevProfile(engine::BinaryMessenger& messenger) const;

  std::string firstName;
  std::string lastName;
  std::string accountName;
};

}  // namespace app
