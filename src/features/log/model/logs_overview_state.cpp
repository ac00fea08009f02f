#include "features/log/model/logs_overview_state.h"

namespace velmorin {

namespace {

QString describe(const AsyncValue<QList<LogEntity>>& logs) {
  switch (logs.kind()) {
    case AsyncValue<QList<LogEntity>>::Kind::Loading:
      return QStringLiteral("AsyncLoading()");
    case AsyncValue<QList<LogEntity>>::Kind::Error:
      return QStringLiteral("AsyncError(error: %1)").arg(logs.errorOrNull()->toString());
    case AsyncValue<QList<LogEntity>>::Kind::Data:
      break;
  }
  QStringList entries;
  for (const LogEntity& entity : *logs.valueOrNull()) entries.append(entity.toString());
  return QStringLiteral("AsyncData(value: [%1])").arg(entries.join(QStringLiteral(", ")));
}

}  // namespace

QString LogsOverviewState::toString() const {
  return QStringLiteral("LogsOverviewState(logs: %1, paused: %2, filter: %3, levelFilter: %4)")
      .arg(describe(logs), paused ? QStringLiteral("true") : QStringLiteral("false"), filter,
           levelFilter ? velmorin::toString(*levelFilter) : QStringLiteral("null"));
}

}  // namespace velmorin
