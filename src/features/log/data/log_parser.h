#pragma once

#include "features/log/model/log_entity.h"

namespace velmorin {

/// Reads the engine's log lines: "+0300 2024-05-01 12:00:00 INFO connection opened" (zone
/// offset, local date and time, level word, text).
class LogParser {
 public:
  /// One line as a record; never fails. Terminal colour codes are dropped first. The time is
  /// read from characters 6 to 24 (the zone offset in front is ignored; the value is local time)
  /// and taken with the 26 characters up to the level only when it is a valid date and time. A
  /// level is the first upper-case level word (most verbose first) the rest begins with, with no
  /// word boundary ("DEBUGGING" is debug and "GING"). The message is what is left, trimmed.
  static LogEntity parseSingbox(const QString& line);

  /// The line without terminal escape sequences: ESC or CSI with the control sequence after it,
  /// and operating-system commands ended by BEL.
  static QString stripAnsi(const QString& line);
};

}  // namespace velmorin
