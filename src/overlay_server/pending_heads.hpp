#pragma once
// The connections of one listener whose request head is still being read: how many each remote
// address holds, and a spare handle of each, so that one peer cannot take every place and a replaced
// listener can end them all.

#include <sys/socket.h>

#include <cstddef>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "obs_http/socket.hpp"

namespace brevant::overlay_server {

class PendingHeads : public std::enable_shared_from_this<PendingHeads> {
 public:
  // Held by a connection while it reads its head; giving it up frees the place.
  class Ticket {
   public:
    Ticket(Ticket&&) noexcept = default;
    Ticket& operator=(Ticket&&) = delete;
    ~Ticket();

   private:
    friend class PendingHeads;
    Ticket(std::shared_ptr<PendingHeads> owner, std::string address, std::uint64_t id)
        : owner_(std::move(owner)), address_(std::move(address)), id_(id) {}
    std::shared_ptr<PendingHeads> owner_;
    std::string address_;
    std::uint64_t id_ = 0;
  };

  explicit PendingHeads(std::size_t per_address_limit) : per_address_limit_(per_address_limit) {}

  // A place for the connection from the peer; nothing when that address already holds its limit,
  // when no spare handle can be made, or once the listener has ended its connections.
  std::optional<Ticket> admit(const sockaddr_storage& peer, const obs_http::Socket& connection);

  // Shuts down every connection still reading its head (it ends without an answer) and refuses
  // every later admission.
  void end_all();

 private:
  void release(const std::string& address, std::uint64_t id);

  const std::size_t per_address_limit_;
  std::mutex mutex_;
  bool ended_ = false;
  std::uint64_t next_id_ = 0;
  std::map<std::string, std::size_t> per_address_;
  std::map<std::uint64_t, obs_http::Socket> spares_;
};

}  // namespace brevant::overlay_server
