#pragma once

#include "core/model/result.h"
#include "core/state/provider.h"

namespace velmorin {

class Router;

/// Opens the location of a link on `router`; a link of another scheme or of an unknown
/// location is logged and ignored. Never throws.
void followLink(Router& router, const QString& link);

/// Follows the links of deepLinkServiceProvider on the router while it exists (the shell keeps
/// it); released when nothing watches it.
Unit buildDeepLinkListener(Ref& ref);
inline const auto deepLinkListenerProvider =
    Provider<Unit>::autoDispose("deepLinkListenerProvider", buildDeepLinkListener);

}  // namespace velmorin
