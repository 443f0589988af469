#pragma once
#include <optional>
#include <string>

#include "app/prelude.h"
#include "engine/channels/binary_messenger.h"

namespace app {

// The signed-in session. Its token is never printed or logged, and the record is stored only
// in the protected credential store.
class SessionData {
 public:
  static constexpr const char* kStorageEntry = "VINTREL@SESSION";

  SessionData() = default;

  // Runs the strict key check, then reads each field; a JSON null is taken as none and a value
  // of the wrong type fails.
  static SessionData fromJson(const Json& json);
  Json toMap() const;

  // The record in the credential store reached on `messenger`.
  Future<void> persistSession(engine::BinaryMessenger& messenger, const SessionData& session) const;
  Future<std::optional<SessionData>> getPrevSession(engine::BinaryMessenger& messenger) const;
  Future<void> clearSession() const;

  const std::optional<std::string>& userId() const { return userId_; }
  const std::optional<std::string>& token() const { return token_; }
  const std::optional<std::string>& firstName() const { return firstName_; }
  const std::optional<std::string>& lastName() const { return lastName_; }
  const std::optional<std::string>& accountName() const { return accountName_; }
  // The same session without its token: what is kept of a session that the server ended.
  SessionData withoutToken() const {
    SessionData copy = *this;
    copy.token_.reset();
    return copy;
  }

 private:
  std::optional<std::string> userId_;
  std::optional<std::string> token_;
  std::optional<std::string> firstName_;
  std::optional<std::string> lastName_;
  std::optional<std::string> expiry_;
  std::optional<Json> organisation_;
  std::optional<std::string> accountName_;
  std::optional<std::string> role_;
};

}  // namespace app
