/*
 * Reads one HTTP/1.x request head from a socket and turns it into an HttpRequest that owns its
 * text and the stream. read_request collects chunks and parses the whole buffer anew after each
 * one, until the head is complete, is invalid or has reached the size limit. The parser hands out
 * views into that buffer, so they are copied before the buffer goes away. A request is answered
 * through respond, which uses it up and closes the stream.
 */
#include "overlay_http/request.hpp"

#include <cstdint>

#include "overlay_http/response.hpp"
#include "overlay_http/text.hpp"

namespace brevant::overlay_http {
namespace {

bool is_token_char(char c) {
  if ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) return true;
  return std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
}

// Everything but controls, the blank and DEL; bytes from 0x80 up pass, so raw UTF-8 in a target is
// accepted.
bool is_target_char(char c) {
  auto byte = static_cast<std::uint8_t>(c);
  return (byte > 0x20 && byte < 0x7F) || byte >= 0x80;
}

bool is_value_char(char c) {
  auto byte = static_cast<std::uint8_t>(c);
  return c == '\t' || (byte >= 0x20 && byte != 0x7F);
}

// A single pass over the buffer with one position. Running out of bytes is always incomplete,
// never invalid, so the caller can read more and try again; a wrong byte is invalid at once,
// whatever may follow. One parser serves one run, and the buffer must outlive the views in the
// result.
class HeadParser {
 public:
  explicit HeadParser(std::string_view buffer) : buffer_(buffer) {}

  ParsedHead run() {
    ParsedHead head;
    head.status = parse(head);
    // The length is set only for a complete head; with another status the fields may be partly
    // filled.
    if (head.status == HeadStatus::complete) head.length = pos_;
    return head;
  }

 private:
  HeadStatus parse(ParsedHead& head) {
    if (auto status = token(head.method, is_token_char, ' '); status != HeadStatus::complete) return status;
    if (auto status = token(head.target, is_target_char, ' '); status != HeadStatus::complete) return status;
    // Compared byte by byte, so a buffer that ends in "HTT" waits for more while "HTTP/2" fails at
    // the "2".
    for (char expected : std::string_view("HTTP/1.")) {
      if (at_end()) return HeadStatus::incomplete;
      if (buffer_[pos_++] != expected) return HeadStatus::invalid;
    }
    if (at_end()) return HeadStatus::incomplete;
    if (char digit = buffer_[pos_++]; digit < '0' || digit > '9') return HeadStatus::invalid;
    if (auto status = line_end(); status != HeadStatus::complete) return status;
    for (;;) {
      if (at_end()) return HeadStatus::incomplete;
      // An empty line ends the head, also directly after the request line.
      if (buffer_[pos_] == '\r' || buffer_[pos_] == '\n') return line_end();
      // Tested only when another header follows, so exactly kHeaderSlots headers are still
      // accepted.
      if (head.headers.size() == kHeaderSlots) return HeadStatus::invalid;
      RawHeader header;
      // The colon must follow the name directly: "Host : x" is invalid, and so is a continuation
      // line that starts with a blank.
      if (auto status = token(header.name, is_token_char, ':'); status != HeadStatus::complete) return status;
      while (!at_end() && (buffer_[pos_] == ' ' || buffer_[pos_] == '\t')) ++pos_;
      std::size_t start = pos_;
      while (!at_end() && is_value_char(buffer_[pos_])) ++pos_;
      // The value may go on in the next chunk, so it counts only once a byte that ends it is
      // there.
      if (at_end()) return HeadStatus::incomplete;
      header.value = buffer_.substr(start, pos_ - start);
      if (auto status = line_end(); status != HeadStatus::complete) return status;
      head.headers.push_back(header);
    }
  }

