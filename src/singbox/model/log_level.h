#pragma once

#include <QString>

#include <array>
#include <optional>

namespace velmorin {

/// The engine's log levels, most verbose first; the index orders them.
enum class LogLevel { trace, debug, info, warn, error, fatal, panic };

inline constexpr std::array<LogLevel, 7> kLogLevels{
    LogLevel::trace, LogLevel::debug, LogLevel::info, LogLevel::warn,
    LogLevel::error, LogLevel::fatal, LogLevel::panic};
/// The levels the log viewer's filter offers: trace, debug, info, warn.
inline constexpr std::array<LogLevel, 4> kLogLevelChoices{LogLevel::trace, LogLevel::debug,
                                                          LogLevel::info, LogLevel::warn};

/// The name ("warn"): the value of the engine option "log-level".
QString logLevelName(LogLevel level);
/// The word in the engine's log lines: the name in upper case ("WARN").
QString logLevelWord(LogLevel level);
/// "LogLevel." followed by the name.
QString toString(LogLevel level);
std::optional<LogLevel> logLevelFromName(const QString& name);

}  // namespace velmorin
