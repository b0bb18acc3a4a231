/*
 * Stores the bind mode as one word in a small text file; keep writes a neighbouring file first and
 * renames it over the old one, so lan never reads a half-written word.
 */
#include "overlay_server/bind_mode_record.hpp"

#include <fstream>
#include <string>
#include <system_error>

namespace brevant::overlay_server {
namespace {

constexpr const char* kLoopback = "loopback";
constexpr const char* kLan = "lan";

}  // namespace

bool BindModeRecord::lan() const {
  std::ifstream file(file_);
  std::string mode;
  // A missing or empty file fails the extraction and counts as LAN mode.
  return !(file >> mode) || mode != kLoopback;
}

Status BindModeRecord::keep(bool lan) const {
  const auto failed = [&](const std::string& what) {
    return std::unexpected("could not keep the OBS server's bind mode in " + file_.string() + ": " + what);
  };
  std::error_code error;
  std::filesystem::create_directories(file_.parent_path(), error);
  if (error) return failed(error.message());
  std::filesystem::path written = file_;
  written += ".new";
  {
    std::ofstream file(written, std::ios::trunc);
    file << (lan ? kLan : kLoopback) << '\n';
    // Closing flushes the buffer, so the test below also catches late write errors before the
    // rename.
    file.close();
    if (!file) return failed("writing " + written.string() + " failed");
  }
  std::filesystem::rename(written, file_, error);
  if (error) return failed(error.message());
  return {};
}

}  // namespace brevant::overlay_server
