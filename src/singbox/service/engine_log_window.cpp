#include "singbox/service/engine_log_window.h"

#include <QFile>
#include <QStringDecoder>

#include <algorithm>

namespace velmorin {

namespace {

/// How many leading bytes of `bytes` hold no incomplete UTF-8 sequence at their end: a lead byte
/// among the last three whose sequence would run past the end is left out with what follows it.
qsizetype completeUtf8Length(const QByteArray& bytes) {
  const qsizetype size = bytes.size();
  for (qsizetype back = 1; back <= 3 && back <= size; ++back) {
    const auto byte = static_cast<uchar>(bytes[size - back]);
    if ((byte & 0xC0) == 0x80) continue;  // a continuation byte: look further back for its lead
    const qsizetype needed = (byte & 0xE0) == 0xC0   ? 2
                             : (byte & 0xF0) == 0xE0 ? 3
                             : (byte & 0xF8) == 0xF0 ? 4
                                                     : 1;
    return needed > back ? size - back : size;
  }
  return size;
}

/// Invalid bytes become U+FFFD; a byte order mark is kept as text.
QString decodeWithReplacement(QByteArrayView bytes) {
  QStringDecoder decoder(QStringDecoder::Utf8,
                         QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
  return decoder(bytes);
}

QStringList splitLines(const QString& text) {
  QStringList lines;
  qsizetype start = 0;
  for (qsizetype i = 0; i < text.size(); ++i) {
    const QChar c = text[i];
    if (c != u'\n' && c != u'\r') continue;
    lines.append(text.mid(start, i - start));
    if (c == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n') ++i;
    start = i + 1;
  }
  if (start < text.size()) lines.append(text.mid(start));
  return lines;
}

// How many bytes at the start of `tail` belong to a line that began before it: up to and with
// its first line end; when that line runs to the end of the tail, only the continuation bytes of
// a character cut in two (the line keeps its end).
qsizetype partialLineLength(const QByteArray& tail) {
  for (qsizetype i = 0; i < tail.size(); ++i) {
    if (tail[i] != '\n' && tail[i] != '\r') continue;
    const qsizetype end =
        tail[i] == '\r' && i + 1 < tail.size() && tail[i + 1] == '\n' ? i + 2 : i + 1;
    if (end < tail.size()) return end;
    break;
  }
  qsizetype i = 0;
  while (i < tail.size() && i < 3 && (static_cast<uchar>(tail[i]) & 0xC0) == 0x80) ++i;
  return i;
}

[[noreturn]] void failRead(const QFile& file) {
  throw EngineLogReadError("cannot read the engine log " + file.fileName().toStdString() + ": " +
                           file.errorString().toStdString());
}

}  // namespace

QStringList EngineLogWindow::read(const QString& path) { return adopt(readChunk(path, offset_)); }

QStringList EngineLogWindow::readFrom(QFile& file) { return adopt(readChunk(file, offset_)); }

EngineLogWindow::Chunk EngineLogWindow::readChunk(const QString& path, qint64 offset) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) {
    throw EngineLogReadError("cannot open the engine log " + path.toStdString() + ": " +
                             file.errorString().toStdString());
  }
  return readChunk(file, offset);
}

EngineLogWindow::Chunk EngineLogWindow::readChunk(QFile& file, qint64 offset) {
  constexpr qint64 kBlock = 64 * 1024;
  const qint64 size = file.size();
  if (offset == 0 && size == 0) return Chunk{.emptyFile = true};
  const qint64 from = size < offset ? 0 : offset;

  // Blocks back from the end until they hold enough line ends ("\r\n" counts twice).
  QByteArrayList blocks;
  qint64 start = size;
  qint64 lineEnds = 0;
  while (start > from && lineEnds <= 2 * (kMaxLines + 1) && size - start < kMaxTailBytes) {
    const qint64 blockStart = std::max({from, start - kBlock, size - kMaxTailBytes});
    if (!file.seek(blockStart)) failRead(file);
    QByteArray block = file.read(start - blockStart);
    if (block.size() != start - blockStart) failRead(file);
    lineEnds += block.count('\n') + block.count('\r');
    blocks.prepend(std::move(block));
    start = blockStart;
  }
  QByteArray tail = blocks.join();
  if (start > from) tail.remove(0, partialLineLength(tail));

  const qsizetype complete = completeUtf8Length(tail);
  Chunk chunk;
  chunk.offset = size - (tail.size() - complete);
  chunk.lines = splitLines(decodeWithReplacement(QByteArrayView(tail).first(complete)));
  if (chunk.lines.size() > kMaxLines) chunk.lines = chunk.lines.mid(chunk.lines.size() - kMaxLines);
  return chunk;
}

QStringList EngineLogWindow::adopt(const Chunk& chunk) {
  if (chunk.emptyFile) return {};
  offset_ = chunk.offset;
  lines_.append(chunk.lines);
  if (lines_.size() > kMaxLines) lines_.remove(0, lines_.size() - kMaxLines);
  return lines_;
}

}  // namespace velmorin
