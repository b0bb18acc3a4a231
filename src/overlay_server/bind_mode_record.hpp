#pragma once
// The bind mode the host chose last, kept in a file of its own so that the next start listens in it at once,
// rather than in loopback mode until the control window asks for the host's mode.

#include <filesystem>

#include "platform/result.hpp"

namespace brevant::overlay_server {

class BindModeRecord {
 public:
  explicit BindModeRecord(std::filesystem::path file) : file_(std::move(file)) {}

  // LAN mode unless the file says loopback: LAN mode is the control window's own choice while nothing is
  // stored.
  bool lan() const;
  // Writes the mode (its directory made where missing); the file is replaced whole or not at all.
  Status keep(bool lan) const;

 private:
  std::filesystem::path file_;
};

}  // namespace brevant::overlay_server
