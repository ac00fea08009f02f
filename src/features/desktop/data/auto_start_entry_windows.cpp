#include "features/desktop/data/auto_start_entry.h"

#include "core/platform/registry_windows.h"

#include <QDir>

namespace velmorin {
namespace {

QString quotedPath(const QString& path) { return QLatin1Char('"') + path + QLatin1Char('"'); }

QString unquoted(const QString& text) {
  if (text.size() >= 2 && text.startsWith(QLatin1Char('"')) && text.endsWith(QLatin1Char('"')))
    return text.mid(1, text.size() - 2);
  return text;
}

}  // namespace

QString userAutoStartLocation() {
  return QStringLiteral("Software\\Microsoft\\Windows\\CurrentVersion\\Run");
}

QString AutoStartEntry::path() const { return location_ + QLatin1Char('\\') + appName_; }

bool AutoStartEntry::isEnabled() const {
  try {
    const auto stored = registry::readText(HKEY_CURRENT_USER, location_, appName_);
    // Paths on Windows do not tell case apart.
    return stored && unquoted(*stored).compare(QDir::toNativeSeparators(executable_),
                                               Qt::CaseInsensitive) == 0;
  } catch (const registry::RegistryError&) {
    return false;
  }
}

void AutoStartEntry::enable() const {
  try {
    registry::writeText(HKEY_CURRENT_USER, location_, appName_,
                        quotedPath(QDir::toNativeSeparators(executable_)));
  } catch (const registry::RegistryError& error) {
    throw AutoStartError(QString::fromUtf8(error.what()));
  }
}

void AutoStartEntry::disable() const {
  if (!isEnabled()) return;
  try {
    registry::remove(HKEY_CURRENT_USER, location_, appName_);
  } catch (const registry::RegistryError& error) {
    throw AutoStartError(QString::fromUtf8(error.what()));
  }
}

}  // namespace velmorin
