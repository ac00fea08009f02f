#include "features/home/model/connection_button_look.h"

#include "core/localization/translations.h"

namespace velmorin {

ConnectionButtonLook connectionButtonLook(const AsyncValue<ConnectionStatus>& state,
                                          bool pendingChanges, bool switching,
                                          const Translations& t) {
  using Kind = AsyncValue<ConnectionStatus>::Kind;
  const auto& texts = t.connection();
  ConnectionButtonLook look;
  const bool isValue = state.kind() == Kind::Data;
  const bool connected =
      isValue && state.valueOrNull()->kind() == ConnectionStatus::Kind::connected;
  look.loading = state.kind() == Kind::Loading;
  look.statusLabel = connected ? QStringLiteral("CONNECTED") : QStringLiteral("DISCONNECTED");

  if (switching)
    look.text = texts.switching();
  else if (connected && pendingChanges)
    look.text = texts.reconnect();
  else if (isValue)
    look.text = state.valueOrNull()->present(t);
  else if (look.loading)
    look.text = texts.connecting();
  else
    look.text = texts.tapToConnect();

  if (switching)
    look.icon = ConnectionButtonTone::orange;
  else
    look.icon = connected ? ConnectionButtonTone::connected : ConnectionButtonTone::red;

  if (switching) {
    look.shadow = ConnectionButtonTone::orange;
    look.shadowOpacity = 0.6;
  } else if (look.loading) {
    look.shadow = ConnectionButtonTone::amber;
  } else {
    look.shadow = connected ? ConnectionButtonTone::connected : ConnectionButtonTone::red;
  }
  return look;
}

}  // namespace velmorin
