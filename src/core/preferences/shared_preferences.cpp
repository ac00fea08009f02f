#include "core/preferences/shared_preferences.h"

#include "core/directories/private_files.h"
#include "core/logger/logger.h"

#include <QFile>

namespace velmorin {

namespace {

Logger& preferencesLog() { return Logger::named(QStringLiteral("preferences")); }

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
