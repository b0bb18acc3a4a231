#include "platform/page_events.hpp"

#include <algorithm>

namespace brevant::platform {

void PageEvents::push(std::string_view event, const nlohmann::json& payload) {
  auto [counted, added] = waiting_by_name_.try_emplace(std::string(event), 0);
  if (counted->second == waiting_per_name_) {
    // The oldest of the name goes; the others keep their order.
    waiting_.erase(std::ranges::find(waiting_, event, &PageEvent::event));
    --counted->second;
    ++dropped_;
  }
  waiting_.push_back({std::string(event), payload});
  ++counted->second;
  if (in_flight_ == 0) deliver_waiting();
}

void PageEvents::taken(std::uint64_t ticket) {
  if (ticket != in_flight_) return;
  in_flight_ = 0;
  deliver_waiting();
}

void PageEvents::forget_delivery() {
  in_flight_ = 0;
  deliver_waiting();
}

void PageEvents::deliver_waiting() {
  if (waiting_.empty()) return;
  std::vector<PageEvent> events(std::make_move_iterator(waiting_.begin()), std::make_move_iterator(waiting_.end()));
  waiting_.clear();
  waiting_by_name_.clear();
  in_flight_ = next_ticket_++;
  // The page may take it before deliver_ returns (a back end that runs it at once): taken() then finds the
  // ticket set already.
  deliver_(in_flight_, std::move(events));
}

}  // namespace brevant::platform
