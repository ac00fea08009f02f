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
  const QUrl script = makeFile(logs.filePath("run.sh"), true);
  const QUrl foreign = makeFile(elsewhere.filePath("other.log"));
  QFile::link(elsewhere.filePath("other.log"), logs.filePath("linked.log"));
  UriUtils::setFileFolders({logs.path()});

  const auto open = [](const QUrl& url) {
    return QCoro::waitFor(UriUtils::tryShareOrLaunchFile(url));
  };
  EXPECT_TRUE(open(appLog));
  EXPECT_FALSE(open(script));
  EXPECT_FALSE(open(foreign));
  EXPECT_FALSE(open(QUrl::fromLocalFile(logs.filePath("linked.log"))));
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

}  // namespace
