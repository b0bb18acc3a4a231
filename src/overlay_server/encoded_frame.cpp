/*
 * Turns a frame into one immutable shared record that holds both the frame and its ready-to-send
 * bytes.
 */
#include "overlay_server/encoded_frame.hpp"

#include "overlay_server/feed.hpp"

namespace brevant::overlay_server {

SharedFrame encode_frame(ObsFrame frame) {
  auto encoded = std::make_shared<EncodedFrame>();
  auto text = frame_to_text(frame);
  if (text) {
    encoded->wire = encode_ws_frame(kOpText, std::span(reinterpret_cast<const std::uint8_t*>(text->data()), text->size()));
  } else {
    encoded->wire = std::unexpected(std::move(text.error()));
  }
  // Moved only now, because the text above is made from it.
  encoded->frame = std::move(frame);
  return encoded;
}

}  // namespace brevant::overlay_server
