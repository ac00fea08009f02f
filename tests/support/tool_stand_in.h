#pragma once

// The stand-ins of Windows tools (tests/standins/standin.cpp) for one test: a folder of their own
// (VELMORIN_STANDIN_DIR, inherited by the tools the client starts), the answer they give and what
// they recorded.

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QStringList>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace velmorin::test {

class ToolStandIn {
 public:
  /// `tool`: "powershell" or "CheckNetIsolation".
  explicit ToolStandIn(QString tool) : tool_(std::move(tool)) {
    EXPECT_TRUE(dir_.isValid());
    qputenv("VELMORIN_STANDIN_DIR", QDir::toNativeSeparators(dir_.path()).toLocal8Bit());
  }
  ~ToolStandIn() { qunsetenv("VELMORIN_STANDIN_DIR"); }
  ToolStandIn(const ToolStandIn&) = delete;
  ToolStandIn& operator=(const ToolStandIn&) = delete;

  /// The stand-in program, beside the test executable.
  QString program() const {
    return QCoreApplication::applicationDirPath() + u'/' + tool_ + QStringLiteral(".exe");
  }
  /// What the next calls print and exit with.
  void answer(const QByteArray& out, int exitCode = 0, const QByteArray& err = {}) const {
    write(QStringLiteral(".stdout"), out);
    write(QStringLiteral(".stderr"), err);
    write(QStringLiteral(".exit"), QByteArray::number(exitCode));
  }
  /// The arguments of the last call.
  QStringList arguments() const {
    QStringList lines = QString::fromUtf8(read(QStringLiteral(".args"))).split(u'\n');
    if (!lines.isEmpty() && lines.last().isEmpty()) lines.removeLast();
    return lines;
  }
  /// The decoded "-EncodedCommand" script of the last call that had one.
  QString script() const { return QString::fromUtf8(read(QStringLiteral(".script"))); }
  /// The list file that script read.
  QByteArray listFile() const { return read(QStringLiteral(".list")); }
  int calls() const { return int(read(QStringLiteral(".calls")).count('\n')); }

 private:
  QString path(const QString& ending) const { return dir_.filePath(tool_ + ending); }
  QByteArray read(const QString& ending) const {
    QFile file(path(ending));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
  }
  void write(const QString& ending, const QByteArray& bytes) const {
    QFile file(path(ending));
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
  }

  QString tool_;
  QTemporaryDir dir_;
};

}  // namespace velmorin::test
