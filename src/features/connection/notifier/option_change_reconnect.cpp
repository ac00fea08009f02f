#include "features/connection/notifier/option_change_reconnect.h"

#include "core/async/fire_and_forget.h"
#include "core/localization/locale_preferences.h"
#include "core/localization/translations.h"
#include "core/notification/in_app_notification_controller.h"
#include "features/connection/notifier/config_option_notifier.h"
#include "features/connection/notifier/connection_notifier.h"

namespace velmorin {

Unit listenForOptionChanges(Ref& ref) {
  ProviderContainer* c = &ref.container();
  ref.listen(connectionNotifierProvider, [](const AsyncValue<ConnectionStatus>&) {});
  ref.listen(configOptionNotifierProvider, [c](const AsyncValue<bool>& pending) {
    if (pending.kind() != AsyncValue<bool>::Kind::Data || !*pending.valueOrNull()) return;
    const QString message = c->read(translationsProvider)->connection().reconnectMsg();
    c->read(inAppNotificationControllerProvider)->showInfoToast(message);
    fireAndForget(c->notifier(connectionNotifierProvider).applyChangesAndReconnect());
  });
  return Unit{};
}

}  // namespace velmorin
