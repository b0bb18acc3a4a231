#pragma once
// The one reply that ends a connection.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "overlay_http/socket.hpp"
#include "overlay_http/timings.hpp"

namespace brevant::overlay_http {

inline constexpr std::string_view kTextPlain = "text/plain; charset=utf-8";
inline constexpr std::string_view kTextHtml = "text/html; charset=utf-8";

// What a page of the server may load: only from its own origin (which covers its feed's ws: or wss: address),
// images also from data: addresses (the join QR code is one).
inline constexpr std::string_view kPagePolicy =
    "default-src 'self'; img-src 'self' data:; base-uri 'none'; form-action 'none'";
// The server's own small pages carry their styles inline and load nothing.
inline constexpr std::string_view kInlineStylePagePolicy =
    "default-src 'none'; style-src 'unsafe-inline'; base-uri 'none'; form-action 'none'";

struct HttpResponse {
  std::uint16_t status = 200;
  std::string content_type;
  std::vector<std::uint8_t> body;
  std::string_view content_security_policy = kPagePolicy;
  // Sent as a Refresh header: the page loads its address again after that many seconds.
  std::optional<int> refresh_seconds = std::nullopt;
  bool no_store = false;  // kept in no cache (a page whose address holds the LAN token)
};

std::string_view reason_phrase(std::uint16_t status);

// Status 200, plain text, the text's bytes as body.
HttpResponse text_response(std::string_view text);
HttpResponse text_response(std::uint16_t status, std::string_view text);
HttpResponse with_content_type(HttpResponse response, std::string_view content_type);

// The status line and headers of a reply: its type and length, no referrer (a LAN page's address holds the
// access token), its content policy, no sniffing of another type, no cache where asked, its refresh if it has one,
// Connection: close.
std::string response_head(const HttpResponse& response);

// Reads and throws away what the client still sends until it ends its side, `limit` bytes have come, a read
// waits longer than the drain's read time-out or the drain deadline passes, so that closing the connection
// then does not reset it under what the client has yet to read. Every failure is swallowed.
void discard_incoming(Socket& stream, const HttpTimings& timings, std::size_t limit);

// Writes the reply, ends the sending side and, unless told otherwise, discards what the client still sends,
// within the drain deadline. Every failure is swallowed; closing is left to the owner of the connection.
void write_response(Socket& stream, const HttpResponse& response, const HttpTimings& timings,
                    AfterReply after = AfterReply::drain);

}  // namespace brevant::overlay_http
