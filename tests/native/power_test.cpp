// The wake lock against a fake screen saver service on a private session bus.

#include <gio/gio.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "power/wake_lock.hpp"
#include "test_support.hpp"

namespace brevant::power {
namespace {

// GDBus checks incoming calls against this description and turns away unknown methods and wrong
// argument types, so on_method_call sees just these two methods with the right types.
constexpr const char* kIntrospection = R"(
<node>
  <interface name="org.freedesktop.ScreenSaver">
    <method name="Inhibit">
      <arg name="application_name" type="s" direction="in"/>
      <arg name="reason_for_inhibit" type="s" direction="in"/>
      <arg name="cookie" type="u" direction="out"/>
    </method>
    <method name="UnInhibit">
      <arg name="cookie" type="u" direction="in"/>
    </method>
  </interface>
</node>)";

// org.freedesktop.ScreenSaver on the given bus, served from a thread of its own. It records each call,
// and the disconnection of every client that inhibited.
class FakeScreenSaver {
 public:
  // Calls to the object are dispatched in the context that is thread-default when it is
  // registered, so the new context is pushed first. Otherwise they would wait for a loop on the
  // test's thread, which runs none.
  explicit FakeScreenSaver(const char* address) : context_(g_main_context_new()) {
    g_main_context_push_thread_default(context_);
    // A connection of its own, not the shared session bus one, so the service and the wake lock
    // are separate clients of the bus.
    connection_ = g_dbus_connection_new_for_address_sync(
        address,
        GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                             G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, nullptr);
    GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(kIntrospection, nullptr);
    static const GDBusInterfaceVTable vtable = {&FakeScreenSaver::on_method_call, nullptr, nullptr, {}};
    registration_ = g_dbus_connection_register_object(connection_, "/org/freedesktop/ScreenSaver",
                                                      node->interfaces[0], &vtable, this, nullptr, nullptr);
    g_dbus_node_info_unref(node);
    GVariant* owned = g_dbus_connection_call_sync(
        connection_, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
        g_variant_new("(su)", "org.freedesktop.ScreenSaver", 4u), G_VARIANT_TYPE("(u)"),
        G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
    // Tells that the bus answered the request; tests assert it before they rely on the service.
    named_ = owned != nullptr;
    if (owned) g_variant_unref(owned);
    // Only one thread at a time can own the context, so it is released here before the service's
    // thread takes it.
    g_main_context_pop_thread_default(context_);
    loop_ = g_main_loop_new(context_, FALSE);
    thread_ = std::thread([this] {
      g_main_context_push_thread_default(context_);
      g_main_loop_run(loop_);
      g_main_context_pop_thread_default(context_);
    });
  }

  ~FakeScreenSaver() {
    g_main_loop_quit(loop_);
    // After the join nothing else touches the subscriptions, so they can be walked without a lock.
    // The connection goes last, since the calls before it still need it.
    thread_.join();
    for (guint subscription : subscriptions_) g_dbus_connection_signal_unsubscribe(connection_, subscription);
    g_dbus_connection_unregister_object(connection_, registration_);
    g_dbus_connection_close_sync(connection_, nullptr, nullptr);
    g_object_unref(connection_);
    g_main_loop_unref(loop_);
    g_main_context_unref(context_);
  }

  bool named() const { return named_; }
  void refuse_uninhibit() { refuse_uninhibit_ = true; }

  std::vector<std::string> calls() {
    std::lock_guard guard(lock_);
    return calls_;
  }

  // Waits, at most five seconds, until `count` calls or disconnections have been recorded.
  std::vector<std::string> await_calls(std::size_t count) {
    std::unique_lock guard(lock_);
    // When the time runs out it still answers what was recorded, so the caller's comparison shows
    // what is missing.
    changed_.wait_for(guard, std::chrono::seconds(5), [&] { return calls_.size() >= count; });
    return calls_;
  }

 private:
  // Runs on the service's thread while the test reads from its own, hence the lock.
  void record(std::string call) {
    std::lock_guard guard(lock_);
    calls_.push_back(std::move(call));
    changed_.notify_all();
  }

  // Static because GDBus takes a plain C function; the object comes back through `user_data`.
  static void on_method_call(GDBusConnection*, const gchar* sender, const gchar*, const gchar*,
                             const gchar* method, GVariant* parameters, GDBusMethodInvocation* invocation,
                             gpointer user_data) {
    auto* self = static_cast<FakeScreenSaver*>(user_data);
    if (std::string_view(method) == "Inhibit") {
      const gchar* application = nullptr;
      const gchar* reason = nullptr;
      // "&s" lends pointers into `parameters`; they must not be freed or kept beyond the call.
      g_variant_get(parameters, "(&s&s)", &application, &reason);
      // Cookies count from 1 and are not reused, so a test can tell a second inhibition from the
      // first.
      const guint32 cookie = ++self->next_cookie_;
      // Recorded before the reply goes out: once the client has its answer, calls() already shows
      // the call, and tests need no wait for it.
      self->record("Inhibit " + std::string(application) + " / " + reason + " -> " + std::to_string(cookie));
      self->watch(sender);
      g_dbus_method_invocation_return_value(invocation, g_variant_new("(u)", cookie));
      return;
    }
    // What is not Inhibit can only be UnInhibit, by the interface description.
    guint32 cookie = 0;
    g_variant_get(parameters, "(u)", &cookie);
    // Recorded even when it is then refused, so a test sees that the release was tried.
    self->record("UnInhibit " + std::to_string(cookie));
    if (self->refuse_uninhibit_) {
      g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.DBus.Error.Failed", "refused");
      return;
    }
    g_dbus_method_invocation_return_value(invocation, nullptr);
  }

  // Runs on the service's thread, whose context then delivers the signal. The subscription is
  // narrowed to the sender's bus name; each Inhibit adds one.
  void watch(const gchar* sender) {
    subscriptions_.push_back(g_dbus_connection_signal_subscribe(
        connection_, "org.freedesktop.DBus", "org.freedesktop.DBus", "NameOwnerChanged",
        "/org/freedesktop/DBus", sender, G_DBUS_SIGNAL_FLAGS_NONE,
        [](GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant* parameters,
           gpointer user_data) {
          const gchar* new_owner = nullptr;
          g_variant_get(parameters, "(&s&s&s)", nullptr, nullptr, &new_owner);
          // An empty new owner means that the name has left the bus, that is, the client's
          // connection is closed.
          if (*new_owner == '\0') static_cast<FakeScreenSaver*>(user_data)->record("client disconnected");
        },
        this, nullptr));
  }

  GMainContext* context_;
  GMainLoop* loop_ = nullptr;
  GDBusConnection* connection_ = nullptr;
  guint registration_ = 0;
  std::vector<guint> subscriptions_;  // touched only on the service's thread until it ends
  bool named_ = false;
  // Set by the test's thread and read by the service's.
  std::atomic<bool> refuse_uninhibit_ = false;
  guint32 next_cookie_ = 0;
  std::thread thread_;
  std::mutex lock_;
  std::condition_variable changed_;
  std::vector<std::string> calls_;
};

// Gives each test a bus of its own, so no real screen saver is reached and no inhibition carries
// over to the next test.
class WakeLockTest : public testing::Test {
 protected:
  // Once for the suite, as GLib allows the application name to be set only once. It appears in
  // each Inhibit call.
  static void SetUpTestSuite() { g_set_application_name("Wake Lock Test"); }
  void SetUp() override {
    bus_ = g_test_dbus_new(G_TEST_DBUS_NONE);
    g_test_dbus_up(bus_);
  }
  void TearDown() override {
    g_test_dbus_down(bus_);
    g_object_unref(bus_);
  }
  // The text belongs to the bus object and goes with it; ask again after `bus_` is replaced.
  const char* address() { return g_test_dbus_get_bus_address(bus_); }

