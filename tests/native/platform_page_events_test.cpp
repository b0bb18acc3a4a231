// Events on their way to a window's page, on the headless back end: a busy page holds one delivery, what comes
// meanwhile waits in the window and goes in the next, bounded per event name, and a page replaced by a new one
// is not waited for.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/app.hpp"
#include "platform/headless/headless_backend.hpp"
#include "platform/page_events.hpp"

namespace brevant::platform {
namespace {

using headless::HeadlessBackend;
using nlohmann::json;

PageEvent caption(int n) { return {"overlay-translation:o1", {{"resultId", "r" + std::to_string(n)}}}; }
PageEvent config(int n) { return {"overlay-config:o1", {{"n", n}}}; }

TEST(PageEvents, ABusyPageHoldsOneDeliveryAndWhatCameMeanwhileGoesInTheNextInOrder) {
  auto owned = std::make_unique<HeadlessBackend>();
  HeadlessBackend& backend = *owned;
  auto built = Builder(std::move(owned)).build(ShellContext{});
  ASSERT_TRUE(built) << built.error();
  App& app = **built;
  WindowConfig caption_window;
  caption_window.label = "ov-s1-o1";
  ASSERT_TRUE(app.create_window(caption_window));
  auto window = backend.window("ov-s1-o1");
  window->page_busy = true;

  std::vector<PageEvent> sent;
  for (int n = 0; n < 200; ++n) sent.push_back(n == 100 ? config(1) : caption(n));
  for (const PageEvent& event : sent) ASSERT_TRUE(app.emit_to("ov-s1-o1", event.event, event.payload));
  EXPECT_EQ(window->state.deliveries, 1u);
  EXPECT_EQ(window->page_events().waiting(), 199u);

  window->run_page();
  EXPECT_EQ(window->state.deliveries, 2u) << "all that waited goes in one delivery";
  EXPECT_EQ(window->state.events, sent) << "each event once, in the order sent";
  window->run_page();
  EXPECT_EQ(window->state.deliveries, 2u) << "nothing more to deliver";

  // A page that keeps up is given each event as it comes.
  window->page_busy = false;
  window->run_page();
  ASSERT_TRUE(app.emit_to("ov-s1-o1", "overlay-highlight:o1", {{"highlight", true}}));
  EXPECT_EQ(window->state.deliveries, 3u);
  EXPECT_EQ(window->page_events().waiting(), 0u);
}

TEST(PageEvents, OfOneNameOnlyTheNewestWaitAndOtherNamesKeepTheirPlace) {
  std::vector<std::vector<PageEvent>> deliveries;
  std::uint64_t held = 0;
  PageEvents events([&](std::uint64_t ticket, std::vector<PageEvent> given) {
    held = ticket;
    deliveries.push_back(std::move(given));
  }, 3);
  events.push("busy", nullptr);
  events.push(config(1).event, config(1).payload);
  for (int n = 1; n <= 6; ++n) events.push(caption(n).event, caption(n).payload);
  events.push(config(2).event, config(2).payload);
  EXPECT_EQ(events.waiting(), 5u);
  EXPECT_EQ(events.dropped(), 3u);

  events.taken(held);
  ASSERT_EQ(deliveries.size(), 2u);
  EXPECT_EQ(deliveries[1], (std::vector<PageEvent>{config(1), caption(4), caption(5), caption(6), config(2)}));
}

TEST(PageEvents, APageReplacedByANewOneIsNotWaitedFor) {
  std::vector<std::uint64_t> tickets;
  std::vector<std::vector<PageEvent>> deliveries;
  PageEvents events([&](std::uint64_t ticket, std::vector<PageEvent> given) {
    tickets.push_back(ticket);
    deliveries.push_back(std::move(given));
  });
  events.push(caption(1).event, caption(1).payload);
  events.push(caption(2).event, caption(2).payload);

  // The first delivery's page is gone with its process: what waited goes to the new page at once.
  events.forget_delivery();
  ASSERT_EQ(deliveries.size(), 2u);
  EXPECT_EQ(deliveries[1], std::vector<PageEvent>{caption(2)});

  // The old page's late answer does not count for the new page's delivery.
  events.push(caption(3).event, caption(3).payload);
  events.taken(tickets[0]);
  EXPECT_EQ(deliveries.size(), 2u);
  EXPECT_EQ(events.waiting(), 1u);
  events.taken(tickets[1]);
  ASSERT_EQ(deliveries.size(), 3u);
  EXPECT_EQ(deliveries[2], std::vector<PageEvent>{caption(3)});
}

}  // namespace
}  // namespace brevant::platform
