#pragma once
// Secrets in one process-wide map: nothing touches a system store and nothing outlives the process.

#include <string_view>

#include "keychain/backend.hpp"

namespace brevant::keychain {

class MemoryBackend final : public CredentialBackend {
 public:
  explicit MemoryBackend(std::string_view service) : service_(service) {}

  std::expected<std::optional<Secret>, std::string> get(std::string_view account) override;
  Status set(std::string_view account, std::string_view secret) override;
  Status remove(std::string_view account) override;

 private:
  std::string_view service_;
};

}  // namespace brevant::keychain
