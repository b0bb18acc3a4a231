// A page's message over the command bridge: read within its bounds, its arguments decoded as commands decode
// them, and the answers' texts, whose errors stay short.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include <nlohmann/json.hpp>

#include "platform/command_args.hpp"
#include "platform/page_message.hpp"

namespace {

using namespace brevant;

// What a cut error may add to its bound: the note of how much it left out.
constexpr std::size_t cut_note_bytes = 40;

void check_answer(const CommandReply& reply) {
  auto answer = nlohmann::json::parse(platform::page_answer_text(reply), nullptr, false);
  if (!answer.is_object()) __builtin_trap();
  if (!reply) {
    const auto& error = answer.at("error").get_ref<const std::string&>();
    if (error.size() > platform::page_error_max_bytes + cut_note_bytes) __builtin_trap();
  }
}

template <class T>
CommandReply reply_of(const std::expected<T, std::string>& read) {
  if (!read) return std::unexpected(read.error());
  return nlohmann::ordered_json(*read);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto call = platform::read_page_call(std::string_view(reinterpret_cast<const char*>(data), size));
  if (!call) {
    check_answer(std::unexpected(call.error()));
    return 0;
  }
  const platform::CommandArgs args(call->command, call->args);
  for (std::string_view key : {"enabled", "key", "frame"}) {
    check_answer(reply_of(args.boolean(key)));
    check_answer(reply_of(args.text(key)));
    check_answer(reply_of(args.value(key)));
  }
  check_answer(nlohmann::ordered_json(call->args));
  return 0;
}
