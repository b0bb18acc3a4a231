/*
 * Sends a topic's frames to one client from a dedicated thread: the replay first, then each batch
 * from the receiver until the channel closes or a send fails. The connection and its close_sent
 * flag are shared with the reader under the lock, and once the flag is set both write functions
 * refuse, so nothing follows a close frame. How the forwarding ended decides how the thread shuts
 * the stream down.
 */
#include "overlay_server/websocket_writer.hpp"

#include <sys/uio.h>

#include <string>

#include "overlay_server/websocket_frames.hpp"

namespace brevant::overlay_server {
namespace {

constexpr std::size_t kMaxGatheredPieces = 64;

// The lock is held for one batch and released on return, so the reader can get its own frames in
// between batches.
Status send_frames(WsLock& lock, std::span<const SharedFrame> frames) {
  if (frames.empty()) return {};
  auto connection = lock.lock();
  if (!connection) return std::unexpected(std::string("websocket writer poisoned"));
  return write_frames(**connection, frames);
}

enum class Forwarded { channel_closed, send_failed };

Forwarded forward_frames(WsLock& lock, const std::vector<SharedFrame>& replay, FrameReceiver& receiver) {
  if (!send_frames(lock, replay)) return Forwarded::send_failed;
  std::vector<SharedFrame> batch;
  batch.reserve(kSubscriberChannelSize);
  // The batch is emptied after each send and keeps its capacity, so later rounds reuse the
  // reserved storage.
  while (receiver.receive_all(batch)) {
    if (!send_frames(lock, batch)) return Forwarded::send_failed;
    batch.clear();
  }
  return Forwarded::channel_closed;
}

}  // namespace

Status write_ws_frame(WsConnection& connection, std::uint8_t opcode, std::span<const std::uint8_t> payload) {
  if (connection.close_sent) return std::unexpected(std::string("close already sent"));
  return connection.stream.send_all(encode_ws_frame(opcode, payload));
}

Status write_frames(WsConnection& connection, std::span<const SharedFrame> frames) {
  if (connection.close_sent) return std::unexpected(std::string("close already sent"));
  std::vector<iovec> pieces;
  pieces.reserve(std::min(frames.size(), kMaxGatheredPieces));
  std::size_t gathered = 0;
  // The pieces point into the frames' own bytes without copying, so the caller's frames must stay
  // alive until this has sent them.
  auto flush = [&]() -> Status {
    Status sent = connection.stream.send_gathered(pieces);
    pieces.clear();
    gathered = 0;
    return sent;
  };
  for (const SharedFrame& frame : frames) {
    if (!frame->wire) {
      if (Status sent = flush(); !sent) return sent;
      return std::unexpected(frame->wire.error());
    }
    const Bytes& bytes = *frame->wire;
    // With 200 KiB gathered, a 100 KiB frame would pass the 256 KiB bound, so the 200 KiB go out
    // first. The test for an empty list lets a frame above the bound through by itself.
    if (!pieces.empty() && (gathered + bytes.size() > kMaxGatheredBytes || pieces.size() == kMaxGatheredPieces)) {
      if (Status sent = flush(); !sent) return sent;
    }
    pieces.push_back(iovec{const_cast<std::uint8_t*>(bytes.data()), bytes.size()});
    gathered += bytes.size();
  }
  return flush();
}

void websocket_writer_thread(FrameReceiver receiver, std::vector<SharedFrame> replay, std::shared_ptr<WsLock> lock) {
  try {
    Forwarded outcome = forward_frames(*lock, replay, receiver);
    // Lets go of the replay's frames before possibly waiting for the lock.
    replay.clear();
    auto connection = lock->lock();
    if (!connection) return;
    if (outcome == Forwarded::send_failed) {
      // Refused after the reader's close frame: the reader ends the connection once the client has read it.
      if ((*connection)->close_sent) return;
      (*connection)->close_sent = true;
      (*connection)->stream.shutdown_both();
      return;
    }
    // The reader may have sent its close frame already; a second one is skipped and the write side
    // is still shut down.
    if (!(*connection)->close_sent) {
      (void)write_ws_frame(**connection, kOpClose, close_payload(kCloseGoingAway));
      (*connection)->close_sent = true;
    }
    (*connection)->stream.shutdown_write();
  } catch (...) {
    // Nothing is reported: the reader ends the connection and the client reconnects.
  }
}

}  // namespace brevant::overlay_server
