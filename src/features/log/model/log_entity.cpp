#include "features/log/model/log_entity.h"

namespace velmorin {

QString LogEntity::toString() const {
  const QString null = QStringLiteral("null");
  return QStringLiteral("LogEntity(level: %1, time: %2, message: %3)")
      .arg(level ? velmorin::toString(*level) : null,
           time ? time->toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz")) : null, message);
}

}  // namespace velmorin
