#include "features/log/data/log_repository.h"

#include <QFile>

#include <stdexcept>

namespace velmorin {
namespace {

void empty(const QString& path) {
  // The file log keeps "app.log" open for appending (O_APPEND): its next line lands at the
  // start of the emptied file, so the file stays readable.
  QFile file(path);
  if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
    throw std::runtime_error(QStringLiteral("cannot empty %1: %2").arg(path, file.errorString()).toStdString());
}

}  // namespace

QCoro::Task<> LogRepositoryImpl::init() {
  if (!paths_.workingDir().mkpath(QStringLiteral(".")))
    throw std::runtime_error(
        QStringLiteral("cannot create %1").arg(paths_.workingDir().path()).toStdString());
  empty(paths_.boxFile());
  empty(paths_.appFile());
  co_return;
}

QCoro::Task<std::shared_ptr<LogRepository>> buildLogRepository(Ref ref) {
  auto repository = std::make_shared<LogRepositoryImpl>(ref.read(logPathResolverProvider));
  co_await repository->init();
  co_return repository;
}

}  // namespace velmorin
