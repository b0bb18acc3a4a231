#pragma once
// What LAN mode needs: the computer's address on the local network and a fresh random token.

#include <functional>
#include <optional>
#include <string>

namespace brevant::overlay_server {

// The address of the interface that would carry traffic to the internet; nothing when it is a
// loopback address or cannot be told. Sends nothing.
std::optional<std::string> learn_lan_address();

using LanAddressLearner = std::function<std::optional<std::string>()>;

// A random (version 4) UUID from the system's cryptographic source, as 32 lower-case hex digits.
std::string new_lan_token();

}  // namespace brevant::overlay_server
