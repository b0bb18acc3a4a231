#include <gtest/gtest.h>

#include <poll.h>
#include <sys/socket.h>

#include <string>
#include <thread>

#include "overlay_server/server.hpp"
#include "overlay_server/websocket.hpp"
#include "overlay_server/websocket_frames.hpp"
#include "overlay_server/websocket_writer.hpp"
#include "overlay_test_support.hpp"

namespace brevant::overlay_server {
namespace {

using nlohmann::json;
using overlay_test::WsClient;

Bytes bytes(std::string_view text) { return Bytes(text.begin(), text.end()); }

TEST(OverlayWebSocketFrames, ServerFrameHeaders) {
  const std::pair<std::size_t, std::vector<std::uint8_t>> cases[] = {
      {125, {0x81, 125}},
      {126, {0x81, 126, 0x00, 0x7E}},
      {65'535, {0x81, 126, 0xFF, 0xFF}},
      {65'536, {0x81, 127, 0, 0, 0, 0, 0, 1, 0, 0}},
      {70'000, {0x81, 127, 0, 0, 0, 0, 0, 0x01, 0x11, 0x70}},
  };
  for (const auto& [size, header] : cases) {
    Bytes frame = encode_ws_frame(kOpText, Bytes(size, 'x'));
    EXPECT_EQ(Bytes(frame.begin(), frame.begin() + static_cast<long>(header.size())), header) << size;
    EXPECT_EQ(frame.size(), header.size() + size);
  }
  EXPECT_EQ(encode_ws_frame(kOpClose, close_payload(1001)), (Bytes{0x88, 0x02, 0x03, 0xE9}));
  EXPECT_EQ(encode_ws_frame(kOpPing, {}), (Bytes{0x89, 0x00}));
}

TEST(OverlayWebSocketFrames, CloseAnswers) {
  EXPECT_EQ(close_answer({}), Bytes{});
  EXPECT_EQ(close_answer(Bytes{0x03}), close_payload(1002));
  Bytes normal = close_payload(1000);
  normal.insert(normal.end(), {'b', 'y', 'e'});
  EXPECT_EQ(close_answer(normal), close_payload(1000));
  for (std::uint16_t code : {1005, 1006, 1012, 2999, 5000}) EXPECT_EQ(close_answer(close_payload(code)), close_payload(1002)) << code;
  for (std::uint16_t code : {1003, 1007, 1011, 3000, 4999}) EXPECT_EQ(close_answer(close_payload(code)), close_payload(code)) << code;
  Bytes bad_reason = close_payload(1000);
  bad_reason.push_back(0xFF);
  EXPECT_EQ(close_answer(bad_reason), close_payload(1002));
}

TEST(OverlayWebSocketHandshake, AcceptValue) {
  EXPECT_EQ(websocket_accept(" dGhlIHNhbXBsZSBub25jZQ== "), "s3pPLMBiTxaQ9kYGzzhZRbK+xOo=");
  EXPECT_EQ(websocket_accept(""), "Kfh9QIsMVZcl6xEPYxPHzW8SZ8w=");
}

class OverlayWebSocket : public ::testing::Test {
 protected:
  void start(ServerTimings timings = {}) {
    server_ = std::make_unique<ObsServer>(timings);
    port_ = *server_->start(overlay_test::fake_assets({}), overlay_test::free_port_pair());
  }
  void SetUp() override { start(); }

  void publish(const json& frame) { ASSERT_EQ(server_->publish_frame(frame), json(nullptr)); }

  std::size_t subscribers(const TopicKey& key) {
    auto state = server_->shared()->state.lock();
    auto topic = (*state)->topics.find(key);
    return topic == (*state)->topics.end() ? 0 : topic->second.subscribers.size();
  }

  // Waits (bounded) until the topic has the number of subscribers.
  bool await_subscribers(const TopicKey& key, std::size_t count) {
    for (int i = 0; i < 500; ++i) {
      if (subscribers(key) == count) return true;
      std::this_thread::sleep_for(10ms);
    }
    return false;
  }

  std::unique_ptr<ObsServer> server_;
  std::uint16_t port_ = 0;
};

struct HandshakeCase {
  const char* name;
  std::string request;
  std::string reply_start;
  std::string body;
};

TEST_F(OverlayWebSocket, UpgradeChecksAnswerWithTheirTexts) {
  const std::string host = "Host: 127.0.0.1\r\n";
  const std::string key = "Sec-WebSocket-Key: abc\r\n";
  const std::string upgrade = "Connection: Upgrade\r\nUpgrade: websocket\r\n";
  const HandshakeCase cases[] = {
      {"post", "POST /ws?tab=t1 HTTP/1.1\r\n" + host + upgrade + key + "\r\n", "HTTP/1.1 405 Method Not Allowed",
       "Method not allowed"},
      {"no connection", "GET /ws?tab=t1 HTTP/1.1\r\n" + host + "Upgrade: websocket\r\n" + key + "\r\n",
       "HTTP/1.1 400 Bad Request", "Bad request"},
      {"upgrade list", "GET /ws?tab=t1 HTTP/1.1\r\n" + host + "Connection: upgrade\r\nUpgrade: websocket, h2c\r\n" +
                           key + "\r\n",
       "HTTP/1.1 400", "Bad request"},
      {"no tab", "GET /ws HTTP/1.1\r\n" + host + upgrade + key + "\r\n", "HTTP/1.1 400", "Missing tab"},
      {"blank tab", "GET /ws?tab=%20+ HTTP/1.1\r\n" + host + upgrade + key + "\r\n", "HTTP/1.1 400", "Missing tab"},
      {"no key", "GET /ws?tab=t1 HTTP/1.1\r\n" + host + upgrade + "\r\n", "HTTP/1.1 400", "Missing key"},
  };
  for (const auto& c : cases) {
    std::string reply = overlay_test::round_trip(port_, c.request);
    EXPECT_TRUE(reply.starts_with(c.reply_start)) << c.name << ": " << reply;
    EXPECT_EQ(overlay_test::body_of(reply), c.body) << c.name;
  }

  overlay_http::Socket socket = overlay_test::connect_loopback(port_);
  (void)socket.send_all("GET /ws?tab=t1&overlay=%20 HTTP/1.1\r\n" + host +
                        "Connection: keep-alive, Upgrade\r\nUpgrade: WebSocket\r\nSec-WebSocket-Key:\r\n\r\n");
  std::string head;
  char c;
  while (!head.ends_with("\r\n\r\n") && socket.receive(std::span(reinterpret_cast<std::uint8_t*>(&c), 1)).size == 1) {
    head += c;
  }
  EXPECT_EQ(head,
            "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
            "Sec-WebSocket-Accept: Kfh9QIsMVZcl6xEPYxPHzW8SZ8w=\r\n\r\n");
  EXPECT_TRUE(await_subscribers({"t1", std::nullopt}, 1));  // blank overlay: the tab-wide topic
}

// What ends every replay of the tab t1, an empty one too.
constexpr std::string_view kReplayEnd = R"({"tabId":"t1","type":"replayed"})";

TEST_F(OverlayWebSocket, ReplayItsEndThenLiveFrames) {
  publish({{"tabId", "t1"}, {"type", "background"}, {"background", "transparent"}});
  publish({{"tabId", "t1"}, {"overlayId", "o1"}, {"type", "config"}, {"fontSize", 32}});
  publish({{"tabId", "t1"}, {"overlayId", "o1"}, {"type", "translation"}, {"resultId", "r1"}, {"text", "Hallo"}});
  WsClient client(port_, "/ws?tab=t1&overlay=o1");
  ASSERT_TRUE(client.upgraded()) << client.reply;
  EXPECT_EQ(client.receive()->text(), R"({"tabId":"t1","type":"background","background":"transparent"})");
  EXPECT_EQ(client.receive()->text(), R"({"tabId":"t1","overlayId":"o1","type":"config","fontSize":32})");
  EXPECT_EQ(client.receive()->text(),
            R"({"tabId":"t1","overlayId":"o1","type":"translation","resultId":"r1","text":"Hallo"})");
  EXPECT_EQ(client.receive()->text(), kReplayEnd);

  publish({{"tabId", "t1"}, {"overlayId", "o1"}, {"type", "translation"}, {"resultId", "r2"}, {"text", "Welt"}});
  auto live = client.receive();
  ASSERT_TRUE(live);
  EXPECT_EQ(live->first, 0x81);
  EXPECT_EQ(live->text(), R"({"tabId":"t1","overlayId":"o1","type":"translation","resultId":"r2","text":"Welt"})");

  // Leaving: the client's close is answered, the subscriber leaves, publishing goes on.
  WsClient other(port_, "/ws?tab=t1&overlay=o1");
  ASSERT_TRUE(await_subscribers({"t1", "o1"}, 2));
  client.send(0x88, close_payload(1000));
  EXPECT_EQ(client.receive_close(), close_payload(1000));
  EXPECT_TRUE(client.ended());
  EXPECT_TRUE(await_subscribers({"t1", "o1"}, 1));
  publish({{"tabId", "t1"}, {"overlayId", "o1"}, {"type", "clear"}});
  std::vector<std::string> seen;
  while (seen.size() < 6) seen.push_back(other.receive()->text());
  EXPECT_EQ(seen.back(), R"({"tabId":"t1","overlayId":"o1","type":"clear"})");
}

struct ProtocolCase {
  const char* name;
  std::function<void(WsClient&)> send;
  std::optional<Bytes> close;  // the close frame's payload expected
};

TEST_F(OverlayWebSocket, ProtocolErrorsCloseWithTheirCodes) {
  const Bytes big(65'536, 'a');
  const ProtocolCase cases[] = {
      {"unmasked", [](WsClient& c) { c.send(0x81, bytes("hi"), false); }, close_payload(1002)},
      {"long ping", [](WsClient& c) { c.send(0x89, Bytes(126, 1)); }, close_payload(1002)},
      {"fragmented ping", [](WsClient& c) { c.send(0x09, {}); }, close_payload(1002)},
      {"opcode 3", [](WsClient& c) { c.send(0x83, {}); }, close_payload(1002)},
      {"reserved bit", [](WsClient& c) { c.send(0xC1, bytes("x")); }, close_payload(1002)},
      {"continuation first", [](WsClient& c) { c.send(0x80, bytes("x")); }, close_payload(1002)},
      {"text inside a message", [](WsClient& c) { c.send(0x01, bytes("a")); c.send(0x81, bytes("b")); },
       close_payload(1002)},
      {"invalid utf-8 text", [](WsClient& c) { c.send(0x81, Bytes{0xC3, 0x28}); }, close_payload(1007)},
      {"frame over the limit", [&](WsClient& c) { c.send(0x82, Bytes(65'537, 0)); }, close_payload(1009)},
      {"message over the limit",
       [&](WsClient& c) {
         c.send(0x01, Bytes(big.begin(), big.begin() + 40'000));
         c.send(0x89, bytes("abc"));
         c.send(0x00, Bytes(big.begin(), big.begin() + 25'536));
         c.send(0x80, bytes("x"));
       },
       close_payload(1009)},
      {"close 1005", [](WsClient& c) { c.send(0x88, close_payload(1005)); }, close_payload(1002)},
      {"close one byte", [](WsClient& c) { c.send(0x88, Bytes{0x03}); }, close_payload(1002)},
      {"close empty", [](WsClient& c) { c.send(0x88, {}); }, Bytes{}},
  };
  for (const auto& c : cases) {
    WsClient client(port_, "/ws?tab=t1");
    ASSERT_TRUE(client.upgraded()) << c.name;
    c.send(client);
    EXPECT_EQ(client.receive_close(), c.close) << c.name;
    EXPECT_TRUE(client.ended()) << c.name;
  }
}

// A client whose message runs past the limit while it is still sending more of it (as a client library that
// queued the whole message is) has all of it taken, reads the close frame, answers it and ends its side: the
// connection ends cleanly, never reset under the client while the close frame waits to be read.
TEST_F(OverlayWebSocket, AClientStillSendingWhenItsMessageIsRefusedReadsTheCloseAndAClearEnd) {
  ServerTimings timings;
  // What the client sends is taken for as long as the test needs.
  timings.http.drain_deadline = 120s;
  timings.http.drain_read_timeout = 120s;
  start(timings);
  WsClient client(port_, "/ws?tab=t1");
  ASSERT_TRUE(client.upgraded());
  ASSERT_TRUE(client.send(0x01, Bytes(40'000, 'a')));
  // Past the limit, then more than the sockets between the two can hold: the client still sends when it is
  // refused.
  bool sent_all = false;
  std::thread sender([&] {
    sent_all = client.send(0x00, Bytes(30'000, 'a'));
    for (int i = 0; sent_all && i < 256; ++i) sent_all = client.send(0x00, Bytes(65'536, 'a'));
  });
  const auto close = client.receive_close();
  sender.join();
  EXPECT_TRUE(sent_all) << "the server took everything the client sent";
  EXPECT_EQ(close, close_payload(1009));
  ASSERT_TRUE(client.send(0x88, close_payload(1009)));
  client.socket().shutdown_write();
  std::uint8_t byte;
  overlay_http::Received end;
  do end = client.socket().receive(std::span(&byte, 1));
  while (end.status == overlay_http::ReceiveStatus::interrupted);
  EXPECT_EQ(end.status, overlay_http::ReceiveStatus::closed) << end.error;
}

TEST_F(OverlayWebSocket, AcceptedMessagesAreThrownAwayAndPingsAnswered) {
  WsClient client(port_, "/ws?tab=t1");
  ASSERT_TRUE(client.upgraded());
  EXPECT_EQ(client.receive()->text(), kReplayEnd);
  const Bytes big(65'536, 'a');
  client.send(0x01, Bytes(big.begin(), big.begin() + 30'000));
  client.send(0x89, bytes("abc"));
  client.send(0x80, Bytes(big.begin(), big.begin() + 35'536));  // exactly 65,536 bytes in all
  auto pong = client.receive();
  ASSERT_TRUE(pong);
  EXPECT_EQ(pong->first, 0x8A);
  EXPECT_EQ(pong->payload, bytes("abc"));
  client.send(0x82, Bytes{0xC3, 0x28});  // the same bytes as binary are fine
  client.send(0x8A, bytes("unsolicited pong"));
  client.send(0x89, {});
  EXPECT_EQ(client.receive()->payload, Bytes{});
}

TEST_F(OverlayWebSocket, IdleClientIsPingedThenDropped) {
  ServerTimings timings;
  timings.ws_read_timeout = 150ms;
  start(timings);
  // The server's first wait begins after the upgrade was sent: three whole read time-outs pass
  // (ping, ping, end) however late this thread sees each step.
  const auto sent_upgrade = Clock::now();
  WsClient silent(port_, "/ws?tab=t1");
  ASSERT_TRUE(silent.upgraded());
  EXPECT_EQ(silent.receive()->text(), kReplayEnd);
  EXPECT_EQ(silent.receive()->first, 0x89);
  EXPECT_EQ(silent.receive()->first, 0x89);
  EXPECT_FALSE(silent.receive());  // dropped without a close frame
  EXPECT_GE(Clock::now() - sent_upgrade, 3 * timings.ws_read_timeout);

  WsClient answering(port_, "/ws?tab=t1");
  EXPECT_EQ(answering.receive()->text(), kReplayEnd);
  for (int i = 0; i < 4; ++i) {  // one pong after each ping keeps it alive past two misses
    auto ping = answering.receive();
    ASSERT_TRUE(ping) << i;
    EXPECT_EQ(ping->first, 0x89);
    answering.send(0x8A, {});
  }
  answering.send(0x88, close_payload(1000));
  EXPECT_EQ(answering.receive_close(), close_payload(1000));
}

TEST_F(OverlayWebSocket, AFrameThatHasBegunMustEndWithinTheReadTimeOut) {
  ServerTimings timings;
  timings.ws_read_timeout = 300ms;
  start(timings);
  WsClient client(port_, "/ws?tab=t1");
  ASSERT_TRUE(client.upgraded());
  EXPECT_EQ(client.receive()->text(), kReplayEnd);
  // A masked ping of 20 bytes, one byte every 100 ms: each byte comes well within the read time-out,
  // the whole frame would take two seconds.
  Bytes frame{0x89, 0x80 | 20, 1, 2, 3, 4};
  frame.resize(26, 0);
  bool ended_early = false;
  for (std::size_t i = 0; i < frame.size() && !ended_early; ++i) {
    if (!client.socket().send_all(std::span(&frame[i], 1))) ended_early = true;
    std::this_thread::sleep_for(100ms);
    pollfd readable{client.socket().fd(), POLLIN, 0};
    if (::poll(&readable, 1, 0) == 1) ended_early = true;
  }
  EXPECT_TRUE(ended_early);
  EXPECT_FALSE(client.receive());  // ended without a close frame, the ping never answered
}

TEST_F(OverlayWebSocket, ConnectionOfAReplacedListenerIsNotSubscribed) {
  int fds[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
  overlay_http::Socket client(fds[0]), served(fds[1]);
  (void)client.set_read_timeout(10s);
  ASSERT_TRUE(client.send_all("GET /ws?tab=t9 HTTP/1.1\r\nConnection: Upgrade\r\nUpgrade: websocket\r\n"
                              "Sec-WebSocket-Key: x\r\n\r\n"));
  auto request = overlay_http::read_request(std::move(served), overlay_http::HttpTimings{});
  ASSERT_TRUE(request);
  SharedHandle shared = server_->shared();
  ListenerAccess replaced{};
  replaced.listener_id = (*shared->state.lock())->current_listener - 1;  // the switch came after the access check
  PeerShares::Ticket no_place;
  handle_websocket(shared, replaced, std::move(*request), {{"tab", "t9"}}, no_place);
  std::string reply = overlay_test::read_until_closed(client);
  EXPECT_TRUE(reply.starts_with("HTTP/1.1 101 Switching Protocols\r\n")) << reply;
  EXPECT_TRUE(reply.ends_with("\r\n\r\n")) << reply;  // and then nothing: closed unsubscribed
  EXPECT_FALSE((*shared->state.lock())->topics.contains({"t9", std::nullopt}));
}

TEST(OverlayWebSocketWriter, SendsEverythingQueuedInOneGatheredWriteInOrder) {
  int fds[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, fds), 0);  // one record per write call
  overlay_http::Socket client(fds[0]), served(fds[1]);
  (void)client.set_read_timeout(10s);
  auto [sender, receiver] = make_channel<SharedFrame>(kSubscriberChannelSize);
  Bytes expected;
  for (int i = 0; i < 5; ++i) {
    SharedFrame frame = encode_frame(ObsFrame{"t1", std::nullopt, "translation", {{"seq", i}}});
    expected.insert(expected.end(), frame->wire->begin(), frame->wire->end());
    ASSERT_TRUE(sender.try_send(frame));
  }
  { auto closed = std::move(sender); }  // the topic let go: five frames wait, then the channel is closed

  websocket_writer_thread(std::move(receiver), {}, std::make_shared<WsLock>(WsConnection{served}));
  auto record = [&] {
    Bytes buffer(65'536);
    auto received = client.receive(buffer);
    buffer.resize(received.status == overlay_http::ReceiveStatus::data ? received.size : 0);
    return buffer;
  };
  EXPECT_EQ(record(), expected);
  EXPECT_EQ(record(), encode_ws_frame(kOpClose, close_payload(1001)));
  EXPECT_EQ(record(), Bytes{});  // half-closed
}

TEST_F(OverlayWebSocket, SubscriberBehindABlockedSocketIsDroppedAfterTheFramesItHad) {
  WsClient stalled(port_, "/ws?tab=t1");
  ASSERT_TRUE(stalled.upgraded());
  ASSERT_TRUE(await_subscribers({"t1", std::nullopt}, 1));
  const std::string padding(1'000, 'x');
  int published = 0;
  while (subscribers({"t1", std::nullopt}) == 1 && published < 200'000) {
    publish({{"tabId", "t1"}, {"type", "translation"}, {"seq", published++}, {"text", padding}});
  }
  ASSERT_EQ(subscribers({"t1", std::nullopt}), 0u) << "never dropped";
  EXPECT_EQ(stalled.receive()->text(), kReplayEnd);
  int next = 0;
  std::optional<WsClient::Frame> frame;
  while ((frame = stalled.receive()) && frame->opcode() == kOpText) {
    EXPECT_EQ(json::parse(frame->text())["seq"], next++);  // in order, none missing
  }
  ASSERT_TRUE(frame);
  EXPECT_EQ(frame->payload, close_payload(1001));
  EXPECT_GE(next, static_cast<int>(kSubscriberChannelSize));
  EXPECT_LT(next, published);
}

TEST_F(OverlayWebSocket, DroppedSubscriberIsClosedWithGoingAway) {
  publish({{"tabId", "t1"}, {"type", "background"}, {"background", "#000000"}});
  WsClient client(port_, "/ws?tab=t1&overlay=o1");
  ASSERT_TRUE(client.upgraded());
  EXPECT_EQ(client.receive()->text(), R"({"tabId":"t1","type":"background","background":"#000000"})");
  ASSERT_TRUE(await_subscribers({"t1", "o1"}, 1));
  ASSERT_EQ(server_->unregister_topic("t1", "o1"), json(nullptr));
  EXPECT_EQ(client.receive_close(), close_payload(1001));
  client.send(0x88, close_payload(1001));
  EXPECT_TRUE(client.ended());

  WsClient again(port_, "/ws?tab=t1&overlay=o1");  // the topic comes back empty but for the background
  EXPECT_EQ(again.receive()->text(), R"({"tabId":"t1","type":"background","background":"#000000"})");
  EXPECT_EQ(again.receive()->text(), kReplayEnd);
  publish({{"tabId", "t1"}, {"overlayId", "o1"}, {"type", "clear"}});
  EXPECT_EQ(again.receive()->text(), R"({"tabId":"t1","overlayId":"o1","type":"clear"})");
}

TEST_F(OverlayWebSocket, ListenerRestartEndsEverySession) {
  WsClient client(port_, "/ws?tab=t1");
  ASSERT_TRUE(client.upgraded());
  ASSERT_TRUE(await_subscribers({"t1", std::nullopt}, 1));
  ASSERT_TRUE(server_->set_lan_mode(true));
  EXPECT_EQ(client.receive_close(), close_payload(1001));
  client.send(0x88, close_payload(1001));
  EXPECT_TRUE(client.ended());
}

}  // namespace
}  // namespace brevant::overlay_server
