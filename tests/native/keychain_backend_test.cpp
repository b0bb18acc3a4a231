// The two credential back ends: the environment switch, the shared contract, and the Secret Service back end
// against a real gnome-keyring-daemon on a private session bus.

#include <gio/gio.h>
#include <gtest/gtest.h>
#include <libsecret/secret.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "keychain/commands.hpp"
#include "keychain/memory_backend.hpp"
#include "keychain/secret_service_backend.hpp"
#include "test_support.hpp"

namespace brevant::keychain {
namespace {

using test::ScopedEnv;

// What a back end answers for an account, as one comparable text.
std::string stored(CredentialBackend& backend, std::string_view account) {
  // There are three outcomes: the read failed, it succeeded without an entry, or it found a
  // secret. An empty secret gives "secret: " and so stays distinct from "(none)".
  auto read = backend.get(account);
  if (!read) return "error: " + read.error();
  if (!*read) return "(none)";
  return "secret: " + **read;
}

TEST(UseMemoryBackend, OnlyTheExactValueOneSelectsMemory) {
  struct Case {
    const char* value;  // nullptr: unset
    bool memory;
  };
  // The near misses, such as a space on either side or a leading zero, show that the value is
  // compared as text, neither trimmed nor read as a number.
  for (const Case& c :
       {Case{"1", true}, Case{nullptr, false}, Case{"", false}, Case{"0", false}, Case{"true", false},
        Case{"yes", false}, Case{" 1", false}, Case{"1 ", false}, Case{"01", false}, Case{"11", false}}) {
    SCOPED_TRACE(c.value ? c.value : "(unset)");
    ScopedEnv env("OVERLAY_KEYCHAIN_MEMORY", c.value ? std::optional<std::string>(c.value) : std::nullopt);
    EXPECT_EQ(use_memory_backend(), c.memory);
  }
}

// Runs in a child process of its own, so that no session bus connection of this process is reused.
TEST(SecretServiceWithoutBus, ReportsNoAccess) {
  // In this style GoogleTest starts the test binary afresh for the child instead of only forking,
  // so the child inherits no open bus connection or running threads.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The last argument is a pattern matched against the child's standard error. The part after the
  // second colon is left open because the bus library words it.
  EXPECT_EXIT(
      {
        setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/brevant-test-bus", 1);
        SecretServiceBackend backend("test.keychain.nobus");
        auto read = backend.get("store");
        auto written = backend.set("store", "secret-value");
        std::fprintf(stderr, "get: %s\nset: %s\n", read ? "ok" : read.error().c_str(),
                     written ? "ok" : written.error().c_str());
        std::exit(0);
      },
      testing::ExitedWithCode(0),
      "get: no access to the platform secure storage: [^\n]+\nset: no access to the platform secure "
      "storage: ");
}

TEST(CredentialEntry, RefusesWhatCannotTravelAsAnAttribute) {
  // The length is given explicitly, because a view made from the literal alone would end at the
  // NUL and hold just "a".
  EXPECT_EQ(credential_entry("svc", std::string_view("a\0b", 3)).error(),
            "credential account must be UTF-8 text without NUL characters");
  // The byte 0xff cannot occur in UTF-8.
  EXPECT_EQ(credential_entry("sv\xff", "store").error(),
            "credential service must be UTF-8 text without NUL characters");
  auto entry = credential_entry("app.example", "store.0.1");
  ASSERT_TRUE(entry.has_value());
  EXPECT_EQ(entry->label, "store.0.1.app.example");
}

// A private session bus with a gnome-keyring-daemon on it, unlocked with a throw-away password, in a
// temporary home. Started on first use and stopped when the tests end.
class PrivateSecretService {
 public:
  // Both programs must be on the search path; the environment below turns a missing one into a
  // skip.
  static bool binaries_present() {
    for (const char* program : {"dbus-daemon", "gnome-keyring-daemon"}) {
      std::unique_ptr<gchar, decltype(&g_free)> path(g_find_program_in_path(program), g_free);
      if (!path) return false;
    }
    return true;
  }

