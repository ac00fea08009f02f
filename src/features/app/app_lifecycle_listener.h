#pragma once

#include "core/logger/layer_loggers.h"
#include "core/state/provider_container.h"

#include <QObject>

#include <functional>
#include <vector>

namespace velmorin {

struct AppUpdateState;
class ViewContext;

/// Opens the account subsystem's notices while the routed application is shown: the
/// premium-expired dialog when the premium-expired notice turns true (clearing it first), and
/// the new-version dialog when the update check publishes `available` or `ignored`. Both open
/// on the root navigator's context; while there is none the notice is dropped. Keeps the router
/// and the premium watch alive while it lives.
class AppLifecycleListener : public QObject, public PresLogger {
 public:
  /// The context the notices open on: the window's, while the router shows a page; else null.
  using NavigatorContext = std::function<ViewContext*()>;

  AppLifecycleListener(ProviderContainer& container, NavigatorContext navigatorContext,
                       QObject* parent = nullptr);
  ~AppLifecycleListener() override;

 private:
  void onPremiumExpired(bool expired);
  void onUpdateState(const AppUpdateState& state);

  ProviderContainer& container_;
  NavigatorContext navigatorContext_;
  std::vector<ProviderSubscription> subscriptions_;
};

}  // namespace velmorin
