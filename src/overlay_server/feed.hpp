#pragma once
// Filing frames under their topics, the caches kept for replay, and the fan-out to subscribers.
// Every function here works on the state its caller has locked.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "overlay_server/shared_state.hpp"

namespace brevant::overlay_server {

struct Subscription {
  std::uint64_t id = 0;
  std::vector<SharedFrame> replay;  // background, configs, then cached frames oldest first
};

// Files a read frame: normalises and encodes it once, updates the caches and hands the shared frame to
// each subscriber.
std::expected<void, std::string> publish_frame(ObsShared& state, ObsFrame frame);

Subscription subscribe(ObsShared& state, const TopicKey& key, FrameSender sender);
void unsubscribe(ObsShared& state, const TopicKey& key, std::uint64_t id);

// Offers the frame to every subscriber without waiting; one that refuses it is dropped.
void broadcast(Topic& topic, const SharedFrame& frame);

// Creates the topic or fills in the descriptive fields the registration carries.
std::expected<void, std::string> register_topic(ObsShared& state, TopicRegistration registration);
// Removes one overlay's topic (telling the tab-wide subscribers), or every topic of the tab.
void unregister_topic(ObsShared& state, const std::string& tab_id, std::optional<std::string> overlay_id);

// Drops every subscriber of every topic; their writers then end.
void drop_all_subscribers(ObsShared& state);

std::optional<std::string> frame_language(const ObsFrame& frame);
bool matches_pending_caption(const ObsFrame& cached, const ObsFrame& incoming, const std::string& result_id);

// The frame as compact JSON: tabId, overlayId (when present), type, then the other keys in order.
std::expected<std::string, std::string> frame_to_text(const ObsFrame& frame);

}  // namespace brevant::overlay_server
