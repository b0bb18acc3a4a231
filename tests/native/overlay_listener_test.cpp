#include <gtest/gtest.h>

#include <atomic>
#include <regex>
#include <string>
#include <vector>

#include "overlay_server/feed.hpp"
#include "overlay_server/server.hpp"
#include "overlay_test_support.hpp"

namespace brevant::overlay_server {
namespace {

using nlohmann::json;
using overlay_test::connect_loopback;
using overlay_test::round_trip;
using overlay_test::free_port_pair;
using overlay_test::occupy_port;

constexpr std::string_view kBusyReply =
    "HTTP/1.1 503 Service Unavailable\r\nContent-Type: text/plain; charset=utf-8\r\nContent-Length: 4\r\n"
    "Connection: close\r\n\r\nBusy";
const std::string kRequest = "GET /nothing-here HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";

bool is_served(const std::string& reply) { return reply.starts_with("HTTP/1.1 404 Not Found\r\n"); }

ServerTimings quick_timings() {
  ServerTimings timings;
  timings.bind_retry_window = 150ms;
  return timings;
}

std::uint16_t port_of(const CommandReply& info) { return info->at("port").get<std::uint16_t>(); }

TEST(OverlayListener, FallsBackToTheNextPortWhenThePreferredOneIsTaken) {
  std::uint16_t port = free_port_pair();
  obs_http::Socket taken = occupy_port(port);
  ObsServer server;
  EXPECT_EQ(server.start(overlay_test::fake_assets({}), port), port + 1);
  EXPECT_EQ(*server.server_info(), (json{{"bindHost", "127.0.0.1"},
                                         {"displayHost", "127.0.0.1"},
                                         {"port", port + 1},
                                         {"lanEnabled", false},
                                         {"lanToken", nullptr}}));
  EXPECT_TRUE(is_served(round_trip(port + 1, kRequest)));
}

TEST(OverlayListener, FirstStartFailsAtOnceWhenBothPortsAreTaken) {
  std::uint16_t port = free_port_pair();
  obs_http::Socket first = occupy_port(port), second = occupy_port(port + 1);
  ObsServer server;
  auto started = server.start(overlay_test::fake_assets({}), port);
  ASSERT_FALSE(started);
  EXPECT_EQ(started.error(), "failed to bind OBS server at 127.0.0.1:" + std::to_string(port) + " or " +
                                 std::to_string(port + 1) + ": Address already in use");
  EXPECT_EQ(server.server_info(), std::unexpected(std::string("OBS server is not started yet")));
}

TEST(OverlayListener, LaterStartKeepsThePortForTheNextRestart) {
  std::uint16_t port = free_port_pair(), next = free_port_pair();
  ObsServer server;
  ASSERT_EQ(server.start(overlay_test::fake_assets({}), port), port);
  EXPECT_EQ(server.start(overlay_test::fake_assets({{"index.html", "x"}}), next), port);
  EXPECT_EQ(port_of(server.set_lan_mode(true)), next);
}

TEST(OverlayListener, BusyBeyondTheLiveConnectionLimitAndFreedSlotServesAgain) {
  ServerTimings timings;
  timings.http.head_deadline = 120s;  // the idle connections hold their places
  ObsServer server(timings);
  std::uint16_t port = *server.start(overlay_test::fake_assets({}), free_port_pair());
  std::vector<obs_http::Socket> idle;
  for (std::size_t i = 0; i < kMaxLiveConnections; ++i) {
    idle.push_back(connect_loopback(port));
    ASSERT_TRUE(idle.back().is_open());
  }
  // Accepts happen in order, so the next connection finds all 128 places taken.
  EXPECT_EQ(round_trip(port, kRequest), kBusyReply);

  idle.front().close();
  std::string reply;
  for (int attempt = 0; attempt < 500 && !is_served(reply); ++attempt) {
    reply = round_trip(port, kRequest);
    if (!is_served(reply)) std::this_thread::sleep_for(10ms);
  }
  EXPECT_TRUE(is_served(reply)) << reply;
}

TEST(OverlayListener, LanSwitchRestartsWithANewTokenAndDropsSubscribers) {
  std::atomic<bool> address_known = true;
  ObsServer server(ServerTimings{}, [&]() -> std::optional<std::string> {
    if (address_known) return "192.168.1.50";
    return std::nullopt;
  });
  std::uint16_t port = *server.start(overlay_test::fake_assets({}), free_port_pair());
  ASSERT_EQ(server.publish_frame({{"tabId", "t1"}, {"type", "translation"}, {"text", "kept"}}), json(nullptr));
  auto [sender, receiver] = make_channel<ObsFrame>(kSubscriberChannelSize);
  {
    auto state = server.shared()->state.lock();
    subscribe(**state, {"t1", std::nullopt}, std::move(sender));
  }

  auto lan = server.set_lan_mode(true);
  ASSERT_TRUE(lan) << lan.error();
  EXPECT_EQ(lan->at("bindHost"), "0.0.0.0");
  EXPECT_EQ(lan->at("displayHost"), "192.168.1.50");
  EXPECT_EQ(lan->at("lanEnabled"), true);
  EXPECT_EQ(port_of(lan), port);
  const std::string token = lan->at("lanToken");
  EXPECT_TRUE(std::regex_match(token, std::regex("[0-9a-f]{32}"))) << token;
  EXPECT_FALSE(receiver.receive());  // the restart ended every subscription
  EXPECT_TRUE(is_served(round_trip(port, kRequest)));
  {
    auto state = server.shared()->state.lock();
    EXPECT_EQ((*state)->topics.at({"t1", std::nullopt}).frames.size(), 1u);  // caches stay
  }

  EXPECT_EQ(server.set_lan_mode(true)->at("lanToken"), token);  // address known: no restart

  const json loopback_info = {{"bindHost", "127.0.0.1"},
                              {"displayHost", "127.0.0.1"},
                              {"port", port},
                              {"lanEnabled", false},
                              {"lanToken", nullptr}};
  EXPECT_EQ(*server.set_lan_mode(false), loopback_info);
  EXPECT_EQ(*server.set_lan_mode(false), loopback_info);
  EXPECT_TRUE(is_served(round_trip(port, kRequest)));

  address_known = false;
  auto unknown = server.set_lan_mode(true);
  EXPECT_NE(unknown->at("lanToken"), token);
  EXPECT_EQ(unknown->at("displayHost"), "127.0.0.1");
  EXPECT_EQ(unknown->at("bindHost"), "0.0.0.0");
  EXPECT_NE(server.set_lan_mode(true)->at("lanToken"), unknown->at("lanToken"));  // restarts every time
}

TEST(OverlayListener, FailedRestartIsReportedAndTheSameModeBindsAgain) {
  ObsServer server(quick_timings(), [] { return std::nullopt; });
  std::uint16_t first = *server.start(overlay_test::fake_assets({}), free_port_pair());
  std::uint16_t blocked = free_port_pair();
  auto held = std::make_unique<std::pair<obs_http::Socket, obs_http::Socket>>(occupy_port(blocked),
                                                                             occupy_port(blocked + 1));
  ASSERT_EQ(server.start(overlay_test::fake_assets({}), blocked), first);

  const std::string bind_failure = "failed to bind OBS server at 0.0.0.0:" + std::to_string(blocked) + " or " +
                                   std::to_string(blocked + 1) + ": Address already in use";
  EXPECT_EQ(server.set_lan_mode(true), std::unexpected(bind_failure));
  EXPECT_EQ(server.server_info(), std::unexpected("OBS server is not listening: " + bind_failure));
  EXPECT_EQ(round_trip(first, kRequest), "");  // the old listener is gone

  // Asking for the mode the last listener had must bind again rather than report success.
  const std::string loopback_failure = "failed to bind OBS server at 127.0.0.1:" + std::to_string(blocked) +
                                       " or " + std::to_string(blocked + 1) + ": Address already in use";
  EXPECT_EQ(server.set_lan_mode(false), std::unexpected(loopback_failure));
  EXPECT_EQ(server.start(overlay_test::fake_assets({}), blocked), std::unexpected(loopback_failure));

  held.reset();
  auto recovered = server.set_lan_mode(false);
  ASSERT_TRUE(recovered) << recovered.error();
  EXPECT_EQ(port_of(recovered), blocked);
  EXPECT_EQ(port_of(server.server_info()), blocked);
  EXPECT_TRUE(is_served(round_trip(blocked, kRequest)));
}

TEST(OverlayListener, RestartWaitsForAPortThatIsBrieflyInUse) {
  ServerTimings timings;
  timings.bind_retry_window = 5s;
  ObsServer server(timings);
  std::uint16_t port = free_port_pair();
  ASSERT_EQ(server.start(overlay_test::fake_assets({}), port), port);
  std::uint16_t later = free_port_pair();
  obs_http::Socket briefly = occupy_port(later);
  ASSERT_TRUE(server.start(overlay_test::fake_assets({}), later));
  std::thread release([&] {
    std::this_thread::sleep_for(300ms);
    briefly.close();
  });
  auto restarted = server.set_lan_mode(true);
  release.join();
  ASSERT_TRUE(restarted) << restarted.error();
  EXPECT_EQ(port_of(restarted), later);  // retried on the same port instead of moving on
}

TEST(OverlayListener, ExceptionInsideACommandPoisonsTheRuntimeLock) {
  ObsServer server(ServerTimings{}, []() -> std::optional<std::string> { throw std::runtime_error("no route"); });
  ASSERT_TRUE(server.start(overlay_test::fake_assets({}), free_port_pair()));
  EXPECT_EQ(server.set_lan_mode(true), std::unexpected(std::string("obs_set_lan_mode failed: no route")));
  const auto poisoned = std::unexpected(std::string("obs runtime lock poisoned"));
  EXPECT_EQ(server.server_info(), poisoned);
  EXPECT_EQ(server.publish_frame({{"tabId", "t1"}, {"type", "config"}}), poisoned);
  EXPECT_EQ(server.start(overlay_test::fake_assets({}), 1), poisoned);
}

TEST(OverlayListener, PreferredPortAtTheTopTriesOnlyThatPort) {
  std::uint16_t port = 65535;
  obs_http::Socket taken = occupy_port(port);
  if (!taken.is_open()) GTEST_SKIP() << "port 65535 is in use on this machine";
  ObsServer server;
  EXPECT_EQ(server.start(overlay_test::fake_assets({}), port),
            std::unexpected(std::string("failed to bind OBS server at 127.0.0.1:65535 or 65535: Address already in use")));
}

}  // namespace
}  // namespace brevant::overlay_server
