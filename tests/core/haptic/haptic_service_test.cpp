#include "core/haptic/haptic_service.h"

#include <QCoroTask>

#include <gtest/gtest.h>

#include <map>

using namespace velmorin;

namespace {

struct Preferences final : BoolPreferenceReader {
  std::map<QString, bool> values;
  std::optional<bool> readBool(const QString& key) const override {
    const auto it = values.find(key);
    return it == values.end() ? std::nullopt : std::optional(it->second);
  }
};

struct RecordingHaptics final : HapticFeedback {
  std::vector<HapticStrength> requested;
  QCoro::Task<> impact(HapticStrength strength) override {
    requested.push_back(strength);
    co_return;
  }
};

}  // namespace

TEST(UtilHapticService, FeedbackFollowsTheStoredSwitchWhichDefaultsToOn) {
  Preferences absent;
  RecordingHaptics haptics;
  HapticService on(absent, haptics);
  EXPECT_TRUE(on.state());
  QCoro::waitFor(on.heavyImpact());
  QCoro::waitFor(on.lightImpact());
  EXPECT_EQ(haptics.requested,
            (std::vector<HapticStrength>{HapticStrength::heavy, HapticStrength::light}));

  Preferences stored;
  stored.values["haptic_feedback"] = false;
  RecordingHaptics silent;
  HapticService off(stored, silent);
  EXPECT_FALSE(off.state());
  QCoro::waitFor(off.heavyImpact());
  QCoro::waitFor(off.mediumImpact());
  EXPECT_TRUE(silent.requested.empty());

  // The desktop has no feedback: the calls complete without effect.
  HapticService desktop(absent);
  QCoro::waitFor(desktop.mediumImpact());
}
