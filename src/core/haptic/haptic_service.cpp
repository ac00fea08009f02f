#include "core/haptic/haptic_service.h"

namespace velmorin {

namespace {

class NoHaptics final : public HapticFeedback {
 public:
  QCoro::Task<> impact(HapticStrength) override { co_return; }
};

}  // namespace

HapticFeedback& desktopHaptics() {
  static NoHaptics haptics;
  return haptics;
}

HapticService::HapticService(const BoolPreferenceReader& preferences, HapticFeedback& feedback)
    : enabled_(preferences.readBool(QString::fromUtf16(kPreferenceKey)).value_or(true)),
      feedback_(feedback) {}

QCoro::Task<> HapticService::lightImpact() { return impact(HapticStrength::light); }
QCoro::Task<> HapticService::mediumImpact() { return impact(HapticStrength::medium); }
QCoro::Task<> HapticService::heavyImpact() { return impact(HapticStrength::heavy); }

QCoro::Task<> HapticService::impact(HapticStrength strength) {
  if (enabled_) co_await feedback_.impact(strength);
}

}  // namespace velmorin
