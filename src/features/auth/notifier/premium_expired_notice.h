#pragma once

// The premium watch and its notice as the shell uses them. The watch itself (a check once the
// backend is connected, then every 3 h) belongs to the account subsystem, which is not part of
// this build yet; until it is, creating the watch starts nothing.

#include "core/model/result.h"
#include "core/state/notifier.h"
#include "core/state/provider.h"

namespace velmorin {

/// True asks the shell to show the premium-expired dialog; the premium watch raises it when the
/// premium label is lost.
class PremiumExpiredNotice : public Notifier<bool> {
 public:
  bool build() override { return false; }
  void clear() { setState(false); }
};

inline const auto premiumExpiredNoticeProvider =
    NotifierProvider<PremiumExpiredNotice>("premiumExpiredNoticeProvider");

/// Creating it starts the premium watch, which runs for the rest of the run.
inline const auto premiumLabelWatcherProvider =
    Provider<Unit>("premiumLabelWatcherProvider", [](Ref&) { return Unit{}; });

}  // namespace velmorin
