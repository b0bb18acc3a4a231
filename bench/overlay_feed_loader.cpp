// One loader for both sides of the feed benchmark: the overlay server (overlay_feed_bench_server) and a
// plain Node `ws` broadcast server (feed/ws_broadcast_server.mjs), run one after the other in the same
// run, alternating which goes first, at least five times per case. Subscribers live in this process,
// spread over a few epoll threads; they connect one at a time, or all at once as OBS connects the browser
// sources of a scene it loads. Prints, per case and side, how many runs were complete (every planned frame
// published, every subscriber admitted, none dropped, each received every frame) and min / median / max of
// the delivered frames per second, p50 and p99 publish-to-receipt latency, the share of the planned frames
// published, the share of the published frames all subscribers received and the least share any served
// subscriber (admitted and not dropped) received, the subscribers dropped and refused, and the time until
// all were connected. The median ratios are taken over complete runs alone: a side that drops subscribers
// early ends early, and its frames per second would look better for it. Numbers are printed, never asserted.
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
#include <cmath>
#include <cstdio>
#include <cstring>
#include <iterator>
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
  bool refused = false;  // the upgrade was not granted
  std::vector<std::uint8_t> buffer;
  long long received = 0;
  bool dropped = false;  // closed by the server (close frame or end of stream)
  std::vector<int> latencies_us;
};

enum class Connecting { one_at_a_time, all_at_once };

// Connects to the feed and sends the upgrade request; -1 when the connection itself failed.
int request_upgrade(std::uint16_t port) {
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
  return fd;
}

// Reads the reply head; the subscriber is refused unless it is "101".
void await_upgrade(Subscriber& sub) {
  std::string head;
  char byte;
  while (head.find("\r\n\r\n") == std::string::npos && read(sub.fd, &byte, 1) == 1) head += byte;
  if (!head.starts_with("HTTP/1.1 101")) {
    close(sub.fd);
    sub.fd = -1;
    sub.refused = true;
  }
}

