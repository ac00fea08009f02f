#pragma once

#include "core/model/result.h"
#include "core/state/notifier.h"
#include "core/state/provider.h"

namespace velmorin {

class Router;

/// Opens the location of a link on `router`; a link of another scheme or of an unknown
/// location is logged and ignored. Never throws.
void followLink(Router& router, const QString& link);

/// Whether the application view is up: its shell shows the pages of routerProvider. Set once by
/// the shell; before that no router shows anything, and links wait in the link service.
class ApplicationViewUp : public Notifier<bool> {
 public:
  bool build() override { return false; }
  void markUp() { setState(true); }
};
inline const auto applicationViewUpProvider =
    NotifierProvider<ApplicationViewUp>("applicationViewUpProvider");

/// Follows the links of deepLinkServiceProvider on the router of the application view, the
/// links that came before it was up first; released when nothing watches it. Read before the
/// application view is up it follows nothing (the links stay held for it).
Unit buildDeepLinkListener(Ref& ref);
inline const auto deepLinkListenerProvider =
    Provider<Unit>::autoDispose("deepLinkListenerProvider", buildDeepLinkListener);

}  // namespace velmorin
