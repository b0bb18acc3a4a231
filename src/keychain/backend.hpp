#pragma once
// The interface of a secret store: small byte strings addressed by a service and an account.

#include <cstddef>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "platform/result.hpp"

namespace brevant::keychain {

// A secret's bytes, exactly as stored: not necessarily UTF-8.
using Secret = std::string;

// The largest secret either back end accepts, in bytes.
inline constexpr std::size_t kSecretLimit = 2560;

// A back end made for one service (which it references) for the length of one keychain command.
class CredentialBackend {
 public:
  virtual ~CredentialBackend() = default;

  // The stored secret, or none when there is no such entry.
  virtual std::expected<std::optional<Secret>, std::string> get(std::string_view account) = 0;
  // Creates the entry or replaces its secret.
  virtual Status set(std::string_view account, std::string_view secret) = 0;
  // Deletes the entry; deleting one that does not exist succeeds.
  virtual Status remove(std::string_view account) = 0;
};

// Refuses a secret longer than kSecretLimit with the text that names its size and the limit.
Status check_secret_size(std::string_view secret);

// True only when OVERLAY_KEYCHAIN_MEMORY is exactly "1"; read afresh on every call.
bool use_memory_backend();

}  // namespace brevant::keychain
