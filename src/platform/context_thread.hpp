#pragma once
// The application context is built on a thread of its own, with a stack large enough for the generated code.

#include <cstddef>
#include <expected>
#include <functional>
#include <string>

#include "platform/shell_context.hpp"

namespace brevant::platform {

inline constexpr std::size_t context_thread_stack_size = 8'388'608;

// Runs `body` once on a new thread with an 8 MiB stack and waits for it. A thread that cannot be started is
// answered as "unable to create thread with 8MiB stack: <reason>". A body that throws ends the process: one
// line on standard error and exit code 101.
std::expected<ShellContext, std::string> create_context_on_thread(std::function<ShellContext()> body);

}  // namespace brevant::platform
