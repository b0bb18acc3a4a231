#pragma once
// The writer side of a WebSocket connection: the stream both threads write to under one lock, and the
// writer thread that sends the replay and then whatever its subscriber channel holds.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "overlay_http/socket.hpp"
#include "overlay_server/poison_lock.hpp"
#include "overlay_server/shared_state.hpp"
#include "platform/result.hpp"

namespace brevant::overlay_server {

// At most this many bytes go into one gathered write; a larger frame goes out alone.
inline constexpr std::size_t kMaxGatheredBytes = 256 * 1024;

struct WsConnection {
  overlay_http::Socket& stream;
  bool close_sent = false;
};

using WsLock = PoisonLock<WsConnection>;

// One final server frame; fails with "close already sent" once close_sent is set.
Status write_ws_frame(WsConnection& connection, std::uint8_t opcode, std::span<const std::uint8_t> payload);

// The frames' encoded bytes in order, in as few gathered writes as the byte bound allows. A frame that
// could not be encoded fails the send after the frames before it went out.
Status write_frames(WsConnection& connection, std::span<const SharedFrame> frames);

// Sends the replay, then every batch the channel hands over (all frames waiting at each wake-up), each
// under the connection's lock. When the channel closes: close 1001 and a half-close; when a send fails:
// a shutdown both ways.
void websocket_writer_thread(FrameReceiver receiver, std::vector<SharedFrame> replay, std::shared_ptr<WsLock> lock);

}  // namespace brevant::overlay_server
