/*
 * Forwards each server command to a single server object, built by the first call that needs it,
 * and returns that object's answer unchanged. Decoding a registration is a plain read that leaves
 * the server alone.
 */
#include "overlay_server/commands.hpp"

#include "overlay_server/server.hpp"

namespace brevant::overlay_server {

ObsServer& process_obs_server() {
  static ObsServer* server = new ObsServer();
  return *server;
}

std::expected<std::uint16_t, std::string> start_obs_server(
    AssetProvider provider, std::uint16_t preferred_port,
    std::optional<std::filesystem::path> bind_mode_file) {
  std::optional<BindModeRecord> record;
  // Without a path the record stays empty, so start can tell that no mode is kept instead of
  // getting a record with an empty path.
  if (bind_mode_file) record.emplace(std::move(*bind_mode_file));
  return process_obs_server().start(std::move(provider), preferred_port, std::move(record));
}

CommandReply obs_get_server_info() { return process_obs_server().server_info(); }

CommandReply obs_set_lan_mode(bool enabled) { return process_obs_server().set_lan_mode(enabled); }

std::expected<TopicRegistration, std::string> decode_topic_registration(const nlohmann::json& value) {
  return read_registration(value);
}

CommandReply obs_register_topic(const TopicRegistration& topic) { return process_obs_server().register_topic(topic); }

CommandReply obs_unregister_topic(std::string tab_id, std::optional<std::string> overlay_id) {
  return process_obs_server().unregister_topic(tab_id, overlay_id);
}

CommandReply obs_publish_frame(const nlohmann::json& frame) { return process_obs_server().publish_frame(frame); }

}  // namespace brevant::overlay_server
