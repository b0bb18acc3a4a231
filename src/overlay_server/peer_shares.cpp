#include "overlay_server/peer_shares.hpp"

#include <netinet/in.h>
#include <unistd.h>

namespace brevant::overlay_server {
namespace {

// The peer's IP address as bytes, the family first; the port plays no part. None for a loopback address.
std::optional<std::string> address_key(const sockaddr_storage& peer) {
  if (overlay_http::is_loopback(peer)) return std::nullopt;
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

PeerShares::Ticket::Ticket(Ticket&& other) noexcept
    : owner_(std::move(other.owner_)),
      address_(std::move(other.address_)),
      id_(other.id_),
      probation_(other.probation_) {}

void PeerShares::Ticket::head_read() {
  if (owner_) owner_->drop_spare(id_);
}

void PeerShares::Ticket::presented_token() {
  if (!owner_ || !address_) return;
  owner_->trust(*address_);
  address_.reset();
  probation_ = false;
}

bool PeerShares::Ticket::reply_drains() const {
  return !owner_ || !address_ || (!probation_ && !owner_->fills_share(*address_));
}

void PeerShares::Ticket::release() {
  if (owner_) std::exchange(owner_, nullptr)->release(address_, id_);
}

std::optional<PeerShares::Ticket> PeerShares::admit(const sockaddr_storage& peer,
                                                    const overlay_http::Socket& connection,
                                                    std::size_t live) {
  std::optional<std::string> address = address_key(peer);
  std::lock_guard lock(mutex_);
  if (ended_) return std::nullopt;
  if (address && trusted_.contains(*address)) address.reset();
  if (address && tokenless_ >= open_places_) return std::nullopt;
  overlay_http::Socket spare(::dup(connection.fd()));
  if (!spare.is_open()) return std::nullopt;
  const std::uint64_t id = next_id_++;
  spares_.emplace(id, std::move(spare));
  bool probation = false;
  if (address) {
    std::size_t& held = per_address_[*address];
    probation = held >= share_ || live > open_places_ || tokenless_ + share_ >= open_places_;
    ++held;
    ++tokenless_;
  }
  return Ticket(shared_from_this(), std::move(address), id, probation);
}

void PeerShares::end_all() {
  std::lock_guard lock(mutex_);
  ended_ = true;
  for (auto& [id, spare] : spares_) spare.shutdown_both();
}

void PeerShares::drop_spare(std::uint64_t id) {
  std::lock_guard lock(mutex_);
  spares_.erase(id);
}

bool PeerShares::fills_share(const std::string& address) {
  std::lock_guard lock(mutex_);
  auto held = per_address_.find(address);
  return held != per_address_.end() && held->second >= share_;
}

void PeerShares::trust(const std::string& address) {
  std::lock_guard lock(mutex_);
  trusted_.insert(address);
  leave_share(address);
}

void PeerShares::release(const std::optional<std::string>& address, std::uint64_t id) {
  std::lock_guard lock(mutex_);
  spares_.erase(id);
  if (address) leave_share(*address);
}

void PeerShares::leave_share(const std::string& address) {
  auto held = per_address_.find(address);
  if (held == per_address_.end()) return;
  --tokenless_;
  if (--held->second == 0) per_address_.erase(held);
}

}  // namespace brevant::overlay_server
