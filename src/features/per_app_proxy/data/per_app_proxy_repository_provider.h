#pragma once

#include "core/state/provider.h"
#include "features/per_app_proxy/data/per_app_proxy_repository.h"

#include <memory>

namespace velmorin {

/// The repository of the run (the running desktop's processes and icon theme); its known
/// executable paths last as long as the run.
std::shared_ptr<PerAppProxyRepository> buildPerAppProxyRepository(Ref& ref);

inline const auto perAppProxyRepositoryProvider = Provider<std::shared_ptr<PerAppProxyRepository>>(
    "perAppProxyRepositoryProvider", buildPerAppProxyRepository);

}  // namespace velmorin
