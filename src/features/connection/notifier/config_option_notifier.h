#pragma once

// The pending-changes flag of the engine options: whether the running engine still has older ones.
//
//   bool pending = container.read(configOptionNotifierProvider).valueOr(false);

#include "core/logger/layer_loggers.h"
#include "core/state/async_provider.h"

#include <QCoroTask>
#include <QDateTime>

#include <chrono>
#include <memory>
#include <optional>

namespace velmorin {

struct SingboxConfigOption;

/// Its value is true while the engine options differ from the ones last applied to the running
/// engine. Rebuilt (false again) whenever the connection becomes or stops being connected.
///
/// While connected with applied options, each change of the assembled options is judged: the
/// flag becomes whether the new options differ from the applied ones. Changes that come within
/// 100 ms of the last judged one are not judged at once; the options are judged again when
/// that window ends, so the flag always follows the last change.
///
/// Needs serviceRunningProvider, connectionRepositoryProvider, ConfigOptions::singboxConfigOptions,
/// clockProvider (its wall clock measures the window).
class ConfigOptionNotifier : public AsyncNotifier<bool>,
                             public AppLogger,
                             public std::enable_shared_from_this<ConfigOptionNotifier> {
 public:
  /// The window within which a further change is not judged at once.
  static constexpr std::chrono::milliseconds kChangeWindow{100};

  ConfigOptionNotifier();
  ~ConfigOptionNotifier() override;

  QCoro::Task<bool> build() override;

 private:
  struct Window;
  /// Judges `delivered` (the value a change brought), or the options as they stand now when the
  /// judgement comes from the end of a window.
  void judge(std::shared_ptr<Window> window, const SingboxConfigOption* delivered = nullptr);

  std::optional<QDateTime> lastChangeTime_;
  std::shared_ptr<Window> window_;
};

/// The pending-changes flag, kept for the run.
inline const auto configOptionNotifierProvider =
    AsyncNotifierProvider<ConfigOptionNotifier>("configOptionNotifierProvider");

}  // namespace velmorin
