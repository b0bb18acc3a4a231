// One loader for both sides of the feed benchmark: the overlay server (overlay_feed_bench_server) and a
// plain Node `ws` broadcast server (feed/ws_broadcast_server.mjs), run one after the other in the same
// run, alternating which goes first, at least five times per case. Subscribers live in this process,
// spread over a few epoll threads. Prints, per case and side, min / median / max of the delivered frames
// per second, p50 and p99 publish-to-receipt latency, frames lost and subscribers dropped, and the
// median ratios. Numbers are printed, never asserted.
//
//   overlay_feed_loader OVERLAY_SERVER NODE_WS_SERVER_SCRIPT [ROUNDS]
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <signal.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kLoaderThreads = 4;
const std::string kPadding(200, 'x');  // frames of about 285 bytes

long long now_us() {
  return std::chrono::duration_cast<std::chrono::microseconds>(Clock::now().time_since_epoch()).count();
}

// A server process with its stdin and stdout on pipes.
class ServerProcess {
 public:
  explicit ServerProcess(const std::vector<std::string>& argv) {
    int in[2], out[2];
    if (pipe(in) != 0 || pipe(out) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      dup2(in[0], 0);
      dup2(out[1], 1);
      close(in[1]);
      close(out[0]);
      std::vector<char*> args;
      for (const auto& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
      args.push_back(nullptr);
      execvp(args[0], args.data());
      _exit(127);
    }
    close(in[0]);
    close(out[1]);
    to_ = in[1];
    from_ = fdopen(out[0], "r");
  }
  ~ServerProcess() {
    if (to_ >= 0) close(to_);
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
    if (from_) fclose(from_);
  }
  void send(const std::string& line) { (void)!write(to_, (line + "\n").data(), line.size() + 1); }
  std::string line() {
    char buffer[256];
    if (!from_ || !fgets(buffer, sizeof buffer, from_)) return "";
    std::string text(buffer);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    return text;
  }

 private:
  pid_t pid_ = -1;
  int to_ = -1;
  FILE* from_ = nullptr;
};

struct Subscriber {
  int fd = -1;
  std::vector<std::uint8_t> buffer;
  long long received = 0;
  bool dropped = false;  // closed by the server (close frame or end of stream)
  std::vector<int> latencies_us;
};

int connect_subscriber(std::uint16_t port) {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    close(fd);
    return -1;
  }
  int on = 1;
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  std::string request = "GET /ws?tab=bench HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
                        "\r\nConnection: Upgrade\r\nUpgrade: websocket\r\nSec-WebSocket-Version: 13\r\n"
                        "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n\r\n";
  (void)!write(fd, request.data(), request.size());
  std::string head;
  char byte;
  while (head.find("\r\n\r\n") == std::string::npos && read(fd, &byte, 1) == 1) head += byte;
  if (!head.starts_with("HTTP/1.1 101")) {
    close(fd);
    return -1;
  }
  return fd;
}

// A number after "key": in a frame's JSON text.
long long number_after(std::string_view text, std::string_view key) {
  auto at = text.find(key);
  if (at == std::string_view::npos) return -1;
  long long value = 0;
  for (std::size_t i = at + key.size(); i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    value = value * 10 + (text[i] - '0');
  }
  return value;
}

// Parses whole server frames from the subscriber's buffer.
void consume(Subscriber& subscriber) {
  std::size_t at = 0;
  auto& bytes = subscriber.buffer;
  while (bytes.size() - at >= 2) {
    std::uint64_t length = bytes[at + 1] & 0x7F;
    std::size_t header = 2;
    if (length == 126) {
      if (bytes.size() - at < 4) break;
      length = (bytes[at + 2] << 8) | bytes[at + 3];
      header = 4;
    } else if (length == 127) {
      if (bytes.size() - at < 10) break;
      length = 0;
      for (int i = 0; i < 8; ++i) length = (length << 8) | bytes[at + 2 + i];
      header = 10;
    }
    if (bytes.size() - at < header + length) break;
    const std::uint8_t opcode = bytes[at] & 0x0F;
    std::string_view text(reinterpret_cast<const char*>(bytes.data() + at + header), length);
    if (opcode == 1) {
      ++subscriber.received;
      subscriber.latencies_us.push_back(static_cast<int>(now_us() - number_after(text, "\"sentUs\":")));
    } else if (opcode == 8) {
      subscriber.dropped = true;
    }
    at += header + length;
  }
  bytes.erase(bytes.begin(), bytes.begin() + static_cast<long>(at));
}

