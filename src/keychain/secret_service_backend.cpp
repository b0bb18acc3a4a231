/*
 * Maps the back end's three operations onto libsecret's blocking calls. Each one first turns
 * service and account into a checked CredentialEntry, then passes its attributes to libsecret and
 * converts a GError into an error text. Smart pointers release the GLib objects on every return
 * path. The backend object itself keeps only a view of the service name, whose text must outlive
 * it.
 */
#include "keychain/secret_service_backend.hpp"

#include <libsecret/secret.h>

#include <memory>
#include <string>

namespace brevant::keychain {
namespace {

// Static because callers receive a pointer to it. Zero-initialising the schema leaves the
// attribute after "account" without a name, which is how libsecret finds the end of the list.
const SecretSchema* entry_schema() {
  static const SecretSchema schema = [] {
    SecretSchema generic{};
    generic.name = "org.freedesktop.Secret.Generic";
    generic.flags = SECRET_SCHEMA_NONE;
    generic.attributes[0] = {"service", SECRET_SCHEMA_ATTRIBUTE_STRING};
    generic.attributes[1] = {"account", SECRET_SCHEMA_ATTRIBUTE_STRING};
    return generic;
  }();
  return &schema;
}

struct HashTableUnref {
  void operator()(GHashTable* table) const { g_hash_table_unref(table); }
};
struct SecretValueUnref {
  void operator()(SecretValue* value) const { secret_value_unref(value); }
};
using Attributes = std::unique_ptr<GHashTable, HashTableUnref>;
using Value = std::unique_ptr<SecretValue, SecretValueUnref>;

// The table borrows the entry's texts; the entry must outlive it.
Attributes attributes_of(const CredentialEntry& entry) {
  // Created without destroy functions, so releasing the table frees neither keys nor values. The
  // casts only satisfy GLib's non-const parameters; nothing writes through them.
  Attributes table(g_hash_table_new(g_str_hash, g_str_equal));
  g_hash_table_insert(table.get(), const_cast<char*>("service"), const_cast<char*>(entry.service.c_str()));
  g_hash_table_insert(table.get(), const_cast<char*>("account"), const_cast<char*>(entry.account.c_str()));
  return table;
}

// Turns libsecret's failure into the error text and frees it. A Secret Service that cannot be reached
// or is locked counts as no access; anything else as a failure of the storage itself.
std::string storage_error(GError* error) {
  // Every G_IO_ERROR counts as no access, whatever its code, while D-Bus and libsecret errors
  // count only for the listed codes.
  const bool no_access = error->domain == G_IO_ERROR ||
                         g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_SERVICE_UNKNOWN) ||
                         g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_NAME_HAS_NO_OWNER) ||
                         g_error_matches(error, SECRET_ERROR, SECRET_ERROR_IS_LOCKED);
  // Removes the D-Bus error name that GLib puts before a remote message, leaving the readable
  // part. The text has to be copied before the error is freed.
  g_dbus_error_strip_remote_error(error);
  std::string text = std::string(no_access ? "no access to the platform secure storage: "
                                           : "platform secure storage failure: ") +
                     error->message;
  g_error_free(error);
  return text;
}

bool is_attribute_text(std::string_view text) {
  return g_utf8_validate(text.data(), static_cast<gssize>(text.size()), nullptr);
}

}  // namespace

std::expected<CredentialEntry, std::string> credential_entry(std::string_view service,
                                                             std::string_view account) {
  // With an explicit length, g_utf8_validate also refuses NUL bytes.
  if (!is_attribute_text(service)) {
    return std::unexpected(std::string("credential service must be UTF-8 text without NUL characters"));
  }
  if (!is_attribute_text(account)) {
    return std::unexpected(std::string("credential account must be UTF-8 text without NUL characters"));
  }
  return CredentialEntry{
      .service = std::string(service),
      .account = std::string(account),
      .label = std::string(account) + "." + std::string(service),
  };
}

std::expected<std::optional<Secret>, std::string> SecretServiceBackend::get(std::string_view account) {
  auto entry = credential_entry(service_, account);
  if (!entry) return std::unexpected(entry.error());
  GError* error = nullptr;
  Value value(
      secret_password_lookupv_binary_sync(entry_schema(), attributes_of(*entry).get(), nullptr, &error));
  // A null result means either a failure or no such entry, so the error must be looked at before
  // the value.
  if (error != nullptr) return std::unexpected(storage_error(error));
  if (!value) return std::optional<Secret>();
  gsize length = 0;
  const gchar* bytes = secret_value_get(value.get(), &length);
  // Passing the length keeps NUL bytes inside the secret. The bytes belong to the value and are
  // copied before it is released.
  return std::optional<Secret>(Secret(bytes, length));
}

Status SecretServiceBackend::set(std::string_view account, std::string_view secret) {
  // The size is checked first, so an oversized secret never reaches the service.
  if (auto size = check_secret_size(secret); !size) return size;
  auto entry = credential_entry(service_, account);
  if (!entry) return std::unexpected(entry.error());
  // libsecret makes its own copy of the bytes. The content type marks them as binary, since a
  // secret need not be UTF-8.
  Value value(
      secret_value_new(secret.data(), static_cast<gssize>(secret.size()), "application/octet-stream"));
  GError* error = nullptr;
  if (!secret_password_storev_binary_sync(entry_schema(), attributes_of(*entry).get(),
                                          SECRET_COLLECTION_DEFAULT, entry->label.c_str(), value.get(),
                                          nullptr, &error)) {
    // storage_error reads through its argument, so a failure that comes without an error object
    // needs its own text.
    if (error == nullptr)
      return std::unexpected(std::string("platform secure storage failure: nothing was stored"));
    return std::unexpected(storage_error(error));
  }
  return {};
}

Status SecretServiceBackend::remove(std::string_view account) {
  auto entry = credential_entry(service_, account);
  if (!entry) return std::unexpected(entry.error());
  GError* error = nullptr;
  // False without an error only says that there was nothing to delete.
  secret_password_clearv_sync(entry_schema(), attributes_of(*entry).get(), nullptr, &error);
  if (error != nullptr) return std::unexpected(storage_error(error));
  return {};
}

}  // namespace brevant::keychain
