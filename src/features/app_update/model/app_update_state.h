#pragma once

#include "features/app_update/model/app_update_failure.h"
#include "features/app_update/model/remote_version_entity.h"

#include <optional>

namespace velmorin {

/// The state of the update check.
struct AppUpdateState {
  enum class Kind { initial, checking, available, notAvailable, ignored, error };

  Kind kind = Kind::initial;
  /// The newest release: set for `available` and `ignored`.
  std::optional<RemoteVersionEntity> versionInfo;
  /// The failure of `error`.
  std::optional<AppUpdateFailure> error;

  static AppUpdateState available(RemoteVersionEntity info) {
    return {Kind::available, std::move(info), {}};
  }
  static AppUpdateState ignored(RemoteVersionEntity info) {
    return {Kind::ignored, std::move(info), {}};
  }
  static AppUpdateState failed(AppUpdateFailure failure) {
    return {Kind::error, {}, std::move(failure)};
  }
  /// A state without fields: initial, checking or notAvailable.
  static AppUpdateState of(Kind kind) { return {kind, std::nullopt, std::nullopt}; }

  /// "AppUpdateState.available(versionInfo: RemoteVersionEntity(...))",
  /// "AppUpdateState.checking()".
  QString toString() const;

  friend bool operator==(const AppUpdateState&, const AppUpdateState&) = default;
};

size_t qHash(const AppUpdateState& state, size_t seed = 0);

/// The new-version dialog's own step: idle, or running the installer.
enum class UpdateStatus { idle, installing };

/// "UpdateStatus.idle", "UpdateStatus.installing".
QString toString(UpdateStatus status);

}  // namespace velmorin
