/*
 * Sorts published frames into per-topic caches and passes them on to live subscribers. A frame for
 * one overlay is filed twice, under its own key and under the tab-wide key without an overlay id,
 * so tab-wide subscribers see it too; a background goes to the tab's existing topics and is kept
 * once per tab. A new subscriber gets the cached frames as its replay. A topic born of a
 * subscription alone goes with its last subscriber, while a registration or a frame filed in it
 * makes it stay until it is unregistered.
 */
#include "overlay_server/feed.hpp"

#include <algorithm>
#include <limits>

namespace brevant::overlay_server {
namespace {

// A JSON string of at least one byte under the key, else nothing.
const std::string* non_empty_string(const nlohmann::json& rest, const char* key) {
  auto found = rest.find(key);
  // The result points into the JSON itself, so it holds only while that object lives unchanged.
  if (found == rest.end() || !found->is_string()) return nullptr;
  const auto& text = found->get_ref<const std::string&>();
  return text.empty() ? nullptr : &text;
}

Topic& find_or_create(ObsShared& state, const TopicKey& key) {
  auto [found, created] = state.topics.try_emplace(key);
  if (created) {
    // file_clear later reads this overlay id to tell a one-overlay topic from the tab-wide one.
    found->second.registration.tab_id = key.tab_id;
    found->second.registration.overlay_id = key.overlay_id;
  }
  return found->second;
}

// A frame whose resultId matches a cached one takes its place, which keeps the replay order:
// cached r1, r2 and a new r1 give the new r1, then r2. Others go to the end.
void file_translation(Topic& topic, const SharedFrame& frame) {
  if (const std::string* result_id = non_empty_string(frame->frame.rest, "resultId")) {
    auto match = std::find_if(topic.frames.begin(), topic.frames.end(), [&](const SharedFrame& cached) {
      return matches_pending_caption(cached->frame, frame->frame, *result_id);
    });
    if (match != topic.frames.end()) {
      *match = frame;
      return;
    }
  }
  topic.frames.push_back(frame);
}

// For a frame of overlay A the tab-wide topic loses only A's frames; a one-overlay topic, or a
// frame without an overlay id, empties the whole cache. The frame itself is then cached, so a
// later subscriber replays it too.
void file_clear(Topic& topic, const SharedFrame& frame) {
  const auto& overlay_id = frame->frame.overlay_id;
  if (topic.registration.overlay_id || !overlay_id) {
    topic.frames.clear();
  } else {
    std::erase_if(topic.frames, [&](const SharedFrame& cached) { return cached->frame.overlay_id == overlay_id; });
  }
  topic.frames.push_back(frame);
}

// A topic that only subscriptions kept and that has none left.
bool abandoned(const Topic& topic) { return topic.subscription_only && topic.subscribers.empty(); }

void file_in_topic(Topic& topic, const SharedFrame& frame) {
  topic.subscription_only = false;
  const std::string& type = frame->frame.type;
  if (type == "translation") {
    file_translation(topic, frame);
  } else if (type == "config") {
    // One config per overlay id, held apart from the frames so that neither a clear nor the frame
    // limit removes it.
    topic.configs.insert_or_assign(frame->frame.overlay_id, frame);
  } else {
    file_clear(topic, frame);
  }
  while (topic.frames.size() > kFrameCacheLimit) topic.frames.pop_front();
  broadcast(topic, frame);
}

void write_string(std::string& out, const std::string& text) {
  // Invalid UTF-8 is written as the replacement character; the default handler would throw.
  out += nlohmann::json(text).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace

std::expected<void, std::string> publish_frame(ObsShared& state, ObsFrame read) {
  auto normalized = normalize_frame(std::move(read));
  if (!normalized) return std::unexpected(normalized.error());
  const SharedFrame frame = state.encode(std::move(*normalized));
  const ObsFrame& record = frame->frame;

  if (record.type == "background") {
    // The walk relies on TopicKey sorting by tab first and putting a missing overlay id before any
    // other, so that the tab's topics lie side by side from here on.
    for (auto entry = state.topics.lower_bound(TopicKey{record.tab_id, std::nullopt});
         entry != state.topics.end() && entry->first.tab_id == record.tab_id;) {
      broadcast(entry->second, frame);
      entry = abandoned(entry->second) ? state.topics.erase(entry) : std::next(entry);
    }
    state.backgrounds.insert_or_assign(record.tab_id, frame);
    return {};
  }
  file_in_topic(find_or_create(state, {record.tab_id, record.overlay_id}), frame);
  // With tab t and overlay a, the frame has gone to {t, a} and now goes to {t, none}; without an
  // overlay id the line above has already filed it there.
  if (record.overlay_id) file_in_topic(find_or_create(state, {record.tab_id, std::nullopt}), frame);
  return {};
}

Subscription subscribe(ObsShared& state, const TopicKey& key, FrameSender sender) {
  Subscription subscription;
  auto background = state.backgrounds.find(key.tab_id);
  // Asked before find_or_create, after which the key is present either way.
  const bool existed = state.topics.contains(key);
  Topic& topic = find_or_create(state, key);
  if (!existed) topic.subscription_only = true;
  subscription.id = state.next_subscriber_id;
  if (state.next_subscriber_id < std::numeric_limits<std::uint64_t>::max()) ++state.next_subscriber_id;
  // The sender is entered and the replay copied under one hold of the caller's lock, so no frame
  // reaches the subscriber both ways.
  topic.subscribers.insert_or_assign(subscription.id, std::move(sender));

  subscription.replay.reserve(1 + topic.configs.size() + topic.frames.size());
  if (background != state.backgrounds.end()) subscription.replay.push_back(background->second);
  for (const auto& [overlay_id, config] : topic.configs) subscription.replay.push_back(config);
  subscription.replay.insert(subscription.replay.end(), topic.frames.begin(), topic.frames.end());
  return subscription;
}

void unsubscribe(ObsShared& state, const TopicKey& key, std::uint64_t id) {
  auto found = state.topics.find(key);
  if (found == state.topics.end()) return;
  found->second.subscribers.erase(id);
  if (abandoned(found->second)) state.topics.erase(found);
}

void broadcast(Topic& topic, const SharedFrame& frame) {
  for (auto entry = topic.subscribers.begin(); entry != topic.subscribers.end();) {
    entry = entry->second.try_send(frame) ? std::next(entry) : topic.subscribers.erase(entry);
  }
}

std::expected<void, std::string> register_topic(ObsShared& state, TopicRegistration read) {
  auto normalized = normalize_registration(std::move(read));
  if (!normalized) return std::unexpected(normalized.error());
  const TopicRegistration& registration = *normalized;
  Topic& topic = find_or_create(state, {registration.tab_id, registration.overlay_id});
  topic.subscription_only = false;
  // An absent field leaves the earlier value: a name given first survives a later registration
  // that carries only a language.
  auto keep = [](std::optional<std::string>& field, const std::optional<std::string>& given) {
    if (given) field = given;
  };
  keep(topic.registration.session_id, registration.session_id);
  keep(topic.registration.session_name, registration.session_name);
  keep(topic.registration.venue_name, registration.venue_name);
  keep(topic.registration.overlay_name, registration.overlay_name);
  keep(topic.registration.language, registration.language);
  return {};
}

void unregister_topic(ObsShared& state, const std::string& tab_id, std::optional<std::string> overlay_id) {
  overlay_id = trim_optional(overlay_id);
  if (!overlay_id) {
    std::erase_if(state.topics, [&](const auto& entry) { return entry.first.tab_id == tab_id; });
    state.backgrounds.erase(tab_id);
    return;
  }
  state.topics.erase(TopicKey{tab_id, overlay_id});
  auto composite = state.topics.find(TopicKey{tab_id, std::nullopt});
  if (composite == state.topics.end()) return;
  Topic& topic = composite->second;
  topic.configs.erase(overlay_id);
  std::erase_if(topic.frames, [&](const SharedFrame& cached) { return cached->frame.overlay_id == overlay_id; });
  // Sent directly, since publish_frame would recreate the topic just erased and cache the clear.
  broadcast(topic, state.encode(ObsFrame{tab_id, overlay_id, "clear", nlohmann::json::object()}));
  if (abandoned(topic)) state.topics.erase(composite);
}

void drop_all_subscribers(ObsShared& state) {
  for (auto& [key, topic] : state.topics) topic.subscribers.clear();
  std::erase_if(state.topics, [](const auto& entry) { return abandoned(entry.second); });
}

std::optional<std::string> frame_language(const ObsFrame& frame) {
  // An empty or non-string targetLanguage counts as absent, so "" with language "en" gives "en".
  if (const std::string* target = non_empty_string(frame.rest, "targetLanguage")) return *target;
  if (const std::string* language = non_empty_string(frame.rest, "language")) return *language;
  return std::nullopt;
}

bool matches_pending_caption(const ObsFrame& cached, const ObsFrame& incoming, const std::string& result_id) {
  if (cached.overlay_id != incoming.overlay_id) return false;
  const std::string* cached_id = non_empty_string(cached.rest, "resultId");
  if (!cached_id || *cached_id != result_id) return false;
  // Captions of one result in "fr" and "de" thus stay side by side in the cache; two frames that
  // both lack a language match.
  return frame_language(cached) == frame_language(incoming);
}

std::expected<std::string, std::string> frame_to_text(const ObsFrame& frame) {
  try {
    std::string text = "{\"tabId\":";
    write_string(text, frame.tab_id);
    if (frame.overlay_id) {
      text += ",\"overlayId\":";
      write_string(text, *frame.overlay_id);
    }
    text += ",\"type\":";
    write_string(text, frame.type);
    for (const auto& [key, value] : frame.rest.items()) {
      text += ',';
      write_string(text, key);
      text += ':';
      text += value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    }
    text += '}';
    return text;
  } catch (const std::exception& error) {
    return std::unexpected(std::string(error.what()));
  }
}

}  // namespace brevant::overlay_server
