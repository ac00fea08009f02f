#pragma once

#include <QString>
#include <QStringList>

#include <stdexcept>

class QFile;

namespace velmorin {

/// The engine log file could not be opened or read.
class EngineLogReadError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

/// The last lines of the engine's log file, read incrementally: every read takes what was
/// appended since the bytes read before and keeps at most kMaxLines lines, oldest first.
///
/// - Only the tail that can hold the last kMaxLines lines is read: blocks are read back from the
///   end until they hold enough line ends, reach the bytes read before, or reach kMaxTailBytes.
///   What lies before is skipped up to its first line end (a line longer than kMaxTailBytes
///   keeps only its end).
/// - The read offset moves by the bytes actually decoded, up to the length the file had when the
///   read began, so text appended while a read runs is read the next time.
/// - Bytes that are not UTF-8 become replacement characters; only an incomplete UTF-8 sequence
///   at the very end is left for the next read (the writer may be in the middle of it).
/// - A file that shrank below the offset was emptied or replaced: it is read again from its start.
/// - Lines end at "\n", "\r\n" or "\r"; a last piece without a line end is a line of its own.
class EngineLogWindow {
 public:
  static constexpr qsizetype kMaxLines = 300;
  static constexpr qint64 kMaxTailBytes = 4 * 1024 * 1024;

  /// What one read found: the new lines and where the next read starts.
  struct Chunk {
    bool emptyFile = false;  // nothing read yet and the file is empty
    QStringList lines;
    qint64 offset = 0;
  };

  /// Reads the file at `path` and answers the retained lines (a fresh empty list when nothing
  /// was read yet and the file is empty). Throws EngineLogReadError; then nothing changes.
  QStringList read(const QString& path);
  /// The same on a file that is open for reading.
  QStringList readFrom(QFile& file);

  /// The reading part alone, from `offset` on; touches no window, so it may run on a worker.
  /// Throws EngineLogReadError.
  static Chunk readChunk(const QString& path, qint64 offset);
  static Chunk readChunk(QFile& file, qint64 offset);
  /// Takes in what a read from readOffset() found and answers the retained lines, as read does.
  QStringList adopt(const Chunk& chunk);

  /// Forgets the retained lines; the offset stays.
  void clear() { lines_.clear(); }

  const QStringList& lines() const { return lines_; }
  qint64 readOffset() const { return offset_; }

 private:
  QStringList lines_;
  qint64 offset_ = 0;
};

}  // namespace velmorin