  // Empty when the service answers, else what went wrong.
  std::string start() {
    // Each early return below leaves the members that were already set for stop() to clean up.
    home_.emplace();
    const std::filesystem::path& home = home_->path();
    for (const char* dir : {"run", "data", "config", "cache"})
      std::filesystem::create_directories(home / dir);
    // A runtime directory is expected to be open to its owner alone.
    std::filesystem::permissions(home / "run", std::filesystem::perms::owner_all);

    bus_ = g_test_dbus_new(G_TEST_DBUS_NONE);
    // Must come before the environment is copied below, so that the daemon inherits the address of
    // this bus and not that of the user's session.
    g_test_dbus_up(bus_);  // sets DBUS_SESSION_BUS_ADDRESS for this process

    gchar** env = g_get_environ();
    env = g_environ_setenv(env, "HOME", home.c_str(), TRUE);
    env = g_environ_setenv(env, "XDG_RUNTIME_DIR", (home / "run").c_str(), TRUE);
    env = g_environ_setenv(env, "XDG_DATA_HOME", (home / "data").c_str(), TRUE);
    env = g_environ_setenv(env, "XDG_CONFIG_HOME", (home / "config").c_str(), TRUE);
    env = g_environ_setenv(env, "XDG_CACHE_HOME", (home / "cache").c_str(), TRUE);
    // With --unlock the daemon reads the password from its standard input, which is why the spawn
    // asks for a pipe there.
    const gchar* argv[] = {"gnome-keyring-daemon", "--foreground", "--unlock", "--components=secrets",
                           nullptr};
    gint password_fd = -1;
    GError* error = nullptr;
    // The child is not reaped automatically, so waitpid() can later notice an early exit and can
    // wait for the end in stop().
    const gboolean spawned = g_spawn_async_with_pipes(
        home.c_str(), const_cast<gchar**>(argv), env,
        GSpawnFlags(G_SPAWN_SEARCH_PATH | G_SPAWN_DO_NOT_REAP_CHILD | G_SPAWN_STDOUT_TO_DEV_NULL), nullptr,
        nullptr, &keyring_, &password_fd, nullptr, nullptr, &error);
    g_strfreev(env);
    if (!spawned) return take_message("starting gnome-keyring-daemon failed: ", error);
    const std::string password = "throw-away-test-password";
    const bool sent = write(password_fd, password.data(), password.size()) == ssize_t(password.size());
    // Closing the pipe marks the end of the password. It happens whether or not the write
    // succeeded, so the descriptor is not left open.
    close(password_fd);
    if (!sent) return "writing the keyring password failed";

    // A connection of its own, separate from the shared session connection, so the independent
    // reads do not go through the back end's connection.
    connection_ = g_dbus_connection_new_for_address_sync(
        g_test_dbus_get_bus_address(bus_),
        GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                             G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &error);
    if (connection_ == nullptr) return take_message("connecting to the test bus failed: ", error);
    return wait_until_ready();
  }

  void stop() {
    // The back end lets go of the service first, then the daemon ends, then the bus. The home
    // directory goes last, once the daemon that writes to it has been waited for.
    secret_service_disconnect();
    // Zero means there is no child to stop. The check is needed because kill() with 0 would signal
    // this process's whole group.
    if (keyring_ > 0) {
      kill(keyring_, SIGTERM);
      waitpid(keyring_, nullptr, 0);
      g_spawn_close_pid(keyring_);
      keyring_ = 0;
    }
    if (connection_ != nullptr) g_object_unref(connection_);
    connection_ = nullptr;
    if (bus_ != nullptr) {
      // libsecret may still hold the shared session connection; it must not end the process when the bus
      // goes.
      if (GDBusConnection* shared = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr)) {
        // Connections from g_bus_get_sync end the process when the bus closes unless this is
        // switched off.
        g_dbus_connection_set_exit_on_close(shared, FALSE);
        g_object_unref(shared);
      }
      // Stopping, not g_test_dbus_down() (nor the last unref, which calls it): that waits for libsecret to
      // let go of the shared connection, which it does not before the process ends.
      g_test_dbus_stop(bus_);
      bus_ = nullptr;
    }
    home_.reset();
  }

