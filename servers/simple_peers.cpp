#include "servers/simple_peers.h"

#include "servers/dev_dns.h"

#include <QJsonArray>
#include <QJsonObject>

namespace velmorin::peers {

std::optional<PeerReply> GeoIpPeer::handle(const PeerRequest& request) {
  if (request.path != QStringLiteral("/geoip/") && request.path != QStringLiteral("/geoip"))
    return std::nullopt;
  return PeerReply::json(
      200, QJsonObject{{QStringLiteral("ip"), QStringLiteral("127.0.0.1")},
                       {QStringLiteral("country_code"), countryCode_},
                       {QStringLiteral("country_name"), QStringLiteral("Development")}});
}

std::optional<PeerReply> ConnectivityPeer::handle(const PeerRequest& request) {
  if (request.path == QStringLiteral("/generate_204")) return PeerReply::text(204, {});
  if (request.path != QStringLiteral("/resolve") && request.path != QStringLiteral("/dns-query"))
    return std::nullopt;
  const QString name = request.query.queryItemValue(QStringLiteral("name")).toLower();
  const bool ours = isDevelopmentName(name);
  QJsonObject answer{
      {QStringLiteral("Status"), ours ? 0 : 3},
      {QStringLiteral("Question"),
       QJsonArray{QJsonObject{{QStringLiteral("name"), name}, {QStringLiteral("type"), 1}}}}};
  if (ours)
    answer.insert(QStringLiteral("Answer"),
                  QJsonArray{QJsonObject{{QStringLiteral("name"), name},
                                         {QStringLiteral("type"), 1},
                                         {QStringLiteral("TTL"), 60},
                                         {QStringLiteral("data"), QStringLiteral("127.0.0.1")}}});
  PeerReply reply = PeerReply::json(200, answer);
  reply.contentType = "application/dns-json";
  return reply;
}

}  // namespace velmorin::peers
