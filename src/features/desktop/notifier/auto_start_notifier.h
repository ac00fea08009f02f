#pragma once

#include "core/logger/layer_loggers.h"
#include "core/state/async_provider.h"
#include "features/desktop/data/auto_start_entry.h"

#include <optional>

namespace velmorin {

/// Where the launch-at-login entry goes and what it starts.
struct AutoStartPlace {
  QString location;
  QString executable;
};

/// The user's autostart location and the running executable; tests override it.
AutoStartPlace standardAutoStartPlace(Ref& ref);
inline const auto autoStartPlaceProvider =
    Provider<AutoStartPlace>("autoStartPlaceProvider", standardAutoStartPlace);

/// Launch at login, on or off. Needs the application information loaded (its name names the
/// entry); the state is read at set-up and then changed only through enable() and disable().
class AutoStartNotifier : public AsyncNotifier<bool>, public InfraLogger {
 public:
  QCoro::Task<bool> build() override;
  /// Writes the entry and publishes true; a failure reaches the caller and changes nothing.
  QCoro::Task<> enable();
  /// Removes the entry (only one that starts this executable) and publishes false.
  QCoro::Task<> disable();

 private:
  const AutoStartEntry& entry() const;

  std::optional<AutoStartEntry> entry_;
};

/// Created on first use and kept for the run.
inline const auto autoStartNotifierProvider =
    AsyncNotifierProvider<AutoStartNotifier>("autoStartNotifierProvider");

}  // namespace velmorin
