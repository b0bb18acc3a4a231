/*
 * Joins the text and its line break in memory first, so one fwrite call sends the whole line; a
 * write failure is ignored.
 */
#include "application/report.hpp"

#include <cstdio>
#include <string>

namespace brevant::application {

void report(std::string_view line) {
  std::string text(line);
  text += '\n';
  std::fwrite(text.data(), 1, text.size(), stderr);
}

void report_failure(std::string_view prefix, const Status& step) {
  if (!step) report(std::string(prefix) + step.error());
}

}  // namespace brevant::application
