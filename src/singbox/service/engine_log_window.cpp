#include "singbox/service/engine_log_window.h"

#include <QFile>
#include <QStringDecoder>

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

}  // namespace

QStringList EngineLogWindow::read(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) {
    throw EngineLogReadError("cannot open the engine log " + path.toStdString() + ": " +
                             file.errorString().toStdString());
  }
  return readFrom(file);
}

QStringList EngineLogWindow::readFrom(QFile& file) {
  const qint64 size = file.size();
  if (offset_ == 0 && size == 0) return {};
  const qint64 from = size < offset_ ? 0 : offset_;
  if (!file.seek(from)) {
    throw EngineLogReadError("cannot read the engine log " + file.fileName().toStdString());
  }
  const QByteArray bytes = file.readAll();
  if (file.error() != QFileDevice::NoError) {
    throw EngineLogReadError("cannot read the engine log " + file.fileName().toStdString() + ": " +
                             file.errorString().toStdString());
  }
  const qsizetype complete = completeUtf8Length(bytes);
  offset_ = from + complete;

  QStringList fresh = splitLines(decodeWithReplacement(QByteArrayView(bytes).first(complete)));
  if (fresh.size() > kMaxLines) fresh = fresh.mid(fresh.size() - kMaxLines);
  lines_.append(fresh);
  if (lines_.size() > kMaxLines) lines_.remove(0, lines_.size() - kMaxLines);
  return lines_;
}

}  // namespace velmorin
