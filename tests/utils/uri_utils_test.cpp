#include "utils/uri_utils.h"

#include <gtest/gtest.h>

#include <QCoroTask>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "core/utils/recording_log_sink.h"
#include "support/recording_opener.h"

using namespace velmorin;
using namespace velmorin::testing;

namespace {

class UtilUriUtils : public ::testing::Test {
 protected:
  void SetUp() override { UriUtils::setLogSink(&log); }
  void TearDown() override {
    UriUtils::setLogSink(nullptr);
    UriUtils::setFileFolders({});
  }
  static bool launch(const QString& uri) { return QCoro::waitFor(UriUtils::tryLaunch(QUrl(uri))); }

  test::RecordingOpener opener;
  RecordingLogSink log;

  // The lines as "D message" / "W message".
  QStringList lines() const {
    QStringList result;
    for (const auto& line : log.lines) {
      EXPECT_EQ(line.logger, "UriUtils");
      result << QStringLiteral("%1 %2").arg(line.level == LogSeverity::Debug ? "D" : "W",
                                            line.message);
    }
    return result;
  }
};

TEST_F(UtilUriUtils, OpensOnlyWebAndMailLinks) {
  for (const char* ok : {"https://example.com/a", "http://example.com", "mailto:help@example.com",
                         "HTTPS://EXAMPLE.COM"}) {
    EXPECT_TRUE(launch(ok)) << ok;
  }
  for (const char* refused : {"file:///etc/passwd", "file:///usr/bin/xterm", "javascript:alert(1)",
                              "smb://host/share", "velmorinvpn://connect", "/usr/bin/env", ""}) {
    EXPECT_FALSE(launch(refused)) << refused;
  }
  EXPECT_EQ(opener.opened.size(), 4);
  EXPECT_EQ(lines().first(), "D launching [https://example.com/a]");
}

TEST_F(UtilUriUtils, ReportsWhatCannotBeOpenedAndNeverThrows) {
  opener.openable = false;
  EXPECT_FALSE(launch("https://example.com"));
  EXPECT_EQ(lines().last(), "W can't launch [https://example.com]");

  opener.throwOnCheck = true;
  EXPECT_FALSE(launch("https://example.com"));
  EXPECT_TRUE(lines().last().startsWith("W error launching [https://example.com]: "));
  EXPECT_TRUE(opener.opened.isEmpty());
}

TEST_F(UtilUriUtils, OpensOnlyPlainFilesOfTheClientsFolders) {
  QTemporaryDir logs;
  QTemporaryDir elsewhere;
  const auto makeFile = [](const QString& path, bool executable = false) {
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("x");
    file.close();
    if (executable) file.setPermissions(file.permissions() | QFileDevice::ExeOwner);
    return QUrl::fromLocalFile(path);
  };
  const QUrl appLog = makeFile(logs.filePath("app.log"));
#ifdef Q_OS_WIN
  const QUrl script = makeFile(logs.filePath("run.bat"));  // executable by its name there
#else
  const QUrl script = makeFile(logs.filePath("run.sh"), true);
#endif
  const QUrl foreign = makeFile(elsewhere.filePath("other.log"));
  QFile::link(elsewhere.filePath("other.log"), logs.filePath("linked.log"));
  UriUtils::setFileFolders({logs.path()});

  const auto open = [](const QUrl& url) {
    return QCoro::waitFor(UriUtils::tryShareOrLaunchFile(url));
  };
  EXPECT_TRUE(open(appLog));
  EXPECT_FALSE(open(script));
  EXPECT_FALSE(open(foreign));
#ifndef Q_OS_WIN  // a link there is a shortcut file, which the shell opens by its name's type
  EXPECT_FALSE(open(QUrl::fromLocalFile(logs.filePath("linked.log"))));
#endif
  EXPECT_FALSE(open(
      QUrl::fromLocalFile(logs.filePath("../") + QDir(elsewhere.path()).dirName() + "/other.log")));
  EXPECT_FALSE(open(QUrl::fromLocalFile(logs.filePath("missing.log"))));
  EXPECT_FALSE(open(QUrl("https://example.com")));
  EXPECT_EQ(opener.opened, QList<QUrl>{appLog});
  // The log folder itself opens (in the file manager); a folder inside it or elsewhere does not.
  ASSERT_TRUE(QDir(logs.path()).mkdir("inner"));
  EXPECT_TRUE(open(QUrl::fromLocalFile(logs.path())));
  EXPECT_FALSE(open(QUrl::fromLocalFile(logs.filePath("inner"))));
  EXPECT_FALSE(open(QUrl::fromLocalFile(elsewhere.path())));
  EXPECT_EQ(opener.opened, (QList<QUrl>{appLog, QUrl::fromLocalFile(logs.path())}));
  // Links go through tryLaunch only, files through the file variant only.
  EXPECT_FALSE(launch(appLog.toString()));
}

// The desktop's opener says whether anything opened: a payment page the desktop could not show
// must not be announced as opened.
TEST(UtilDesktopUrlOpener, AnswersWhatTheDesktopsOpenerAnswered) {
  QTemporaryDir bin;
  const QString opener = bin.filePath(QStringLiteral("xdg-open"));
  const QString argumentFile = bin.filePath(QStringLiteral("argument"));
  const QByteArray path = qgetenv("PATH");
  qputenv("PATH", bin.path().toUtf8() + ':' + path);
  const struct {
    int exitCode;
    bool opened;
  } cases[] = {{0, true}, {4, false}, {3, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.exitCode);
    QFile script(opener);
    ASSERT_TRUE(script.open(QIODevice::WriteOnly | QIODevice::Truncate));
    script.write(QStringLiteral("#!/bin/sh\nprintf '%s' \"$1\" > '%1'\nexit %2\n")
                     .arg(argumentFile)
                     .arg(c.exitCode)
                     .toUtf8());
    script.close();
    script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    DesktopUrlOpener desktop;
    EXPECT_EQ(QCoro::waitFor(desktop.openAndWait(QUrl(QStringLiteral("https://pay.test/i?x=1")))),
              c.opened);
    QFile argument(argumentFile);
    ASSERT_TRUE(argument.open(QIODevice::ReadOnly));
    EXPECT_EQ(argument.readAll(), "https://pay.test/i?x=1");
  }
  qputenv("PATH", path);
}

}  // namespace
