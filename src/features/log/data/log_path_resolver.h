#pragma once

#include "core/state/provider.h"

#include <QDir>
#include <QString>

namespace velmorin {

/// Where the client's log files live: the working directory.
class LogPathResolver {
 public:
  explicit LogPathResolver(QDir workingDir) : workingDir_(std::move(workingDir)) {}

  const QDir& workingDir() const { return workingDir_; }
  /// "app.log" in the working directory (the file is not touched).
  QString appFile() const { return workingDir_.filePath(QStringLiteral("app.log")); }
  /// "box.log" in the working directory, the engine's log (the file is not touched).
  QString coreFile() const { return workingDir_.filePath(QStringLiteral("box.log")); }

 private:
  QDir workingDir_;
};

/// The log paths over the loaded directories; reading it fails while the directories are not
/// loaded.
LogPathResolver buildLogPathResolver(Ref& ref);
inline const auto logPathResolverProvider =
    Provider<LogPathResolver>("logPathResolverProvider", buildLogPathResolver);

}  // namespace velmorin
