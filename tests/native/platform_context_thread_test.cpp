/*
 * Checks that create_context_on_thread runs its body on another thread with an 8 MiB stack and
 * hands back what it built, and that a throwing body ends the process.
 */
#include <gtest/gtest.h>
#include <pthread.h>

#include <stdexcept>

#include "platform/context_thread.hpp"

namespace brevant::platform {
namespace {

std::size_t own_stack_size() {
  pthread_attr_t attributes;
  // Fills in the running thread's actual attributes, so no init call is needed, but the destroy
  // below is.
  pthread_getattr_np(pthread_self(), &attributes);
  std::size_t size = 0;
  pthread_attr_getstacksize(&attributes, &size);
  pthread_attr_destroy(&attributes);
  return size;
}

TEST(ContextThread, RunsTheBodyOnceOnAnEightMebibyteStack) {
  // A default thread would now get 1 MiB, so the size seen below is the one asked for.
  pthread_attr_t small;
  pthread_attr_init(&small);
  pthread_attr_setstacksize(&small, 1 << 20);
  // Applies to the whole process, and outlasts this test.
  pthread_setattr_default_np(&small);
  pthread_attr_destroy(&small);

  int runs = 0;
  std::size_t stack = 0;
  pthread_t caller = pthread_self();
  bool other_thread = false;
  auto context = create_context_on_thread([&] {
    ++runs;
    stack = own_stack_size();
    other_thread = !pthread_equal(caller, pthread_self());
    ShellContext built;
    built.product_name = "Brevant Overlay";
    return built;
  });
  ASSERT_TRUE(context) << context.error();
  EXPECT_EQ(context->product_name, "Brevant Overlay");
  EXPECT_EQ(runs, 1);
  EXPECT_TRUE(other_thread);
  // 8 * 1024 * 1024 bytes, compared exactly.
  EXPECT_EQ(stack, 8'388'608u);
}

TEST(ContextThreadDeathTest, FailingBodyEndsTheProcessWith101AndOneLine) {
  // Re-executes the test binary for the child instead of only forking, which suits code that
  // starts threads.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // A death by signal, as from std::terminate, would not match; the anchors reject any other
  // stderr output.
  EXPECT_EXIT(
      create_context_on_thread([]() -> ShellContext { throw std::runtime_error("icon table corrupt"); }),
      ::testing::ExitedWithCode(101),
      "^the generated application context failed during its creation: icon table corrupt\n$");
}

}  // namespace
}  // namespace brevant::platform
