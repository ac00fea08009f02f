#pragma once

#include "core/state/notifier.h"
#include "features/home/model/connection_button_look.h"

#include <optional>

namespace velmorin {

/// The connect button's look whose glow pulse last ran to its end, kept for the process: a
/// button that appears again with that look (the home page shown again) does not pulse, as
/// the pulse marks a change of the look, not a visit of the page.
class GlowPulseNotifier : public Notifier<std::optional<ConnectionButtonLook>> {
 public:
  std::optional<ConnectionButtonLook> build() override { return std::nullopt; }
  void pulsed(const ConnectionButtonLook& look) { setState(look); }
  /// A change of the look began a pulse that has not run out yet.
  void forget() { setState(std::nullopt); }
};
inline const auto glowPulseProvider = NotifierProvider<GlowPulseNotifier>("glowPulseProvider");

}  // namespace velmorin
