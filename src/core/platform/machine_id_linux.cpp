#include "core/platform/machine_id.h"

#include <QFile>

namespace velmorin {

// The system's machine id stands where the registry's machine GUID would be.
std::optional<QString> systemMachineId() {
  QFile file(QStringLiteral("/etc/machine-id"));
  if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
  const QString text = QString::fromUtf8(file.readAll()).trimmed();
  if (text.isEmpty()) return std::nullopt;
  return QStringLiteral("machine:") + text;
}

}  // namespace velmorin
