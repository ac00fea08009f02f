#pragma once

#include "core/state/provider.h"
#include "features/connection/data/connection_repository.h"

#include <memory>

namespace velmorin {

/// Builds the repository over the loaded directories (required), the engine service, the Linux
/// privilege check and the rule-set service.
std::shared_ptr<ConnectionRepository> makeConnectionRepository(Ref& ref);

/// The connection repository, kept for the run. A rebuilt one sets the engine up again.
inline const auto connectionRepositoryProvider = Provider<std::shared_ptr<ConnectionRepository>>(
    "connectionRepositoryProvider", makeConnectionRepository);

}  // namespace velmorin
