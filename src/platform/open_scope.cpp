#include "platform/open_scope.hpp"

#include "platform/concat.hpp"

#include <glib.h>

namespace brevant::platform {

std::expected<OpenScope, std::string> OpenScope::compile(std::string_view pattern) {
  std::string anchored = concat("\\A(?:", pattern, ")\\z");
  GError* error = nullptr;
  GRegex* regex = g_regex_new(anchored.c_str(), G_REGEX_OPTIMIZE, GRegexMatchFlags(0), &error);
  if (regex == nullptr) {
    std::string message = concat("the open pattern does not compile: ", error->message);
    g_error_free(error);
    return std::unexpected(message);
  }
  return OpenScope(std::shared_ptr<_GRegex>(regex, g_regex_unref));
}

bool OpenScope::allows(std::string_view url) const {
  return g_regex_match_full(regex_.get(), url.data(), static_cast<gssize>(url.size()), 0, GRegexMatchFlags(0),
                            nullptr, nullptr);
}

}  // namespace brevant::platform
