#pragma once
// What the shell is built from: the built-in configuration, the embedded assets and the permission check.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/result.hpp"
#include "platform/window.hpp"

namespace brevant::platform {

// One embedded asset as the web views and the overlay server receive it.
struct Asset {
  std::vector<std::uint8_t> bytes;  // decompressed
  std::string mime_type;
  std::optional<std::string> content_security_policy;  // set for HTML pages
};

// Resolves a path into the embedded assets ("index.html", "/assets/x.js", "index.html?window=overlay").
using AssetResolver = std::function<std::optional<Asset>(std::string_view path)>;

// Decides whether the window with this label may make this call (command and named arguments); the error
// is the refusal text.
using Authority =
    std::function<Status(std::string_view window_label, std::string_view command, const nlohmann::json& args)>;

struct PackageInfo {
  std::string name;
  std::string version;
  std::string authors;
  std::string description;
  std::string program_name;
};

struct RgbaImage {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> rgba;  // rows top to bottom, 4 bytes a pixel
};

struct ShellContext {
  std::string product_name;
  std::string identifier;
  std::string content_security_policy;
  std::vector<WindowConfig> windows;
  // Whole-address pattern (unanchored) of what the shell-open plugin may open.
  std::string open_pattern;
  PackageInfo package;
  RgbaImage default_window_icon;
  AssetResolver assets;
  Authority authority;
};

}  // namespace brevant::platform
