/*
 * Drives a running overlay server in process: frames go in through its publish and topic commands,
 * and the effects are read from the shared topic map or from channels subscribed by hand, without
 * a WebSocket client. A caption for one overlay is filed under that overlay and under its tab, so
 * checks often compare overlay_ with composite_. Shared state is read under its lock, and a test
 * that holds the lock either releases it in a closed scope or makes no further server call. The
 * last two tests build their own server to reach the states before a start and after a failed lock
 * holder.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "overlay_server/feed.hpp"
#include "overlay_server/server.hpp"
#include "overlay_test_support.hpp"

namespace brevant::overlay_server {
namespace {

using nlohmann::json;

// Leaves resultId out when result_id is empty and overlayId out when overlay is nullopt, so a test
// that needs an empty id must set it on the returned frame. language_key picks the field that
// carries the language.
json caption(const std::string& result_id, const std::string& text, std::optional<std::string> overlay = "o1",
             const char* language_key = "targetLanguage", const std::string& language = "de") {
  json frame = {{"tabId", "t1"}, {"type", "translation"}, {"text", text}, {language_key, language}};
  if (!result_id.empty()) frame["resultId"] = result_id;
  if (overlay) frame["overlayId"] = *overlay;
  return frame;
}

class OverlayFeed : public ::testing::Test {
 protected:
  // A fatal failure here skips the test body, so the helpers below can count on a started server.
  void SetUp() override {
    ASSERT_TRUE(server_.start(overlay_test::fake_assets({}), overlay_test::free_port_pair()));
  }

  // A successful publish answers JSON null. ASSERT_EQ leaves just this helper on failure and the
  // calling test runs on, so the dumped frame tells which publish was refused.
  void publish(const json& frame) { ASSERT_EQ(server_.publish_frame(frame), json(nullptr)) << frame.dump(); }

  // The "text" of each cached frame of the topic.
  std::vector<std::string> cached_texts(const TopicKey& key) {
    auto state = server_.shared()->state.lock();
    std::vector<std::string> texts;
    auto topic = (*state)->topics.find(key);
    // The marker keeps a missing topic apart from one whose cache is empty, which gives an empty
    // list.
    if (topic == (*state)->topics.end()) return {"(no topic)"};
    // A frame without "text" is listed by its type, which is how a cached clear shows up as
    // "clear".
    for (const auto& frame : topic->second.frames) texts.push_back(frame->frame.rest.value("text", frame->frame.type));
    return texts;
  }

  // Holds a subscriber's side of the feed. Destroying it takes the receiver away but calls no
  // unsubscribe, so a test can leave a dead subscriber behind.
  struct Client {
    TopicKey key;
    std::uint64_t id;
    std::vector<SharedFrame> replay;
    FrameReceiver receiver;
  };

  // Cached frames come back in the replay and not through the channel, whose whole capacity is
  // therefore left for frames published later.
  Client subscribe_to(TopicKey key) {
    auto [sender, receiver] = make_channel<SharedFrame>(kSubscriberChannelSize);
    auto state = server_.shared()->state.lock();
    Subscription subscription = overlay_server::subscribe(**state, key, std::move(sender));
    return Client{std::move(key), subscription.id, std::move(subscription.replay), std::move(receiver)};
  }

  // A missing topic counts as 0 too; where the difference matters, the tests look into topics
  // directly.
  std::size_t subscriber_count(const TopicKey& key) {
    auto state = server_.shared()->state.lock();
    auto topic = (*state)->topics.find(key);
    return topic == (*state)->topics.end() ? 0 : topic->second.subscribers.size();
  }

  ObsServer server_;
  const TopicKey overlay_{"t1", "o1"};
  const TopicKey composite_{"t1", std::nullopt};
};

// Gives the complete JSON text of a frame, where cached_texts gives one field of it, so comparing
// the result also pins the order of the fields.
std::vector<std::string> texts_of(const std::vector<SharedFrame>& frames) {
  std::vector<std::string> texts;
  for (const auto& frame : frames) texts.push_back(*frame_to_text(frame->frame));
  return texts;
}

// Captions 0 to 30 are 31 in number, one over the limit, so "0" is pushed out and "1" to "30"
// remain in both caches.
TEST_F(OverlayFeed, CacheKeepsTheLastThirtyCaptions) {
  for (int i = 0; i <= 30; ++i) publish(caption("r" + std::to_string(i), std::to_string(i)));
  std::vector<std::string> expected;
  for (int i = 1; i <= 30; ++i) expected.push_back(std::to_string(i));
  EXPECT_EQ(cached_texts(overlay_), expected);
  EXPECT_EQ(cached_texts(composite_), expected);

  // The tab-wide cache holds the last 30 of every overlay together.
  publish(caption("x", "other overlay", "o2"));
  // The tab cache was full with "1" to "30", so the o2 caption costs it "1", although o2 has sent
  // just one caption.
  expected.erase(expected.begin());
  expected.push_back("other overlay");
  EXPECT_EQ(cached_texts(composite_), expected);
}

// Eleven publishes leave nine entries. The revised r1 takes over slot 0 and the German r2 sent
// under "language" takes over slot 1, so either field name gives the same identity; the French
// versions differ in language and are appended.
TEST_F(OverlayFeed, CaptionWithSameResultOverlayAndLanguageReplacesInPlace) {
  publish(caption("r1", "first"));
  publish(caption("r2", "second"));
  publish(caption("r1", "first, revised"));
  publish(caption("r1", "first in French", "o1", "targetLanguage", "fr"));
  publish(caption("r2", "second via language", "o1", "language", "de"));
  publish(caption("r2", "second in French via language", "o1", "language", "fr"));
  // Without a result id there is nothing to match on, so identical captions pile up.
  publish(caption("", "no result id"));
  publish(caption("", "no result id"));
  // A number does not work as a result id for matching: both frames with 7 stay. It is set by hand
  // because caption() takes a string.
  json numeric = caption("", "numeric result id");
  numeric["resultId"] = 7;
  publish(numeric);
  publish(numeric);
  // caption() would drop an empty id, so the field is added here; the frame is appended and
  // replaces neither of the captions without an id.
  json empty = caption("", "empty result id");
  empty["resultId"] = "";
  publish(empty);

  const std::vector<std::string> expected = {
      "first, revised",  "second via language", "first in French", "second in French via language",
      "no result id",    "no result id",  "numeric result id", "numeric result id", "empty result id"};
  EXPECT_EQ(cached_texts(overlay_), expected);
  EXPECT_EQ(cached_texts(composite_), expected);
}

// The replay does not follow the publishing order: configs precede captions even when published
// later, the tab-wide config comes first among them, and o1 precedes o2 although o2 was published
// earlier.
TEST_F(OverlayFeed, NewSubscriberGetsBackgroundConfigsThenCaptions) {
  publish({{"tabId", "t1"}, {"type", "background"}, {"background", "#00FF00"}});  // no topic yet: stored only
  publish({{"tabId", "t1"}, {"overlayId", "o2"}, {"type", "config"}, {"v", 1}});
  publish({{"tabId", "t1"}, {"overlayId", "o1"}, {"type", "config"}, {"v", 1}});
  publish({{"tabId", "t1"}, {"type", "config"}, {"v", 1}});
  publish(caption("r1", "hello"));
  // Takes the place of o1's v 1: one config is held per overlay, the latest, so the replay has v 2
  // alone.
  publish({{"tabId", "t1"}, {"overlayId", "o1"}, {"type", "config"}, {"v", 2}});
  publish(caption("r2", "hello again", "o2"));

  Client composite = subscribe_to(composite_);
  EXPECT_EQ(texts_of(composite.replay),
            (std::vector<std::string>{
                R"({"tabId":"t1","type":"background","background":"#00FF00"})",
                R"({"tabId":"t1","type":"config","v":1})",
                R"({"tabId":"t1","overlayId":"o1","type":"config","v":2})",
                R"({"tabId":"t1","overlayId":"o2","type":"config","v":1})",
                R"({"tabId":"t1","overlayId":"o1","type":"translation","resultId":"r1","targetLanguage":"de","text":"hello"})",
                R"({"tabId":"t1","overlayId":"o2","type":"translation","resultId":"r2","targetLanguage":"de","text":"hello again"})",
            }));
  // The tab-wide config and the frames of o2 stay out of an overlay's replay; the background, held
  // per tab, is part of it.
  Client overlay = subscribe_to(overlay_);
  EXPECT_EQ(overlay.replay.size(), 3u);  // background, its config, its caption
  EXPECT_NE(overlay.id, composite.id);

  // Frames published afterwards reach the channel, never the replay twice.
  publish(caption("r3", "live"));
  EXPECT_EQ(composite.receiver.receive().value()->frame.rest["text"], "live");
  EXPECT_EQ(overlay.receiver.receive().value()->frame.rest["text"], "live");
}

// reading takes each frame right after its publish, so its channel holds one at most. stuck takes
// none: frames 0 to 31 fill its 32 places, frame 32 finds no room and ends that subscription, and
// reading still gets everything up to 39.
TEST_F(OverlayFeed, FullChannelDropsOnlyThatSubscriber) {
  Client stuck = subscribe_to(overlay_);
  Client reading = subscribe_to(overlay_);
  for (int i = 0; i < 40; ++i) {
    publish(caption("r" + std::to_string(i), std::to_string(i)));
    EXPECT_EQ(reading.receiver.receive().value()->frame.rest["text"], std::to_string(i));
  }
  EXPECT_EQ(subscriber_count(overlay_), 1u);
  // The dropped subscriber still gets what its channel held, then sees it closed.
  for (int i = 0; i < 32; ++i) EXPECT_EQ(stuck.receiver.receive().value()->frame.rest["text"], std::to_string(i));
  EXPECT_FALSE(stuck.receiver.receive());
}

// The first client is not unsubscribed, its receiver just goes away with the inner scope; after
// one publish only kept is still listed.
TEST_F(OverlayFeed, SubscriberWhoseReceiverIsGoneIsDropped) {
  { Client gone = subscribe_to(overlay_); }
  Client kept = subscribe_to(overlay_);
  publish(caption("r1", "x"));
  EXPECT_EQ(subscriber_count(overlay_), 1u);
  auto state = server_.shared()->state.lock();
  unsubscribe(**state, overlay_, kept.id);
  // at() would throw if the topic were gone: the cached r1 keeps it in the map with no subscriber
  // left.
  EXPECT_EQ((*state)->topics.at(overlay_).subscribers.size(), 0u);
}

TEST_F(OverlayFeed, TopicsMadeOnlyBySubscriptionsGoWithTheirLastSubscriber) {
  // The guard is a temporary that ends with the expression, so the lock is free again before the
  // next call.
  auto has_topic = [&](const TopicKey& key) { return (*server_.shared()->state.lock())->topics.contains(key); };
  auto leave = [&](const Client& client) {
    auto state = server_.shared()->state.lock();
    unsubscribe(**state, client.key, client.id);
  };
  // Nothing is registered or published for this tab, so the two subscriptions alone hold the
  // topic: it outlasts the first leave and goes with the second.
  const TopicKey unknown{"new-tab", std::nullopt};
  Client first = subscribe_to(unknown), second = subscribe_to(unknown);
  leave(first);
  EXPECT_TRUE(has_topic(unknown));
  leave(second);
  EXPECT_FALSE(has_topic(unknown));

  // Registered, or holding cached frames: kept with their cache for the next replay.
  ASSERT_EQ(server_.register_topic({"t2", {}, {}, {}, {}, {}, {}}), json(nullptr));
  // t2 has no cached frame, so its registration alone has to keep it.
  leave(subscribe_to({"t2", std::nullopt}));
  EXPECT_TRUE(has_topic({"t2", std::nullopt}));
  Client captions = subscribe_to(overlay_);
  publish(caption("r1", "kept"));
  leave(captions);
  EXPECT_EQ(texts_of(subscribe_to(overlay_).replay).size(), 1u);

  // Dropped by a full channel (backgrounds are not cached in a topic) or by a listener restart.
  Client stuck = subscribe_to({"t3", std::nullopt});
  // Sends one frame more than the channel holds. The last finds it full and drops stuck, and the
  // topic, now without a subscriber, goes too.
  for (std::size_t i = 0; i <= kSubscriberChannelSize; ++i) publish({{"tabId", "t3"}, {"type", "background"}});
  EXPECT_FALSE(has_topic({"t3", std::nullopt}));
  Client restarted = subscribe_to({"t4", "o"});
  // The restart drops the subscribers. t4 had nothing else and goes, while t2 stays by its
  // registration and overlay_ by its cached caption.
  ASSERT_TRUE(server_.set_lan_mode(true));
  EXPECT_FALSE(has_topic({"t4", "o"}));
  EXPECT_TRUE(has_topic({"t2", std::nullopt}));
  EXPECT_TRUE(has_topic(overlay_));
}

TEST_F(OverlayFeed, AFrameIsEncodedOnceAndSharedByEverySubscriberAndTheReplay) {
  // server_ outlives the locals of this test and keeps the hook below, so the hook shares
  // ownership of the counter instead of referring to a local.
  auto encodings = std::make_shared<std::atomic<int>>(0);
  {
    auto state = server_.shared()->state.lock();
    (*state)->encode = [encodings](ObsFrame frame) {
      ++*encodings;
      return encode_frame(std::move(frame));
    };
  }
  std::vector<Client> clients;
  for (int i = 0; i < 3; ++i) clients.push_back(subscribe_to(overlay_));
  // Clients 0 to 2 are on the overlay's topic and 3 to 5 on the tab's, so comparing them with the
  // first client's frame crosses both topics.
  for (int i = 0; i < 3; ++i) clients.push_back(subscribe_to(composite_));
  publish(caption("r1", "shared"));  // filed in two topics, sent to six subscribers
  EXPECT_EQ(*encodings, 1);

  SharedFrame first = clients.front().receiver.receive().value();
  for (std::size_t i = 1; i < clients.size(); ++i) EXPECT_EQ(clients[i].receiver.receive().value(), first) << i;
  EXPECT_EQ(subscribe_to(overlay_).replay.back(), first);
  EXPECT_EQ(subscribe_to(composite_).replay.back(), first);
  const std::string text = *frame_to_text(first->frame);
  // wire is the ready WebSocket text frame around the same JSON that frame_to_text gives.
  EXPECT_EQ(first->wire, encode_ws_frame(kOpText, Bytes(text.begin(), text.end())));
  // Still 1 after six deliveries and two replays: a replay hands out the stored frame and does not
  // encode it again.
  EXPECT_EQ(*encodings, 1);
}

// The clear removes o1's caption from both caches and is then cached itself, behind the o2 caption
// that stays in the tab's.
TEST_F(OverlayFeed, ClearRemovesOnlyItsOverlayFromTheTabCache) {
  publish(caption("r1", "o1 caption"));
  publish(caption("r2", "o2 caption", "o2"));
  publish({{"tabId", "t1"}, {"overlayId", "o1"}, {"type", "config"}});
  publish({{"tabId", "t1"}, {"overlayId", "o1"}, {"type", "clear"}});
  EXPECT_EQ(cached_texts(overlay_), (std::vector<std::string>{"clear"}));
  EXPECT_EQ(cached_texts(composite_), (std::vector<std::string>{"o2 caption", "clear"}));
  auto state = server_.shared()->state.lock();
  // A clear leaves configs alone: o1's is still held, whereas unregistering the overlay removes
  // it.
  EXPECT_EQ((*state)->topics.at(composite_).configs.size(), 1u);
}

TEST_F(OverlayFeed, BackgroundReachesEveryTopicOfItsTab) {
  Client overlay = subscribe_to(overlay_);
  Client composite = subscribe_to(composite_);
  Client other_tab = subscribe_to({"t2", std::nullopt});
  // The type is trimmed and lower-cased before it is matched. The overlay id does not narrow a
  // background: both t1 topics get it, and no topic is made for o9.
  publish({{"tabId", "t1"}, {"overlayId", "o9"}, {"type", " BACKGROUND "}, {"background", "transparent"}});
  EXPECT_EQ(overlay.receiver.receive().value()->frame.type, "background");
  EXPECT_EQ(composite.receiver.receive().value()->frame.type, "background");
  auto state = server_.shared()->state.lock();
  EXPECT_FALSE((*state)->topics.contains(TopicKey{"t1", "o9"}));
  EXPECT_TRUE((*state)->backgrounds.contains("t1"));
}

// Ids are trimmed, so the first three calls reach one topic. A blank field counts as absent: the "
// " in the third call does not erase "Sunday", and the one ending the second sets nothing.
TEST_F(OverlayFeed, RegistrationOverwritesOnlyTheFieldsItCarries) {
  EXPECT_EQ(server_.register_topic({" t1 ", "o1", "s1", {}, {}, {}, {}}), json(nullptr));
  publish(caption("r1", "kept"));
  EXPECT_EQ(server_.register_topic({"t1", "o1", {}, "Sunday", {}, {}, "  "}), json(nullptr));
  EXPECT_EQ(server_.register_topic({"t1", " o1 ", {}, "  ", {}, {}, {}}), json(nullptr));
  EXPECT_EQ(server_.register_topic({"  ", {}, {}, {}, {}, {}, {}}), std::unexpected(std::string("tabId is required")));

  auto state = server_.shared()->state.lock();
  const Topic& topic = (*state)->topics.at(overlay_);
  EXPECT_EQ(topic.registration, (TopicRegistration{"t1", "o1", "s1", "Sunday", {}, {}, {}}));
  // The caption published between the registrations is still there: registering again does not
  // reset the cache.
  EXPECT_EQ(topic.frames.size(), 1u);
}

TEST_F(OverlayFeed, UnregisteringAnOverlayClearsItForTheTabOnly) {
  publish({{"tabId", "t1"}, {"type", "background"}, {"background", "#000000"}});
  publish(caption("r1", "o1 caption"));
  publish(caption("r2", "o2 caption", "o2"));
  publish({{"tabId", "t1"}, {"overlayId", "o1"}, {"type", "config"}});
  // Both subscribe after the publishes, so their channels start empty and what they receive below
  // comes from unregistering.
  Client overlay = subscribe_to(overlay_);
  Client composite = subscribe_to(composite_);

  EXPECT_EQ(server_.unregister_topic(" t1 ", " o1 "), json(nullptr));
  EXPECT_EQ(*frame_to_text(composite.receiver.receive().value()->frame), R"({"tabId":"t1","overlayId":"o1","type":"clear"})");
  EXPECT_FALSE(overlay.receiver.receive());  // its topic went away: channel closed without a clear
  // The clear sent by unregistering is not cached, unlike a published one.
  EXPECT_EQ(cached_texts(composite_), (std::vector<std::string>{"o2 caption"}));
  {
    auto state = server_.shared()->state.lock();
    EXPECT_FALSE((*state)->topics.contains(overlay_));
    EXPECT_TRUE((*state)->topics.at(composite_).configs.empty());
    EXPECT_TRUE((*state)->backgrounds.contains("t1"));
  }
  // Back again, empty: only the background is replayed.
  EXPECT_EQ(subscribe_to(overlay_).replay.size(), 1u);

  // A blank overlay id counts as none and removes the whole tab: o2's topic goes as well, and so
  // does the background that survived the removal of o1.
  EXPECT_EQ(server_.unregister_topic("t1", "   "), json(nullptr));
  EXPECT_FALSE(composite.receiver.receive());
  auto state = server_.shared()->state.lock();
  EXPECT_TRUE((*state)->topics.empty());
  EXPECT_TRUE((*state)->backgrounds.empty());
}

TEST_F(OverlayFeed, RefusedCommandsChangeNothing) {
  EXPECT_EQ(server_.unregister_topic("  ", "o1"), std::unexpected(std::string("tabId is required")));
  // Unregistering an unknown tab succeeds with nothing to do.
  EXPECT_EQ(server_.unregister_topic("nobody", std::nullopt), json(nullptr));
  EXPECT_EQ(server_.publish_frame({{"tabId", "t1"}, {"type", "caption"}}),
            std::unexpected(std::string("unsupported frame type 'caption'")));
  EXPECT_EQ(server_.publish_frame({{"tabId", " "}, {"type", "config"}}),
            std::unexpected(std::string("frame.tabId is required")));
  EXPECT_EQ(server_.publish_frame(json::array()),
            std::unexpected(std::string("invalid type: sequence, expected struct ObsFrame")));
  auto state = server_.shared()->state.lock();
  EXPECT_TRUE((*state)->topics.empty());
}

// Whether the server is started is checked ahead of the tab id: the blank ids here get the
// not-started answer and not "tabId is required".
TEST(OverlayCommands, AnswerNotStartedBeforeTheFirstStart) {
  ObsServer server;
  const auto not_started = std::unexpected(std::string("OBS server is not started yet"));
  EXPECT_EQ(server.server_info(), not_started);
  EXPECT_EQ(server.set_lan_mode(true), not_started);
  EXPECT_EQ(server.register_topic({"t1", {}, {}, {}, {}, {}, {}}), not_started);
  EXPECT_EQ(server.unregister_topic("  ", std::nullopt), not_started);
  EXPECT_EQ(server.publish_frame({{"tabId", " "}, {"type", "config"}}), not_started);
  // A frame that cannot be read is refused before anything else.
  EXPECT_EQ(server.publish_frame({{"type", "config"}}), std::unexpected(std::string("missing field `tabId`")));
}

TEST(OverlayCommands, PoisonedSharedStateIsReported) {
  ObsServer server;
  ASSERT_TRUE(server.start(overlay_test::fake_assets({}), overlay_test::free_port_pair()));
  SharedHandle shared = server.shared();
  try {
    // The guard needs a name to be still held at the throw; its release during unwinding is what
    // poisons the state.
    auto state = shared->state.lock();
    throw std::runtime_error("holder failed");
  } catch (const std::runtime_error&) {
  }
  const auto poisoned = std::unexpected(std::string("obs runtime lock poisoned"));
  EXPECT_EQ(server.server_info(), poisoned);
  EXPECT_EQ(server.publish_frame({{"tabId", "t1"}, {"type", "config"}}), poisoned);
  EXPECT_EQ(server.register_topic({"t1", {}, {}, {}, {}, {}, {}}), poisoned);
  // The tab id is checked before the lock is taken, so a blank one gets its own message even now.
  EXPECT_EQ(server.unregister_topic("  ", std::nullopt), std::unexpected(std::string("tabId is required")));
  EXPECT_EQ(server.unregister_topic("t1", std::nullopt), poisoned);
  EXPECT_EQ(current_port(*shared), 4984);
}

}  // namespace
}  // namespace brevant::overlay_server
