/*
 * Keeps secrets in a map shared by the whole process, so entries survive the short-lived backend
 * objects that reach them. Each operation takes the map's own lock for its full length.
 */
#include "keychain/memory_backend.hpp"

#include <map>
#include <mutex>
#include <utility>

namespace brevant::keychain {
namespace {

// Keyed by (service, account), compared byte by byte, service first.
using EntryMap = std::map<std::pair<std::string, std::string>, Secret, std::less<>>;

struct MemoryStore {
  std::mutex lock;  // the "keychain memory lock"; always taken inside the keychain store lock
  EntryMap entries;
};

// The store is created on first use, and every caller gets the same one.
MemoryStore& memory_store() {
  static MemoryStore store;
  return store;
}

// A pair keeps the two texts apart, where joining them would confuse "a" and "bc" with "ab" and
// "c".
std::pair<std::string, std::string> entry_key(std::string_view service, std::string_view account) {
  return {std::string(service), std::string(account)};
}

}  // namespace

std::expected<std::optional<Secret>, std::string> MemoryBackend::get(std::string_view account) {
  auto& store = memory_store();
  std::lock_guard guard(store.lock);
  auto found = store.entries.find(entry_key(service_, account));
  if (found == store.entries.end()) return std::optional<Secret>();
  // The secret is copied while the lock is held, so a later set or remove cannot affect it.
  return std::optional<Secret>(found->second);
}

Status MemoryBackend::set(std::string_view account, std::string_view secret) {
  if (auto size = check_secret_size(secret); !size) return size;
  auto& store = memory_store();
  std::lock_guard guard(store.lock);
  store.entries.insert_or_assign(entry_key(service_, account), Secret(secret));
  return {};
}

Status MemoryBackend::remove(std::string_view account) {
  auto& store = memory_store();
  std::lock_guard guard(store.lock);
  store.entries.erase(entry_key(service_, account));
  return {};
}

}  // namespace brevant::keychain
