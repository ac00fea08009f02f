// The engine's log file "box.log": one line per event,
// "+0300 2024-05-01 12:00:00 INFO text" (zone offset, local date and time, level word, text).
#pragma once

#include "common.h"

#include <cstdio>
#include <ctime>
#include <mutex>
#include <string>
#include <string_view>

namespace velmorin_engine {

/// The zone offset ("+0300", "-0430") of the local time `local` of the moment `now`.
std::string zoneOffset(const std::tm& local, std::time_t now);

class BoxLog {
 public:
  ~BoxLog();
  /// Opens (appending) the log file; an earlier file is closed. Answers an error text or "".
  std::string open(const std::string& path);
  void setThreshold(Level level);
  /// Writes one line when `level` reaches the threshold; line breaks in `text` become blanks.
  void write(Level level, std::string_view text);
  void close();

 private:
  std::mutex mutex_;
  std::FILE* file_ = nullptr;
  Level threshold_ = Level::warn;
};

}  // namespace velmorin_engine
