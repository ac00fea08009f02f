#include "features/connection/presentation/connection_wrapper.h"

#include "core/localization/locale_preferences.h"
#include "core/localization/translations.h"
#include "core/notification/in_app_notification_controller.h"
#include "features/config_option/notifier/config_option_notifier.h"
#include "features/connection/notifier/connection_notifier.h"

namespace velmorin {

ConnectionWrapper::ConnectionWrapper(QObject* parent) : ViewModel(parent) {}

ConnectionWrapper::~ConnectionWrapper() = default;

void ConnectionWrapper::bind() {
  ProviderContainer* c = &container();
  c->read(connectionNotifierProvider);
  subscriptions_.push_back(c->listen(connectionNotifierProvider, [](const auto&) {}));
  subscriptions_.push_back(
      c->listen(configOptionNotifierProvider, [c](const AsyncValue<bool>& pending) {
        if (pending.kind() != AsyncValue<bool>::Kind::Data || !*pending.valueOrNull()) return;
        const QString message = c->read(translationsProvider)->connection().reconnectMsg();
        c->read(inAppNotificationControllerProvider)->showInfoToast(message);
        auto reconnect = c->notifier(connectionNotifierProvider).applyChangesAndReconnect();
        (void)reconnect;  // runs on by itself
      }));
}

}  // namespace velmorin
