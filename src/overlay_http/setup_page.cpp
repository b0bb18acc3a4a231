/*
 * Renders the setup page as one HTML string. build_cards first groups the flat topic list into one
 * card per tab, then render_card appends each card to the page, with the composite addresses and
 * those of the single overlays. Every address passes through with_lan_token, so a token in the
 * input reaches all of them. Values from the input are escaped where they enter the HTML. The
 * cards borrow from the input's topics, which must stay unchanged until rendering is done.
 */
#include "overlay_http/setup_page.hpp"

#include <map>
#include <set>

#include "overlay_http/pages.hpp"

namespace brevant::overlay_http {
namespace {

struct TabCard {
  std::optional<std::string> session_id;
  std::optional<std::string> session_name;
  std::optional<std::string> venue_name;
  std::set<std::string> languages;
  // Points into the vector given to build_cards, so a card must not outlive that vector or see it
  // reallocated.
  std::vector<const SetupTopic*> overlays;
};

// The map orders the cards by tab id, whatever the order of the topics; within a card the overlays
// keep the topic order.
std::map<std::string, TabCard> build_cards(const std::vector<SetupTopic>& topics) {
  std::map<std::string, TabCard> cards;
  for (const auto& topic : topics) {
    // The card is made even for a topic without an overlay_id, so such a tab still gets its
    // composite addresses.
    TabCard& card = cards[topic.tab_id];
    // The first topic that has a value wins and later ones only fill gaps: with session names
    // none, "A", "B" the card shows "A".
    if (!card.session_id) card.session_id = topic.session_id;
    if (!card.session_name) card.session_name = topic.session_name;
    if (!card.venue_name) card.venue_name = topic.venue_name;
    if (topic.language) card.languages.insert(*topic.language);
    if (topic.overlay_id) card.overlays.push_back(&topic);
  }
  return cards;
}

std::string joined_languages(const std::set<std::string>& languages) {
  if (languages.empty()) return "none";
  std::string out;
  for (const auto& language : languages) {
    if (!out.empty()) out += ", ";
    out += language;
  }
  return out;
}

void render_card(std::string& page, const std::string& tab_id, const TabCard& card, const SetupPageInput& input,
                 const std::string& http_base, const std::string& ws_base) {
  // The token is added before escaping, so that the escaping covers the token and the separators
  // of the query as well.
  auto address = [&](std::string text) { return escape_html(with_lan_token(std::move(text), input.lan_token)); };
  page += "<div class=\"card\"><h3>Tab <code>" + escape_html(tab_id) + "</code></h3>";
  if (card.session_name) page += "<p>Session: <strong>" + escape_html(*card.session_name) + "</strong></p>";
  if (card.venue_name) page += "<p>Venue: <strong>" + escape_html(*card.venue_name) + "</strong></p>";
  if (card.session_id) page += "<p class=\"muted\">Session ID: <code>" + escape_html(*card.session_id) + "</code></p>";
  page += "<p>Live languages: <code>" + escape_html(joined_languages(card.languages)) + "</code></p>";
  page += "<p>Composite URL: <code>" + address(http_base + "/tab/" + tab_id) + "</code><br/>Composite WS: <code>" +
          address(ws_base + "/ws?tab=" + tab_id) + "</code></p>";
  if (card.overlays.empty()) {
    page += "<p class=\"muted\">No individual overlay topics in this tab yet.</p>";
  } else {
    page += "<ul>";
    for (const SetupTopic* overlay : card.overlays) {
      // build_cards lists only topics that have an overlay_id, so the optional holds a value here.
      const std::string& overlay_id = *overlay->overlay_id;
      page += "<li><strong>" + escape_html(overlay->overlay_name.value_or(overlay_id)) + "</strong> (" +
              escape_html(overlay->language.value_or("n/a")) + ")<br/><code>" +
              address(http_base + "/tab/" + tab_id + "/overlay/" + overlay_id) + "</code><br/><code>" +
              address(ws_base + "/ws?tab=" + tab_id + "&overlay=" + overlay_id) + "</code></li>";
    }
    page += "</ul>";
  }
  page += "</div>";
}

}  // namespace

std::string with_lan_token(std::string address, const std::optional<std::string>& token) {
  if (!token) return address;
  // The separator depends on whether a query has begun: "/tab/a" with token "x" becomes
  // "/tab/a?t=x", while "/ws?tab=a" becomes "/ws?tab=a&t=x".
  address += address.find('?') == std::string::npos ? "?t=" : "&t=";
  return address + *token;
}

std::string render_setup_page(const SetupPageInput& input) {
  const std::string port = std::to_string(input.port);
  const std::string http_base = "http://" + input.display_host + ":" + port;
  const std::string ws_base = "ws://" + input.display_host + ":" + port;
  std::string page =
      "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>OBS/vMix overlay</title><style>"
      "body{font-family:system-ui,sans-serif;background:#0f172a;color:#e2e8f0;padding:24px}"
      "code{color:#f8fafc;background:#1e293b;padding:2px 4px;border-radius:4px}"
      "a{color:#7dd3fc}"
      ".card{border:1px solid #334155;border-radius:10px;padding:14px;margin-bottom:12px}"
      ".muted{color:#94a3b8}"
      "</style></head><body><h1>OBS/vMix overlay</h1>";
  page += "<p>Listening on <code>" + escape_html(http_base) + "</code> (bound to <code>" +
          escape_html(input.bind_host + ":" + port) + "</code>)</p>";
  // lan_enabled chooses only this notice; whether the addresses carry a token depends on lan_token
  // alone.
  page += input.lan_enabled ? "<p><strong>LAN mode enabled.</strong> Anyone with the full link and token can read "
                              "captions on this network.</p>"
                            : "<p>Loopback mode (localhost only). Token not required.</p>";
  page += "<p class=\"muted\">Recommended sizes: composite 1920x1080, lower-third 1920x200, QR 800x800.</p>"
          "<h2>Setup</h2><ol><li>OBS: add Browser Source, paste composite or overlay URL.</li>"
          "<li>vMix: add Web Browser input and paste the same URL.</li>"
          "<li>Keep this app open so WebSocket reconnect can heal after restarts.</li></ol>";
  const auto cards = build_cards(input.topics);
  if (cards.empty()) {
    page += "<p class=\"muted\">No tabs are currently registered. Enable an overlay language in the app first.</p>";
  }
  for (const auto& [tab_id, card] : cards) render_card(page, tab_id, card, input, http_base, ws_base);
  page += "</body></html>";
  return page;
}

}  // namespace brevant::overlay_http
