// The carried rule sets' source form, as the build made it from Debian's data: names and
// addresses the tests can count on being in a set.
#pragma once

#include "build_paths.h"

#include <nlohmann/json.hpp>

#include <QFile>
#include <QHostAddress>
#include <QString>

namespace velmorin::test {

/// The source form of a carried rule set.
inline nlohmann::ordered_json carriedSource(const char* name) {
  QFile file(QString::fromUtf8(build_paths::kRuleSetSourceDir) +
             QStringLiteral("/%1.json").arg(QLatin1String(name)));
  if (!file.open(QIODevice::ReadOnly)) return nlohmann::ordered_json::object();
  return nlohmann::ordered_json::parse(file.readAll().toStdString(), nullptr, false);
}

/// The first address of the first IPv4 range (at most /30) of a carried set, plus `offset`
/// (1 to 3).
inline QString addressIn(const char* set, int offset = 1) {
  const auto source = carriedSource(set);
  for (const auto& cidr : source["rules"][0]["ip_cidr"]) {
    const auto [net, bits] =
        QHostAddress::parseSubnet(QString::fromStdString(cidr.get<std::string>()));
    if (net.protocol() == QAbstractSocket::IPv4Protocol && bits <= 30)
      return QHostAddress(net.toIPv4Address() + offset).toString();
  }
  return {};
}

}  // namespace velmorin::test
