#pragma once
// Secrets in the desktop's Secret Service (libsecret): entries outlive the process and belong to the user.

#include <string>
#include <string_view>

#include "keychain/backend.hpp"

namespace brevant::keychain {

// How one entry is addressed in the Secret Service: the attributes "service" and "account" of the
// generic schema, and a label (the account, a full stop, the service) for the user's keyring manager.
struct CredentialEntry {
  std::string service;
  std::string account;
  std::string label;
};

// Checks that service and account can travel as Secret Service attributes (UTF-8 without NUL bytes).
std::expected<CredentialEntry, std::string> credential_entry(std::string_view service,
                                                             std::string_view account);

class SecretServiceBackend final : public CredentialBackend {
 public:
  explicit SecretServiceBackend(std::string_view service) : service_(service) {}

  std::expected<std::optional<Secret>, std::string> get(std::string_view account) override;
  Status set(std::string_view account, std::string_view secret) override;
  Status remove(std::string_view account) override;

 private:
  std::string_view service_;
};

}  // namespace brevant::keychain
