#include "core/platform/system_proxy_owner.h"

#include "core/directories/app_directories_provider.h"
#include "core/directories/private_files.h"
#include "core/state/clock_provider.h"

#include <QDateTime>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>

#include <cstdlib>
#include <map>

namespace velmorin {
std::optional<SystemProxyRecord> readSystemProxyRecord(const QByteArray& bytes) {
  const QJsonDocument document = QJsonDocument::fromJson(bytes);
  if (!document.isObject()) return std::nullopt;
  SystemProxyRecord record;
  const QJsonObject backends = document.object();
  for (auto backend = backends.begin(); backend != backends.end(); ++backend) {
    if (!backend.value().isObject()) return std::nullopt;
    DesktopValues& values = record[backend.key()];
    const QJsonObject keys = backend.value().toObject();
    for (auto it = keys.begin(); it != keys.end(); ++it) {
      if (it.value().isNull())
        values.insert(it.key(), std::nullopt);
      else if (it.value().isString())
        values.insert(it.key(), it.value().toString());
      else
        return std::nullopt;
    }
  }
  return record;
}

QByteArray writeSystemProxyRecord(const SystemProxyRecord& record) {
  QJsonObject backends;
  for (const auto& [backend, values] : record) {
    QJsonObject keys;
    for (auto it = values.begin(); it != values.end(); ++it)
      keys.insert(it.key(), it.value() ? QJsonValue(*it.value()) : QJsonValue());
    backends.insert(backend, keys);
  }
  // Qt's JSON reader drops a U+FEFF that begins a string as a byte order mark: written escaped,
  // a key or value that begins with one reads back whole.
  return QJsonDocument(backends).toJson(QJsonDocument::Compact).replace("\xEF\xBB\xBF", "\\ufeff");
}

SystemProxyOwner::SystemProxyOwner(QString recordFile, DesktopTools tools, Notice noDesktopSetting)
    : recordFile_(std::move(recordFile)),
      tools_(std::move(tools)),
      noDesktopSetting_(std::move(noDesktopSetting)) {}

std::shared_ptr<DesktopProxyBackend> SystemProxyOwner::presentBackend(const QString& name) const {
  for (auto& backend : desktopProxyBackends(tools_))
    if (backend->name() == name && backend->present()) return backend;
  return nullptr;
}

QCoro::Task<> SystemProxyOwner::engage(DesktopProxyTarget target) {
  auto self = shared_from_this();
  const auto lock = co_await operations_.lock();
  try {
    co_await runEngage(std::move(target));
  } catch (...) {
    logger().warning(QStringLiteral("could not set the system proxy"), AnyError::current());
  }
}

QCoro::Task<> SystemProxyOwner::release() {
  auto self = shared_from_this();
  const auto lock = co_await operations_.lock();
  try {
    co_await runRelease();
  } catch (...) {
    logger().warning(QStringLiteral("could not restore the system proxy"), AnyError::current());
  }
}

QCoro::Task<> SystemProxyOwner::runEngage(DesktopProxyTarget target) {
  std::vector<std::shared_ptr<DesktopProxyBackend>> present;
  for (auto& backend : desktopProxyBackends(tools_))
    if (backend->present()) present.push_back(std::move(backend));
  if (present.empty()) {
    logger().info(QStringLiteral("no desktop proxy setting found"));
    if (noDesktopSetting_)
      noDesktopSetting_(
          QStringLiteral("system proxy: no desktop proxy setting was found (no GSettings on a "
                         "session bus, no KDE kioslaverc tools); the desktop's proxy was not "
                         "changed, applications use the proxy only when set to %1:%2 by hand")
              .arg(target.host)
              .arg(target.port));
    co_return;
  }

  // The record holds the user's values from before the first change: kept once, never replaced
  // while the setting is ours.
  std::vector<std::shared_ptr<DesktopProxyBackend>> owned;
  SystemProxyRecord saved;
  if (QFile::exists(recordFile_)) {
    QFile file(recordFile_);
    if (!file.open(QIODevice::ReadOnly))
      throw PrivateFileError(QStringLiteral("cannot read ") + recordFile_);
    saved = readSystemProxyRecord(file.readAll()).value_or(SystemProxyRecord());
    for (const auto& backend : present)
      if (saved.count(backend->name())) owned.push_back(backend);
  } else {
    for (const auto& backend : present) {
      try {
        saved[backend->name()] = co_await backend->readAll();
        owned.push_back(backend);
      } catch (const DesktopProxyError&) {
        logger().warning(
            QStringLiteral("left alone, its proxy setting cannot be read: ") + backend->name(),
            AnyError::current());
      }
    }
    if (saved.empty()) co_return;
    writePrivateFileAtomically(recordFile_, writeSystemProxyRecord(saved));
  }

  for (const auto& backend : owned) {
    try {
      co_await backend->writeAll(backend->valuesFor(target, saved[backend->name()]),
                                 /*modeFirst=*/false);
      logger().info(QStringLiteral("system proxy set: ") + backend->name());
    } catch (const DesktopProxyError&) {
      logger().warning(QStringLiteral("could not set the system proxy: ") + backend->name(),
                       AnyError::current());
    }
  }
}

QCoro::Task<> SystemProxyOwner::runRelease() {
  if (!QFile::exists(recordFile_)) co_return;
  QFile file(recordFile_);
  if (!file.open(QIODevice::ReadOnly))
    throw PrivateFileError(QStringLiteral("cannot read ") + recordFile_);
  const auto record = readSystemProxyRecord(file.readAll());
  file.close();
  if (!record) {
    logger().warning(QStringLiteral("the system proxy record is damaged; moved aside: ") +
                     recordFile_);
    keepDamagedFile(recordFile_);
    co_return;
  }
  bool complete = true;
  for (const auto& entry : *record) {
    const QString& name = entry.first;
    const DesktopValues& values = entry.second;
    const auto backend = presentBackend(name);
    if (!backend) {
      logger().warning(
          QStringLiteral("saved proxy values cannot be put back, the setting is gone: ") + name);
      continue;
    }
    try {
      co_await backend->writeAll(values, /*modeFirst=*/true);
      logger().info(QStringLiteral("system proxy restored: ") + name);
    } catch (const DesktopProxyError&) {
      complete = false;
      logger().warning(QStringLiteral("could not restore the system proxy: ") + name,
                       AnyError::current());
    }
  }
  if (complete) QFile::remove(recordFile_);
}

void appendEngineLogWarning(const QString& logFile, const QString& text) {
  QFile file(logFile);
  if (!file.open(QIODevice::WriteOnly | QIODevice::Append)) return;
  const QDateTime now = QDateTime::currentDateTime();
  const int offset = now.offsetFromUtc() / 60;
  const QString zone = QStringLiteral("%1%2%3")
                           .arg(offset < 0 ? QLatin1Char('-') : QLatin1Char('+'))
                           .arg(std::abs(offset) / 60, 2, 10, QLatin1Char('0'))
                           .arg(std::abs(offset) % 60, 2, 10, QLatin1Char('0'));
  QString line = text;
  line.replace(QLatin1Char('\n'), QLatin1Char(' '));
  file.write((zone + QLatin1Char(' ') + now.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")) +
              QStringLiteral(" WARN ") + line + QLatin1Char('\n'))
                 .toUtf8());
}

std::shared_ptr<SystemProxyOwner> makeSystemProxyOwner(Ref& ref) {
  const Directories directories = ref.watch(appDirectoriesProvider).requireValue();
  const QString engineLog = directories.workingDir.filePath(QStringLiteral("box.log"));
  return std::make_shared<SystemProxyOwner>(
      directories.workingDir.filePath(QStringLiteral("system_proxy.json")),
      DesktopTools::system(*ref.read(clockProvider)),
      [engineLog](const QString& text) { appendEngineLogWarning(engineLog, text); });
}

}  // namespace velmorin
