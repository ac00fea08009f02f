#include "core/router/router_listenable.h"

#include "core/appwrite/appwrite_account.h"
#include "core/async/fire_and_forget.h"
#include "core/auth/auth_notice.h"
#include "core/auth/current_user.h"
#include "core/preferences/preferences.h"
#include "core/router/app_lifecycle.h"
#include "core/router/route_table.h"
#include "core/state/clock_provider.h"

#include <QScopeGuard>
#include <functional>

namespace velmorin {

RouterListenable::~RouterListenable() { stopWatches(); }

void RouterListenable::stopWatches() {
  sessionTimer_.cancel();
  QObject::disconnect(lifecycleObserver_);
  lifecycleObserver_ = {};
}

QCoro::Task<bool> RouterListenable::build() {
  Ref ref = this->ref();
  co_await ref.container().future(sharedPreferencesProvider);
  if (!ref.mounted()) co_return false;

  const bool introDone = ref.read(Preferences::introCompleted);
  setState(AsyncValue<bool>::data(introDone));
  notifyListener();

  ref.listen(Preferences::introCompleted, [this](bool next) {
    setState(AsyncValue<bool>::data(next));
    notifyListener();
  });
  // Listening creates the current user, which restores the stored session.
  ref.listen(currentUserProvider,
             [this](const AsyncValue<std::optional<AppwriteUser>>&) { notifyListener(); });

  stopWatches();
  sessionTimer_ =
      ref.read(clockProvider)->periodic(sessionCheckInterval, [this] { startSessionCheck(); });
  lifecycleObserver_ = QObject::connect(ref.read(appLifecycleProvider).get(),
                                        &AppLifecycle::resumed, [this] { startSessionCheck(); });
  ref.onDispose([this] { stopWatches(); });
  co_return introDone;
}

std::optional<QString> RouterListenable::redirect(const QString& location) const {
  const AsyncValue<bool>& flag = state();
  if (flag.isLoading() || flag.hasError() || !flag.hasValue()) return std::nullopt;
  const bool done = *flag.valueOrNull();
  const bool onIntro = locationPath(location) == QLatin1String("/intro");
  if (!done && !onIntro) return QStringLiteral("/intro");
  if (done && onIntro) return QStringLiteral("/");
  return std::nullopt;
}

void RouterListenable::notifyListener() const {
  if (listener_) listener_();
}

void RouterListenable::startSessionCheck() { fireAndForget(checkSessionOnce()); }

QCoro::Task<> RouterListenable::checkSessionOnce() {
  if (checking_ || !mounted()) co_return;
  ProviderContainer& container = ref().container();
  const auto user = container.read(currentUserProvider);
  const auto* signedIn = user.valueOrNull();
  if (user.isLoading() || !signedIn || !*signedIn) co_return;

  auto self = shared_from_this();  // the check outlives a disposal of the provider
  checking_ = true;
  // A std::function: a lambda's own type in the coroutine frame has no linkage.
  auto clearFlag = qScopeGuard(std::function<void()>([self] { self->checking_ = false; }));

  const std::shared_ptr<AppwriteAccount> account = container.read(appwriteAccountProvider);
  bool sessionInvalid = false;
  try {
    co_await account->get();
  } catch (const AppwriteException& e) {
    sessionInvalid = e.code() == 401;
  } catch (...) {
    // Unreachable backend or any other failure: the user stays signed in; the next tick or
    // resume tries again.
  }
  if (!sessionInvalid) co_return;

  logger().info(QStringLiteral("Session is no longer valid: signing out"));
  co_await container.notifier(currentUserProvider).logout();
  container.notifier(authNoticeProvider).markSessionExpired();
  notifyListener();
}

}  // namespace velmorin
