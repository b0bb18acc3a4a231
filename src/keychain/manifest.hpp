#pragma once
// The manifest of the chunked store: which slot holds the current map and how many chunks each slot has.

#include <array>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

namespace brevant::keychain {

struct Manifest {
  std::uint64_t active = 0;               // 0 or 1 in a valid manifest
  std::array<std::uint64_t, 2> chunks{};  // chunk counts recorded for slot 0 and slot 1

  bool operator==(const Manifest&) const = default;
};

// {"active":1,"chunks":[0,3]}: no whitespace, "active" first.
std::string manifest_text(const Manifest& manifest);

// Accepts the two members in either order and ignores others; both are required. An "active" out of
// range still parses (the caller decides what it may do with it).
std::expected<Manifest, std::string> parse_manifest(std::string_view text);

}  // namespace brevant::keychain
