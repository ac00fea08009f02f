// The engine log reader on arbitrary bytes, appended in two parts and then replaced by a shorter
// file: at most 300 lines, none holding a line end, and the offset never past the file.
#include "fuzz_check.h"
#include "singbox/service/engine_log_window.h"

#include <QFile>
#include <QTemporaryDir>

using namespace velmorin;

namespace {

void write(const QString& path, const QByteArray& bytes, QIODevice::OpenMode mode) {
  QFile file(path);
  fuzz::check(file.open(QIODevice::WriteOnly | mode), "cannot write the log");
  file.write(bytes);
}

void checkWindow(const EngineLogWindow& window, const QStringList& answer, const QString& path) {
  fuzz::check(answer.size() <= EngineLogWindow::kMaxLines, "more lines than the window holds");
  for (const QString& line : answer) {
    fuzz::check(!line.contains(QLatin1Char('\n')) && !line.contains(QLatin1Char('\r')),
                "a line holds a line end", line);
  }
  const qint64 size = QFile(path).size();
  fuzz::check(window.readOffset() <= size && window.readOffset() >= size - 3,
              "the offset is not at the end but for a cut character");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static QTemporaryDir dir;
  if (size == 0) return 0;
  const QString path = dir.filePath(QStringLiteral("box.log"));
  const QByteArray bytes(reinterpret_cast<const char*>(data) + 1, static_cast<qsizetype>(size - 1));
  const qsizetype split = bytes.isEmpty() ? 0 : (data[0] * 16) % (bytes.size() + 1);
  EngineLogWindow window;
  try {
    write(path, bytes.left(split), QIODevice::Truncate);
    checkWindow(window, window.read(path), path);
    write(path, bytes.mid(split), QIODevice::Append);
    checkWindow(window, window.read(path), path);
    write(path, bytes.right(bytes.size() / 3), QIODevice::Truncate);
    checkWindow(window, window.read(path), path);
  } catch (const EngineLogReadError& e) {
    fuzz::fail("a readable log failed", QString::fromUtf8(e.what()));
  }
  return 0;
}
