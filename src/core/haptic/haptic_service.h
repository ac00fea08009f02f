#pragma once

#include <QString>

#include <QCoroTask>

#include <optional>

namespace velmorin {

enum class HapticStrength { light, medium, heavy };

/// The platform's haptic feedback. Desktops have none: desktopHaptics() completes at once.
class HapticFeedback {
 public:
  virtual ~HapticFeedback() = default;
  virtual QCoro::Task<> impact(HapticStrength strength) = 0;
};

HapticFeedback& desktopHaptics();

/// Reads one stored boolean preference; none when it is absent.
class BoolPreferenceReader {
 public:
  virtual ~BoolPreferenceReader() = default;
  virtual std::optional<bool> readBool(const QString& key) const = 0;
};

/// Confirms taps and connection changes with haptic feedback while the stored switch
/// "haptic_feedback" is on (true when absent). Nothing in the client writes the switch.
class HapticService {
 public:
  static constexpr char16_t kPreferenceKey[] = u"haptic_feedback";

  HapticService(const BoolPreferenceReader& preferences,
                HapticFeedback& feedback = desktopHaptics());

  /// Whether feedback is on.
  bool state() const { return enabled_; }

  QCoro::Task<> lightImpact();
  QCoro::Task<> mediumImpact();
  QCoro::Task<> heavyImpact();

 private:
  QCoro::Task<> impact(HapticStrength strength);

  bool enabled_;
  HapticFeedback& feedback_;
};

}  // namespace velmorin
