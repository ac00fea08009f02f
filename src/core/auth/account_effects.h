#pragma once

#include "core/state/provider.h"

#include <QCoroTask>

#include <memory>

namespace velmorin {

/// What signing in and out changes beyond the account: the VPN connection and the server
/// catalogue, which live in features. The running client installs the real effects
/// (`accountEffectsOverride()` of features/auth); the default does nothing.
class AccountEffects {
 public:
  virtual ~AccountEffects() = default;
  /// Ends the VPN connection, when there is one. May throw.
  virtual QCoro::Task<> disconnectVpn(ProviderContainer& container);
  /// The server catalogue depends on the user: reads it afresh.
  virtual void reloadServerCatalogue(ProviderContainer& container);
};

inline const auto accountEffectsProvider = Provider<std::shared_ptr<AccountEffects>>(
    "accountEffectsProvider", [](Ref&) { return std::make_shared<AccountEffects>(); });

}  // namespace velmorin
