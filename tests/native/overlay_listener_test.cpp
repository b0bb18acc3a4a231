#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/tcp.h>
#include <sys/resource.h>

#include <atomic>
#include <cerrno>
#include <filesystem>
#include <functional>
#include <mutex>
#include <regex>
#include <string>
#include <system_error>
#include <vector>

#include "overlay_http/response.hpp"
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
    "Refresh: 3\r\nConnection: close\r\n\r\nBusy";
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
  overlay_http::Socket taken = occupy_port(port);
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
  overlay_http::Socket first = occupy_port(port), second = occupy_port(port + 1);
  ObsServer server;
  auto started = server.start(overlay_test::fake_assets({}), port);
  ASSERT_FALSE(started);
  EXPECT_EQ(started.error(), "failed to bind OBS server at 127.0.0.1:" + std::to_string(port) + " or " +
                                 std::to_string(port + 1) + ": Address already in use");
  // Every command says why nothing listens, in words the operator can act on, instead of "not started yet".
  const auto taken = std::unexpected("OBS server could not start: ports " + std::to_string(port) + " and " +
                                     std::to_string(port + 1) + " are in use by another program");
  EXPECT_EQ(server.server_info(), taken);
  EXPECT_EQ(server.set_lan_mode(true), taken);
  EXPECT_EQ(server.register_topic(TopicRegistration{"t1", {}, {}, {}, {}, {}, {}}), taken);
  EXPECT_EQ(server.unregister_topic("t1", std::nullopt), taken);
  EXPECT_EQ(server.publish_frame({{"tabId", "t1"}, {"type", "clear"}}), taken);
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

// Connections waiting for the accept thread: as many as the system lets a listener queue, up to 4,096, so that
// a flood being refused does not make this computer's connections wait for the system to try them again.
TEST(OverlayListener, QueuesAsManyWaitingConnectionsAsTheSystemAllows) {
  auto bound = bind_listener("127.0.0.1", free_port_pair(), 0s, 25ms);
  ASSERT_TRUE(bound) << bound.error().text;
  tcp_info info{};
  socklen_t length = sizeof info;
  ASSERT_EQ(getsockopt(bound->socket.fd(), IPPROTO_TCP, TCP_INFO, &info, &length), 0);
  unsigned system_limit = 4096;
  std::ifstream("/proc/sys/net/core/somaxconn") >> system_limit;
  EXPECT_EQ(info.tcpi_sacked, std::min(4096u, system_limit)) << "a listening socket's queue length";
}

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
  std::vector<overlay_http::Socket> idle;
  for (std::size_t i = 0; i < kMaxLiveConnections; ++i) {
    idle.push_back(overlay_test::connect_loopback_from(peer(i / kPeerShare).c_str(), port));
    ASSERT_TRUE(idle.back().is_open());
  }
  // Accepts happen in order, so the next connection finds all 128 places taken.
  EXPECT_EQ(round_trip(port, kRequest), kBusyReply);

  idle.front().close();
  std::string reply = served_soon([&] { return round_trip(port, kRequest); });
  EXPECT_TRUE(is_served(reply)) << reply;
}

// OBS loading a scene connects all of its browser sources at once, from this computer.
TEST(OverlayListener, ManyConnectionsFromThisComputerAtOnceAreAllServed) {
  ServerTimings timings;
  timings.http.head_deadline = 120s;
  ObsServer server(timings);
  std::uint16_t port = *server.start(overlay_test::fake_assets({}), free_port_pair());
  std::vector<overlay_http::Socket> sources;
  for (std::size_t i = 0; i < 100; ++i) {
    sources.push_back(connect_loopback(port));
    ASSERT_TRUE(sources.back().is_open());
  }
  round_trip(port, kRequest);  // accepted after all of them: every one now waits for its head
  for (auto& source : sources) (void)source.send_all(kRequest);
  std::size_t served = 0;
  for (auto& source : sources) served += is_served(overlay_test::read_until_closed(source)) ? 1 : 0;
  EXPECT_EQ(served, sources.size());
}

sockaddr_storage ipv4_peer(const char* text) {
  sockaddr_storage peer{};
  auto& v4 = reinterpret_cast<sockaddr_in&>(peer);
  v4.sin_family = AF_INET;
  inet_pton(AF_INET, text, &v4.sin_addr);
  return peer;
}

