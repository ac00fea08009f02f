#include "core/preferences/preferences_migration.h"

#include <QElapsedTimer>

#include <algorithm>
#include <initializer_list>

namespace velmorin {

namespace {

QCoro::Task<> require(QCoro::Task<bool> change, QString what) {
  const bool accepted = co_await std::move(change);
  if (!accepted) {
    throw PreferencesMigrationError(
        QStringLiteral("the preference store refused to %1").arg(what).toStdString());
  }
}

// The first name in `current` equal to `stored`; else the rename of `stored`; else `fallback`.
QString mapName(const QString& stored, std::initializer_list<const char*> current,
                std::initializer_list<std::pair<const char*, const char*>> renamed,
                const QString& fallback) {
  for (const char* name : current) {
    if (stored == QLatin1String(name)) return stored;
  }
  for (const auto& [from, to] : renamed) {
    if (stored == QLatin1String(from)) return QString::fromLatin1(to);
  }
  return fallback;
}

constexpr std::initializer_list<const char*> kIpModes = {"ipv4_only", "prefer_ipv4", "prefer_ipv6",
                                                         "ipv6_only"};

}  // namespace

QCoro::Task<> PreferencesMigrationStep::setString(const QString& key, QString value) {
  return require(store_->setString(key, std::move(value)), QStringLiteral("store [%1]").arg(key));
}

QCoro::Task<> PreferencesMigrationStep::setInt(const QString& key, qint64 value) {
  return require(store_->setInt(key, value), QStringLiteral("store [%1]").arg(key));
}

QCoro::Task<> PreferencesMigrationStep::remove(const QString& key) {
  return require(store_->remove(key), QStringLiteral("remove [%1]").arg(key));
}

QString PreferencesVersion1Migration::serviceModeMapper(const QString& stored) {
  return mapName(stored, {"proxy", "system-proxy", "vpn"},
                 {{"systemProxy", "system-proxy"}, {"tun", "vpn"}}, QStringLiteral("system-proxy"));
}

QString PreferencesVersion1Migration::ipv6Mapper(const QString& stored) {
  return mapName(stored, kIpModes,
                 {{"disable", "ipv4_only"},
                  {"enable", "prefer_ipv4"},
                  {"prefer", "prefer_ipv6"},
                  {"only", "ipv6_only"}},
                 QStringLiteral("ipv4_only"));
}

QString PreferencesVersion1Migration::domainStrategyMapper(const QString& stored) {
  return mapName(stored, kIpModes,
                 {{"auto", ""},
                  {"preferIpv6", "prefer_ipv6"},
                  {"preferIpv4", "prefer_ipv4"},
                  {"ipv4Only", "ipv4_only"},
                  {"ipv6Only", "ipv6_only"}},
                 QString());
}

QCoro::Task<> PreferencesVersion1Migration::migrate() {
  const auto store = store_;  // kept alive for the whole step

  for (const auto& [key, mapper] :
       {std::pair{"service-mode", &serviceModeMapper}, std::pair{"ipv6-mode", &ipv6Mapper}}) {
    const QString k = QString::fromLatin1(key);
    if (const auto old = store->getString(k)) {
      const QString mapped = mapper(*old);
      logger().debug(QStringLiteral("changing %1 from [%2] to [%3]").arg(k, *old, mapped));
      co_await setString(k, mapped);
    }
  }

  // Renamed keys: the value is stored under the new key before the old key goes, so that a
  // refused write never loses it.
  for (const auto& [from, to] :
       {std::pair{"remote-domain-dns-strategy", "remote-dns-domain-strategy"},
        std::pair{"direct-domain-dns-strategy", "direct-dns-domain-strategy"}}) {
    const QString oldKey = QString::fromLatin1(from);
    const QString newKey = QString::fromLatin1(to);
    if (const auto old = store->getString(oldKey)) {
      const QString mapped = domainStrategyMapper(*old);
      logger().debug(
          QStringLiteral("changing [%1] = [%2] to [%3] = [%4]").arg(oldKey, *old, newKey, mapped));
      co_await setString(newKey, mapped);
      co_await remove(oldKey);
    }
  }

  const QString oldPortKey = QStringLiteral("localDns-port");
  const QString newPortKey = QStringLiteral("local-dns-port");
  if (const auto port = store->getInt(oldPortKey)) {
    logger().debug(QStringLiteral("changing [%1] to [%2]").arg(oldPortKey, newPortKey));
    co_await setInt(newPortKey, *port);
    co_await remove(oldPortKey);
  }

  for (const char* unused :
       {"execute-config-as-is", "enable-tun", "set-system-proxy", "cron_profiles_update"}) {
    const QString key = QString::fromLatin1(unused);
    co_await remove(key);
  }
}

PreferencesMigration::PreferencesMigration(std::shared_ptr<PreferenceStore> store)
    : store_(std::move(store)) {
  steps_.push_back(std::make_unique<PreferencesVersion1Migration>(store_));
}

QString PreferencesMigration::versionKey() { return QStringLiteral("preferences_version"); }

QCoro::Task<> PreferencesMigration::migrate() {
  const auto store = store_;
  // A negative version is never written; it is taken as 0.
  const qint64 version = std::max<qint64>(0, store->getInt(versionKey()).value_or(0));
  const int latest = latestVersion();
  if (version == latest) {
    logger().debug(QStringLiteral("already using the latest version (v%1)").arg(latest));
    co_return;
  }

  QElapsedTimer stopwatch;
  stopwatch.start();
  logger().debug(QStringLiteral("migrating from v[%1] to v[%2]").arg(version).arg(latest));
  for (qint64 i = version; i < latest; ++i) {
    logger().debug(QStringLiteral("step [%1](v%2)").arg(i).arg(i + 1));
    co_await steps_[size_t(i)]->migrate();
    const QString key = versionKey();
    co_await require(store->setInt(key, i + 1), QStringLiteral("store [%1]").arg(key));
  }
  logger().debug(QStringLiteral("migration took [%1]ms").arg(stopwatch.elapsed()));
}

}  // namespace velmorin
