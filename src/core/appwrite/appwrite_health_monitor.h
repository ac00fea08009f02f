#pragma once

// The check that keeps the backend client alive: every 20 s the working endpoint is probed on TCP;
// two missed probes 2 s apart mark it failed and replace the client by a new staged connect.

#include "core/appwrite/staged_connector.h"
#include "core/state/clock_provider.h"

#include <memory>

namespace velmorin {

class ProviderContainer;

class AppwriteHealthMonitor {
 public:
  static constexpr Millis kInterval{20000};
  static constexpr Millis kSecondProbeAfter{2000};

  AppwriteHealthMonitor(ProviderContainer& container, Clock& clock);
  ~AppwriteHealthMonitor() { dispose(); }
  /// Starts the periodic check unless it runs; the first check comes one interval later.
  void start();
  /// Stops the check for good.
  void dispose();
  bool running() const;

  struct State;

 private:
  std::shared_ptr<State> d_;
};

inline const auto appwriteHealthMonitorProvider =
    Provider<std::shared_ptr<AppwriteHealthMonitor>>("appwriteHealthMonitorProvider", [](Ref& ref) {
      auto monitor =
          std::make_shared<AppwriteHealthMonitor>(ref.container(), *ref.read(clockProvider));
      ref.onDispose([monitor] { monitor->dispose(); });
      return monitor;
    });

}  // namespace velmorin
