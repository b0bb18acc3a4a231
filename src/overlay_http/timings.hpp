#pragma once
// How long the HTTP side waits for a client.

#include <chrono>

#include "overlay_http/socket.hpp"

namespace brevant::overlay_http {

using namespace std::chrono_literals;

struct HttpTimings {
  Clock::duration head_deadline = 10s;       // the whole request head
  Clock::duration write_timeout = 10s;       // each write of a reply
  Clock::duration drain_read_timeout = 1s;   // each read while discarding what follows a reply
  Clock::duration drain_deadline = 2s;       // all of that discarding together
};

// What follows a reply: discarding what the client still sends (so that closing does not reset the connection
// before the client has read the reply), or closing at once.
enum class AfterReply { drain, close };

}  // namespace brevant::overlay_http
