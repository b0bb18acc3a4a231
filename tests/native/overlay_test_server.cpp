// A real overlay server on a free loopback port for the browser tests: with a tiny browser source, or, built as
// overlay_app_assets_server, with the application's embedded interface (its real browser-source page).
// Listens on the port given as its argument (a server started again where the last one stood), else on a free
// one. Prints {"port": N} once listening, then answers one JSON line per command line on stdin:
//   {"cmd":"publish","frame":{...}}  {"cmd":"register","topic":{...}}  {"cmd":"lan","enabled":true}
//   {"cmd":"unregister","tabId":"...","overlayId":"..."}  {"cmd":"info"}
// The LAN address is never learned, so nothing but loopback is ever touched.
#include <iostream>
#include <string>

#include <nlohmann/json.hpp>

#include "overlay_server/server.hpp"
#include "overlay_test_support.hpp"

#ifdef OVERLAY_TEST_EMBEDDED_ASSETS
#include "context/asset_lookup.hpp"
#endif

namespace {

using nlohmann::json;

#ifndef OVERLAY_TEST_EMBEDDED_ASSETS
constexpr const char* kPage = R"(<!DOCTYPE html><html><head><meta charset="utf-8"><title>test source</title>
<script src="/assets/feed-test.js"></script></head><body><pre id="log"></pre></body></html>)";

// Follows the feed of the page's tab and writes each message on a line of its own; like the real page, stops the
// refresh the server sends the page with once it has loaded.
constexpr const char* kScript = R"(
window.addEventListener('load', () => window.stop(), { once: true });
window.addEventListener('DOMContentLoaded', () => {
  const tab = decodeURIComponent(location.pathname.split('/').filter(Boolean)[1]);
  const token = new URLSearchParams(location.search).get('t');
  const query = 'tab=' + encodeURIComponent(tab) + (token ? '&t=' + encodeURIComponent(token) : '');
  const socket = new WebSocket('ws://' + location.host + '/ws?' + query);
  socket.onopen = () => { document.body.dataset.feed = 'open'; };
  socket.onclose = () => { document.body.dataset.feed = 'closed'; };
  socket.onmessage = (event) => { document.getElementById('log').textContent += event.data + '\n'; };
});
)";
#endif

brevant::overlay_server::AssetProvider test_assets() {
#ifdef OVERLAY_TEST_EMBEDDED_ASSETS
  return std::make_shared<const brevant::overlay_server::AssetFunction>([](std::string_view path) {
    return brevant::context::load_overlay_asset(brevant::context::embedded_asset_table(), path);
  });
#else
  return brevant::overlay_test::fake_assets({{"index.html", kPage}, {"assets/feed-test.js", kScript}});
#endif
}

json reply_of(const brevant::CommandReply& reply) {
  if (reply) return {{"ok", *reply}};
  return {{"error", reply.error()}};
}

}  // namespace

int main(int argc, char** argv) {
  using namespace brevant::overlay_server;
  ObsServer server(ServerTimings{}, [] { return std::nullopt; });
  const auto wanted =
      argc > 1 ? static_cast<std::uint16_t>(std::stoul(argv[1])) : brevant::overlay_test::free_port_pair();
  auto port = server.start(test_assets(), wanted);
  if (!port) {
    std::cerr << port.error() << "\n";
    return 1;
  }
  std::cout << json{{"port", *port}}.dump() << std::endl;
  for (std::string line; std::getline(std::cin, line);) {
    json command = json::parse(line, nullptr, false);
    json reply;
    const std::string name = command.is_object() ? command.value("cmd", "") : "";
    if (name == "publish") {
      reply = reply_of(server.publish_frame(command["frame"]));
    } else if (name == "register") {
      auto topic = read_registration(command["topic"]);
      reply = topic ? reply_of(server.register_topic(*topic)) : json{{"error", topic.error()}};
    } else if (name == "unregister") {
      const json& given = command.contains("overlayId") ? command["overlayId"] : json();
      auto overlay = given.is_string() ? std::optional<std::string>(given.get<std::string>()) : std::nullopt;
      reply = reply_of(server.unregister_topic(command.value("tabId", ""), overlay));
    } else if (name == "info") {
      reply = reply_of(server.server_info());
    } else if (name == "lan") {
      reply = reply_of(server.set_lan_mode(command.value("enabled", false)));
    } else {
      reply = {{"error", "unknown command: " + line}};
    }
    std::cout << reply.dump() << std::endl;
  }
  return 0;
}
