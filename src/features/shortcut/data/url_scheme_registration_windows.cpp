#include "features/shortcut/data/url_scheme_registration.h"

#include "core/logger/logger.h"
#include "core/platform/registry_windows.h"

#include <QDir>

namespace velmorin {

QString userUrlSchemeLocation() { return QStringLiteral("Software\\Classes"); }

bool registerUrlScheme(const QString& executable, const QString& location, CommandRunner&) {
  const QString key = location + QLatin1Char('\\') + urlScheme;
  const QString command =
      QLatin1Char('"') + QDir::toNativeSeparators(executable) + QStringLiteral("\" \"%1\"");
  try {
    registry::writeText(HKEY_CURRENT_USER, key, QStringLiteral("URL Protocol"), QString());
    registry::writeText(HKEY_CURRENT_USER, key + QStringLiteral("\\shell\\open\\command"),
                        QString(), command);
  } catch (const registry::RegistryError& error) {
    Logger::auth().warning(QStringLiteral("URL scheme not registered: ") +
                           QString::fromUtf8(error.what()));
    return false;
  }
  return true;
}

}  // namespace velmorin