// Connects every subscriber; answers false when a connection could not be made at all.
bool connect_all(std::vector<Subscriber>& subs, std::uint16_t port, Connecting connecting) {
  for (auto& sub : subs) {
    sub.fd = request_upgrade(port);
    if (sub.fd < 0) return false;
    if (connecting == Connecting::one_at_a_time) await_upgrade(sub);
  }
  if (connecting == Connecting::all_at_once) {
    for (auto& sub : subs) await_upgrade(sub);
  }
  return true;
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
    const bool replay_end = text.find(R"("type":"replayed")") != std::string_view::npos;  // of an empty replay
    if (opcode == 1 && !replay_end) {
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
  bool complete = false;
  double delivered_per_second = 0;
  double p50_us = 0, p99_us = 0;
  double published_share = 0;     // of the planned frames
  double received_share = 0;      // of the published frames, over all subscribers
  double least_served_share = 0;  // of the published frames, the least any served subscriber received; NaN: none served
  int dropped = 0, refused = 0;
  double connect_ms = 0;
  double publish_rate = 0;
};

double percentile(std::vector<int>& values, double share) {
  if (values.empty()) return 0;
  auto at = values.begin() + static_cast<long>(share * static_cast<double>(values.size() - 1));
  std::nth_element(values.begin(), at, values.end());
  return *at;
}

std::optional<Outcome> run_once(const std::vector<std::string>& server_argv, std::uint16_t port, int subscribers,
                                Connecting connecting, long long frames, double rate) {
  ServerProcess server(server_argv);
  if (server.line() != "listening") return std::nullopt;
  std::vector<Subscriber> subs(static_cast<std::size_t>(subscribers));
  for (auto& sub : subs) sub.latencies_us.reserve(static_cast<std::size_t>(frames));
  const long long connecting_since_us = now_us();
  if (!connect_all(subs, port, connecting)) return std::nullopt;
  const double connect_ms = static_cast<double>(now_us() - connecting_since_us) / 1e3;
  std::erase_if(subs, [](const Subscriber& sub) { return sub.refused; });
  const int refused = subscribers - static_cast<int>(subs.size());
  for (int attempt = 0; attempt < 500; ++attempt) {
    server.send("count");
    if (server.line() == "count " + std::to_string(subs.size())) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }

  std::atomic<bool> publishing_done = false;
  std::atomic<long long> published_count = frames;
  std::atomic<long long> last_receipt_us = 0;
  const long long started_us = now_us();
  std::vector<std::thread> threads;
  const int thread_count = std::min(kLoaderThreads, static_cast<int>(subs.size()));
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
  outcome.published_share = static_cast<double>(sent) / static_cast<double>(frames);
  outcome.refused = refused;
  outcome.connect_ms = connect_ms;
  std::vector<int> latencies;
  long long delivered = 0;
  long long least_served = sent;
  bool every_frame_to_everyone = true;
  for (auto& sub : subs) {
    delivered += sub.received;
    outcome.dropped += sub.dropped ? 1 : 0;
    if (!sub.dropped) least_served = std::min(least_served, sub.received);
    every_frame_to_everyone = every_frame_to_everyone && sub.received == sent;
    latencies.insert(latencies.end(), sub.latencies_us.begin(), sub.latencies_us.end());
    close(sub.fd);
  }
  const double planned = static_cast<double>(subscribers) * static_cast<double>(sent);
  outcome.received_share = planned > 0 ? static_cast<double>(delivered) / planned : 0;
  const bool any_served = outcome.dropped < static_cast<int>(subs.size());
  outcome.least_served_share = any_served && sent > 0 ? static_cast<double>(least_served) / static_cast<double>(sent)
                                                      : std::nan("");
  outcome.complete = sent == frames && refused == 0 && outcome.dropped == 0 && every_frame_to_everyone;
  const double seconds = static_cast<double>(last_receipt_us - started_us) / 1e6;
  outcome.delivered_per_second = seconds > 0 ? static_cast<double>(delivered) / seconds : 0;
  outcome.p50_us = percentile(latencies, 0.5);
  outcome.p99_us = percentile(latencies, 0.99);
  return outcome;
}

struct Spread {
  bool any = false;  // false: no run had the figure
  double min = 0, median = 0, max = 0;
};

// Figures a run does not have (NaN) are left out.
Spread spread(std::vector<double> values) {
  std::erase_if(values, [](double value) { return std::isnan(value); });
  if (values.empty()) return {};
  std::sort(values.begin(), values.end());
  return {true, values.front(), values[values.size() / 2], values.back()};
}

template <typename Field>
Spread spread_of(const std::vector<Outcome>& results, Field field) {
  std::vector<double> values;
  for (const auto& r : results) values.push_back(static_cast<double>(field(r)));
  return spread(values);
}

// "min median max", each in `width` with `digits` decimals and `unit` after it; "-" without a figure.
std::string figures(const Spread& s, int width, int digits, const char* unit = "") {
  if (!s.any) return "-";
  char text[96];
  std::snprintf(text, sizeof text, "%*.*f%s %*.*f%s %*.*f%s", width, digits, s.min, unit, width, digits, s.median, unit,
                width, digits, s.max, unit);
  return text;
}

std::vector<Outcome> complete_runs(const std::vector<Outcome>& results) {
  std::vector<Outcome> complete;
  std::copy_if(results.begin(), results.end(), std::back_inserter(complete), [](const Outcome& r) { return r.complete; });
  return complete;
}

void print_side(const char* name, const std::vector<Outcome>& results) {
  if (results.empty()) {
    std::printf("  %-8s no run succeeded\n", name);
    return;
  }
  auto pick = [&](auto field) { return spread_of(results, field); };
  const Spread delivered = pick([](const Outcome& r) { return r.delivered_per_second; });
  const Spread p50 = pick([](const Outcome& r) { return r.p50_us; });
  const Spread p99 = pick([](const Outcome& r) { return r.p99_us; });
  const Spread published = pick([](const Outcome& r) { return 100 * r.published_share; });
  const Spread received = pick([](const Outcome& r) { return 100 * r.received_share; });
  const Spread least = pick([](const Outcome& r) { return 100 * r.least_served_share; });
  const Spread dropped = pick([](const Outcome& r) { return r.dropped; });
  const Spread refused = pick([](const Outcome& r) { return r.refused; });
  const Spread connect = pick([](const Outcome& r) { return r.connect_ms; });
  const Spread publish_rate = pick([](const Outcome& r) { return r.publish_rate; });
  std::printf("  %-8s complete %zu of %zu | delivered/s %s | p50 us %s | p99 us %s\n", name,
              complete_runs(results).size(), results.size(), figures(delivered, 9, 0).c_str(),
              figures(p50, 7, 0).c_str(), figures(p99, 7, 0).c_str());
  std::printf("  %-8s published %s (median %.0f/s) | received %s | least per served subscriber %s | dropped %s | refused %s | "
              "connect ms %s\n",
              "", figures(published, 5, 1, "%").c_str(), publish_rate.median, figures(received, 5, 1, "%").c_str(),
              figures(least, 5, 1, "%").c_str(), figures(dropped, 3, 0).c_str(), figures(refused, 3, 0).c_str(),
              figures(connect, 6, 1).c_str());
}

// The median ratios over the complete runs of each side; a side without one is not comparable.
void print_ratio(const std::vector<Outcome>& overlay, const std::vector<Outcome>& node) {
  const auto overlay_complete = complete_runs(overlay), node_complete = complete_runs(node);
  if (overlay_complete.empty() || node_complete.empty()) {
    std::printf("  ratio overlay/node: not comparable (complete runs: overlay %zu of %zu, node ws %zu of %zu)\n",
                overlay_complete.size(), overlay.size(), node_complete.size(), node.size());
    return;
  }
  auto median = [](const std::vector<Outcome>& runs, auto field) { return spread_of(runs, field).median; };
  auto delivered = [](const Outcome& r) { return r.delivered_per_second; };
  auto p99 = [](const Outcome& r) { return r.p99_us; };
  std::printf("  ratio overlay/node over complete runs (overlay %zu of %zu, node ws %zu of %zu): delivered %.2f, "
              "p99 %.2f\n",
              overlay_complete.size(), overlay.size(), node_complete.size(), node.size(),
              median(overlay_complete, delivered) / median(node_complete, delivered),
              median(overlay_complete, p99) / median(node_complete, p99));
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
  struct Case {
    int subscribers;
    Connecting connecting;
    const char* connecting_name;
  };
  const Case cases[] = {{1, Connecting::one_at_a_time, "connecting one at a time"},
                        {10, Connecting::one_at_a_time, "connecting one at a time"},
                        {100, Connecting::one_at_a_time, "connecting one at a time"},
                        {100, Connecting::all_at_once, "connecting all at once"}};
  std::printf("frames of %zu padding bytes; %d rounds per case, sides alternating; min / median / max over the rounds\n",
              kPadding.size(), rounds);
  for (const Case& c : cases) {
    for (const Mode& mode : modes) {
      std::vector<Outcome> results[2];
      for (int round = 0; round < rounds; ++round) {
        for (int turn = 0; turn < 2; ++turn) {
          const int side = (round + turn) % 2;
          const std::uint16_t port = fresh_port();
          std::vector<std::string> command =
              side == 0 ? std::vector<std::string>{argv[1], std::to_string(port), kPadding}
                        : std::vector<std::string>{"node", argv[2], std::to_string(port), kPadding};
          if (auto outcome = run_once(command, port, c.subscribers, c.connecting, mode.frames, mode.rate)) {
            results[side].push_back(*outcome);
          }
        }
      }
      std::printf("\n%d subscriber(s) %s, %s (%lld frames)\n", c.subscribers, c.connecting_name, mode.name,
                  mode.frames);
      print_side("overlay", results[0]);
      print_side("node ws", results[1]);
      print_ratio(results[0], results[1]);
      std::fflush(stdout);
    }
  }
  return 0;
}
