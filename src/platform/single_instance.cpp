/*
 * Lets the first process for an identifier keep running while a later one passes its arguments and
 * working directory to it. claim() decides by a file lock: the holder binds a socket and starts a
 * listener thread, and a process that finds the lock taken connects to that socket instead. A
 * hand-over is one JSON text, ended by closing the sending side and answered by a two-byte
 * acknowledgement. The listener serves one connection after another and runs the launch handler on
 * its own thread. The lock is taken before the socket file is touched and given up after that file
 * is removed.
 */
#include "platform/single_instance.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <fstream>
#include <iterator>

#include <nlohmann/json.hpp>

#include "platform/concat.hpp"
#include "platform/log.hpp"
#include "platform/xdg.hpp"

namespace brevant::platform {
namespace {

constexpr std::string_view log_target = "shell::single_instance";
constexpr std::size_t max_message_size = 1 << 20;
using Clock = std::chrono::steady_clock;
constexpr std::string_view acknowledgement = "ok";

// Reads errno, so it must run before another call can change it.
std::string system_error(std::string_view what) { return concat(what, ": ", std::strerror(errno)); }

// Owns one descriptor, or none at -1. Moving empties the source, so a descriptor is closed once,
// on early returns too.
class Fd {
 public:
  explicit Fd(int fd = -1) : fd_(fd) {}
  Fd(Fd&& other) noexcept : fd_(other.release()) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }
  int release() { return std::exchange(fd_, -1); }

 private:
  int fd_;
};

std::expected<sockaddr_un, std::string> socket_address(const std::filesystem::path& path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // sun_path holds 108 bytes on Linux with the closing zero byte: a path of 107 bytes fits, one of
  // 108 is refused.
  if (path.native().size() >= sizeof(address.sun_path)) {
    return std::unexpected(concat("the instance socket path ", path.string(), " is too long"));
  }
  std::memcpy(address.sun_path, path.c_str(), path.native().size() + 1);
  return address;
}

// Waits until the socket is ready; false once the deadline has passed first.
bool wait_for(int fd, short events, Clock::time_point deadline) {
  for (;;) {
    // Worked out anew each round, so a signal that interrupts poll() does not extend the wait.
    // Rounding up turns 0.3 ms into 1 ms; rounding down would give 0 and end the wait early.
    auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) return false;
    pollfd entry{fd, events, 0};
    int ready = ::poll(&entry, 1, static_cast<int>(left.count()));
    if (ready > 0) return true;
    if (ready < 0 && errno != EINTR) return false;
  }
}

bool send_all(int fd, std::string_view data, Clock::time_point deadline) {
  while (!data.empty()) {
    if (!wait_for(fd, POLLOUT, deadline)) return false;
    // With MSG_NOSIGNAL a peer that has gone gives an error instead of a SIGPIPE, which would end
    // the process. A partial send is normal: the loop goes on with the rest.
    ssize_t sent = ::send(fd, data.data(), data.size(), MSG_NOSIGNAL);
    if (sent < 0) {
      if (errno == EINTR || errno == EAGAIN) continue;
      return false;
    }
    data.remove_prefix(static_cast<std::size_t>(sent));
  }
  return true;
}

// Reads until the peer ends its side; nothing when it fails, sends more than the limit or has not finished by
// the deadline.
std::optional<std::string> receive_all(int fd, std::size_t limit, Clock::time_point deadline) {
  std::string data;
  char buffer[4096];
  while (true) {
    if (!wait_for(fd, POLLIN, deadline)) return std::nullopt;
    ssize_t received = ::recv(fd, buffer, sizeof buffer, 0);
    // A peer that ends without sending gives an empty text, not nullopt; decode() then refuses it.
    if (received == 0) return data;
    if (received < 0) {
      if (errno == EINTR || errno == EAGAIN) continue;
      return std::nullopt;
    }
    if (data.size() + static_cast<std::size_t>(received) > limit) return std::nullopt;
    data.append(buffer, static_cast<std::size_t>(received));
  }
}