struct Outcome {
  double delivered_per_second = 0;
  double p50_us = 0, p99_us = 0;
  long long lost = 0;
  int dropped = 0;
  double publish_rate = 0;
};

double percentile(std::vector<int>& values, double share) {
  if (values.empty()) return 0;
  auto at = values.begin() + static_cast<long>(share * static_cast<double>(values.size() - 1));
  std::nth_element(values.begin(), at, values.end());
  return *at;
}

std::optional<Outcome> run_once(const std::vector<std::string>& server_argv, std::uint16_t port, int subscribers,
                                long long frames, double rate) {
  ServerProcess server(server_argv);
  if (server.line() != "listening") return std::nullopt;
  std::vector<Subscriber> subs(static_cast<std::size_t>(subscribers));
  for (auto& sub : subs) {
    sub.fd = connect_subscriber(port);
    if (sub.fd < 0) return std::nullopt;
    sub.latencies_us.reserve(static_cast<std::size_t>(frames));
  }
  for (int attempt = 0; attempt < 500; ++attempt) {
    server.send("count");
    if (server.line() == "count " + std::to_string(subscribers)) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }

  std::atomic<bool> publishing_done = false;
  std::atomic<long long> published_count = frames;
  std::atomic<long long> last_receipt_us = 0;
  const long long started_us = now_us();
  std::vector<std::thread> threads;
  const int thread_count = std::min(kLoaderThreads, subscribers);
  for (int t = 0; t < thread_count; ++t) {
    threads.emplace_back([&, t] {
      int poller = epoll_create1(EPOLL_CLOEXEC);
      int open = 0;
      for (std::size_t i = static_cast<std::size_t>(t); i < subs.size(); i += static_cast<std::size_t>(thread_count)) {
        epoll_event event{EPOLLIN, {.ptr = &subs[i]}};
        epoll_ctl(poller, EPOLL_CTL_ADD, subs[i].fd, &event);
        ++open;
      }
      std::vector<epoll_event> events(64);
      std::uint8_t chunk[65536];
      long long idle_since = now_us();
      while (open > 0) {
        int ready = epoll_wait(poller, events.data(), static_cast<int>(events.size()), 50);
        if (ready <= 0) {
          // Done once publishing ended and nothing arrived for a second.
          if (publishing_done && now_us() - idle_since > 1'000'000) break;
          continue;
        }
        idle_since = now_us();
        for (int e = 0; e < ready; ++e) {
          auto& sub = *static_cast<Subscriber*>(events[e].data.ptr);
          ssize_t got = read(sub.fd, chunk, sizeof chunk);
          if (got <= 0) {
            sub.dropped = sub.dropped || sub.received < published_count;
            epoll_ctl(poller, EPOLL_CTL_DEL, sub.fd, nullptr);
            --open;
            continue;
          }
          sub.buffer.insert(sub.buffer.end(), chunk, chunk + got);
          consume(sub);
          last_receipt_us = std::max(last_receipt_us.load(), now_us());
          if (sub.received >= frames || sub.dropped || (publishing_done && sub.received >= published_count)) {
            epoll_ctl(poller, EPOLL_CTL_DEL, sub.fd, nullptr);
            --open;
          }
        }
      }
      close(poller);
    });
  }
  server.send("publish " + std::to_string(frames) + " " + std::to_string(rate));
  std::string published = server.line();  // "published N SECONDS"
  if (auto space = published.find(' '); space != std::string::npos) published_count = std::atoll(published.c_str() + space + 1);
  publishing_done = true;
  for (auto& thread : threads) thread.join();

  Outcome outcome;
  std::istringstream reply(published);
  std::string word;
  long long sent = 0;
  double publish_seconds = 0;
  if (!(reply >> word >> sent >> publish_seconds) || word != "published") return std::nullopt;
  outcome.publish_rate = static_cast<double>(sent) / publish_seconds;
  std::vector<int> latencies;
  long long delivered = 0;
  for (auto& sub : subs) {
    delivered += sub.received;
    outcome.lost += sent - sub.received;
    outcome.dropped += sub.dropped ? 1 : 0;
    latencies.insert(latencies.end(), sub.latencies_us.begin(), sub.latencies_us.end());
    close(sub.fd);
  }
  const double seconds = static_cast<double>(last_receipt_us - started_us) / 1e6;
  outcome.delivered_per_second = seconds > 0 ? static_cast<double>(delivered) / seconds : 0;
  outcome.p50_us = percentile(latencies, 0.5);
  outcome.p99_us = percentile(latencies, 0.99);
  return outcome;
}