  // One or more characters of the class, then the separator, which is consumed.
  template <class Predicate>
  HeadStatus token(std::string_view& out, Predicate allowed, char separator) {
    std::size_t start = pos_;
    while (!at_end() && allowed(buffer_[pos_])) ++pos_;
    // Must come before the test for an empty token, or a buffer cut just before a token would be
    // refused.
    if (at_end()) return HeadStatus::incomplete;
    if (pos_ == start || buffer_[pos_] != separator) return HeadStatus::invalid;
    out = buffer_.substr(start, pos_ - start);
    ++pos_;
    return HeadStatus::complete;
  }

  // CR LF or a bare LF.
  HeadStatus line_end() {
    if (at_end()) return HeadStatus::incomplete;
    char c = buffer_[pos_++];
    if (c == '\n') return HeadStatus::complete;
    if (c != '\r') return HeadStatus::invalid;
    // A CR as the last byte read so far may still get its LF.
    if (at_end()) return HeadStatus::incomplete;
    return buffer_[pos_++] == '\n' ? HeadStatus::complete : HeadStatus::invalid;
  }

  bool at_end() const { return pos_ >= buffer_.size(); }

  std::string_view buffer_;
  std::size_t pos_ = 0;
};

void refuse(Socket& stream, std::size_t buffered, const HttpTimings& timings) {
  HttpResponse response = text_response("Bad request");
  // A full buffer gives 431 even when the head was also invalid.
  response.status = buffered >= kHeadLimit ? 431 : 400;
  write_response(stream, response, timings);
}

}  // namespace

ParsedHead parse_request_head(std::string_view buffer) { return HeadParser(buffer).run(); }

HeaderList collect_header_pairs(const std::vector<RawHeader>& headers) {
  HeaderList pairs;
  pairs.reserve(headers.size());
  for (const auto& header : headers) {
    // Trailing white space is still in the parsed value and goes here. Repeated names stay as
    // separate pairs in the order received.
    pairs.emplace_back(std::string(header.name), std::string(trim_white_space(to_valid_utf8(header.value))));
  }
  return pairs;
}

// The first match wins when a name is repeated. The view points into the list and is valid only as
// long as that entry.
std::optional<std::string_view> find_header(const HeaderList& headers, std::string_view name) {
  for (const auto& [key, value] : headers) {
    if (equals_ignoring_ascii_case(key, name)) return value;
  }
  return std::nullopt;
}

std::optional<std::string_view> HttpRequest::header(std::string_view name) const {
  return find_header(headers, name);
}

// Callable only on an rvalue, as in std::move(request).respond(...), because the stream is closed
// afterwards and cannot carry a second reply.
void HttpRequest::respond(const HttpResponse& response, AfterReply after) && {
  write_response(stream, response, timings, after);
  stream.close();
}

std::optional<HttpRequest> read_request(Socket stream, const HttpTimings& timings) {
  // Fixed once for the whole head, so neither small chunks nor interrupted reads extend the time.
  const auto deadline = Clock::now() + timings.head_deadline;
  std::string buffer;
  buffer.reserve(kReadChunk);
  std::uint8_t chunk[kReadChunk];
  for (;;) {
    Received received = stream.receive_before(chunk, deadline);
    if (received.status == ReceiveStatus::interrupted) continue;
    // Any other end of reading gives up without a reply.
    if (received.status != ReceiveStatus::data) return std::nullopt;
    buffer.append(reinterpret_cast<const char*>(chunk), received.size);

    // Parsed from the start each time, because append may move the buffer and leave earlier views
    // dangling.
    ParsedHead head = parse_request_head(buffer);
    if (head.status == HeadStatus::complete) {
      return HttpRequest{std::string(head.method), std::string(head.target), collect_header_pairs(head.headers),
                         std::move(stream), timings};
    }
    // Comes after the test for a complete head, so a head that its last chunk completes is taken
    // even if the buffer has then passed kHeadLimit.
    if (head.status == HeadStatus::invalid || buffer.size() >= kHeadLimit) {
      refuse(stream, buffer.size(), timings);
      return std::nullopt;
    }
  }
}

}  // namespace brevant::overlay_http
