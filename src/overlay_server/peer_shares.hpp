#pragma once
// The places a listener's connections hold until they become subscribers (while their request head is read,
// their request answered and what follows the reply drained): how many each remote address holds, and how many
// all peers without the token hold together, so that peers on the network cannot take the places this computer's
// sources need; and a spare handle of each connection still reading its head, so that a replaced listener can
// end those. Peers on this computer are never held below the listener's own limit: a process here could take the
// places anyway, and OBS connects all of a scene's sources at once. A peer on the network that has presented the
// listener's token is the operator's own (OBS on another computer, whose assets come without the token) and is
// held no lower either. Every other peer is tokenless until its request shows otherwise: all of them together
// hold no more than the open places (those not kept for this computer and the operator's own), and a connection
// beyond them is refused at once. Within them a tokenless connection keeps its place (the head's whole time, its
// reply drained) only within its address's share, while the listener's live connections stay within the open
// places, and while the last share of those stays free for others; beyond that it gets a short look: its head
// must come at once, and its reply is not drained. A request with the token passes that look, so the free share
// lets a newcomer in while others hold their places.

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
    Ticket(Ticket&& other) noexcept;
    Ticket& operator=(Ticket&&) = delete;
    ~Ticket() { release(); }

    // The head is read: ending the listener's connections no longer ends this one.
    void head_read();
    // Let in for a short look only: over its peer's share, or past the open places.
    bool on_probation() const { return probation_; }
    // The request carried the listener's token: its peer is the operator's own from now on, and this connection
    // leaves the peer's share.
    void presented_token();
    // False when the reply must be closed at once rather than drained, so that the peer cannot hold the place
    // with it: the connection is on probation, or its peer's connections fill the whole share.
    bool reply_drains() const;
    // Gives the place back at once (the connection became a subscriber).
    void release();

   private:
    friend class PeerShares;
    Ticket(std::shared_ptr<PeerShares> owner, std::optional<std::string> address, std::uint64_t id, bool probation)
        : owner_(std::move(owner)), address_(std::move(address)), id_(id), probation_(probation) {}
    std::shared_ptr<PeerShares> owner_;
    std::optional<std::string> address_;  // none for a peer on this computer or the operator's own
    std::uint64_t id_ = 0;
    bool probation_ = false;
  };

  // `share`: the places one address on the network may keep; `open_places`: the places tokenless peers may hold
  // together, and the live connections (subscribers included) beyond which none of them keeps a place.
  PeerShares(std::size_t share, std::size_t open_places) : share_(share), open_places_(open_places) {}

  // A place for the connection from the peer, the listener's `live` connections counting this one; nothing when
  // the tokenless peers hold every open place and the peer is one of them, when no spare handle can be made, or
  // once the listener has ended its connections.
  std::optional<Ticket> admit(const sockaddr_storage& peer, const overlay_http::Socket& connection,
                              std::size_t live);

  // Shuts down every connection still reading its head (it ends without an answer) and refuses every later
  // admission.
  void end_all();

 private:
  void drop_spare(std::uint64_t id);
  bool fills_share(const std::string& address);
  void trust(const std::string& address);
  void release(const std::optional<std::string>& address, std::uint64_t id);
  void leave_share(const std::string& address);  // the lock held

  const std::size_t share_;
  const std::size_t open_places_;
  std::mutex mutex_;
  bool ended_ = false;
  std::uint64_t next_id_ = 0;
  std::map<std::string, std::size_t> per_address_;
  std::size_t tokenless_ = 0;  // the sum of per_address_
  std::set<std::string> trusted_;  // addresses that presented this listener's token
  std::map<std::uint64_t, overlay_http::Socket> spares_;
};

}  // namespace brevant::overlay_server
