#pragma once
// The command dispatcher: matches one of the fifteen application commands, reads its arguments and runs
// its body on the event-loop thread. The bodies of other areas are reached through CommandServices.

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "overlay_server/records.hpp"
#include "platform/app.hpp"

namespace brevant::shell {

// What the dispatcher's routes call beyond the shell itself; each answers as its command does.
struct CommandServices {
  // The credential store; the service is the application's identifier.
  std::function<CommandReply(std::string_view service, std::string_view key)> keychain_get;
  std::function<CommandReply(std::string_view service, std::string_view key, std::string_view value)> keychain_set;
  std::function<CommandReply(std::string_view service, std::string_view key)> keychain_remove;
  std::function<CommandReply(std::string_view service)> keychain_clear;
  // The overlay server.
  std::function<CommandReply()> obs_get_server_info;
  std::function<CommandReply(bool enabled)> obs_set_lan_mode;
  std::function<CommandReply(const overlay_server::TopicRegistration& topic)> obs_register_topic;
  std::function<CommandReply(std::string tab_id, std::optional<std::string> overlay_id)> obs_unregister_topic;
  std::function<CommandReply(const nlohmann::json& frame)> obs_publish_frame;
  // The screen's wake lock.
  std::function<Status(bool enabled)> set_wake_lock;
  // The system's clock format, as the command answers it.
  std::function<CommandReply()> system_clock_format;
};

// The real ones: the keychain, the process's overlay server, the session's screen saver and the locale.
CommandServices application_command_services();

// The command's answer, or nothing when the name is none of the application's commands.
std::optional<CommandReply> invoke_handler(platform::Invoke& call, const CommandServices& services);

}  // namespace brevant::shell
