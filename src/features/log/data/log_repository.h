#pragma once

#include "core/async/stream.h"
#include "core/logger/layer_loggers.h"
#include "core/model/exception_handler.h"
#include "core/model/result_task.h"
#include "core/state/async_provider.h"
#include "features/log/data/log_path_resolver.h"
#include "features/log/model/log_entity.h"
#include "features/log/model/log_failure.h"

#include <QList>

#include <memory>

namespace velmorin {

class SingboxService;

/// One event of the engine log: the retained lines parsed (oldest first), or why they could not
/// be read.
using LogsResult = Result<LogFailure, QList<LogEntity>>;

/// The client's two log files ("box.log" of the engine, "app.log" of the file logger) and the
/// engine's log as parsed records.
class LogRepository {
 public:
  virtual ~LogRepository() = default;
  /// Creates the working directory when missing, empties "box.log" (creating it when missing)
  /// and creates "app.log" when missing; an existing "app.log" belongs to the file logger and
  /// is left alone.
  virtual ResultTask<LogFailure, Unit> init() = 0;
  /// The engine service's retained lines of "box.log" (at most 300, oldest first), parsed, on
  /// the first read and on every change of the file. An error of the source arrives as a
  /// failure value (logged as warning "error watching logs"); later lists still come through.
  virtual Stream<LogsResult> watchLogs() = 0;
  /// Makes the engine service forget its retained lines.
  virtual ResultTask<LogFailure, Unit> clearLogs() = 0;
};

class LogRepositoryImpl final : public LogRepository, public InfraLogger, private ExceptionHandler {
 public:
  LogRepositoryImpl(std::shared_ptr<SingboxService> singbox, LogPathResolver paths)
      : singbox_(std::move(singbox)), paths_(std::move(paths)) {}

  ResultTask<LogFailure, Unit> init() override;
  Stream<LogsResult> watchLogs() override;
  ResultTask<LogFailure, Unit> clearLogs() override;

 private:
  std::shared_ptr<SingboxService> singbox_;
  LogPathResolver paths_;
};

/// The log repository over the engine service and the log paths, initialised; a failed
/// initialisation is thrown (as its LogFailure), so the provider holds the error. Kept for the
/// run; once it holds a repository, the log folder is the one UriUtils may open.
QCoro::Task<std::shared_ptr<LogRepository>> buildLogRepository(Ref ref);
inline const auto logRepositoryProvider =
    FutureProvider<std::shared_ptr<LogRepository>>("logRepositoryProvider", &buildLogRepository);

}  // namespace velmorin
