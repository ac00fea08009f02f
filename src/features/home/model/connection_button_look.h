#pragma once

// What the connect button shows for a connection state: its text, centre, colours and whether
// a tap acts.

#include "core/state/async_value.h"
#include "features/connection/model/connection_status.h"

#include <QString>

namespace velmorin {

class Translations;

/// The colours the button draws with; `connected` is the theme's connected colour.
enum class ConnectionButtonTone { red, orange, amber, connected };

struct ConnectionButtonLook {
  /// The text under the circle, also the circle's accessible name.
  QString text;
  /// "CONNECTED" while the state is a value holding connected, else "DISCONNECTED".
  QString statusLabel;
  /// The state is loading: a loading indicator instead of the power icon, taps ignored.
  bool loading = false;
  /// The power icon's colour (not drawn while loading).
  ConnectionButtonTone icon = ConnectionButtonTone::red;
  /// The glow's colour and its opacity.
  ConnectionButtonTone shadow = ConnectionButtonTone::red;
  double shadowOpacity = 0.5;

  friend bool operator==(const ConnectionButtonLook&, const ConnectionButtonLook&) = default;
};

/// The look for `state` (the connection holder's), the options' pending-changes flag and the
/// switching flag (a server change while connected).
ConnectionButtonLook connectionButtonLook(const AsyncValue<ConnectionStatus>& state,
                                          bool pendingChanges, bool switching,
                                          const Translations& t);

}  // namespace velmorin
