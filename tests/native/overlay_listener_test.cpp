#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <atomic>
#include <cerrno>
#include <functional>
#include <mutex>
#include <regex>
#include <string>
#include <system_error>
#include <vector>

#include "overlay_server/feed.hpp"
#include "overlay_server/server.hpp"
#include "overlay_test_support.hpp"
#include "platform/log.hpp"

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

// The nth of many peers: 127.0.0.2, 127.0.0.3, ...
std::string peer(std::size_t n) { return "127.0.0." + std::to_string(2 + n); }

// Retries a request until it is served (a freed place is seen a moment later); the last reply.
std::string served_soon(const std::function<std::string()>& attempt) {
  std::string reply;
  for (int i = 0; i < 500 && !is_served(reply); ++i) {
    reply = attempt();
    if (!is_served(reply)) std::this_thread::sleep_for(10ms);
  }
  return reply;
}

TEST(OverlayListener, BusyBeyondTheLiveConnectionLimitAndFreedSlotServesAgain) {
  ServerTimings timings;
  timings.http.head_deadline = 120s;  // the idle connections hold their places
  ObsServer server(timings);
  std::uint16_t port = *server.start(overlay_test::fake_assets({}), free_port_pair());
  std::vector<obs_http::Socket> idle;
  for (std::size_t i = 0; i < kMaxLiveConnections; ++i) {
    idle.push_back(overlay_test::connect_loopback_from(peer(i / kMaxPendingHeadsPerAddress).c_str(), port));
    ASSERT_TRUE(idle.back().is_open());
  }
  // Accepts happen in order, so the next connection finds all 128 places taken.
  EXPECT_EQ(round_trip(port, kRequest), kBusyReply);

  idle.front().close();
  std::string reply = served_soon([&] { return round_trip(port, kRequest); });
  EXPECT_TRUE(is_served(reply)) << reply;
}

TEST(OverlayListener, OnePeerHoldsOnlyAFewUnfinishedHeads) {
  ServerTimings timings;
  timings.http.head_deadline = 120s;
  ObsServer server(timings);
  std::uint16_t port = *server.start(overlay_test::fake_assets({}), free_port_pair());
  const std::string greedy = peer(0);
  auto from_greedy = [&] {
    obs_http::Socket socket = overlay_test::connect_loopback_from(greedy.c_str(), port);
    (void)socket.send_all(kRequest);
    return overlay_test::read_until_closed(socket);
  };
  std::vector<obs_http::Socket> idle;
  for (std::size_t i = 0; i < kMaxPendingHeadsPerAddress; ++i) {
    idle.push_back(overlay_test::connect_loopback_from(greedy.c_str(), port));
    ASSERT_TRUE(idle.back().is_open());
  }
  EXPECT_EQ(from_greedy(), kBusyReply);
  obs_http::Socket other = overlay_test::connect_loopback_from(peer(1).c_str(), port);
  (void)other.send_all(kRequest);
  EXPECT_TRUE(is_served(overlay_test::read_until_closed(other)));
  EXPECT_TRUE(is_served(round_trip(port, kRequest)));

  // A head that is finished gives its place back, also while its connection still runs.
  (void)idle.front().send_all("GET /ws?tab=t1 HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: Upgrade\r\n"
                              "Upgrade: websocket\r\nSec-WebSocket-Key: x\r\n\r\n");
  std::string reply = served_soon(from_greedy);
  EXPECT_TRUE(is_served(reply)) << reply;
  idle.push_back(overlay_test::connect_loopback_from(greedy.c_str(), port));  // takes that place again
  EXPECT_EQ(from_greedy(), kBusyReply);
}

class WarnLines final : public platform::LogSink {
 public:
  void write(platform::LogLevel level, std::string_view, std::string_view message) override {
    std::lock_guard guard(mutex_);
    if (level == platform::LogLevel::warn) lines_.emplace_back(message);
  }
  std::vector<std::string> lines() {
    std::lock_guard guard(mutex_);
    return lines_;
  }

 private:
  std::mutex mutex_;
  std::vector<std::string> lines_;
};

TEST(OverlayListener, RunningOutOfDescriptorsLogsOnceAndBacksOff) {
  auto warnings = std::make_shared<WarnLines>();
  platform::set_log_sink(warnings);
  // A first record while descriptors are plenty: the sanitizers check the sink's type once, with a
  // descriptor of their own, and then remember it; the same for the error category that names the failure.
  platform::log_info("test", "sink installed");
  (void)std::system_category().message(EMFILE);
  ObsServer server;
  std::uint16_t port = *server.start(overlay_test::fake_assets({}), free_port_pair());
  // Once a request was served the listener waits in its next accept, which holds a descriptor already.
  ASSERT_TRUE(is_served(round_trip(port, kRequest)));
  std::this_thread::sleep_for(50ms);

  rlimit original{};
  ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &original), 0);
  rlimit lowered = original;
  lowered.rlim_cur = std::min<rlim_t>(original.rlim_cur, 512);
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &lowered), 0);
  std::vector<obs_http::Socket> fillers;
  for (;;) {
    obs_http::Socket filler(::open("/dev/null", O_RDONLY | O_CLOEXEC));
    if (!filler.is_open()) break;
    fillers.push_back(std::move(filler));
  }
  // Two descriptors more: one for this client, one for the server's spare handle of it; then every
  // further accept fails until descriptors come back.
  fillers.resize(fillers.size() - 2);
  obs_http::Socket client = connect_loopback(port);
  std::this_thread::sleep_for(700ms);  // failed accepts after about 0, 50, 150 and 350 ms
  const bool sent = client.send_all(kRequest).has_value();
  std::string reply = overlay_test::read_until_closed(client);
  fillers.clear();
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &original), 0);
  ASSERT_TRUE(sent);
  EXPECT_TRUE(is_served(reply)) << reply;
  EXPECT_EQ(warnings->lines(), std::vector<std::string>{"obs listener accept failed: Too many open files"});
  EXPECT_TRUE(is_served(served_soon([&] { return round_trip(port, kRequest); })));  // accepting again
  platform::set_log_sink(nullptr);
}

TEST(OverlayListener, LanSwitchRestartsWithANewTokenAndDropsSubscribers) {
  std::atomic<bool> address_known = true;
  ObsServer server(ServerTimings{}, [&]() -> std::optional<std::string> {
    if (address_known) return "192.168.1.50";
    return std::nullopt;
  });
  std::uint16_t port = *server.start(overlay_test::fake_assets({}), free_port_pair());
  ASSERT_EQ(server.publish_frame({{"tabId", "t1"}, {"type", "translation"}, {"text", "kept"}}), json(nullptr));
  auto [sender, receiver] = make_channel<SharedFrame>(kSubscriberChannelSize);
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
