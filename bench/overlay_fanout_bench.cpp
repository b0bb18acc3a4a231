// N WebSocket clients (1, 10, 100) on loopback follow one topic while captions are published as
// fast as the command allows. Prints the frames delivered per second, the publish-to-receipt
// latency (p50, p99) and how many clients were dropped for falling 32 frames behind.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <mutex>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "overlay_server/server.hpp"
#include "overlay_test_support.hpp"

namespace {

using namespace brevant;
using Clock = std::chrono::steady_clock;

constexpr int kFrames = 2'000;

long long now_ns() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch()).count();
}

double percentile(std::vector<long long>& values, double share) {
  if (values.empty()) return 0;
  auto at = values.begin() + static_cast<long>(share * static_cast<double>(values.size() - 1));
  std::nth_element(values.begin(), at, values.end());
  return static_cast<double>(*at) / 1e3;
}

std::size_t subscriber_count(overlay_server::ObsServer& server) {
  auto state = server.shared()->state.lock();
  auto topic = (*state)->topics.find({"bench", std::nullopt});
  return topic == (*state)->topics.end() ? 0 : topic->second.subscribers.size();
}

void run(std::size_t clients) {
  overlay_server::ObsServer server(overlay_server::ServerTimings{}, [] { return std::nullopt; });
  std::uint16_t port = *server.start(overlay_test::fake_assets({}), overlay_test::free_port_pair());

  std::vector<std::unique_ptr<overlay_test::WsClient>> sockets;
  for (std::size_t i = 0; i < clients; ++i) {
    sockets.push_back(std::make_unique<overlay_test::WsClient>(port, "/ws?tab=bench"));
  }
  while (subscriber_count(server) < clients) std::this_thread::sleep_for(std::chrono::milliseconds(5));

  std::mutex merge;
  std::vector<long long> latencies;
  std::atomic<long long> delivered = 0, dropped = 0;
  std::vector<std::thread> readers;
  for (auto& socket : sockets) {
    readers.emplace_back([&, client = socket.get()] {
      std::vector<long long> mine;
      int received = 0;
      while (received < kFrames) {
        auto frame = client->receive();
        if (!frame || frame->opcode() != overlay_server::kOpText) {
          ++dropped;
          break;
        }
        auto text = nlohmann::json::parse(frame->text());
        if (text["type"] == "replayed") continue;  // the end of the (empty) replay
        mine.push_back(now_ns() - text["sentNs"].get<long long>());
        ++received;
      }
      delivered += received;
      std::lock_guard lock(merge);
      latencies.insert(latencies.end(), mine.begin(), mine.end());
    });
  }

  auto started = Clock::now();
  for (int i = 0; i < kFrames; ++i) {
    (void)server.publish_frame({{"tabId", "bench"}, {"type", "translation"}, {"resultId", std::to_string(i)},
                                {"text", "caption number " + std::to_string(i)}, {"sentNs", now_ns()}});
  }
  for (auto& reader : readers) reader.join();
  double seconds = std::chrono::duration<double>(Clock::now() - started).count();

  std::printf("%3zu clients: %9.0f frames/s delivered (%lld of %zu), latency p50 %8.1f us, p99 %8.1f us, "
              "%lld dropped for falling behind\n",
              clients, static_cast<double>(delivered) / seconds, delivered.load(), clients * kFrames,
              percentile(latencies, 0.5), percentile(latencies, 0.99), dropped.load());
}

}  // namespace

int main() {
  for (std::size_t clients : {1, 10, 100}) run(clients);
  return 0;
}
