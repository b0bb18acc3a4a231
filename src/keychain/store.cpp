#include "keychain/store.hpp"

#include <algorithm>
#include <cstdint>
#include <nlohmann/json.hpp>

#include "keychain/manifest.hpp"

namespace brevant::keychain {
namespace {

constexpr std::string_view kManifestAccount = "store";

std::string chunk_account(std::uint64_t slot, std::uint64_t index) {
  return "store." + std::to_string(slot) + "." + std::to_string(index);
}

// Error texts about the map never quote its content: it is made of secrets.
std::unexpected<std::string> invalid_map(std::string_view reason) {
  return std::unexpected("keychain store map is invalid: " + std::string(reason));
}

std::expected<std::string, std::string> map_text(const StoreMap& map) {
  std::string text;
  try {
    text = nlohmann::json(map).dump();
  } catch (const nlohmann::json::type_error&) {
    return std::unexpected(std::string("keychain entry is not valid UTF-8"));
  }
  if (text.size() > kMaxMapText) {
    return std::unexpected("keychain store map is too large: " + std::to_string(text.size()) +
                           " bytes, at most " + std::to_string(kMaxMapText));
  }
  return text;
}

std::expected<StoreMap, std::string> parse_map(std::string_view text) {
  nlohmann::json document;
  try {
    document = nlohmann::json::parse(text);
  } catch (const nlohmann::json::parse_error& error) {
    return invalid_map("malformed JSON at byte " + std::to_string(error.byte));
  }
  if (!document.is_object()) return invalid_map("not a JSON object");
  StoreMap map;
  for (const auto& [name, value] : document.items()) {
    if (!value.is_string()) return invalid_map("an entry's value is not a text");
    map.emplace(name, value.get<std::string>());
  }
  return map;
}

std::expected<std::optional<Manifest>, std::string> read_manifest(CredentialBackend& backend) {
  auto text = backend.get(kManifestAccount);
  if (!text) return std::unexpected(text.error());
  if (!*text) return std::optional<Manifest>();
  auto manifest = parse_manifest(**text);
  if (!manifest) return std::unexpected(manifest.error());
  return std::optional<Manifest>(*manifest);
}

Status write_manifest(CredentialBackend& backend, const Manifest& manifest) {
  return backend.set(kManifestAccount, manifest_text(manifest));
}

// Deletes chunks first..end-1 of the slot in ascending order; stops at the first failure.
Status delete_chunk_range(CredentialBackend& backend, std::uint64_t slot, std::uint64_t first,
                          std::uint64_t end) {
  for (std::uint64_t index = first; index < end; ++index) {
    if (auto deleted = backend.remove(chunk_account(slot, index)); !deleted) return deleted;
  }
  return {};
}

// First points the manifest at the other slot, emptied: from then on the store reads as empty while the
// manifest still records the chunks left to delete. Then those chunks go, and the manifest last.
Status delete_store(CredentialBackend& backend, Manifest manifest) {
  if (!check_manifest(manifest)) {
    // The store cannot be read: delete what both slots record, as far as this store ever writes chunks,
    // then the manifest.
    for (std::uint64_t slot : {0, 1}) {
      const std::uint64_t end = std::min(manifest.chunks[slot], kMaxChunks);
      if (auto deleted = delete_chunk_range(backend, slot, 0, end); !deleted) return deleted;
    }
    return backend.remove(kManifestAccount);
  }
  const std::uint64_t old_slot = manifest.active;
  const std::uint64_t empty_slot = 1 - old_slot;
  if (auto deleted = delete_chunk_range(backend, empty_slot, 0, manifest.chunks[empty_slot]); !deleted) {
    return deleted;
  }
  manifest.chunks[empty_slot] = 0;
  manifest.active = empty_slot;
  if (auto written = write_manifest(backend, manifest); !written) return written;
  if (auto deleted = delete_chunk_range(backend, old_slot, 0, manifest.chunks[old_slot]); !deleted) {
    return deleted;
  }
  return backend.remove(kManifestAccount);
}

}  // namespace

std::expected<StoreMap, std::string> load_store(CredentialBackend& backend) {
  auto manifest = read_manifest(backend);
  if (!manifest) return std::unexpected(manifest.error());
  if (!*manifest) return StoreMap();
  if (auto usable = check_manifest(**manifest); !usable) return std::unexpected(usable.error());
  const auto [active, chunks] = **manifest;
  if (chunks[active] == 0) return StoreMap();
  std::string text;
  for (std::uint64_t index = 0; index < chunks[active]; ++index) {
    auto chunk = backend.get(chunk_account(active, index));
    if (!chunk) return std::unexpected(chunk.error());
    if (!*chunk) return std::unexpected("keychain store is missing chunk " + std::to_string(index));
    text += **chunk;
  }
  return parse_map(text);
}

Status save_store(CredentialBackend& backend, const StoreMap& map) {
  auto stored = read_manifest(backend);
  if (!stored) return std::unexpected(stored.error());
  if (map.empty()) return *stored ? delete_store(backend, **stored) : Status();

  auto text = map_text(map);
  if (!text) return std::unexpected(text.error());
  const std::uint64_t count = (text->size() + kSecretLimit - 1) / kSecretLimit;

  // No manifest reads as empty, like a manifest whose active slot records no chunk: write into slot 0.
  Manifest manifest = stored->value_or(Manifest{.active = 1, .chunks = {0, 0}});
  if (auto usable = check_manifest(manifest); !usable) return usable;
  const std::uint64_t old_slot = manifest.active;
  const std::uint64_t target = 1 - old_slot;

  // Record the chunks about to be written before writing them, so that a failure part-way leaves none
  // that no manifest knows of.
  if (count > manifest.chunks[target]) {
    manifest.chunks[target] = count;
    if (auto written = write_manifest(backend, manifest); !written) return written;
  }
  for (std::uint64_t index = 0; index < count; ++index) {
    std::string_view chunk = std::string_view(*text).substr(index * kSecretLimit, kSecretLimit);
    if (auto written = backend.set(chunk_account(target, index), chunk); !written) return written;
  }
  // Chunks that an earlier, longer map left in the target slot.
  if (auto deleted = delete_chunk_range(backend, target, count, manifest.chunks[target]); !deleted) {
    return deleted;
  }
  manifest.chunks[target] = count;
  manifest.active = target;
  if (auto written = write_manifest(backend, manifest); !written) return written;
  // The new map is current from here on; what follows only clears the old slot.
  if (manifest.chunks[old_slot] == 0) return {};
  if (auto deleted = delete_chunk_range(backend, old_slot, 0, manifest.chunks[old_slot]); !deleted) {
    return deleted;
  }
  manifest.chunks[old_slot] = 0;
  return write_manifest(backend, manifest);
}

std::expected<std::optional<std::string>, std::string> store_get(CredentialBackend& backend,
                                                                 std::string_view key) {
  auto map = load_store(backend);
  if (!map) return std::unexpected(map.error());
  auto found = map->find(key);
  if (found == map->end()) return std::optional<std::string>();
  return std::optional<std::string>(found->second);
}

Status store_set(CredentialBackend& backend, std::string_view key, std::string_view value) {
  auto map = load_store(backend);
  if (!map) return std::unexpected(map.error());
  map->insert_or_assign(std::string(key), std::string(value));
  return save_store(backend, *map);
}

Status store_remove(CredentialBackend& backend, std::string_view key) {
  auto map = load_store(backend);
  if (!map) return std::unexpected(map.error());
  if (auto found = map->find(key); found != map->end()) map->erase(found);
  return save_store(backend, *map);
}

}  // namespace brevant::keychain
