/*
 * Keeps the table of connection places and decides, under one mutex, who gets a place and who
 * loses one. admit() adds an entry and hands back a Ticket, whose calls come back here by id until
 * release() erases the entry. A set address marks a place as tokenless and counted; leave_share()
 * clears it and lowers the counts together. Places that gave way stay in the table, counted in
 * giving_way_, until their tickets are released.
 */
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

void PeerShares::Ticket::head_read() {
  if (owner_) owner_->head_read(id_);
}

bool PeerShares::Ticket::on_probation() const { return owner_ && owner_->on_probation(id_); }

void PeerShares::Ticket::presented_token() {
  if (owner_) owner_->presented_token(id_);
}

bool PeerShares::Ticket::reply_drains() const { return !owner_ || owner_->reply_drains(id_); }

void PeerShares::Ticket::release() {
  // The owner is taken out first, so the destructor's call after an explicit release finds null
  // and does nothing; the temporary pointer keeps the owner alive until its mutex is unlocked.
  if (owner_) std::exchange(owner_, nullptr)->release(id_);
}

std::optional<PeerShares::Ticket> PeerShares::admit(const sockaddr_storage& peer,
                                                    const overlay_http::Socket& connection,
                                                    std::size_t live) {
  std::optional<std::string> address = address_key(peer);
  std::lock_guard lock(mutex_);
  if (ended_) return std::nullopt;
  if (address && trusted_.contains(*address)) address.reset();
  std::optional<std::uint64_t> giving_way;
  // Connections that gave way remain in live until their threads end, hence the allowance: with a
  // limit of 10 and one giving way, live 11 still fits and live 12 needs another place.
  if (live > limit_ + giving_way_) {
    giving_way = place_giving_way(address);
    if (!giving_way) return std::nullopt;
  }
  // The place to give way is chosen but not yet shut down, so a failed dup costs no other
  // connection its place.
  overlay_http::Socket spare(::dup(connection.fd()));
  if (!spare.is_open()) return std::nullopt;
  if (giving_way) give_way(*giving_way);
  Place place{std::move(spare), address};
  if (address) {
    std::size_t& held = per_address_[*address];
    // Judged before this place is counted: with a share of 4 and 20 open places, an address
    // holding 3 gets a full place, one holding 4 a look; so does any tokenless newcomer once 16
    // such places are held, as 16 + 4 reaches 20.
    place.look = held >= share_ || live - giving_way_ > open_places_ || tokenless_ + share_ >= open_places_;
    ++held;
    ++tokenless_;
  }
  const std::uint64_t id = next_id_++;
  places_.emplace(id, std::move(place));
  return Ticket(shared_from_this(), id);
}

void PeerShares::end_all() {
  std::lock_guard lock(mutex_);
  ended_ = true;
  for (auto& [id, place] : places_) {
    if (place.reading_head) place.spare.shutdown_both();
  }
}

// The address holding the most tokenless places (other than the newcomer's, which must hold at least two
// fewer); of its places, the oldest still reading its head, else its oldest.
std::optional<std::uint64_t> PeerShares::place_giving_way(const std::optional<std::string>& newcomer) const {
  const std::string* most = nullptr;
  std::size_t most_held = 0;
  for (const auto& [address, held] : per_address_) {
    if (held > most_held && address != newcomer) most = &address, most_held = held;
  }
  if (!most) return std::nullopt;
  if (newcomer) {
    auto newcomer_held = per_address_.find(*newcomer);
    // A newcomer with 1 place may displace an address with 3, leaving 2 each, but not one with 2,
    // or the two could displace each other in turn.
    if (newcomer_held != per_address_.end() && newcomer_held->second + 2 > most_held) return std::nullopt;
    if (most_held < 2) return std::nullopt;
  }
  std::optional<std::uint64_t> oldest;
  for (const auto& [id, place] : places_) {
    if (place.address != *most) continue;
    // The map is ordered by ids that only grow, so the first match is the oldest.
    if (place.reading_head) return id;
    if (!oldest) oldest = id;
  }
  return oldest;
}

void PeerShares::give_way(std::uint64_t id) {
  Place& place = places_.at(id);
  place.spare.shutdown_both();
  leave_share(place);
  place.gave_way = true;
  ++giving_way_;
}

void PeerShares::leave_share(Place& place) {
  if (!place.address) return;
  auto held = per_address_.find(*place.address);
  // Cleared once the lookup is done; a later call returns at the top, so release() cannot count
  // the same place down twice.
  place.address.reset();
  if (held == per_address_.end()) return;
  --tokenless_;
  if (--held->second == 0) per_address_.erase(held);
}

bool PeerShares::fills_share(const std::string& address) const {
  auto held = per_address_.find(address);
  return held != per_address_.end() && held->second >= share_;
}

void PeerShares::head_read(std::uint64_t id) {
  std::lock_guard lock(mutex_);
  auto place = places_.find(id);
  if (place == places_.end()) return;
  place->second.reading_head = false;
  // Only a tokenless place may still have to give way.
  if (!place->second.address) place->second.spare.close();
}

bool PeerShares::on_probation(std::uint64_t id) {
  std::lock_guard lock(mutex_);
  auto place = places_.find(id);
  return place != places_.end() && place->second.address && place->second.look;
}

void PeerShares::presented_token(std::uint64_t id) {
  std::lock_guard lock(mutex_);
  auto presenting = places_.find(id);
  if (presenting == places_.end() || !presenting->second.address) return;
  // A copy, because leave_share() clears the address the loop compares with.
  const std::string address = *presenting->second.address;
  trusted_.insert(address);
  for (auto& [other_id, place] : places_) {
    if (place.address != address) continue;
    leave_share(place);
    if (!place.reading_head) place.spare.close();
  }
}

bool PeerShares::reply_drains(std::uint64_t id) {
  std::lock_guard lock(mutex_);
  auto place = places_.find(id);
  if (place == places_.end() || place->second.gave_way) return false;
  const Place& held = place->second;
  // The look was fixed at admission, but the share is checked as it stands now, this place
  // included: with a share of 4, replies are not drained while the address holds 4.
  return !held.address || (!held.look && !fills_share(*held.address));
}

void PeerShares::release(std::uint64_t id) {
  std::lock_guard lock(mutex_);
  auto place = places_.find(id);
  if (place == places_.end()) return;
  if (place->second.gave_way) --giving_way_;
  leave_share(place->second);
  places_.erase(place);
}

}  // namespace brevant::overlay_server