  // Reads an entry as another client would: over a connection of its own, in a plain session of its own,
  // finding the item by its "service" and "account" attributes. Answers like stored(), plus the label.
  std::string read_independently(const std::string& service, const std::string& account) {
    GVariantBuilder attributes;
    g_variant_builder_init(&attributes, G_VARIANT_TYPE("a{ss}"));
    g_variant_builder_add(&attributes, "{ss}", "service", service.c_str());
    g_variant_builder_add(&attributes, "{ss}", "account", account.c_str());
    // The call consumes both the builder and the arguments made from it, so neither is freed here.
    GVariant* found = call("/org/freedesktop/secrets", "org.freedesktop.Secret.Service", "SearchItems",
                           g_variant_new("(a{ss})", &attributes), "(aoao)");
    if (found == nullptr) return "error: SearchItems failed";
    std::vector<std::string> items;
    GVariantIter* unlocked = nullptr;
    // The reply holds two lists, unlocked items and locked ones. The second is skipped, so an
    // entry in a locked collection would count as absent.
    g_variant_get(found, "(aoao)", &unlocked, nullptr);
    // The "&o" format lends strings that belong to the reply, so they are copied into the vector
    // before the reply is released.
    const gchar* item = nullptr;
    while (g_variant_iter_next(unlocked, "&o", &item)) items.emplace_back(item);
    g_variant_iter_free(unlocked);
    g_variant_unref(found);
    if (items.empty()) return "(none)";
    // More than one match is an error, which would expose a replacement that added an item instead
    // of overwriting the old one.
    if (items.size() > 1) return "error: " + std::to_string(items.size()) + " items";

    // A "plain" session passes secrets without encryption, so the bytes received can be compared
    // directly.
    GVariant* opened = call("/org/freedesktop/secrets", "org.freedesktop.Secret.Service", "OpenSession",
                            g_variant_new("(sv)", "plain", g_variant_new_string("")), "(vo)");
    if (opened == nullptr) return "error: OpenSession failed";
    // Borrowed from the OpenSession reply, which is therefore released last, after the session has
    // been closed.
    const gchar* session = nullptr;
    g_variant_get(opened, "(v&o)", nullptr, &session);
    std::string result = "error: GetSecret failed";
    if (GVariant* secret = call(items[0].c_str(), "org.freedesktop.Secret.Item", "GetSecret",
                                g_variant_new("(o)", session), "((oayays))")) {
      GVariant* value = nullptr;
      // The four parts are the session, the parameters, the value and the content type; only the
      // value is taken, and it has to be released.
      g_variant_get(secret, "((o@ay@ay&s))", nullptr, nullptr, &value, nullptr);
      gsize length = 0;
      const void* bytes = g_variant_get_fixed_array(value, &length, 1);
      // Built with an explicit length, so NUL bytes inside the secret are kept.
      result = "secret: " + std::string(static_cast<const char*>(bytes), length);
      g_variant_unref(value);
      g_variant_unref(secret);
    }
    if (GVariant* label = call(items[0].c_str(), "org.freedesktop.DBus.Properties", "Get",
                               g_variant_new("(ss)", "org.freedesktop.Secret.Item", "Label"), "(v)")) {
      GVariant* text = nullptr;
      g_variant_get(label, "(v)", &text);
      result += " (label " + std::string(g_variant_get_string(text, nullptr)) + ")";
      g_variant_unref(text);
      g_variant_unref(label);
    }
    if (GVariant* closed = call(session, "org.freedesktop.Secret.Session", "Close", nullptr, "()")) {
      g_variant_unref(closed);
    }
    g_variant_unref(opened);
    return result;
  }

