/*
 * Turns payloads into server frames and a client's byte stream into reactions for the reader.
 * read_ws_frame checks and unmasks one frame, which WsMessageState::on_frame then takes to decide
 * between reading on, a pong and a close. Frames must be fed in arrival order, because the state
 * carries an unfinished message from one call to the next. Assembled messages are checked and then
 * dropped; their content goes nowhere.
 */
#include "overlay_server/websocket_frames.hpp"

#include <array>
#include <string_view>

#include "overlay_http/text.hpp"

namespace brevant::overlay_server {
namespace {

bool is_control(std::uint8_t opcode) { return opcode >= kOpClose; }

bool is_known_opcode(std::uint8_t opcode) {
  return opcode <= kOpBinary || opcode == kOpClose || opcode == kOpPing || opcode == kOpPong;
}

// 1004 to 1006 fall in the gap because the protocol reserves them: 1005 and 1006 may never travel
// in a close frame.
bool acceptable_close_code(std::uint16_t code) {
  return (code >= 1000 && code <= 1003) || (code >= 1007 && code <= 1011) || (code >= 3000 && code <= 4999);
}

bool valid_utf8(std::span<const std::uint8_t> bytes) {
  return overlay_http::is_valid_utf8(
      std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

// The rest of the refused frame stays unread in the source, so a further read would start in the
// middle of it.
WsRead refused(std::uint16_t code) { return WsRead{WsRead::Status::refused, {}, code}; }
WsRead ended() { return WsRead{WsRead::Status::ended, {}, 0}; }

}  // namespace

Bytes encode_ws_frame(std::uint8_t opcode, std::span<const std::uint8_t> payload) {
  Bytes frame;
  // Ten bytes is the longest header: two fixed bytes and an eight-byte length.
  frame.reserve(payload.size() + 10);
  frame.push_back(static_cast<std::uint8_t>(0x80 | opcode));
  const std::uint64_t length = payload.size();
  if (length < 126) {
    frame.push_back(static_cast<std::uint8_t>(length));
  } else if (length <= 0xFFFF) {
    // Lengths go out high byte first: a payload of 300 bytes gives 126, 1, 44.
    frame.push_back(126);
    frame.push_back(static_cast<std::uint8_t>(length >> 8));
    frame.push_back(static_cast<std::uint8_t>(length));
  } else {
    frame.push_back(127);
    for (int shift = 56; shift >= 0; shift -= 8) frame.push_back(static_cast<std::uint8_t>(length >> shift));
  }
  frame.insert(frame.end(), payload.begin(), payload.end());
  return frame;
}

Bytes close_payload(std::uint16_t code) {
  return {static_cast<std::uint8_t>(code >> 8), static_cast<std::uint8_t>(code & 0xFF)};
}

WsRead read_ws_frame(WsByteSource& source) {
  std::uint8_t first = 0;
  switch (source.read_first(first)) {
    case WsByteSource::First::idle: return WsRead{WsRead::Status::idle, {}, 0};
    case WsByteSource::First::ended: return ended();
    case WsByteSource::First::byte: break;
  }
  std::array<std::uint8_t, 8> header{};
  if (!source.read_exact(std::span(header).first(1))) return ended();
  const std::uint8_t second = header[0];

  WsFrame frame;
  frame.fin = (first & 0x80) != 0;
  frame.opcode = first & 0x0F;
  // These checks need just the first two bytes, so a bad frame is refused before its length or
  // payload is awaited.
  if (!is_known_opcode(frame.opcode) || (first & 0x70) != 0 || (second & 0x80) == 0) {
    return refused(kCloseProtocolError);
  }
  std::uint64_t length = second & 0x7F;
  if (length >= 126) {
    std::size_t extended = length == 126 ? 2 : 8;
    if (!source.read_exact(std::span(header).first(extended))) return ended();
    length = 0;
    for (std::size_t i = 0; i < extended; ++i) length = (length << 8) | header[i];
  }
  // A control frame must be whole and carry at most 125 bytes, since it may arrive between the
  // fragments of a message.
  if (is_control(frame.opcode) && (!frame.fin || length >= 126)) return refused(kCloseProtocolError);
  // Checked before the resize below, so a length claimed by the client cannot cause a large
  // allocation. Exactly 65,536 bytes still pass.
  if (length > kMaxMessageSize) return refused(kCloseTooBig);

  std::array<std::uint8_t, 4> mask{};
  if (!source.read_exact(mask)) return ended();
  frame.payload.resize(static_cast<std::size_t>(length));
  if (!source.read_exact(frame.payload)) return ended();
  for (std::size_t i = 0; i < frame.payload.size(); ++i) frame.payload[i] ^= mask[i % 4];
  return WsRead{WsRead::Status::frame, std::move(frame), 0};
}

Bytes close_answer(std::span<const std::uint8_t> payload) {
  if (payload.empty()) return {};
  if (payload.size() == 1) return close_payload(kCloseProtocolError);
  // The bytes 3 and 232 give 3 * 256 + 232 = 1000, which is answered with the same code but
  // without the client's reason text.
  const auto code = static_cast<std::uint16_t>((payload[0] << 8) | payload[1]);
  if (acceptable_close_code(code) && valid_utf8(payload.subspan(2))) return close_payload(code);
  return close_payload(kCloseProtocolError);
}

WsReaction WsMessageState::refuse(std::uint16_t code) {
  message_.clear();
  in_progress_ = false;
  return WsReaction{WsReaction::Kind::close, close_payload(code)};
}

WsReaction WsMessageState::on_frame(WsFrame frame) {
  // Control frames return before the assembly fields are touched, so a ping between two fragments
  // leaves the message intact.
  switch (frame.opcode) {
    case kOpClose: return WsReaction{WsReaction::Kind::close, close_answer(frame.payload)};
    case kOpPing: return WsReaction{WsReaction::Kind::pong, std::move(frame.payload)};
    case kOpPong: return {};
    default: break;
  }
  const bool continuation = frame.opcode == kOpContinuation;
  // Refuses both a continuation with no message open and a new text or binary frame while one is
  // still open.
  if (in_progress_ != continuation) return refuse(kCloseProtocolError);
  // The limit holds for the whole message: fragments of 40,000 and 30,000 bytes each pass the
  // frame check but are refused together.
  if (message_.size() + frame.payload.size() > kMaxMessageSize) return refuse(kCloseTooBig);
  // Continuations carry opcode 0, so the type is kept from the first fragment for the check at the
  // end.
  if (!continuation) message_opcode_ = frame.opcode;
  message_.insert(message_.end(), frame.payload.begin(), frame.payload.end());
  if (!frame.fin) {
    in_progress_ = true;
    return {};
  }
  // UTF-8 is checked on the complete message, because a character may be split across two
  // fragments.
  const bool text_ok = message_opcode_ != kOpText || valid_utf8(message_);
  message_.clear();
  in_progress_ = false;
  return text_ok ? WsReaction{} : refuse(kCloseInvalidData);
}

}  // namespace brevant::overlay_server
