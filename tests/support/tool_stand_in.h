#pragma once

// The stand-ins of Windows tools (tests/standins/standin.cpp) for one test: the answer they give
// and what they recorded. Every stand-in alive at once shares one folder, named by the process's
// VELMORIN_STANDIN_DIR (inherited by the tools the client starts) from the first one made until
// the last one goes; each tool's files carry its name, so one stand-in per tool at a time.

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QStringList>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>
#include <set>

namespace velmorin::test {

class ToolStandIn {
 public:
  /// `tool`: "powershell" or "CheckNetIsolation".
  explicit ToolStandIn(QString tool) : tool_(std::move(tool)), folder_(sharedFolder()) {
    EXPECT_TRUE(folder_->dir.isValid());
    EXPECT_TRUE(folder_->tools.insert(tool_).second) << "two stand-ins of " << tool_.toStdString();
  }
  ~ToolStandIn() { folder_->tools.erase(tool_); }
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
  /// The folder of the stand-ins alive; the variable names it while it exists.
  struct Folder {
    Folder() { qputenv(kVariable, QDir::toNativeSeparators(dir.path()).toLocal8Bit()); }
    ~Folder() { qunsetenv(kVariable); }
    Folder(const Folder&) = delete;
    Folder& operator=(const Folder&) = delete;

    QTemporaryDir dir;
    std::set<QString> tools;
  };
  static constexpr char kVariable[] = "VELMORIN_STANDIN_DIR";

  static std::shared_ptr<Folder> sharedFolder() {
    static std::weak_ptr<Folder> current;
    std::shared_ptr<Folder> folder = current.lock();
    if (!folder) current = folder = std::make_shared<Folder>();
    return folder;
  }

  QString path(const QString& ending) const { return folder_->dir.filePath(tool_ + ending); }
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
  std::shared_ptr<Folder> folder_;
};

}  // namespace velmorin::test
