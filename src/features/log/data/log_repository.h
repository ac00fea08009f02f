#pragma once

#include "core/state/async_provider.h"
#include "features/log/data/log_path_resolver.h"

#include <QCoroTask>

#include <memory>

namespace velmorin {

/// The client's log files. Only the start-up part is here so far: the log pages build on it.
class LogRepository {
 public:
  virtual ~LogRepository() = default;
  /// Creates the working directory when missing and empties "box.log" and "app.log" (creating
  /// them when missing). Throws when a file cannot be written.
  virtual QCoro::Task<> init() = 0;
};

class LogRepositoryImpl final : public LogRepository {
 public:
  explicit LogRepositoryImpl(LogPathResolver paths) : paths_(std::move(paths)) {}
  QCoro::Task<> init() override;

 private:
  LogPathResolver paths_;
};

/// The log repository, initialised; a failed initialisation fails it. Kept for the run.
QCoro::Task<std::shared_ptr<LogRepository>> buildLogRepository(Ref ref);
inline const auto logRepositoryProvider =
    FutureProvider<std::shared_ptr<LogRepository>>("logRepositoryProvider", &buildLogRepository);

}  // namespace velmorin
