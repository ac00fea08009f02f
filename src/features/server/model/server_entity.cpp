#include "features/server/model/server_entity.h"

#include "core/localization/translations.h"
#include "features/server/model/server_display_name.h"
#include "utils/whole_number.h"

#include <QJsonObject>

#include <atomic>
#include <stdexcept>

namespace velmorin {

ServerEntity::ServerEntity(QString id, QString country, QString city, QString url)
    : id_(std::move(id)),
      country_(std::move(country)),
      city_(std::move(city)),
      url_(std::move(url)) {
  static std::atomic<quint64> next{0};
  instance_ = ++next;
}

const ServerEntity& ServerEntity::automatic() {
  static const ServerEntity entity(kAutoId, QString(), QString(), QString());
  return entity;
}

namespace {

QString textField(const QJsonObject& document, const QString& key, const QString& fallback) {
  const QJsonValue value = document.value(key);
  if (value.isUndefined() || value.isNull()) return fallback;
  if (!value.isString())
    throw std::invalid_argument(
        QStringLiteral("server document field \"%1\" is not text").arg(key).toStdString());
  return value.toString();
}

}  // namespace

ServerEntity ServerEntity::fromAppwriteDocument(const QJsonObject& document) {
  const QString unknown = QStringLiteral("Unknown");
  return ServerEntity(document.value(QStringLiteral("$id")).toString(),
                      textField(document, QStringLiteral("country"), unknown),
                      textField(document, QStringLiteral("city"), unknown),
                      textField(document, QStringLiteral("config"), QString()));
}

QString ServerEntity::displayName(const Translations& translations) const {
  return serverDisplayName(*this, translations.server().automatic());
}

bool ServerEntity::isPremium() const {
  const auto number = parseWholeNumber(id_);
  return number && *number <= 99;
}

size_t qHash(const ServerEntity& server, size_t seed) {
  return qHashMulti(seed, server.id(), server.country(), server.city(), server.url());
}

}  // namespace velmorin
