#include "features/log/data/log_parser.h"

#include <gtest/gtest.h>

namespace velmorin {
namespace {

QDateTime local(int y, int mo, int d, int h, int mi, int s) {
  return QDateTime(QDate(y, mo, d), QTime(h, mi, s), Qt::LocalTime);
}

struct ParseCase {
  const char* name;
  QString line;
  LogEntity expected;
};

TEST(LogsParser, ReadsTimeLevelAndMessage) {
  const QString esc(QChar(0x1B));
  const QString csi(QChar(0x9B));
  const ParseCase cases[] = {
      {"warn line",
       "+0300 2024-05-01 12:00:00 WARN slow answer",
       {LogLevel::warn, local(2024, 5, 1, 12, 0, 0), "slow answer"}},
      {"25 characters: no time, no level",
       "+0300 2024-05-01 12:00:00",
       {std::nullopt, std::nullopt, "+0300 2024-05-01 12:00:00"}},
      {"no time stamp", "ERROR listen failed", {LogLevel::error, std::nullopt, "listen failed"}},
      {"prefix without word boundary", "DEBUGGING x", {LogLevel::debug, std::nullopt, "GING x"}},
      {"lower-case word", "warn something", {std::nullopt, std::nullopt, "warn something"}},
      {"not a time in its place",
       "+0300 no time stamp here   INFO x",
       {std::nullopt, std::nullopt, "+0300 no time stamp here   INFO x"}},
      {"colour codes only",
       esc + "[31m  " + esc + "[0m " + csi + "1;2m",
       {std::nullopt, std::nullopt, ""}},
      {"coloured level and a title command",
       esc + "]0;engine" + QChar(0x07) + "-0500 2024-12-31T23:59:59 " + esc + "[36mINFO" + esc +
           "[0m [42ms] dns: exchanged",
       {LogLevel::info, local(2024, 12, 31, 23, 59, 59), "[42ms] dns: exchanged"}},
      {"13th month is no time",
       "+0300 2024-13-01 12:00:00 INFO x",
       {std::nullopt, std::nullopt, "+0300 2024-13-01 12:00:00 INFO x"}},
      {"31 February is no time",
       "+0300 2024-02-31 12:00:00 INFO x",
       {std::nullopt, std::nullopt, "+0300 2024-02-31 12:00:00 INFO x"}},
      {"trace comes before the others",
       "TRACE DEBUG x",
       {LogLevel::trace, std::nullopt, "DEBUG x"}},
      {"panic",
       "+0000 2024-05-01 00:00:00 PANIC",
       {LogLevel::panic, local(2024, 5, 1, 0, 0, 0), ""}},
      {"empty", "", {std::nullopt, std::nullopt, ""}},
  };
  for (const ParseCase& c : cases) {
    EXPECT_EQ(LogParser::parseSingbox(c.line), c.expected)
        << c.name << ": " << LogParser::parseSingbox(c.line).toString().toStdString();
  }
}

TEST(LogsParser, TextFormsOfEntityAndLevel) {
  EXPECT_EQ(LogParser::parseSingbox("+0300 2024-05-01 12:00:00 WARN slow answer").toString(),
            "LogEntity(level: LogLevel.warn, time: 2024-05-01 12:00:00.000, message: slow answer)");
  EXPECT_EQ(LogParser::parseSingbox("x").toString(),
            "LogEntity(level: null, time: null, message: x)");
  QStringList words;
  for (const LogLevel level : kLogLevels) words.append(logLevelWord(level));
  EXPECT_EQ(words.join(' '), "TRACE DEBUG INFO WARN ERROR FATAL PANIC");
  QStringList choices;
  for (const LogLevel level : kLogLevelChoices) choices.append(toString(level));
  EXPECT_EQ(choices.join(' '), "LogLevel.trace LogLevel.debug LogLevel.info LogLevel.warn");
}

}  // namespace
}  // namespace velmorin
