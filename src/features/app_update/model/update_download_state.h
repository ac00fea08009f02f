#pragma once

#include <QString>

#include <optional>

namespace velmorin {

/// The state of the installer download.
struct UpdateDownloadState {
  enum class Kind {
    idle,        // nothing downloading: the start, and after a cancellation
    inProgress,  // the download of versionCode runs; progress is absent while the size is unknown
    ready,       // the installer of versionCode is complete on disk
    failed,      // the download of versionCode gave up
  };

  Kind kind = Kind::idle;
  qint64 versionCode = 0;
  /// 0 to 1: the share received (inProgress only).
  std::optional<double> progress;

  static UpdateDownloadState idle() { return {}; }
  static UpdateDownloadState inProgress(qint64 code, std::optional<double> progress = {}) {
    return {Kind::inProgress, code, progress};
  }
  static UpdateDownloadState ready(qint64 code) { return {Kind::ready, code, {}}; }
  static UpdateDownloadState failed(qint64 code) { return {Kind::failed, code, {}}; }

  bool is(Kind k, qint64 code) const { return kind == k && versionCode == code; }

  /// "UpdateDownloadInProgress(versionCode: 42, progress: 0.5)", "UpdateDownloadIdle()".
  QString toString() const;

  friend bool operator==(const UpdateDownloadState&, const UpdateDownloadState&) = default;
};

}  // namespace velmorin
