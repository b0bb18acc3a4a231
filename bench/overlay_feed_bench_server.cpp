// The overlay server on a loopback port, publishing caption frames through the real command when told
// to: the overlay side of the feed benchmark (bench/feed/ws_broadcast_server.mjs is the other side and
// takes the same commands, one per line on stdin).
//   count                 -> "count N" (subscribers of the benchmark's tab)
//   publish COUNT RATE    -> publishes COUNT frames, RATE per second (0: full speed), then
//                            "published N SECONDS"; a side that falls behind stops after twice the
//                            planned time (full speed: 10 seconds) with the N it managed
// Each frame is the JSON text the interface would send, parsed as the dispatcher does, so the whole
// command runs per frame.
#include <chrono>
#include <cstdio>
#include <iostream>
#include <sstream>
#include <string>
#include <thread>

#include <nlohmann/json.hpp>

#include "overlay_server/server.hpp"

namespace {

using namespace brevant;
using Clock = std::chrono::steady_clock;

long long now_us() {
  return std::chrono::duration_cast<std::chrono::microseconds>(Clock::now().time_since_epoch()).count();
}

std::size_t subscriber_count(overlay_server::ObsServer& server) {
  auto state = server.shared()->state.lock();
  auto topic = (*state)->topics.find({"bench", std::nullopt});
  return topic == (*state)->topics.end() ? 0 : topic->second.subscribers.size();
}

void publish(overlay_server::ObsServer& server, long long count, double rate, const std::string& padding) {
  const auto started = Clock::now();
  const auto limit = std::chrono::duration<double>(rate > 0 ? 2 * static_cast<double>(count) / rate : 10.0);
  long long seq = 0;
  for (; seq < count && Clock::now() - started <= limit; ++seq) {
    if (rate > 0) std::this_thread::sleep_until(started + std::chrono::duration<double>(seq / rate));
    const std::string text = "{\"tabId\":\"bench\",\"type\":\"translation\",\"resultId\":\"r" + std::to_string(seq) +
                             "\",\"sentUs\":" + std::to_string(now_us()) + ",\"seq\":" + std::to_string(seq) +
                             ",\"text\":\"" + padding + "\"}";
    (void)server.publish_frame(nlohmann::json::parse(text));
  }
  std::printf("published %lld %.6f\n", seq, std::chrono::duration<double>(Clock::now() - started).count());
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s PORT [PADDING]\n", argv[0]);
    return 2;
  }
  const std::string padding = argc > 2 ? argv[2] : "";
  overlay_server::ObsServer server(overlay_server::ServerTimings{}, [] { return std::nullopt; });
  auto provider = std::make_shared<const overlay_server::AssetFunction>(
      [](std::string_view) -> std::optional<std::vector<std::uint8_t>> { return std::nullopt; });
  auto port = server.start(provider, static_cast<std::uint16_t>(std::stoi(argv[1])));
  if (!port || *port != std::stoi(argv[1])) {
    std::fprintf(stderr, "cannot listen: %s\n", port ? "the port was taken" : port.error().c_str());
    return 1;
  }
  std::printf("listening\n");
  std::fflush(stdout);
  for (std::string line; std::getline(std::cin, line);) {
    std::istringstream words(line);
    std::string command;
    words >> command;
    if (command == "count") {
      std::printf("count %zu\n", subscriber_count(server));
      std::fflush(stdout);
    } else if (command == "publish") {
      long long count = 0;
      double rate = 0;
      words >> count >> rate;
      publish(server, count, rate, padding);
    }
  }
  return 0;
}
