#include "box_log.h"

#include "platform.h"

#include <cerrno>
#include <cstring>
#include <ctime>

namespace velmorin_engine {

std::string zoneOffset(const std::tm& local, std::time_t now) {
  // Days since 1970-01-01 of the local date (proleptic Gregorian calendar).
  const int64_t year = local.tm_year + 1900 - (local.tm_mon < 2 ? 1 : 0);
  const int64_t era = (year >= 0 ? year : year - 399) / 400;
  const int64_t yearOfEra = year - era * 400;
  const int64_t month = local.tm_mon + 1;
  const int64_t dayOfYear = (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5 + local.tm_mday - 1;
  const int64_t dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
  const int64_t days = era * 146097 + dayOfEra - 719468;
  const int64_t localSeconds =
      days * 86400 + local.tm_hour * 3600 + local.tm_min * 60 + local.tm_sec;
  const int64_t difference = localSeconds - static_cast<int64_t>(now);
  const int64_t minutes = (difference + (difference < 0 ? -30 : 30)) / 60;
  const int64_t magnitude = minutes < 0 ? -minutes : minutes;
  char text[8];
  std::snprintf(text, sizeof text, "%c%02d%02d", minutes < 0 ? '-' : '+',
                static_cast<int>(magnitude / 60 % 100), static_cast<int>(magnitude % 60));
  return text;
}

BoxLog::~BoxLog() { close(); }

std::string BoxLog::open(const std::string& path) {
  std::lock_guard lock(mutex_);
  if (file_) std::fclose(file_);
  file_ = openForAppending(path);
  if (!file_) return "open " + path + ": " + std::strerror(errno);
  return {};
}

void BoxLog::setThreshold(Level level) {
  std::lock_guard lock(mutex_);
  threshold_ = level;
}

void BoxLog::write(Level level, std::string_view text) {
  std::lock_guard lock(mutex_);
  if (!file_ || level < threshold_) return;
  const std::time_t now = std::time(nullptr);
  const std::tm local = localTime(now);
  char stamp[40];
  std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S", &local);
  std::string line = toValidUtf8(text);
  for (char& c : line) {
    if (c == '\n' || c == '\r') c = ' ';
  }
  std::fprintf(file_, "%s %s %s %s\n", zoneOffset(local, now).c_str(), stamp, levelWord(level),
               line.c_str());
  std::fflush(file_);
}

void BoxLog::close() {
  std::lock_guard lock(mutex_);
  if (file_) std::fclose(file_);
  file_ = nullptr;
}

}  // namespace velmorin_engine
