#pragma once
// The chunked store: all entries of the application as one JSON map, cut into chunks of at most
// kSecretLimit bytes in one of two slots, with a manifest under the account "store" naming the current slot.
//
// Accounts: "store" (the manifest) and "store.<slot>.<index>" (one chunk of the map text).
// Every chunk credential that may exist is within the count the manifest records for its slot, so a
// completed save or delete leaves no chunk of an earlier map behind. The current map is read from the
// active slot; a manifest whose active slot records no chunk, like no manifest at all, is an empty store.
// A manifest that names no slot 0 or 1, or records more than kMaxChunks for a slot, makes a store that
// cannot be read: every command but clearing fails and changes nothing.

#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "keychain/backend.hpp"

namespace brevant::keychain {

using StoreMap = std::map<std::string, std::string, std::less<>>;

// The current map.
std::expected<StoreMap, std::string> load_store(CredentialBackend& backend);

// Makes the map current; an empty map deletes the store. It reads the manifest itself. A failure at any
// step leaves either the previous map or this one current, never a store that cannot be read. A map whose
// text exceeds kMaxMapText is refused before anything is written.
Status save_store(CredentialBackend& backend, const StoreMap& map);

std::expected<std::optional<std::string>, std::string> store_get(CredentialBackend& backend,
                                                                 std::string_view key);
// Both rewrite the whole map, even when it does not change; a failed load writes nothing.
Status store_set(CredentialBackend& backend, std::string_view key, std::string_view value);
Status store_remove(CredentialBackend& backend, std::string_view key);

}  // namespace brevant::keychain
