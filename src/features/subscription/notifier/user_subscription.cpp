#include "features/subscription/notifier/user_subscription.h"

#include "core/appwrite/appwrite_account.h"
#include "core/async/timeout.h"
#include "core/auth/current_user.h"
#include "core/localization/locale_preferences.h"
#include "core/localization/translations.h"
#include "core/logger/logger.h"
#include "core/state/clock_provider.h"

#include <QJsonValue>
#include <functional>

namespace velmorin {

namespace {

constexpr int kAttempts = 3;
constexpr Millis kQueryLimit{10000};
constexpr Millis kRetryStep{2000};
const QString kDatabase = QStringLiteral("velmorinvpn");

// Runs `query` up to three times (attempt n failed: log, wait n × 2 s); the last failure is
// thrown. `what` names the read in the log ("subscription", "plans").
// (`query` is a std::function: a lambda's own type in the coroutine frame has no linkage.)
template <typename T>
QCoro::Task<T> withRetries(Clock& clock, QString what, std::function<QCoro::Task<T>()> query) {
  for (int attempt = 1;; ++attempt) {
    try {
      auto task = query();
      co_return co_await withTimeout(std::move(task), kQueryLimit, clock);
    } catch (...) {
      const AnyError error = AnyError::current();
      Logger::app().error(QStringLiteral("Error fetching %1 (attempt %2/%3): %4")
                              .arg(what)
                              .arg(attempt)
                              .arg(kAttempts)
                              .arg(error.toString()),
                          error, StackTrace::current());
      if (attempt == kAttempts) throw;
    }
    co_await clock.sleep(kRetryStep * attempt);
  }
}

QCoro::Task<std::optional<SubscriptionRecord>> newestSubscription(
    std::shared_ptr<AppwriteDatabases> databases, QString userId) {
  const QStringList queries = {AppwriteQuery::equal(QStringLiteral("userId"), userId),
                               AppwriteQuery::orderDesc(QStringLiteral("$createdAt")),
                               AppwriteQuery::limit(1)};
  const AppwriteDocumentList list =
      co_await databases->listDocuments(kDatabase, QStringLiteral("subscriptions"), queries);
  if (list.documents.isEmpty()) co_return std::nullopt;
  co_return SubscriptionRecord::fromDocument(list.documents.first().data);
}

QCoro::Task<QList<Plan>> activePlans(std::shared_ptr<AppwriteDatabases> databases) {
  const QStringList queries = {AppwriteQuery::equal(QStringLiteral("is_active"), true),
                               AppwriteQuery::orderAsc(QStringLiteral("price"))};
  const AppwriteDocumentList list =
      co_await databases->listDocuments(kDatabase, QStringLiteral("plans"), queries);
  QList<Plan> plans;
  for (const AppwriteDocument& d : list.documents) plans << Plan::fromDocument(d.data);
  co_return plans;
}

}  // namespace

QCoro::Task<std::optional<SubscriptionRecord>> UserSubscription::build() {
  auto self = shared_from_this();
  co_return co_await read();
}

QCoro::Task<std::optional<SubscriptionRecord>> UserSubscription::read() {
  Ref ref = this->ref();
  // A failed account operation (a wrong current password) keeps the user as the value of its
  // error: the subscription stays that user's, read again only when the user changes.
  const auto current = ref.read(currentUserProvider);
  std::optional<AppwriteUser> user;
  if (current.hasError() && !current.isLoading() && current.hasValue()) {
    ref.watch(currentUserIdProvider);
    user = *current.valueOrNull();
  } else {
    user = co_await ref.watchFuture(currentUserProvider);
  }
  if (!user) co_return std::nullopt;
  co_await ref.watchFuture(appwriteClientProvider);
  auto databases = ref.read(appwriteDatabasesProvider);
  Clock& clock = *ref.read(clockProvider);
  const QString userId = user->id;
  // Named, not temporaries of the awaited call (GCC 12 destroys those twice).
  std::function<QCoro::Task<std::optional<SubscriptionRecord>>()> query = [databases, userId] {
    return newestSubscription(databases, userId);
  };
  auto task = withRetries<std::optional<SubscriptionRecord>>(clock, QStringLiteral("subscription"),
                                                             std::move(query));
  co_return co_await std::move(task);
}

QCoro::Task<> UserSubscription::refreshSubscription() {
  auto self = shared_from_this();
  if (!mounted()) co_return;
  setState(
      AsyncValue<std::optional<SubscriptionRecord>>::loading().copyWithPrevious(state(), false));
  AsyncValue<std::optional<SubscriptionRecord>> next =
      AsyncValue<std::optional<SubscriptionRecord>>::loading();
  try {
    auto task = read();
    next = AsyncValue<std::optional<SubscriptionRecord>>::data(co_await task);
  } catch (...) {
    next = AsyncValue<std::optional<SubscriptionRecord>>::currentError();
  }
  if (mounted()) setState(next.copyWithPrevious(state()));
}

QCoro::Task<std::optional<QString>> UserSubscription::initiateSubscription(QString planId,
                                                                           QString method) {
  auto self = shared_from_this();
  ProviderContainer& container = ref().container();
  const std::optional<AppwriteUser> user = co_await container.future(currentUserProvider);
  if (!user) throw PaymentError("User not logged in.");
  try {
    const QString body = paymentRequestBody(user->id, planId, method);
    auto functions = container.read(appwriteFunctionsProvider);
    const AppwriteExecution execution =
        co_await functions->createExecution(QStringLiteral("yookassa"), body, false);
    // The answer carries the payment link, which is never logged.
    if (execution.status != QLatin1String("completed"))
      throw PaymentError(container.read(translationsProvider)
                             ->account()
                             .serverError(execution.status)
                             .toStdString());
    co_return readPaymentAnswer(execution.responseBody);
  } catch (...) {
    const AnyError error = AnyError::current();
    Logger::app().error(QStringLiteral("Payment error: ") + error.toString(), error,
                        StackTrace::current());
    throw;
  }
}

QCoro::Task<QList<Plan>> loadAvailablePlans(Ref ref) {
  co_await ref.watchFuture(appwriteClientProvider);
  auto databases = ref.read(appwriteDatabasesProvider);
  Clock& clock = *ref.read(clockProvider);
  try {
    std::function<QCoro::Task<QList<Plan>>()> query = [databases] {
      return activePlans(databases);
    };
    auto task = withRetries<QList<Plan>>(clock, QStringLiteral("plans"), std::move(query));
    co_return co_await std::move(task);
  } catch (...) {
    co_return QList<Plan>{};
  }
}

}  // namespace velmorin
