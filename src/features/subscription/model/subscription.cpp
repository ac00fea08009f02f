#include "features/subscription/model/subscription.h"

#include "build_settings.h"
#include "utils/uri_utils.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonValue>

#include <cmath>

namespace velmorin {

namespace {

[[noreturn]] void reject(const QString& key, const char* what) {
  throw SubscriptionFormatError(
      QStringLiteral("the document's \"%1\" %2").arg(key, QLatin1String(what)).toStdString());
}

QString requiredText(const QJsonObject& o, const QString& key) {
  const QJsonValue v = o.value(key);
  if (!v.isString()) reject(key, "is missing or not a text");
  return v.toString();
}

// Null and absent read as nothing; anything else must have the type `type`.
bool optionalPresent(const QJsonObject& o, const QString& key, QJsonValue::Type type) {
  const QJsonValue v = o.value(key);
  if (v.isUndefined() || v.isNull()) return false;
  if (v.type() != type) reject(key, "has the wrong type");
  return true;
}

std::optional<QDateTime> optionalTime(const QJsonObject& o, const QString& key) {
  if (!optionalPresent(o, key, QJsonValue::String)) return std::nullopt;
  auto time = parseIsoTime(o.value(key).toString());
  if (!time) reject(key, "is not a time");
  return time;
}

}  // namespace

std::optional<QDateTime> parseIsoTime(const QString& text) {
  QDateTime time = QDateTime::fromString(text, Qt::ISODateWithMs);
  if (!time.isValid()) return std::nullopt;
  return time;
}

bool SubscriptionRecord::isActive(const QDateTime& now) const {
  return status == QLatin1String("active") && (!endDate || *endDate > now);
}

SubscriptionRecord SubscriptionRecord::fromDocument(const QJsonObject& d) {
  for (const char* key :
       {"$id", "$collectionId", "$databaseId", "$createdAt", "$updatedAt", "userId"})
    requiredText(d, QLatin1String(key));
  SubscriptionRecord s;
  s.planId = requiredText(d, QStringLiteral("planId"));
  s.status = requiredText(d, QStringLiteral("status"));
  if (!parseIsoTime(requiredText(d, QStringLiteral("startDate"))))
    reject(QStringLiteral("startDate"), "is not a time");
  s.endDate = optionalTime(d, QStringLiteral("endDate"));
  optionalTime(d, QStringLiteral("nextBillingDate"));
  optionalTime(d, QStringLiteral("lastPaymentDate"));
  optionalPresent(d, QStringLiteral("externalPaymentId"), QJsonValue::String);
  optionalPresent(d, QStringLiteral("amount"), QJsonValue::Double);
  optionalPresent(d, QStringLiteral("currency"), QJsonValue::String);
  optionalPresent(d, QStringLiteral("isTrial"), QJsonValue::Bool);
  optionalPresent(d, QStringLiteral("metadata"), QJsonValue::Object);
  return s;
}

Plan Plan::fromDocument(const QJsonObject& d) {
  Plan p;
  p.id = requiredText(d, QStringLiteral("$id"));
  p.name = requiredText(d, QStringLiteral("name"));
  if (!d.value(QStringLiteral("price")).isDouble())
    reject(QStringLiteral("price"), "is missing or not a number");
  p.price = d.value(QStringLiteral("price")).toDouble();
  p.currency = requiredText(d, QStringLiteral("currency"));
  if (!d.value(QStringLiteral("duration_days")).isDouble())
    reject(QStringLiteral("duration_days"), "is missing or not a number");
  if (!d.value(QStringLiteral("is_active")).isBool())
    reject(QStringLiteral("is_active"), "is missing or not a bool");
  optionalPresent(d, QStringLiteral("description"), QJsonValue::String);
  return p;
}

QString Plan::priceText() const {
  return QStringLiteral("%1 %2").arg(QString::number(std::trunc(price), 'f', 0), currency);
}

QString paymentRequestBody(const QString& userId, const QString& planId, const QString& method) {
  // QJsonObject sorts its keys; the members go in the request's own order.
  const auto member = [](const char* key, const QString& value) {
    return QStringLiteral("\"%1\":%2")
        .arg(QLatin1String(key),
             QString::fromUtf8(QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact))
                 .mid(1)
                 .chopped(1));
  };
  return QLatin1Char('{') + member("userId", userId) + QLatin1Char(',') + member("planId", planId) +
         QLatin1Char(',') + member("method", method) + QLatin1Char('}');
}

std::optional<QString> readPaymentAnswer(const QString& responseBody) {
  QJsonParseError parseError;
  const QJsonDocument doc = QJsonDocument::fromJson(responseBody.toUtf8(), &parseError);
  if (!doc.isObject()) throw SubscriptionFormatError("the payment answer is not a JSON object");
  const QJsonObject answer = doc.object();
  if (answer.contains(QStringLiteral("error"))) {
    const QJsonValue error = answer.value(QStringLiteral("error"));
    const QString text =
        error.isString() ? error.toString()
        : error.isObject()
            ? QString::fromUtf8(QJsonDocument(error.toObject()).toJson(QJsonDocument::Compact))
        : error.isArray()
            ? QString::fromUtf8(QJsonDocument(error.toArray()).toJson(QJsonDocument::Compact))
            : error.toVariant().toString();
    throw PaymentError(text.toStdString());
  }
  const QJsonValue link = answer.value(QStringLiteral("paymentUrl"));
  if (!link.isString()) return std::nullopt;
  return link.toString();
}

bool isPaymentLink(const QUrl& link, const QStringList& hosts) {
  if (!link.isValid() || link.host().isEmpty() || !link.userInfo().isEmpty()) return false;
  const QString host = link.host().toLower();
  if (!hosts.contains(host, Qt::CaseInsensitive)) return false;
  return isSecureWebLink(link);
}

QStringList paymentHosts() {
  return QString::fromLatin1(settings::kPaymentHosts).split(QLatin1Char(','), Qt::SkipEmptyParts);
}

}  // namespace velmorin