 private:
  // Frees the error after copying its text, so the caller must pass one that is set and not use it
  // again.
  static std::string take_message(std::string prefix, GError* error) {
    prefix += error->message;
    g_error_free(error);
    return prefix;
  }

  // Answers null on any failure, including a timeout after five seconds or a reply of another
  // type. Otherwise the caller owns the reply. Auto-start is off, so an absent service fails
  // instead of the bus launching another one.
  GVariant* call(const char* path, const char* interface, const char* method, GVariant* arguments,
                 const char* reply_type) {
    return g_dbus_connection_call_sync(connection_, "org.freedesktop.secrets", path, interface, method,
                                       arguments, G_VARIANT_TYPE(reply_type), G_DBUS_CALL_FLAGS_NO_AUTO_START,
                                       5000, nullptr, nullptr);
  }

  // Ready once the default collection (the unlocked login keyring) is there; at most 20 seconds.
  std::string wait_until_ready() {
    // The steady clock keeps the limit unaffected by changes to the system time.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < deadline) {
      // Without blocking, this gives the process number once the daemon has exited and 0 while it
      // still runs. An exited daemon has then been reaped, so its number is cleared to keep stop()
      // from signalling a process that may have reused it.
      if (waitpid(keyring_, nullptr, WNOHANG) == keyring_) {
        keyring_ = 0;
        return "gnome-keyring-daemon exited while starting";
      }
      if (GVariant* reply = call("/org/freedesktop/secrets", "org.freedesktop.Secret.Service", "ReadAlias",
                                 g_variant_new("(s)", "default"), "(o)")) {
        const gchar* path = nullptr;
        g_variant_get(reply, "(&o)", &path);
        // The service answers "/" when the alias names no collection. The path belongs to the
        // reply, so it is compared before the reply is released.
        const bool ready = std::string_view(path) != "/";
        g_variant_unref(reply);
        if (ready) return {};
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return "gnome-keyring-daemon did not offer a default collection within 20 seconds";
  }

  GTestDBus* bus_ = nullptr;
  GPid keyring_ = 0;
  GDBusConnection* connection_ = nullptr;
  std::optional<test::TempDir> home_;
};

// The one private Secret Service of this process, started by the first test that needs it.
class SecretServiceEnvironment : public testing::Environment {
 public:
  static SecretServiceEnvironment* instance;

  // Skips without the binaries; fails when they are there but the service did not come up.
  void require() {
    if (!PrivateSecretService::binaries_present()) {
      GTEST_SKIP() << "dbus-daemon or gnome-keyring-daemon is not installed";
    }
    if (!started_) {
      // Set before the attempt, so a failed start is not repeated for each test, and TearDown
      // still stops whatever had come up.
      started_ = true;
      start_error_ = service_.start();
    }
    // The first error is kept, so later tests that need the service fail with the same reason.
    ASSERT_EQ(start_error_, "");
  }
  PrivateSecretService& service() { return service_; }
  void TearDown() override {
    if (started_) service_.stop();
  }

 private:
  PrivateSecretService service_;
  bool started_ = false;
  std::string start_error_;
};
// Registered while static objects are initialised, before the tests run. GoogleTest takes
// ownership of the environment, so nothing here deletes it.
SecretServiceEnvironment* SecretServiceEnvironment::instance =
    static_cast<SecretServiceEnvironment*>(testing::AddGlobalTestEnvironment(new SecretServiceEnvironment));

// The two kinds let one set of tests run against both back ends; the flag says whether the private
// service is needed.
struct MemoryKind {
  static constexpr bool secret_service = false;
  using Backend = MemoryBackend;
};
struct SecretServiceKind {
  static constexpr bool secret_service = true;
  using Backend = SecretServiceBackend;
};

template <typename Kind>
class CredentialBackendContract : public testing::Test {
 protected:
  // A skip or fatal failure in here keeps the test body from running. The back end member already
  // exists by then, so on first use it is constructed before the service has started.
  void SetUp() override {
    if (Kind::secret_service) SecretServiceEnvironment::instance->require();
  }

