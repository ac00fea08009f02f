#include "features/log/data/log_repository.h"

#include "core/async/stream_exception_handler.h"
#include "features/log/data/log_parser.h"
#include "singbox/service/singbox_service.h"
#include "singbox/service/singbox_service_provider.h"
#include "utils/uri_utils.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <stdexcept>

namespace velmorin {

namespace {

[[noreturn]] void fail(const QString& text) { throw std::runtime_error(text.toStdString()); }

/// Opens `path` for writing, emptying it when `truncate`, creating it and its missing parents.
void prepareFile(const QString& path, bool truncate) {
  const QFileInfo info(path);
  if (!info.dir().mkpath(QStringLiteral(".")))
    fail(QStringLiteral("cannot create %1").arg(info.dir().path()));
  QFile file(path);
  const auto mode = truncate ? QIODevice::WriteOnly | QIODevice::Truncate
                             : QIODevice::WriteOnly | QIODevice::Append;
  if (!file.open(mode)) fail(QStringLiteral("cannot write %1: %2").arg(path, file.errorString()));
}

QCoro::Task<Result<LogFailure, Unit>> prepareFiles(LogPathResolver paths) {
  if (!paths.workingDir().mkpath(QStringLiteral(".")))
    fail(QStringLiteral("cannot create %1").arg(paths.workingDir().path()));
  // Every run starts with an empty engine log; the engine is not running yet.
  prepareFile(paths.coreFile(), true);
  // The file logger opened (and emptied) "app.log" earlier in the start-up and writes to it.
  if (!QFileInfo::exists(paths.appFile())) prepareFile(paths.appFile(), false);
  co_return Right{Unit{}};
}

QCoro::Task<Result<LogFailure, Unit>> clearEngineLines(std::shared_ptr<SingboxService> singbox) {
  const Result<QString, Unit> cleared = co_await singbox->clearLogs().run();
  if (cleared.isLeft()) co_return Left{LogFailure::unexpected(AnyError::of(cleared.left()))};
  co_return Right{Unit{}};
}

LogFailure unexpectedFailure(const AnyError& error, const StackTrace& stackTrace) {
  return LogFailure::unexpected(error, stackTrace);
}

}  // namespace

ResultTask<LogFailure, Unit> LogRepositoryImpl::init() {
  return exceptionHandler([paths = paths_] { return prepareFiles(paths); }, &unexpectedFailure);
}

Stream<LogsResult> LogRepositoryImpl::watchLogs() {
  const Stream<QList<LogEntity>> parsed =
      singbox_->watchLogs(paths_.coreFile()).map([](const QStringList& lines) {
        QList<LogEntity> entities;
        entities.reserve(lines.size());
        for (const QString& line : lines) entities.append(LogParser::parseSingbox(line));
        return entities;
      });
  return StreamExceptionHandler::handleExceptions(
      parsed, [log = &logger()](const AnyError& error, const StackTrace& stackTrace) {
        log->warning(QStringLiteral("error watching logs"), error, stackTrace);
        return LogFailure::unexpected(error, stackTrace);
      });
}

ResultTask<LogFailure, Unit> LogRepositoryImpl::clearLogs() {
  return exceptionHandler([singbox = singbox_] { return clearEngineLines(singbox); },
                          &unexpectedFailure);
}

QCoro::Task<std::shared_ptr<LogRepository>> buildLogRepository(Ref ref) {
  const LogPathResolver paths = ref.watch(logPathResolverProvider);
  auto repository = std::make_shared<LogRepositoryImpl>(ref.watch(singboxServiceProvider), paths);
  const Result<LogFailure, Unit> prepared = co_await repository->init().run();
  if (prepared.isLeft()) throw prepared.left();
  UriUtils::setFileFolders({paths.workingDir().path()});
  co_return repository;
}

}  // namespace velmorin
