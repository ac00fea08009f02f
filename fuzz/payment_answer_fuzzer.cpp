// The readers of the subscription and plan documents and of the payment function's answer on
// arbitrary bytes: a record, a link or nothing, or their own failures.
#include "features/subscription/model/subscription.h"
#include "fuzz_check.h"

#include <QJsonDocument>

using namespace velmorin;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const QString text = fuzz::inputText(data, size);
  try {
    const std::optional<QString> link = readPaymentAnswer(text);
    fuzz::check(!link || QJsonDocument::fromJson(text.toUtf8())
                                 .object()
                                 .value(QStringLiteral("paymentUrl"))
                                 .toString() == *link,
                "the link is not the answer's", text);
    if (link) (void)isPaymentLink(QUrl(*link), {QStringLiteral("pay.invalid")});
  } catch (const PaymentError&) {
    fuzz::check(QJsonDocument::fromJson(text.toUtf8()).object().contains(QStringLiteral("error")),
                "a payment error without an error member", text);
  } catch (const SubscriptionFormatError&) {
  }
  const QJsonObject document = QJsonDocument::fromJson(text.toUtf8()).object();
  try {
    const SubscriptionRecord s = SubscriptionRecord::fromDocument(document);
    fuzz::check(!s.endDate || s.endDate->isValid(), "an invalid end date", text);
  } catch (const SubscriptionFormatError&) {
  }
  try {
    const Plan p = Plan::fromDocument(document);
    (void)p.priceText();
  } catch (const SubscriptionFormatError&) {
  }
  return 0;
}
