#include "core/platform/machine_id.h"

#include "core/logger/logger.h"
#include "core/platform/registry_windows.h"

namespace velmorin {

std::optional<QString> systemMachineId() {
  try {
    const auto guid =
        registry::readText(HKEY_LOCAL_MACHINE, QStringLiteral("SOFTWARE\\Microsoft\\Cryptography"),
                           QStringLiteral("MachineGuid"));
    if (guid && !guid->isEmpty()) return QStringLiteral("win:") + *guid;
  } catch (const registry::RegistryError& error) {
    Logger::auth().warning(QStringLiteral("MachineGuid read failed: ") +
                           QString::fromUtf8(error.what()));
  }
  return std::nullopt;
}

}  // namespace velmorin
