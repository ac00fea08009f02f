#include "servers/dev_sample.h"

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
  return QString::fromUtf8(QUrl::toPercentEncoding(proxy.value(QStringLiteral("country")).toString() +
                                                   QLatin1Char(' ') + proxy.value(QStringLiteral("city")).toString()));
}

QString text(const QJsonObject& o, const char* key) { return o.value(QLatin1String(key)).toString(); }

QString isoTime(const QDateTime& time) {
  return time.toUTC().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz+00:00"));
}

}  // namespace

QString sampleDir() { return QStringLiteral(VELMORIN_SAMPLE_DIR); }

QString sampleShareLink(const QJsonObject& proxy, const QString& host) {
  const QString protocol = text(proxy, "protocol");
  const QString port = QString::number(proxy.value(QStringLiteral("port")).toInt());
  const bool tls = proxy.value(QStringLiteral("tls")).toBool();
  const QString transport = text(proxy, "transport").isEmpty() ? QStringLiteral("tcp") : text(proxy, "transport");
  QUrlQuery query;
  query.addQueryItem(QStringLiteral("security"), tls ? QStringLiteral("tls") : QStringLiteral("none"));
  if (tls) {
    query.addQueryItem(QStringLiteral("sni"), QStringLiteral("localhost"));
    query.addQueryItem(QStringLiteral("allowInsecure"), QStringLiteral("1"));
  }
  query.addQueryItem(QStringLiteral("type"), transport);
  if (!text(proxy, "path").isEmpty())
    query.addQueryItem(QStringLiteral("path"), QString::fromUtf8(QUrl::toPercentEncoding(text(proxy, "path"))));
  const QString address = host + QLatin1Char(':') + port;
  if (protocol == QStringLiteral("vless"))
    return QStringLiteral("vless://%1@%2?%3#%4").arg(text(proxy, "uuid"), address, query.toString(QUrl::FullyEncoded), fragment(proxy));
  if (protocol == QStringLiteral("trojan"))
    return QStringLiteral("trojan://%1@%2?%3#%4")
        .arg(QString::fromUtf8(QUrl::toPercentEncoding(text(proxy, "password"))), address,
             query.toString(QUrl::FullyEncoded), fragment(proxy));
  if (protocol == QStringLiteral("shadowsocks")) {
    const QByteArray credentials = (text(proxy, "method") + QLatin1Char(':') + text(proxy, "password")).toUtf8();
    return QStringLiteral("ss://%1@%2#%3")
        .arg(QString::fromLatin1(credentials.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals)),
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

QList<SampleAccount> loadSampleData(BackendPeer& backend, const QString& dir, const QString& password,
                                    const QString& siteHost) {
  QFile file(dir + QStringLiteral("/dev_proxies.json"));
  if (!file.open(QIODevice::ReadOnly)) throw std::runtime_error("cannot read " + file.fileName().toStdString());
  const QJsonArray proxies = QJsonDocument::fromJson(file.readAll()).object().value(QStringLiteral("proxies")).toArray();
  for (const QJsonValue& value : proxies) {
    const QJsonObject proxy = value.toObject();
    const bool premium = proxy.value(QStringLiteral("premium")).toBool();
    backend.putDocument(premium ? QStringLiteral("private_servers") : QStringLiteral("public_servers"),
                        QJsonObject{{QStringLiteral("$id"), text(proxy, "id")},
                                    {QStringLiteral("country"), text(proxy, "country")},
                                    {QStringLiteral("city"), text(proxy, "city")},
                                    {QStringLiteral("config"), sampleShareLink(proxy)}});
  }

  backend.putDocument(QStringLiteral("plans"), {{QStringLiteral("$id"), QStringLiteral("month")},
                                                {QStringLiteral("name"), QStringLiteral("1 month")},
                                                {QStringLiteral("price"), 199},
                                                {QStringLiteral("currency"), QStringLiteral("RUB")},
                                                {QStringLiteral("duration_days"), 30},
                                                {QStringLiteral("is_active"), true},
                                                {QStringLiteral("description"), QJsonValue()}});
  backend.putDocument(QStringLiteral("plans"), {{QStringLiteral("$id"), QStringLiteral("year")},
                                                {QStringLiteral("name"), QStringLiteral("12 months")},
                                                {QStringLiteral("price"), 1990},
                                                {QStringLiteral("currency"), QStringLiteral("RUB")},
                                                {QStringLiteral("duration_days"), 365},
                                                {QStringLiteral("is_active"), true},
                                                {QStringLiteral("description"), QStringLiteral("Two months free")}});
  backend.putDocument(QStringLiteral("plans"), {{QStringLiteral("$id"), QStringLiteral("retired")},
                                                {QStringLiteral("name"), QStringLiteral("Old offer")},
                                                {QStringLiteral("price"), 99},
                                                {QStringLiteral("currency"), QStringLiteral("RUB")},
                                                {QStringLiteral("duration_days"), 7},
                                                {QStringLiteral("is_active"), false}});
  backend.putDocument(QStringLiteral("app_versions"),
                      {{QStringLiteral("$id"), QStringLiteral("windows")},
                       {QStringLiteral("latestVersionName"), QStringLiteral("1.0.0")},
                       {QStringLiteral("latestVersionCode"), 1},
                       {QStringLiteral("forceUpdate"), false},
                       {QStringLiteral("updateUrl"), QStringLiteral("https://%1/updates/velmorinvpn-setup.exe").arg(siteHost)},
                       {QStringLiteral("releaseNotes"), QStringLiteral("Development build.")},
                       {QStringLiteral("minSupportedVersionCode"), 0},
                       {QStringLiteral("publishedAt"), isoTime(QDateTime::currentDateTimeUtc())}});
  backend.putDocument(QStringLiteral("domains"), {{QStringLiteral("$id"), QStringLiteral("www_service")},
                                                  {QStringLiteral("host"), siteHost}});

  const SampleAccount free{QStringLiteral("free@velmorin.test"), password, false};
  const SampleAccount premium{QStringLiteral("premium@velmorin.test"), password, true};
  backend.addUser(free.email, password, QStringLiteral("Free Sample"));
  const QString premiumId =
      backend.addUser(premium.email, password, QStringLiteral("Premium Sample"), {QLatin1String(BackendPeer::kPremiumLabel)});
  const QDateTime start = QDateTime::currentDateTimeUtc();
  backend.putDocument(QStringLiteral("subscriptions"), {{QStringLiteral("userId"), premiumId},
                                                        {QStringLiteral("planId"), QStringLiteral("month")},
                                                        {QStringLiteral("status"), QStringLiteral("active")},
                                                        {QStringLiteral("startDate"), isoTime(start)},
                                                        {QStringLiteral("endDate"), isoTime(start.addDays(30))},
                                                        {QStringLiteral("amount"), 199},
                                                        {QStringLiteral("currency"), QStringLiteral("RUB")},
                                                        {QStringLiteral("isTrial"), false}});
  return {free, premium};
}

}  // namespace velmorin::peers
