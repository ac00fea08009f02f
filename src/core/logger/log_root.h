#pragma once

#include "core/logger/log_record.h"

#include <memory>

namespace velmorin {

class LogPrinter;

/// The one root printer that every logger publishes to, with the one threshold. Without a root
/// printer records are dropped.
namespace log_root {

void set(std::shared_ptr<LogPrinter> printer, LogThreshold threshold);
LogThreshold threshold();
/// Hands the record to the root printer when its level passes the threshold.
void publish(const LogRecord& record);

}  // namespace log_root
}  // namespace velmorin
