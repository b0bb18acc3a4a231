// The WebSocket frame reader and message rules on arbitrary client bytes.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>

#include "overlay_server/websocket_frames.hpp"

namespace {

class BufferSource : public brevant::overlay_server::WsByteSource {
 public:
  BufferSource(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}

  First read_first(std::uint8_t& byte) override {
    if (pos_ >= size_) return First::ended;
    byte = data_[pos_++];
    return First::byte;
  }

  bool read_exact(std::span<std::uint8_t> out) override {
    if (size_ - pos_ < out.size()) return false;
    if (out.empty()) return true;
    std::memcpy(out.data(), data_ + pos_, out.size());
    pos_ += out.size();
    return true;
  }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t pos_ = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace brevant::overlay_server;
  BufferSource source(data, size);
  WsMessageState state;
  for (;;) {
    WsRead read = read_ws_frame(source);
    if (read.status != WsRead::Status::frame) break;
    if (read.frame.payload.size() > kMaxMessageSize) __builtin_trap();
    WsReaction reaction = state.on_frame(std::move(read.frame));
    if (reaction.kind == WsReaction::Kind::close) {
      if (reaction.payload.size() != 0 && reaction.payload.size() != 2) __builtin_trap();
      break;
    }
    (void)encode_ws_frame(kOpPong, reaction.payload);
  }
  return 0;
}
