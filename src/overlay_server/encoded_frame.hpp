#pragma once
// A published frame encoded once: the record that the caches match on and its WebSocket text frame,
// shared read-only by the caches, every subscriber channel and every writer.

#include <expected>
#include <functional>
#include <memory>
#include <string>

#include "overlay_server/records.hpp"
#include "overlay_server/websocket_frames.hpp"

namespace brevant::overlay_server {

struct EncodedFrame {
  ObsFrame frame;
  // The text frame as sent (header and JSON text), or the serialiser's error, which makes every send
  // of the frame fail.
  std::expected<Bytes, std::string> wire;
};

using SharedFrame = std::shared_ptr<const EncodedFrame>;
using FrameEncoder = std::function<SharedFrame(ObsFrame)>;

// The frame's text (frame_to_text) in one WebSocket text frame.
SharedFrame encode_frame(ObsFrame frame);

}  // namespace brevant::overlay_server
