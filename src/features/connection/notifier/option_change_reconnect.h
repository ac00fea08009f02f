#pragma once

#include "core/model/result.h"
#include "core/state/provider.h"

namespace velmorin {

/// Keeps the tunnel on the options the user set. Once read (a boot step does), it lives for the
/// run, whether a page is shown or the window is hidden in the tray: it creates the connection
/// holder, and each rise of the pending-changes flag (configOptionNotifierProvider) shows the
/// info toast "Reconnect to apply changes" and reconnects
/// (ConnectionNotifier::applyChangesAndReconnect).
Unit listenForOptionChanges(Ref& ref);
inline const auto optionChangeReconnectProvider =
    Provider<Unit>("optionChangeReconnectProvider", listenForOptionChanges);

}  // namespace velmorin
