#pragma once

// The user's subscription and the purchasable plans as the backend's documents hold them, and
// the payment function's request and answer.

#include <QDateTime>
#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <optional>
#include <stdexcept>

namespace velmorin {

/// A subscription or plan document that lacks a required field, has one of another type or a
/// time that does not parse.
class SubscriptionFormatError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

/// A failed payment request: nobody signed in, the function did not complete, or it answered an
/// error (the message is the text shown).
class PaymentError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

/// The plan id of the free plan.
inline constexpr char kFreePlanId[] = "plan_free";

/// An ISO 8601 date and time ("2025-03-05T10:00:00.000+00:00", "...Z"); nothing when it does not
/// parse.
std::optional<QDateTime> parseIsoTime(const QString& text);

/// The newest subscription document of a user, as far as the client keeps it (named apart from
/// the listener handle `Subscription` of core/async).
struct SubscriptionRecord {
  QString planId;
  QString status;
  std::optional<QDateTime> endDate;

  /// The free plan, whatever the status and end date.
  bool isFree() const { return planId == QLatin1String(kFreePlanId); }
  /// Status "active" and no end date, or one after `now`.
  bool isActive(const QDateTime& now) const;

  /// Reads a document of "subscriptions"; throws SubscriptionFormatError.
  static SubscriptionRecord fromDocument(const QJsonObject& document);

  friend bool operator==(const SubscriptionRecord&, const SubscriptionRecord&) = default;
};

/// A purchasable offer of "plans".
struct Plan {
  QString id;
  QString name;
  double price = 0;
  QString currency;

  /// Reads a document of "plans"; throws SubscriptionFormatError.
  static Plan fromDocument(const QJsonObject& document);
  /// The price as a whole number (fraction dropped) and the currency: "299 RUB".
  QString priceText() const;

  friend bool operator==(const Plan&, const Plan&) = default;
};

/// The payment function's body: {"userId":…,"planId":…,"method":…} in this order, compact.
QString paymentRequestBody(const QString& userId, const QString& planId, const QString& method);

/// The payment function's answer: the link ("paymentUrl"), or nothing when it has none; throws
/// PaymentError with the member "error" as text, SubscriptionFormatError when it is no JSON
/// object.
std::optional<QString> readPaymentAnswer(const QString& responseBody);

/// Whether the client opens `link` as a payment page: a host of `hosts` (the build setting by
/// default), over https, or plain http on a loopback host.
bool isPaymentLink(const QUrl& link, const QStringList& hosts);
QStringList paymentHosts();

}  // namespace velmorin
