/*
 * Keeps one process-wide sink behind a mutex that both functions hold, so a sink is not swapped
 * while it is receiving an event.
 */
#include "core/base/log.h"

#include <mutex>
#include <utility>

namespace core::base {
namespace {

std::mutex& sink_mutex() {
  static std::mutex mu;
  return mu;
}

// Built on first use, so logging also works during static initialisation.
LogSink& current_sink() {
  static LogSink sink;
  return sink;
}

}  // namespace

LogSink set_log_sink(LogSink sink) {
  std::lock_guard lock(sink_mutex());
  return std::exchange(current_sink(), std::move(sink));
}

void log_event(LogLevel level, std::string_view message) {
  std::lock_guard lock(sink_mutex());
  // An empty std::function tests false; calling it would throw.
  if (const LogSink& sink = current_sink()) sink(level, message);
}

}  // namespace core::base
