#pragma once
// The keychain commands: the credential store of one application, whose identifier is the service of
// every credential. Each command holds the "keychain store lock" from choosing the back end to its end.

#include <string_view>

#include "platform/result.hpp"

namespace brevant::keychain {

// The entry's value as a JSON text, or null when there is no such entry.
CommandReply keychain_get(std::string_view service, std::string_view key);
// Adds the entry or replaces its value; answers null.
CommandReply keychain_set(std::string_view service, std::string_view key, std::string_view value);
// Removes the entry (an absent key is no error); answers null.
CommandReply keychain_remove(std::string_view service, std::string_view key);
// Deletes the whole store without reading it first; answers null.
CommandReply keychain_clear(std::string_view service);

}  // namespace brevant::keychain
