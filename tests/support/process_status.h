// Figures of the running process from /proc/self/status.
#pragma once

#include <QFile>

#include <cstring>

namespace velmorin::testing {

/// A line of /proc/self/status as a number ("Threads", "VmRSS" in kB), or -1.
inline qint64 processStatus(const char* key) {
  QFile file(QStringLiteral("/proc/self/status"));
  if (!file.open(QIODevice::ReadOnly)) return -1;
  for (const QByteArray& line : file.readAll().split('\n')) {
    if (line.startsWith(QByteArray(key) + ':')) {
      return line.mid(qsizetype(std::strlen(key)) + 1).trimmed().split(' ').first().toLongLong();
    }
  }
  return -1;
}

}  // namespace velmorin::testing
