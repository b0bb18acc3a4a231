#pragma once
// The places of a listener's connections: which connections may have one, and which give theirs up when
// another needs it. Each connection holds a place for its thread's life (a subscriber's stays counted by the
// listener); the ones that are not subscribers (reading a head, being answered, draining) are held here, each
// with the remote address it came from, so that peers on the network cannot take the places that this
// computer's sources and the operator's need; and with a spare handle, so that a replaced listener can end
// those still reading their heads and a place that gives way can be ended.
//
// Peers on this computer are never held below the listener's own limit: a process here could take the places
// anyway, and OBS connects all of a scene's sources at once. A peer on the network that has presented the
// listener's token is the operator's own (OBS on another computer, whose assets come without the token) and
// is held no lower either. Every other peer is tokenless until its request shows otherwise, which is read
// only after its connection has a place: OBS on a computer not seen before looks like any other peer then. So
// tokenless peers may take any free place, but every place of theirs gives way when the listener is full: to
// a connection of this computer's or the operator's own, and to one of a tokenless address that holds at
// least two places fewer than the address giving way, so that a peer opening connections without end cannot
// keep a newcomer (whose request may carry the token) from a look. A place gives way by ending its
// connection; it counts as free at once.
//
// A tokenless connection keeps its place for the head's whole time, and has its reply drained, only within
// its address's share while the listener's live connections stay within the open places and the last share of
// those stays free for others; beyond that it gets a short look: its head must come at once, and its reply is
// not drained. A request with the token passes that look and makes its address the operator's own, with every
// place it holds.

#include <sys/socket.h>

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>

#include "overlay_http/socket.hpp"

namespace brevant::overlay_server {

class PeerShares : public std::enable_shared_from_this<PeerShares> {
 public:
  // Held by a connection until it becomes a subscriber or ends; giving it up frees the place.
  class Ticket {
   public:
    Ticket() = default;  // holds no place
    Ticket(Ticket&& other) noexcept : owner_(std::move(other.owner_)), id_(other.id_) {}
    Ticket& operator=(Ticket&&) = delete;
    ~Ticket() { release(); }

    // The head is read: ending the listener's connections no longer ends this one.
    void head_read();
    // Let in for a short look only: a tokenless connection over its peer's share, or past the open places.
    bool on_probation() const;
    // The request carried the listener's token: its peer is the operator's own from now on, and its places
    // leave the tokenless peers' count.
    void presented_token();
    // False when the reply must be closed at once rather than drained, so that the peer cannot hold the place
    // with it: the connection is on probation, its peer's connections fill the whole share, or it gave way.
    bool reply_drains() const;
    // Gives the place back at once (the connection became a subscriber, or ends).
    void release();

   private:
    friend class PeerShares;
    Ticket(std::shared_ptr<PeerShares> owner, std::uint64_t id) : owner_(std::move(owner)), id_(id) {}
    std::shared_ptr<PeerShares> owner_;
    std::uint64_t id_ = 0;
  };

  // `limit`: the live connections of the listener; `share`: the places one tokenless address keeps beyond a
  // look; `open_places`: the live connections beyond which no tokenless connection keeps more than a look.
  PeerShares(std::size_t limit, std::size_t share, std::size_t open_places)
      : limit_(limit), share_(share), open_places_(open_places) {}

  // A place for the connection from the peer, the listener's `live` connections counting this one (and any
  // whose place gave way but whose thread has not ended yet); at the limit, a tokenless place gives way to it
  // where one may. Nothing when no place is free or may give way, when no spare handle can be made, or once
  // the listener has ended its connections.
  std::optional<Ticket> admit(const sockaddr_storage& peer, const overlay_http::Socket& connection,
                              std::size_t live);

  // Shuts down every connection still reading its head (it ends without an answer) and refuses every later
  // admission.
  void end_all();

 private:
  struct Place {
    overlay_http::Socket spare;  // while the head is read, and for as long as the place may give way
    std::optional<std::string>
        address;  // a tokenless peer's; none for this computer's and the operator's own
    bool reading_head = true;
    bool look = false;
    bool gave_way = false;
  };

  // The lock held in all of these.
  std::optional<std::uint64_t> place_giving_way(const std::optional<std::string>& newcomer) const;
  void give_way(std::uint64_t id);
  void leave_share(Place& place);
  bool fills_share(const std::string& address) const;

  // The ticket's side, each under the lock.
  void head_read(std::uint64_t id);
  bool on_probation(std::uint64_t id);
  void presented_token(std::uint64_t id);
  bool reply_drains(std::uint64_t id);
  void release(std::uint64_t id);

  const std::size_t limit_;
  const std::size_t share_;
  const std::size_t open_places_;
  std::mutex mutex_;
  bool ended_ = false;
  std::uint64_t next_id_ = 0;
  std::map<std::uint64_t, Place> places_;
  std::map<std::string, std::size_t>
      per_address_;                // the tokenless places of each address, none that gave way
  std::size_t tokenless_ = 0;      // the sum of per_address_
  std::size_t giving_way_ = 0;     // places that gave way, their connections not yet ended
  std::set<std::string> trusted_;  // addresses that presented this listener's token
};

}  // namespace brevant::overlay_server
