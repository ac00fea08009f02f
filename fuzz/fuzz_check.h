// Shared helpers of the libFuzzer targets.
#pragma once

#include <QDir>
#include <QString>
#include <QTemporaryDir>

#include <cstdio>
#include <cstdlib>
#include <string_view>

namespace velmorin::fuzz {

/// The input as the readers get it from outside: UTF-8 text (invalid sequences become U+FFFD,
/// as Qt decodes any outside text).
inline QString inputText(const uint8_t* data, size_t size) {
  return QString::fromUtf8(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
}

/// Ends the run as a finding when an invariant of the reader does not hold.
[[noreturn]] inline void fail(std::string_view what, const QString& detail = {}) {
  std::fprintf(stderr, "invariant broken: %.*s\n%s\n", static_cast<int>(what.size()), what.data(),
               detail.toUtf8().constData());
  std::abort();
}

inline void check(bool holds, std::string_view what, const QString& detail = {}) {
  if (!holds) fail(what, detail);
}

/// A temporary folder in memory (/dev/shm) where there is one, else in the usual place: the
/// stores sync every write to the disk, which would hold a target to a few inputs a second.
inline QString memoryTemplate() {
  const QString shm = QStringLiteral("/dev/shm");
  if (QDir(shm).exists() && QTemporaryDir(shm + QStringLiteral("/velmorin-fuzz-XXXXXX")).isValid())
    return shm + QStringLiteral("/velmorin-fuzz-XXXXXX");
  return QDir::tempPath() + QStringLiteral("/velmorin-fuzz-XXXXXX");
}

}  // namespace velmorin::fuzz
