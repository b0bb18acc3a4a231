#pragma once
// One running instance per user: a lock in the runtime directory, and a Unix-domain socket over which a later
// launch hands its argument list and working directory to the running instance.

#include <chrono>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace brevant::platform {

struct Launch {
  std::vector<std::string> args;
  std::string cwd;
};

// This process's argument list and working directory.
Launch this_launch();

class SingleInstance {
 public:
  using LaunchHandler = std::function<void(Launch launch)>;

  // Claims the instance named by the identifier. The first process gets the instance, which hands every later
  // launch to on_launch (on its listener thread). A later process hands `launch` to the running instance
  // and gets nullptr: it has nothing more to do. Each hand-over, on either side, ends within
  // `handover_limit` (a later launch may first wait as long again for the running one to listen).
  static std::expected<std::unique_ptr<SingleInstance>, std::string> claim(
      std::string_view identifier, const Launch& launch, LaunchHandler on_launch,
      std::chrono::milliseconds handover_limit = default_handover_limit);

  static constexpr std::chrono::milliseconds default_handover_limit{5000};

  SingleInstance(const SingleInstance&) = delete;
  SingleInstance& operator=(const SingleInstance&) = delete;
  ~SingleInstance();

 private:
  SingleInstance(int lock_fd, int listen_fd, int wake_fd, std::filesystem::path socket_path,
                 LaunchHandler on_launch, std::chrono::milliseconds handover_limit);
  void listen_loop();
  void serve(int connection);

  int lock_fd_;
  int listen_fd_;
  int wake_fd_;
  std::filesystem::path socket_path_;
  LaunchHandler on_launch_;
  std::chrono::milliseconds handover_limit_;
  std::thread listener_;
};

}  // namespace brevant::platform
