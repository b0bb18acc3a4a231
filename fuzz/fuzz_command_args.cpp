// The command arguments that come from the interface: frames and topic registrations as JSON.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include <nlohmann/json.hpp>

#include "overlay_server/feed.hpp"
#include "overlay_server/records.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace brevant::overlay_server;
  auto value = nlohmann::json::parse(data, data + size, nullptr, false);
  if (value.is_discarded()) return 0;
  if (auto frame = read_frame(value)) {
    if (auto normalized = normalize_frame(*frame)) {
      auto text = frame_to_text(*normalized);
      if (!text || !nlohmann::json::accept(*text)) __builtin_trap();
    }
  }
  if (auto registration = read_registration(value)) (void)normalize_registration(*registration);
  return 0;
}
