#include "overlay_server/websocket.hpp"

#include <openssl/evp.h>
#include <openssl/sha.h>

#include <array>
#include <limits>
#include <memory>
#include <thread>

#include "overlay_http/response.hpp"
#include "overlay_http/text.hpp"
#include "overlay_server/feed.hpp"
#include "overlay_server/websocket_frames.hpp"
#include "overlay_server/websocket_writer.hpp"

namespace brevant::overlay_server {
namespace {

constexpr std::string_view kWebSocketGuid = "258EAFA5-E914-47DA-95CA-C5AB0DC85B11";

struct WsSettings {
  Clock::duration read_timeout;
  Clock::duration write_timeout;
  std::uint32_t max_missed_pings;
  overlay_http::HttpTimings http;  // its drain: how long a refused client's frames are taken after the close
};

// Writes a close frame unless one was sent; a failed write changes nothing. Answers whether this call sent
// it.
bool send_close(WsLock& lock, std::span<const std::uint8_t> payload) {
  auto connection = lock.lock();
  if (!connection || (*connection)->close_sent) return false;
  (void)write_ws_frame(**connection, kOpClose, payload);
  (*connection)->close_sent = true;
  return true;
}

// Closes with the code of a client's fault. The client may still be sending what it queued before it reads
// the close frame: the sending side ends with the frame, and what comes is taken and thrown away until the
// client ends its side (or the drain's time runs out), so that closing then does not reset the connection
// under the close frame before the client has read it.
void refuse(overlay_http::Socket& stream, WsLock& lock, std::span<const std::uint8_t> payload,
            const overlay_http::HttpTimings& drain) {
  if (!send_close(lock, payload)) return;
  if (auto connection = lock.lock()) (*connection)->stream.shutdown_write();
  overlay_http::discard_incoming(stream, drain, std::numeric_limits<std::size_t>::max());
}

// Client bytes from the connection. The first byte of a frame may take the read time-out (then the
// reader pings); once it came, the rest of the frame must arrive within one more read time-out, however
// it is spread out.
class SocketSource : public WsByteSource {
 public:
  SocketSource(overlay_http::Socket& stream, Clock::duration read_timeout)
      : stream_(stream), read_timeout_(read_timeout) {}

  First read_first(std::uint8_t& byte) override {
    const auto deadline = Clock::now() + read_timeout_;
    for (;;) {
      auto received = stream_.receive_before(std::span(&byte, 1), deadline);
      switch (received.status) {
        case overlay_http::ReceiveStatus::data:
          frame_deadline_ = Clock::now() + read_timeout_;
          return First::byte;
        case overlay_http::ReceiveStatus::timed_out:
          return First::idle;
        case overlay_http::ReceiveStatus::interrupted:
          continue;
        default: return First::ended;
      }
    }
  }

  bool read_exact(std::span<std::uint8_t> out) override {
    while (!out.empty()) {
      auto received = stream_.receive_before(out, frame_deadline_);
      if (received.status == overlay_http::ReceiveStatus::interrupted) continue;
      if (received.status != overlay_http::ReceiveStatus::data) return false;
      out = out.subspan(received.size);
    }
    return true;
  }

