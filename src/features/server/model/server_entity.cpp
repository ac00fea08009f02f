#include "features/server/model/server_entity.h"

#include "features/config/model/whole_number.h"

#include <QJsonObject>

#include <stdexcept>

namespace velmorin {

const ServerEntity& ServerEntity::automatic() {
  static const ServerEntity entity(kAutoId, QString(), QString(), QString());
  return entity;
}

namespace {

QString textField(const QJsonObject& document, const QString& key, const QString& fallback) {
  const QJsonValue value = document.value(key);
  if (value.isUndefined() || value.isNull()) return fallback;
  if (!value.isString())
    throw std::invalid_argument(QStringLiteral("server document field \"%1\" is not text").arg(key).toStdString());
  return value.toString();
}

}  // namespace

ServerEntity ServerEntity::fromAppwriteDocument(const QJsonObject& document) {
  const QString unknown = QStringLiteral("Unknown");
  return ServerEntity(document.value(QStringLiteral("$id")).toString(), textField(document, QStringLiteral("country"), unknown),
                      textField(document, QStringLiteral("city"), unknown),
                      textField(document, QStringLiteral("config"), QString()));
}

bool ServerEntity::isPremium() const {
  const auto number = parseWholeNumber(id_);
  return number && *number <= 99;
}

size_t qHash(const ServerEntity& server, size_t seed) {
  return qHashMulti(seed, server.id(), server.country(), server.city(), server.url());
}

}  // namespace velmorin
