/*
 * Converts the session record to and from JSON and keeps it as one JSON text in the secure storage
 * entry kStorageEntry. fromJson takes null as none and fails with a type message when a value has
 * the wrong type. toMap writes the same eight keys back, nulls included, so a stored record passes
 * the same reading. getPrevSession gives none when nothing is stored and fails on text that is not
 * JSON.
 */
#include "app/BLoCs/vintrel-loginbloc/session_data.h"

#include <stdexcept>

#include "app/developerTools/compare_injested_json_to_data_class_expected_keys.h"
#include "packages/secure_storage/secure_storage.h"

namespace app {
namespace {

std::optional<std::string> text(const Json& json, const char* key) {
  // at fails on a missing key, so every key is required here.
  const auto& v = json.at(key);
  if (v.is_null()) return std::nullopt;
  if (!v.is_string())
    throw std::runtime_error(std::string("type '") + v.type_name() + "' is not a subtype of type 'String?' of '" + key +
                             "'");
  return v.get<std::string>();
}

Json orNull(const std::optional<std::string>& v) { return v ? Json(*v) : Json(nullptr); }

}  // namespace

SessionData SessionData::fromJson(const Json& json) {
  compareInjestedJsonToDataClassExpectedKeys(
      json, {"user_id", "token", "first_name", "last_name", "expires", "organisation", "account_name", "role"});
  SessionData s;
  s.userId_ = text(json, "user_id");
  s.token_ = text(json, "token");
  s.firstName_ = text(json, "first_name");
  s.lastName_ = text(json, "last_name");
  s.expiry_ = text(json, "expires");
  const auto& organisation = json.at("organisation");
  if (!organisation.is_null()) {
    if (!organisation.is_object())
      throw std::runtime_error(std::string("type '") + organisation.type_name() +
                               "' is not a subtype of type 'Map<String, dynamic>?' of 'organisation'");
    // The organisation is kept as a whole JSON object without checking its contents; any
    // non-object other than null fails.
    s.organisation_ = organisation;
  }
  s.accountName_ = text(json, "account_name");
  s.role_ = text(json, "role");
  return s;
}

Json SessionData::toMap() const {
  // Every field is written, absent ones as null, so fromJson finds all its keys when the record is
  // read back.
  return {{"user_id", orNull(userId_)},           {"token", orNull(token_)},
          {"first_name", orNull(firstName_)},     {"last_name", orNull(lastName_)},
          {"expires", orNull(expiry_)},           {"organisation", organisation_ ? *organisation_ : Json(nullptr)},
          {"account_name", orNull(accountName_)}, {"role", orNull(role_)}};
}

Future<void> SessionData::persistSession(engine::BinaryMessenger& messenger, const SessionData& session) const {
  // The session passed in is stored, token included, not this object; the entry is overwritten
  // each time.
  return packages::SecureStorage(messenger).write(kStorageEntry, session.toMap().dump());
}

// The messenger is not copyable and lives for the run in the engine.
// NOLINTNEXTLINE(cppcoreguidelines-avoid-reference-coroutine-parameters)
Future<std::optional<SessionData>> SessionData::getPrevSession(engine::BinaryMessenger& messenger) const {
  auto stored = co_await packages::SecureStorage(messenger).read(kStorageEntry);
  if (!stored) co_return std::nullopt;
  // A stored text that does not decode fails here, without showing the text.
  Json json = engine::tryParseJson(*stored);
  if (json.is_discarded()) throw std::runtime_error("The stored session is not valid JSON");
  co_return fromJson(json);
}

// Completes at once and removes nothing; signOut deletes the stored entry itself before calling
// this.
Future<void> SessionData::clearSession() const { return Future<void>::value(); }

}  // namespace app
