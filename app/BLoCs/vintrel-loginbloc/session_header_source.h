#pragma once
#include "packages/http/http_client.h"

namespace app {

// What the REST client needs of the sign-in service: the identifying headers of the current
// session, and nothing else of it.
class SessionHeaderSource {
 public:
  virtual ~SessionHeaderSource() = default;
  // user-id and authorization of the signed-in session. Fails with "No signed-in session" when
  // there is none (or it lacks the user id or the token).
  virtual packages::http::Headers sessionHeaders() const = 0;
};

}  // namespace app
