#pragma once
// The command dispatcher: matches one of the fifteen application commands, reads its arguments and runs
// its body on the event-loop thread.

#include <optional>

#include "platform/app.hpp"

namespace brevant::shell {

// The command's answer, or nothing when the name is none of the application's commands.
std::optional<CommandReply> invoke_handler(platform::Invoke& call);

}  // namespace brevant::shell
