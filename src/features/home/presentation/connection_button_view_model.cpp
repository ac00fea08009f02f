#include "features/home/presentation/connection_button_view_model.h"

#include "core/async/fire_and_forget.h"
#include "core/localization/locale_preferences.h"
#include "core/localization/translations.h"
#include "core/presenter/error_presenter.h"
#include "core/state/clock_provider.h"
#include "core/widget/custom_alert_dialog.h"
#include "core/widget/view_context.h"
#include "features/connection/notifier/config_option_notifier.h"
#include "features/connection/notifier/connection_control.h"
#include "features/connection/notifier/connection_notifier.h"
#include "features/home/notifier/glow_pulse.h"
#include "features/server/notifier/server_list.h"

namespace velmorin {

QString ConnectionButtonViewModel::toneName(ConnectionButtonTone tone) {
  switch (tone) {
    case ConnectionButtonTone::red:
      return QStringLiteral("red");
    case ConnectionButtonTone::orange:
      return QStringLiteral("orange");
    case ConnectionButtonTone::amber:
      return QStringLiteral("amber");
    case ConnectionButtonTone::connected:
      break;
  }
  return QStringLiteral("connected");
}

void ConnectionButtonViewModel::bind() {
  watch(translationsProvider, [this](const auto&) { update(); });
  watch(configOptionNotifierProvider, [this](const AsyncValue<bool>& pending) {
    pendingChanges_ = pending.valueOr(false);
    update();
  });
  watch(connectionNotifierProvider,
        [this](const AsyncValue<ConnectionStatus>& state) { onConnection(state); });
  watch(selectedServerNotifierProvider, [this](const ServerEntity& server) { onServer(server); });
}

void ConnectionButtonViewModel::onConnection(const AsyncValue<ConnectionStatus>& state) {
  // The state the button found when it appeared was somebody else's news.
  const bool isNew = state_.has_value();
  state_ = state;
  update();
  if (isNew) showFailure(state);
}

void ConnectionButtonViewModel::showFailure(const AsyncValue<ConnectionStatus>& state) {
  const auto t = read(translationsProvider);
  std::optional<FailurePair> texts;
  if (state.kind() == AsyncValue<ConnectionStatus>::Kind::Error) {
    const AnyError& error = *state.errorOrNull();
    const auto* failure = error.as<ConnectionFailure>();
    texts = failure ? failure->present(*t) : ErrorPresenter::errorToPair(*t, error);
  } else if (state.kind() == AsyncValue<ConnectionStatus>::Kind::Data) {
    const auto& failure = state.valueOrNull()->connectionFailure();
    if (failure) texts = failure->present(*t);
  }
  if (!texts) return;
  ViewContext* ctx = viewContext();
  if (!ctx) {
    logger().warning(QStringLiteral("no window for the connection failure dialog"));
    return;
  }
  fireAndForget(CustomAlertDialog::fromErr(*texts).show(*ctx));
}

void ConnectionButtonViewModel::onServer(const ServerEntity& server) {
  const bool changedServer = lastServer_ && *lastServer_ != server;
  lastServer_ = server;
  if (!changedServer || !state_) return;
  const ConnectionStatus* status = state_->valueOrNull();
  if (!status || status->kind() != ConnectionStatus::Kind::connected) return;
  switching_ = true;
  // A later change replaces the timer: the flag stays until 900 ms after the last change.
  switchingTimer_ = read(clockProvider)->singleShot(kSwitchingTime, [this] {
    switching_ = false;
    update();
  });
  update();
}

void ConnectionButtonViewModel::update() {
  if (!isBound() || !state_) return;
  ConnectionButtonLook look =
      connectionButtonLook(*state_, pendingChanges_, switching_, *read(translationsProvider));
  if (look_ == look) return;
  const bool appearing = !look_;
  look_ = std::move(look);
  Q_EMIT changed();
  // A button appearing with the look whose pulse has run out (the page shown again) rests. A
  // change it shows pulses, and until that pulse has run out no look counts as pulsed.
  if (appearing && read(glowPulseProvider) == look_) return;
  if (!appearing) notifier(glowPulseProvider).forget();
  setPulsing(true);
}

void ConnectionButtonViewModel::setPulsing(bool pulsing) {
  if (pulsing_ == pulsing) return;
  pulsing_ = pulsing;
  Q_EMIT pulsingChanged();
}

void ConnectionButtonViewModel::pulseDone() {
  if (isBound() && look_) notifier(glowPulseProvider).pulsed(*look_);
  setPulsing(false);
}

void ConnectionButtonViewModel::prepare() {
  if (isBound()) read(connectionControlProvider)->prepareConnect();
}

void ConnectionButtonViewModel::tap() {
  if (!isBound() || look().loading) return;
  // The engine loads while the tap waits out its delay (when nothing loaded it before).
  prepare();
  tapTimer_ = read(clockProvider)->singleShot(kTapDelay, [this] {
    fireAndForget([](std::shared_ptr<ConnectionControl> control) -> QCoro::Task<> {
      co_await control->toggleConnection();
    }(read(connectionControlProvider)));
  });
}

}  // namespace velmorin
