// No Qt header here: glib's headers use names that Qt defines as macros.
#include "net/proxy_secret.h"

#include <libsecret/secret.h>

namespace XNet {

namespace {

// The schema is built once. Its attribute names must match the "server" and "user" pairs every
// call below passes, and the nullptr entry ends the attribute list.
const SecretSchema* Schema() {
  static const SecretSchema schema = {"com.quorvin.Undelete.Proxy",
                                      SECRET_SCHEMA_NONE,
                                      {{"server", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                       {"user", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                       {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
                                      0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
  return &schema;
}

// Frees the GError when there is one and returns its message, or a fixed text when the call failed
// without one, so callers never free the error themselves.
std::string TakeError(GError* error) {
  std::string text = error && error->message ? error->message : "the secret store did not answer";
  if (error) g_error_free(error);
  return text;
}

}  // namespace

bool StoreProxyPassword(const std::string& server, const std::string& user, const std::string& password,
                        std::string& why) {
  GError* error = nullptr;
  const std::string label = "Quorvin Undelete proxy " + user + "@" + server;
  // The variadic attributes are name/value pairs closed by nullptr, and the label is what the
  // store's own tools show for this entry.
  const gboolean ok = secret_password_store_sync(Schema(), SECRET_COLLECTION_DEFAULT, label.c_str(), password.c_str(),
                                                 nullptr, &error, "server", server.c_str(), "user", user.c_str(),
                                                 nullptr);
  if (!ok) why = TakeError(error);
  return ok;
}

bool LookupProxyPassword(const std::string& server, const std::string& user, std::string& password) {
  password.clear();
  GError* error = nullptr;
  gchar* found = secret_password_lookup_sync(Schema(), nullptr, &error, "server", server.c_str(), "user", user.c_str(),
                                             nullptr);
  // A null result means either that no password matches or that the store failed. Both cases
  // answer false, and any error is dropped.
  if (!found) {
    TakeError(error);
    return false;
  }
  // The text is copied into the std::string before the store's buffer is released.
  password = found;
  secret_password_free(found);
  return true;
}

bool ClearProxyPassword(const std::string& server, const std::string& user) {
  GError* error = nullptr;
  const gboolean ok =
      secret_password_clear_sync(Schema(), nullptr, &error, "server", server.c_str(), "user", user.c_str(), nullptr);
  // The error text is discarded; callers get only the boolean.
  if (error) TakeError(error);
  return ok;
}

}  // namespace XNet
