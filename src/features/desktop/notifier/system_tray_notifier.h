#pragma once

#include "core/async/clock.h"
#include "core/logger/layer_loggers.h"
#include "core/model/result.h"
#include "core/state/async_provider.h"

#include <memory>

namespace velmorin {

class SystemTrayPlatform;

/// Keeps the tray icon, its tooltip and its context menu in step with the connection status, the
/// exit IP's country, the service mode, the two tray preferences and the interface language. Its
/// value only tells whether the first build finished.
class SystemTrayNotifier : public AsyncNotifier<Unit>, public AppLogger {
 public:
  QCoro::Task<Unit> build() override;
};

/// The tray holder; created on first use and kept for the run.
inline const auto systemTrayNotifierProvider =
    AsyncNotifierProvider<SystemTrayNotifier>("systemTrayNotifierProvider");

/// What the tray wrapper of the root view does while it exists: keeps the tray holder alive, and
/// turns presses on the icon into actions (left: open the window; right: the context menu).
/// Destroying it unregisters.
class TrayBinding {
 public:
  explicit TrayBinding(ProviderContainer& container);
  ~TrayBinding();
  TrayBinding(const TrayBinding&) = delete;
  TrayBinding& operator=(const TrayBinding&) = delete;

 private:
  std::shared_ptr<SystemTrayPlatform> tray_;
  ProviderSubscription holder_;
};

}  // namespace velmorin
