#pragma once
// The manifest of the chunked store: which slot holds the current map and how many chunks each slot has.

#include <array>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include "keychain/backend.hpp"

namespace brevant::keychain {

// The most chunks a map may take: a map text of at most 10 MiB. A manifest that records more for a slot
// was not written by this store, and its counts are not used as loop bounds.
inline constexpr std::uint64_t kMaxChunks = 4096;
inline constexpr std::uint64_t kMaxMapText = kMaxChunks * kSecretLimit;

struct Manifest {
  std::uint64_t active = 0;               // 0 or 1 in a valid manifest
  std::array<std::uint64_t, 2> chunks{};  // chunk counts recorded for slot 0 and slot 1

  bool operator==(const Manifest&) const = default;
};

// {"active":1,"chunks":[0,3]}: no whitespace, "active" first.
std::string manifest_text(const Manifest& manifest);

// Accepts the two members in either order and ignores others; both are required. An "active" out of
// range or a count above kMaxChunks still parses (the caller decides what it may do with it).
std::expected<Manifest, std::string> parse_manifest(std::string_view text);

// Whether the manifest describes a store that can be read: "active" names slot 0 or 1 and neither count
// exceeds kMaxChunks. The error says which.
Status check_manifest(const Manifest& manifest);

}  // namespace brevant::keychain
