#pragma once
// The shell's own commands, which pages call over the bridge like the application's commands.

#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "platform/result.hpp"

namespace brevant::platform {

class App;

// Runs "plugin:log|log", "plugin:app|name", "plugin:app|version", "plugin:app|identifier",
// "plugin:event|emit", "plugin:event|emit_to" or "plugin:shell|open"; nothing for any other command.
std::optional<CommandReply> run_builtin_command(App& app, const std::string& command,
                                                const nlohmann::json& args);

}  // namespace brevant::platform
