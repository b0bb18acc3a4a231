#pragma once
// The events on their way to one window's page. One delivery at a time is with the page; the events that come
// while it is there wait, and go together in the next delivery once the page has run the one before. A page that
// falls behind (its web process busy drawing) so takes its events in fewer, larger deliveries, and what waits for
// it stays here, counted, instead of piling up as one script per event in the page's process.
//
// What waits is bounded by event name: of one name, only the newest `waiting_per_name` wait; a page that takes
// nothing for that long loses the oldest of them (a caption window keeps only its newest captions anyway).

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace brevant::platform {

struct PageEvent {
  std::string event;
  nlohmann::json payload;
  bool operator==(const PageEvent&) const = default;
};

class PageEvents {
 public:
  // Hands one delivery to the page; the page's back end calls taken(ticket) once the page has run it (or can
  // never run it: its page is gone).
  using Deliver = std::function<void(std::uint64_t ticket, std::vector<PageEvent> events)>;

  static constexpr std::size_t default_waiting_per_name = 1000;

  explicit PageEvents(Deliver deliver, std::size_t waiting_per_name = default_waiting_per_name)
      : deliver_(std::move(deliver)), waiting_per_name_(waiting_per_name) {}

  // The event goes to the page now when nothing is with it, else waits for the next delivery.
  void push(std::string_view event, const nlohmann::json& payload);
  // The page has run the delivery of this ticket: what waits goes next. A ticket of a delivery given up
  // (forget_delivery) changes nothing.
  void taken(std::uint64_t ticket);
  // The page the delivery went to is gone (a new view takes its place): no answer is awaited any longer, and
  // what waits goes to the new page at once.
  void forget_delivery();

  bool delivering() const { return in_flight_ != 0; }
  std::size_t waiting() const { return waiting_.size(); }
  // Events dropped so far because too many of their name waited.
  std::size_t dropped() const { return dropped_; }

 private:
  void deliver_waiting();

  Deliver deliver_;
  std::size_t waiting_per_name_;
  std::deque<PageEvent> waiting_;
  std::map<std::string, std::size_t, std::less<>> waiting_by_name_;
  std::uint64_t next_ticket_ = 1;
  std::uint64_t in_flight_ = 0;  // the ticket of the delivery with the page; 0: none
  std::size_t dropped_ = 0;
};

}  // namespace brevant::platform
