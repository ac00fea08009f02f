#include "servers/dev_sample.h"

#include "build_paths.h"
#include "servers/backend_peer.h"

#include <QDateTime>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QUrl>
#include <QUrlQuery>

#include <stdexcept>

namespace velmorin::peers {
namespace {

QString fragment(const QJsonObject& proxy) {
  return QString::fromUtf8(
      QUrl::toPercentEncoding(proxy.value(QStringLiteral("country")).toString() + QLatin1Char(' ') +
                              proxy.value(QStringLiteral("city")).toString()));
}

QString text(const QJsonObject& o, const char* key) {
  return o.value(QLatin1String(key)).toString();
}

QJsonObject readJson(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly))
    throw std::runtime_error("cannot read " + path.toStdString());
  return QJsonDocument::fromJson(file.readAll()).object();
}

}  // namespace

QString sampleDir() { return QString::fromUtf8(build_paths::kSampleDir); }

QString sampleShareLink(const QJsonObject& proxy, const QString& host) {
  const QString protocol = text(proxy, "protocol");
  const QString port = QString::number(proxy.value(QStringLiteral("port")).toInt());
  const bool tls = proxy.value(QStringLiteral("tls")).toBool();
  const QString transport =
      text(proxy, "transport").isEmpty() ? QStringLiteral("tcp") : text(proxy, "transport");
  QUrlQuery query;
  query.addQueryItem(QStringLiteral("security"),
                     tls ? QStringLiteral("tls") : QStringLiteral("none"));
  if (tls) {
    query.addQueryItem(QStringLiteral("sni"), QStringLiteral("localhost"));
    query.addQueryItem(QStringLiteral("allowInsecure"), QStringLiteral("1"));
  }
  query.addQueryItem(QStringLiteral("type"), transport);
  if (!text(proxy, "path").isEmpty())
    query.addQueryItem(QStringLiteral("path"),
                       QString::fromUtf8(QUrl::toPercentEncoding(text(proxy, "path"))));
  const QString address = host + QLatin1Char(':') + port;
  if (protocol == QStringLiteral("vless"))
    return QStringLiteral("vless://%1@%2?%3#%4")
        .arg(text(proxy, "uuid"), address, query.toString(QUrl::FullyEncoded), fragment(proxy));
  if (protocol == QStringLiteral("trojan"))
    return QStringLiteral("trojan://%1@%2?%3#%4")
        .arg(QString::fromUtf8(QUrl::toPercentEncoding(text(proxy, "password"))), address,
             query.toString(QUrl::FullyEncoded), fragment(proxy));
  if (protocol == QStringLiteral("shadowsocks")) {
    const QByteArray credentials =
        (text(proxy, "method") + QLatin1Char(':') + text(proxy, "password")).toUtf8();
    return QStringLiteral("ss://%1@%2#%3")
        .arg(QString::fromLatin1(credentials.toBase64(QByteArray::Base64UrlEncoding |
                                                      QByteArray::OmitTrailingEquals)),
             address, fragment(proxy));
  }
  if (protocol == QStringLiteral("vmess")) {
    const QJsonObject payload{
        {QStringLiteral("v"), QStringLiteral("2")},
        {QStringLiteral("ps"), text(proxy, "country") + QLatin1Char(' ') + text(proxy, "city")},
        {QStringLiteral("add"), host},
        {QStringLiteral("port"), port},
        {QStringLiteral("id"), text(proxy, "uuid")},
        {QStringLiteral("aid"), QStringLiteral("0")},
        {QStringLiteral("scy"), QStringLiteral("auto")},
        {QStringLiteral("net"), transport},
        {QStringLiteral("type"), QStringLiteral("none")},
        {QStringLiteral("host"), QString()},
        {QStringLiteral("path"), text(proxy, "path")},
        {QStringLiteral("tls"), tls ? QStringLiteral("tls") : QString()},
        {QStringLiteral("sni"), tls ? QStringLiteral("localhost") : QString()},
        {QStringLiteral("allowInsecure"), tls ? 1 : 0}};
    return QStringLiteral("vmess://") +
           QString::fromLatin1(QJsonDocument(payload).toJson(QJsonDocument::Compact).toBase64());
  }
  throw std::runtime_error("unknown protocol " + protocol.toStdString());
}

