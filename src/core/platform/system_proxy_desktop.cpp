#include "core/platform/system_proxy_desktop.h"

#include <QDir>
#include <QStandardPaths>

namespace velmorin {

DesktopTools DesktopTools::system(Clock& clock) {
  QString configFolder = qEnvironmentVariable("XDG_CONFIG_HOME");
  if (configFolder.isEmpty()) configFolder = QDir::home().filePath(QStringLiteral(".config"));
  return {[](const QString& program) { return !QStandardPaths::findExecutable(program).isEmpty(); },
          !qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS"), configFolder, &clock};
}

QStringList DesktopProxyTarget::bypassList(bool bypassLan) {
  QStringList hosts{QStringLiteral("localhost"), QStringLiteral("127.0.0.0/8"),
                    QStringLiteral("::1")};
  if (bypassLan)
    hosts << QStringLiteral("10.0.0.0/8") << QStringLiteral("172.16.0.0/12")
          << QStringLiteral("192.168.0.0/16") << QStringLiteral("169.254.0.0/16")
          << QStringLiteral("fc00::/7") << QStringLiteral("fe80::/10");
  return hosts;
}

QCoro::Task<DesktopValues> DesktopProxyBackend::readAll() {
  DesktopValues values;
  for (const QString& key : keys()) {
    const DesktopValue value = co_await readKey(key);
    values.insert(key, value);
  }
  co_return values;
}

QCoro::Task<> DesktopProxyBackend::writeAll(DesktopValues values, bool modeFirst) {
  const QString mode = modeKey();
  const bool hasMode = values.contains(mode);
  if (modeFirst && hasMode) co_await writeKey(mode, values.value(mode));
  for (const QString& key : keys()) {
    if (key == mode || !values.contains(key)) continue;
    co_await writeKey(key, values.value(key));
  }
  if (!modeFirst && hasMode) co_await writeKey(mode, values.value(mode));
  co_await commit();
  co_await announce();
}

QCoro::Task<bool> DesktopProxyBackend::isManual() {
  const DesktopValue mode = co_await readMode();
  co_return mode == manualMode();
}

QCoro::Task<bool> DesktopProxyBackend::switchManualOff() {
  const bool manual = co_await isManual();
  if (!manual) co_return false;
  co_await writeKey(modeKey(), noMode());
  co_await commit();
  co_await announce();
  co_return true;
}

}  // namespace velmorin
