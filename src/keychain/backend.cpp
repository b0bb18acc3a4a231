/*
 * Holds the size check that both back ends run before storing, and the environment switch that
 * chooses between them.
 */
#include "keychain/backend.hpp"

#include <cstdlib>
#include <string>

namespace brevant::keychain {

Status check_secret_size(std::string_view secret) {
  // Exactly 2560 bytes still passes.
  if (secret.size() > kSecretLimit) {
    return std::unexpected("secret of " + std::to_string(secret.size()) + " bytes exceeds the " +
                           std::to_string(kSecretLimit) + "-byte credential limit");
  }
  return {};
}

bool use_memory_backend() {
  const char* value = std::getenv("OVERLAY_KEYCHAIN_MEMORY");
  return value != nullptr && std::string_view(value) == "1";
}

}  // namespace brevant::keychain
