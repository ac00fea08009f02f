#pragma once

#include <QDir>
#include <QString>

namespace velmorin {

/// Where the encrypted copy of the running configuration is kept.
class ConfigPathService {
 public:
  explicit ConfigPathService(QDir workingDir) : workingDir_(std::move(workingDir)) {}
  /// "config.json" in the working directory.
  QString activeConfigFile() const { return workingDir_.filePath(QStringLiteral("config.json")); }

 private:
  QDir workingDir_;
};

}  // namespace velmorin