 private:
  overlay_http::Socket& stream_;
  Clock::duration read_timeout_;
  Clock::time_point frame_deadline_;
};

// Reads client frames until the connection ends.
void read_frames(overlay_http::Socket& stream, WsLock& lock, const WsSettings& settings) {
  SocketSource source(stream, settings.read_timeout);
  WsMessageState state;
  std::uint32_t missed_pings = 0;
  for (;;) {
    WsRead read = read_ws_frame(source);
    switch (read.status) {
      case WsRead::Status::ended: return;
      case WsRead::Status::refused:
        return refuse(stream, lock, close_payload(read.close_code), settings.http);
      case WsRead::Status::idle: {
        auto connection = lock.lock();
        if (!connection || (*connection)->close_sent || missed_pings >= settings.max_missed_pings) return;
        if (!write_ws_frame(**connection, kOpPing, {})) return;
        ++missed_pings;
        continue;
      }
      case WsRead::Status::frame: break;
    }
    missed_pings = 0;
    const bool client_closes = read.frame.opcode == kOpClose;
    WsReaction reaction = state.on_frame(std::move(read.frame));
    if (reaction.kind == WsReaction::Kind::close) {
      // A client that closes sends nothing more: its answer goes out and the connection ends.
      if (client_closes) {
        send_close(lock, reaction.payload);
      } else {
        refuse(stream, lock, reaction.payload, settings.http);
      }
      return;
    }
    if (reaction.kind == WsReaction::Kind::pong) {
      auto connection = lock.lock();
      if (!connection) return;
      if (!(*connection)->close_sent && !write_ws_frame(**connection, kOpPong, reaction.payload)) return;
    }
  }
}

void run_websocket_session(overlay_http::Socket& stream, const WsSettings& settings,
                           std::vector<SharedFrame> replay, FrameReceiver receiver, const TopicKey& key,
                           const SharedHandle& shared, std::uint64_t subscriber_id) {
  (void)stream.set_no_delay();
  auto lock = std::make_shared<WsLock>(WsConnection{stream});
  std::thread writer;
  if (stream.set_read_timeout(settings.read_timeout) && stream.set_write_timeout(settings.write_timeout)) {
    try {
      writer = std::thread(websocket_writer_thread, std::move(receiver), std::move(replay), lock);
    } catch (const std::system_error&) {
    }
  }
  if (writer.joinable()) read_frames(stream, *lock, settings);

  stream.shutdown_both();
  {
    // Also when a failed holder poisoned the state: the writer only ends once its channel closes.
    auto state = shared->state.lock_ignoring_poison();
    unsubscribe(*state, key, subscriber_id);
  }
  if (writer.joinable()) writer.join();
}

bool send_switching_protocols(overlay_http::HttpRequest& request, const std::string& accept) {
  if (!request.stream.set_write_timeout(request.timings.write_timeout)) return false;
  return request.stream
      .send_all("HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                "Sec-WebSocket-Accept: " + accept + "\r\n\r\n")
      .has_value();
}

std::optional<overlay_http::HttpResponse> upgrade_refusal(const overlay_http::HttpRequest& request,
                                                          const overlay_http::QueryMap& query) {
  if (request.method != "GET") return overlay_http::text_response(405, "Method not allowed");
  auto connection = request.header("connection");
  if (!connection || overlay_http::ascii_lower(*connection).find("upgrade") == std::string::npos) {
    return overlay_http::text_response(400, "Bad request");
  }
  auto upgrade = request.header("upgrade");
  if (!upgrade || !overlay_http::equals_ignoring_ascii_case(*upgrade, "websocket")) {
    return overlay_http::text_response(400, "Bad request");
  }
  auto tab = query.find("tab");
  if (tab == query.end() || trim_text(tab->second).empty())
    return overlay_http::text_response(400, "Missing tab");
  if (!find_websocket_key(request.headers)) return overlay_http::text_response(400, "Missing key");
  return std::nullopt;
}

}  // namespace

std::optional<std::string_view> find_websocket_key(const overlay_http::HeaderList& headers) {
  return overlay_http::find_header(headers, "sec-websocket-key");
}

std::string websocket_accept(std::string_view key) {
  std::string input = trim_text(key) + std::string(kWebSocketGuid);
  std::array<unsigned char, SHA_DIGEST_LENGTH> digest{};
  SHA1(reinterpret_cast<const unsigned char*>(input.data()), input.size(), digest.data());
  std::array<unsigned char, 4 * ((SHA_DIGEST_LENGTH + 2) / 3) + 1> encoded{};
  int length = EVP_EncodeBlock(encoded.data(), digest.data(), static_cast<int>(digest.size()));
  return std::string(reinterpret_cast<const char*>(encoded.data()), static_cast<std::size_t>(length));
}

SharedFrame replayed_frame(const std::string& tab_id) {
  return encode_frame(ObsFrame{tab_id, std::nullopt, "replayed"});
}

void handle_websocket(const SharedHandle& shared, const ListenerAccess& access,
                      overlay_http::HttpRequest request, const overlay_http::QueryMap& query,
                      PeerShares::Ticket& place) {
  if (auto refusal = upgrade_refusal(request, query)) {
    std::move(request).respond(*refusal);
    return;
  }
  if (!send_switching_protocols(request, websocket_accept(*find_websocket_key(request.headers)))) return;

  TopicKey key{trim_text(query.at("tab")), std::nullopt};
  if (auto overlay = query.find("overlay"); overlay != query.end()) key.overlay_id = trim_optional(overlay->second);
  auto [sender, receiver] = make_channel<SharedFrame>(kSubscriberChannelSize);
  Subscription subscription;
  WsSettings settings{};
  {
    auto state = shared->state.lock();
    if (!state || !is_current(**state, access)) return;
    subscription = subscribe(**state, key, std::move(sender));
    subscription.replay.push_back(replayed_frame(key.tab_id));
    settings = {(*state)->ws_read_timeout, (*state)->ws_write_timeout, (*state)->max_missed_pings,
                shared->timings.http};
  }
  place.release();
  run_websocket_session(request.stream, settings, std::move(subscription.replay), std::move(receiver), key, shared,
                        subscription.id);
}

}  // namespace brevant::overlay_server
