#include "singbox/model/log_level.h"

namespace velmorin {

namespace {
constexpr std::array<const char*, 7> kNames{"trace", "debug", "info", "warn",
                                            "error", "fatal", "panic"};
}

QString logLevelName(LogLevel level) {
  return QString::fromLatin1(kNames[static_cast<size_t>(level)]);
}

QString logLevelWord(LogLevel level) { return logLevelName(level).toUpper(); }

QString toString(LogLevel level) { return QStringLiteral("LogLevel.") + logLevelName(level); }

std::optional<LogLevel> logLevelFromName(const QString& name) {
  for (const LogLevel level : kLogLevels) {
    if (logLevelName(level) == name) return level;
  }
  return std::nullopt;
}

}  // namespace velmorin