  GTestDBus* bus_ = nullptr;
};

// An Inhibit call as the fake records it, up to the cookie, which the tests append.
const std::string kInhibit = "Inhibit Wake Lock Test / Keep screen on is enabled -> ";

TEST_F(WakeLockTest, InhibitsOnceAndReleasesWhatItHolds) {
  FakeScreenSaver screen_saver(address());
  ASSERT_TRUE(screen_saver.named());
  WakeLock wake_lock(address());
  EXPECT_TRUE(wake_lock.set(false).has_value());  // nothing held yet
  EXPECT_TRUE(wake_lock.set(true).has_value());
  EXPECT_TRUE(wake_lock.set(true).has_value());
  EXPECT_TRUE(wake_lock.set(false).has_value());
  EXPECT_TRUE(wake_lock.set(false).has_value());
  EXPECT_TRUE(wake_lock.set(true).has_value());
  // Six requests, three calls: releasing with nothing held and inhibiting while already held both
  // succeed without reaching the service.
  EXPECT_EQ(screen_saver.calls(), (std::vector<std::string>{kInhibit + "1", "UnInhibit 1", kInhibit + "2"}));
}

TEST_F(WakeLockTest, AFailedReleaseStillEndsTheInhibition) {
  FakeScreenSaver screen_saver(address());
  ASSERT_TRUE(screen_saver.named());
  WakeLock wake_lock(address());
  ASSERT_TRUE(wake_lock.set(true).has_value());
  screen_saver.refuse_uninhibit();
  auto released = wake_lock.set(false);
  ASSERT_FALSE(released.has_value());
  EXPECT_EQ(released.error(), "org.freedesktop.ScreenSaver UnInhibit failed: refused");
  // The connection that held the inhibition is gone, so the service has dropped it.
  EXPECT_EQ(screen_saver.await_calls(3),
            (std::vector<std::string>{kInhibit + "1", "UnInhibit 1", "client disconnected"}));
  // The failed release left nothing held, so this inhibits again and gets cookie 2 instead of
  // counting as already done.
  EXPECT_TRUE(wake_lock.set(true).has_value());
  EXPECT_EQ(screen_saver.calls().back(), kInhibit + "2");
}

TEST_F(WakeLockTest, ABusWithoutScreenSaverIsAnError) {
  WakeLock wake_lock(address());
  auto inhibited = wake_lock.set(true);
  ASSERT_FALSE(inhibited.has_value());
  // Only the fixed beginning and one phrase are compared; the rest of the text comes from the bus.
  EXPECT_TRUE(inhibited.error().starts_with("org.freedesktop.ScreenSaver Inhibit failed: "))
      << inhibited.error();
  EXPECT_NE(inhibited.error().find("org.freedesktop.ScreenSaver was not provided"), std::string::npos)
      << inhibited.error();
}

TEST_F(WakeLockTest, FollowsTheSessionBusToANewOne) {
  test::ScopedEnv session_bus("DBUS_SESSION_BUS_ADDRESS", address());
  WakeLock wake_lock;
  {
    // The inner scope ends this service while its bus still runs, before the bus is taken down.
    FakeScreenSaver first(address());
    ASSERT_TRUE(wake_lock.set(true).has_value());
    EXPECT_EQ(first.calls(), std::vector<std::string>{kInhibit + "1"});
  }
  // The bus goes away, and the inhibition with it. Once the wake lock's connection has seen that, a
  // request inhibits anew on the session bus of now.
  g_test_dbus_down(bus_);
  g_object_unref(bus_);
  bus_ = g_test_dbus_new(G_TEST_DBUS_NONE);
  // GTestDBus puts the new address into DBUS_SESSION_BUS_ADDRESS, where a wake lock made without
  // an address can find it.
  g_test_dbus_up(bus_);
  FakeScreenSaver second(address());
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  // Until the wake lock notices the loss, set(true) succeeds without a call because it believes
  // the inhibition is held; hence the repeated requests. The first call to arrive ends the loop.
  while (second.calls().empty() && std::chrono::steady_clock::now() < deadline) {
    ASSERT_TRUE(wake_lock.set(true).has_value());
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  // The second service counts its own cookies, so this is 1 again.
  EXPECT_EQ(second.calls(), std::vector<std::string>{kInhibit + "1"});
}

TEST(SetWakeLock, WithoutASessionBusSaysSo) {
  // A well-formed address with no socket behind it, so connecting fails whatever bus the machine
  // has.
  test::ScopedEnv session_bus("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/brevant-test-bus");
  auto inhibited = set_wake_lock(true);
  ASSERT_FALSE(inhibited.has_value());
  EXPECT_TRUE(inhibited.error().starts_with("no D-Bus session bus to reach the screen saver: "))
      << inhibited.error();
  EXPECT_TRUE(set_wake_lock(false).has_value());  // nothing was held
}

}  // namespace
}  // namespace brevant::power
