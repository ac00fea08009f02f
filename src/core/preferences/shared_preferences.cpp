#include "core/preferences/shared_preferences.h"

#include "core/logger/logger.h"

#include <QFile>

namespace velmorin {

namespace {

Logger& preferencesLog() { return Logger::named(QStringLiteral("preferences")); }

// Moves the damaged file to the first free backup name beside it; the backup path, or nothing
// when there is no file or it could not be moved.
std::optional<QString> keepDamagedFile(const QString& path) {
  if (!QFile::exists(path)) return std::nullopt;
  const QString base = path + QStringLiteral(".damaged");
  for (int n = 1; n < 1000; ++n) {
    const QString backup = n == 1 ? base : base + QStringLiteral("-%1").arg(n);
    if (QFile::exists(backup)) continue;
    if (QFile::rename(path, backup)) return backup;
    break;
  }
  return std::nullopt;
}

}  // namespace

QCoro::Task<std::shared_ptr<PreferenceStore>> loadSharedPreferences(QString folder) {
  preferencesLog().debug(QStringLiteral("initializing preferences"));
  AnyError failure;
  try {
    co_return co_await PreferenceStore::load(folder);
  } catch (...) {
    failure = AnyError::current();
  }
  preferencesLog().error(QStringLiteral("error initializing preferences"), failure);

  const QString path = PreferenceStore::filePathIn(folder);
  if (auto backup = keepDamagedFile(path)) {
    preferencesLog().warning(
        QStringLiteral("kept the damaged preference file as [%1]; starting with empty preferences")
            .arg(*backup));
  } else if (QFile::exists(path)) {
    preferencesLog().warning(
        QStringLiteral("could not move the damaged preference file [%1] aside").arg(path));
  }
  co_return co_await PreferenceStore::load(folder);
}

}  // namespace velmorin
