/*
 * Builds replies as plain values and writes them to a socket. write_response sends the head made
 * by response_head, then the body, ends the sending side and, when asked to drain, passes the
 * socket on to discard_incoming. A time-out that can't be set or a failed send ends the work
 * early, and the caller isn't told.
 */
#include "overlay_http/response.hpp"

#include <algorithm>

namespace brevant::overlay_http {
namespace {

constexpr std::size_t kDrainChunk = 4'096;
constexpr std::size_t kDrainLimit = 65'536;

}  // namespace

void discard_incoming(Socket& stream, const HttpTimings& timings, std::size_t limit) {
  const auto deadline = Clock::now() + timings.drain_deadline;
  std::uint8_t chunk[kDrainChunk];
  std::size_t discarded = 0;
  while (discarded < limit) {
    // Each wait ends at the nearer of two limits: with the default timings a silent client is
    // given up after 1 s, one that keeps trickling bytes 2 s after the start.
    Received received = stream.receive_before(chunk, std::min(deadline, Clock::now() + timings.drain_read_timeout));
    if (received.status == ReceiveStatus::interrupted) continue;
    if (received.status != ReceiveStatus::data) return;
    // The limit is tested only between reads, so the total can pass it by almost a chunk: at
    // 65,535 bytes one more read of up to 4,096 is made.
    discarded += received.size;
  }
}

std::string_view reason_phrase(std::uint16_t status) {
  switch (status) {
    case 101: return "Switching Protocols";
    case 200: return "OK";
    case 400: return "Bad Request";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 431: return "Request Header Fields Too Large";
    case 500: return "Internal Server Error";
    case 503: return "Service Unavailable";
    // The status line stays well formed for other codes: it ends after the space that follows the
    // number.
    default: return "";
  }
}

HttpResponse text_response(std::string_view text) { return text_response(200, text); }

HttpResponse text_response(std::uint16_t status, std::string_view text) {
  return HttpResponse{status, std::string(kTextPlain), std::vector<std::uint8_t>(text.begin(), text.end())};
}

HttpResponse with_content_type(HttpResponse response, std::string_view content_type) {
  response.content_type = content_type;
  return response;
}

std::string response_head(const HttpResponse& response) {
  std::string head = "HTTP/1.1 " + std::to_string(response.status) + " ";
  head += reason_phrase(response.status);
  head += "\r\nContent-Type: " + response.content_type;
  head += "\r\nContent-Length: " + std::to_string(response.body.size());
  head += "\r\nReferrer-Policy: no-referrer\r\nContent-Security-Policy: ";
  head += response.content_security_policy;
  head += "\r\nX-Content-Type-Options: nosniff";
  if (response.no_store) head += "\r\nCache-Control: no-store";
  if (response.refresh_seconds) head += "\r\nRefresh: " + std::to_string(*response.refresh_seconds);
  head += "\r\nConnection: close\r\n\r\n";
  return head;
}

void write_response(Socket& stream, const HttpResponse& response, const HttpTimings& timings, AfterReply after) {
  if (!stream.set_write_timeout(timings.write_timeout)) return;
  if (!stream.send_all(response_head(response))) return;
  if (!stream.send_all(response.body)) return;
  // Tells the client that the reply is complete while its own bytes can still be read.
  stream.shutdown_write();
  if (after == AfterReply::drain) discard_incoming(stream, timings, kDrainLimit);
}

}  // namespace brevant::overlay_http
