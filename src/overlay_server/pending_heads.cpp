/*
 * Caps how many connections of one remote address may read a request head at once, loopback
 * addresses included. admit() counts the connection and stores a duplicate of its socket under a
 * new id; the returned Ticket undoes both through release() when it is destroyed. One mutex guards
 * the counts, the spares and the ended flag, so a connection is either among the spares that
 * end_all() shuts down or refused.
 */
#include "overlay_server/pending_heads.hpp"

#include <netinet/in.h>
#include <unistd.h>

namespace brevant::overlay_server {
namespace {

// The peer's IP address as bytes, the family first; the port plays no part.
std::string address_key(const sockaddr_storage& peer) {
  if (peer.ss_family == AF_INET) {
    const auto& v4 = reinterpret_cast<const sockaddr_in&>(peer).sin_addr;
    return std::string("4") + std::string(reinterpret_cast<const char*>(&v4), sizeof v4);
  }
  if (peer.ss_family == AF_INET6) {
    const auto& v6 = reinterpret_cast<const sockaddr_in6&>(peer).sin6_addr;
    return std::string("6") + std::string(reinterpret_cast<const char*>(&v6), sizeof v6);
  }
  return "?";
}

}  // namespace

// A moved-from ticket has a null owner, so the place is given back only once.
PendingHeads::Ticket::~Ticket() {
  if (owner_) owner_->release(address_, id_);
}

std::optional<PendingHeads::Ticket> PendingHeads::admit(const sockaddr_storage& peer,
                                                        const obs_http::Socket& connection) {
  std::string address = address_key(peer);
  std::lock_guard lock(mutex_);
  if (ended_) return std::nullopt;
  std::size_t& held = per_address_[address];
  if (held >= per_address_limit_) return std::nullopt;
  obs_http::Socket spare(::dup(connection.fd()));
  if (!spare.is_open()) {
    // The lookup above made a zero entry for a new address; left behind, it would have no ticket
    // to remove it.
    if (held == 0) per_address_.erase(address);
    return std::nullopt;
  }
  ++held;
  const std::uint64_t id = next_id_++;
  spares_.emplace(id, std::move(spare));
  return Ticket(shared_from_this(), std::move(address), id);
}

void PendingHeads::end_all() {
  std::lock_guard lock(mutex_);
  ended_ = true;
  for (auto& [id, spare] : spares_) spare.shutdown_both();
}

void PendingHeads::release(const std::string& address, std::uint64_t id) {
  std::lock_guard lock(mutex_);
  spares_.erase(id);
  auto held = per_address_.find(address);
  if (held != per_address_.end() && --held->second == 0) per_address_.erase(held);
}

}  // namespace brevant::overlay_server
