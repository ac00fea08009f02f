#include "features/log/data/log_parser.h"

#include <QRegularExpression>

namespace velmorin {

namespace {

constexpr qsizetype kStampLength = 26;  // "+0300 2024-05-01 12:00:00 "
constexpr qsizetype kTimeOffset = 6;
constexpr qsizetype kTimeLength = 19;

/// "YYYY-MM-DD hh:mm:ss" or "YYYY-MM-DDThh:mm:ss" as local time; none when the fields are not
/// digits where digits belong or name no real moment (a 13th month, a 31 February, hour 24).
std::optional<QDateTime> readLocalTime(QStringView text) {
  const auto digits = [&](qsizetype from, qsizetype count, int& value) {
    value = 0;
    for (qsizetype i = from; i < from + count; ++i) {
      const QChar c = text[i];
      if (c < u'0' || c > u'9') return false;
      value = value * 10 + (c.unicode() - u'0');
    }
    return true;
  };
  if (text[4] != u'-' || text[7] != u'-' || (text[10] != u' ' && text[10] != u'T') ||
      text[13] != u':' || text[16] != u':')
    return std::nullopt;
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
  if (!digits(0, 4, year) || !digits(5, 2, month) || !digits(8, 2, day) || !digits(11, 2, hour) ||
      !digits(14, 2, minute) || !digits(17, 2, second))
    return std::nullopt;
  const QDate date(year, month, day);
  const QTime time(hour, minute, second);
  if (!date.isValid() || !time.isValid()) return std::nullopt;
  QDateTime local(date, time, Qt::LocalTime);
  if (!local.isValid()) return std::nullopt;  // skipped by a daylight-saving change
  return local;
}

}  // namespace

QString LogParser::stripAnsi(const QString& line) {
  // Control sequences (CSI parameters and a final byte) and OSC strings ended by BEL.
  static const QRegularExpression ansi(QStringLiteral(
      "[\\x{001B}\\x{009B}][\\[\\]()#;?]*"
      "(?:(?:(?:(?:;[-a-zA-Z\\d\\/#&.:=?%@~_]+)*|[a-zA-Z\\d]+(?:;[-a-zA-Z\\d\\/#&.:=?%@~_]*)*)?"
      "\\x{0007})|(?:(?:\\d{1,4}(?:;\\d{0,4})*)?[\\dA-PR-TZcf-nq-uy=><~]))"));
  if (!line.contains(QChar(0x1B)) && !line.contains(QChar(0x9B))) return line;
  QString stripped = line;
  return stripped.remove(ansi);
}

LogEntity LogParser::parseSingbox(const QString& line) {
  QString rest = stripAnsi(line);
  LogEntity entity;
  if (rest.size() >= kStampLength) {
    entity.time = readLocalTime(QStringView(rest).mid(kTimeOffset, kTimeLength));
    if (entity.time) rest.remove(0, kStampLength);
  }
  for (const LogLevel level : kLogLevels) {
    const QString word = logLevelWord(level);
    if (rest.startsWith(word)) {
      entity.level = level;
      rest.remove(0, word.size());
      break;
    }
  }
  entity.message = rest.trimmed();
  return entity;
}

}  // namespace velmorin