QList<SampleAccount> loadSampleData(BackendPeer& backend, const QString& dir,
                                    const QString& password, const QString& siteHost) {
  const QJsonArray proxies = readJson(dir + QStringLiteral("/dev_proxies.json"))
                                 .value(QStringLiteral("proxies"))
                                 .toArray();
  for (const QJsonValue& value : proxies) {
    const QJsonObject proxy = value.toObject();
    const bool premium = proxy.value(QStringLiteral("premium")).toBool();
    backend.putDocument(
        premium ? QStringLiteral("private_servers") : QStringLiteral("public_servers"),
        QJsonObject{{QStringLiteral("$id"), text(proxy, "id")},
                    {QStringLiteral("country"), text(proxy, "country")},
                    {QStringLiteral("city"), text(proxy, "city")},
                    {QStringLiteral("config"), sampleShareLink(proxy)}});
  }

  backend.putDocument(QStringLiteral("app_versions"),
                      {{QStringLiteral("$id"), QStringLiteral("windows")},
                       {QStringLiteral("latestVersionName"), QStringLiteral("1.0.0")},
                       {QStringLiteral("latestVersionCode"), 1},
                       {QStringLiteral("forceUpdate"), false},
                       {QStringLiteral("updateUrl"),
                        QStringLiteral("https://%1/updates/velmorinvpn-setup.exe").arg(siteHost)},
                       {QStringLiteral("releaseNotes"), QStringLiteral("Development build.")},
                       {QStringLiteral("minSupportedVersionCode"), 0},
                       {QStringLiteral("publishedAt"), isoTime(QDateTime::currentDateTimeUtc())}});
  backend.putDocument(
      QStringLiteral("domains"),
      {{QStringLiteral("$id"), QStringLiteral("www_service")}, {QStringLiteral("host"), siteHost}});

  const SampleAccount free{QStringLiteral("free@velmorin.test"), password, false};
  const SampleAccount premium{QStringLiteral("premium@velmorin.test"), password, true};
  const QString freeId = backend.addUser(free.email, password, QStringLiteral("Free Sample"));
  const QString premiumId =
      backend.addUser(premium.email, password, QStringLiteral("Premium Sample"),
                      {QLatin1String(BackendPeer::kPremiumLabel)});
  // Plans and subscriptions (users named by their sample role, times in days from now).
  const QJsonObject offers = readJson(dir + QStringLiteral("/dev_plans.json"));
  for (const QJsonValue& plan : offers.value(QStringLiteral("plans")).toArray())
    backend.putDocument(QStringLiteral("plans"), plan.toObject());
  const QDateTime now = QDateTime::currentDateTimeUtc();
  for (const QJsonValue& value : offers.value(QStringLiteral("subscriptions")).toArray()) {
    QJsonObject subscription = value.toObject();
    const QString user = subscription.take(QStringLiteral("user")).toString();
    subscription.insert(QStringLiteral("userId"),
                        user == QLatin1String("premium") ? premiumId : freeId);
    for (const char* key : {"start", "end"}) {
      const QJsonValue days = subscription.take(QLatin1String(key) + QStringLiteral("Days"));
      if (!days.isUndefined())
        subscription.insert(QLatin1String(key) + QStringLiteral("Date"),
                            isoTime(now.addDays(days.toInt())));
    }
    backend.putDocument(QStringLiteral("subscriptions"), subscription);
  }
  // Sessions of other devices (last activity in minutes before now).
  for (const QJsonValue& value : readJson(dir + QStringLiteral("/dev_sessions.json"))
                                     .value(QStringLiteral("sessions"))
                                     .toArray()) {
    QJsonObject device = value.toObject();
    const QString user = device.take(QStringLiteral("user")).toString();
    const int minutes = device.take(QStringLiteral("minutesAgo")).toInt();
    const QString time = isoTime(now.addSecs(-60LL * minutes));
    device.insert(QStringLiteral("$createdAt"), time);
    device.insert(QStringLiteral("$updatedAt"), time);
    backend.addSession(user == QLatin1String("premium") ? premiumId : freeId, device);
  }
  return {free, premium};
}

}  // namespace velmorin::peers
