#pragma once

#include "core/router/router.h"
#include "core/state/provider.h"

#include <memory>

namespace velmorin {

/// Builds the router of the run on the listenable of routerListenableProvider.
std::shared_ptr<Router> buildRouter(Ref& ref);

/// The router, released when nothing watches it (the root view keeps it while the shell shows).
/// Creating it creates RouterListenable, which restores the stored session.
inline const auto routerProvider =
    Provider<std::shared_ptr<Router>>::autoDispose("routerProvider", buildRouter);

}  // namespace velmorin
