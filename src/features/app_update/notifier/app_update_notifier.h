#pragma once

// The update state the shell follows. The update check itself (the update repository, the
// ignored version, the installer) belongs to the account and update subsystem, which is not part
// of this build yet: until it is, nothing publishes a state but tests.

#include "core/model/failure.h"
#include "core/state/notifier.h"

#include <QCoroTask>
#include <QString>

#include <memory>
#include <optional>

namespace velmorin {

/// The newest release as the update server describes it.
struct RemoteVersionEntity {
  QString version;
  QString versionName;
  friend bool operator==(const RemoteVersionEntity&, const RemoteVersionEntity&) = default;
};

/// The state of the update check.
struct AppUpdateState {
  enum class Kind { initial, checking, available, ignored, notAvailable, error };

  Kind kind = Kind::initial;
  /// The newest release: set for `available` and `ignored`.
  std::optional<RemoteVersionEntity> versionInfo;
  /// The failure of `error`.
  std::shared_ptr<const Failure> failure;

  static AppUpdateState available(RemoteVersionEntity info) {
    return {Kind::available, std::move(info), nullptr};
  }
  static AppUpdateState ignored(RemoteVersionEntity info) {
    return {Kind::ignored, std::move(info), nullptr};
  }
  static AppUpdateState of(Kind kind) { return {kind, std::nullopt, nullptr}; }

  friend bool operator==(const AppUpdateState&, const AppUpdateState&) = default;
};

/// Publishes the state of the update check.
class AppUpdateNotifier : public Notifier<AppUpdateState> {
 public:
  AppUpdateState build() override { return {}; }
  /// Checks for a newer release and publishes the outcome; its failures stay in the state.
  /// Without an update source in this build it leaves the state as it is.
  virtual QCoro::Task<> check() { co_return; }
};

inline const auto appUpdateNotifierProvider = NotifierProvider<AppUpdateNotifier>(
    "appUpdateNotifierProvider", [] { return std::make_shared<AppUpdateNotifier>(); });

}  // namespace velmorin
