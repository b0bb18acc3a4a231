/*
 * Each command hands a body to with_backend, which takes the lock, makes a back end for the
 * service and runs the body on it. The bodies use the store functions and turn their results into
 * JSON replies, passing error texts on unchanged.
 */
#include "keychain/commands.hpp"

#include <mutex>

#include "keychain/memory_backend.hpp"
#include "keychain/secret_service_backend.hpp"
#include "keychain/store.hpp"

namespace brevant::keychain {
namespace {

std::mutex store_lock;  // the "keychain store lock"

// Runs one command body under the store lock on the back end that the environment selects now.
template <typename Body>
CommandReply with_backend(std::string_view service, Body body) {
  // Setting or removing an entry loads the whole map, changes it and saves it. Without one lock
  // around all of that, two commands could start from the same map and one change would be lost.
  std::lock_guard guard(store_lock);
  if (use_memory_backend()) {
    MemoryBackend backend(service);
    return body(backend);
  }
  SecretServiceBackend backend(service);
  return body(backend);
}

CommandReply null_reply(const Status& status) {
  if (!status) return std::unexpected(status.error());
  return nlohmann::json(nullptr);
}

}  // namespace

CommandReply keychain_get(std::string_view service, std::string_view key) {
  return with_backend(service, [&](CredentialBackend& backend) -> CommandReply {
    auto value = store_get(backend, key);
    if (!value) return std::unexpected(value.error());
    // An entry holding an empty text answers "", which stays distinct from null for an absent one.
    return *value ? nlohmann::json(**value) : nlohmann::json(nullptr);
  });
}

CommandReply keychain_set(std::string_view service, std::string_view key, std::string_view value) {
  return with_backend(service,
                      [&](CredentialBackend& backend) { return null_reply(store_set(backend, key, value)); });
}

CommandReply keychain_remove(std::string_view service, std::string_view key) {
  return with_backend(service,
                      [&](CredentialBackend& backend) { return null_reply(store_remove(backend, key)); });
}

CommandReply keychain_clear(std::string_view service) {
  // An empty map makes save_store delete the chunks and the manifest, so even a map that no longer
  // parses can be cleared.
  return with_backend(service,
                      [&](CredentialBackend& backend) { return null_reply(save_store(backend, {})); });
}

}  // namespace brevant::keychain
