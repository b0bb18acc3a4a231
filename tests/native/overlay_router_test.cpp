/*
 * Drives a running overlay server over real sockets and checks who is let in, what each path
 * returns and which headers go with it. Every test starts from a server in loopback mode with one
 * registered topic, and some then switch it to LAN mode, where a token is needed for the pages.
 * Requests are written as raw text, so a test controls Host and Origin exactly. Switching mode
 * replaces the listener but the tests go on using the same port.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <string>

#include "overlay_server/server.hpp"
#include "overlay_test_support.hpp"

namespace brevant::overlay_server {
namespace {

using overlay_test::body_of;
using overlay_test::round_trip;
using overlay_test::status_of;

// The index.html body differs from the setup page generated at "/", so a test can tell from the
// body which of the two was served.
const std::map<std::string, std::string> kAssets = {
    {"index.html", "<html>browser source</html>"},
    {"assets/obsMain-abc.js", "console.log(1)"},
    {"assets/mod-abc.mjs", "export {}"},
};

// Each line in headers must bring its own CRLF, since the last one added here forms the blank line
// that ends the head. With empty headers the request has no Host at all, which some rows rely on.
std::string request(const std::string& target, const std::string& headers, const std::string& method = "GET") {
  return method + " " + target + " HTTP/1.1\r\n" + headers + "\r\n";
}

class OverlayRouter : public ::testing::Test {
 protected:
  void SetUp() override {
    // The port comes from the server's return value and every later request uses it, so this must
    // run before host_header() is called.
    port_ = *server_.start(overlay_test::fake_assets(kAssets), overlay_test::free_port_pair());
    // Registration answers JSON null on success. The topic has both a tab and an overlay id, so
    // /tab/t1/overlay/o1 is known while o2 is not.
    ASSERT_EQ(server_.register_topic({"t1", "o1", "s1", {}, {}, {}, "de"}), nlohmann::json(nullptr));
  }

  // Call this before building a URL that needs the token: the value is handed out by the switch
  // itself, and a later switch may replace it.
  std::string lan_on() {
    auto info = server_.set_lan_mode(true);
    return info->at("lanToken");
  }

  std::string host_header() const { return "Host: 127.0.0.1:" + std::to_string(port_) + "\r\n"; }

  std::atomic<bool> address_known_ = true;  // while false every switch to LAN mode restarts with a new token
  // The callback stands in for the lookup of the machine's LAN address, so results don't depend on
  // the network of the test host. It reads address_known_ through this, which is why that flag is
  // declared first: it is initialised before the server and destroyed after it.
  ObsServer server_{ServerTimings{}, [this]() -> std::optional<std::string> {
    if (address_known_) return "192.168.1.50";
    return std::nullopt;
  }};
  std::uint16_t port_ = 0;
};

struct RouteCase {
  const char* name;
  std::string target;
  std::string headers;
  int status;
};

TEST_F(OverlayRouter, LoopbackAccessTable) {
  const std::string p = std::to_string(port_);
  // In loopback mode a missing Host or Origin is accepted, but one that is present must match: the
  // port off by one gives 403, and so does the literal origin "null". The 404 row shows that an
  // accepted caller still reaches routing.
  const RouteCase cases[] = {
      {"neither host nor origin", "/", "", 200},
      {"localhost with port", "/", "Host: localhost:" + p + "\r\n", 200},
      {"ipv6 loopback", "/index.html", "Host: [::1]:" + p + "\r\n", 200},
      {"another port", "/", "Host: 127.0.0.1:" + std::to_string(port_ + 1) + "\r\n", 403},
      {"origin with scheme and slash", "/", host_header() + "Origin: http://127.0.0.1:" + p + "/\r\n", 200},
      {"origin null", "/", host_header() + "Origin: null\r\n", 403},
      {"forged origin", "/ws?tab=t1", host_header() + "Origin: http://evil.example\r\n", 403},
      {"forged host", "/tab/t1", "Host: evil.example\r\n", 403},
      {"asset", "/assets/obsMain-abc.js", host_header(), 200},
      {"no route", "/nothing", host_header(), 404},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(status_of(round_trip(port_, request(c.target, c.headers))), c.status) << c.name;
  }
}

TEST_F(OverlayRouter, LanAccessTable) {
  const std::string token = lan_on();
  const std::string p = std::to_string(port_);
  const std::string lan_host = "Host: 192.168.1.50:" + p + "\r\n";
  // The token is trimmed, so %20 on both sides is accepted, but compared with case. Assets need no
  // token, yet they still need an acceptable Host. An Origin may use another port, as 5173 does,
  // provided its host matches. A loopback Host no longer suffices for a page once LAN mode is on.
  const RouteCase cases[] = {
      {"page without token", "/", lan_host, 403},
      {"page with token", "/?t=" + token, lan_host, 200},
      {"lan address without port", "/?t=" + token, "Host: 192.168.1.50\r\n", 200},
      {"another port", "/?t=" + token, "Host: 192.168.1.50:" + std::to_string(port_ + 1) + "\r\n", 403},
      {"padded token", "/index.html?t=%20" + token + "%20", lan_host, 200},
      {"upper-case token", "/?t=" + [&] { std::string up = token; for (char& c : up) c = static_cast<char>(toupper(c)); return up; }(), lan_host, 403},
      {"blank token", "/?t=", lan_host, 403},
      {"asset without token", "/assets/obsMain-abc.js", lan_host, 200},
      {"asset without host", "/assets/obsMain-abc.js", "", 403},
      {"dev-server origin, same host", "/?t=" + token, lan_host + "Origin: http://192.168.1.50:5173\r\n", 200},
      {"forged origin", "/?t=" + token, lan_host + "Origin: https://evil.example\r\n", 403},
      {"origin null", "/?t=" + token, lan_host + "Origin: null\r\n", 403},
      {"forged loopback host does not replace the token", "/", host_header(), 403},
      {"feed without token", "/ws?tab=t1", lan_host, 403},
      {"tab page without token", "/tab/t1", lan_host, 403},
      {"tab page with token", "/tab/t1?t=" + token, lan_host, 200},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(status_of(round_trip(port_, request(c.target, c.headers))), c.status) << c.name;
  }
}

TEST_F(OverlayRouter, ConnectionsOfAReplacedListenerAreEndedUnanswered) {
  const std::string lan_host = "Host: 192.168.1.50:" + std::to_string(port_) + "\r\n";
  // Returns an idle connection that the current listener has already taken. The probe uses an
  // unknown path because it gives 404 in LAN mode too, without a token.
  auto accepted_now = [&] {
    overlay_http::Socket connection = overlay_test::connect_loopback(port_);
    // Accepts happen in order: once a later connection is answered, this one has been accepted.
    EXPECT_EQ(status_of(round_trip(port_, request("/nothing", host_header()))), 404);
    return connection;
  };
  // The result of sending is ignored because the server may already have closed the connection;
  // only the bytes read back matter, and an empty string means no reply at all.
  auto answer = [&](overlay_http::Socket& connection, const std::string& sent) {
    (void)connection.send_all(sent);
    return overlay_test::read_until_closed(connection);
  };

  // Back to loopback: the LAN connections get no answer, neither for a page nor for the feed.
  const std::string token = lan_on();
  // Both connections must be accepted before the switch, otherwise the new listener could take
  // them and answer.
  overlay_http::Socket page = accepted_now(), feed = accepted_now();
  ASSERT_TRUE(server_.set_lan_mode(false));
  EXPECT_EQ(answer(page, request("/?t=" + token, lan_host)), "");
  EXPECT_EQ(answer(feed, request("/ws?tab=t1&t=" + token,
                                 lan_host + "Connection: Upgrade\r\nUpgrade: websocket\r\nSec-WebSocket-Key: x\r\n")),
            "");
  EXPECT_EQ(status_of(round_trip(port_, request("/", host_header()))), 200);

  // A new token in LAN mode: the old one dies with the listener that issued it.
  address_known_ = false;
  const std::string first = lan_on();
  overlay_http::Socket old_token = accepted_now();
  const std::string second = lan_on();
  // With equal tokens the checks below would prove nothing, so the test stops here.
  ASSERT_NE(first, second);
  EXPECT_EQ(answer(old_token, request("/?t=" + first, lan_host)), "");
  // A fresh connection with the old token reaches the new listener and gets a proper 403, unlike
  // the old connection, which got no bytes.
  EXPECT_EQ(status_of(round_trip(port_, request("/?t=" + first, lan_host))), 403);
  EXPECT_EQ(status_of(round_trip(port_, request("/?t=" + second, lan_host))), 200);
}

TEST_F(OverlayRouter, AssetsAndTheirPathRules) {
  std::string reply = round_trip(port_, request("/assets/obsMain-abc.js", host_header()));
  EXPECT_NE(reply.find("Content-Type: application/javascript\r\n"), std::string::npos);
  EXPECT_EQ(body_of(reply), "console.log(1)");
  // Of the two script extensions only .js is expected to have its own content type; .mjs gets the
  // generic one.
  EXPECT_NE(round_trip(port_, request("/assets/mod-abc.mjs", host_header())).find("application/octet-stream"),
            std::string::npos);
  EXPECT_EQ(status_of(round_trip(port_, request("/assets/missing.js", host_header()))), 404);
  // Parent steps, empty segments and an empty asset name are refused rather than looked up. The
  // last path shows that %2e%2e is decoded before the check, so it counts as "..".
  for (const char* refused : {"/assets/../x", "/assets/a//b", "/assets/", "/assets/%2e%2e/index.html"}) {
    EXPECT_EQ(body_of(round_trip(port_, request(refused, host_header()))), "Forbidden") << refused;
  }
  // Without the trailing slash this isn't an asset path, so it ends as an unknown route instead of
  // a refused one.
  EXPECT_EQ(body_of(round_trip(port_, request("/assets", host_header()))), "Not found");
}

TEST_F(OverlayRouter, TabPagesAndPlaceholders) {
  // Only an overlay topic exists: the composite page still counts as registered.
  std::string composite = round_trip(port_, request("/tab/t1/", host_header(), "HEAD"));
  EXPECT_NE(composite.find("Content-Type: text/html; charset=utf-8\r\n"), std::string::npos);
  EXPECT_EQ(body_of(composite), "<html>browser source</html>");
  EXPECT_NE(composite.find("\r\nRefresh: 3\r\n"), std::string::npos) << "a page whose script never came loads again";
  EXPECT_EQ(body_of(round_trip(port_, request("/tab/t1/overlay/o1", host_header()))), "<html>browser source</html>");
  // Paths the page's router would not take are not served the page.
  for (const char* unparsed : {"/tab/t1/x", "/tab/%FF", "/tab/t1/overlay/%E9"}) {
    // %FF and %E9 alone are not valid UTF-8 once decoded, and /tab/t1/x has a segment that fits no
    // page form.
    EXPECT_EQ(body_of(round_trip(port_, request(unparsed, host_header()))), "Not found") << unparsed;
  }

  // The bg value decodes to chroma=#00ff00. The # has to be encoded, or a browser would take the
  // rest as a fragment and not send it.
  std::string missing = body_of(round_trip(port_, request("/tab/t1/overlay/o2?bg=chroma%3D%2300ff00", host_header())));
  EXPECT_NE(missing.find("background:#00ff00;"), std::string::npos);
  EXPECT_NE(missing.find("language not enabled - add it in the app"), std::string::npos);

  ASSERT_TRUE(server_.start(overlay_test::fake_assets({}), port_));  // a provider without the page
  // The colour after "solid=" is empty, so the placeholder falls back to #0f172a. The port is
  // still right because the restart was given port_.
  std::string no_bundle = body_of(round_trip(port_, request("/tab/t1?bg=solid=", host_header())));
  EXPECT_NE(no_bundle.find("overlay bundle not found - build source/overlay first"), std::string::npos);
  EXPECT_NE(no_bundle.find("background:#0f172a;"), std::string::npos);
}

// The token in a LAN page's address never leaves in a Referer, and the pages load nothing from elsewhere.
TEST_F(OverlayRouter, EveryReplyCarriesTheReferrerAndContentPolicies) {
  // Two policies are told apart: bundle pages, assets and 404 replies may load from their own
  // origin, while the setup page and placeholders may load nothing and use only inline styles.
  const std::string page_policy =
      "Content-Security-Policy: default-src 'self'; img-src 'self' data:; base-uri 'none'; form-action 'none'\r\n";
  const std::string inline_style_policy =
      "Content-Security-Policy: default-src 'none'; style-src 'unsafe-inline'; base-uri 'none'; form-action "
      "'none'\r\n";
  const std::pair<std::string, const std::string*> cases[] = {
      {"/tab/t1", &page_policy},
      {"/assets/obsMain-abc.js", &page_policy},
      {"/assets/missing.js", &page_policy},
      {"/nothing-here", &page_policy},
      {"/", &inline_style_policy},
      {"/tab/t1/overlay/o2", &inline_style_policy},
  };
  for (const auto& [target, policy] : cases) {
    // Only the first 600 bytes are searched and printed, which keeps page bodies out of long
    // failure messages.
    const std::string head = round_trip(port_, request(target, host_header())).substr(0, 600);
    EXPECT_NE(head.find("\r\nReferrer-Policy: no-referrer\r\n"), std::string::npos) << target << ": " << head;
    // The leading CRLF makes the header start its own line, so a longer header name ending in the
    // same text can't match.
    EXPECT_NE(head.find("\r\n" + *policy), std::string::npos) << target << ": " << head;
    EXPECT_NE(head.find("\r\nX-Content-Type-Options: nosniff\r\n"), std::string::npos) << target << ": " << head;
    EXPECT_EQ(head.find("Cache-Control"), std::string::npos) << target << ": no token in its address";
  }
  const std::string token = lan_on();
  const std::string refused = round_trip(port_, request("/tab/t1", host_header()));
  EXPECT_EQ(status_of(refused), 403);
  // The joined text also fixes the order: the content policy must come directly after
  // Referrer-Policy, in a refusal as well.
  EXPECT_NE(refused.find("\r\nReferrer-Policy: no-referrer\r\n" + page_policy), std::string::npos) << refused;
  EXPECT_NE(round_trip(port_, request("/tab/t1?t=" + token, host_header())).find(page_policy), std::string::npos);
  // The pages whose address holds the token are kept in no cache; the assets, which carry none, may be.
  for (const std::string& target : {"/?t=" + token, "/tab/t1?t=" + token, "/tab/t1/overlay/o2?t=" + token}) {
    const std::string head = round_trip(port_, request(target, host_header())).substr(0, 600);
    EXPECT_NE(head.find("\r\nCache-Control: no-store\r\n"), std::string::npos) << target << ": " << head;
  }
  const std::string asset = round_trip(port_, request("/assets/obsMain-abc.js", host_header())).substr(0, 600);
  EXPECT_EQ(asset.find("Cache-Control"), std::string::npos) << asset;
}

TEST_F(OverlayRouter, SetupPageFollowsTheState) {
  std::string page = body_of(round_trip(port_, request("/", host_header(), "POST")));
  EXPECT_NE(page.find("Loopback mode (localhost only)"), std::string::npos);
  // The setup page lists a ready address for the registered topic, built from the loopback address
  // and the actual port.
  EXPECT_NE(page.find("<code>http://127.0.0.1:" + std::to_string(port_) + "/tab/t1/overlay/o1</code>"),
            std::string::npos);

  const std::string token = lan_on();
  page = body_of(round_trip(port_, request("/?t=" + token, "Host: 192.168.1.50\r\n")));
  EXPECT_NE(page.find("LAN mode enabled."), std::string::npos);
  // After the switch the same topic is still listed, now with the LAN address and the token, so
  // the link works from another machine. The port is in the link although the request's Host had
  // none.
  EXPECT_NE(page.find("http://192.168.1.50:" + std::to_string(port_) + "/tab/t1/overlay/o1?t=" + token),
            std::string::npos);
}

TEST_F(OverlayRouter, PoisonedStateGivesInternalError) {
  try {
    // The guard must still be held when the exception is thrown: unwinding destroys it during the
    // throw, and that is what marks the state as poisoned. The empty catch lets the test go on to
    // send a request.
    auto state = server_.shared()->state.lock();
    throw std::runtime_error("holder failed");
  } catch (const std::runtime_error&) {
  }
  // The server must still answer after that, with a 500 and a fixed body that reveals nothing of
  // the exception's text.
  std::string reply = round_trip(port_, request("/", host_header()));
  EXPECT_EQ(status_of(reply), 500);
  EXPECT_EQ(body_of(reply), "Internal error");
}

}  // namespace
}  // namespace brevant::overlay_server