  // Each test its own service, so that no test sees another's entries.
  const std::string service =
      std::string("test.keychain.") + testing::UnitTest::GetInstance()->current_test_info()->name();
  // Declared after the service name, because members are initialised in that order and this one
  // uses it.
  typename Kind::Backend backend{service};
};

using BackendKinds = testing::Types<MemoryKind, SecretServiceKind>;
class BackendKindNames {
 public:
  template <typename Kind>
  static std::string GetName(int) {
    return Kind::secret_service ? "SecretService" : "Memory";
  }
};
TYPED_TEST_SUITE(CredentialBackendContract, BackendKinds, BackendKindNames);

// Repeats the byte values 0 to 255. At the limit of 2560 bytes that is ten full rounds, which
// include NUL and sequences that are not valid UTF-8.
std::string every_byte_value(std::size_t size) {
  std::string bytes(size, '\0');
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>(i % 256);
  return bytes;
}

TYPED_TEST(CredentialBackendContract, KeepsSecretsUpToTheLimitByteForByte) {
  const std::string secret = every_byte_value(kSecretLimit);
  ASSERT_TRUE(this->backend.set("store.0.0", secret).has_value());
  EXPECT_EQ(stored(this->backend, "store.0.0"), "secret: " + secret);
}

TYPED_TEST(CredentialBackendContract, RefusesOneByteOverTheLimitAndKeepsTheOldSecret) {
  ASSERT_TRUE(this->backend.set("store", "old").has_value());
  // One byte over the limit, 2561, must be refused as a whole: neither cut short nor allowed to
  // damage the older secret.
  auto written = this->backend.set("store", std::string(kSecretLimit + 1, 'x'));
  ASSERT_FALSE(written.has_value());
  EXPECT_EQ(written.error(), "secret of 2561 bytes exceeds the 2560-byte credential limit");
  EXPECT_EQ(stored(this->backend, "store"), "secret: old");
  // A refused first write must not leave an empty entry behind.
  EXPECT_FALSE(this->backend.set("never", std::string(kSecretLimit + 1, 'x')).has_value());
  EXPECT_EQ(stored(this->backend, "never"), "(none)");
}

TYPED_TEST(CredentialBackendContract, EmptySecretIsStoredNotAbsent) {
  ASSERT_TRUE(this->backend.set("store", "").has_value());
  EXPECT_EQ(stored(this->backend, "store"), "secret: ");
}

TYPED_TEST(CredentialBackendContract, AbsentEntryReadsAsNoneAndDeletesFine) {
  EXPECT_EQ(stored(this->backend, "store.1.7"), "(none)");
  // Removing an entry that does not exist counts as success, so callers need not check for it
  // first.
  EXPECT_TRUE(this->backend.remove("store.1.7").has_value());
}

TYPED_TEST(CredentialBackendContract, ReplacesAndDeletesPerServiceAndAccount) {
  const std::string other_name = this->service + ".other";
  typename TypeParam::Backend other_service{other_name};
  ASSERT_TRUE(this->backend.set("store", "first").has_value());
  ASSERT_TRUE(this->backend.set("store", "second").has_value());
  // This account begins with the other one's name, so removing "store" also shows that accounts
  // are matched whole and not by prefix.
  ASSERT_TRUE(this->backend.set("store.0.0", "chunk").has_value());
  ASSERT_TRUE(other_service.set("store", "elsewhere").has_value());
  EXPECT_EQ(stored(this->backend, "store"), "secret: second");
  ASSERT_TRUE(this->backend.remove("store").has_value());
  EXPECT_EQ(stored(this->backend, "store"), "(none)");
  EXPECT_EQ(stored(this->backend, "store.0.0"), "secret: chunk");
  EXPECT_EQ(stored(other_service, "store"), "secret: elsewhere");
}

class SecretServiceStore : public testing::Test {
 protected:
  void SetUp() override { SecretServiceEnvironment::instance->require(); }

