/*
 * Checks that one instance runs per identifier and that a later launch hands its arguments and
 * directory to it over a socket in the runtime directory. The first test does this with two real
 * processes, started and read through Child; the others call SingleInstance::claim within the test
 * process. A claim has three outcomes: an instance, a null pointer when the launch was handed
 * over, or an error. Each test sets or unsets XDG_RUNTIME_DIR first, since the place of the socket
 * follows from it.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <fstream>

#include <nlohmann/json.hpp>

#include "platform/single_instance.hpp"
#include "test_support.hpp"

namespace brevant::platform {
namespace {

using brevant::test::ScopedEnv;
using brevant::test::TempDir;

// The bound for waits on processes and callbacks; it is used up only when something fails to
// happen.
constexpr int wait_ms = 10'000;

// A started process with its standard output on a pipe.
class Child {
 public:
  // `argv[0]` is resolved after the change of directory and without a search of PATH, so it should
  // be an absolute path.
  Child(const std::vector<std::string>& argv, const std::filesystem::path& cwd) {
    int out[2];
    // Close-on-exec keeps both pipe ends out of the started programs, also out of a second Child;
    // the copy made by dup2 is not marked and survives as standard output.
    EXPECT_EQ(::pipe2(out, O_CLOEXEC), 0);
    pid_ = ::fork();
    if (pid_ == 0) {
      ::dup2(out[1], STDOUT_FILENO);
      // _exit, not exit: the forked copy must not run the test program's exit handlers or flush
      // its buffers. wait() then answers 127.
      if (::chdir(cwd.c_str()) != 0) ::_exit(127);
      std::vector<char*> args;
      for (const auto& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
      args.push_back(nullptr);
      ::execv(args[0], args.data());
      ::_exit(127);
    }
    ::close(out[1]);
    // With the parent's write end closed, the end of the process shows as end of file, which
    // read_line needs to stop early.
    out_ = out[0];
  }
  // A copy would kill the process and close the pipe a second time.
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;
  ~Child() {
    // Once reaped, the process id may belong to another process, so it must not be signalled
    // again.
    if (pid_ > 0 && !exited_) {
      ::kill(pid_, SIGKILL);
      wait();
    }
    ::close(out_);
  }

  // The next line of output, or "" when none comes in time.
  std::string read_line() {
    // The time-out starts anew with each chunk. At end of file the answer is "" as well, and an
    // unfinished line stays in the buffer.
    while (buffer_.find('\n') == std::string::npos) {
      pollfd entry{out_, POLLIN, 0};
      if (::poll(&entry, 1, wait_ms) <= 0) return "";
      char chunk[512];
      ssize_t got = ::read(out_, chunk, sizeof chunk);
      if (got <= 0) return "";
      buffer_.append(chunk, static_cast<std::size_t>(got));
    }
    std::size_t end = buffer_.find('\n');
    std::string line = buffer_.substr(0, end);
    // One read may bring several lines; the rest is kept for the next call.
    buffer_.erase(0, end + 1);
    return line;
  }

  // The exit code; -1 when the process did not end normally or in time.
  int wait() {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(wait_ms);
    int status = 0;
    // waitpid answers 0 while the process still runs. A process killed at the deadline ended by a
    // signal, hence -1. Call this once, as it reaps the process.
    while (::waitpid(pid_, &status, WNOHANG) == 0) {
      if (std::chrono::steady_clock::now() > deadline) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, &status, 0);
        break;
      }
      ::usleep(10'000);
    }
    exited_ = true;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

 private:
  pid_t pid_ = -1;
  int out_ = -1;
  bool exited_ = false;
  std::string buffer_;
};

TEST(SingleInstance, SecondLaunchHandsItsArgumentsAndDirectoryToTheRunningOne) {
  TempDir runtime;
  ScopedEnv runtime_env("XDG_RUNTIME_DIR", runtime.path().string());
  ScopedEnv identifier("BREVANT_TEST_IDENTIFIER", "com.example.brevant.instance-test");
  const std::string helper = BREVANT_INSTANCE_HELPER;

  Child first({helper}, runtime.path());
  // The second launch must not start before this line, or it could become the running instance
  // itself.
  ASSERT_EQ(first.read_line(), "ready");

  TempDir elsewhere;
  Child second({helper, "--open", "two words"}, elsewhere.path());
  EXPECT_EQ(second.wait(), 0);
  EXPECT_EQ(second.read_line(), "");  // it ended while building: no "ready"

  auto launch = nlohmann::json::parse(first.read_line(), nullptr, false);
  ASSERT_TRUE(launch.is_object());
  EXPECT_EQ(launch["args"], nlohmann::json({helper, "--open", "two words"}));
  // The working directory comes back without symbolic links, so the expected path is resolved too.
  EXPECT_EQ(launch["cwd"], std::filesystem::canonical(elsewhere.path()).string());
  EXPECT_EQ(first.wait(), 0);
}

// Sends a byte every 20 ms, each well within any per-read time-out, until the listener ends the connection;
// answers whether it did within `patience`.
bool trickle_until_cut(const std::filesystem::path& socket_path, std::chrono::milliseconds patience) {
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, socket_path.c_str(), sizeof address.sun_path - 1);
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    ::close(fd);
    return false;
  }
  auto give_up = std::chrono::steady_clock::now() + patience;
  bool cut = false;
  while (!cut && std::chrono::steady_clock::now() < give_up) {
    // MSG_NOSIGNAL turns a write to a closed connection into an error; otherwise SIGPIPE would end
    // the test program.
    cut = ::send(fd, "{", 1, MSG_NOSIGNAL) != 1;
    pollfd entry{fd, POLLIN, 0};
    char byte;
    // The poll is also the 20 ms pause between bytes. Readable with nothing to receive means that
    // the other side closed.
    if (!cut && ::poll(&entry, 1, 20) > 0) cut = ::recv(fd, &byte, 1, 0) <= 0;
  }
  ::close(fd);
  return cut;
}

TEST(SingleInstance, AHandOverThatDoesNotFinishInTimeIsCutOffAndTheNextIsServed) {
  TempDir runtime;
  ScopedEnv runtime_env("XDG_RUNTIME_DIR", runtime.path().string());
  std::atomic<int> launches{0};
  // The whole hand-over gets 300 ms. The test runs no event loop while it waits, so the callback
  // comes on another thread and the counter is atomic.
  auto instance = SingleInstance::claim(
      "com.example.trickle", this_launch(), [&](Launch) { ++launches; }, std::chrono::milliseconds(300));
  ASSERT_TRUE(instance) << instance.error();
  ASSERT_NE(*instance, nullptr);

  EXPECT_TRUE(trickle_until_cut(runtime.path() / "com.example.trickle.sock", std::chrono::seconds(20)));
  auto second = SingleInstance::claim("com.example.trickle", this_launch(), [](Launch) {});
  ASSERT_TRUE(second) << second.error();
  // Null: the running instance took this launch, so it still listens after the cut.
  EXPECT_EQ(*second, nullptr);
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(wait_ms);
  while (launches == 0 && std::chrono::steady_clock::now() < deadline) ::usleep(10'000);
  // Exactly one: the connection that was cut off counted as no launch.
  EXPECT_EQ(launches, 1);
}

TEST(SingleInstance, ASocketLeftByAnEndedInstanceDoesNotBlockTheNextStart) {
  TempDir runtime;
  ScopedEnv runtime_env("XDG_RUNTIME_DIR", runtime.path().string());
  // A plain file under the socket's name is enough to occupy the path.
  std::ofstream(runtime.path() / "com.example.stale.sock") << "left over";
  auto instance = SingleInstance::claim("com.example.stale", this_launch(), [](Launch) {});
  ASSERT_TRUE(instance) << instance.error();
  EXPECT_NE(*instance, nullptr);
}

TEST(SingleInstance, FallbackRuntimeDirectoryMustBePrivate) {
  ScopedEnv runtime_env("XDG_RUNTIME_DIR", std::nullopt);
  std::filesystem::path shared = "/tmp/com.example.shared-" + std::to_string(::getuid());
  std::filesystem::remove_all(shared);
  std::filesystem::create_directory(shared);
  // Set separately because the umask limits the permissions a new directory gets.
  std::filesystem::permissions(shared, std::filesystem::perms::all);
  auto instance = SingleInstance::claim("com.example.shared", this_launch(), [](Launch) {});
  // Removed before the assertions, so that a failing one does not leave it in /tmp.
  std::filesystem::remove_all(shared);
  ASSERT_FALSE(instance);
  EXPECT_EQ(instance.error(), shared.string() + " is not a directory private to this user");
}

}  // namespace
}  // namespace brevant::platform
