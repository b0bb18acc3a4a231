#pragma once
// The permission manifests and window groups under config/permissions, compiled into the program.

#include <span>
#include <string_view>

namespace brevant::context {

// One JSON document per manifest.
std::span<const std::string_view> permission_manifest_documents();

// The JSON list of window groups.
std::string_view window_group_document();

}  // namespace brevant::context
