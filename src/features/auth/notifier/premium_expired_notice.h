#pragma once

// The premium watch and its notice. The watch reads the account's labels once the backend is
// connected and then every 3 h; when the user who last had the label "premium" is seen without
// it, it disconnects, selects the automatic server, reloads the server list and raises the
// notice, which the shell turns into the premium-expired dialog.

#include "core/model/result.h"
#include "core/state/notifier.h"
#include "core/state/provider.h"

namespace velmorin {

/// True asks the shell to show the premium-expired dialog; the premium watch raises it when the
/// premium label is lost.
class PremiumExpiredNotice : public Notifier<bool> {
 public:
  bool build() override { return false; }
  void show() { setState(true); }
  void clear() { setState(false); }
};

inline const auto premiumExpiredNoticeProvider =
    NotifierProvider<PremiumExpiredNotice>("premiumExpiredNoticeProvider");

/// Preference: the id of the user that had the premium label at the last check that saw it.
inline constexpr char kLastPremiumLabelUserIdKey[] = "last_premium_label_user_id";

/// Starts the premium watch (keep-alive; it runs for the rest of the run).
Unit startPremiumLabelWatch(Ref& ref);
inline const auto premiumLabelWatcherProvider =
    Provider<Unit>("premiumLabelWatcherProvider", startPremiumLabelWatch);

}  // namespace velmorin