std::string encode(const Launch& launch) {
  // Arguments and paths may hold any bytes: replace puts U+FFFD for invalid UTF-8, where the
  // default handling would throw.
  return nlohmann::json{{"args", launch.args}, {"cwd", launch.cwd}}.dump(
      -1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::optional<Launch> decode(const std::string& text) {
  // Text that is not JSON gives a discarded value here, which is no object. A wrong type further
  // in, such as a number among the args, makes get() throw below.
  auto value = nlohmann::json::parse(text, nullptr, false);
  if (!value.is_object() || !value.contains("args") || !value.contains("cwd")) return std::nullopt;
  try {
    return Launch{value.at("args").get<std::vector<std::string>>(), value.at("cwd").get<std::string>()};
  } catch (const nlohmann::json::exception&) {
    return std::nullopt;
  }
}

// The running instance may hold the lock a moment before it listens: keep trying for a few seconds.
std::expected<Fd, std::string> connect_to_running(const sockaddr_un& address, Clock::time_point deadline) {
  while (true) {
    Fd connection(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (connection.get() < 0) return std::unexpected(system_error("cannot create the instance socket"));
    if (::connect(connection.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) {
      return connection;
    }
    // ENOENT means that no socket file is there yet, ECONNREFUSED that the file exists but nobody
    // listens on it. Any other error ends the attempts at once.
    bool not_listening_yet = errno == ECONNREFUSED || errno == ENOENT;
    if (!not_listening_yet || Clock::now() >= deadline) {
      return std::unexpected(system_error("cannot reach the running instance"));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

// Connecting waits for a running instance that does not listen yet; the hand-over itself then has as long
// again.
std::expected<void, std::string> hand_over(const sockaddr_un& address, const Launch& launch,
                                           std::chrono::milliseconds limit) {
  auto connection = connect_to_running(address, Clock::now() + limit);
  if (!connection) return std::unexpected(connection.error());
  auto deadline = Clock::now() + limit;
  // Closing the sending side marks the end of the message: without it receive_all() in the running
  // instance would wait until its deadline.
  if (!send_all(connection->get(), encode(launch), deadline) || ::shutdown(connection->get(), SHUT_WR) != 0) {
    return std::unexpected(system_error("cannot hand the launch to the running instance"));
  }
  auto answer = receive_all(connection->get(), acknowledgement.size(), deadline);
  // An empty optional differs from the acknowledgement too, so a timeout and an answer longer than
  // two bytes both end here.
  if (answer != acknowledgement) {
    return std::unexpected(std::string("the running instance did not take the launch"));
  }
  return {};
}

std::expected<Fd, std::string> listen_at(const sockaddr_un& address) {
  ::unlink(address.sun_path);  // left by an instance that ended without cleaning up; we hold the lock now
  // Non-blocking, so that accept4() cannot hang when a client that poll() announced has gone
  // again.
  Fd listener(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  if (listener.get() < 0) return std::unexpected(system_error("cannot create the instance socket"));
  if (::bind(listener.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    return std::unexpected(system_error(concat("cannot bind the instance socket ", address.sun_path)));
  }
  if (::listen(listener.get(), 8) != 0)
    return std::unexpected(system_error("cannot listen on the instance socket"));
  return listener;
}

}  // namespace

Launch this_launch() {
  Launch launch;
  std::ifstream cmdline("/proc/self/cmdline", std::ios::binary);
  std::string all{std::istreambuf_iterator<char>(cmdline), std::istreambuf_iterator<char>()};
  // Each argument ends with a zero byte: "app" and "-v" make 7 bytes, with the pieces starting at
  // 0 and 4. An empty argument is kept as an empty text.
  for (std::size_t start = 0; start < all.size();) {
    std::size_t end = all.find('\0', start);
    if (end == std::string::npos) end = all.size();
    launch.args.push_back(all.substr(start, end - start));
    start = end + 1;
  }
  std::error_code error;
  launch.cwd = std::filesystem::current_path(error).string();
  return launch;
}

std::expected<std::unique_ptr<SingleInstance>, std::string> SingleInstance::claim(std::string_view identifier,
                                                                                  const Launch& launch,
                                                                                  LaunchHandler on_launch,
                                                                                  std::chrono::milliseconds handover_limit) {
  auto dir = runtime_dir(identifier);
  if (!dir) return std::unexpected(dir.error());
  std::filesystem::path lock_path = *dir / concat(identifier, ".lock");
  std::filesystem::path socket_path = *dir / concat(identifier, ".sock");
  auto address = socket_address(socket_path);
  if (!address) return std::unexpected(address.error());

  // The kernel drops the lock when the process ends, even by a crash, so a leftover lock file does
  // not block the next start. O_CLOEXEC keeps a program started from here from holding it on.
  Fd lock(::open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600));
  if (lock.get() < 0) return std::unexpected(system_error(concat("cannot open ", lock_path.string())));
  if (::flock(lock.get(), LOCK_EX | LOCK_NB) != 0) {
    if (errno != EWOULDBLOCK)
      return std::unexpected(system_error(concat("cannot lock ", lock_path.string())));
    auto handed = hand_over(*address, launch, handover_limit);
    if (!handed) return std::unexpected(handed.error());
    return nullptr;
  }

  auto listener = listen_at(*address);
  if (!listener) return std::unexpected(listener.error());
  Fd wake(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
  if (wake.get() < 0) return std::unexpected(system_error("cannot create the instance listener's wake-up"));
  return std::unique_ptr<SingleInstance>(new SingleInstance(
      lock.release(), listener->release(), wake.release(), socket_path, std::move(on_launch), handover_limit));
}

// The thread starts within this list and uses the other fields at once. Fields are initialised in
// the order of their declaration, so listener_ must stay the last one declared.
SingleInstance::SingleInstance(int lock_fd, int listen_fd, int wake_fd, std::filesystem::path socket_path,
                               LaunchHandler on_launch, std::chrono::milliseconds handover_limit)
    : lock_fd_(lock_fd),
      listen_fd_(listen_fd),
      wake_fd_(wake_fd),
      socket_path_(std::move(socket_path)),
      on_launch_(std::move(on_launch)),
      handover_limit_(handover_limit),
      listener_([this] { listen_loop(); }) {}

// The thread is joined before its descriptors are closed, which can wait for a hand-over and its
// handler to finish. The lock goes last: a new process that got it sooner could bind its socket
// just before the unlink here removed it. This must not run on the listener thread, which cannot
// join itself.
SingleInstance::~SingleInstance() {
  std::uint64_t one = 1;
  [[maybe_unused]] auto written = ::write(wake_fd_, &one, sizeof one);
  listener_.join();
  ::unlink(socket_path_.c_str());
  ::close(listen_fd_);
  ::close(wake_fd_);
  ::close(lock_fd_);
}

void SingleInstance::listen_loop() {
  while (true) {
    pollfd entries[2] = {{listen_fd_, POLLIN, 0}, {wake_fd_, POLLIN, 0}};
    if (::poll(entries, 2, -1) < 0) {
      if (errno == EINTR) continue;
      log_warn(log_target, system_error("single_instance: waiting for launches failed"));
      return;
    }
    // Looked at before the launch socket, so an ending instance takes no further launch.
    if (entries[1].revents != 0) return;
    int connection = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (connection < 0) continue;
    serve(connection);
    ::close(connection);
  }
}

void SingleInstance::serve(int connection) {
  ucred peer{};
  socklen_t length = sizeof peer;
  // The kernel records the peer's user id when it connects, so it does not depend on what the
  // message says.
  if (::getsockopt(connection, SOL_SOCKET, SO_PEERCRED, &peer, &length) != 0 || peer.uid != ::geteuid()) {
    log_warn(log_target, "single_instance: refused a launch from another user");
    return;
  }
  // One deadline for the whole hand-over: a peer that trickles its message cannot hold the listener longer.
  auto deadline = Clock::now() + handover_limit_;
  auto message = receive_all(connection, max_message_size, deadline);
  auto launch = message ? decode(*message) : std::nullopt;
  if (!launch) {
    log_warn(log_target, "single_instance: ignored an unreadable launch message");
    return;
  }
  // Sent before the handler runs, so the later process does not wait for the handler's work.
  send_all(connection, acknowledgement, deadline);
  on_launch_(std::move(*launch));
}

}  // namespace brevant::platform
