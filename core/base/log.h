#pragma once
// The core's logging facade: operations report notable events here (a page
// that failed to index during a sync, the fallbacks of document extraction).
// Nothing is shown unless a sink is installed; the command line installs
// none, so these events stay invisible to users. Thread-safe.

#include <functional>
#include <string_view>

namespace core::base {

enum class LogLevel { Debug, Info, Warning, Error };

// Receives every event; called under the facade's lock, so it must not log.
using LogSink = std::function<void(LogLevel level, std::string_view message)>;

// Installs the process-wide sink (an empty function removes it) and returns
// the one it replaces.
LogSink set_log_sink(LogSink sink);

// Hands the event to the sink, if there is one.
void log_event(LogLevel level, std::string_view message);

}  // namespace core::base
