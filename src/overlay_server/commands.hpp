#pragma once
// The overlay server's command bodies, on the one process-wide server. Every command runs on the
// event-loop thread and answers JSON (null for nothing) or an error text.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "overlay_server/records.hpp"
#include "overlay_server/shared_state.hpp"
#include "platform/result.hpp"

namespace brevant::overlay_server {

class ObsServer;

// The process-wide server; never destroyed, its threads end with the process.
ObsServer& process_obs_server();

// Called by setup with the embedded-asset provider, port 4984 and the file that keeps the host's bind mode
// (none where no such file can be named: the server then starts in loopback mode and keeps no mode).
std::expected<std::uint16_t, std::string> start_obs_server(
    AssetProvider provider, std::uint16_t preferred_port,
    std::optional<std::filesystem::path> bind_mode_file);

CommandReply obs_get_server_info();
CommandReply obs_set_lan_mode(bool enabled);
// The argument "topic" of obs_register_topic, read before the body runs; the error is the reader's
// text, which the dispatcher puts after its own prefix.
std::expected<TopicRegistration, std::string> decode_topic_registration(const nlohmann::json& value);
CommandReply obs_register_topic(const TopicRegistration& topic);
CommandReply obs_unregister_topic(std::string tab_id, std::optional<std::string> overlay_id);
CommandReply obs_publish_frame(const nlohmann::json& frame);

}  // namespace brevant::overlay_server
