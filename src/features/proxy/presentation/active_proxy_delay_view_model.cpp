#include "features/proxy/presentation/active_proxy_delay_view_model.h"

#include "core/async/fire_and_forget.h"
#include "core/localization/locale_preferences.h"
#include "core/localization/translations.h"
#include "core/state/clock_provider.h"
#include "features/proxy/notifier/active_proxy_notifier.h"
#include "features/server/notifier/server_list.h"

namespace velmorin {

bool ActiveProxyDelayViewModel::testing() const {
  return switching_ || (testRunning_ && active_ && active_->urlTestDelay() <= 0);
}

bool ActiveProxyDelayViewModel::unknown() const {
  return testing() || !active_ || active_->urlTestDelay() <= 0;
}

bool ActiveProxyDelayViewModel::timedOut() const {
  return !unknown() && active_->urlTestDelay() > kTimeoutDelay;
}

void ActiveProxyDelayViewModel::bind() {
  watch(activeProxyNotifierProvider, [this](const AsyncValue<ProxyItemEntity>& v) {
    // Loading (also a rebuild that still carries a value) and errors collapse the chip.
    active_ = v.kind() == AsyncValue<ProxyItemEntity>::Kind::Data
                  ? std::optional<ProxyItemEntity>(*v.valueOrNull())
                  : std::nullopt;
    refreshTexts();
  });
  watch(activeProxyTestNotifierProvider, [this](bool running) {
    testRunning_ = running;
    refreshTexts();
  });
  watch(selectedServerNotifierProvider, [this](const ServerEntity& server) { onServer(server); });
  watch(translationsProvider, [this](const auto&) { refreshTexts(); });
}

void ActiveProxyDelayViewModel::onServer(const ServerEntity& server) {
  const bool changedServer = lastServer_ && *lastServer_ != server;
  lastServer_ = server;
  if (!changedServer) return;
  switching_ = true;
  // A later change replaces the timer: the flag stays until 1 s after the last change.
  switchingTimer_ = read(clockProvider)->singleShot(kSwitchingTime, [this] {
    switching_ = false;
    refreshTexts();
  });
  refreshTexts();
}

void ActiveProxyDelayViewModel::refreshTexts() {
  const auto t = read(translationsProvider);
  const auto& semantics = t->proxies().delaySemantics();
  if (testing()) {
    delayText_.clear();
    accessibleName_ = semantics.testing();
  } else if (unknown()) {
    // No delay and no test: the chip offers one.
    delayText_.clear();
    accessibleName_ = t->proxies().delayTestTooltip();
  } else if (timedOut()) {
    delayText_ = t->general().timeout();
    accessibleName_ = semantics.timeout();
  } else {
    delayText_ = QString::number(active_->urlTestDelay());
    accessibleName_ = semantics.result(int(active_->urlTestDelay()));
  }
  Q_EMIT changed();
}

void ActiveProxyDelayViewModel::tap() {
  if (!isBound() || !active_) return;
  fireAndForget(container().notifier(activeProxyNotifierProvider).urlTest(active_->tag()));
}

}  // namespace velmorin
