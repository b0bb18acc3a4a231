#pragma once
// The head of the one request a connection carries: parsing and reading under a deadline.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "overlay_http/socket.hpp"
#include "overlay_http/timings.hpp"

namespace brevant::overlay_http {

struct HttpResponse;

inline constexpr std::size_t kHeaderSlots = 64;
inline constexpr std::size_t kHeadLimit = 16'384;
inline constexpr std::size_t kReadChunk = 1'024;

struct RawHeader {
  std::string_view name;
  std::string_view value;  // as sent, leading blanks skipped
};

enum class HeadStatus { complete, incomplete, invalid };

struct ParsedHead {
  HeadStatus status = HeadStatus::incomplete;
  std::string_view method;
  std::string_view target;
  std::vector<RawHeader> headers;
  std::size_t length = 0;  // bytes of the head, its empty line included
};

// Parses an HTTP/1.x request head from the start of the buffer; at most kHeaderSlots headers.
// The views point into the buffer.
ParsedHead parse_request_head(std::string_view buffer);

using HeaderList = std::vector<std::pair<std::string, std::string>>;

// Header names as sent; values made valid UTF-8 and trimmed of white space.
HeaderList collect_header_pairs(const std::vector<RawHeader>& headers);

// The value of the first header with this name, compared ignoring ASCII case.
std::optional<std::string_view> find_header(const HeaderList& headers, std::string_view name);

struct HttpRequest {
  std::string method;
  std::string target;
  HeaderList headers;
  Socket stream;
  HttpTimings timings;

  // The value of the first header with this name, compared ignoring ASCII case.
  std::optional<std::string_view> header(std::string_view name) const;

  // Writes the reply, then closes the connection.
  void respond(const HttpResponse& response, AfterReply after = AfterReply::drain) &&;
};

// Reads the head of the connection's one request. Nothing when the client sent no complete head in
// time, closed early, failed, or was answered 400 or 431 here; the connection is then closed.
std::optional<HttpRequest> read_request(Socket stream, const HttpTimings& timings);

}  // namespace brevant::overlay_http
