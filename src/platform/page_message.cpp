#include "platform/page_message.hpp"

#include "platform/concat.hpp"
#include "platform/json_reader.hpp"

namespace brevant::platform {
namespace {

using nlohmann::json;

constexpr std::string_view not_a_call = "the bridge message is not a command call";
// What an error cut in its middle keeps of its end, where refusals say what they expected.
constexpr std::size_t error_tail_bytes = 128;

// Reads the text without building anything, to its end or to its first array or object deeper than the bound.
class DepthCheck {
 public:
  bool too_deep() const { return too_deep_; }

  bool null() { return true; }
  bool boolean(bool) { return true; }
  bool number_integer(json::number_integer_t) { return true; }
  bool number_unsigned(json::number_unsigned_t) { return true; }
  bool number_float(json::number_float_t, const json::string_t&) { return true; }
  bool string(json::string_t&) { return true; }
  bool binary(json::binary_t&) { return true; }
  bool key(json::string_t&) { return true; }
  bool start_object(std::size_t) { return enter(); }
  bool start_array(std::size_t) { return enter(); }
  bool end_object() { return leave(); }
  bool end_array() { return leave(); }
  bool parse_error(std::size_t, const std::string&, const json::exception&) { return false; }

 private:
  bool enter() {
    too_deep_ = ++depth_ > page_message_max_depth;
    return !too_deep_;
  }
  bool leave() {
    --depth_;
    return true;
  }

  std::size_t depth_ = 0;
  bool too_deep_ = false;
};

std::string cut_in_middle(const std::string& text) {
  if (text.size() <= page_error_max_bytes) return text;
  std::string_view head = json_reader::head_of(text, page_error_max_bytes - error_tail_bytes);
  std::string_view tail = json_reader::tail_of(text, error_tail_bytes);
  return concat(head, "… (", text.size() - head.size() - tail.size(), " bytes left out) …", tail);
}

}  // namespace

std::expected<PageCall, std::string> read_page_call(std::string_view message) {
  if (message.size() > page_message_max_bytes) {
    return std::unexpected(concat("the bridge message is too large: ", message.size(), " bytes, at most ",
                                  page_message_max_bytes));
  }
  DepthCheck depth;
  if (!json::sax_parse(message, &depth)) {
    if (depth.too_deep()) {
      return std::unexpected(
          concat("the bridge message nests deeper than ", page_message_max_depth, " levels"));
    }
    return std::unexpected(std::string(not_a_call));
  }
  json call = json::parse(message, nullptr, false);
  if (!call.is_object()) return std::unexpected(std::string(not_a_call));
  auto command = call.find("command");
  if (command == call.end() || !command->is_string()) return std::unexpected(std::string(not_a_call));
  auto args = call.find("args");
  return PageCall{std::move(command->get_ref<std::string&>()),
                  args == call.end() ? json::object() : std::move(*args)};
}

std::string page_json_text(const nlohmann::ordered_json& value) {
  return value.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

std::string page_answer_text(const CommandReply& reply) {
  if (reply) return page_json_text({{"value", *reply}});
  return page_json_text({{"error", cut_in_middle(reply.error())}});
}

}  // namespace brevant::platform
