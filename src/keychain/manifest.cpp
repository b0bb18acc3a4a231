/*
 * Converts the manifest to and from JSON, and separately checks its numbers. Parsing settles only
 * the shape, so a caller can still clean up after a manifest with unusable values; check_manifest
 * must pass before its values serve as slot numbers or loop bounds.
 */
#include "keychain/manifest.hpp"

#include <nlohmann/json.hpp>

namespace brevant::keychain {
namespace {

std::unexpected<std::string> invalid(std::string_view reason) {
  return std::unexpected("keychain manifest is invalid: " + std::string(reason));
}

}  // namespace

std::string manifest_text(const Manifest& manifest) {
  // nlohmann::json keeps object members in ascending order, which puts "active" before "chunks".
  return nlohmann::json{{"active", manifest.active}, {"chunks", manifest.chunks}}.dump();
}

std::expected<Manifest, std::string> parse_manifest(std::string_view text) {
  nlohmann::json document;
  try {
    document = nlohmann::json::parse(text);
  } catch (const nlohmann::json::parse_error& error) {
    return invalid("malformed JSON at byte " + std::to_string(error.byte));
  }
  if (!document.is_object()) return invalid("not a JSON object");
  auto active = document.find("active");
  // The parser marks only integers from 0 up to the 64-bit limit as unsigned, so -1, 1.0 and
  // larger numbers are refused here and get() below cannot change a value.
  if (active == document.end() || !active->is_number_unsigned()) {
    return invalid("\"active\" is missing or not a non-negative integer");
  }
  auto chunks = document.find("chunks");
  if (chunks == document.end() || !chunks->is_array() || chunks->size() != 2 ||
      !(*chunks)[0].is_number_unsigned() || !(*chunks)[1].is_number_unsigned()) {
    return invalid("\"chunks\" is missing or not an array of two non-negative integers");
  }
  return Manifest{
      .active = active->get<std::uint64_t>(),
      .chunks = {(*chunks)[0].get<std::uint64_t>(), (*chunks)[1].get<std::uint64_t>()},
  };
}

Status check_manifest(const Manifest& manifest) {
  // Callers index chunks with this value and compute the other slot as 1 - active, which would
  // wrap around for 2.
  if (manifest.active > 1) {
    return std::unexpected("keychain manifest names slot " + std::to_string(manifest.active) +
                           ", but only slots 0 and 1 exist");
  }
  for (std::uint64_t slot : {0, 1}) {
    // A count of 4096 passes and 4097 is refused; 4096 chunks of 2560 bytes make 10485760 bytes.
    if (manifest.chunks[slot] > kMaxChunks) {
      return std::unexpected("keychain manifest records " + std::to_string(manifest.chunks[slot]) +
                             " chunks for slot " + std::to_string(slot) + ", but a store never has more than " +
                             std::to_string(kMaxChunks));
    }
  }
  return {};
}

}  // namespace brevant::keychain
