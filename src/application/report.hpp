#pragma once
// Failures of the application's own window and event steps go to standard error, one line each, and change
// nothing else: "show_control: window.show failed: {}".

#include <string_view>

#include "platform/result.hpp"

namespace brevant::application {

// Writes the line and a line break to standard error.
void report(std::string_view line);

// Reports `prefix` followed by the error when the step failed.
void report_failure(std::string_view prefix, const Status& step);

}  // namespace brevant::application
