// Log entry points for test builds without the platform library: records go nowhere.
#include "platform/log.hpp"

namespace brevant::platform {

void set_log_sink(std::shared_ptr<LogSink>) {}
void log(LogLevel, std::string_view, std::string_view) {}

}  // namespace brevant::platform
