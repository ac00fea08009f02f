#include "features/auth/notifier/premium_expired_notice.h"

#include "core/appwrite/appwrite_account.h"
#include "core/async/fire_and_forget.h"
#include "core/async/timeout.h"
#include "core/logger/logger.h"
#include "core/preferences/shared_preferences.h"
#include "core/state/async_provider.h"
#include "core/state/clock_provider.h"
#include "features/connection/notifier/connection_control.h"
#include "features/server/notifier/server_list.h"

#include <memory>

namespace velmorin {

namespace {

constexpr Millis kCheckInterval{10800 * 1000};
constexpr Millis kAccountReadLimit{15000};
const QString kPremiumLabel = QStringLiteral("premium");

class PremiumLabelWatch : public std::enable_shared_from_this<PremiumLabelWatch> {
 public:
  PremiumLabelWatch(ProviderContainer& container, Clock& clock)
      : container_(container), clock_(clock) {}

  void start() {
    std::weak_ptr<PremiumLabelWatch> weak = weak_from_this();
    timer_ = clock_.periodic(kCheckInterval, [weak] {
      if (auto self = weak.lock()) fireAndForget(self->check());
    });
    fireAndForget(firstCheck());
  }
  void stop() {
    disposed_ = true;
    timer_.cancel();
  }

 private:
  QCoro::Task<> firstCheck() {
    auto self = shared_from_this();
    try {
      co_await container_.future(appwriteClientProvider);
    } catch (...) {
      co_return;  // no backend: the timer still runs
    }
    if (disposed_) co_return;
    co_await check();
  }

  QCoro::Task<> check() {
    auto self = shared_from_this();
    if (busy_ || disposed_) co_return;
    busy_ = true;
    if (container_.read(appwriteOfflineModeProvider)) {
      busy_ = false;
      co_return;
    }
    try {
      co_await checkLabel();
    } catch (const AppwriteException& e) {
      Logger::auth().debug(
          QStringLiteral("Premium label check skipped: [%1] %2").arg(e.code()).arg(e.message()));
    } catch (...) {
      Logger::auth().debug(QStringLiteral("Premium label check failed: ") +
                           AnyError::current().toString());
    }
    busy_ = false;
  }

  QCoro::Task<> checkLabel() {
    auto account = container_.read(appwriteAccountProvider);
    const AppwriteUser user = co_await withTimeout(account->get(), kAccountReadLimit, clock_);
    const bool premium = user.labels.contains(kPremiumLabel);
    auto store = co_await container_.future(sharedPreferencesProvider);
    const std::optional<QString> stored =
        store->getString(QLatin1String(kLastPremiumLabelUserIdKey));
    if (premium) {
      co_await store->setString(QLatin1String(kLastPremiumLabelUserIdKey), user.id);
    } else if (stored == user.id) {
      co_await store->remove(QLatin1String(kLastPremiumLabelUserIdKey));
      co_await handleLoss();
    }
  }

  QCoro::Task<> handleLoss() {
    Logger::auth().info(
        QStringLiteral("Premium label lost: disconnecting VPN, switching to auto server and "
                       "refreshing server list"));
    auto control = container_.read(connectionControlProvider);
    co_await control->disconnect();
    if (disposed_) co_return;
    container_.notifier(selectedServerNotifierProvider).select(ServerEntity::automatic());
    container_.invalidate(serverListProvider);
    container_.notifier(premiumExpiredNoticeProvider).show();
  }

  ProviderContainer& container_;
  Clock& clock_;
  TimerHandle timer_;
  bool busy_ = false;
  bool disposed_ = false;
};

}  // namespace

Unit startPremiumLabelWatch(Ref& ref) {
  auto watch = std::make_shared<PremiumLabelWatch>(ref.container(), *ref.read(clockProvider));
  watch->start();
  ref.onDispose([watch] { watch->stop(); });
  return Unit{};
}

}  // namespace velmorin