// The share on its own, so it is checked also where this computer has no network address to test from.
TEST(OverlayListenerShares, NetworkPeersHoldTheirShareAndLoopbackPeersAreNeverHeldBack) {
  constexpr std::size_t kOpen = 10;
  auto shares = std::make_shared<PeerShares>(kMaxLiveConnections, 3, kOpen);
  // Any descriptor: the share keeps only a spare handle of it.
  overlay_http::Socket connection(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  auto admit = [&](const char* address, std::size_t live) {
    auto ticket = shares->admit(ipv4_peer(address), connection, live);
    EXPECT_TRUE(ticket) << address;
    return ticket ? std::move(*ticket) : PeerShares::Ticket();
  };
  std::vector<PeerShares::Ticket> held;
  for (int i = 0; i < 3; ++i) {
    held.push_back(admit("192.0.2.7", 1));
    EXPECT_FALSE(held.back().on_probation());
    EXPECT_EQ(held.back().reply_drains(), i < 2) << "the place that fills the share is not held through a drain";
  }
  PeerShares::Ticket over = admit("192.0.2.7", 1);
  EXPECT_TRUE(over.on_probation());
  EXPECT_FALSE(over.reply_drains());
  EXPECT_FALSE(admit("192.0.2.8", kOpen).on_probation());
  EXPECT_TRUE(admit("192.0.2.9", kOpen + 1).on_probation()) << "beyond the open places";
  over.release();
  held.front().release();
  EXPECT_TRUE(held.back().reply_drains());
  EXPECT_FALSE(admit("192.0.2.7", 1).on_probation());

  std::vector<PeerShares::Ticket> local;
  for (const char* address : {"127.0.0.1", "127.0.0.1", "127.0.0.1", "127.0.0.1", "127.9.9.9"}) {
    local.push_back(admit(address, kMaxLiveConnections));
    EXPECT_FALSE(local.back().on_probation());
    EXPECT_TRUE(local.back().reply_drains());
  }

  // The token makes an address the operator's own: the presenting connection leaves the share, and later ones
  // are held to none.
  std::vector<PeerShares::Ticket> own;
  for (int i = 0; i < 3; ++i) own.push_back(admit("192.0.2.10", 1));
  PeerShares::Ticket presenting = admit("192.0.2.10", 1);
  ASSERT_TRUE(presenting.on_probation());
  presenting.presented_token();
  EXPECT_FALSE(presenting.on_probation());
  EXPECT_TRUE(presenting.reply_drains());
  for (int i = 0; i < 5; ++i) {
    own.push_back(admit("192.0.2.10", kMaxLiveConnections));
    EXPECT_FALSE(own.back().on_probation());
    EXPECT_TRUE(own.back().reply_drains());
  }
  EXPECT_TRUE(admit("192.0.2.11", kOpen + 1).on_probation()) << "another address is not";
}

// Connections admitted by a share of their own, each over a connected pair of sockets so that the test sees
// which ones the share ends; the live count is what the listener's would be: every connection still held.
class AdmittedConnections {
 public:
  AdmittedConnections(std::size_t limit, std::size_t share, std::size_t open)
      : shares_(std::make_shared<PeerShares>(limit, share, open)) {}

  struct Connection {
    overlay_http::Socket ours, theirs;
    PeerShares::Ticket place;
    // True once the share has shut the connection down.
    bool ended() const {
      std::uint8_t byte;
      return ::recv(theirs.fd(), &byte, 1, MSG_DONTWAIT) == 0;
    }
  };

  // The connection from the address, or nothing when it was refused.
  Connection* admit(const char* address) {
    int pair[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) return nullptr;
    overlay_http::Socket ours(pair[0]), theirs(pair[1]);
    auto place = shares_->admit(ipv4_peer(address), ours, held_.size() + 1);
    if (!place) return nullptr;
    return held_.emplace_back(new Connection{std::move(ours), std::move(theirs), std::move(*place)}).get();
  }

  // `count` connections from each of the addresses, in turn; how many were let in.
  std::size_t open(const std::vector<const char*>& addresses, std::size_t count) {
    std::size_t admitted = 0;
    for (std::size_t i = 0; i < count; ++i) {
      for (const char* address : addresses) admitted += admit(address) ? 1 : 0;
    }
    return admitted;
  }

  // How many connections were ended; those are dropped (their threads end).
  std::size_t drop_ended() {
    return std::erase_if(held_, [](const auto& held) { return held->ended(); });
  }

  std::size_t held() const { return held_.size(); }

 private:
  std::shared_ptr<PeerShares> shares_;
  std::vector<std::unique_ptr<Connection>> held_;
};

// Tokenless peers on the network, however many connections they open, take free places only: at the limit
// every one of their places gives way to this computer's connections and the operator's own, and to a
// newcomer that holds fewer, whose request may carry the token. The token makes every place of its address
// the operator's own.
TEST(OverlayListenerShares, TokenlessPlacesGiveWayToThisComputerTheOperatorsOwnAndNewcomers) {
  constexpr std::size_t kLimit = 20, kShare = 3, kOpen = 10;
  const std::vector<const char*> one{"192.0.2.7"};
  const std::vector<const char*> four{"192.0.2.1", "192.0.2.2", "192.0.2.3", "192.0.2.4"};
  for (const auto& flooding : {one, four}) {
    SCOPED_TRACE(flooding.size());
    AdmittedConnections connections(kLimit, kShare, kOpen);
    // The operator's own address, known by its token before the flood.
    connections.admit("192.0.2.99")->place.presented_token();

    EXPECT_EQ(connections.open(flooding, 100), kLimit - 1) << "every free place, no more";
    EXPECT_EQ(connections.drop_ended(), 0u);
    for (const char* address : {"127.0.0.1", "127.9.9.9", "192.0.2.99"}) {
      EXPECT_EQ(connections.open({address}, 3), 3u) << address;
      EXPECT_EQ(connections.drop_ended(), 3u) << "as many flood connections ended";
    }

    // A newcomer (its first request may carry the token) gets a place while it holds fewer than the flood's
    // addresses; the flood itself gets none of its own back.
    auto* newcomer = connections.admit("192.0.2.50");
    ASSERT_TRUE(newcomer);
    EXPECT_TRUE(newcomer->place.on_probation());
    EXPECT_EQ(connections.drop_ended(), 1u);
    EXPECT_EQ(connections.open(flooding, 1), 0u);
    ASSERT_TRUE(connections.admit("192.0.2.50"));
    EXPECT_EQ(connections.drop_ended(), 1u);

    // Its token makes both its places the operator's own: they never give way.
    newcomer->place.presented_token();
    EXPECT_FALSE(newcomer->place.on_probation());
    EXPECT_TRUE(newcomer->place.reply_drains());
    constexpr std::size_t kFloodLeft = kLimit - 1 - 9 - 2;
    EXPECT_EQ(connections.open({"127.0.0.1"}, 100), kFloodLeft) << "the flood's places, no more";
    EXPECT_EQ(connections.drop_ended(), kFloodLeft);
    EXPECT_EQ(connections.held(), kLimit);
    EXPECT_FALSE(connections.admit("127.0.0.1")) << "every place is kept for its own";
  }
}

// A peer on the network, played from this computer's own network address.
class OverlayListenerNetworkPeer : public testing::Test {
 protected:
  void SetUp() override {
    auto found = overlay_test::network_address();
    if (!found) GTEST_SKIP() << "this computer has no network address to play a peer on the network from";
    address = *found;
    timings.http.head_deadline = 120s;
    // A drained connection stays held for as long as the test needs.
    timings.http.drain_deadline = 120s;
    timings.http.drain_read_timeout = 120s;
    server.emplace(timings, [] { return std::nullopt; });
    port = *server->start(overlay_test::fake_assets({{"index.html", "page"}, {"assets/a.js", "asset"}}),
                          free_port_pair());
    token = server->set_lan_mode(true)->at("lanToken").get<std::string>();
  }

  overlay_http::Socket connect(const std::string& from) {
    overlay_http::Socket socket = overlay_test::connect_from(from.c_str(), address.c_str(), port);
    EXPECT_TRUE(socket.is_open());
    return socket;
  }
  overlay_http::Socket connect() { return connect(address); }

  std::string head_for(const std::string& target) const {
    return "GET " + target + " HTTP/1.1\r\nHost: " + address + ":" + std::to_string(port) + "\r\n\r\n";
  }

  // A complete request for a tab page; without the token it is refused.
  std::string page_request(bool with_token) const {
    return "GET /tab/t1" + (with_token ? "?t=" + token : std::string()) + " HTTP/1.1\r\nHost: " + address + ":" +
           std::to_string(port) + "\r\n\r\n";
  }

  // A browser source's feed with the token.
  std::string feed_request() const {
    return "GET /ws?tab=t1&t=" + token + " HTTP/1.1\r\nHost: " + address + ":" + std::to_string(port) +
           "\r\nConnection: Upgrade\r\nUpgrade: websocket\r\nSec-WebSocket-Key: "
           "dGhlIHNhbXBsZSBub25jZQ==\r\n\r\n";
  }

  // Sends a request without the token and reads its reply, keeping the connection open.
  std::string refused(overlay_http::Socket& socket) const {
    (void)socket.send_all(page_request(false));
    return overlay_test::read_reply(socket);
  }

  ServerTimings timings;
  std::optional<ObsServer> server;
  std::string address, token;
  std::uint16_t port = 0;
};

const std::string kForbidden =
    "HTTP/1.1 403 Forbidden\r\nContent-Type: text/plain; charset=utf-8\r\nContent-Length: 9\r\n"
    "Referrer-Policy: no-referrer\r\nContent-Security-Policy: " +
    std::string(overlay_http::kPagePolicy) +
    "\r\nX-Content-Type-Options: nosniff\r\nConnection: close\r\n\r\nForbidden";

// A peer that holds its refused requests open through the drain fills only its own share; once it holds all of
// it, its refused requests are closed at once, and a connection over its share that says nothing is ended after a
// short look, long before the head's time limit.
TEST_F(OverlayListenerNetworkPeer, RefusedRequestsCountAgainstThePeersShare) {
  std::vector<overlay_http::Socket> draining;
  for (std::size_t i = 0; i + 1 < kPeerShare; ++i) {
    draining.push_back(connect());
    ASSERT_EQ(refused(draining.back()), kForbidden);
  }
  overlay_http::Socket last = connect();
  EXPECT_EQ(refused(last), kForbidden);
  EXPECT_TRUE(overlay_test::closed_by_peer(last)) << "the refusal that fills the share is drained";

  overlay_http::Socket idle = connect();  // reading its head: the share is full again
  overlay_http::Socket over = connect();
  EXPECT_EQ(refused(over), kForbidden);
  EXPECT_TRUE(overlay_test::closed_by_peer(over)) << "a refusal over the share is drained";
  overlay_http::Socket silent = connect();
  EXPECT_TRUE(overlay_test::ended_by_peer(silent)) << "a silent connection over the share keeps its place";
  // Other addresses, this computer's among them, are still served.
  EXPECT_TRUE(is_served(round_trip(port, "GET /nothing-here HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
                                             "\r\n\r\n")));
  // A place given back is the peer's again (a moment later).
  draining.pop_back();
  idle.close();
  std::string reply;
  for (int i = 0; i < 500; ++i, std::this_thread::sleep_for(10ms)) {
    overlay_http::Socket again = connect();
    reply = refused(again);
    if (reply == kForbidden && !overlay_test::closed_by_peer(again)) break;
  }
  EXPECT_EQ(reply, kForbidden);
}

// The token makes a peer on the network the operator's own: with its share full of refusals held open, a request
// that carries the token is still served, and from then on its requests, its assets (which come without the
// token) among them, take any free place.
TEST_F(OverlayListenerNetworkPeer, APeerThatPresentsTheTokenIsHeldToNoShare) {
  std::vector<overlay_http::Socket> held;
  for (std::size_t i = 0; i < kPeerShare; ++i) {
    held.push_back(connect());
    (void)refused(held.back());
  }
  overlay_http::Socket page = connect();
  (void)page.send_all(page_request(true));
  EXPECT_EQ(overlay_test::status_of(overlay_test::read_until_closed(page)), 200);

  std::vector<overlay_http::Socket> assets;
  for (std::size_t i = 0; i < 3 * kPeerShare; ++i) assets.push_back(connect());
  for (auto& asset : assets) (void)asset.send_all(head_for("/assets/a.js"));
  std::size_t served = 0;
  for (auto& asset : assets) served += overlay_test::body_of(overlay_test::read_until_closed(asset)) == "asset";
  EXPECT_EQ(served, assets.size());
}

// OBS on another computer loading a scene of 50 browser sources at once, each with connections of its own: every
// page is served; then each source asks for its assets at once, trying again after a busy reply as the page does,
// and opens its feed: every one gets all of them.
TEST_F(OverlayListenerNetworkPeer, FiftyBrowserSourcesAtOnceFromOneAddressAreAllServed) {
  constexpr std::size_t kSources = 50, kAssetsEach = 4;
  std::vector<overlay_http::Socket> pages;
  for (std::size_t i = 0; i < kSources; ++i) pages.push_back(connect());
  for (auto& page : pages) (void)page.send_all(page_request(true));
  std::size_t pages_served = 0;
  for (auto& page : pages) pages_served += overlay_test::status_of(overlay_test::read_until_closed(page)) == 200;
  EXPECT_EQ(pages_served, kSources);
  pages.clear();

  const std::string upgrade = feed_request();
  std::vector<std::string> pending(kSources, upgrade);
  pending.insert(pending.end(), kSources * kAssetsEach, head_for("/assets/a.js"));
  std::vector<overlay_http::Socket> feeds;
  for (int round = 0; round < 200 && !pending.empty(); ++round) {
    std::vector<overlay_http::Socket> sent;
    for (const auto& request : pending) {
      sent.push_back(connect());
      (void)sent.back().send_all(request);
    }
    std::vector<std::string> busy;
    for (std::size_t i = 0; i < sent.size(); ++i) {
      const std::string reply = overlay_test::read_reply(sent[i]);
      if (overlay_test::status_of(reply) == 503) {
        busy.push_back(pending[i]);
      } else if (overlay_test::status_of(reply) == 101) {
        feeds.push_back(std::move(sent[i]));
      } else {
        EXPECT_EQ(overlay_test::body_of(reply), "asset") << reply;
      }
    }
    pending = std::move(busy);
    if (!pending.empty()) std::this_thread::sleep_for(20ms);
  }
  EXPECT_TRUE(pending.empty()) << pending.size() << " requests still turned away";
  EXPECT_EQ(feeds.size(), kSources);
}

// One peer sending refused requests one after another, each held open, leaves the other places to everyone else.
TEST_F(OverlayListenerNetworkPeer, RefusedRequestsOfOnePeerLeaveOthersTheirPlaces) {
  std::vector<overlay_http::Socket> flood;
  for (std::size_t i = 0; i < kMaxLiveConnections; ++i) {
    flood.push_back(connect());
    (void)refused(flood.back());
  }
  std::vector<overlay_http::Socket> others;
  for (std::size_t i = 0; i < 50; ++i) {
    others.push_back(overlay_test::connect_loopback_from(peer(i % 4).c_str(), port));
    (void)others.back().send_all("GET /nothing-here HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
                                 "\r\n\r\n");
  }
  std::size_t served = 0;
  for (auto& other : others) served += is_served(overlay_test::read_until_closed(other)) ? 1 : 0;
  EXPECT_EQ(served, others.size());
}

// Peers on the network without the token, eight of them, each holding refused requests open through the drain:
// this computer's own sources, many at once, are still all served.
TEST_F(OverlayListenerNetworkPeer, TokenlessPeersHoldingDrainsLeaveThisComputerItsPlaces) {
  const auto peers = overlay_test::network_addresses();
  if (peers.size() < 9) GTEST_SKIP() << "this computer has too few network addresses to play nine peers from";
  std::vector<overlay_http::Socket> held;
  for (std::size_t p = 0; p < 8; ++p) {
    for (std::size_t i = 0; i < kPeerShare; ++i) {
      held.push_back(connect(peers[p]));
      (void)refused(held.back());
    }
  }
  std::vector<overlay_http::Socket> sources;
  for (std::size_t i = 0; i < 50; ++i) sources.push_back(connect_loopback(port));
  for (auto& source : sources) {
    (void)source.send_all("GET /nothing-here HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\n\r\n");
  }
  std::size_t served = 0;
  for (auto& source : sources) served += is_served(overlay_test::read_until_closed(source)) ? 1 : 0;
  EXPECT_EQ(served, sources.size());
  sources.clear();

  // And OBS on a ninth computer, which has loaded a page with the token, gets all its assets at once.
  overlay_http::Socket page = connect(peers[8]);
  (void)page.send_all(page_request(true));
  ASSERT_EQ(overlay_test::status_of(overlay_test::read_until_closed(page)), 200);
  for (std::size_t i = 0; i < 50; ++i) sources.push_back(connect(peers[8]));
  for (auto& source : sources) (void)source.send_all(head_for("/assets/a.js"));
  served = 0;
  for (auto& source : sources) served += overlay_test::body_of(overlay_test::read_until_closed(source)) == "asset";
  EXPECT_EQ(served, sources.size());
}

// Peers on the network without the token opening connections that say nothing, without end: each look holds its
// place for as long as the test needs, so the flood stands still while it is judged.
class OverlayListenerNetworkPeerFlood : public OverlayListenerNetworkPeer {
 protected:
  void SetUp() override {
    timings.probation_head_deadline = 120s;
    OverlayListenerNetworkPeer::SetUp();
  }

  // `each` silent connections from every one of the addresses, in turn; then a request from this computer,
  // answered only once every one of them was let in or refused.
  std::vector<overlay_http::Socket> flood(const std::vector<std::string>& from, std::size_t each) {
    std::vector<overlay_http::Socket> opened;
    for (std::size_t i = 0; i < each; ++i) {
      for (const auto& address : from) opened.push_back(connect(address));
    }
    (void)round_trip(port, local_request());
    return opened;
  }

  std::string local_request() const {
    return "GET /nothing-here HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\n\r\n";
  }

  // Sends the request on `count` connections made by `connect_one`, all at once; how many replies `ok` takes.
  static std::size_t served_at_once(std::size_t count,
                                    const std::function<overlay_http::Socket()>& connect_one,
                                    const std::string& request,
                                    const std::function<bool(const std::string&)>& ok) {
    std::vector<overlay_http::Socket> sources;
    for (std::size_t i = 0; i < count; ++i) sources.push_back(connect_one());
    for (auto& source : sources) (void)source.send_all(request);
    std::size_t served = 0;
    for (auto& source : sources) served += ok(overlay_test::read_until_closed(source)) ? 1 : 0;
    return served;
  }

  // OBS on another computer loading its page with the token: the status of the reply.
  int page_status(const std::string& from) {
    overlay_http::Socket page = connect(from);
    (void)page.send_all(page_request(true));
    return overlay_test::status_of(overlay_test::read_until_closed(page));
  }

  // Asks for an asset on `count` connections from the address, all at once: how many are served.
  std::size_t assets_served(const std::string& from, std::size_t count) {
    return served_at_once(
        count, [&] { return connect(from); }, head_for("/assets/a.js"),
        [](const std::string& reply) { return overlay_test::body_of(reply) == "asset"; });
  }
};

// Each flood below also meets OBS on a computer never seen before: its page, the first request with the
// token, gives way to no tokenless look, and then its assets take any place the flood holds. The flood holds
// all but a place or two, and each request after it takes one of the flood's places at most: together they
// ask for fewer than the flood holds, so none of them waits for the place of another to come back.
TEST_F(OverlayListenerNetworkPeerFlood, OneTokenlessAddressOpeningConnectionsWithoutEndLeavesThisComputerItsPlaces) {
  const auto peers = overlay_test::network_addresses();
  if (peers.size() < 2) GTEST_SKIP() << "this computer has too few network addresses to play two peers from";
  auto flooding = flood({peers[0]}, 2 * kMaxLiveConnections);
  EXPECT_EQ(served_at_once(50, [&] { return connect_loopback(port); }, local_request(), is_served), 50u);
  EXPECT_EQ(page_status(peers[1]), 200);
  EXPECT_EQ(assets_served(peers[1], 50), 50u);
}

TEST_F(OverlayListenerNetworkPeerFlood, EightTokenlessAddressesOpeningConnectionsWithoutEndLeaveThisComputerAndTheOperatorsOwnTheirPlaces) {
  const auto peers = overlay_test::network_addresses();
  if (peers.size() < 10) GTEST_SKIP() << "this computer has too few network addresses to play ten peers from";
  // OBS on a ninth computer has loaded its page with the token before the flood.
  ASSERT_EQ(page_status(peers[8]), 200);

  auto flooding = flood({peers.begin(), peers.begin() + 8}, kMaxLiveConnections / 4);
  EXPECT_EQ(served_at_once(50, [&] { return connect_loopback(port); }, local_request(), is_served), 50u);
  EXPECT_EQ(assets_served(peers[8], 50), 50u);
  EXPECT_EQ(page_status(peers[9]), 200);
  EXPECT_EQ(assets_served(peers[9], 20), 20u);
}

// OBS on another computer never seen before connecting 100 browser sources' feeds at once: each one is
// admitted, up to the server's own limit, though none of them has shown its token when it is let in.
TEST_F(OverlayListenerNetworkPeerFlood, AHundredFeedsAtOnceFromAnAddressNeverSeenBeforeAreAllAdmitted) {
  constexpr std::size_t kFeeds = 100;
  const std::string upgrade = feed_request();
  std::vector<overlay_http::Socket> feeds;
  for (std::size_t i = 0; i < kFeeds; ++i) feeds.push_back(connect());
  // Accepted after all of them: every one is let in (or not) before any has shown its token.
  (void)round_trip(port,
                   "GET /nothing-here HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\n\r\n");
  for (auto& feed : feeds) (void)feed.send_all(upgrade);
  std::size_t upgraded = 0;
  for (auto& feed : feeds) upgraded += overlay_test::status_of(overlay_test::read_reply(feed)) == 101;
  EXPECT_EQ(upgraded, kFeeds);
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
  std::vector<overlay_http::Socket> fillers;
  for (;;) {
    overlay_http::Socket filler(::open("/dev/null", O_RDONLY | O_CLOEXEC));
    if (!filler.is_open()) break;
    fillers.push_back(std::move(filler));
  }
  // Two descriptors more: one for this client, one for the server's spare handle of it; then every
  // further accept fails until descriptors come back.
  fillers.resize(fillers.size() - 2);
  overlay_http::Socket client = connect_loopback(port);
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

// The server starts in the bind mode the host chose last, so that nothing switches it under the connections
// of the first moments: LAN mode while none is kept (the control window's own choice then), loopback mode
// once the host switched to it, and LAN mode again once switched back.
TEST(OverlayListener, StartsInTheBindModeTheHostChoseLast) {
  const std::filesystem::path home =
      std::filesystem::temp_directory_path() / ("overlay-bind-mode-" + std::to_string(::getpid()));
  const std::filesystem::path file = home / "state" / "obs-server-mode";
  std::filesystem::remove_all(home);
  auto started = [&](bool expect_lan) {
    auto server = std::make_unique<ObsServer>(quick_timings(), [] { return std::nullopt; });
    const std::uint16_t port =
        *server->start(overlay_test::fake_assets({}), free_port_pair(), BindModeRecord(file));
    const json info = *server->server_info();
    EXPECT_EQ(info.at("lanEnabled"), expect_lan);
    EXPECT_EQ(info.at("bindHost"), expect_lan ? "0.0.0.0" : "127.0.0.1");
    // A connection made at once, still sending its head, is answered.
    overlay_http::Socket early = connect_loopback(port);
    (void)early.send_all("GET /nothing-here HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
                         "\r\n\r\n");
    EXPECT_TRUE(is_served(overlay_test::read_until_closed(early)));
    return server;
  };

  auto server = started(true);
  ASSERT_TRUE(server->set_lan_mode(false));
  server = started(false);
  ASSERT_TRUE(server->set_lan_mode(false)) << "no switch: the mode is kept as it was";
  server = started(false);
  ASSERT_TRUE(server->set_lan_mode(true));
  server = started(true);
  std::filesystem::remove_all(home);
}

TEST(OverlayListener, FailedRestartIsReportedAndTheSameModeBindsAgain) {
  ObsServer server(quick_timings(), [] { return std::nullopt; });
  std::uint16_t first = *server.start(overlay_test::fake_assets({}), free_port_pair());
  std::uint16_t blocked = free_port_pair();
  auto held = std::make_unique<std::pair<overlay_http::Socket, overlay_http::Socket>>(
      occupy_port(blocked), occupy_port(blocked + 1));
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
  overlay_http::Socket briefly = occupy_port(later);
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
  overlay_http::Socket taken = occupy_port(port);
  if (!taken.is_open()) GTEST_SKIP() << "port 65535 is in use on this machine";
  ObsServer server;
  EXPECT_EQ(server.start(overlay_test::fake_assets({}), port),
            std::unexpected(std::string("failed to bind OBS server at 127.0.0.1:65535 or 65535: Address already in use")));
}

}  // namespace
}  // namespace brevant::overlay_server