struct Spread {
  double min = 0, median = 0, max = 0;
};

Spread spread(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return {values.front(), values[values.size() / 2], values.back()};
}

std::uint16_t fresh_port() {
  static std::mt19937 random(std::random_device{}());
  return static_cast<std::uint16_t>(std::uniform_int_distribution<int>(20'000, 30'000)(random));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: %s OVERLAY_SERVER NODE_WS_SERVER_SCRIPT [ROUNDS]\n", argv[0]);
    return 2;
  }
  signal(SIGPIPE, SIG_IGN);
  const int rounds = argc > 3 ? std::max(1, std::atoi(argv[3])) : 5;
  struct Mode {
    const char* name;
    long long frames;
    double rate;
  };
  const Mode modes[] = {{"full speed", 10'000, 0}, {"paced 2,000/s", 2'000, 2'000}, {"paced 10,000/s", 10'000, 10'000},
                        {"paced 50,000/s", 50'000, 50'000}};
  const char* sides[] = {"overlay", "node ws"};
  std::printf("frames of %zu padding bytes; %d rounds per case, sides alternating\n", kPadding.size(), rounds);
  for (int subscribers : {1, 10, 100}) {
    for (const Mode& mode : modes) {
      std::vector<Outcome> results[2];
      for (int round = 0; round < rounds; ++round) {
        for (int turn = 0; turn < 2; ++turn) {
          const int side = (round + turn) % 2;
          const std::uint16_t port = fresh_port();
          std::vector<std::string> command =
              side == 0 ? std::vector<std::string>{argv[1], std::to_string(port), kPadding}
                        : std::vector<std::string>{"node", argv[2], std::to_string(port), kPadding};
          if (auto outcome = run_once(command, port, subscribers, mode.frames, mode.rate)) {
            results[side].push_back(*outcome);
          }
        }
      }
      std::printf("\n%d subscriber(s), %s (%lld frames)\n", subscribers, mode.name, mode.frames);
      double medians[2][2] = {};
      for (int side = 0; side < 2; ++side) {
        if (results[side].empty()) {
          std::printf("  %-8s no run succeeded\n", sides[side]);
          continue;
        }
        auto pick = [&](auto field) {
          std::vector<double> values;
          for (const auto& r : results[side]) values.push_back(static_cast<double>(field(r)));
          return spread(values);
        };
        Spread delivered = pick([](const Outcome& r) { return r.delivered_per_second; });
        Spread p50 = pick([](const Outcome& r) { return r.p50_us; });
        Spread p99 = pick([](const Outcome& r) { return r.p99_us; });
        Spread lost = pick([](const Outcome& r) { return r.lost; });
        Spread dropped = pick([](const Outcome& r) { return r.dropped; });
        Spread publish = pick([](const Outcome& r) { return r.publish_rate; });
        medians[side][0] = delivered.median;
        medians[side][1] = p99.median;
        std::printf("  %-8s delivered/s %9.0f %9.0f %9.0f | p50 us %7.0f %7.0f %7.0f | p99 us %7.0f %7.0f %7.0f | "
                    "lost %6.0f %6.0f %6.0f | dropped %3.0f %3.0f %3.0f | published/s %7.0f (min/median/max)\n",
                    sides[side], delivered.min, delivered.median, delivered.max, p50.min, p50.median, p50.max,
                    p99.min, p99.median, p99.max, lost.min, lost.median, lost.max, dropped.min, dropped.median,
                    dropped.max, publish.median);
      }
      if (medians[1][0] > 0 && medians[1][1] > 0) {
        std::printf("  ratio overlay/node: delivered %.2f, p99 %.2f\n", medians[0][0] / medians[1][0],
                    medians[0][1] / medians[1][1]);
      }
      std::fflush(stdout);
    }
  }
  return 0;
}
