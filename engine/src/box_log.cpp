#include "box_log.h"

#include <cerrno>
#include <cstring>
#include <ctime>

namespace velmorin_engine {

BoxLog::~BoxLog() { close(); }

std::string BoxLog::open(const std::string& path) {
  std::lock_guard lock(mutex_);
  if (file_) std::fclose(file_);
  file_ = std::fopen(path.c_str(), "ae");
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
  std::tm local{};
  localtime_r(&now, &local);
  char stamp[40];
  std::strftime(stamp, sizeof stamp, "%z %Y-%m-%d %H:%M:%S", &local);
  std::string line = toValidUtf8(text);
  for (char& c : line) {
    if (c == '\n' || c == '\r') c = ' ';
  }
  std::fprintf(file_, "%s %s %s\n", stamp, levelWord(level), line.c_str());
  std::fflush(file_);
}

void BoxLog::close() {
  std::lock_guard lock(mutex_);
  if (file_) std::fclose(file_);
  file_ = nullptr;
}

}  // namespace velmorin_engine
