#pragma once
// Which views share one web process, apart from the toolkit that makes them: each new member is made as a
// view related to a member in the group's current process. When that process dies each member hears of it
// on its own and leaves; from the first notice on, the process is no longer the current one, so a member
// that has not heard yet is never a view to relate to. The members' renewals run together, the first making
// its view in a new process (which becomes the current one) and the others related to it.

#include <algorithm>
#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

namespace brevant::platform {

template <class View>
class ProcessGroup {
 public:
  // A member in the current process for a new view to be related to; none while no member lives in it, and
  // the new view then starts the current process.
  View* related_view() const {
    auto found = std::ranges::find(members_, process_, &Member::process);
    return found == members_.end() ? nullptr : found->view;
  }

  // The view, just made as related_view() asked, is a member until it leaves.
  void join(View* view) { members_.push_back({view, process_}); }

  // The view leaves (its window closed, or the view is gone); whether it was a member.
  bool leave(View* view) {
    return std::erase_if(members_, [view](const Member& m) { return m.view == view; }) > 0;
  }

  // The member heard that its process ended: it leaves, and from the first such notice that process is no
  // longer the current one. Whether the view was a member.
  bool process_ended(View* dead) {
    auto found = std::ranges::find(members_, dead, &Member::view);
    if (found == members_.end()) return false;
    if (found->process == process_) ++process_;
    members_.erase(found);
    return true;
  }

  // How a member that lost its process makes its new view; the renewals run together at run_renewals(). True
  // for the first that waits, when the caller is to schedule that run.
  bool renew_later(std::function<void()> renew) {
    renewals_.push_back(std::move(renew));
    return renewals_.size() == 1;
  }

  void run_renewals() {
    for (const auto& renew : std::exchange(renewals_, {})) renew();
  }

  // Every member, for a caller that has to let go of them.
  std::vector<View*> members() const {
    std::vector<View*> views;
    for (const Member& member : members_) views.push_back(member.view);
    return views;
  }

 private:
  struct Member {
    View* view;
    std::uint64_t process;  // the group's count of processes when the view joined
  };

  std::vector<Member> members_;
  std::uint64_t process_ = 0;
  std::vector<std::function<void()>> renewals_;
};

}  // namespace brevant::platform
