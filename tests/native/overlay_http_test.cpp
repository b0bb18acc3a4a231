/*
 * Checks the overlay server's HTTP layer piece by piece: request heads, responses, query strings,
 * access rules, page routes and the setup page. Parsing, access and page building are tested as
 * plain functions from input to result, while reading a request and writing a response run over a
 * connected socket pair on which the test plays the client. Where data has to arrive while the
 * tested code is reading, a second thread sends it. Cases that wait for a deadline set a short one
 * through HttpTimings.
 */
#include <gtest/gtest.h>
#include <sys/socket.h>

#include <fstream>
#include <string>
#include <thread>

#include <nlohmann/json.hpp>

#include "overlay_http/access.hpp"
#include "overlay_http/pages.hpp"
#include "overlay_http/query.hpp"
#include "overlay_http/request.hpp"
#include "overlay_http/response.hpp"
#include "overlay_http/setup_page.hpp"
#include "overlay_test_support.hpp"

namespace brevant::overlay_http {
namespace {

using namespace std::chrono_literals;

// Two ends of one connection: the test keeps client, and server goes to the code under test.
struct Pair {
  Socket client;
  Socket server;
};

// Connected local sockets need no port or listener. The client's 10 s read timeout makes a missing
// reply end the read instead of hanging the run. EXPECT_EQ is used because a fatal assertion needs
// a function returning void.
Pair socket_pair() {
  int fds[2];
  EXPECT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
  Pair pair{Socket(fds[0]), Socket(fds[1])};
  (void)pair.client.set_read_timeout(10s);
  return pair;
}

// The headers are tiny ("X-0: v"), so 65 of them break the limit on their number and not the one
// on the size of the head.
std::string headers_of(int count) {
  std::string head;
  for (int i = 0; i < count; ++i) head += "X-" + std::to_string(i) + ": v\r\n";
  return head;
}

// 64 headers are the most that pass; one more makes the head invalid even though it is complete.
TEST(OverlayHttpHead, ParserBoundaries) {
  EXPECT_EQ(parse_request_head("GET / HTTP/1.1\r\n" + headers_of(64) + "\r\n").status, HeadStatus::complete);
  EXPECT_EQ(parse_request_head("GET / HTTP/1.1\r\n" + headers_of(65) + "\r\n").status, HeadStatus::invalid);
  // Bare line feeds, an unfamiliar method and HTTP/1.0 are all accepted.
  EXPECT_EQ(parse_request_head("BREW /pot?x=1 HTTP/1.0\n\n").status, HeadStatus::complete);
  // More bytes could still complete each of these, so they must not count as invalid, or a head
  // arriving in pieces would be refused. The last one has a finished header line and lacks just
  // the empty line that ends the head.
  for (const char* partial : {"", "GE", "GET /", "GET / HTTP/1.", "GET / HTTP/1.1\r", "GET / HTTP/1.1\r\nHost: a",
                              "GET / HTTP/1.1\r\nHost: a\r\n"}) {
    EXPECT_EQ(parse_request_head(partial).status, HeadStatus::incomplete) << partial;
  }
  // No further bytes can mend these: a doubled space, a parenthesis in the method, version 2.0, a
  // space in a header name, a control character in a value, a folded line, and a carriage return
  // without its line feed.
  for (const char* bad : {"GET  / HTTP/1.1\r\n\r\n", "G(T / HTTP/1.1\r\n\r\n", "GET / HTTP/2.0\r\n\r\n",
                          "GET / HTTP/1.1\r\nBad Name: x\r\n\r\n", "GET / HTTP/1.1\r\nX: a\x01\r\n\r\n",
                          "GET / HTTP/1.1\r\n folded\r\n\r\n", "GET / HTTP/1.1\rX\r\n\r\n"}) {
    EXPECT_EQ(parse_request_head(bad).status, HeadStatus::invalid) << bad;
  }
  auto head = parse_request_head("POST /a HTTP/1.1\r\nHost:  x \r\n\r\nbody");
  EXPECT_EQ(head.method, "POST");
  EXPECT_EQ(head.target, "/a");
  // 18 bytes of request line, 11 of the Host line and 2 of the empty line make 31: length ends
  // where the body begins.
  EXPECT_EQ(head.length, 31u);
}

TEST(OverlayHttpHead, HeaderValuesAreRepairedAndTrimmed) {
  // The byte FF is not valid UTF-8 and becomes the replacement character, EF BF BD. E3 80 80 is
  // the ideographic space, so trimming goes beyond ASCII blanks. The literal is split because the
  // b would otherwise be read as a further hex digit.
  auto pairs = collect_header_pairs({{"X-Name", "  a\xFF" "b \xE3\x80\x80"}, {"host", "x"}});
  EXPECT_EQ(pairs, (HeaderList{{"X-Name", "a\xEF\xBF\xBD" "b"}, {"host", "x"}}));
}

// A read may bring a single byte, so read_request has to gather the pieces until the empty line
// has arrived.
TEST(OverlayHttpHead, ReadsAHeadSentByteByByte) {
  auto [client, server] = socket_pair();
  std::thread sender([&] {
    for (char c : std::string("GET /x?y HTTP/1.1\r\nHost: h\r\n\r\nbody")) {
      (void)client.send_all(std::string_view(&c, 1));
      std::this_thread::sleep_for(1ms);
    }
  });
  auto request = read_request(std::move(server), HttpTimings{});
  // Joined before the fatal assertion: leaving the test with a joinable thread would terminate the
  // process.
  sender.join();
  ASSERT_TRUE(request);
  EXPECT_EQ(request->method, "GET");
  EXPECT_EQ(request->target, "/x?y");
  // The header was sent as "Host", so the lookup ignores case.
  EXPECT_EQ(request->header("HOST"), "h");
}

struct RefusalCase {
  const char* name;
  std::string sent;
  std::string reply_start;  // empty: no reply at all
};

TEST(OverlayHttpHead, RefusesBadOrOversizedHeadsAndGivesUpAtTheDeadline) {
  // The first head is complete but has one header too many and gets 400; the second passes
  // kHeadLimit without ending and gets 431. A client that sends too little until the deadline is
  // dropped without a reply.
  const RefusalCase cases[] = {
      {"65 headers", "GET / HTTP/1.1\r\n" + headers_of(65) + "\r\n", "HTTP/1.1 400 Bad Request\r\n"},
      {"unfinished at the limit", "GET / HTTP/1.1\r\nX: " + std::string(kHeadLimit, 'a'),
       "HTTP/1.1 431 Request Header Fields Too Large\r\n"},
      {"silent client", "", ""},
      {"partial head", "GET / HTTP/1.1\r\n", ""},
  };
  HttpTimings timings;
  // The client keeps its end open until it has read the reply, so draining can last up to its
  // deadline; this keeps the wait short.
  timings.drain_deadline = 100ms;
  for (const auto& c : cases) {
    // A refusal must not hang on how fast a busy machine delivers the bytes; silence meets a short deadline.
    timings.head_deadline = c.reply_start.empty() ? 200ms : 10s;
    auto [client, server] = socket_pair();
    // Sent from a thread because the oversized head may not fit the socket buffer, and sending it
    // before read_request runs could then block for good.
    std::thread sender([&] { (void)client.send_all(c.sent); });
    auto started = Clock::now();
    EXPECT_FALSE(read_request(std::move(server), timings)) << c.name;
    sender.join();
    std::string reply = overlay_test::read_until_closed(client);
    EXPECT_TRUE(reply.starts_with(c.reply_start)) << c.name << ": " << reply;
    // starts_with is true for an empty prefix whatever came back, so silence needs this exact
    // comparison. The elapsed time shows that the reader waited out the 200 ms and did not give up
    // at once.
    if (c.reply_start.empty()) {
      EXPECT_EQ(reply, "") << c.name;
      EXPECT_GE(Clock::now() - started, 200ms) << c.name;
    } else {
      // The body is the same for 400 and 431.
      EXPECT_TRUE(reply.ends_with("\r\n\r\nBad request")) << c.name;
    }
  }
}

TEST(OverlayHttpResponse, WritesTheFixedForm) {
  auto [client, server] = socket_pair();
  HttpTimings timings;
  timings.drain_deadline = 50ms;
  write_response(server, text_response(404, "Not found"), timings);
  // read_until_closed needs the end of the stream, which comes with this close.
  server.close();
  EXPECT_EQ(overlay_test::read_until_closed(client),
            "HTTP/1.1 404 Not Found\r\nContent-Type: text/plain; charset=utf-8\r\nContent-Length: 9\r\n"
            "Referrer-Policy: no-referrer\r\nContent-Security-Policy: default-src 'self'; img-src 'self' data:; "
            "base-uri 'none'; form-action 'none'\r\nX-Content-Type-Options: nosniff\r\nConnection: close\r\n\r\n"
            "Not found");
  // A code without a known reason phrase keeps the space after it, as in "299 " before the line
  // end.
  HttpResponse other = with_content_type(text_response(299, ""), "x/y");
  other.content_security_policy = "default-src 'none'";
  other.no_store = true;
  other.refresh_seconds = 3;
  // The Cache-Control and Refresh lines appear just when their fields are set, ahead of the
  // closing Connection line; the 404 above has neither.
  EXPECT_EQ(response_head(other),
            "HTTP/1.1 299 \r\nContent-Type: x/y\r\nContent-Length: 0\r\nReferrer-Policy: no-referrer\r\n"
            "Content-Security-Policy: default-src 'none'\r\nX-Content-Type-Options: nosniff\r\n"
            "Cache-Control: no-store\r\nRefresh: 3\r\nConnection: close\r\n\r\n");
}

TEST(OverlayHttpResponse, DrainingAfterTheReplyHasATotalDeadline) {
  auto [client, server] = socket_pair();
  std::atomic<bool> stop = false;
  // A byte every 20 ms keeps each read well within its timeout, and the thread stops only after
  // write_response has returned, so without a total deadline the draining would not end.
  std::thread trickle([&] {
    while (!stop) {
      (void)client.send_all("x");
      std::this_thread::sleep_for(20ms);
    }
  });
  HttpTimings timings;
  timings.drain_read_timeout = 1s;  // longer than the deadline: only the deadline can end the draining early
  timings.drain_deadline = 300ms;
  auto started = Clock::now();
  write_response(server, text_response("ok"), timings);
  auto took = Clock::now() - started;
  stop = true;
  trickle.join();
  EXPECT_LT(took, 2s);
  // The lower bound shows that the draining lasted to its deadline; the upper one leaves slack for
  // a busy machine.
  EXPECT_GE(took, 300ms);
}

TEST(OverlayHttpQuery, DecodesPercentAndPlusLikeTheBrowserSourceExpects) {
  // A percent sign without two hex digits behind it stays as text, so %2x and the final % pass
  // through unchanged.
  EXPECT_EQ(percent_decode("a%20b+c%2x%"), "a b c%2x%");
  // %e9 becomes U+00E9, which is C3 A9 in UTF-8, and %C3 becomes U+00C3, which is C3 83; the two
  // bytes are not joined into one UTF-8 sequence.
  EXPECT_EQ(percent_decode("%e9%C3"), "\xC3\xA9\xC3\x83");  // byte values as code points
  // The later t wins, the empty part between the two ampersands is skipped, x without an equals
  // sign gets an empty value, and "=v" is kept under an empty name.
  EXPECT_EQ(parse_query("t=1&&x&t=2&bg=chroma%3D%2300ff00&=v"),
            (QueryMap{{"t", "2"}, {"x", ""}, {"bg", "chroma=#00ff00"}, {"", "v"}}));
  // The first question mark splits the target; a later one belongs to the query.
  EXPECT_EQ(split_target("/ws?tab=a?b").query, "tab=a?b");
  EXPECT_EQ(split_target("/ws").query, "");
}

TEST(OverlayHttpAccess, HostNormalisationAndSplitting) {
  // Blanks, repeated schemes and trailing slashes are stripped and the rest is lower-cased, while
  // the port stays.
  EXPECT_EQ(normalize_host("  http://http://https://LocalHost:4984// "), "localhost:4984");
  EXPECT_EQ(split_host_port("[::1]:4984")->port, 4984);
  // The brackets stay part of an IPv6 host; without the closing one there is no result at all.
  EXPECT_EQ(split_host_port("[::1]")->host, "[::1]");
  EXPECT_FALSE(split_host_port("[::1"));
  EXPECT_EQ(split_host_port("a:+80")->port, 80);
  // 65536 is one above the highest port, so the split succeeds but yields no port.
  EXPECT_FALSE(split_host_port("a:65536")->port);
  // With two colons outside brackets nothing is split off: the whole text becomes the host.
  EXPECT_FALSE(split_host_port("a:b:c")->port);
  EXPECT_EQ(split_host_port("a:b:c")->host, "a:b:c");
}

// host and origin are optional so that a missing header differs from a blank one; the token
// travels in query under "t".
struct AccessCase {
  const char* name;
  bool lan;
  std::optional<std::string_view> host;
  std::optional<std::string_view> origin;
  bool needs_token;
  QueryMap query;
  bool loopback_peer;
  bool allowed;
};

TEST(OverlayHttpAccess, Table) {
  const std::string token = "0123456789abcdef0123456789abcdef";
  // Loopback mode refuses a remote peer and a foreign host, but accepts a missing or blank one.
  // LAN mode insists on a host and, where needs_token is set, on the exact token, trimmed but not
  // case-folded. In both, a host may omit the port but not name another. An origin has to match
  // the host; in LAN mode its port may differ.
  const AccessCase cases[] = {
      {"loopback: nothing", false, {}, {}, true, {}, true, true},
      {"loopback: localhost with port", false, "localhost:4984", {}, true, {}, true, true},
      {"loopback: other port", false, "127.0.0.1:4985", {}, true, {}, true, false},
      {"loopback: origin scheme and slash", false, "127.0.0.1:4984", "http://127.0.0.1:4984/", true, {}, true, true},
      {"loopback: origin null", false, "127.0.0.1:4984", "null", true, {}, true, false},
      {"loopback: forged origin", false, "127.0.0.1:4984", "http://evil.example", true, {}, true, false},
      {"loopback: LAN host", false, "192.168.1.5:4984", {}, true, {}, true, false},
      {"loopback: blank host and origin", false, "  ", " ", true, {}, true, true},
      {"loopback: token ignored", false, "[::1]", {}, true, {{"t", "wrong"}}, true, true},
      {"loopback: non-loopback peer", false, "127.0.0.1:4984", {}, false, {}, false, false},
      {"lan: no token on page", true, "192.168.1.5:4984", {}, true, {}, false, false},
      {"lan: right token", true, "192.168.1.5:4984", {}, true, {{"t", token}}, false, true},
      {"lan: padded token", true, "192.168.1.5", {}, true, {{"t", " " + token + " "}}, false, true},
      {"lan: upper-case token", true, "192.168.1.5", {}, true, {{"t", "0123456789ABCDEF0123456789ABCDEF"}}, false,
       false},
      {"lan: blank token", true, "192.168.1.5", {}, true, {{"t", "  "}}, false, false},
      {"lan: asset without token", true, "192.168.1.5:4984", {}, false, {}, false, true},
      {"lan: no host even for an asset", true, {}, {}, false, {}, false, false},
      {"lan: other port", true, "192.168.1.5:5000", {}, true, {{"t", token}}, false, false},
      {"lan: origin same host other port", true, "192.168.1.5:4984", "http://192.168.1.5:5173", true, {{"t", token}},
       false, true},
      {"lan: forged origin", true, "192.168.1.5:4984", "http://evil.example", true, {{"t", token}}, false, false},
      {"lan: origin null", true, "192.168.1.5:4984", "null", true, {{"t", token}}, false, false},
      {"lan: forged loopback host needs the token still", true, "127.0.0.1:4984", {}, true, {}, true, false},
  };
  for (const auto& c : cases) {
    // Loopback rules carry no token, which is why the case with a wrong one still passes.
    AccessRules rules{c.lan, 4984, c.lan ? std::optional(token) : std::nullopt};
    AccessRequest request{c.host, c.origin, c.needs_token, &c.query, c.loopback_peer};
    EXPECT_EQ(access_allowed(rules, request), c.allowed) << c.name;
  }
}

// The interface's router reads the same table, so the server serves the page only where the page takes the path.
TEST(OverlayHttpPages, TabPathsDecodeAsThePagesRouterDoes) {
  // The table is a JSON array of entries holding a path, a tab id and an overlay id. A null tab
  // means that the path must be refused; the overlay may be null or left out.
  std::ifstream file(TAB_PATH_CASES);
  const auto cases = nlohmann::json::parse(file);
  // An empty table would let the loop below pass without checking anything.
  ASSERT_FALSE(cases.empty());
  for (const auto& entry : cases) {
    const std::string path = entry.at(0);
    std::optional<TabRoute> expected;
    if (!entry.at(1).is_null()) {
      expected = TabRoute{entry.at(1), entry.size() > 2 && !entry.at(2).is_null()
                                           ? std::optional<std::string>(entry.at(2).get<std::string>())
                                           : std::nullopt};
    }
    EXPECT_EQ(parse_tab_path(path), expected) << path;
  }
}

TEST(OverlayHttpPages, AssetKeys) {
  EXPECT_EQ(asset_key_for_path("/assets/obsMain-Ab_1.js"), "assets/obsMain-Ab_1.js");
  EXPECT_EQ(asset_key_for_path("/assets/fonts/a.woff2"), "assets/fonts/a.woff2");
  // Empty, "." and ".." segments are refused, and so are the percent sign, backslash and space.
  // Decoded, "a%2Fb" would be the acceptable a/b, so its refusal shows that the path is judged as
  // it arrived.
  for (const char* refused : {"/assets/", "/assets/../x", "/assets/a//b", "/assets/a/", "/assets/./a",
                              "/assets/a%2Fb", "/assets/a\\b", "/assets/a b"}) {
    EXPECT_FALSE(asset_key_for_path(refused)) << refused;
  }
  EXPECT_EQ(content_type_for("assets/a.js"), "application/javascript");
  EXPECT_EQ(content_type_for("assets/a.jpeg"), "image/jpeg");
  // The last extension decides, so a.js.map is JSON. Extensions are matched by exact case, and one
  // that is not known falls back to application/octet-stream.
  EXPECT_EQ(content_type_for("assets/a.js.map"), "application/json");
  EXPECT_EQ(content_type_for("assets/a.mjs"), "application/octet-stream");
  EXPECT_EQ(content_type_for("assets/a.JS"), "application/octet-stream");
}

TEST(OverlayHttpPages, Backgrounds) {
  using Kind = PageBackground::Kind;
  EXPECT_EQ(parse_background("chroma=#00ff00"), (PageBackground{Kind::chroma, "00ff00"}));
  // A colour that is not six hex digits gives the default of its kind: 00FF00 for chroma, 0f172a
  // for solid. Leading # signs are dropped, however many, and the case of the digits is kept.
  EXPECT_EQ(parse_background("chroma=xyz"), (PageBackground{Kind::chroma, "00FF00"}));
  EXPECT_EQ(parse_background(" solid= "), (PageBackground{Kind::solid, "0f172a"}));
  EXPECT_EQ(parse_background("solid=##AbCdEf"), (PageBackground{Kind::solid, "AbCdEf"}));
  EXPECT_EQ(parse_background("solid=abc"), (PageBackground{Kind::solid, "0f172a"}));
  // Whatever is not recognised ends up transparent, including an upper-case CHROMA prefix: the
  // word "transparent" may have any case, the prefixes may not.
  for (std::optional<std::string_view> transparent : {std::optional<std::string_view>(), {"TransParent"}, {"CHROMA=00ff00"},
                                                      {"purple"}, {""}}) {
    EXPECT_EQ(parse_background(transparent), PageBackground{});
  }
  EXPECT_EQ(placeholder_page("a <b>", {Kind::chroma, "00ff00"}),
            "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><meta http-equiv=\"refresh\" content=\"3\">"
            "<title>OBS/vMix overlay</title></head><body "
            "style=\"margin:0;background:#00ff00;color:#cbd5e1;font-family:system-ui,sans-serif;display:flex;"
            "align-items:center;justify-content:center;height:100vh;\"><div style=\"font-size:14px;opacity:0.85;"
            "background:rgba(15,23,42,0.45);padding:10px 12px;border-radius:10px;\">a &lt;b&gt;</div></body></html>");
  // An ampersand produced by the escaping must not be escaped again, or < would come out as
  // &amp;lt;.
  EXPECT_EQ(escape_html("&<>\"'"), "&amp;&lt;&gt;&quot;&#39;");
}

TEST(OverlayHttpSetupPage, ListsTabsWithTheirAddresses) {
  SetupPageInput empty{"127.0.0.1", "127.0.0.1", 4984, false, std::nullopt, {}};
  std::string page = render_setup_page(empty);
  EXPECT_NE(page.find("<p>Listening on <code>http://127.0.0.1:4984</code> (bound to <code>127.0.0.1:4984</code>)</p>"
                      "<p>Loopback mode (localhost only). Token not required.</p>"),
            std::string::npos);
  EXPECT_NE(page.find("No tabs are currently registered"), std::string::npos);
  EXPECT_TRUE(page.starts_with("<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>OBS/vMix overlay</title>"));
  EXPECT_TRUE(page.ends_with("</body></html>"));

  SetupPageInput lan{"0.0.0.0", "192.168.1.5", 4984, true, "tok", {}};
  // Four topics make two cards. In the second, the name "Sunday & co" from the tab-wide topic wins
  // over "ignored", s1 comes from o1 because the tab-wide topic has no session id, and the
  // languages fr, de, de are listed once each in sorted order. o2 has no title, so its id stands
  // in.
  lan.topics = {
      {"t2", std::nullopt, {}, {}, {}, {}, {}},
      {"t<1?", std::nullopt, {}, "Sunday & co", "Hall", {}, "fr"},
      {"t<1?", "o1", "s1", "ignored", {}, "Lower third", "de"},
      {"t<1?", "o2", {}, {}, {}, {}, "de"},
  };
  page = render_setup_page(lan);
  EXPECT_NE(page.find("<p><strong>LAN mode enabled.</strong>"), std::string::npos);
  EXPECT_NE(page.find(
                "<div class=\"card\"><h3>Tab <code>t&lt;1?</code></h3><p>Session: <strong>Sunday &amp; co</strong></p>"
                "<p>Venue: <strong>Hall</strong></p><p class=\"muted\">Session ID: <code>s1</code></p>"
                "<p>Live languages: <code>de, fr</code></p>"
                "<p>Composite URL: <code>http://192.168.1.5:4984/tab/t&lt;1?&amp;t=tok</code><br/>"
                "Composite WS: <code>ws://192.168.1.5:4984/ws?tab=t&lt;1?&amp;t=tok</code></p><ul>"
                "<li><strong>Lower third</strong> (de)<br/><code>http://192.168.1.5:4984/tab/t&lt;1?/overlay/o1&amp;t=tok"
                "</code><br/><code>ws://192.168.1.5:4984/ws?tab=t&lt;1?&amp;overlay=o1&amp;t=tok</code></li>"
                "<li><strong>o2</strong> (de)"),
            std::string::npos)
      << page;
  // t2 has no session or venue, so those paragraphs are left out, while missing languages are
  // spelled out as "none".
  EXPECT_NE(page.find("<h3>Tab <code>t2</code></h3><p>Live languages: <code>none</code></p>"
                      "<p>Composite URL: <code>http://192.168.1.5:4984/tab/t2?t=tok</code>"),
            std::string::npos);
  EXPECT_NE(page.find("No individual overlay topics in this tab yet."), std::string::npos);
  // The ids differ at their second byte, where "2" (0x32) sorts before "<" (0x3C).
  EXPECT_LT(page.find("Tab <code>t2"), page.find("Tab <code>t&lt;1?"));  // byte order of tab ids
}

}  // namespace
}  // namespace brevant::overlay_http
