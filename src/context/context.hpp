#pragma once
// The application context: everything the shell is built from, assembled once at start-up.

#include "context/asset_table.hpp"
#include "platform/shell_context.hpp"

namespace brevant::context {

// Assembles the built-in configuration, the package information, the permission check, the default
// window icon and the embedded assets. Throws when the built-in data is faulty.
platform::ShellContext build_context(const AssetTable& table);

// The body of the context-creation thread: builds the context once and hands it back unchanged.
platform::ShellContext context_creation_thread(const AssetTable& table);

}  // namespace brevant::context
