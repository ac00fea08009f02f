#pragma once

#include "core/state/provider.h"

namespace velmorin {

/// Installs the account's effects on the connection (disconnect) and the server catalogue
/// (reload) in the running client's container.
Override accountEffectsOverride();

}  // namespace velmorin
