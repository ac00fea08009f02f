#include "singbox/service/engine_log_window.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace velmorin {
namespace {

QStringList numbered(int from, int to) {
  QStringList lines;
  for (int i = from; i < to; ++i) lines.append(QStringLiteral("line %1").arg(i));
  return lines;
}

class SingboxServiceLogWindow : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(dir_.isValid()); }

  QString path() const { return dir_.filePath("box.log"); }
  void append(const QByteArray& bytes) {
    QFile file(path());
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Append));
    file.write(bytes);
  }
  void append(const QStringList& lines) { append((lines.join('\n') + '\n').toUtf8()); }
  void replace(const QByteArray& bytes) {
    QFile file(path());
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
  }

  QTemporaryDir dir_;
  EngineLogWindow window_;
};

TEST_F(SingboxServiceLogWindow, KeepsTheLast300LinesAndMovesWithNewOnes) {
  append(numbered(0, 1000));
  EXPECT_EQ(window_.read(path()), numbered(700, 1000));

  append(numbered(1000, 1010));
  const QStringList moved = window_.read(path());
  EXPECT_EQ(moved, numbered(710, 1010));

  EXPECT_EQ(window_.read(path()), moved) << "nothing new, nothing changes";
  EXPECT_EQ(window_.readOffset(), QFile(path()).size());
}

TEST_F(SingboxServiceLogWindow, EmptyFilePartialLinesLineEndsAndClear) {
  replace({});
  EXPECT_TRUE(window_.read(path()).isEmpty());

  append(QByteArray("first\r\nsecond\rthird\n\nhel"));
  EXPECT_EQ(window_.read(path()), (QStringList{"first", "second", "third", "", "hel"}));
  append(QByteArray("lo\n"));
  EXPECT_EQ(window_.read(path()).last(2), (QStringList{"hel", "lo"}))
      << "a line written in two parts between two reads arrives as two lines";

  window_.clear();
  EXPECT_TRUE(window_.lines().isEmpty());
  append(QStringList{"after clear"});
  EXPECT_EQ(window_.read(path()), QStringList{"after clear"});
}

/// A log file to which the engine appends a line while the reader reads it.
class GrowingFile : public QFile {
 public:
  GrowingFile(const QString& path, QByteArray appended)
      : QFile(path), appended_(std::move(appended)) {}

 protected:
  qint64 readData(char* data, qint64 maxSize) override {
    const qint64 n = QFile::readData(data, maxSize);
    if (!appended_.isEmpty()) {
      QFile writer(fileName());
      if (writer.open(QIODevice::WriteOnly | QIODevice::Append))
        writer.write(std::exchange(appended_, {}));
    }
    return n;
  }

 private:
  QByteArray appended_;
};

TEST_F(SingboxServiceLogWindow, ALineAppendedWhileReadingIsReadNextTime) {
  append(QStringList{"one", "two"});
  GrowingFile file(path(), "three\n");
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  EXPECT_EQ(window_.readFrom(file), (QStringList{"one", "two"}));
  ASSERT_GT(QFile(path()).size(), window_.readOffset()) << "the file grew during the read";

  EXPECT_EQ(window_.read(path()), (QStringList{"one", "two", "three"}));
}

/// A log file that counts the bytes read from it.
class CountingFile : public QFile {
 public:
  using QFile::QFile;
  qint64 bytesRead = 0;

 protected:
  qint64 readData(char* data, qint64 maxSize) override {
    const qint64 n = QFile::readData(data, maxSize);
    if (n > 0) bytesRead += n;
    return n;
  }
};

// A long log costs a read of its tail only, however much was appended since the last read.
TEST_F(SingboxServiceLogWindow, OnlyTheTailThatHoldsTheLastLinesIsRead) {
  const QByteArray early = (numbered(0, 100).join('\n') + '\n').toUtf8();
  append(early);
  window_.read(path());
  append(QByteArray(20 * 1024 * 1024, '#') + "\n" + QByteArray(30 * 1024, '-') + "\r\n");
  append(numbered(100, 1000));
  CountingFile file(path());
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  EXPECT_EQ(window_.readFrom(file), numbered(700, 1000));
  EXPECT_LT(file.bytesRead, 256 * 1024);
  EXPECT_EQ(window_.readOffset(), QFile(path()).size());

  // Fewer new lines than the window holds: all of them are read and the old ones move up.
  append(QByteArray("\xE2\x82\xAC\n"));
  const QStringList moved = window_.read(path());
  EXPECT_EQ(moved.size(), EngineLogWindow::kMaxLines);
  EXPECT_EQ(moved.last(2), (QStringList{"line 999", QStringLiteral("\u20AC")}));

  // One line longer than the tail keeps only its end, starting on a whole character.
  append(QByteArray("\xC3\xA9").repeated(EngineLogWindow::kMaxTailBytes) + "end\n");
  const QString longLine = window_.read(path()).last();
  EXPECT_TRUE(longLine.endsWith(QStringLiteral("\u00E9end")));
  EXPECT_FALSE(longLine.contains(QChar(0xFFFD)));
  EXPECT_LE(longLine.size(), EngineLogWindow::kMaxTailBytes / 2 + 3);
}

TEST_F(SingboxServiceLogWindow, InvalidBytesAreReplacedAndAnIncompleteLastCharacterWaits) {
  append(QByteArray("bad \xFF byte\nnext\n"));
  EXPECT_EQ(window_.read(path()), (QStringList{QStringLiteral("bad \uFFFD byte"), "next"}));
  append(QByteArray("later\n"));
  EXPECT_EQ(window_.read(path()).last(), "later") << "one bad byte does not stop later reads";

  // The writer is in the middle of "é" (C3 A9), then of "€" (E2 82 AC).
  append(QByteArray("\xC3"));
  EXPECT_EQ(window_.read(path()).last(), "later");
  append(QByteArray("\xA9\n\xE2\x82"));
  EXPECT_EQ(window_.read(path()).last(), QStringLiteral("\u00E9"));
  append(QByteArray("\xAC\n"));
  EXPECT_EQ(window_.read(path()).last(2),
            (QStringList{QStringLiteral("\u00E9"), QStringLiteral("\u20AC")}));
}

TEST_F(SingboxServiceLogWindow, AFileThatShrankIsReadAgainFromItsStart) {
  append(numbered(0, 20));
  window_.read(path());
  replace("new 1\nnew 2\n");
  const QStringList lines = window_.read(path());
  EXPECT_EQ(lines.size(), 22);
  EXPECT_EQ(lines.last(2), (QStringList{"new 1", "new 2"}));
  EXPECT_EQ(window_.readOffset(), 12);
}

TEST_F(SingboxServiceLogWindow, AnUnreadableFileFailsAndChangesNothing) {
  append(QStringList{"kept"});
  window_.read(path());
  const qint64 offset = window_.readOffset();
  EXPECT_THROW(window_.read(dir_.filePath("missing.log")), EngineLogReadError);
  EXPECT_EQ(window_.lines(), QStringList{"kept"});
  EXPECT_EQ(window_.readOffset(), offset);
}

}  // namespace
}  // namespace velmorin