  const std::string service = "test.keychain.store";
  SecretServiceBackend backend{service};
};

TEST_F(SecretServiceStore, EntriesAreFoundByOtherClientsAndLaterConnections) {
  PrivateSecretService& secret_service = SecretServiceEnvironment::instance->service();
  const std::string secret = every_byte_value(kSecretLimit);
  ASSERT_TRUE(backend.set("store.0.0", secret).has_value());
  EXPECT_EQ(secret_service.read_independently(service, "store.0.0"),
            "secret: " + secret + " (label store.0.0." + service + ")");

  // Dropping the connection makes the next read open a new one, so the secret must come from the
  // daemon and not from state kept on this side.
  secret_service_disconnect();
  SecretServiceBackend fresh(service);
  EXPECT_EQ(stored(fresh, "store.0.0"), "secret: " + secret);
  ASSERT_TRUE(fresh.remove("store.0.0").has_value());
  EXPECT_EQ(secret_service.read_independently(service, "store.0.0"), "(none)");
}

TEST_F(SecretServiceStore, CommandsKeepTheChunkedStoreThere) {
  // Unsets the switch for this test, so the commands use the Secret Service even if the
  // surrounding environment selects memory.
  ScopedEnv memory("OVERLAY_KEYCHAIN_MEMORY", std::nullopt);
  // An entry holds at most 2560 bytes, so 6000 need at least three of them.
  const std::string token(6000, 't');
  ASSERT_EQ(keychain_set(service, "token", token), nlohmann::json(nullptr));
  secret_service_disconnect();
  EXPECT_EQ(keychain_get(service, "token"), nlohmann::json(token));
  // The index entry records three chunks in the active slot 0 and none in slot 1. The chunks
  // themselves are "store.0.0" to "store.0.2", as the loop below spells out.
  EXPECT_EQ(stored(backend, "store"), R"(secret: {"active":0,"chunks":[3,0]})");

  ASSERT_EQ(keychain_clear(service), nlohmann::json(nullptr));
  // Clearing has to remove the chunks as well as the index; chunks left behind would keep secret
  // data that no index refers to.
  for (const char* account : {"store", "store.0.0", "store.0.1", "store.0.2"}) {
    EXPECT_EQ(stored(backend, account), "(none)") << account;
  }
}

TEST_F(SecretServiceStore, MemorySwitchHidesAndSparesTheSecretService) {
  ASSERT_EQ(keychain_set(service, "token", "system"), nlohmann::json(nullptr));
  {
    ScopedEnv memory("OVERLAY_KEYCHAIN_MEMORY", "1");
    // The value stored in the system must not show through while memory is selected.
    EXPECT_EQ(keychain_get(service, "token"), nlohmann::json(nullptr));
    ASSERT_EQ(keychain_set(service, "token", "memory"), nlohmann::json(nullptr));
    EXPECT_EQ(keychain_get(service, "token"), nlohmann::json("memory"));
  }
  // With the memory scope over, these values select the system store again, and its secret must be
  // the one written before the switch.
  for (const char* value : {"0", "true"}) {
    ScopedEnv memory("OVERLAY_KEYCHAIN_MEMORY", value);
    EXPECT_EQ(keychain_get(service, "token"), nlohmann::json("system")) << value;
  }
  ASSERT_EQ(keychain_clear(service), nlohmann::json(nullptr));
}

}  // namespace
}  // namespace brevant::keychain
