#include "features/auth/presentation/subscription_plans_view_model.h"

#include "core/appwrite/appwrite_error_text.h"
#include "core/localization/locale_preferences.h"
#include "core/localization/translations.h"
#include "core/state/clock_provider.h"
#include "features/subscription/notifier/user_subscription.h"

#include <QVariantMap>

namespace velmorin {

namespace {
constexpr Millis kMinimumPlansLoadingTime{500};
}  // namespace

QString SubscriptionPlansViewModel::status() const {
  if (loading_ || !minimumTimePassed_) return QStringLiteral("loading");
  return errorText_.isEmpty() ? QStringLiteral("data") : QStringLiteral("error");
}

QVariantList SubscriptionPlansViewModel::offeredPlans(const QList<Plan>& plans) {
  QVariantList rows;
  for (const Plan& p : plans) {
    if (!(p.price > 0)) continue;
    rows << QVariantMap{{QStringLiteral("id"), p.id},
                        {QStringLiteral("name"), p.name},
                        {QStringLiteral("price"), p.priceText()}};
  }
  return rows;
}

void SubscriptionPlansViewModel::bind() {
  container().invalidate(availablePlansProvider);
  minimumTime_ = read(clockProvider)->singleShot(kMinimumPlansLoadingTime, [this] {
    minimumTimePassed_ = true;
    Q_EMIT contentChanged();
  });
  watch(availablePlansProvider, [this](const AsyncValue<QList<Plan>>& plans) {
    loading_ = plans.isLoading();
    errorText_ = plans.hasError() && !loading_
                     ? appwriteErrorText(*plans.errorOrNull(), *read(translationsProvider))
                     : QString();
    if (const auto* list = plans.valueOrNull(); list && !loading_) plans_ = offeredPlans(*list);
    Q_EMIT contentChanged();
  });
}

void SubscriptionPlansViewModel::retry() {
  if (isBound()) container().invalidate(availablePlansProvider);
}

}  // namespace velmorin
