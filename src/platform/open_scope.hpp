#pragma once
// The shell-open plugin's scope: which addresses may be opened in the user's browser.

#include <expected>
#include <memory>
#include <string>
#include <string_view>

struct _GRegex;

namespace brevant::platform {

class OpenScope {
 public:
  // Compiles the configured pattern anchored at both ends, so that it has to match the whole address.
  static std::expected<OpenScope, std::string> compile(std::string_view pattern);

  // The address exactly as given, case-sensitively, with no normalisation first.
  bool allows(std::string_view url) const;

 private:
  explicit OpenScope(std::shared_ptr<_GRegex> regex) : regex_(std::move(regex)) {}
  std::shared_ptr<_GRegex> regex_;
};

}  // namespace brevant::platform
