// Caption windows' views in one web process, as the back end drives the group: a view is made related to the
// group's view (or, with none, in a process of its own) and joins; after the process died, the renewals make
// the new views in one new process and never relate one to a view still in the dead process.
#include <gtest/gtest.h>

#include <list>
#include <map>
#include <string>

#include "platform/process_group.hpp"

namespace brevant::platform {
namespace {

// A view and the process it was made in: a fresh one, or the one of the view it was related to.
struct View {
  std::string window;
  int process;
};

class ProcessGroupTest : public ::testing::Test {
 protected:
  // Makes the window's view as the back end does and answers it.
  View* make_view(const std::string& window) {
    View* related = group.related_view();
    View& view = views.emplace_back(View{window, related != nullptr ? related->process : ++processes});
    group.join(&view);
    current[window] = &view;
    return &view;
  }

  // The window's view hears that its process ended and hands over its renewal.
  void hears_of_the_crash(const std::string& window) {
    View* dead = current.at(window);
    group.process_ended(dead);
    if (group.renew_later([this, window] { make_view(window); })) ++scheduled_runs;
  }

  int process_of(const std::string& window) const { return current.at(window)->process; }

  ProcessGroup<View> group;
  std::list<View> views;
  std::map<std::string, View*> current;
  int processes = 0;
  int scheduled_runs = 0;
};

TEST_F(ProcessGroupTest, ViewsShareTheFirstViewsProcessAndAClosedViewIsNoneToRelateTo) {
  make_view("a");
  make_view("b");
  EXPECT_EQ(process_of("b"), process_of("a"));
  EXPECT_TRUE(group.leave(current.at("a")));
  EXPECT_FALSE(group.leave(current.at("a")));
  EXPECT_EQ(group.related_view(), current.at("b"));
  EXPECT_TRUE(group.leave(current.at("b")));
  EXPECT_EQ(make_view("c")->process, 2) << "with no member left, a new view starts a process of its own";
}

TEST_F(ProcessGroupTest, RenewalsMakeOneNewProcessAndSkipAViewThatHasNotHeardOfTheCrashYet) {
  for (const char* window : {"a", "b", "c"}) make_view(window);
  const int dead = process_of("a");

  // "a" and "b" have heard; "c", still a member, is in the dead process.
  hears_of_the_crash("a");
  hears_of_the_crash("b");
  EXPECT_EQ(scheduled_runs, 1);
  EXPECT_EQ(group.related_view(), nullptr) << "a member of the dead process is no view to relate to";
  group.run_renewals();
  EXPECT_NE(process_of("a"), dead);
  EXPECT_EQ(process_of("b"), process_of("a"));
  EXPECT_EQ(make_view("d")->process, process_of("a")) << "a window opened meanwhile joins the new process";

  // "c" hears last: its renewal joins the others in the new process, which no late notice ends.
  hears_of_the_crash("c");
  EXPECT_EQ(scheduled_runs, 2);
  group.run_renewals();
  for (const char* window : {"b", "c", "d"}) EXPECT_EQ(process_of(window), process_of("a")) << window;
  EXPECT_EQ(processes, 2);

  // The new process dies in its turn: the renewals start a third.
  for (const char* window : {"a", "b", "c", "d"}) hears_of_the_crash(window);
  group.run_renewals();
  for (const char* window : {"a", "b", "c", "d"}) EXPECT_EQ(process_of(window), 3) << window;
}

}  // namespace
}  // namespace brevant::platform
