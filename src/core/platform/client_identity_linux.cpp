#include "core/platform/client_identity.h"

#include <QSysInfo>

namespace velmorin {

ClientIdentity clientIdentity(const QString& package, const QString& version) {
  return {
      .origin = QStringLiteral("appwrite-linux://") + package,
      .userAgent =
          QStringLiteral("%1/%2 (Linux; %3)").arg(package, version, QSysInfo::machineHostName())};
}

}  // namespace velmorin
