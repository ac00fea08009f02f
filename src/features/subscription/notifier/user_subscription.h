#pragma once

// The signed-in user's newest subscription, the purchasable plans and the payment link.
//
//   auto sub = co_await container.future(userSubscriptionProvider);   // nothing: none or signed
//   out auto link = co_await
//   container.notifier(userSubscriptionProvider).initiateSubscription("year", "sbp");

#include "core/state/async_provider.h"
#include "features/subscription/model/subscription.h"

#include <QCoroTask>
#include <QList>

#include <memory>
#include <optional>

namespace velmorin {

/// The user's newest subscription, or nothing (no document, nobody signed in). Rebuilt when the
/// current user or the backend client changes. A read tries three times (10 s each, 2 s and 4 s
/// apart) before its last error becomes the state.
class UserSubscription : public AsyncNotifier<std::optional<SubscriptionRecord>>,
                         public std::enable_shared_from_this<UserSubscription> {
 public:
  QCoro::Task<std::optional<SubscriptionRecord>> build() override;
  /// Reads the subscription again (loading with the previous value meanwhile); never throws.
  virtual QCoro::Task<> refreshSubscription();
  /// Has the payment function create a payment of `planId` by `method` ("sbp" or "all"): its
  /// link, or nothing when the answer holds none. Throws PaymentError ("User not logged in."
  /// without a request; the function's error; "Server error (status …)") and backend errors.
  virtual QCoro::Task<std::optional<QString>> initiateSubscription(QString planId, QString method);

 private:
  QCoro::Task<std::optional<SubscriptionRecord>> read();
};

inline const auto userSubscriptionProvider = AsyncNotifierProvider<UserSubscription>(
    "userSubscriptionProvider", [] { return std::make_shared<UserSubscription>(); });

/// The active plans, cheapest first (equal prices in the backend's order). Three failed reads
/// give an empty list; only a failed backend connection is an error. Rebuilt when the backend
/// client changes or when invalidated.
QCoro::Task<QList<Plan>> loadAvailablePlans(Ref ref);
inline const auto availablePlansProvider =
    FutureProvider<QList<Plan>>("availablePlansProvider", loadAvailablePlans);

}  // namespace velmorin
