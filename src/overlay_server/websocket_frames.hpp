#pragma once
// WebSocket framing: server frames out, client frames in, and the reader's message rules.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace brevant::overlay_server {

inline constexpr std::uint8_t kOpContinuation = 0;
inline constexpr std::uint8_t kOpText = 1;
inline constexpr std::uint8_t kOpBinary = 2;
inline constexpr std::uint8_t kOpClose = 8;
inline constexpr std::uint8_t kOpPing = 9;
inline constexpr std::uint8_t kOpPong = 10;

inline constexpr std::size_t kMaxMessageSize = 65'536;

inline constexpr std::uint16_t kCloseGoingAway = 1001;
inline constexpr std::uint16_t kCloseProtocolError = 1002;
inline constexpr std::uint16_t kCloseInvalidData = 1007;
inline constexpr std::uint16_t kCloseTooBig = 1009;

using Bytes = std::vector<std::uint8_t>;

// One final, unmasked server frame.
Bytes encode_ws_frame(std::uint8_t opcode, std::span<const std::uint8_t> payload);
Bytes close_payload(std::uint16_t code);

// Where the reader takes client bytes from.
class WsByteSource {
 public:
  enum class First { byte, idle, ended };
  virtual ~WsByteSource() = default;
  // The first byte of a frame; idle when none came within the read time-out.
  virtual First read_first(std::uint8_t& byte) = 0;
  // Exactly out.size() bytes; false on a time-out, an error or the end of the stream.
  virtual bool read_exact(std::span<std::uint8_t> out) = 0;
};

struct WsFrame {
  bool fin = false;
  std::uint8_t opcode = 0;
  Bytes payload;  // unmasked
};

struct WsRead {
  enum class Status { frame, idle, ended, refused };
  Status status = Status::ended;
  WsFrame frame;
  std::uint16_t close_code = 0;  // refused: the code to close with
};

// Reads one client frame, refusing unknown opcodes, reserved bits, unmasked frames, fragmented or
// long control frames (1002) and frames longer than the message limit (1009).
WsRead read_ws_frame(WsByteSource& source);

// What the reader does after one complete frame.
struct WsReaction {
  enum class Kind { read_on, pong, close };
  Kind kind = Kind::read_on;
  Bytes payload;  // pong: the ping's payload; close: the close frame's payload
};

// The reader's message assembly: fragments, size limit, UTF-8 of text, close codes.
class WsMessageState {
 public:
  WsReaction on_frame(WsFrame frame);

 private:
  WsReaction refuse(std::uint16_t code);

  Bytes message_;
  bool in_progress_ = false;
  std::uint8_t message_opcode_ = 0;
};

// The answer to a client close frame: empty for empty, its code when acceptable, else 1002.
Bytes close_answer(std::span<const std::uint8_t> payload);

}  // namespace brevant::overlay_server
